/*
 * Draws paths, images and glyphs through GDI or GDI+, with BackEnd choosing the branch. A path
 * runs from NewPath through the segment calls to a paint or EndPath, which consumes it, and GDI+
 * segments take their start from CurrentX and CurrentY because its path calls need both ends.
 * Colours, widths and dashes are only stored by their setters and become pens and brushes at paint
 * time. A clip set by SetClip waits in ClipPending until the path ends, while SaveClip and
 * RestoreClip exchange region snapshots that the device owns. A failure while GDI+ is being set up
 * switches the device to GDI.
 */
#include "engine/render/Vantrel.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/render/ImageCoding.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Paths.h"
#include "platform/graphics/Graphics.h"
#include "platform/win32/Modules.h"

namespace engine {

namespace gp = platform::gdiplus;
namespace gdi = platform::gdi;

namespace {
// Atomic, so devices made on different threads still get distinct numbers. The increment comes
// first, so the first device gets 1 and 0 never names a device.
std::atomic<uint64_t> deviceSerial{0};
}

// The 100 region slots start empty; ClipRegionCount, not the vector's size, says how many are in
// use.
TPDFVantrel::TPDFVantrel() : Serial(++deviceSerial), ClipRegions(100, nullptr) {}

// The GDI+ graphics may be drawing on canvasDC_, so it is released before that DC is deleted.
// OutputDC belongs to the caller and is left alone.
TPDFVantrel::~TPDFVantrel() {
  ReleaseGDIPlus();
  if (canvasDC_) gdi::DeleteBitmapDC(canvasDC_);
}

// GDI+ objects must be deleted while GDI+ is still running, so the shutdown comes last. After
// GiveUpGDIPlus there is no function table and this returns at once.
void TPDFVantrel::ReleaseGDIPlus() {
  if (!GDIPlus) return;
  for (gp::GpFont* font : fonts_) GDIPlus->GdipDeleteFont(font);
  fonts_.clear();
  if (BackEnd == BackEndGDIPlus) {
    if (Path) GDIPlus->GdipDeletePath(Path);
    // Handles given out by SaveClip are these region pointers, so none may be used after this.
    for (int32_t i = 0; i < ClipRegionCount; ++i) GDIPlus->GdipDeleteRegion(ClipRegions[size_t(i)]);
    if (Graphics) GDIPlus->GdipDeleteGraphics(Graphics);
    Path = nullptr;
    ClipRegionCount = 0;
    Graphics = nullptr;
  }
  // Codecs started without drawing are shut down here too, so that no start outlives the device.
  if (StartedGDIPlus) {
    // With its background thread suppressed, GDI+ needs the unhook call, with the token the hook
    // returned, before it is shut down.
    if (Settings.SuppressBackgroundThread && NotificationUnhook) NotificationUnhook(HookToken);
    NotificationUnhook = nullptr;
    GDIPlus->GdiplusShutdown(GdiplusToken);
  }
  StartedGDIPlus = false;
  GdiplusToken = 0;
}

// The bitmap DC is made on first use and then reused by every later call. With neither a canvas
// nor an output DC the result is 0.
gdi::HDC TPDFVantrel::CanvasDC() {
  // A device drawing on a caller's DC that falls back to GDI draws on that DC.
  if (DCOutput && !Canvas) return OutputDC;
  if (!canvasDC_ && Canvas) canvasDC_ = gdi::CreateBitmapDC(Canvas->Bitmap());
  return canvasDC_;
}

void TPDFVantrel::BeginGDI(platform::TCanvas* ACanvas) {
  Canvas = ACanvas;
  BackEnd = BackEndGDI;
}

// Call this before BeginGDIPlus, which creates its graphics on OutputDC when DCOutput is set.
void TPDFVantrel::SetDCOutput(int32_t Width, int32_t Height, gdi::HDC DC) {
  DCOutput = true;
  DCOutputWidth = Width;
  DCOutputHeight = Height;
  OutputDC = DC;
}

// The shutdown goes through the function table, so it has to happen before GDIPlus is reset.
// Canvas and OutputDC stay, which gives GDI its target.
void TPDFVantrel::GiveUpGDIPlus() {
  if (GDIPlus && StartedGDIPlus) GDIPlus->GdiplusShutdown(GdiplusToken);
  StartedGDIPlus = false;
  Graphics = nullptr;
  GdiplusToken = 0;
  BackEnd = BackEndGDI;
  GDIPlus.reset();
}

// Loads the library, starts it if needed, looks up the encoders and creates the graphics, in that
// order. A load, start or graphics failure ends in GiveUpGDIPlus, so callers find the outcome in
// BackEnd.
void TPDFVantrel::BeginGDIPlus(platform::TCanvas* ACanvas, const TGDIPlusSettings& ASettings) {
  GdiplusToken = 0;
  Graphics = nullptr;
  Settings = ASettings;
  StartedGDIPlus = false;
  GDIPlus = std::make_unique<TNVPLGDIPlus>();
  Canvas = ACanvas;
  BackEnd = BackEndGDIPlus;
  const std::u16string path = Settings.GDIPlusPath.empty() ? u"gdiplus.dll" : Settings.GDIPlusPath;
  // A result of 1 leads to a second attempt with a path built from the running module's file name;
  // the Status check below judges whichever attempt came last.
  if (GDIPlus->Load(path, Settings.ReuseLoadedGDIPlus) == 1) {
    char16_t file[2001];
    const auto n = platform::win32::GetModuleFileNameW(0, file, 2001);
    std::u16string folder(file, n);
    folder.erase(folder.find_last_of(u'/') + 1);
    GDIPlus->Load(folder + u"gdiplus.dll", Settings.ReuseLoadedGDIPlus);
  }
  if (GDIPlus->Status != 3) return GiveUpGDIPlus();
  gp::CLSID probe;
  // Mode 2 starts GDI+ in every case and mode 1 only when the module was not borrowed. Otherwise
  // the BMP encoder lookup decides: if it fails, GDI+ is started here.
  bool start = Settings.GDIPlusStartupMode == 2 || (Settings.GDIPlusStartupMode == 1 && !GDIPlus->ModuleBorrowed);
  if (!start && !GDIPlus->GetEncoderClsid(u"image/bmp", probe)) start = true;
  if (start) {
    gp::GdiplusStartupInput input;
    input.SuppressBackgroundThread = Settings.SuppressBackgroundThread;
    gp::GdiplusStartupOutput output;
    // GDI+ requires the output structure when the background thread is suppressed, as it carries
    // the hook functions; otherwise null is accepted.
    int32_t status =
        GDIPlus->GdiplusStartup(&GdiplusToken, &input, Settings.SuppressBackgroundThread ? &output : nullptr);
    // Set before the hook is tried, so that a failing hook makes GiveUpGDIPlus shut this start
    // down again.
    StartedGDIPlus = true;
    if (status == gp::Ok && Settings.SuppressBackgroundThread) {
      NotificationUnhook = output.NotificationUnhook;
      // A missing hook function counts as a failure.
      status = output.NotificationHook ? output.NotificationHook(&HookToken) : gp::GenericError;
    }
    if (status != gp::Ok) return GiveUpGDIPlus();
  }
  // A missing encoder leaves a zero CLSID but does not stop drawing.
  if (!GDIPlus->GetEncoderClsid(u"image/bmp", BmpEncoderClsid)) BmpEncoderClsid = {};
  if (!GDIPlus->GetEncoderClsid(u"image/png", PngEncoderClsid)) PngEncoderClsid = {};
  // The caller's DC wins here even when a canvas was given as well, whereas CanvasDC prefers the
  // canvas.
  const gdi::HDC dc = DCOutput ? OutputDC : CanvasDC();
  if (GDIPlus->GdipCreateFromHDC(dc, &Graphics) != gp::Ok) return GiveUpGDIPlus();
  ApplyPathQuality();
  // Coordinates are taken as device pixels, so the DC's resolution does not scale them.
  GDIPlus->GdipSetPageUnit(Graphics, gp::UnitPixel);
  Path = nullptr;
}

namespace {

// Sets the three modes in GDI+'s order, each override above 0 over the table's value unless the
// output forces high quality.
void ApplyQuality(TNVPLGDIPlus& G, gp::GpGraphics* Graphics, const TGDIPlusSettings& S, int32_t Smoothing,
                  int32_t Interpolation, int32_t PixelOffset) {
  // For example, the modes 3, 5, 4 with a smoothing override of 4 and the other overrides at 0
  // become 4, 5, 4.
  if (!S.ForceHighQuality) {
    if (S.SmoothingModeOverride > 0) Smoothing = S.SmoothingModeOverride;
    if (S.InterpolationModeOverride > 0) Interpolation = S.InterpolationModeOverride;
    if (S.PixelOffsetModeOverride > 0) PixelOffset = S.PixelOffsetModeOverride;
  }
  G.GdipSetSmoothingMode(Graphics, gp::SmoothingMode(Smoothing));
  G.GdipSetInterpolationMode(Graphics, gp::InterpolationMode(Interpolation));
  G.GdipSetPixelOffsetMode(Graphics, gp::PixelOffsetMode(PixelOffset));
}

}  // namespace

// Sets the modes that stay in force between calls; the image methods that change them call this
// afterwards to put them back.
void TPDFVantrel::ApplyPathQuality() {
  if (BackEnd != BackEndGDIPlus || !Graphics) return;
  if (Settings.ForceHighQuality)
    ApplyQuality(*GDIPlus, Graphics, Settings, 2, 2, 2);
  else if (Settings.AntiAliasing)
    ApplyQuality(*GDIPlus, Graphics, Settings, 4, 4, 4);
  else
    ApplyQuality(*GDIPlus, Graphics, Settings, 3, 5, 4);
}

// Under ForceHighQuality the modes from ApplyPathQuality already serve images too, so nothing is
// changed.
void TPDFVantrel::ApplyImageQuality() {
  if (BackEnd != BackEndGDIPlus || !Graphics || Settings.ForceHighQuality) return;
  if (Settings.SmoothImageScaling)
    ApplyQuality(*GDIPlus, Graphics, Settings, 2, 6, 2);
  else if (Settings.AntiAliasing)
    ApplyQuality(*GDIPlus, Graphics, Settings, 3, 5, 4);
  else
    ApplyQuality(*GDIPlus, Graphics, Settings, 2, 4, 2);
}

// ------------------------------------------------------------------ paths

namespace {

// GDI takes integers, rounded half to even; values beyond its range are refused by the DC.
int32_t GdiCoordinate(double V) {
  // Converting NaN or infinity to an integer is undefined, so such values become one step past the
  // limit.
  if (!std::isfinite(V)) return gdi::kGdiCoordinateLimit + 1;
  // Clamping to twice the limit keeps the conversion defined while a value that was out of range
  // stays out of range. With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
  return int32_t(std::nearbyint(std::clamp(V, -2.0 * gdi::kGdiCoordinateLimit, 2.0 * gdi::kGdiCoordinateLimit)));
}

// Largest absolute coordinate a GDI+ line end may have before EndPath refuses to clip with the
// path.
constexpr double kDrawableLimit = 100000;

}  // namespace

// Drops an unfinished GDI+ path before starting another, so none leaks. The current point is kept.
void TPDFVantrel::NewPath() {
  PathDrawable = true;
  if (BackEnd == BackEndGDI) {
    gdi::BeginPath(CanvasDC());
  } else if (BackEnd == BackEndGDIPlus) {
    if (Path) GDIPlus->GdipDeletePath(Path);
    Path = nullptr;
    // A fill rule of 1 gives winding; every other value, including the initial 0, gives alternate.
    GDIPlus->GdipCreatePath(FillRule == 1 ? gp::FillModeWinding : gp::FillModeAlternate, &Path);
  }
}

// The GDI+ path is only told that a new figure begins; the point itself reaches it as the start of
// the next segment.
void TPDFVantrel::MoveTo(double X, double Y) {
  CurrentX = X;
  CurrentY = Y;
  if (BackEnd == BackEndGDI)
    gdi::MoveToEx(CanvasDC(), GdiCoordinate(X), GdiCoordinate(Y), nullptr);
  else if (BackEnd == BackEndGDIPlus && Path)
    GDIPlus->GdipStartPathFigure(Path);
}

void TPDFVantrel::LineTo(double X, double Y) {
  if (BackEnd == BackEndGDI) {
    gdi::LineTo(CanvasDC(), GdiCoordinate(X), GdiCoordinate(Y));
  } else if (BackEnd == BackEndGDIPlus && Path) {
    GDIPlus->GdipAddPathLine(Path, float(CurrentX), float(CurrentY), float(X), float(Y));
    // The test is written as a negated <= so that NaN fails it too. A coordinate of 100000 passes
    // and 100001 does not.
    if (!(std::fabs(X) <= kDrawableLimit && std::fabs(Y) <= kDrawableLimit)) PathDrawable = false;
  }
  // Updated only after the segment is added, because the old point is the segment's start.
  CurrentX = X;
  CurrentY = Y;
}

void TPDFVantrel::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (BackEnd == BackEndGDI) {
    // PolyBezierTo starts from the DC's own current position, so three points are enough.
    const gdi::POINT p[3] = {{GdiCoordinate(X1), GdiCoordinate(Y1)},
                             {GdiCoordinate(X2), GdiCoordinate(Y2)},
                             {GdiCoordinate(X3), GdiCoordinate(Y3)}};
    gdi::PolyBezierTo(CanvasDC(), p, 3);
  } else if (BackEnd == BackEndGDIPlus && Path) {
    GDIPlus->GdipAddPathBezier(Path, float(CurrentX), float(CurrentY), float(X1), float(Y1), float(X2), float(Y2),
                               float(X3), float(Y3));
  }
  CurrentX = X3;
  CurrentY = Y3;
}

void TPDFVantrel::QuadCurveTo(double X1, double Y1, double X2, double Y2) {
  const long double x0 = CurrentX, y0 = CurrentY;
  // Raises the quadratic to an equal cubic: each control point lies two thirds of the way from its
  // end to X1, Y1. From (0,0) with control (3,3) and end (6,0) the cubic's control points are
  // (2,2) and (4,2).
  const long double c1x = x0 + (2.0L / 3.0L) * (X1 - x0), c1y = y0 + (2.0L / 3.0L) * (Y1 - y0);
  const long double c2x = X1 + (1.0L / 3.0L) * (X2 - X1), c2y = Y1 + (1.0L / 3.0L) * (Y2 - Y1);
  // Without a back end only the current point moves, and the virtual CurveTo is not called.
  if (BackEnd == BackEndNone) {
    CurrentX = X2;
    CurrentY = Y2;
    return;
  }
  CurveTo(double(c1x), double(c1y), double(c2x), double(c2y), X2, Y2);
}

void TPDFVantrel::ClosePath() {
  if (BackEnd == BackEndGDI)
    gdi::CloseFigure(CanvasDC());
  else if (BackEnd == BackEndGDIPlus && Path)
    GDIPlus->GdipClosePathFigure(Path);
}

// ------------------------------------------------------------------ painting

uint32_t TPDFVantrel::ARGB(int32_t Color, double Alpha) const {
  // Opacity outside 0..1 (or not a number) would spill into the colour bits.
  const double a = std::isfinite(Alpha) ? std::clamp(Alpha, 0.0, 1.0) : 1.0;
  // Color holds red in its lowest byte, while GDI+ wants alpha on top followed by red, green and
  // blue. Color 0x0000FF with alpha 0.5 gives 127.5, rounded to 128, and so 0x80FF0000.
  const uint32_t c = uint32_t(Color);
  return uint32_t(std::nearbyint(a * 255)) << 24 | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// A path of one straight line has two points; it gets a zero-length line at the current point
// before it is painted or used as a clip. Other paths are left as they are.
void TPDFVantrel::PreparePath() {
  if (!Path) return;
  int32_t count = 0;
  if (GDIPlus->GdipGetPointCount(Path, &count) == gp::Ok && count == 2)
    GDIPlus->GdipAddPathLine(Path, float(CurrentX), float(CurrentY), float(CurrentX), float(CurrentY));
}

// Bit 1 of Paint asks for a fill and bit 2 for a stroke. The fill goes first so that the outline
// lies on top, and the clip last so that a path does not clip its own paint.
void TPDFVantrel::PaintGDIPlus(int Paint) {
  PreparePath();
  if (!Path) return;
  gp::GpSolidFill* brush = nullptr;
  gp::GpPen* pen = nullptr;
  if (Paint & 2) {
    GDIPlus->GdipCreatePen1(ARGB(StrokeColor, StrokeAlpha), float(LineWidth), gp::UnitPixel, &pen);
    if (pen) {
      // Without a dash array the pen stays solid.
      if (!PenDash.empty()) {
        GDIPlus->GdipSetPenDashArray(pen, PenDash.data(), int32_t(PenDash.size()));
        GDIPlus->GdipSetPenDashOffset(pen, float(PenDashPhase));
      }
      static const gp::GpLineJoin joins[] = {gp::LineJoinMiter, gp::LineJoinRound, gp::LineJoinBevel};
      // Values outside 0 to 2 would index past the table, so they leave the pen's default join;
      // the caps below follow the same rule.
      if (LineJoin >= 0 && LineJoin <= 2) GDIPlus->GdipSetPenLineJoin(pen, joins[LineJoin]);
      static const gp::GpLineCap caps[] = {gp::LineCapFlat, gp::LineCapRound, gp::LineCapSquare};
      // GDI+ has no square dash cap, so square lines get flat dash ends.
      static const gp::GpDashCap dashCaps[] = {gp::DashCapFlat, gp::DashCapRound, gp::DashCapFlat};
      if (LineCap >= 0 && LineCap <= 2) {
        GDIPlus->GdipSetPenStartCap(pen, caps[LineCap]);
        GDIPlus->GdipSetPenEndCap(pen, caps[LineCap]);
        GDIPlus->GdipSetPenDashCap197819(pen, dashCaps[LineCap]);
      }
      GDIPlus->GdipSetPenMiterLimit(pen, float(MiterLimit));
    }
  }
  if (Paint & 1) GDIPlus->GdipCreateSolidFill(ARGB(FillColor, FillAlpha), &brush);
  if (brush) GDIPlus->GdipFillPath(Graphics, brush, Path);
  if (pen) GDIPlus->GdipDrawPath(Graphics, pen, Path);
  if (ClipPending) {
    GDIPlus->GdipSetClipPath(Graphics, Path, gp::CombineModeIntersect);
    // The clip no longer matches a snapshot. With 0 here, restoring the earlier handle is not
    // mistaken for a restore of the clip already in force.
    CurrentClip = 0;
    ClipPending = false;
  }
  if (pen) GDIPlus->GdipDeletePen(pen);
  if (brush) GDIPlus->GdipDeleteBrush(brush);
  // Segments added after this find no path and only move the current point until NewPath is
  // called.
  GDIPlus->GdipDeletePath(Path);
  Path = nullptr;
}

// Closes the path bracket that NewPath opened, then paints with a solid brush and pen. Alpha,
// dashes, caps and joins have no effect here, and the colours go in unswapped because GDI also
// keeps red in the low byte.
void TPDFVantrel::PaintGDI(int Paint) {
  const gdi::HDC dc = CanvasDC();
  gdi::EndPath(dc);
  const gdi::HGDIOBJ brush = gdi::CreateSolidBrush(uint32_t(FillColor));
  const gdi::HGDIOBJ pen =
      gdi::CreatePen(gdi::PS_SOLID, int32_t(std::nearbyint(std::clamp(LineWidth, 0.0, 1e6))), uint32_t(StrokeColor));
  const gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, brush), oldPen = gdi::SelectObject(dc, pen);
  if (Paint == 1)
    gdi::FillPath(dc);
  else if (Paint == 2)
    gdi::StrokePath(dc);
  else
    gdi::StrokeAndFillPath(dc);
  // GDI objects must not be deleted while selected, so the old ones go back first, or stock ones
  // if the selection returned none.
  gdi::SelectObject(dc, oldBrush ? oldBrush : gdi::GetStockObject(gdi::WHITE_BRUSH));
  gdi::SelectObject(dc, oldPen ? oldPen : gdi::GetStockObject(gdi::BLACK_PEN));
  gdi::DeleteObject(brush);
  gdi::DeleteObject(pen);
}

// The GDI+ branch applies and clears a pending clip itself; on the other branches the flag is
// dropped without clipping.
void TPDFVantrel::Stroke() {
  if (BackEnd == BackEndGDIPlus) return PaintGDIPlus(2);
  if (BackEnd == BackEndGDI) PaintGDI(2);
  ClipPending = false;
}

void TPDFVantrel::Fill() {
  if (BackEnd == BackEndGDIPlus) return PaintGDIPlus(1);
  if (BackEnd == BackEndGDI) PaintGDI(1);
  ClipPending = false;
}

void TPDFVantrel::FillAndStroke() {
  if (BackEnd == BackEndGDIPlus) return PaintGDIPlus(3);
  if (BackEnd == BackEndGDI) PaintGDI(3);
  ClipPending = false;
}

// Draws nothing and leaves the six reference arguments unchanged.
void TPDFVantrel::DrawImage(platform::TGraphic*, double&, double&, double&, double&, double&, double&) {}

// ------------------------------------------------------------------ images

bool TPDFVantrel::WithImage(platform::TStream& Data, bool UseICM, const std::function<void(gp::GpImage*)>& Draw) {
  if (BackEnd != BackEndGDIPlus || !Graphics || !GDIPlus) return false;
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  // GDI+ may go on reading the stream for as long as the image lives. The adapter is declared
  // before the disposer, so it is destroyed after the image.
  TImageBytesStreamAdapter adapter(Data);
  gp::GpImage* image = nullptr;
  // A GDI+ without colour management draws the colours as they are.
  if (UseICM && GDIPlus->GdipLoadImageFromStreamICM &&
      GDIPlus->GdipLoadImageFromStreamICM(&adapter, &image) != gp::Ok) {
    // The failed attempt may have moved the stream, so the plain load starts again from the
    // beginning.
    image = nullptr;
    Data.Seek(0, platform::TSeekOrigin::soBeginning);
  }
  if (!image && (!GDIPlus->GdipLoadImageFromStream || GDIPlus->GdipLoadImageFromStream(&adapter, &image) != gp::Ok))
    return false;
  if (!image) return false;
  // Disposes of the image on every way out, including an exception from Draw.
  struct TDispose {
    TNVPLGDIPlus& G;
    gp::GpImage* I;
    ~TDispose() { G.GdipDisposeImage(I); }
  } dispose{*GDIPlus, image};
  Draw(image);
  // True means that the image was loaded and Draw was called, not that the drawing succeeded.
  return true;
}

void TPDFVantrel::DrawBitmap(platform::TBitmap& Bitmap, double X, double Y, double Width, double Height) {
  if (Bitmap.Empty()) return;
  if (BackEnd == BackEndGDI && Canvas) {
    // Both edges are rounded, not the width, so neighbouring bitmaps meet. X 0.4 with width 10.3
    // covers 0 to 11, and a neighbour starting at 10.7 also begins at 11.
    const auto round = [](double V) { return int32_t(std::nearbyint(std::clamp(V, -1e9, 1e9))); };
    platform::TCanvasLock lock(*Canvas);
    Canvas->CopyRect({round(X), round(Y), round(X + Width), round(Y + Height)}, Bitmap.Canvas(),
                     {0, 0, Bitmap.Width(), Bitmap.Height()});
    return;
  }
  if (BackEnd != BackEndGDIPlus) return;
  platform::TMemoryStream data;
  {
    // The bitmap's canvas is locked only while it is encoded; the drawing works on the copy.
    platform::TCanvasLock lock(Bitmap.Canvas());
    Bitmap.SaveToStream(data);
  }
  WithImage(data, false, [&](gp::GpImage* image) {
    GDIPlus->GdipDrawImageRect(Graphics, image, float(X), float(Y), float(Width), float(Height));
  });
}

void TPDFVantrel::DrawImageStream(platform::TStream& Data, int32_t Frame, double X, double Y, double Width,
                                  double Height, bool UseICM) {
  WithImage(Data, UseICM, [&](gp::GpImage* image) {
    // Frames up to 1 use the page that is active after loading. A page that cannot be selected
    // draws nothing rather than the wrong page.
    if (Frame > 1 && GDIPlus->SelectPageFrame(image, Frame) != gp::Ok) return;
    GDIPlus->GdipDrawImageRect(Graphics, image, float(X), float(Y), float(Width), float(Height));
  });
}

// The device takes ownership: ReleaseGDIPlus deletes the font, so the caller must not.
void TPDFVantrel::KeepGDIPlusFont(gp::GpFont* Font) {
  if (Font != nullptr) fonts_.push_back(Font);
}

void TPDFVantrel::DrawGlyphGDIPlus(gp::GpFont* Font, uint16_t Code, const TPDFMatrix& M) {
  if (BackEnd != BackEndGDIPlus || !Graphics || Font == nullptr) return;
  gp::REAL em = 0;
  // Written as a negation so that NaN is refused along with zero, which would break the division
  // below.
  if (GDIPlus->GdipGetFontSize(Font, &em) != gp::Ok || !(em > 0)) return;
  // The font draws at its em size in pixels with y growing downward; glyph space has 1000 units per
  // em with y growing upward. Both go into the one matrix.
  const double k = 1000.0 / em;
  // With an em size of 20, k is 50, so M.a and M.d of 0.02 give 1 and -1: the glyph keeps its size
  // and y is flipped.
  const double v[6] = {k * M.a, k * M.b, -k * M.c, -k * M.d, M.e, M.f};
  for (double x : v)
    if (!std::isfinite(x)) return;
  gp::GpMatrix* matrix = nullptr;
  if (GDIPlus->GdipCreateMatrix2(float(v[0]), float(v[1]), float(v[2]), float(v[3]), float(v[4]), float(v[5]),
                                 &matrix) != gp::Ok)
    return;
  gp::GpSolidFill* brush = nullptr;
  if (GDIPlus->GdipCreateSolidFill(ARGB(FillColor, FillAlpha), &brush) == gp::Ok) {
    const gp::PointF origin{0, 0};
    // The origin stays at zero because the matrix already carries the position in M.e and M.f. The
    // lookup option makes Code a character, not a glyph index.
    GDIPlus->GdipDrawDriverString(Graphics, &Code, 1, Font, brush, &origin, gp::DriverStringOptionsCmapLookup, matrix);
    GDIPlus->GdipDeleteBrush(brush);
  }
  GDIPlus->GdipDeleteMatrix(matrix);
}

void TPDFVantrel::DrawImageData(platform::TStream& Data, double A, double B, double C, double D, double E, double F) {
  WithImage(Data, false, [&](gp::GpImage* image) {
    // GDI+ derives the fourth corner. A 100 by 50 image placed at (10,20) has the points (10,20),
    // (110,20) and (10,70).
    const gp::GpPointF points[3] = {{float(A), float(B)}, {float(C), float(D)}, {float(E), float(F)}};
    // Image modes hold only for this draw; the path modes are set again right after it.
    ApplyImageQuality();
    GDIPlus->GdipDrawImagePoints(Graphics, image, points, 3);
    ApplyPathQuality();
  });
}

void TPDFVantrel::DrawColorKeyedImage(platform::TStream& Data, int32_t SourceWidth, double A, double B, double C,
                                      double D, double E, double F, int32_t SourceHeight, uint32_t KeyLow,
                                      uint32_t KeyHigh) {
  WithImage(Data, false, [&](gp::GpImage* image) {
    gp::GpImageAttributes* attributes = nullptr;
    if (GDIPlus->GdipCreateImageAttributes(&attributes) != gp::Ok || !attributes) return;
    // If the keys are refused the image is not drawn at all, but the attributes are still freed.
    if (GDIPlus->GdipSetImageAttributesColorKeys(attributes, gp::ColorAdjustTypeBitmap, 1, KeyLow, KeyHigh) == gp::Ok) {
      const gp::GpPointF points[3] = {{float(A), float(B)}, {float(C), float(D)}, {float(E), float(F)}};
      ApplyImageQuality();
      // The source rectangle starts at 0,0 in image pixels, so the source sizes decide how much of
      // the image fills the parallelogram.
      GDIPlus->GdipDrawImagePointsRect(Graphics, image, points, 3, 0, 0, float(SourceWidth), float(SourceHeight),
                                       gp::UnitPixel, attributes, nullptr, nullptr);
      ApplyPathQuality();
    }
    GDIPlus->GdipDisposeImageAttributes(attributes);
  });
}

// The matrix is only kept for GetMatrix; path coordinates are not multiplied by it and must
// already be in device units.
void TPDFVantrel::SetMatrix(const TPDFMatrix& M) { Matrix = M; }
TPDFMatrix TPDFVantrel::GetMatrix() { return Matrix; }
void TPDFVantrel::SetPageMatrix(const TPDFMatrix&) {}

// A plain colour replaces any pattern, whereas setting a pattern leaves the colour as it was.
void TPDFVantrel::SetFillColor(int32_t Color) {
  FillColor = Color;
  FillPattern = nullptr;
}

void TPDFVantrel::SetStrokeColor(int32_t Color) {
  StrokeColor = Color;
  StrokePattern = nullptr;
}

// Only the pointer is kept and the device never deletes the pattern.
void TPDFVantrel::SetFillPattern(TVPLPattern* Pattern) { FillPattern = Pattern; }
void TPDFVantrel::SetStrokePattern(TVPLPattern* Pattern) { StrokePattern = Pattern; }
void TPDFVantrel::SetFillAlpha(double Alpha) { FillAlpha = Alpha; }
void TPDFVantrel::SetStrokeAlpha(double Alpha) { StrokeAlpha = Alpha; }

void TPDFVantrel::SetLineWidth(double Width) {
  LineWidth = Width;
  // The replacement happens when the width is set, so the back end must have been begun by then.
  // With a ThinLineWidth of 0.5, widths of 0.8 and 1.0 become 0.5 while 1.2 stays.
  if (BackEnd == BackEndGDIPlus && Settings.ThinLineWidth != 0 && Width <= 1.0) LineWidth = Settings.ThinLineWidth;
}

void TPDFVantrel::SetLineCap(int32_t Cap) { LineCap = Cap; }
void TPDFVantrel::SetLineJoin(int32_t Join) { LineJoin = Join; }
void TPDFVantrel::SetMiterLimit(double Limit) { MiterLimit = Limit; }

// These values are only stored; the GDI+ pen is dashed from the array given to SetPenDash.
void TPDFVantrel::SetDash(const std::vector<double>& Dashes, double Phase) {
  Dash = Dashes;
  DashPhase = Phase;
}

void TPDFVantrel::SetPenDash(const TGPDashArray& Dashes, double Phase) {
  PenDash = Dashes;
  PenDashPhase = Phase;
}

void TPDFVantrel::SetBlendMode(uint8_t Mode) { BlendMode = Mode; }

// Also changes a path already under construction. A rule other than 1 or 2 is stored but leaves
// the current path's mode alone.
void TPDFVantrel::SetFillRule(uint8_t Rule) {
  FillRule = Rule;
  if (BackEnd == BackEndGDIPlus && Path && (Rule == 1 || Rule == 2))
    GDIPlus->GdipSetPathFillMode(Path, Rule == 1 ? gp::FillModeWinding : gp::FillModeAlternate);
  if (BackEnd == BackEndGDI && (Rule == 1 || Rule == 2))
    gdi::SetPolyFillMode(CanvasDC(), Rule == 1 ? gdi::WINDING : gdi::ALTERNATE);
}

// ------------------------------------------------------------------ clipping

void TPDFVantrel::SetClip(uint8_t Rule) {
  // The path's fill rule also decides which areas count as inside the clip.
  SetFillRule(Rule);
  // GDI does not clip; without a back end the flags still say what a back end would do.
  if (BackEnd == BackEndGDI) return;
  // Nothing is clipped yet: the paint or EndPath that finishes the path applies it. ClipChanged
  // makes the next SaveClip take a new snapshot.
  ClipPending = true;
  ClipChanged = true;
}

// Ends a path without painting it, which is how a path serves purely as a clip.
void TPDFVantrel::EndPath() {
  if (BackEnd == BackEndGDI) {
    gdi::AbortPath(CanvasDC());
  } else if (BackEnd == BackEndGDIPlus && Path) {
    PreparePath();
    // The clip is skipped when clipping is turned off or when a line went beyond kDrawableLimit.
    if (ClipPending && Settings.ApplyClipping && PathDrawable)
      GDIPlus->GdipSetClipPath(Graphics, Path, gp::CombineModeIntersect);
    if (ClipPending) CurrentClip = 0;
    GDIPlus->GdipDeletePath(Path);
    Path = nullptr;
  }
  ClipPending = false;
}

TPDFClipHandle TPDFVantrel::SaveClip() {
  if (BackEnd != BackEndGDIPlus) return CurrentClip;
  // ClipChanged starts true, so the first save takes a snapshot; later saves return the same
  // handle until the clip changes.
  if (ClipChanged) {
    ClipChanged = false;
    gp::GpRegion* region = nullptr;
    GDIPlus->GdipCreateRegion(&region);
    GDIPlus->GdipGetClip(Graphics, region);
    ++ClipRegionCount;
    // Keeps the vector larger than the count: when the count reaches 100 with 100 slots, it grows
    // to 200.
    if (ClipRegions.size() <= size_t(ClipRegionCount)) ClipRegions.resize(ClipRegions.size() + 100, nullptr);
    ClipRegions[size_t(ClipRegionCount - 1)] = region;
    // The handle is the region pointer itself. The device keeps ownership and frees the region in
    // ReleaseGDIPlus.
    CurrentClip = reinterpret_cast<TPDFClipHandle>(region);
  }
  return CurrentClip;
}

void TPDFVantrel::RestoreClip(TPDFClipHandle Handle) {
  if (BackEnd != BackEndGDIPlus) {
    CurrentClip = Handle;
    return;
  }
  // A restore without a matching save hands 0: there is no snapshot, so nothing changes.
  if (Handle == 0 || Handle == CurrentClip) return;
  CurrentClip = Handle;
  // Replaces rather than intersects, because the saved clip may be larger than the present one and
  // an intersection could never widen it.
  GDIPlus->GdipSetClipRegion(Graphics, reinterpret_cast<gp::GpRegion*>(Handle), gp::CombineModeReplace);
  // The clip is that snapshot again: the next save hands it out instead of taking a copy, so a
  // million q W n Q keep one snapshot, not a million.
  ClipChanged = false;
}

// Saves nothing; the clip has its own pair, SaveClip and RestoreClip.
void TPDFVantrel::SaveState() {}
void TPDFVantrel::RestoreState() {}

// The path is only measured and stays ready for painting. On failure R is all zeros.
bool TPDFVantrel::GetPathBounds(TPDFRectF& R) {
  R = TPDFRectF{};
  if (BackEnd != BackEndGDIPlus || !Path) return false;
  gp::GpRectF b;
  if (GDIPlus->GdipGetPathWorldBounds(Path, &b, nullptr, nullptr) != gp::Ok) return false;
  const float w = float(LineWidth);
  // Each side grows by the full line width: X 10 and width 20 with a line width of 2 become X 8
  // and width 24.
  R = {b.X - w, b.Y - w, b.Width + 2 * w, b.Height + 2 * w};
  return true;
}

}  // namespace engine
