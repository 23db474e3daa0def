// What the device hands its back ends: the paint, the path's position and the clip flags in force
// (passed in the calls that use them), the targets the back ends draw on (the GDI+ graphics and
// path, the cairo context, the native library's renderer), and the few calls a back end makes back
// through the device. The device keeps all of it; a back end sees it only here, so that the back
// ends never depend on the device itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/render/devices/libraries/GDIPlus.h"
#include "engine/render/devices/libraries/RendererLibraries.h"
#include "engine/render/devices/state/GenericCanvas.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "platform/gdi/GdiTypes.h"

namespace platform {
class TCanvas;
}  // namespace platform

namespace engine {

class TVPLPattern;
class TVPLSoftmask;

// A saved clip of the device; 0 is "no snapshot".
using TPDFClipHandle = uintptr_t;

struct TPDFRectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
};

// The pixels of a drawn tiling cell in the terms of the back end that drew it: a GDI+ image or a
// cairo image surface (premultiplied either way).
struct TPDFCellImage {
  platform::gdiplus::GpImage* Gdip = nullptr;
  cairo_surface_t* Cairo = nullptr;
  explicit operator bool() const { return Gdip != nullptr || Cairo != nullptr; }
  bool operator==(const TPDFCellImage&) const = default;
};

// A drawn tiling cell as the next paint uses it: its pixels (owned by the device), where they land
// on the device, and whether they repeat or paint once.
struct TPDFPatternCell {
  TPDFCellImage Image;
  int32_t Width = 0, Height = 0;
  TPDFMatrix ToDevice{1, 0, 0, 1, 0, 0};
  bool Tiled = true;
  bool Owned = false;  // drawn for one paint: the device disposes of it with the next cells
};

// What BeginCellTarget put aside of the page's drawing, for EndCellTarget to bring back.
struct TPDFCellTargetSave {
  platform::gdiplus::GpGraphics* Graphics = nullptr;
  platform::gdiplus::GpPath* Path = nullptr;
  TPDFCellImage Image;
  cairo_surface_t* Surface = nullptr;
  cairo_t* Context = nullptr;
  bool KnockoutActive = false;
  cairo_surface_t* SoftMask = nullptr;
  TPDFClipHandle CurrentClip = 0;
  bool ClipChanged = true, ClipPending = false, PathDrawable = false;
  double CurrentX = 0, CurrentY = 0;
};

// Where a device draws a page, as the renderer's output kind says: a canvas (kind 0), a DC of
// Width x Height (kind 8), a DC or the library's own memory surface for the library kinds (10 to 13
// and 15, loading the library from LibraryPath); EndOutput delivers kind 15's page into Bits.
struct TPDFDeviceOutput {
  uint8_t Kind = 0;
  platform::TCanvas* Canvas = nullptr;
  const TGDIPlusSettings* Settings = nullptr;
  int32_t Width = 0, Height = 0;
  platform::gdi::HDC DC = 0;
  std::u16string LibraryPath;
  bool Flag = false;
  void* Bits = nullptr;
  int32_t BitsPerPixel = 0;
  platform::TStream* Stream = nullptr;  // kind 9's page (not owned)
};

// A transparency group as the content asks for it, with the state it is drawn in.
struct TPDFGroupRequest {
  bool Transparency = false, Knockout = false, Isolated = false;
  double FillAlpha = 1, StrokeAlpha = 1;
  uint8_t BlendMode = 0;
  bool Page = false;  // the page itself, composed apart and then laid on the paper
};

// How the content of a group is drawn after BeginGroup.
enum class TPDFGroupDrawing : uint8_t {
  None,   // not at all: nothing of it could show
  Plain,  // as plain content: the device composes no group here, and EndGroup is not called
  Whole,  // opaque, in the normal mode, without the soft mask: alpha, mode and mask apply to the whole
  AsItIs  // in the state in force (a knockout group)
};

// A soft mask's group as the device draws it: Mask gives the kind (and the transfer), Box (when
// HasBox) the group's box in the space that Matrix places on the device, Backdrop the colour a
// luminosity mask's group is drawn on (red, green and blue in 0..1).
struct TPDFSoftMaskRequest {
  TVPLSoftmask* Mask = nullptr;
  bool Transparency = false, Knockout = false, Isolated = false;
  double Backdrop[3] = {0, 0, 0};
  bool HasBox = false;
  double Box[4] = {0, 0, 0, 0};
  TPDFMatrix Matrix{1, 0, 0, 1, 0, 0};
};

// How a device takes the cells of tiling patterns: drawn into images the device keeps and paints
// with, read back as pixels the pattern keeps, or not at all.
enum class TPDFCellForm : uint8_t { None, Images, Pixels };

// The paint a path, image or glyph is drawn with, as the renderer last set it.
struct TPDFPaintState {
  int32_t FillColor = 0;
  int32_t StrokeColor = 0;
  double LineWidth = 0;
  int32_t LineCap = 0;
  int32_t LineJoin = 0;
  double MiterLimit = 0;
  TGPDashArray PenDash;
  double PenDashPhase = 0;
  std::vector<double> Dash;
  double DashPhase = 0;
  double StrokeAlpha = 1.0;
  double FillAlpha = 1.0;
  uint8_t BlendMode = 0;
  uint8_t FillRule = 0;
  // The image being drawn asks to be smoothed when enlarged (its /Interpolate).
  bool ImageInterpolate = false;
  // Names the pixels of the image being drawn for the render (0: no name): draws of one identity
  // show the same pixels, so a back end that converts pictures may keep one conversion of each.
  uint64_t ImageIdentity = 0;
  TVPLPattern* FillPattern = nullptr;
  TVPLPattern* StrokePattern = nullptr;
  // Pattern space to the device for the fill and stroke patterns: the pattern's matrix, then the
  // default space of the content that chose it (the page, or a form's space at Do), then the device;
  // for sh the current transformation. Set with the patterns.
  TPDFMatrix FillPatternMatrix{1, 0, 0, 1, 0, 0};
  TPDFMatrix StrokePatternMatrix{1, 0, 0, 1, 0, 0};
  // The drawn cells of tiling fill and stroke patterns (GDI+, cairo); empty paints nothing.
  std::vector<TPDFPatternCell> FillCells, StrokeCells;
  TPDFMatrix Matrix{0, 0, 0, 0, 0, 0};
};

// The path's current point and the clip flags: a back end reads them where a segment starts or a
// paint ends, and changes them where it takes a clip, saves one or draws a cell apart.
struct TPDFPathState {
  double CurrentX = 0, CurrentY = 0;
  // A clip path waits for the paint or path end that makes it take effect.
  bool ClipPending = false;
  // The clip changed since it was last saved (a save must take a new snapshot).
  bool ClipChanged = true;
  TPDFClipHandle CurrentClip = 0;
  // No coordinate of the path is too far out for the clip to take it.
  bool PathDrawable = false;
};

// What the back ends draw on and with; the device owns it and the back end it begins works on it.
struct TPDFDeviceTargets {
  // The back ends, by the device's BackEnd value.
  enum : uint8_t { BackEndNone = 0, BackEndGDI = 1, BackEndGDIPlus = 2, BackEndHTML = 3, BackEndCairo = 4 };
  static constexpr uint8_t BackEndNPLR = 5;

  // Where the device records what it could not draw; nil records nothing.
  TPDFDiagnostics* Diagnostics = nullptr;
  // Bytes of the pictures the back end has made of its own to draw images (surfaces converted from
  // them, and the like): work the renderer counts against the page's budget as it counts decoding.
  int64_t PictureBytesMade = 0;
  TGDIPlusSettings Settings;
  bool PrinterPassThrough = false;
  // Point-array mode (PointArrayPaths, GDI+): the path is collected here, GDI+ point types beside the
  // points (0 start, 1 line, 3 Bézier, 0x80 closes the figure), and made a GDI+ path only when it is
  // painted or ended.
  bool PointArrayPaths = false;
  std::vector<platform::gdiplus::GpPointF> PathPoints;
  std::vector<uint8_t> PathTypes;
  int32_t PathPointCount = 0;

  platform::TCanvas* Canvas = nullptr;
  std::unique_ptr<TNVPLGDIPlus> GDIPlus;
  platform::gdiplus::GpGraphics* Graphics = nullptr;
  platform::gdiplus::GpPath* Path = nullptr;
  std::vector<platform::gdiplus::GpRegion*> ClipRegions = std::vector<platform::gdiplus::GpRegion*>(100, nullptr);
  int32_t ClipRegionCount = 0;
  bool DCOutput = false;
  int32_t DCOutputWidth = 0, DCOutputHeight = 0;
  platform::gdi::HDC OutputDC = 0;

  std::unique_ptr<TCairoDLL> Cairo;
  cairo_surface_t* CairoSurface = nullptr;
  cairo_t* CairoContext = nullptr;
  std::unique_ptr<TVarnettePDFLibraryNPLR> NPLR;
  NPLRRendererHandle NPLRRenderer = nullptr;
};

// The calls a back end makes back through the device: paths it draws as the content would (so that
// the device's point and counters follow, and a device that watches its back end sees them), and the
// services the device keeps for every back end.
class TPDFBackEndHost : public TPDFGenericCanvas {
 public:
  // Intersects the clip with the box (X0, Y0)-(X1, Y1) mapped through M, as a path of its four corners.
  virtual void ClipToBox(const TPDFMatrix& M, double X0, double Y0, double X1, double Y1) = 0;
  virtual void SaveState() = 0;
  virtual void RestoreState() = 0;
  // Hands the page's matrix to the back end again (a renderer it has just made starts without it).
  virtual void ResendPageMatrix() = 0;
  // The DC over the canvas's bitmap, or the caller's DC of a DC output.
  virtual platform::gdi::HDC CanvasDC() = 0;
  // GDI+ quality modes for paths and for images (Blend: the image is shrunk or enlarged less than twice).
  virtual void ApplyPathQuality() = 0;
  virtual void ApplyImageQuality(bool Blend) = 0;
  // A GDI+ font the device deletes before GDI+ is released.
  virtual void KeepGDIPlusFont(platform::gdiplus::GpFont* Font) = 0;
  // Shuts down the GDI+ the device started for coding.
  virtual void StopGDIPlusCodecs() = 0;
  // Disposes of every tiling cell the device keeps, before the library that made them goes.
  virtual void DropCells() = 0;
};

}  // namespace engine
