#include "engine/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "engine/core/EngineLimits.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/images/ImageDecoder.h"
#include "pdfbase/text/NumberText.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/drawing/Paths.h"
#include "platform/gdi/metafiles/MetafileImage.h"
#include "platform/graphics/Graphics.h"

namespace engine {

namespace {

const char* const kBoxNames[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};

// Rounds half to even into an int32, saturating; sizes never come near the ends once bounded.
int32_t RoundSize(double v) {
  if (!(v > -2147483648.0)) return std::numeric_limits<int32_t>::min();
  if (!(v < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::nearbyint(v));
}

// The pixels of the last page this thread drew, when they were few (a thumbnail's): the next page
// of a row, most often of the same size, is drawn on them as they are, not on a block taken from
// the pool every thread shares. A page at a reading size goes back to the pool as before.
constexpr int64_t kKeptWorkBytes = int64_t(4) << 20;
thread_local platform::TBitmap keptWork;

}  // namespace

TPDFRenderer::TPDFRenderer(TPDFFontCollection* AFontCollection)
    : WorkBitmap(std::make_unique<platform::TBitmap>()), Metafile(std::make_unique<platform::TMetafile>()) {
  FontCollection = AFontCollection;
}

TPDFRenderer::~TPDFRenderer() {
  ClearCaches();
  // Only the pixels move: the bitmap's canvas (its brush, pen and font) stays with it.
  if (WorkBitmap && !WorkBitmap->Empty() && int64_t(WorkBitmap->RowBytes()) * WorkBitmap->Height() <= kKeptWorkBytes)
    keptWork = std::move(*WorkBitmap);
}

void TPDFRenderer::SetCairoOptions(const std::u16string& LibraryPath, uintptr_t DC, bool Flag, int32_t, int32_t) {
  CairoLibraryPath = LibraryPath;
  CairoDC = DC;
  CairoFlag = Flag;
}

void TPDFRenderer::SetNPLROptions(const std::u16string& LibraryPath, uintptr_t DC, bool Flag, int32_t OffsetX,
                                  int32_t OffsetY) {
  NPLRLibraryPath = LibraryPath;
  NPLRDC = DC;
  NPLRFlag = Flag;
  NPLROffsetX = OffsetX;
  NPLROffsetY = OffsetY;
}

bool TPDFRenderer::GetPageBox(const std::string& BoxName, double& X1, double& Y1, double& X2, double& Y2) {
  if (Page == nullptr) return false;
  // The page tree's read-only rule, the one every reader of boxes shares.
  const TPDFPageRect box = TPDFPageTree::PageBoxRect(Page, BoxName, PageTree != nullptr ? PageTree->Root : nullptr);
  X1 = box.Left;
  Y1 = box.Bottom;
  X2 = box.Right;
  Y2 = box.Top;
  return true;
}

std::string TPDFRenderer::FormatCoordinate(double Value) { return pdfbase::FormatPDFNumber(Value, 3) + " "; }

bool TPDFRenderer::DrawAnnotationPass(bool Highlights) {
  if (!OnDrawPageAnnotations) return false;
  OnDrawPageAnnotations(*this, Highlights);
  return true;
}

double TPDFRenderer::PixelsOf(double L, double R) {
  const double exact = L * R / 72.0;
  double pixels = std::nearbyint(exact);
  if (pixels * 72.0 < L * R) pixels += 1;
  return pixels;
}

void TPDFRenderer::PrepareWorkBitmap() {
  if (WorkBitmap->Empty() && !keptWork.Empty()) {
    *WorkBitmap = std::move(keptWork);
    WorkBitmap->XPelsPerMeter = WorkBitmap->YPelsPerMeter = 0;
  }
  // The old pixels are neither converted nor kept beside the new ones; the page starts white.
  WorkBitmap->Recreate(PixelWidth, PixelHeight, platform::TPixelFormat::pf32bit, 0xFF);
}

void TPDFRenderer::BeginDevice(TPDFVantrel& D) {
  TPDFDeviceOutput out;
  out.Kind = OutputKind;
  out.Settings = &Settings;
  SurfaceWidth = SurfaceHeight = 0;
  if (OutputKind == 0) {
    out.Canvas = &WorkBitmap->Canvas();
    SurfaceWidth = PixelWidth;
    SurfaceHeight = PixelHeight;
  } else if (OutputKind == 8) {
    namespace gdi = platform::gdi;
    const int64_t right = int64_t(TargetX) + PixelWidth, bottom = int64_t(TargetY) + PixelHeight;
    gdi::IntersectClipRect(TargetDC, TargetX, TargetY, int32_t(std::min<int64_t>(right, INT32_MAX)),
                           int32_t(std::min<int64_t>(bottom, INT32_MAX)));
    if (ClearTarget) gdi::PatBlt(TargetDC, TargetX, TargetY, PixelWidth, PixelHeight, gdi::WHITENESS);
    out.Width = PixelWidth;
    out.Height = PixelHeight;
    out.DC = TargetDC;
  } else if (OutputKind == 9) {
    out.Stream = HTMLCanvasStream;
  } else if (OutputKind == 1 || OutputKind == 2) {
    metafileCanvas_ = std::make_unique<platform::TMetafileCanvas>(*Metafile, PixelWidth, PixelHeight, OutputKind == 2);
    out.DC = metafileCanvas_->Handle();
    out.Width = PixelWidth;
    out.Height = PixelHeight;
    // A bitmap ends at its edges; a metafile does not, so the page's edges are its clip.
    platform::gdi::IntersectClipRect(out.DC, 0, 0, PixelWidth, PixelHeight);
    platform::gdi::PatBlt(out.DC, 0, 0, PixelWidth, PixelHeight, platform::gdi::WHITENESS);
  } else if (OutputKind == 10 || OutputKind == 11) {
    out.DC = OutputKind == 10 ? platform::gdi::HDC(CairoDC) : WorkDC();
    out.LibraryPath = CairoLibraryPath;
    out.Flag = CairoFlag;
  } else if (OutputKind == 4 || OutputKind == 14) {
    // A preview draws on its bitmap; a printer on its page through its DC.
    out.Canvas = PrintTarget->HasPreview() ? PrintTarget->GetCanvas() : nullptr;
    out.DC = PrintTarget->GetDC();
    out.Width = PixelWidth;
    out.Height = PixelHeight;
  } else if (OutputKind == 12 || OutputKind == 13 || OutputKind == 15) {
    out.DC = OutputKind == 12 ? platform::gdi::HDC(NPLRDC) : OutputKind == 13 ? WorkDC() : 0;
    out.Width = NPLRWidth;
    out.Height = NPLRHeight;
    out.LibraryPath = NPLRLibraryPath;
    out.Flag = NPLRFlag;
  }
  // The page is left as it was: nothing is drawn without the library.
  if (const std::string failed = D.BeginOutput(out); !failed.empty()) {
    BackEndFailed = true;
    ReportError(failed + "; nothing was drawn");
  }
}

platform::gdi::HDC TPDFRenderer::WorkDC() {
  if (!workDC_ && !WorkBitmap->Empty()) workDC_ = platform::gdi::CreateBitmapDC(*WorkBitmap);
  return workDC_;
}

namespace {

// Whether anything a page draws may name a blend mode other than Normal: only then does a page
// that is an isolated transparency group differ from painting straight on the paper (source-over
// onto white equals source-over onto nothing, then onto white), and only then is the page's own
// surface, as large as the page, worth its memory. The walk goes through graphics states, forms,
// patterns, Type 3 fonts and annotation appearances; one that grows too long answers yes.
class TBlendModeScan {
 public:
  explicit TBlendModeScan(TPDFRenderer& R) : r_(R) {}

  bool Page(TPDFDictionary* Page) {
    if (Resources(TPDFPageTree::GetInheritedResources(Page))) return true;
    TPDFObject* annots = r_.ResolveObject(Page->GetValue("Annots"));
    TPDFArray* list = annots != nullptr && annots->IsArray() ? annots->AsArray() : nullptr;
    for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i) {
      TPDFDictionary* annot = Dict(list->GetItem(i));
      TPDFDictionary* ap = annot != nullptr ? Dict(annot->GetValue("AP")) : nullptr;
      for (const char* state : {"N", "R", "D"}) {
        TPDFObject* entry = ap != nullptr ? r_.ResolveObject(ap->GetValue(state)) : nullptr;
        if (entry == nullptr) continue;
        if (entry->IsStream()) {
          if (Resources(entry->AsStream()->Dict->GetValue("Resources"))) return true;
        } else if (entry->IsDictionary() && Each(entry, [&](TPDFDictionary* appearance) {
                     return Resources(appearance->GetValue("Resources"));
                   })) {
          return true;
        }
      }
    }
    return false;
  }

 private:
  static constexpr int kMaxVisits = 4096;

  TPDFDictionary* Dict(TPDFObject* Object) {
    Object = r_.ResolveObject(Object);
    if (Object == nullptr) return nullptr;
    if (Object->IsStream()) return Object->AsStream()->Dict;
    return Object->IsDictionary() ? Object->AsDictionary() : nullptr;
  }

  // Calls Visit on each dictionary (or stream's dictionary) held by the dictionary Of, until one says yes.
  template <typename F>
  bool Each(TPDFObject* Of, F&& Visit) {
    TPDFDictionary* d = Dict(Of);
    for (int32_t i = 0; d != nullptr && i < d->GetCount(); ++i) {
      TPDFDictionary* item = Dict(d->GetEntry(i).Value);
      if (item != nullptr && Visit(item)) return true;
    }
    return false;
  }

  static bool BlendsByName(TPDFObject* Mode) {
    return Mode != nullptr && Mode->IsName() && Mode->AsName()->Text != "Normal" &&
           Mode->AsName()->Text != "Compatible";
  }

  // A name, or an array of names (one level: an array naming itself must not recurse).
  static bool Blends(TPDFObject* Mode, TPDFRenderer& R) {
    Mode = R.ResolveObject(Mode);
    if (Mode == nullptr || !Mode->IsArray()) return BlendsByName(Mode);
    for (int32_t i = 0; i < Mode->AsArray()->GetCount(); ++i)
      if (BlendsByName(R.ResolveObject(Mode->AsArray()->GetItem(i)))) return true;
    return false;
  }

  bool Resources(TPDFObject* Of) {
    TPDFDictionary* res = Dict(Of);
    if (res == nullptr || !seen_.insert(res).second) return false;
    if (static_cast<int>(seen_.size()) > kMaxVisits) return true;
    auto blends = [&](TPDFDictionary* gs) { return Blends(gs->GetValue("BM"), r_); };
    auto inner = [&](TPDFDictionary* d) {
      if (Resources(d->GetValue("Resources"))) return true;
      TPDFDictionary* gs = Dict(d->GetValue("ExtGState"));  // a shading pattern's own state
      return gs != nullptr && blends(gs);
    };
    return Each(res->GetValue("ExtGState"), blends) || Each(res->GetValue("XObject"), inner) ||
           Each(res->GetValue("Pattern"), inner) || Each(res->GetValue("Font"), inner);
  }

  TPDFRenderer& r_;
  std::unordered_set<const TPDFDictionary*> seen_;
};

}  // namespace

void TPDFRenderer::InterpretPage() {
  TPDFVantrel* d = Device;
  TPDFObject* group = Page != nullptr ? ResolveObject(Page->GetValue("Group")) : nullptr;
  TPDFObject* kind =
      group != nullptr && group->IsDictionary() ? ResolveObject(group->AsDictionary()->GetValue("S")) : nullptr;
  const bool pageGroup = kind != nullptr && kind->IsName() && kind->AsName()->Text == "Transparency";
  if (!pageGroup || d == nullptr || !d->ComposesGroups() || (OutputKind != 10 && OutputKind != 11) ||
      !TBlendModeScan(*this).Page(Page))
    return Interpret(d, Page, nullptr, "");
  // A page that is a transparency group is composed on its own, as an isolated group, and then laid
  // on the paper: blend modes on the page blend with what the page paints, not with the paper.
  TPDFGroupRequest request;
  request.Transparency = request.Isolated = request.Page = true;
  if (d->BeginGroup(request) != TPDFGroupDrawing::Whole) return Interpret(d, Page, nullptr, "");
  struct TGroup {
    TPDFVantrel& D;
    bool Drawn = false;
    ~TGroup() { D.EndGroup(Drawn); }
  } g{*d};
  Interpret(d, Page, nullptr, "");
  g.Drawn = true;
}

// The page's box in default user space, its size on the output (turned by the page's rotation) and
// unturned, and the rotation.
struct TPDFRenderer::TPageFrame {
  double X1 = 0, Y1 = 0, X2 = 612, Y2 = 792;
  double W = 0, H = 0;
  double PageW = 0, PageH = 0;
  int32_t Rotation = 0;
};

// Where a printed page lies on the paper: the turn it is drawn at, the paper's size and the printable
// area's corner on it (device pixels), and the scale that fits the page to the paper.
struct TPDFRenderer::TPaperPlacement {
  int32_t Turn = 0;
  double PaperW = 0, PaperH = 0, OffX = 0, OffY = 0, Scale = 1;
};

bool TPDFRenderer::AcceptOutputKind() {
  if (OutputKind > 15) {
    ReportError("Unknown output kind " + std::to_string(OutputKind));
    return false;
  }
  if (OutputKind >= 12 && NPLRLibraryPath.empty()) {
    ReportError("Output kind " + std::to_string(OutputKind) + " needs the native renderer library; none is set");
    return false;
  }
  // Regions of an earlier render belong to its page.
  TransparentRegions.Clear();
  const bool printer = OutputKind == 4 || OutputKind == 14;
  Printing = printer;
  if (printer && (PrintTarget == nullptr || PrintTarget->Printer == nullptr)) {
    ReportError("Output kind " + std::to_string(OutputKind) + " needs a printer target; none is set");
    return false;
  }
  return true;
}

void TPDFRenderer::PrepareFontCollection() {
  if (FontCollection == nullptr) {
    ownFonts_ = std::make_unique<TPDFFontCollection>();
    ownFonts_->CreateRasterizers = true;
    FontCollection = ownFonts_.get();
  }
  FontCollection->KeepSymbolicDifferences = OutputKind == 5;
  if (Settings.SystemFontText) FontCollection->UseSystemGlyphs = true;
  if (OnResolveObject) FontCollection->OnResolve = [this](TPDFIndRef* Ref) { return OnResolveObject(Ref); };
  FontCollection->Diagnostics = Diagnostics;
  FontCollection->Current = nullptr;
  FontCollection->ForgetDirectFonts();
}

TPDFRenderer::TPageFrame TPDFRenderer::MeasurePage() {
  TPageFrame P;
  // Page rectangle: the chosen box, already cut to the MediaBox by the page tree's rule (a box that
  // is missing, unusable or outside the MediaBox falls back as that rule says).
  const int32_t boxIndex = PageBoxIndex >= 1 && PageBoxIndex <= 5 ? PageBoxIndex : 2;
  if (!GetPageBox(kBoxNames[boxIndex - 1], P.X1, P.Y1, P.X2, P.Y2)) P.X1 = 0, P.Y1 = 0, P.X2 = 612, P.Y2 = 792;
  // A page drawn on another box than its own says so: its picture is not what its file describes.
  if (Page != nullptr && FindInheritedValue(Page, "MediaBox") != nullptr &&
      !TPDFPageTree::HasUsableBox(Page, "MediaBox"))
    RecordFailure(TPDFFailureKind::DamagedInput, nullptr,
                  "the page's MediaBox is no rectangle of some area; the page is drawn on " +
                      pdfbase::FormatPDFNumber(P.X2 - P.X1, 3) + " x " + pdfbase::FormatPDFNumber(P.Y2 - P.Y1, 3) +
                      " points");
  double W = P.X2 - P.X1, H = P.Y2 - P.Y1;
  if (!(W > 0) || !std::isfinite(W) || !(H > 0) || !std::isfinite(H))
    RecordFailure(TPDFFailureKind::LimitReached, nullptr,
                  "the page's box is too large to measure; the page is drawn one point wide where it is");
  if (!(W > 0) || !std::isfinite(W)) W = 1;
  if (!(H > 0) || !std::isfinite(H)) H = 1;

  P.Rotation = TPDFPageTree::GetNormalisedRotation(Page);
  PageX1 = P.X1, PageY1 = P.Y1, PageX2 = P.X2, PageY2 = P.Y2;
  PageRotation = P.Rotation;
  P.PageW = W, P.PageH = H;  // unrotated, for the rotation step
  if (P.Rotation == 90 || P.Rotation == 270) std::swap(W, H);
  P.W = W, P.H = H;
  return P;
}

// A page may ask for any size; the resolution gives way so that the output stays within bounds.
void TPDFRenderer::FitResolution(double W, double H) {
  const bool pixelKinds = OutputKind <= 2 || (OutputKind >= 7 && OutputKind <= 13);
  if (pixelKinds) {
    // The page's bitmap is one bitmap of the process: its limit bounds the page too.
    const double maxPixels = static_cast<double>(
        std::max<int64_t>(std::min(EngineLimits().MaxRenderPixels, platform::GraphicLimits().MaxPixels), 1));
    const double wp = W * Resolution / 72.0, hp = H * Resolution / 72.0;
    if (wp * hp > maxPixels || wp > maxPixels || hp > maxPixels) {
      double fit = 72.0 * std::sqrt(maxPixels / W / H);
      fit = std::min({fit, 72.0 * maxPixels / W, 72.0 * maxPixels / H});
      // The +1 of the pixel rounding may pass the bound by a row or column: step down until it fits.
      for (int i = 0; i < 64 && std::max(PixelsOf(W, fit), 1.0) * std::max(PixelsOf(H, fit), 1.0) > maxPixels; ++i)
        fit *= 0.999;
      RecordFailure(TPDFFailureKind::LimitReached, nullptr,
                    "the page of " + pdfbase::FormatPDFNumber(W, 3) + " x " + pdfbase::FormatPDFNumber(H, 3) +
                        " points is drawn at " + pdfbase::FormatPDFNumber(fit, 6) + " dpi instead of " +
                        pdfbase::FormatPDFNumber(Resolution, 3) + ": at that resolution it passes the limit of " +
                        std::to_string(static_cast<int64_t>(maxPixels)) + " pixels",
                    true);
      Resolution = fit;
    }
  }

  if (OutputKind == 1) {
    // A WMF holds 16-bit coordinates: the resolution gives way until the page fits them.
    const double most = std::max(W, H) * Resolution / 72.0;
    if (most > 32000) Resolution *= 32000 / most;
  }
}

bool TPDFRenderer::SizeOutput(double W, double H) {
  const double R = Resolution;
  switch (OutputKind) {
    case 1:
    case 2:
      PixelWidth = RoundSize(W * R / 72.0);
      PixelHeight = RoundSize(H * R / 72.0);
      break;
    case 15:
      PixelWidth = NPLRWidth;
      PixelHeight = NPLRHeight;
      break;
    case 3:
    case 5:
    case 6:
      break;
    case 4:
    case 14:
      PixelWidth = PrintTarget->GetPageWidth();
      PixelHeight = PrintTarget->GetPageHeight();
      Settings.ForceHighQuality = true;
      // Flattening asks the device where each path lies, which only GDI+ answers.
      if (OutputKind == 14) Settings.UseGDIPlus = true;
      if (PixelWidth <= 0 || PixelHeight <= 0) {
        ReportError("the printer has no printable area");
        return false;
      }
      TransparentRegions.PageWidth = PixelWidth;
      TransparentRegions.PageHeight = PixelHeight;
      break;
    default:
      PixelWidth = std::max(RoundSize(PixelsOf(W, R)), 1);
      PixelHeight = std::max(RoundSize(PixelsOf(H, R)), 1);
      if (W * R / 72.0 < 0.5 || H * R / 72.0 < 0.5)
        RecordFailure(TPDFFailureKind::LimitReached, nullptr,
                      "the page of " + pdfbase::FormatPDFNumber(W, 9) + " x " + pdfbase::FormatPDFNumber(H, 9) +
                          " points is smaller than a pixel across; it is drawn one pixel wide",
                      true);
      break;
  }
  if (OutputKind == 5) {
    TextFunnel->Clear();
    Resolution = 72;
  }
  return true;
}

// Kinds 3, 5 and 6 take the page in its own user space.
void TPDFRenderer::RenderInUserSpace(const TPageFrame& P) {
  PixelWidth = RoundSize(std::nearbyint(P.X2) + 1);
  PixelHeight = RoundSize(std::nearbyint(P.Y2) + 1);
  PageMatrix = Matrix;
  if (OutputKind == 3) {
    // The writer takes the content as PostScript in the page's user space.
    EPSExport->BeginDocument(P.X1, P.Y1, P.X2, P.Y2);
    Interpret(EPSExport.get(), Page, nullptr, "");
    EPSExport->EndDocument();
    PictureBytesMade = EPSExport->PictureBytesMade;
    return;
  }
  Interpret(Device, Page, nullptr, "");
}

// Printers: the paper's size and the printable area's corner on it, and the page turned to the
// paper's orientation when asked (P's size turns with it). The page is white where nothing is drawn.
TPDFRenderer::TPaperPlacement TPDFRenderer::PlaceOnPaper(TPageFrame& P) {
  TPaperPlacement paper;
  paper.Turn = P.Rotation;
  paper.PaperW = PixelWidth, paper.PaperH = PixelHeight;
  if (PrintScaling == 0) {
    paper.PaperW = PrintTarget->GetPhysicalWidth();
    paper.PaperH = PrintTarget->GetPhysicalHeight();
    paper.OffX = PrintTarget->GetPhysicalOffsetX();
    paper.OffY = PrintTarget->GetPhysicalOffsetY();
  }
  if (PrintAutoRotate && ((P.W > P.H && paper.PaperH > paper.PaperW) || (P.W < P.H && paper.PaperH < paper.PaperW))) {
    paper.Turn = (paper.Turn + 90) % 360;
    std::swap(P.W, P.H);
  }
  if (PrintScaling == 1 || PrintScaling == 2) {
    const double R = Resolution;
    paper.Scale = std::min(paper.PaperW * 72.0 / R / P.W, paper.PaperH * 72.0 / R / P.H);
    if (PrintScaling == 2) paper.Scale = std::min(paper.Scale, 1.0);
    if (!(paper.Scale > 0) || !std::isfinite(paper.Scale)) paper.Scale = 1;
  }
  if (PrintTarget->HasPreview()) {
    platform::TCanvas* canvas = PrintTarget->GetCanvas();
    canvas->Brush.Color = platform::clWhite;
    canvas->FillRect({0, 0, PixelWidth, PixelHeight});
  } else {
    platform::gdi::PatBlt(PrintTarget->GetDC(), 0, 0, PixelWidth, PixelHeight, platform::gdi::WHITENESS);
  }
  return paper;
}

// Page transformation, each step multiplied in front of the ones before it; Paper is nil on every
// kind but the printers'.
void TPDFRenderer::BuildPageMatrix(const TPageFrame& P, const TPaperPlacement* Paper) {
  const double R = Resolution;
  auto then = [this](const TPDFMatrix& step) { MatrixMultiply(Matrix, Matrix, step); };
  then({1, 0, 0, 1, -P.X1, -P.Y1});
  switch (Paper != nullptr ? Paper->Turn : P.Rotation) {
    case 90:
      then({0, -1, 1, 0, 0, P.PageW});
      break;  // (y, W - x)
    case 180:
      then({-1, 0, 0, -1, P.PageW, P.PageH});
      break;  // (W - x, H - y)
    case 270:
      then({0, 1, -1, 0, P.PageH, 0});
      break;  // (H - y, x)
    default:
      break;
  }
  if (Paper != nullptr) {
    const double scale = Paper->Scale;
    if (PrintAutoRotate) {
      const double cx = (P.W * scale - Paper->PaperW * 72.0 / R) / 2, cy = (P.H * scale - Paper->PaperH * 72.0 / R) / 2;
      then({1, 0, 0, 1, -cx / scale, cy / scale});
    }
    then({1, 0, 0, 1, 0, -P.H});
    then({scale, 0, 0, scale, 0, 0});
    then({R / 72.0, 0, 0, -R / 72.0, -Paper->OffX, -Paper->OffY});
  } else {
    then({R / 72.0, 0, 0, -R / 72.0, 0, static_cast<double>(PixelHeight)});
  }
  if (OutputKind == 8) then({1, 0, 0, 1, static_cast<double>(TargetX), static_cast<double>(TargetY)});

  if (IsMatrixDevice()) {
    const TPDFMatrix identity{1, 0, 0, 1, 0, 0};
    Device->SetMatrix(identity);
    Device->SetPageMatrix(identity);
    Device->ClipToBox(identity, 0, 0, PixelWidth, PixelHeight);
    Matrix.e -= NPLROffsetX;
    Matrix.f -= NPLROffsetY;
    Device->SetMatrix(Matrix);
    Device->SetPageMatrix(Matrix);
    DeviceMatrix = Matrix;
  }
  PageMatrix = Matrix;
}

// The library kinds deliver the page when the renderer's own device ends.
void TPDFRenderer::DeliverOutput() {
  TPDFDeviceOutput out;
  out.Kind = OutputKind;
  if (OutputKind == 12 || OutputKind == 13) out.DC = OutputKind == 12 ? platform::gdi::HDC(NPLRDC) : WorkDC();
  out.Width = NPLRWidth;
  out.Height = NPLRHeight;
  out.Bits = NPLRBits;
  out.BitsPerPixel = NPLRBitsPerPixel;
  if (OutputKind == 9) out.Width = PixelWidth, out.Height = PixelHeight;
  Device->EndOutput(out);
}

void TPDFRenderer::Render() {
  ErrorText.clear();
  BackEndFailed = false;
  if (!AcceptOutputKind()) return;
  UseInheritedState = false;
  PrepareFontCollection();
  BeginRender();
  ColorManager->UsePolynomialCMYK = Settings.PolynomialCMYK;
  if (!(Resolution > 0) || !std::isfinite(Resolution)) Resolution = Resolution == 0 ? 1 : 72;

  TPageFrame P = MeasurePage();
  FitResolution(P.W, P.H);
  Matrix = {1, 0, 0, 1, 0, 0};
  if (!SizeOutput(P.W, P.H)) return;

  platform::TCanvasLock lockWork(WorkBitmap->Canvas());
  const bool bitmapKind = OutputKind == 0 || OutputKind == 11 || OutputKind == 13;
  const bool ownDevice = !DeviceFactory;
  if (bitmapKind && ownDevice)
    PrepareWorkBitmap();
  else
    WorkBitmap->SetSize(0, 0);

  std::unique_ptr<TPDFVantrel> device = DeviceFactory ? DeviceFactory() : TPDFVantrel::Create();
  if (!device) device = TPDFVantrel::Create();
  device->Settings = Settings;
  device->Diagnostics = Diagnostics;
  device->PointArrayPaths = Settings.BatchPathPoints;
  device->PageHeight = P.H;
  Device = device.get();
  PictureBytesMade = 0;
  struct TDeviceScope {
    TPDFRenderer& r;
    ~TDeviceScope() { r.Device = nullptr; }
  } scope{*this};

  if (OutputKind == 3 || OutputKind == 5 || OutputKind == 6) return RenderInUserSpace(P);

  const bool printer = OutputKind == 4 || OutputKind == 14;
  if (printer) {
    const TPaperPlacement paper = PlaceOnPaper(P);
    BuildPageMatrix(P, &paper);
    Device->PrinterPassThrough = PrinterSupportsJPEG(PrintTarget->GetDC()) || PrinterSupportsPNG(PrintTarget->GetDC());
  } else {
    BuildPageMatrix(P, nullptr);
  }
  // The work bitmap's DC for the library back ends lives as long as the device drawing through it.
  struct TWorkDC {
    TPDFRenderer& r;
    ~TWorkDC() {
      if (r.workDC_) platform::gdi::DeleteBitmapDC(r.workDC_);
      r.workDC_ = 0;
    }
  } workDC{*this};
  // The metafile canvas goes with the device, also when drawing fails: what it recorded is kept.
  struct TMetafileEnd {
    TPDFRenderer& r;
    ~TMetafileEnd() { r.metafileCanvas_.reset(); }
  } metafileEnd{*this};
  if (ownDevice) BeginDevice(*Device);
  InterpretPage();
  if (ownDevice) DeliverOutput();
  PeakPathSegments = Device->PeakPathSegments;
  PictureBytesMade = Device->PictureBytesMade;
  // The device draws on the bitmap's pixels through a DC of its own: it goes before they are narrowed.
  Device = nullptr;
  device.reset();
  if (bitmapKind && ownDevice) WorkBitmap->SetPixelFormat(platform::TPixelFormat::pf24bit);
  if (OutputKind == 14 && !TransparentRegions.Regions.empty()) PrintTransparentRegions(PageMatrix);
}

void TPDFRenderer::PrintTransparentRegions(const TPDFMatrix& PageTransform) {
  const TPDFRegion box = TransparentRegions.BoundingBox();
  const int32_t rw = std::abs(box.Right - box.Left), rh = std::abs(box.Bottom - box.Top);
  if (rw <= 0 || rh <= 0) return;
  // Regions lie inside the printable area, whose size the printer gave: the buffer is no larger.
  std::vector<uint8_t> buffer(size_t(rw) * size_t(rh) * 3, 0xFF);
  ClearCaches();
  // The raster pass borrows the memory target's settings and the output kind, and gives them back.
  struct TRestore {
    TPDFRenderer& r;
    void* bits = r.NPLRBits;
    int32_t w = r.NPLRWidth, h = r.NPLRHeight, bpp = r.NPLRBitsPerPixel, ox = r.NPLROffsetX, oy = r.NPLROffsetY;
    bool flag = r.NPLRFlag;
    ~TRestore() {
      r.OutputKind = 14;
      r.Device = nullptr;
      r.NPLRBits = bits, r.NPLRWidth = w, r.NPLRHeight = h, r.NPLRBitsPerPixel = bpp;
      r.NPLROffsetX = ox, r.NPLROffsetY = oy, r.NPLRFlag = flag;
    }
  } restore{*this};
  OutputKind = 15;
  NPLRBits = buffer.data();
  NPLRWidth = rw;
  NPLRHeight = rh;
  NPLRBitsPerPixel = 24;
  NPLRFlag = false;
  NPLROffsetX = box.Left;
  NPLROffsetY = box.Top;
  Matrix = PageTransform;
  Matrix.e -= NPLROffsetX;
  Matrix.f -= NPLROffsetY;
  {
    std::unique_ptr<TPDFVantrel> device = DeviceFactory ? DeviceFactory() : TPDFVantrel::Create();
    if (!device) device = TPDFVantrel::Create();
    device->Settings = Settings;
    device->Diagnostics = Diagnostics;
    device->PointArrayPaths = Settings.BatchPathPoints;
    device->BeginNPLRMemory(rw, rh, NPLRLibraryPath);
    if (device->BackEnd != TPDFVantrel::BackEndNPLR) {
      ReportError("the native renderer library could not be loaded; the transparent areas were not printed");
      return;
    }
    // Only the regions are drawn: the clip is their outline in the buffer's pixels.
    device->SetMatrix({1, 0, 0, 1, -double(NPLROffsetX), -double(NPLROffsetY)});
    device->NewPath();
    for (const TPDFRegion& g : TransparentRegions.Regions) {
      device->MoveTo(g.Left, g.Top);
      device->LineTo(g.Right, g.Top);
      device->LineTo(g.Right, g.Bottom);
      device->LineTo(g.Left, g.Bottom);
      device->ClosePath();
    }
    device->SetClip(1);
    device->EndPath();
    device->SetMatrix(Matrix);
    device->SetPageMatrix(Matrix);
    DeviceMatrix = PageMatrix = Matrix;
    Device = device.get();
    Interpret(Device, Page, nullptr, "");
    device->EndNPLRMemory(buffer.data(), rw, 24, rh);
    Device = nullptr;
  }
  // The preview has no printer behind its DC: it takes the plain rows.
  platform::gdi::HDC dc = 0;
  const bool preview = PrintTarget->HasPreview();
  dc = preview ? platform::gdi::CreateBitmapDC(*PrintTarget->PreviewBitmap) : PrintTarget->GetDC();
  for (const TPDFRegion& g : TransparentRegions.Regions)
    PrintArea(dc, buffer.data(), NPLROffsetX, NPLROffsetY, rw, rh, g.Left - NPLROffsetX, g.Top - NPLROffsetY,
              g.Right - g.Left, g.Bottom - g.Top);
  if (preview) platform::gdi::DeleteBitmapDC(dc);
}

}  // namespace engine
