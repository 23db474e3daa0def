/*
 * Keeps the paint, path and clip state of a page and forwards drawing to one replaceable back end.
 * BeginOutput picks that back end by output kind, and GDI+ that cannot start is replaced by plain
 * GDI on the same target. Path calls build segments, SetClip marks the path as a coming clip, and
 * a paint or EndPath finishes it; without a back end the state is still tracked. The device also
 * owns the GDI+ table, its startup token, fonts and pattern cells, which have to be released
 * before the library is shut down. Image coding shares that table and can run without any drawing.
 */
#include "engine/render/devices/Vantrel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "engine/core/EngineLimits.h"
#include "engine/render/devices/backends/CairoBackEnd.h"
#include "engine/render/devices/backends/GDIBackEnd.h"
#include "engine/render/devices/backends/GDIPlusBackEnd.h"
#include "engine/render/devices/backends/HTMLCanvasBackEnd.h"
#include "engine/render/devices/backends/NPLRBackEnd.h"
#include "engine/render/devices/state/ImageCoding.h"
#include "engine/render/paint/Pattern.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/drawing/Paths.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/graphics/Graphics.h"
#include "platform/win32/process/Modules.h"

namespace engine {

namespace gp = platform::gdiplus;
namespace gdi = platform::gdi;

namespace {
// Incremented before use, so the first device gets 1 and 0 is free to mean no device; atomic
// because devices may be made on several threads.
std::atomic<uint64_t> deviceSerial{0};

// Whether a device starts the GDI+ it loaded: always (mode 2), when it loaded a copy of its own
// (mode 1, "when needed"), and whatever the mode when nobody has started the library: without a
// start it has no encoders.
bool NeedsStartup(TNVPLGDIPlus& Library, uint8_t Mode) {
  if (Mode == 2 || (Mode == 1 && !Library.ModuleBorrowed)) return true;
  gp::CLSID probe;
  return !Library.GetEncoderClsid(u"image/bmp", probe);
}
}  // namespace

TPDFVantrel::TPDFVantrel() : Serial(++deviceSerial) {}

// The back end goes first, while the targets it refers to still exist. BackEnd keeps its value
// after the reset, which is how ReleaseGDIPlus knows there are drawing objects to free. The bitmap
// DC goes last because the GDI+ graphics may have been created on it.
TPDFVantrel::~TPDFVantrel() {
  Back.reset();
  ReleaseGDIPlus();
  if (canvasDC_) gdi::DeleteBitmapDC(canvasDC_);
}

std::unique_ptr<TPDFDeviceBackEnd> TPDFVantrel::AdoptBackEnd(std::unique_ptr<TPDFDeviceBackEnd> Made) { return Made; }

void TPDFVantrel::UseBackEnd(std::unique_ptr<TPDFDeviceBackEnd> Made) {
  // The kind is read from the adopted object, not from the one passed in, so a wrapper decides
  // what BackEnd reports. A null result leaves the device without a back end.
  Back = AdoptBackEnd(std::move(Made));
  BackEnd = Back ? Back->Kind() : uint8_t(BackEndNone);
}

// Works from dependents to library: fonts, then cells, path, clip regions and graphics, and the
// shutdown last, since GDI+ objects cannot be deleted after it. The table itself stays allocated;
// resetting it is left to the caller or the destructor.
void TPDFVantrel::ReleaseGDIPlus() {
  if (!GDIPlus) return;
  // Without the delete entry the stand-in reclaims fonts when GDI+ shuts down.
  if (GDIPlus->GdipDeleteFont)
    for (gp::GpFont* font : fonts_) GDIPlus->GdipDeleteFont(font);
  fonts_.clear();
  if (BackEnd == BackEndGDIPlus) {
    DropCells();
    if (Path) GDIPlus->GdipDeletePath(Path);
    for (int32_t i = 0; i < ClipRegionCount; ++i) GDIPlus->GdipDeleteRegion(ClipRegions[size_t(i)]);
    if (Graphics) GDIPlus->GdipDeleteGraphics(Graphics);
    Path = nullptr;
    ClipRegionCount = 0;
    Graphics = nullptr;
  }
  // Codecs started without drawing are shut down here too, so that no start outlives the device.
  if (StartedGDIPlus) {
    // GDI+ wants its notification hook removed before shutdown when its background thread was
    // suppressed.
    if (Settings.SuppressBackgroundThread && NotificationUnhook) NotificationUnhook(HookToken);
    NotificationUnhook = nullptr;
    GDIPlus->GdiplusShutdown(GdiplusToken);
  }
  StartedGDIPlus = false;
  GdiplusToken = 0;
}

gdi::HDC TPDFVantrel::CanvasDC() {
  // A device drawing on a caller's DC that falls back to GDI draws on that DC.
  if (DCOutput && !Canvas) return OutputDC;
  // Made on first use and kept for later calls; the destructor deletes it. With neither a canvas
  // nor a DC output the answer is 0.
  if (!canvasDC_ && Canvas) canvasDC_ = gdi::CreateBitmapDC(Canvas->Bitmap());
  return canvasDC_;
}

void TPDFVantrel::BeginGDI(platform::TCanvas* ACanvas) {
  Canvas = ACanvas;
  UseBackEnd(std::make_unique<TPDFGDIBackEnd>(*this, *this));
}

// Has to come before BeginGDIPlus, which chooses between this DC and the canvas when it creates
// its graphics.
void TPDFVantrel::SetDCOutput(int32_t Width, int32_t Height, gdi::HDC DC) {
  DCOutput = true;
  DCOutputWidth = Width;
  DCOutputHeight = Height;
  OutputDC = DC;
}

// Leaves Canvas and the DC fields alone, so GDI carries on with the same target. The GDI back end
// replaces the GDI+ one before the table is freed, and the null GDIPlus afterwards tells callers
// that the fallback happened.
void TPDFVantrel::GiveUpGDIPlus() {
  if (GDIPlus && StartedGDIPlus) GDIPlus->GdiplusShutdown(GdiplusToken);
  StartedGDIPlus = false;
  Graphics = nullptr;
  GdiplusToken = 0;
  UseBackEnd(std::make_unique<TPDFGDIBackEnd>(*this, *this));
  GDIPlus.reset();
}

void TPDFVantrel::BeginGDIPlus(platform::TCanvas* ACanvas, const TGDIPlusSettings& ASettings) {
  // Token and start flag are cleared before anything can fail, so that GiveUpGDIPlus does not shut
  // down a start that belongs to an earlier run.
  GdiplusToken = 0;
  Graphics = nullptr;
  Settings = ASettings;
  StartedGDIPlus = false;
  GDIPlus = std::make_unique<TNVPLGDIPlus>();
  Canvas = ACanvas;
  UseBackEnd(std::make_unique<TPDFGDIPlusBackEnd>(*this, *this));
  const std::u16string path = Settings.GDIPlusPath.empty() ? u"gdiplus.dll" : Settings.GDIPlusPath;
  if (GDIPlus->Load(path, Settings.ReuseLoadedGDIPlus) == 1) {
    char16_t file[2001];
    const auto n = platform::win32::GetModuleFileNameW(0, file, 2001);
    std::u16string folder(file, n);
    folder.erase(folder.find_last_of(u'/') + 1);
    GDIPlus->Load(folder + u"gdiplus.dll", Settings.ReuseLoadedGDIPlus);
  }
  // A status of 3 is the one state in which the library's entries are used; the coding calls test
  // for the same value.
  if (GDIPlus->Status != 3) return GiveUpGDIPlus();
  if (NeedsStartup(*GDIPlus, Settings.GDIPlusStartupMode)) {
    gp::GdiplusStartupInput input;
    // With the background thread suppressed, GDI+ hands back hook and unhook procedures that the
    // caller must run itself, which is why the output structure is passed in that case alone.
    input.SuppressBackgroundThread = Settings.SuppressBackgroundThread;
    gp::GdiplusStartupOutput output;
    int32_t status =
        GDIPlus->GdiplusStartup(&GdiplusToken, &input, Settings.SuppressBackgroundThread ? &output : nullptr);
    StartedGDIPlus = true;
    if (status == gp::Ok && Settings.SuppressBackgroundThread) {
      NotificationUnhook = output.NotificationUnhook;
      // A missing hook procedure counts as a failed start and leads to the GDI fallback.
      status = output.NotificationHook ? output.NotificationHook(&HookToken) : gp::GenericError;
    }
    if (status != gp::Ok) return GiveUpGDIPlus();
  }
  // A missing BMP or PNG encoder does not stop drawing; its identifier is just left zeroed.
  if (!GDIPlus->GetEncoderClsid(u"image/bmp", BmpEncoderClsid)) BmpEncoderClsid = {};
  if (!GDIPlus->GetEncoderClsid(u"image/png", PngEncoderClsid)) PngEncoderClsid = {};
  const gdi::HDC dc = DCOutput ? OutputDC : CanvasDC();
  if (GDIPlus->GdipCreateFromHDC(dc, &Graphics) != gp::Ok) return GiveUpGDIPlus();
  // Must follow GdipCreateFromHDC, because ApplyPathQuality returns at once while Graphics is
  // null.
  ApplyPathQuality();
  // Pixel units make coordinates mean device pixels whatever resolution the DC reports.
  GDIPlus->GdipSetPageUnit(Graphics, gp::UnitPixel);
  Path = nullptr;
}

namespace {

// Sets the three modes in GDI+'s order, each override above 0 over the table's value unless the
// output forces high quality.
void ApplyQuality(TNVPLGDIPlus& G, gp::GpGraphics* Graphics, const TGDIPlusSettings& S, int32_t Smoothing,
                  int32_t Interpolation, int32_t PixelOffset) {
  // Overrides work one by one: a table row of 4, 4, 4 with an interpolation override of 7 becomes
  // 4, 7, 4. Zero or a negative value keeps the row's entry.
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

// Sets the modes for lines and fills. They stay on the graphics object until changed, so this has
// to be called again after ApplyImageQuality has altered them.
void TPDFVantrel::ApplyPathQuality() {
  if (BackEnd != BackEndGDIPlus || !Graphics) return;
  if (Settings.ForceHighQuality)
    ApplyQuality(*GDIPlus, Graphics, Settings, 2, 2, 2);
  else if (Settings.AntiAliasing)
    ApplyQuality(*GDIPlus, Graphics, Settings, 4, 4, 4);
  else
    ApplyQuality(*GDIPlus, Graphics, Settings, 3, 5, 4);
}

void TPDFVantrel::ApplyImageQuality(bool Blend) {
  // Under forced high quality the modes set by ApplyPathQuality serve images as well, so nothing
  // is switched.
  if (BackEnd != BackEndGDIPlus || !Graphics || Settings.ForceHighQuality) return;
  if (Settings.SmoothImageScaling)
    ApplyQuality(*GDIPlus, Graphics, Settings, 2, 6, 2);
  else if (Settings.AntiAliasing)
    // Nearest neighbour keeps enlarged pixels sharp, but shrinking with it keeps a sample of the pixels
    // and drops the rest (the thin lines of a scan vanish), and a slight enlargement doubles every
    // other pixel or so; the high-quality bilinear mode averages the first and blends the second.
    ApplyQuality(*GDIPlus, Graphics, Settings, 3, Blend ? 6 : 5, 4);
  else
    ApplyQuality(*GDIPlus, Graphics, Settings, 2, 4, 2);
}

// ------------------------------------------------------------------ image coding

void TPDFVantrel::StartGDIPlusCodecs(const std::u16string& DllPath) {
  // Starts from the default settings and changes three of them; mode 2 makes NeedsStartup answer
  // true even for a library the process had already loaded.
  TGDIPlusSettings codec;
  InitGDIPlusSettings(codec);
  codec.GDIPlusPath = DllPath;
  codec.ReuseLoadedGDIPlus = true;
  codec.GDIPlusStartupMode = 2;
  StartGDIPlusCodecs(codec);
}

void TPDFVantrel::StartGDIPlusCodecs(const TGDIPlusSettings& Codec) {
  if (GDIPlus) return;
  // The table stays local until loading, starting and the encoder lookup have all succeeded, so an
  // early return frees it and leaves GDIPlus null.
  auto table = std::make_unique<TNVPLGDIPlus>();
  BmpEncoderClsid = {};
  if (table->Load(Codec.GDIPlusPath.empty() ? u"gdiplus.dll" : Codec.GDIPlusPath, Codec.ReuseLoadedGDIPlus) != 3)
    return;
  const bool start = NeedsStartup(*table, Codec.GDIPlusStartupMode);
  gp::GdiplusStartupInput input;
  uintptr_t token = 0;
  // No hook output is requested here, unlike in BeginGDIPlus, so there is nothing to unhook later.
  if (start && table->GdiplusStartup(&token, &input, nullptr) != gp::Ok) return;
  if (!table->GetEncoderClsid(u"image/bmp", BmpEncoderClsid)) {
    BmpEncoderClsid = {};
    // Undoes just the start made here; a library that was already running for someone else is left
    // running.
    if (start) table->GdiplusShutdown(token);
    return;
  }
  GDIPlus = std::move(table);
  GdiplusToken = token;
  StartedGDIPlus = start;
  // Settings may still ask for a suppressed background thread from an earlier BeginGDIPlus. The
  // null pointer keeps ReleaseGDIPlus from calling an unhook procedure that does not belong to
  // this start.
  NotificationUnhook = nullptr;
}

void TPDFVantrel::StopGDIPlusCodecs() {
  if (!GDIPlus) return;
  // Has to run before BackEnd changes, since it frees the path, regions and graphics only while
  // the kind still says GDI+. The table is dropped last because those deletions go through it.
  ReleaseGDIPlus();
  if (BackEnd == BackEndGDIPlus) BackEnd = BackEndGDI;
  GDIPlus.reset();
}

// Decodes Source into a GDI+ image and saves that image to Dest. Callers check that GDIPlus is
// loaded, as it is used here without a test. A save that fails midway can leave bytes in Dest, so
// a caller that needs all or nothing should encode into memory first.
bool TPDFVantrel::SaveImage(platform::TStream& Source, platform::TStream& Dest, const gp::CLSID& Encoder,
                            const gp::EncoderParameters* Params) {
  TImageBytesStreamAdapter source(Source), dest(Dest);
  gp::GpImage* image = nullptr;
  if (GDIPlus->GdipLoadImageFromStream(&source, &image) != gp::Ok || !image) return false;
  // GDI+ may read the source stream for as long as the image lives. Declared after the adapters,
  // this guard is destroyed before them, on success and on failure.
  struct TDispose {
    TNVPLGDIPlus& G;
    gp::GpImage* I;
    ~TDispose() { G.GdipDisposeImage(I); }
  } dispose{*GDIPlus, image};
  return GDIPlus->GdipSaveImageToStream(image, &dest, &Encoder, Params) == gp::Ok;
}

bool TPDFVantrel::EncodeImageStream(platform::TStream& Source, platform::TStream& Dest, const gp::CLSID& EncoderClsid) {
  if (!GDIPlus || GDIPlus->Status != 3) return false;
  return SaveImage(Source, Dest, EncoderClsid, nullptr);
}

bool TPDFVantrel::EncodeMonochromeTIFF(platform::TStream& Source, platform::TStream& Dest) {
  if (!GDIPlus || GDIPlus->Status != 3) return false;
  // Looked up before the image is loaded, so a missing TIFF encoder fails with both streams
  // untouched.
  gp::CLSID tiff;
  if (!GDIPlus->GetEncoderClsid(u"image/tiff", tiff)) return false;
  gp::TEncoderParameterList params;
  // Group 4 coding exists for 1-bit pictures, so the compression goes together with a colour depth
  // of 1.
  params.Add(gp::EncoderCompression, gp::EncoderValueCompressionCCITT4);
  params.Add(gp::EncoderColorDepth, 1);
  return SaveImage(Source, Dest, tiff, params.Get());
}

// ------------------------------------------------------------------ output

std::string TPDFVantrel::BeginOutput(const TPDFDeviceOutput& Output) {
  // Kinds that return inside the switch have chosen their back end or none; those that break go on
  // to the common choice between GDI+ and GDI below. An unlisted kind gets no back end and no
  // error text.
  switch (Output.Kind) {
    case 10:
    case 11:
      BeginCairo(Output.DC, Output.LibraryPath, Output.Flag);
      // Success is read from BackEnd, because BeginCairo returns nothing and installs its back end
      // only when that has begun.
      return BackEnd == BackEndCairo ? "" : cairoFailure_;
    case 12:
    case 13:
      BeginNPLROnDC(Output.DC, Output.LibraryPath, Output.Flag);
      return BackEnd == BackEndNPLR ? "" : "the native renderer library could not be loaded";
    case 15:
      BeginNPLRMemory(Output.Width, Output.Height, Output.LibraryPath);
      return BackEnd == BackEndNPLR ? "" : "the native renderer library could not be loaded";
    case 9:
      UseBackEnd(std::make_unique<TPDFHTMLCanvasBackEnd>(*this, *this, Output.Stream));
      return {};
    case 0:
    case 8:
      break;
    case 4:
    case 14:
      // For these kinds a canvas takes precedence, and the DC is used only in its absence. Kind 8
      // sets the DC below in either case.
      if (Output.Canvas == nullptr) SetDCOutput(Output.Width, Output.Height, Output.DC);
      break;
    case 1:
    case 2:
      // Metafiles record GDI's calls whatever the settings say: the GDI+ stand-in records none.
      SetDCOutput(Output.Width, Output.Height, Output.DC);
      BeginGDI(nullptr);
      return {};
    default:
      return {};
  }
  if (Output.Kind == 8) SetDCOutput(Output.Width, Output.Height, Output.DC);
  // Copied, with default settings standing in when the output carries none.
  const TGDIPlusSettings settings = Output.Settings != nullptr ? *Output.Settings : TGDIPlusSettings();
  if (settings.UseGDIPlus)
    BeginGDIPlus(Output.Canvas, settings);
  else
    BeginGDI(Output.Canvas);
  return {};
}

void TPDFVantrel::EndOutput(const TPDFDeviceOutput& Output) {
  if (Back) Back->EndOutput(Output);
}

// The back end is begun before it is installed, so a failure leaves the previous state of the
// device in place and records the reason for BeginOutput.
void TPDFVantrel::BeginCairo(gdi::HDC DC, const std::u16string& LibraryPath, bool ClearToWhite) {
  auto made = std::make_unique<TPDFCairoBackEnd>(*this, *this);
  if (made->Begin(DC, LibraryPath, ClearToWhite))
    UseBackEnd(std::move(made));
  else
    cairoFailure_ = made->Failure;
}

void TPDFVantrel::BeginNPLROnDC(gdi::HDC DC, const std::u16string& LibraryPath, bool) {
  auto made = std::make_unique<TPDFNPLRBackEnd>(*this, *this);
  if (made->Begin(DC, 0, 0, LibraryPath)) UseBackEnd(std::move(made));
}

// Passes 0 as the DC, where BeginNPLROnDC passes a DC with zero sizes; that is how the same Begin
// serves both targets.
void TPDFVantrel::BeginNPLRMemory(int32_t Width, int32_t Height, const std::u16string& LibraryPath) {
  auto made = std::make_unique<TPDFNPLRBackEnd>(*this, *this);
  if (made->Begin(0, Width, Height, LibraryPath)) UseBackEnd(std::move(made));
}

// Builds an output description of kind 12 and goes through the same EndOutput as BeginOutput's
// callers. With another back end in place the call does nothing.
void TPDFVantrel::EndNPLROnDC(gdi::HDC DC) {
  if (BackEnd != BackEndNPLR) return;
  TPDFDeviceOutput output;
  output.Kind = 12;
  output.DC = DC;
  Back->EndOutput(output);
}

// As EndNPLROnDC, but kind 15 carries the caller's pixel buffer and its dimensions in place of a
// DC.
void TPDFVantrel::EndNPLRMemory(void* Bits, int32_t Width, int32_t BitsPerPixel, int32_t Height) {
  if (BackEnd != BackEndNPLR) return;
  TPDFDeviceOutput output;
  output.Kind = 15;
  output.Bits = Bits;
  output.Width = Width;
  output.BitsPerPixel = BitsPerPixel;
  output.Height = Height;
  Back->EndOutput(output);
}

// ------------------------------------------------------------------ paths

void TPDFVantrel::NewPath() {
  // The segment count restarts with each path, while PeakPathSegments keeps the largest count
  // seen.
  PathDrawable = true;
  PathSegments = 0;
  if (Back) Back->NewPath(PaintState());
}

void TPDFVantrel::MoveTo(double X, double Y) {
  CountSegment();
  CurrentX = X;
  CurrentY = Y;
  if (Back) Back->MoveTo(X, Y);
}

void TPDFVantrel::LineTo(double X, double Y) {
  CountSegment();
  // The back end is called before the current point moves, so the path state it receives still
  // holds the start of the line. CurveTo keeps the same order.
  if (Back) Back->LineTo(X, Y, PathState());
  CurrentX = X;
  CurrentY = Y;
}

void TPDFVantrel::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  CountSegment();
  if (Back) Back->CurveTo(X1, Y1, X2, Y2, X3, Y3, PathState());
  CurrentX = X3;
  CurrentY = Y3;
}

// Raises the quadratic curve to a cubic: each inner control point lies two thirds of the way from
// an end point to the quadratic control point. From (0, 0) with control (3, 3) to (6, 0) this
// gives (2, 2) and (4, 2). It depends on the current point, so a MoveTo or another segment has to
// come first.
void TPDFVantrel::QuadCurveTo(double X1, double Y1, double X2, double Y2) {
  const long double x0 = CurrentX, y0 = CurrentY;
  const long double c1x = x0 + (2.0L / 3.0L) * (X1 - x0), c1y = y0 + (2.0L / 3.0L) * (Y1 - y0);
  const long double c2x = X1 + (1.0L / 3.0L) * (X2 - X1), c2y = Y1 + (1.0L / 3.0L) * (Y2 - Y1);
  // Without a back end the point moves but no segment is counted, unlike LineTo and CurveTo.
  if (BackEnd == BackEndNone) {
    CurrentX = X2;
    CurrentY = Y2;
  } else {
    CurveTo(double(c1x), double(c1y), double(c2x), double(c2y), X2, Y2);
  }
  if (Back) Back->QuadCurveTo(X1, Y1, X2, Y2);
}

// The device's own current point is not moved back to the start of the subpath here.
void TPDFVantrel::ClosePath() {
  if (Back) Back->ClosePath();
}

// ------------------------------------------------------------------ painting

void TPDFVantrel::Stroke() {
  // The first argument selects the paint: 1 fills, 2 strokes, 3 does both. With a back end,
  // dealing with a pending clip is part of Paint; without one the flag is cleared here, because a
  // paint ends the path.
  if (Back)
    Back->Paint(2, PaintState(), PathState());
  else
    ClipPending = false;
}

void TPDFVantrel::Fill() {
  if (Back)
    Back->Paint(1, PaintState(), PathState());
  else
    ClipPending = false;
}

void TPDFVantrel::FillAndStroke() {
  if (Back)
    Back->Paint(3, PaintState(), PathState());
  else
    ClipPending = false;
}

void TPDFVantrel::DrawImage(platform::TGraphic* Graphic, double& A, double& B, double& C, double& D, double& E,
                            double& F) {
  if (Back) Back->DrawImage(Graphic, A, B, C, D, E, F);
}

bool TPDFVantrel::GetVisibleClipBounds(TPDFRectF& R) {
  // Emptied first, so that without a back end the caller gets an empty rectangle and not its old
  // contents.
  R = TPDFRectF{};
  return Back && Back->GetVisibleClipBounds(R);
}

// Multiplies the visible width and height as doubles and truncates the product, so 200.5 by 100
// gives 20050. Negative sides count as 0, and unknown bounds give 0. The back end then has the
// last word on the number.
int64_t TPDFVantrel::CompositionPixels() {
  TPDFRectF Visible;
  const int64_t Pixels = GetVisibleClipBounds(Visible)
                             ? int64_t(std::max(double(Visible.Width), 0.0) * std::max(double(Visible.Height), 0.0))
                             : 0;
  return Back ? Back->CompositionPixels(Pixels) : Pixels;
}

void TPDFVantrel::FillClipWithBrush() {
  // PathOverClip turns the clip into the current path; when it answers false there is nothing to
  // fill. Without a back end Fill still runs and clears a pending clip.
  if (Back && !Back->PathOverClip()) return;
  Fill();
}

void TPDFVantrel::PaintShadingNPLR() {
  if (Back) Back->PaintShading(PaintState());
}

// ------------------------------------------------------------------ images and glyphs

void TPDFVantrel::DrawBitmap(platform::TBitmap& Bitmap, double X, double Y, double Width, double Height) {
  if (Bitmap.Empty() || !Back) return;
  Back->DrawBitmap(Bitmap, X, Y, Width, Height);
}

bool TPDFVantrel::DrawImageStream(platform::TStream& Data, int32_t Frame, double X, double Y, double Width,
                                  double Height, bool UseICM) {
  return Back && Back->DrawImageStream(Data, Frame, X, Y, Width, Height, UseICM);
}

void TPDFVantrel::DrawImageData(platform::TStream& Data, double A, double B, double C, double D, double E, double F) {
  if (Back) Back->DrawImageData(Data, A, B, C, D, E, F, PaintState());
}

bool TPDFVantrel::DrawImageBitmap(const platform::TBitmap& Bitmap, double A, double B, double C, double D, double E,
                                  double F) {
  return Back && Back->DrawImageBitmap(Bitmap, A, B, C, D, E, F, PaintState());
}

void TPDFVantrel::DrawColorKeyedImage(platform::TStream& Data, int32_t SourceWidth, double A, double B, double C,
                                      double D, double E, double F, int32_t SourceHeight, uint32_t KeyLow,
                                      uint32_t KeyHigh) {
  if (Back) Back->DrawColorKeyedImage(Data, SourceWidth, A, B, C, D, E, F, SourceHeight, KeyLow, KeyHigh, PaintState());
}

void TPDFVantrel::DrawPixelsNPLR(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format,
                                 bool Interpolate) {
  if (Back) Back->DrawPixels(Pixels, RowBytes, Width, Height, Format, Interpolate, PaintState());
}

void TPDFVantrel::DrawPalettePixelsNPLR(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height,
                                        int32_t Format, bool Interpolate, const void* Palette) {
  if (Back) Back->DrawPalettePixels(Pixels, RowBytes, Width, Height, Format, Interpolate, Palette, PaintState());
}

void TPDFVantrel::FillImageMaskNPLR(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t,
                                    const void* Lookup, bool Interpolate) {
  if (Back) Back->FillImageMask(Pixels, RowBytes, Width, Height, Interpolate, Lookup, PaintState());
}

bool TPDFVantrel::DrawsSystemGlyphs() { return Back && Back->DrawsSystemGlyphs(); }

uint32_t TPDFVantrel::GlyphMaskMode() {
  // Written as a negated comparison so that a NaN alpha is refused along with values below 1, such
  // as 0.5.
  if (!Back || ClipPending || FillPattern != nullptr || !(FillAlpha >= 1)) return 0;
  return Back->GlyphMaskMode(PaintState());
}

bool TPDFVantrel::RasterizeGlyphMask(const TPDFGenericShape& Outline, TPDFGlyphMask& Mask) {
  return Back && Back->RasterizeGlyphMask(Outline, Mask);
}

bool TPDFVantrel::PaintGlyphMask(const TPDFGlyphMask& Mask, int32_t X, int32_t Y) {
  return Back && !Mask.Empty() && Back->PaintGlyphMask(Mask, X, Y, PaintState());
}

void* TPDFVantrel::MakeSystemFont(const platform::TFont& Font) { return Back ? Back->MakeSystemFont(Font) : nullptr; }

void TPDFVantrel::DrawSystemGlyph(void* Font, uint16_t Code, const TPDFMatrix& M) {
  if (Back) Back->DrawSystemGlyph(Font, Code, M, PaintState());
}

// ------------------------------------------------------------------ transparency and cells

bool TPDFVantrel::NothingVisible() { return Back && Back->NothingVisible(); }
bool TPDFVantrel::ComposesGroups() { return Back && Back->ComposesGroups(); }
bool TPDFVantrel::ComposesSoftMasks() { return Back && Back->ComposesSoftMasks(); }

TPDFGroupDrawing TPDFVantrel::BeginGroup(const TPDFGroupRequest& Group) {
  // Without a back end a group counts as plain content.
  return Back ? Back->BeginGroup(Group) : TPDFGroupDrawing::Plain;
}

void TPDFVantrel::EndGroup(bool Drawn) {
  if (Back) Back->EndGroup(Drawn);
}

bool TPDFVantrel::BeginSoftMask(const TPDFSoftMaskRequest& Request) {
  return Back && Back->BeginSoftMask(Request, PathState());
}

void TPDFVantrel::EndSoftMask(bool Drawn, const TPDFMatrix& Placement) {
  if (Back) Back->EndSoftMask(Drawn, Placement, PathState());
}

void TPDFVantrel::ApplySoftMask() {
  if (Back) Back->ApplySoftMask();
}

void TPDFVantrel::ClearSoftMask() {
  if (Back) Back->ClearSoftMask();
}

TPDFCellForm TPDFVantrel::PatternCellForm() { return Back ? Back->PatternCellForm() : TPDFCellForm::None; }

bool TPDFVantrel::BeginPatternCell(int32_t Width, int32_t Height) {
  return Back && Back->BeginPatternCell(Width, Height, PathState());
}

TPDFCellImage TPDFVantrel::EndPatternCell(uint32_t* Pixels) {
  return Back ? Back->EndPatternCell(Pixels, PathState()) : TPDFCellImage{};
}

// ------------------------------------------------------------------ state and clipping

void TPDFVantrel::SetMatrix(const TPDFMatrix& M) {
  Matrix = M;
  if (Back) Back->SetMatrix(M);
}

TPDFMatrix TPDFVantrel::GetMatrix() { return Matrix; }

void TPDFVantrel::SetPageMatrix(const TPDFMatrix& M) {
  // Remembered so that ResendPageMatrix can hand the same matrix to the back end again; it is
  // separate from Matrix, which GetMatrix returns.
  pageMatrix_ = M;
  if (Back) Back->SetPageMatrix(M);
}

void TPDFVantrel::SetColorText(const std::string& Text) {
  if (Back) Back->SetColorText(Text);
}

void TPDFVantrel::SetFillRule(uint8_t Rule) {
  FillRule = Rule;
  if (Back) Back->SetFillRule(Rule);
}

void TPDFVantrel::SetClip(uint8_t Rule) {
  // Goes through the virtual setter, so a watching device sees the rule, and the back end has it
  // before its own SetClip call.
  SetFillRule(Rule);
  // GDI does not clip; without a back end the flags still say what a back end would do.
  if (!Back || Back->Clips()) {
    ClipPending = true;
    ClipChanged = true;
  }
  if (Back) Back->SetClip(Rule);
}

void TPDFVantrel::EndPath() {
  // The back end runs while ClipPending is still set, so it can see that this path is to become a
  // clip; the flag is cleared afterwards.
  if (Back) Back->EndPath(PaintState(), PathState());
  ClipPending = false;
}

// Without a back end the handle is simply the CurrentClip field, which RestoreClip writes back.
TPDFClipHandle TPDFVantrel::SaveClip() { return Back ? Back->SaveClip(PathState()) : CurrentClip; }

void TPDFVantrel::RestoreClip(TPDFClipHandle Handle) {
  if (Back)
    Back->RestoreClip(Handle, PathState());
  else
    CurrentClip = Handle;
}

// Saves nothing of the device's own fields: colours, alphas, line settings and Matrix are not put
// back by RestoreState, so a caller that changed them has to set them again.
void TPDFVantrel::SaveState() {
  if (Back) Back->SaveState();
}

void TPDFVantrel::RestoreState() {
  if (Back) Back->RestoreState();
}

bool TPDFVantrel::GetPathBounds(TPDFRectF& R) {
  R = TPDFRectF{};
  return Back && Back->GetPathBounds(R, PaintState(), PathState());
}

// Each kind of image is freed through its own library table. With the table gone the image is
// skipped, so cells have to be disposed of before the library is released.
void TPDFVantrel::DisposeCell(TPDFCellImage Image) {
  if (Image.Gdip && GDIPlus) GDIPlus->GdipDisposeImage(Image.Gdip);
  if (Image.Cairo && Cairo) Cairo->cairo_surface_destroy(Image.Cairo);
}

TPDFCellImage TPDFVantrel::FindCell(uint64_t Serial, int32_t Color, int32_t Width, int32_t Height) {
  // All four keys must match exactly; a cell is not rescaled to another size. The returned image
  // still belongs to the device and must not be disposed of by the caller.
  for (const TKeptCell& c : cells_)
    if (c.Serial == Serial && c.Color == Color && c.Width == Width && c.Height == Height) return c.Image;
  return {};
}

void TPDFVantrel::KeepCell(uint64_t Serial, int32_t Color, int32_t Width, int32_t Height, TPDFCellImage Image) {
  // Four bytes per pixel, widened before multiplying: 40000 by 40000 needs 6.4 billion bytes, more
  // than 32 bits can hold.
  const int64_t bytes = int64_t(Width) * Height * 4;
  // Tells whether the current fill or stroke cells refer to an image, in which case evicting it
  // would leave them with a freed one.
  auto inUse = [this](TPDFCellImage Image) {
    for (const auto* list : {&FillCells, &StrokeCells})
      for (const TPDFPatternCell& c : *list)
        if (c.Image == Image) return true;
    return false;
  };
  // New cells are appended, so walking from the front drops the oldest first. The index advances
  // only past cells in use, since erasing moves the next one into place. If what remains cannot be
  // evicted, the new cell is kept even though the total exceeds the limit.
  for (size_t i = 0; i < cells_.size() && cellBytes_ + bytes > EngineLimits().MaxPatternCellBytes;) {
    if (inUse(cells_[i].Image)) {
      ++i;
      continue;
    }
    DisposeCell(cells_[i].Image);
    cellBytes_ -= int64_t(cells_[i].Width) * cells_[i].Height * 4;
    cells_.erase(cells_.begin() + ptrdiff_t(i));
  }
  cells_.push_back({Serial, Color, Width, Height, Image});
  cellBytes_ += bytes;
}

void TPDFVantrel::SetPatternCells(bool Stroke, std::vector<TPDFPatternCell> Cells) {
  std::vector<TPDFPatternCell>& list = Stroke ? StrokeCells : FillCells;
  // Cells not marked as owned may be shared with the kept list, so they are left alone here and
  // freed by KeepCell or DropCells.
  for (const TPDFPatternCell& c : list)
    if (c.Owned) DisposeCell(c.Image);
  list = std::move(Cells);
}

// Empties the fill and stroke lists before freeing the kept cells, so that no list entry is left
// pointing at a freed image.
void TPDFVantrel::DropCells() {
  SetPatternCells(false, {});
  SetPatternCells(true, {});
  for (const TKeptCell& c : cells_) DisposeCell(c.Image);
  cells_.clear();
  cellBytes_ = 0;
}

void TPDFVantrel::KeepGDIPlusFont(gp::GpFont* Font) {
  if (Font != nullptr) fonts_.push_back(Font);
}

void TPDFVantrel::SetFillColor(int32_t Color) {
  FillColor = Color;
  // A plain colour ends any pattern in force. The reverse does not hold: SetFillPattern leaves the
  // colour as it was.
  FillPattern = nullptr;
}

void TPDFVantrel::SetStrokeColor(int32_t Color) {
  StrokeColor = Color;
  StrokePattern = nullptr;
}

void TPDFVantrel::SetFillPattern(TVPLPattern* Pattern) { FillPattern = Pattern; }
void TPDFVantrel::SetStrokePattern(TVPLPattern* Pattern) { StrokePattern = Pattern; }
void TPDFVantrel::SetFillAlpha(double Alpha) { FillAlpha = Alpha; }
void TPDFVantrel::SetStrokeAlpha(double Alpha) { StrokeAlpha = Alpha; }

// The stored width is what the back end makes of the request, so LineWidth can differ from the
// value passed in.
void TPDFVantrel::SetLineWidth(double Width) { LineWidth = Back ? Back->PenWidth(Width) : Width; }

void TPDFVantrel::SetLineCap(int32_t Cap) { LineCap = Cap; }
void TPDFVantrel::SetLineJoin(int32_t Join) { LineJoin = Join; }
void TPDFVantrel::SetMiterLimit(double Limit) { MiterLimit = Limit; }

void TPDFVantrel::SetDash(const std::vector<double>& Dashes, double Phase) {
  Dash = Dashes;
  DashPhase = Phase;
}

void TPDFVantrel::SetPenDash(const TGPDashArray& Dashes, double Phase) {
  PenDash = Dashes;
  PenDashPhase = Phase;
}

void TPDFVantrel::SetBlendMode(uint8_t Mode) { BlendMode = Mode; }

// Replaces the current path and leaves the fill rule at 1. Corners are transformed one by one, so
// under a rotating matrix the clip is the turned box and not its upright bounds.
void TPDFVantrel::ClipToBox(const TPDFMatrix& M, double X0, double Y0, double X1, double Y1) {
  // The corners run around the edge: a box from (0, 0) to (10, 5) goes (0, 0), (0, 5), (10, 5),
  // (10, 0). Any crossing order would cut the area into two triangles.
  const double x[4] = {X0, X0, X1, X1}, y[4] = {Y0, Y1, Y1, Y0};
  NewPath();
  for (int i = 0; i < 4; ++i) {
    TPDFPoint p;
    MatrixTransformPoint(M, {x[i], y[i]}, p);
    i == 0 ? MoveTo(p.x, p.y) : LineTo(p.x, p.y);
  }
  ClosePath();
  // Marks the path as a clip first; EndPath then puts it into effect without painting.
  SetClip(1);
  EndPath();
}

}  // namespace engine
