// The metafile player's set-up, coordinate mapping and record loop.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/api/fonts/Font.h"
#include "engine/api/images/Image.h"
#include "engine/api/metafiles/Metafile.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/document/PatternObject.h"
#include "engine/core/objects/Structure.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/gdi/fonts/FontFamilies.h"
#include "platform/gdi/metafiles/MetafileImage.h"
#include "platform/graphics/Graphics.h"

namespace engine {

namespace gdi = platform::gdi;
using gdi::TEmfRecord;

namespace metafile {

// The readers from here to F32 share one contract: Offset counts from the start of the record, and
// a read past its end throws EMetafileRecordDamaged. The record loop in PlayToContent catches that
// and skips just the one record, so the handlers can read fields without bounds checks of their
// own.
int32_t I32(const TEmfRecord& R, size_t Offset) {
  int32_t v;
  if (!R.Bytes.I32(Offset, v)) throw EMetafileRecordDamaged("a field lies past the record's end");
  return v;
}

uint32_t U32(const TEmfRecord& R, size_t Offset) {
  uint32_t v;
  if (!R.Bytes.U32(Offset, v)) throw EMetafileRecordDamaged("a field lies past the record's end");
  return v;
}

int16_t I16(const TEmfRecord& R, size_t Offset) {
  int16_t v;
  if (!R.Bytes.I16(Offset, v)) throw EMetafileRecordDamaged("a field lies past the record's end");
  return v;
}

uint16_t U16(const TEmfRecord& R, size_t Offset) {
  uint16_t v;
  if (!R.Bytes.U16(Offset, v)) throw EMetafileRecordDamaged("a field lies past the record's end");
  return v;
}

uint8_t U8(const TEmfRecord& R, size_t Offset) {
  uint8_t v;
  if (!R.Bytes.U8(Offset, v)) throw EMetafileRecordDamaged("a field lies past the record's end");
  return v;
}

// NaN and infinity are rejected here as well, so transforms and angles start from finite numbers.
float F32(const TEmfRecord& R, size_t Offset) {
  float v;
  if (!R.Bytes.F32(Offset, v)) throw EMetafileRecordDamaged("a field lies past the record's end");
  if (!std::isfinite(v)) throw EMetafileRecordDamaged("a number is not finite");
  return v;
}

// Call this before reserving memory for Count items or reading R.Bytes.Data directly: a damaged
// count then fails here instead of in a huge allocation or a read past the record.
void NeedItems(const TEmfRecord& R, size_t Offset, uint64_t Count, size_t Size) {
  if (!R.Bytes.HasItems(Offset, Count, Size)) throw EMetafileRecordDamaged("a count runs past the record's end");
}

}  // namespace metafile

using namespace metafile;

namespace {

// Result = A followed by B, in Windows' row-vector order.
void CombineMaps(double* Result, const double* A, const double* B) {
  // A map holds x' = x*M[0] + y*M[2] + M[4] and y' = x*M[1] + y*M[3] + M[5]. All six products go
  // into r first, so Result may be the same array as A or B; RecalcTransform relies on this when
  // it extends page and device in place.
  const double r[6] = {A[0] * B[0] + A[1] * B[2], A[0] * B[1] + A[1] * B[3],        A[2] * B[0] + A[3] * B[2],
                       A[2] * B[1] + A[3] * B[3], A[4] * B[0] + A[5] * B[2] + B[4], A[4] * B[1] + A[5] * B[3] + B[5]};
  std::copy(r, r + 6, Result);
}

void MapOfXForm(double* Out, const gdi::XFORM& X) {
  Out[0] = X.eM11;
  Out[1] = X.eM12;
  Out[2] = X.eM21;
  Out[3] = X.eM22;
  Out[4] = X.eDx;
  Out[5] = X.eDy;
}

bool MapIsFinite(const double* M) {
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(M[i])) return false;
  return true;
}

}  // namespace

TPDFMetafile::TPDFMetafile(TPDFStructure* AStructure, std::vector<TPDFFont*>* AFontList,
                           std::vector<std::unique_ptr<TPDFFont>>* AOwnedFonts,
                           std::vector<std::unique_ptr<TPDFImage>>* AImageList,
                           std::vector<TEMFGraphicState>* AGStateList,
                           std::vector<std::unique_ptr<TPDFPattern>>* APatternList)
    : Structure(AStructure),
      FontList(AFontList),
      OwnedFonts(AOwnedFonts),
      ImageList(AImageList),
      GStateList(AGStateList),
      PatternList(APatternList),
      Painter(std::make_unique<TPDFPainter>(this)) {
  Painter->Decimals = 4;
  // InstalledFonts holds lower-case names, so a lookup must lower its key the same way. The cast
  // to unsigned char is needed because tolower is undefined for negative char values.
  for (const std::string& Face : gdi::FontFamilyNames(1)) {
    std::string lower = Face;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    InstalledFonts.insert(lower);
  }
}

TPDFMetafile::~TPDFMetafile() = default;

// A high byte of 1 marks a palette index in the low byte; any other value is a plain colour with
// red in the low byte. For example, 0x0100000D is index 13, the entry {255, 0, 0}, and gives
// 0x0000FF.
uint32_t TPDFMetafile::ColorOf(uint32_t Color) {
  if ((Color >> 24) != 1) return Color & 0xFFFFFF;
  static const uint8_t kPalette[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                          {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                          {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                          {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                          {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  uint32_t index = Color & 0xFF;
  // Index 246 becomes 10 and 255 becomes 19, which is white.
  if (index >= 246) index -= 236;  // the last ten entries repeat 10..19
  // Indexes 20 to 245 have no entry here, so the low 24 bits are used as a colour.
  if (index >= 20) return Color & 0xFFFFFF;
  return uint32_t(kPalette[index][0]) | uint32_t(kPalette[index][1]) << 8 | uint32_t(kPalette[index][2]) << 16;
}

void TPDFMetafile::SetPainterFill(uint32_t Color) {
  Painter->SetFillColor((Color & 0xFF) / 255.0, ((Color >> 8) & 0xFF) / 255.0, ((Color >> 16) & 0xFF) / 255.0);
}

// Rebuilds two maps from the current settings. Page applies the world transform, then window to
// viewport, then frame, then fit; the order matters, since the leftmost map acts on a point first.
// Device leaves out the world transform and the window scale but keeps the origins' offsets. Both
// are derived values, so code that changes an extent, an origin or a transform has to call this
// afterwards.
void TPDFMetafile::RecalcTransform() {
  if (WindowExt[0] == 0 || WindowExt[1] == 0) return;  // no scale: the previous mapping stays
  const double sx = double(ViewportExt[0]) / WindowExt[0], sy = double(ViewportExt[1]) / WindowExt[1];
  // With window origin 100, window extent 200, viewport origin 0 and viewport extent 400, sx is 2
  // and the offset is -200, so logical x 100 lands on 0.
  const double m[6] = {sx, 0, 0, sy, ViewportOrg[0] - WindowOrg[0] * sx, ViewportOrg[1] - WindowOrg[1] * sy};
  double world[6], frame[6], fit[6], page[6], device[6];
  MapOfXForm(world, WorldTransform);
  MapOfXForm(frame, FrameTransform);
  MapOfXForm(fit, FitTransform);
  CombineMaps(page, world, m);
  CombineMaps(page, page, frame);
  CombineMaps(page, page, fit);
  CombineMaps(device, m, frame);
  CombineMaps(device, device, fit);
  // Dividing the scale back out leaves the frame and fit scale on the diagonal, while the offsets
  // stay as computed. A viewport extent of 0 makes the scale 0, and the division is then left out.
  if (sx != 0) device[0] /= sx;
  if (sy != 0) device[3] /= sy;
  // Both maps are checked before either is stored, so Page and Device stay a matching pair from
  // the same settings.
  if (!MapIsFinite(page) || !MapIsFinite(device)) return;
  std::copy(page, page + 6, Page);
  std::copy(device, device + 6, Device);
}

// Sets the extents that a Windows mapping mode implies and leaves the origins alone; the caller
// must run RecalcTransform afterwards. Until the header has given the device size, modes 2 to 7
// produce window extents of 0, and RecalcTransform then keeps the previous mapping.
void TPDFMetafile::ApplyMapMode(int32_t Mode) {
  MapMode = Mode;
  // The arithmetic is done in 64 bits because products such as dx * 254 can pass the 32-bit range;
  // set clamps the results back.
  const int64_t dx = DevicePixels[0], dy = DevicePixels[1], mx = DeviceMillimetres[0], my = DeviceMillimetres[1];
  const auto set = [this](int64_t wx, int64_t wy, int64_t vx, int64_t vy) {
    const auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    WindowExt[0] = clamp(wx);
    WindowExt[1] = clamp(wy);
    ViewportExt[0] = clamp(vx);
    ViewportExt[1] = clamp(vy);
  };
  switch (Mode) {
    case 1:
      set(1, 1, 1, 1);
      break;
    // The negative y extent makes y run upwards. With 1920 pixels over 480 mm, the window is 480
    // and the viewport 192, which is 0.4 pixels per unit of 0.1 mm.
    case 2:
    case 7:
      set(mx, my, dx / 10, dy / -10);
      break;
    case 3:
      set(10 * mx, 10 * my, dx / 10, dy / -10);
      break;
    // A unit is 0.01 inch, or 0.254 mm. The same device gives 1920 * 254 / 1000 = 487 after
    // integer division, over a window of 480, so about 1.015 pixels per unit.
    case 4:
      set(mx, my, dx * 254 / 1000, dy * -254 / 1000);
      break;
    case 5:
      set(10 * mx, 10 * my, dx * 254 / 1000, dy * -254 / 1000);
      break;
    // A unit is 1/1440 inch: 480 mm gives a window of 6912 units against the same viewport of 487.
    case 6:
      set(mx * 1440 / 100, my * 1440 / 100, dx * 254 / 1000, dy * -254 / 1000);
      break;
    // The extents remain whatever the window and viewport records set, as the free mode 8 needs.
    default:
      break;
  }
}

// Puts the player back to its state before the first record, so it can play one metafile after
// another. The font, image, graphics state and pattern lists passed to the constructor are not
// emptied here. FitTransform, Page and Device are not touched either; PlayToContent renews them
// right after this call.
void TPDFMetafile::Reset() {
  RecordCount = 0;
  SkippedCount = 0;
  Skipped.clear();
  Objects.clear();
  StateStack.clear();
  IgnoredSaves = 0;
  FigureOpen = FillEnabled = StrokeEnabled = PathMode = false;
  PolyFillMode = 1;
  TextRenderMode = 0;
  CurrentX = CurrentY = 0;
  CurrentLogicalX = CurrentLogicalY = 0;
  ArcDirection = 1;
  BackgroundMode = 1;
  BackgroundColor = 0xFFFFFF;
  TextAlign = 0;
  ClipDepth = 0;
  ICMMode = 2;
  Underline = false;
  Escapement = 0;
  Charset = 1;
  BrushColor = 0xFFFFFF;
  MiterLimit = 10.0;
  CurrentFont = nullptr;
  SelectedPatternName.clear();
  FontsByName.clear();
  Tiles.clear();
  // The painter is cleared before its starting values are set, so its reset cannot undo them.
  Painter->Reset();
  Painter->Decimals = 4;
  // White fill and black stroke are the colours of GDI's default brush and pen; the fill has to
  // agree with BrushColor above.
  Painter->SetFillColor(1, 1, 1);
  Painter->SetStrokeColor(0, 0, 0);
  Painter->SetLineWidth(0.001);
  Painter->SetMiterLimit(10.0);
  MapMode = 1;
  WindowOrg[0] = WindowOrg[1] = ViewportOrg[0] = ViewportOrg[1] = 0;
  WindowExt[0] = WindowExt[1] = ViewportExt[0] = ViewportExt[1] = 1;
  // Zero means that no header has been played yet; PlayHeader fills these in.
  DevicePixels[0] = DevicePixels[1] = DeviceMillimetres[0] = DeviceMillimetres[1] = 0;
  FrameTransform = WorldTransform = gdi::XFORM{};
}

// SkippedCount counts each skip, while Skipped keeps details for the first kMaxSkipsKept, so a
// badly damaged file cannot grow the list without bound. The count can therefore be larger than
// the list.
void TPDFMetafile::Note(const TEmfRecord& R, const std::string& Reason) {
  ++SkippedCount;
  if (Skipped.size() < kMaxSkipsKept) Skipped.push_back({int64_t(R.Offset), R.Index, Reason});
  RecordFailure(
      Diagnostics, TPDFFailureKind::DamagedInput, 0, 0, int64_t(R.Offset),
      "metafile record " + std::to_string(R.Index) + " (" + gdi::EmfRecordName(R.Type) + ") skipped: " + Reason);
}

// Resets the player, sets up the fit to the form, sends the records through Dispatch and returns
// the painter's content. A failing record is noted and the next one is played. The Metafile
// pointer refers to the caller's object and is set just for the duration of the loop.
std::string TPDFMetafile::PlayToContent(const platform::TMetafile& AMetafile) {
  Reset();
  Metafile = &AMetafile;
  // Skips that the metafile already carries are counted first, under the same cap on stored
  // details.
  for (const gdi::TMetafileSkip& s : AMetafile.Skipped)
    if (++SkippedCount, Skipped.size() < kMaxSkipsKept) Skipped.push_back(s);
  // The shorter side spans 1000 units before the content's 0.001 scaling; y runs upwards.
  const double w = AMetafile.MMWidth(), h = AMetafile.MMHeight();
  FitTransform = gdi::XFORM{};
  // The frame transform makes the picture 2 units wide. For 200 by 100 mm, the factor is 200 * 500
  // / 100 = 1000, which gives 2000 by 1000 units. The negative y factor turns the picture over,
  // and eDy moves its top edge to the full height.
  if (h <= w) {
    FitTransform.eM11 = float(w * 500 / h);
    FitTransform.eM22 = float(-w * 500 / h);
    FitTransform.eDy = 1000;
  } else {
    FitTransform.eM11 = 500;
    FitTransform.eM22 = -500;
    FitTransform.eDy = float(h * 1000 / w);
  }
  // Needed even before the header: Page and Device may still hold the previous picture's mapping.
  ApplyMapMode(1);
  RecalcTransform();
  // Written ahead of the drawing so that it scales everything after it: 2000 by 1000 units become
  // 2 by 1.
  Painter->Scale(0.001);
  const int64_t contentLimit = EngineLimits().ContentStreamLimit();
  std::vector<gdi::TMetafileSkip> walkSkips;
  gdi::EnumEnhMetaFile(
      AMetafile.Handle(),
      [&](const TEmfRecord& R) {
        ++RecordCount;
        try {
          Dispatch(R);
        } catch (const std::bad_alloc&) {
          // Running out of memory is no fault of the record, so it ends the playing instead of
          // being noted as a skip.
          throw;
        } catch (const EMetafileRecordDamaged& e) {
          Note(R, e.Reason);
        } catch (const std::exception& e) {
          Note(R, e.what());
        }
        // The size is tested after a record has been played, so the content can pass the limit by
        // that record's output. Returning false stops the enumeration.
        if (int64_t(Painter->Content.size()) > contentLimit) {
          Note(R, "the content reached its size limit");
          return false;
        }
        return true;
      },
      &walkSkips);
  for (const gdi::TMetafileSkip& s : walkSkips)
    if (++SkippedCount, Skipped.size() < kMaxSkipsKept) Skipped.push_back(s);
  // This must come before GetContent, so that whatever it writes is still part of the result.
  CloseOpenLevels();
  // Text records mark characters as used while they play, so fonts can be finished only after the
  // last record.
  for (TPDFFont* Font : *FontList)
    if (Font != nullptr) Font->FinishUsedCharacters();
  Metafile = nullptr;
  return Painter->GetContent();
}

// Returns false for an empty metafile or a null target, before anything is changed. The resources
// are written after the playing, because the records are what fill the lists.
bool TPDFMetafile::Play(const platform::TMetafile& AMetafile, TPDFStream* Target) {
  if (AMetafile.Empty() || Target == nullptr) return false;
  const std::string content = PlayToContent(AMetafile);
  // A picture's drawing is long runs of numbers: zlib's fastest level keeps most of the saving at a
  // fraction of the default level's time, which was most of the time of playing a big picture.
  Target->SetData(pdfbase::CompressString(content, pdfbase::TCompressionLevel::clFastest));
  if (Target->Dict) {
    // The data is now Flate-compressed, so a filter entry left from earlier data would describe it
    // wrongly.
    Target->Dict->DeleteKey("Filter");
    Target->Dict->SetValue("Filter", Structure->NewName("FlateDecode"));
  }
  WriteResources(Target);
  return true;
}

// Gathers the listed fonts, images, graphics states and patterns into one resource dictionary
// under the names the content uses. Entries without a reference are left out. The returned string
// is always empty.
std::string TPDFMetafile::WriteResources(TPDFStream* Target) {
  TPDFDictionary* resources = Structure->NewDictionary();
  const auto category = [&](const char* Name) {
    TPDFDictionary* d = Structure->NewDictionary();
    resources->SetValue(Name, d);
    return d;
  };
  const auto ref = [&](TPDFIndRef* R) { return Structure->NewIndRef(R->RefNumber, R->RefGeneration); };
  bool any = false;
  if (!FontList->empty()) {
    TPDFDictionary* fonts = category("Font");
    for (TPDFFont* F : *FontList)
      if (F != nullptr && F->FontRef != nullptr) fonts->SetValue(F->ResourceName, ref(F->FontRef)), any = true;
  }
  if (!ImageList->empty()) {
    TPDFDictionary* images = category("XObject");
    for (const auto& I : *ImageList)
      if (I && I->Reference != nullptr) images->SetValue(I->ResourceName, ref(I->Reference)), any = true;
  }
  if (!GStateList->empty()) {
    TPDFDictionary* states = category("ExtGState");
    for (const TEMFGraphicState& S : *GStateList)
      if (S.Reference != nullptr) states->SetValue(S.Name, ref(S.Reference)), any = true;
  }
  if (!PatternList->empty()) {
    TPDFDictionary* patterns = category("Pattern");
    // A pattern is written once for each text colour that PlayTextColor collected, and the
    // colour's index becomes part of its name: two colours give the suffixes _0 and _1. The order
    // of Colors must therefore not change while the content refers to those names. P->Reference is
    // read straight after each write, before the next colour is handled.
    for (const auto& P : *PatternList) {
      if (!P || P->Image == nullptr) continue;
      for (size_t k = 0; k < P->Colors.size(); ++k)
        if (P->WritePatternObject(*P->Image, P->Colors[k]) && P->Reference != nullptr)
          patterns->SetValue(P->Name + "_" + std::to_string(k), ref(P->Reference)), any = true;
      // Written here for the Form's own resources: the page has nothing more to write for it, and
      // the picture lives only while playing.
      P->Colors.clear();
      P->Image = nullptr;
    }
  }
  // With no entry at all, the target's existing Resources value is left as it is.
  if (any) Target->Dict->SetValue("Resources", resources);
  return {};
}

// Derives FrameTransform from the header, whose bounds are in device pixels and whose frame is in
// 0.01 mm.
void TPDFMetafile::PlayHeader(const TEmfRecord& R) {
  int32_t bounds[4], frame[4];
  for (int i = 0; i < 4; ++i) {
    bounds[i] = I32(R, 8 + 4 * size_t(i));
    frame[i] = I32(R, 24 + 4 * size_t(i));
  }
  const int32_t dx = I32(R, gdi::emfheader::DevicePixels), dy = I32(R, gdi::emfheader::DevicePixels + 4);
  const int32_t mx = I32(R, gdi::emfheader::DeviceMillimetres), my = I32(R, gdi::emfheader::DeviceMillimetres + 4);
  DevicePixels[0] = dx;
  DevicePixels[1] = dy;
  DeviceMillimetres[0] = mx;
  DeviceMillimetres[1] = my;
  // Subtracting as doubles avoids overflow when the frame's edges lie at opposite ends of the
  // 32-bit range.
  const double fw = double(frame[2]) - frame[0], fh = double(frame[3]) - frame[1];
  if (dx == 0 || dy == 0 || fw == 0 || fh == 0) throw EMetafileRecordDamaged("the header gives a size of 0");
  // Scales pixels so that the frame's width becomes 2 units. A frame 20000 wide is 200 mm; at 1920
  // pixels over 480 mm it covers 800 pixels, k is 0.01 * 0.25 = 0.0025, and 800 * 0.0025 = 2.
  const double k = 200.0 / fw * (double(mx) / dx);
  if (!std::isfinite(k) || k == 0) throw EMetafileRecordDamaged("the header's scale is not finite");
  FrameTransform = gdi::XFORM{};
  FrameTransform.eM11 = FrameTransform.eM22 = float(k);
  // One factor serves both axes, so the top offset is scaled by it too: the height's own factor
  // would move every picture whose frame is not square up or down.
  double ex = frame[0] != 0 ? -bounds[0] * k : 0, ey = frame[1] != 0 ? -bounds[1] * k : 0;
  // An offset that is not finite becomes 0, so the picture is still played, just not shifted.
  FrameTransform.eDx = std::isfinite(ex) ? float(ex) : 0;
  FrameTransform.eDy = std::isfinite(ey) ? float(ey) : 0;
  RecalcTransform();
}

// Mode 1 resets the world transform, 2 applies the record's transform before the current one, 3
// applies it after, and 4 replaces it. With a current scale of 2 and a record that shifts by 10, x
// = 5 becomes (5 + 10) * 2 = 30 in mode 2 and 5 * 2 + 10 = 20 in mode 3. An overflow throws before
// WorldTransform is assigned, so the old one stays.
void TPDFMetafile::ModifyWorldTransform(const TEmfRecord& R) {
  // The numbers are read before the mode is looked at, so a value that is not finite rejects the
  // record even in mode 1.
  gdi::XFORM x{F32(R, 8), F32(R, 12), F32(R, 16), F32(R, 20), F32(R, 24), F32(R, 28)};
  const uint32_t mode = U32(R, 32);
  gdi::XFORM w = WorldTransform;
  if (mode == 1)
    w = gdi::XFORM{};
  else if (mode == 2) {
    if (!gdi::CombineTransform(&w, &x, &WorldTransform)) throw EMetafileRecordDamaged("the transform overflows");
  } else if (mode == 3) {
    if (!gdi::CombineTransform(&w, &WorldTransform, &x)) throw EMetafileRecordDamaged("the transform overflows");
  } else if (mode == 4)
    w = x;
  else
    return;
  WorldTransform = w;
  RecalcTransform();
}

// Plays records that just change settings and returns whether the record was one of them; Dispatch
// goes on to the drawing groups when it was not.
bool TPDFMetafile::PlayState(const TEmfRecord& R) {
  using namespace platform::gdi;
  const auto point = [&](int32_t* Out) {
    Out[0] = I32(R, 8);
    Out[1] = I32(R, 12);
  };
  switch (R.Type) {
    case EMR_SETWINDOWEXTEX:
      point(WindowExt);
      RecalcTransform();
      break;
    case EMR_SETWINDOWORGEX:
      point(WindowOrg);
      RecalcTransform();
      break;
    case EMR_SETVIEWPORTEXTEX:
      point(ViewportExt);
      RecalcTransform();
      break;
    case EMR_SETVIEWPORTORGEX:
      point(ViewportOrg);
      RecalcTransform();
      break;
    case EMR_SETMAPMODE:
      ApplyMapMode(I32(R, 8));
      RecalcTransform();
      break;
    case EMR_SETBKMODE: {
      const int32_t m = I32(R, 8);
      // Other values are ignored and the previous mode stays.
      if (m == 1 || m == 2) BackgroundMode = m;
      break;
    }
    case EMR_SETPOLYFILLMODE:
      PolyFillMode = I32(R, 8);
      // The painter keeps its own copy, while PaintFigure tests the player's, so both change
      // together.
      Painter->MetaPolyFillMode = PolyFillMode;
      break;
    case EMR_SETTEXTALIGN:
      TextAlign = I32(R, 8);
      break;
    case EMR_SETBKCOLOR:
      BackgroundColor = ColorOf(U32(R, 8));
      break;
    case EMR_SETARCDIRECTION:
      ArcDirection = I32(R, 8);
      break;
    case EMR_SETICMMODE:
      ICMMode = I32(R, 8);
      break;
    case EMR_SETWORLDTRANSFORM: {
      gdi::XFORM x{F32(R, 8), F32(R, 12), F32(R, 16), F32(R, 20), F32(R, 24), F32(R, 28)};
      WorldTransform = x;
      RecalcTransform();
      break;
    }
    case EMR_MODIFYWORLDTRANSFORM:
      ModifyWorldTransform(R);
      break;
    default:
      return false;
  }
  return true;
}

// Settings are tried first, then the record goes to the player for its group. Types without a case
// are passed over silently: they call no Note and so do not count as skipped.
void TPDFMetafile::Dispatch(const TEmfRecord& R) {
  using namespace platform::gdi;
  if (PlayState(R)) return;
  switch (R.Type) {
    case EMR_HEADER:
      PlayHeader(R);
      break;
    case EMR_SELECTOBJECT:
    case EMR_CREATEPEN:
    case EMR_CREATEBRUSHINDIRECT:
    case EMR_DELETEOBJECT:
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_EXTCREATEPEN:
    case EMR_EXTCREATEFONTINDIRECTW:
    case EMR_SETMITERLIMIT:
      PlayObject(R);
      break;
    case EMR_SETTEXTCOLOR:
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
    case EMR_POLYTEXTOUTA:
    case EMR_POLYTEXTOUTW:
    case EMR_SMALLTEXTOUT:
      PlayText(R);
      break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_MASKBLT:
    case EMR_PLGBLT:
    case EMR_STRETCHDIBITS:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT:
      PlayBitmap(R);
      break;
    case EMR_INTERSECTCLIPRECT:
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX:
    case EMR_SAVEDC:
    case EMR_RESTOREDC:
    case EMR_BEGINPATH:
    case EMR_ENDPATH:
    case EMR_CLOSEFIGURE:
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH:
    case EMR_SELECTCLIPPATH:
    case EMR_ABORTPATH:
    case EMR_EXTSELECTCLIPRGN:
      PlayPath(R);
      break;
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
    case EMR_MOVETOEX:
    case EMR_ANGLEARC:
    case EMR_ELLIPSE:
    case EMR_RECTANGLE:
    case EMR_ROUNDRECT:
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_LINETO:
    case EMR_ARCTO:
    case EMR_POLYDRAW:
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16:
    case EMR_POLYDRAW16:
      PlayShape(R);
      break;
    case EMR_SETPIXELV:
    case EMR_FILLRGN:
    case EMR_GRADIENTFILL:
      PlayGradient(R);
      break;
    default:
      break;  // records without a drawing effect
  }
}

}  // namespace engine
