// The metafile player's pens, brushes and fonts: created under handles, selected and deleted.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/api/fonts/Font.h"
#include "engine/api/images/Image.h"
#include "engine/api/metafiles/Metafile.h"
#include "engine/core/document/PatternObject.h"
#include "engine/core/text/Extra.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StrUtils.h"

namespace engine {

namespace gdi = platform::gdi;
using gdi::TEmfRecord;
using namespace metafile;

namespace {

// Lower-cases a face name for lookup in InstalledFonts, whose keys must be in the same form. The
// cast is needed because tolower is undefined for negative char values.
std::string FaceKey(std::string S) {
  for (char& c : S) c = char(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

// Builds an 8 by 8 tile, black lines on white, from one byte per row with the high bit at the
// left: the mask for x 3 is 0x10. A style of 6 or more gives a plain white tile, and testing it
// first keeps the table index in range.
std::unique_ptr<platform::TBitmap> HatchTile(uint32_t Style) {
  static const uint8_t kRows[6][8] = {{0xFF, 0, 0, 0, 0, 0, 0, 0},
                                      {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
                                      {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
                                      {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
                                      {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
                                      {0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82, 0x01}};
  auto tile = std::make_unique<platform::TBitmap>();
  tile->SetSize(8, 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool line = Style < 6 && (kRows[Style][y] & (0x80 >> x)) != 0;
      tile->SetPixel(x, y, line ? 0x000000 : 0xFFFFFF);
    }
  return tile;
}

// Only the low byte of the style picks the dash; the higher bits carry other pen settings, such as
// cap and join. Styles not listed get an empty text.
std::string DashSuffix(uint32_t Style) {
  switch (Style & 0xFF) {
    case 1:
      return "3 3";
    case 2:
      return "1";
    case 3:
      return "3 1 1 1";
    case 4:
      return "3 1 1 1 1 1";
    case 8:
      return "1 1";
    default:
      return "";
  }
}

}  // namespace

bool TPDFMetafile::IsInstalled(const std::string& Face) const { return InstalledFonts.count(FaceKey(Face)) != 0; }

// Never returns null: a missing or empty tile still yields a named pattern, just without an image
// set here. Callers rely on that when they read Name straight from the result. PatternList owns
// the pattern, so the returned pointer must not be deleted.
TPDFPattern* TPDFMetafile::NewPattern(std::unique_ptr<platform::TBitmap> Tile) {
  auto pattern = std::make_unique<TPDFPattern>(Structure, "VPLP" + NewRandomName());
  if (Tile && !Tile->Empty()) {
    // Image is a plain pointer and Tiles owns the bitmap, so Tiles must keep it for as long as the
    // pattern is in use. The address is taken before the move, which leaves Tile null.
    pattern->Image = Tile.get();
    Tiles.push_back(std::move(Tile));
  }
  PatternList->push_back(std::move(pattern));
  return PatternList->back().get();
}

// Selects a pattern in the current text colour. Each colour used with a pattern gets its own
// resource, numbered by its place in Colors: the first colour gives the suffix _0, a second one
// _1, and going back to the first gives _0 again. For an unknown name only SelectedPatternName
// changes.
void TPDFMetafile::UsePattern(const std::string& Name, bool Stroke) {
  SelectedPatternName = Name;
  for (const auto& P : *PatternList) {
    if (!P || P->Name != Name) continue;
    auto it = std::find(P->Colors.begin(), P->Colors.end(), int32_t(TextColor));
    if (it == P->Colors.end()) {
      P->Colors.push_back(int32_t(TextColor));
      // push_back may move the vector's storage, so the iterator is taken anew.
      it = P->Colors.end() - 1;
    }
    const std::string resource = Name + "_" + std::to_string(it - P->Colors.begin());
    if (Stroke)
      Painter->SetStrokePattern(resource);
    else
      Painter->SetFillPattern(resource);
    return;
  }
}

// Makes a font in one of three ways: a standard one if StandardIndex is above 0, else an embedded
// Unicode font or a TrueType font that is not embedded. On failure it returns null and the font is
// freed before any list has seen it.
TPDFFont* TPDFMetafile::NewFont(const std::string& Name, int32_t ACharset, bool Embed, int32_t StandardIndex) {
  auto font = std::make_unique<TPDFFont>(Structure, "BriskPDFF" + NewRandomName());
  font->CompressFontFile = CompressFontFiles;
  font->Diagnostics = Diagnostics;
  font->Charset = ACharset;
  bool ok;
  if (StandardIndex > 0) {
    font->SetupStandardFont(Name, StandardIndex);
    ok = font->FontRef != nullptr || font->Kind != 0;
  } else if (Embed) {
    ok = font->BuildUnicodeFont(Name, u" ", true, ACharset, false, 2);
  } else {
    ok = font->SetupTrueTypeFont(Name, false, false, true);
  }
  if (!ok) return nullptr;
  TPDFFont* f = font.get();
  // OwnedFonts holds the font; FontList and FontsByName only point to it. The name entry lets
  // later lookups find the font instead of building it again.
  OwnedFonts->push_back(std::move(font));
  FontList->push_back(f);
  FontsByName[Name] = f;
  return f;
}

// Looks the font up by name, then through the list, and creates it only if both fail. If that
// fails too, the current font stays, but the size still changes.
void TPDFMetafile::SelectNamedFont(const std::string& Name, bool Bold, double Size, bool Italic) {
  const std::string key = Name + (Bold && Italic ? " [BoldItalic]" : Bold ? " [Bold]" : Italic ? " [Italic]" : "");
  TPDFFont* found = nullptr;
  if (auto it = FontsByName.find(key); it != FontsByName.end()) found = it->second;
  for (TPDFFont* F : *FontList)
    if (found == nullptr && F != nullptr && F->BaseFontName == key) found = F;
  if (found == nullptr) {
    static const char* const kStandard[] = {
        "Courier",     "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
        "Helvetica",   "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
        "Times-Roman", "Times-Bold",     "Times-Italic",          "Times-BoldItalic",
        "Symbol",      "ZapfDingbats"};
    int32_t standard = 0;
    for (int32_t i = 0; i < 14; ++i)
      if (key == kStandard[i]) standard = i + 1;
    // The search includes the closing tag, so an entry for a longer name that merely begins with
    // this one does not match.
    const bool embed =
        EmbedFonts && NoEmbedFontTags.find("<VPLNoEmbedFont>" + key + "</VPLNoEmbedFont>") == std::string::npos;
    found = standard > 0 ? NewFont(key, Charset, false, standard) : NewFont(key, Charset, embed, 0);
  }
  if (found != nullptr) CurrentFont = found;
  FontHeight = Size;
}

// Index is the handle without its top bit. Handle is the full value, kept for pens so that
// CurrentPenHandle tells stock pens from created ones.
void TPDFMetafile::SelectStockObject(uint32_t Index, uint32_t Handle) {
  // The painter gets the grey at once, while BrushColor keeps it as a number for records that set
  // the fill again themselves, such as EMR_FILLRGN.
  const auto brush = [&](double Grey, uint32_t Color) {
    FillEnabled = true;
    Painter->SetFillColor(Grey, Grey, Grey);
    BrushColor = Color;
  };
  const auto pen = [&](double Grey) {
    StrokeEnabled = true;
    Painter->SetStrokeColor(Grey, Grey, Grey);
    Painter->SetLineWidth(0.001);
    Painter->SetMiterLimit(MiterLimit);
    Painter->SetLineJoin(1);
    Painter->SetLineCap(1);
    CurrentPenHandle = Handle;
  };
  switch (Index) {
    case 0:
      brush(1, 0xFFFFFF);
      break;
    case 1:
      brush(0.75, 0xC0C0C0);
      break;
    case 2:
      brush(0.5, 0x808080);
      break;
    case 3:
      brush(0.25, 0x404040);
      break;
    case 4:
      brush(0, 0);
      break;
    case 5:
      FillEnabled = false;
      BrushColor = 0xFFFFFF;
      break;
    case 6:
      pen(1);
      break;
    case 7:
      pen(0);
      break;
    case 8:
      // No line is drawn, yet the handle is recorded, so a created pen selected earlier no longer
      // counts as the current one.
      StrokeEnabled = false;
      CurrentPenHandle = Handle;
      break;
    case 10:
      SelectNamedFont("MS Sans Serif", false, 8, false);
      break;
    case 11:
      SelectNamedFont("Helvetica", false, 8, false);
      break;
    case 12:
    case 14:
    case 17:
      SelectNamedFont("Times-Roman", false, 8, false);
      break;
    case 13:
    case 16:
      SelectNamedFont("Courier", false, 8, false);
      break;
    default:
      break;
  }
}

// Replays what the create record stored. A handle that names no object changes nothing.
void TPDFMetafile::SelectCreatedObject(uint32_t Handle) {
  const auto it = Objects.find(Handle);
  if (it == Objects.end()) return;
  const TMetafileObject& o = it->second;
  switch (o.Kind) {
    case TMetafileObject::Brush:
      FillEnabled = !o.Null;
      if (o.Null) {
        BrushColor = 0xFFFFFF;
      } else if (!o.PatternName.empty()) {
        UsePattern(o.PatternName, false);
      } else {
        Painter->SetFillColorText(o.ColorText);
        BrushColor = o.Color;
      }
      break;
    case TMetafileObject::Pen:
      // A pen leaves the brush as it is: writers select the brush before or after the pen.
      CurrentPenHandle = Handle;
      StrokeEnabled = !o.Null;
      // For a null pen the painter's colour, width and dash stay as they were, since StrokeEnabled
      // alone turns the line off.
      if (o.Null) break;
      if (!o.PatternName.empty()) {
        UsePattern(o.PatternName, true);
        break;
      }
      Painter->SetStrokeColorText(o.ColorText);
      Painter->SetLineWidth(std::fabs(o.LineWidth));
      Painter->SetMiterLimit(MiterLimit);
      Painter->SetDashArray(o.Dash);
      Painter->SetLineCap(o.Cap);
      Painter->SetLineJoin(o.Join);
      break;
    case TMetafileObject::Font: {
      Underline = o.Underline;
      FontHeight = std::fabs(o.Height);
      Charset = o.Charset;
      Escapement = o.Escapement;
      WidthScale = o.WidthScale;
      // The object stores a name, not a pointer, so the font is looked up on each selection. The
      // list is searched from its end, which makes the latest match win; without a match the first
      // font in the list serves, and with an empty list the current font stays.
      TPDFFont* found = nullptr;
      if (auto f = FontsByName.find(o.FontName); f != FontsByName.end()) found = f->second;
      for (auto r = FontList->rbegin(); found == nullptr && r != FontList->rend(); ++r)
        if (*r != nullptr && ((*r)->BaseFontName == o.FontName || (*r)->FamilyName == o.FontName)) found = *r;
      if (found == nullptr && !FontList->empty()) found = FontList->front();
      if (found != nullptr) CurrentFont = found;
      break;
    }
  }
}

void TPDFMetafile::SelectHandle(uint32_t Handle) {
  if (Handle & 0x80000000u)
    SelectStockObject(Handle & 0x7FFFFFFF, Handle);
  else
    SelectCreatedObject(Handle);
}

// Returns null if the record holds no bitmap or it cannot be read. NewPattern accepts that, so the
// object is created either way and later selections of its handle still work.
std::unique_ptr<platform::TBitmap> TPDFMetafile::PatternTile(const TEmfRecord& R, uint32_t InfoOffset,
                                                             uint32_t InfoSize, uint32_t BitsOffset,
                                                             uint32_t BitsSize) {
  const std::string bmp = BmpFromRecord(R, InfoOffset, InfoSize, BitsOffset, BitsSize, true);
  if (bmp.empty()) return nullptr;
  auto tile = std::make_unique<platform::TBitmap>();
  platform::TMemoryStream m;
  m.WriteBuffer(bmp.data(), int64_t(bmp.size()));
  // Writing left the position at the end of the stream, and loading starts from the current
  // position.
  m.SetPosition(0);
  // The handler for bad_alloc has to stay ahead of the general one, or running out of memory would
  // pass for an unreadable tile.
  try {
    tile->LoadFromStream(m);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const platform::EGraphicLimit& E) {
    // A tile past the byte budget is said as the picture records say it, for brushes and pens
    // alike; the object is made as for a tile that cannot be read.
    Note(R, E.Message());
    tile.reset();
  } catch (...) {
    tile.reset();
  }
  return tile;
}

void TPDFMetafile::DeleteCreatedObject(uint32_t Handle) {
  const auto it = Objects.find(Handle);
  if (it == Objects.end()) return;
  // Deleting the pen in use puts the painter's line settings back to plain values; any other
  // object is just removed.
  if (it->second.Kind == TMetafileObject::Pen && Handle == CurrentPenHandle) {
    Painter->SetLineCap(0);
    Painter->SetLineJoin(0);
    Painter->SetLineWidth(0);
    Painter->SetDashArray("");
    Painter->SetMiterLimit(10.0);
  }
  Objects.erase(it);
}

// Style 2 makes a hatch pattern, style 1 a null brush, and other styles a solid colour.
void TPDFMetafile::CreateBrushObject(const TEmfRecord& R) {
  const uint32_t handle = U32(R, 8), style = U32(R, 12), color = U32(R, 16), hatch = U32(R, 20);
  TMetafileObject o;
  o.Kind = TMetafileObject::Brush;
  if (style == 2) {
    o.PatternName = NewPattern(HatchTile(hatch))->Name;
  } else {
    o.Color = ColorOf(color);
    // The painter does the formatting: the colour has to be set before FillColorText is read back
    // for the object.
    SetPainterFill(o.Color);
    o.Null = style == 1;
    o.ColorText = Painter->FillColorText;
  }
  Objects.emplace(handle, std::move(o));
}

// Serves both pattern brush records, which are read with the same layout: offset and size of the
// bitmap header, then offset and size of the bits.
void TPDFMetafile::CreatePatternBrushObject(const TEmfRecord& R) {
  const uint32_t handle = U32(R, 8);
  TMetafileObject o;
  o.Kind = TMetafileObject::Brush;
  o.PatternName = NewPattern(PatternTile(R, U32(R, 16), U32(R, 20), U32(R, 24), U32(R, 28)))->Name;
  Objects.emplace(handle, std::move(o));
}

void TPDFMetafile::CreatePenObject(const TEmfRecord& R) {
  const uint32_t handle = U32(R, 8), style = U32(R, 12);
  const int32_t width = I32(R, 16);
  TMetafileObject o;
  o.Kind = TMetafileObject::Pen;
  o.Color = ColorOf(U32(R, 24));
  // Red is in the lowest byte, so 0x0000FF gives 1, 0, 0. As with brushes, the text and the width
  // are read back from the painter after they are set.
  Painter->SetStrokeColor((o.Color & 0xFF) / 255.0, ((o.Color >> 8) & 0xFF) / 255.0, ((o.Color >> 16) & 0xFF) / 255.0);
  Painter->SetLineWidth(std::fabs(ScaleHeight(width)));
  o.ColorText = Painter->StrokeColorText;
  o.LineWidth = Painter->GetLineWidth();
  o.Null = (style & 0xFF) == 5;
  // Dashes are kept only for lines of at most 0.25 after scaling; a wider pen is stored without
  // them.
  if (Painter->GetLineWidth() <= 0.25) o.Dash = DashSuffix(style);
  if ((style & 0xFF) == 8) o.Cap = o.Join = 0;
  Objects.emplace(handle, std::move(o));
}

// A bitmap in the record takes precedence over the brush style, and a hatch over a plain colour.
// Pattern pens store only the pattern name, as selecting them uses nothing else.
void TPDFMetafile::CreateExtPenObject(const TEmfRecord& R) {
  const uint32_t handle = U32(R, 8), offBmi = U32(R, 12), cbBmi = U32(R, 16), offBits = U32(R, 20), cbBits = U32(R, 24);
  const uint32_t style = U32(R, 28), width = U32(R, 32), brushStyle = U32(R, 36), color = U32(R, 40),
                 hatch = U32(R, 44), entries = U32(R, 48);
  TMetafileObject o;
  o.Kind = TMetafileObject::Pen;
  if (offBmi != 0 && cbBmi != 0) {
    o.PatternName = NewPattern(PatternTile(R, offBmi, cbBmi, offBits, cbBits))->Name;
  } else if (brushStyle == 2) {
    o.PatternName = NewPattern(HatchTile(hatch))->Name;
  } else {
    o.Color = ColorOf(color);
    Painter->SetStrokeColor((o.Color & 0xFF) / 255.0, ((o.Color >> 8) & 0xFF) / 255.0,
                            ((o.Color >> 16) & 0xFF) / 255.0);
    // Only styles with bit 0x10000 use the width from the record; the others get a fixed thin
    // line.
    Painter->SetLineWidth((style & 0x10000) ? std::fabs(ScaleHeight(double(int32_t(width)))) : 0.1);
    o.ColorText = Painter->StrokeColorText;
    o.LineWidth = Painter->GetLineWidth();
    o.Null = (style & 0xFF) == 5;
    if ((style & 0xFF) == 7) {
      // Covers the whole count the record claims, although only the first 64 entries are read.
      NeedItems(R, 52, entries, 4);
      const uint32_t kept = std::min<uint32_t>(entries, 64);  // a dash array longer than that is noise
      for (uint32_t k = 0; k < kept; ++k) {
        // Lengths are scaled and rounded: 2.6 is written as "3 ", while 0.4 rounds to 0 and is
        // written as "1 ". The replacement avoids an array made up of zeros, which PDF does not
        // allow, and keeps values that are not finite away from the integer cast.
        const double v = std::nearbyint(ScaleHeight(double(U32(R, 52 + 4 * size_t(k)))));
        o.Dash += (v == 0 || !std::isfinite(v)) ? std::string("1 ") : std::to_string(int64_t(v)) + " ";
      }
    } else {
      o.Dash = DashSuffix(style);
    }
    const uint32_t cap = style & 0xF00, join = style & 0xF000;
    // Cap bits 0x100 become 2, 0x200 become 0, and everything else, including no bits at all,
    // becomes 1. Joins follow the same scheme four bits higher.
    o.Cap = cap == 0x100 ? 2 : cap == 0x200 ? 0 : 1;
    o.Join = join == 0x1000 ? 2 : join == 0x2000 ? 0 : 1;
  }
  Objects.emplace(handle, std::move(o));
}

// Turns the face in the record into a font key that ends in the requested style. A bold "Foo" that
// is not installed becomes "Arial [Bold]"; if "Foo Bold" is installed the key is "Foo Bold
// [Bold]".
std::string TPDFMetafile::LogicalFontName(const TEmfRecord& R, bool Bold, bool Italic) {
  const uint8_t pitch = U8(R, 39);
  std::u16string face16;
  for (size_t k = 0; k < 32; ++k) {
    uint16_t c = 0;
    // The name takes at most 32 units and may fill them without a terminator; a record that ends
    // early ends the name too.
    if (!R.Bytes.U16(40 + 2 * k, c) || c == 0) break;
    face16.push_back(char16_t(c));
  }
  std::string face = platform::Utf16ToUtf8(face16);
  // Two Chinese spellings at the start of the name, or an ending of GB2312, all lead to SimSun.
  // The size test keeps the subtraction from wrapping on short names.
  if (face16.rfind(u"\u5B8B\u9AD4", 0) == 0 || face16.rfind(u"\u5B8B\u4F53", 0) == 0 ||
      (face.size() >= 6 && face.compare(face.size() - 6, 6, "GB2312") == 0))
    face = "SimSun";
  if (face.empty()) {
    // Without a face name the high four bits of the pitch byte choose a family.
    const uint8_t family = pitch & 0xF0;
    face = pitch == 0 || family == 0x20       ? "Arial"
           : family == 0x10 || family == 0x40 ? "Times New Roman"
           : family == 0x30                   ? "Courier New"
                                              : "";
  }
  std::string name = face == "Modern" ? "Arial" : face == "System" ? "Courier" : face;
  // The fullest match comes first. If bold and italic are both wanted but not installed together,
  // bold alone is tried next, then italic, then oblique.
  if (Bold && Italic && IsInstalled(face + " BoldItalic"))
    name += " BoldItalic";
  else if (Bold && IsInstalled(face + " Bold"))
    name += " Bold";
  else if (Italic && IsInstalled(face + " Italic"))
    name += " Italic";
  else if (Italic && IsInstalled(face + " Oblique"))
    name += " Oblique";
  if (!IsInstalled(name)) name = "Arial";
  return name + (Bold && Italic ? " [BoldItalic]" : Bold ? " [Bold]" : Italic ? " [Italic]" : "");
}

// The font is found or built now, because the width scale needs its metrics. If that fails the
// object is still stored, with a scale of 100, and selecting it falls back to another font.
void TPDFMetafile::CreateFontObject(const TEmfRecord& R) {
  const uint32_t handle = U32(R, 8);
  const int32_t height = I32(R, 12), width = I32(R, 16), escapement = I32(R, 20), weight = I32(R, 28);
  const bool italic = U8(R, 32) != 0, underline = U8(R, 33) != 0;
  const uint8_t charset = U8(R, 35);
  const std::string name = LogicalFontName(R, weight >= 600, italic);
  TPDFFont* font = nullptr;
  if (auto f = FontsByName.find(name); f != FontsByName.end()) font = f->second;
  for (TPDFFont* F : *FontList)
    if (font == nullptr && F != nullptr && (F->BaseFontName == name || F->FamilyName == name)) font = F;
  if (font == nullptr) {
    const bool embed =
        EmbedFonts && NoEmbedFontTags.find("<VPLNoEmbedFont>" + name + "</VPLNoEmbedFont>") == std::string::npos;
    font = NewFont(name, charset, embed, 0);
  }
  double scale = 100;
  if (width != 0 && height != 0 && font != nullptr && font->EmHeight != 0 && font->AverageWidth != 0) {
    const double ratio = double(width) / height;
    // Compares the requested width to height ratio with the font's own, in percent. For width 6,
    // average width 500, em height 1200 and leading 200, height 12 gives 0.5 / (500 / 1000), or
    // 100, and height -12 gives 0.5 / (500 / 1200), or 120.
    scale = height > 0 && font->EmHeight != font->InternalLeading
                ? std::fabs(ratio / (double(font->AverageWidth) / (font->EmHeight - font->InternalLeading)) * 100)
                : std::fabs(ratio / (double(font->AverageWidth) / font->EmHeight) * 100);
    if (!std::isfinite(scale) || scale > 10000) scale = 100;
  }
  TMetafileObject o;
  o.Kind = TMetafileObject::Font;
  o.FontName = name;
  o.Underline = underline;
  o.Height = height;
  o.Charset = charset;
  // The sign is dropped, so -900 is stored as 900. The value is widened first because the
  // magnitude of INT32_MIN does not fit 32 bits, and is then capped.
  o.Escapement = int32_t(std::min<int64_t>(std::llabs(int64_t(escapement)), INT32_MAX));
  o.WidthScale = scale;
  Objects.emplace(handle, std::move(o));
}

void TPDFMetafile::PlayObject(const TEmfRecord& R) {
  using namespace platform::gdi;
  switch (R.Type) {
    case EMR_SETMITERLIMIT:
      // Only stored here; the painter receives it when a pen is selected. Values below 1.4 are
      // raised to it.
      MiterLimit = std::max<double>(1.4, F32(R, 8));
      break;
    case EMR_SELECTOBJECT:
      // Cleared first, so that the name is set afterwards only if the selected object uses a
      // pattern.
      SelectedPatternName.clear();
      SelectHandle(U32(R, 8));
      break;
    case EMR_DELETEOBJECT:
      DeleteCreatedObject(U32(R, 8));
      break;
    case EMR_CREATEBRUSHINDIRECT:
      CreateBrushObject(R);
      break;
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
      CreatePatternBrushObject(R);
      break;
    case EMR_CREATEPEN:
      CreatePenObject(R);
      break;
    case EMR_EXTCREATEPEN:
      CreateExtPenObject(R);
      break;
    case EMR_EXTCREATEFONTINDIRECTW:
      CreateFontObject(R);
      break;
    default:
      break;
  }
}

}  // namespace engine
