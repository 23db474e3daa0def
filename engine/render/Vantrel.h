// The drawing device of every output kind except EPS. Until a back end is begun it draws nothing:
// it keeps the path's current point, the transformation and the paint state the renderer sets, so
// that the state is there for the back ends and can be observed.
//
// The setters and clip calls are virtual so that a device can watch them (the recording device of the
// trace tool and the tests); the renderer calls them once per paint, where a virtual call is noise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/GDIPlus.h"
#include "engine/render/GenericCanvas.h"
#include "engine/render/RenderSettings.h"
#include "platform/gdi/GdiTypes.h"

namespace platform {
class TCanvas;
}

namespace engine {

class TVPLPattern;

// A saved clip of the device; 0 is "no snapshot".
using TPDFClipHandle = uintptr_t;

struct TPDFRectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
};

class TPDFVantrel : public TPDFGenericCanvas {
 public:
  enum : uint8_t { BackEndNone = 0, BackEndGDI = 1, BackEndGDIPlus = 2, BackEndHTML = 3, BackEndCairo = 4 };
  static constexpr uint8_t BackEndNPLR = 5;

  TPDFVantrel();
  ~TPDFVantrel() override;
  static std::unique_ptr<TPDFVantrel> Create() { return std::make_unique<TPDFVantrel>(); }

  // Back ends: GDI on the canvas, or GDI+ on the canvas (or the DC that SetDCOutput gave); GDI+
  // falls back to GDI when it cannot be loaded or started. The canvas must outlive the device.
  void BeginGDI(platform::TCanvas* Canvas);
  void BeginGDIPlus(platform::TCanvas* Canvas, const TGDIPlusSettings& ASettings);
  void SetDCOutput(int32_t Width, int32_t Height, platform::gdi::HDC DC);
  // GDI+ for coding only, without drawing: loads DllPath (borrowing a copy the process has loaded),
  // starts it and finds the BMP encoder; when any of that fails GDIPlus stays nil and
  // BmpEncoderClsid zero. A device that already has GDI+ is left as it is.
  void StartGDIPlusCodecs(const std::u16string& DllPath = u"gdiplus.dll");
  // Shuts down the GDI+ this device started and frees its table (drawing on it falls back to GDI).
  void StopGDIPlusCodecs();
  // Re-encodes the image at Source's position into Dest with the encoder; false when there is no
  // GDI+, the image cannot be loaded or the save fails. Neither stream is rewound.
  bool EncodeImageStream(platform::TStream& Source, platform::TStream& Dest,
                         const platform::gdiplus::CLSID& EncoderClsid);
  // Re-encodes the image as a 1-bit CCITT Group 4 TIFF; false, with Dest untouched, when GDI+ has no
  // TIFF encoder.
  bool EncodeMonochromeTIFF(platform::TStream& Source, platform::TStream& Dest);
  // GDI+ quality modes for paths and for images.
  void ApplyPathQuality();
  void ApplyImageQuality();

  // Path building: the current point follows the segments.
  void NewPath() override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void QuadCurveTo(double X1, double Y1, double X2, double Y2) override;
  void ClosePath() override;
  // Paints end the path; a pending clip takes effect with them.
  void Stroke() override;
  void Fill() override;
  void FillAndStroke() override;
  void DrawImage(platform::TGraphic* Graphic, double& A, double& B, double& C, double& D, double& E,
                 double& F) override;
  // Images. Placement by a rectangle (X, Y, Width, Height) or by three points: (A, B) where the
  // image's top-left corner lands, (C, D) its top-right and (E, F) its bottom-left, in device units.
  // Data streams are read from their beginning and left positioned anywhere.
  // The bitmap stretched into the rectangle (GDI copies, GDI+ draws through an encoded copy).
  void DrawBitmap(platform::TBitmap& Bitmap, double X, double Y, double Width, double Height);
  // GDI+ only: an encoded image (with colour management when UseICM), page Frame (from 1) of a
  // multi-page one, stretched into the rectangle; nothing when GDI+ cannot load it or has no such page.
  void DrawImageStream(platform::TStream& Data, int32_t Frame, double X, double Y, double Width, double Height,
                       bool UseICM);
  // Encoded image bytes (PNG, BMP, JPEG, whatever GDI+ reads) on the parallelogram; GDI+ only.
  void DrawImageData(platform::TStream& Data, double A, double B, double C, double D, double E, double F);
  // GDI+ only: as DrawImageData, with the colours from KeyLow to KeyHigh (0x00RRGGBB, each channel
  // bounded separately) transparent.
  void DrawColorKeyedImage(platform::TStream& Data, int32_t SourceWidth, double A, double B, double C, double D,
                           double E, double F, int32_t SourceHeight, uint32_t KeyLow, uint32_t KeyHigh);
  // GDI+ only: the character Code of Font filled with the fill colour, its glyph space (1000 units
  // per em, y upward) mapped to the device by M.
  void DrawGlyphGDIPlus(platform::gdiplus::GpFont* Font, uint16_t Code, const TPDFMatrix& M);
  // GDI+ fonts made for this device by others (the installed-font rasterizers); deleted before
  // GDI+ is released, so none outlives the start it was made under.
  void KeepGDIPlusFont(platform::gdiplus::GpFont* Font);
  // Distinct for every device made in the process: rasterizers that keep GDI+ objects of a device
  // know by it whether they are drawing on the same one.
  const uint64_t Serial;

  void SetMatrix(const TPDFMatrix& M) override;
  TPDFMatrix GetMatrix() override;
  virtual void SetPageMatrix(const TPDFMatrix& M);

  // Paint state.
  virtual void SetFillColor(int32_t Color);
  virtual void SetStrokeColor(int32_t Color);
  virtual void SetFillPattern(TVPLPattern* Pattern);
  virtual void SetStrokePattern(TVPLPattern* Pattern);
  virtual void SetFillAlpha(double Alpha);
  virtual void SetStrokeAlpha(double Alpha);
  virtual void SetLineWidth(double Width);
  virtual void SetLineCap(int32_t Cap);
  virtual void SetLineJoin(int32_t Join);
  virtual void SetMiterLimit(double Limit);
  virtual void SetDash(const std::vector<double>& Dashes, double Phase);
  virtual void SetPenDash(const TGPDashArray& Dashes, double Phase);
  virtual void SetBlendMode(uint8_t Mode);
  virtual void SetFillRule(uint8_t Rule);
  // The PostScript colour text that EPS output writes before each paint. This device paints with
  // colour values and ignores it; EPS renders reach it only while no EPS writer takes their paint.
  virtual void SetColorText(const std::string& Text) { (void)Text; }

  // Clipping and saved state.
  virtual void SetClip(uint8_t Rule);
  virtual void EndPath();
  virtual TPDFClipHandle SaveClip();
  virtual void RestoreClip(TPDFClipHandle Handle);
  virtual void SaveState();
  virtual void RestoreState();
  // The area the current path covers, widened by the line width; false when the device cannot tell.
  virtual bool GetPathBounds(TPDFRectF& R);

  double CurrentX = 0, CurrentY = 0;
  TGDIPlusSettings Settings;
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
  uint8_t BackEnd = BackEndNone;
  double StrokeAlpha = 1.0;
  double FillAlpha = 1.0;
  uint8_t BlendMode = 0;
  uint8_t FillRule = 0;
  bool ClipPending = false;
  bool ClipChanged = true;
  TPDFClipHandle CurrentClip = 0;
  TVPLPattern* FillPattern = nullptr;
  TVPLPattern* StrokePattern = nullptr;
  double PageHeight = 0;
  TPDFMatrix Matrix{0, 0, 0, 0, 0, 0};
  bool PathDrawable = false;
  bool PrinterPassThrough = false;
  bool PointArrayPaths = false;

  platform::TCanvas* Canvas = nullptr;
  std::unique_ptr<TNVPLGDIPlus> GDIPlus;
  platform::gdiplus::GpGraphics* Graphics = nullptr;
  uintptr_t GdiplusToken = 0;
  platform::gdiplus::GpPath* Path = nullptr;
  std::vector<platform::gdiplus::GpRegion*> ClipRegions;
  int32_t ClipRegionCount = 0;
  platform::gdiplus::CLSID BmpEncoderClsid{}, PngEncoderClsid{};
  bool StartedGDIPlus = false;
  platform::gdiplus::NotificationUnhookProc NotificationUnhook = nullptr;
  uintptr_t HookToken = 0;
  bool DCOutput = false;
  int32_t DCOutputWidth = 0, DCOutputHeight = 0;
  platform::gdi::HDC OutputDC = 0;

 private:
  // The DC this device made over its canvas's bitmap (0 when none).
  platform::gdi::HDC CanvasDC();
  void GiveUpGDIPlus();
  // Frees the GDI+ drawing objects and shuts down a GDI+ this device started.
  void ReleaseGDIPlus();
  // Loads Data through GDI+ and calls Draw with the image; false when nothing could be loaded.
  bool WithImage(platform::TStream& Data, bool UseICM,
                 const std::function<void(platform::gdiplus::GpImage* Image)>& Draw);
  bool SaveImage(platform::TStream& Source, platform::TStream& Dest, const platform::gdiplus::CLSID& Encoder,
                 const platform::gdiplus::EncoderParameters* Params);
  void PreparePath();
  // Paints the GDI+ path: 1 fill, 2 stroke, 3 both; then applies a pending clip and frees the path.
  void PaintGDIPlus(int Paint);
  void PaintGDI(int Paint);
  uint32_t ARGB(int32_t Color, double Alpha) const;
  platform::gdi::HDC canvasDC_ = 0;
  std::vector<platform::gdiplus::GpFont*> fonts_;
};

}  // namespace engine
