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

#include "engine/render/devices/state/DeviceState.h"
#include "engine/render/devices/state/GlyphMask.h"

namespace platform {
class TCanvas;
class TFont;
}  // namespace platform

namespace engine {

class TPDFDeviceBackEnd;

// The paint state, the path's position and clip flags and the back ends' targets are the device's
// own fields (its bases); each back-end call carries the parts of them it draws with.
class TPDFVantrel : public TPDFBackEndHost, public TPDFDeviceTargets, public TPDFPaintState, public TPDFPathState {
 public:
  TPDFVantrel();
  ~TPDFVantrel() override;
  static std::unique_ptr<TPDFVantrel> Create() { return std::make_unique<TPDFVantrel>(); }

  // Begins the back end the output asks for; answers why it could not (a library that does not
  // load, a bitmap cairo cannot draw on: the device then draws nothing), or empty. EndOutput delivers what the library
  // kinds drew.
  virtual std::string BeginOutput(const TPDFDeviceOutput& Output);
  virtual void EndOutput(const TPDFDeviceOutput& Output);
  // Back ends: GDI on the canvas, or GDI+ on the canvas (or the DC that SetDCOutput gave); GDI+
  // falls back to GDI when it cannot be loaded or started. The canvas must outlive the device.
  void BeginGDI(platform::TCanvas* Canvas);
  void BeginGDIPlus(platform::TCanvas* Canvas, const TGDIPlusSettings& ASettings);
  void SetDCOutput(int32_t Width, int32_t Height, platform::gdi::HDC DC);
  // cairo, loaded from LibraryPath, on the pixels of DC's bitmap (32 bits, top-down); painted white
  // first when ClearToWhite. A library that does not load, or a DC without such pixels, leaves the
  // device without a back end.
  void BeginCairo(platform::gdi::HDC DC, const std::u16string& LibraryPath, bool ClearToWhite);
  // The native renderer library, loaded from LibraryPath, on a DC or on a memory surface of its
  // own; the End calls deliver the page. Without the library the device draws nothing.
  void BeginNPLROnDC(platform::gdi::HDC DC, const std::u16string& LibraryPath, bool Flag);
  void BeginNPLRMemory(int32_t Width, int32_t Height, const std::u16string& LibraryPath);
  void EndNPLROnDC(platform::gdi::HDC DC);
  void EndNPLRMemory(void* Bits, int32_t Width, int32_t BitsPerPixel, int32_t Height);
  // GDI+ for coding only, without drawing: loads the library Codec names (its GDIPlusPath, else
  // gdiplus.dll), borrowing a copy the process has loaded when its ReuseLoadedGDIPlus is set, starts
  // it as its GDIPlusStartupMode says (as BeginGDIPlus does) and finds the BMP encoder; when any of
  // that fails GDIPlus stays nil and BmpEncoderClsid zero. A device that already has GDI+ is left as
  // it is; the device's own Settings are not changed.
  void StartGDIPlusCodecs(const TGDIPlusSettings& Codec);
  // The same for the library at DllPath, borrowing a copy the process has loaded, always started.
  void StartGDIPlusCodecs(const std::u16string& DllPath = u"gdiplus.dll");
  // Shuts down the GDI+ this device started and frees its table (drawing on it falls back to GDI).
  void StopGDIPlusCodecs() override;
  // Re-encodes the image at Source's position into Dest with the encoder; false when there is no
  // GDI+, the image cannot be loaded or the save fails. Neither stream is rewound.
  bool EncodeImageStream(platform::TStream& Source, platform::TStream& Dest,
                         const platform::gdiplus::CLSID& EncoderClsid);
  // Re-encodes the image as a 1-bit CCITT Group 4 TIFF; false, with Dest untouched, when GDI+ has no
  // TIFF encoder.
  bool EncodeMonochromeTIFF(platform::TStream& Source, platform::TStream& Dest);
  // GDI+ quality modes for paths and for images; Blend says the image is drawn smaller than its
  // pixels along either of its axes, or enlarged less than twice along both, where nearest neighbour
  // would drop pixels or double some and not others.
  void ApplyPathQuality() override;
  void ApplyImageQuality(bool Blend = false) override;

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
  // multi-page one, stretched into the rectangle; false (nothing drawn) when GDI+ cannot load it or
  // has no such page.
  bool DrawImageStream(platform::TStream& Data, int32_t Frame, double X, double Y, double Width, double Height,
                       bool UseICM);
  // Encoded image bytes (PNG, BMP, JPEG, whatever GDI+ reads) on the parallelogram; GDI+ only.
  void DrawImageData(platform::TStream& Data, double A, double B, double C, double D, double E, double F);
  // A decoded 24-bit picture on the parallelogram, drawn as its BMP encoding would be by
  // DrawImageData; false when the back end takes encoded data only (nothing is drawn then).
  bool DrawImageBitmap(const platform::TBitmap& Bitmap, double A, double B, double C, double D, double E, double F);
  // GDI+ only: as DrawImageData, with the colours from KeyLow to KeyHigh (0x00RRGGBB, each channel
  // bounded separately) transparent.
  void DrawColorKeyedImage(platform::TStream& Data, int32_t SourceWidth, double A, double B, double C, double D,
                           double E, double F, int32_t SourceHeight, uint32_t KeyLow, uint32_t KeyHigh);
  // The native library only: rows of pixels (formats 0 = 32, 1 = 24, 2 = 8, 3 = 1 bit per pixel)
  // on the unit square of Matrix; the paint state is set even when RowBytes is 0.
  void DrawPixelsNPLR(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format,
                      bool Interpolate);
  // The same with palette indexes (formats 4 = 8 and 5 = 1 bit per pixel) into Palette's entries of
  // blue, green, red and alpha bytes.
  void DrawPalettePixelsNPLR(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format,
                             bool Interpolate, const void* Palette);
  // The native library only: the current fill (a colour, a tiling or a shading) painted through a
  // 1-bit stencil on the unit square of Matrix, Lookup's entries saying which samples paint. Format
  // is not read.
  void FillImageMaskNPLR(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format,
                         const void* Lookup, bool Interpolate);
  // The installed font Font at an em of 1000 pixels, made for this device and kept by it; nil where
  // the device draws no glyphs of its own (DrawsSystemGlyphs). DrawSystemGlyph draws one of its
  // characters filled with the fill colour, its glyph space (1000 units per em, y upward) mapped
  // to the device by M.
  void* MakeSystemFont(const platform::TFont& Font);
  void DrawSystemGlyph(void* Font, uint16_t Code, const TPDFMatrix& M);
  // GDI+ fonts made for this device by others (the installed-font rasterizers); deleted before
  // GDI+ is released, so none outlives the start it was made under.
  void KeepGDIPlusFont(platform::gdiplus::GpFont* Font) override;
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
  virtual void SetColorText(const std::string& Text);

  // Clipping and saved state.
  virtual void SetClip(uint8_t Rule);
  virtual void EndPath();
  // Intersects the clip with the box (X0, Y0)-(X1, Y1) mapped through M, as a path of its four corners.
  void ClipToBox(const TPDFMatrix& M, double X0, double Y0, double X1, double Y1) override;
  virtual TPDFClipHandle SaveClip();
  virtual void RestoreClip(TPDFClipHandle Handle);
  void SaveState() override;
  void RestoreState() override;
  // The area the current path covers, widened by the line width; false when the device cannot tell.
  virtual bool GetPathBounds(TPDFRectF& R);

  // Patterns and shadings.
  // The sh operator: the current clip's bounds become the path, filled with the fill pattern.
  virtual void FillClipWithBrush();
  // The visible clip's bounds on the device; false on back ends other than GDI+ and cairo.
  bool GetVisibleClipBounds(TPDFRectF& R);
  void DisposeCell(TPDFCellImage Image);
  // The cells kept for a tiling pattern drawn in one colour at one size; empty when none.
  TPDFCellImage FindCell(uint64_t Serial, int32_t Color, int32_t Width, int32_t Height);
  // Replaces the fill's (or the stroke's) cells, disposing of the owned ones they replace.
  void SetPatternCells(bool Stroke, std::vector<TPDFPatternCell> Cells);
  // Keeps a cell (the device disposes of it), dropping the oldest past the byte limit.
  void KeepCell(uint64_t Serial, int32_t Color, int32_t Width, int32_t Height, TPDFCellImage Image);
  // The sh operator on the native library: the fill shading drawn over the clip.
  void PaintShadingNPLR();

  // Transparency, as the content asks for it; each back end composes it its own way, or not at all.
  // Nothing of what comes next can show (everything is clipped away).
  virtual bool NothingVisible();
  // Whether groups (and the page as a group) are composed apart at all.
  virtual bool ComposesGroups();
  // Pixels of one surface a group or soft mask is composed on here: those visible, or more where
  // the back end composes over its whole target.
  int64_t CompositionPixels();
  // Begins a group; after an answer of Whole or AsItIs the content is drawn and EndGroup(Drawn)
  // ends it, Drawn false when the drawing ended in an error.
  virtual TPDFGroupDrawing BeginGroup(const TPDFGroupRequest& Group);
  virtual void EndGroup(bool Drawn);
  // Whether soft masks are composed; elsewhere the content under a mask paints unmasked.
  virtual bool ComposesSoftMasks();
  // Begins drawing a soft mask's group (the device clips to its box); false when the device draws
  // no such group now. EndSoftMask(Drawn) makes what was drawn the mask, with the box placed by
  // Placement (the transformation as the drawing ended); ApplySoftMask puts it in
  // force, once the state saved around the drawing is restored. ClearSoftMask ends the mask in force.
  virtual bool BeginSoftMask(const TPDFSoftMaskRequest& Request);
  virtual void EndSoftMask(bool Drawn, const TPDFMatrix& Placement);
  virtual void ApplySoftMask();
  virtual void ClearSoftMask();
  // Tiling cells: BeginPatternCell makes a transparent Width x Height cell the target (false when it
  // cannot); EndPatternCell puts the target back and answers the cell (Images form; the caller's,
  // DisposeCell), or writes its Width x Height pixels to Pixels when given (Pixels form).
  virtual TPDFCellForm PatternCellForm();
  virtual bool BeginPatternCell(int32_t Width, int32_t Height);
  virtual TPDFCellImage EndPatternCell(uint32_t* Pixels);
  // Whether installed fonts' glyphs are drawn by the device itself (PrepareDevice prepares them).
  virtual bool DrawsSystemGlyphs();
  // Glyphs through coverage masks. GlyphMaskMode names how the back end rasterizes masks now, for
  // the key of a kept mask; 0 when the paint in force cannot go through one (a pattern, a fill alpha,
  // a pending clip, a back end without masks). RasterizeGlyphMask fills an outline given in mask
  // pixels into Mask (its size and stride set); PaintGlyphMask paints the fill colour through Mask
  // with its pixel (0, 0) on device pixel (X, Y). False where nothing was done.
  uint32_t GlyphMaskMode();
  bool RasterizeGlyphMask(const TPDFGenericShape& Outline, TPDFGlyphMask& Mask);
  bool PaintGlyphMask(const TPDFGlyphMask& Mask, int32_t X, int32_t Y);
  // Segments of the path being built, and the most any path had: text showing paints its path in
  // parts when it grows past EngineLimits().MaxTextPathSegments.
  int64_t PathSegments = 0;
  int64_t PeakPathSegments = 0;

  uint8_t BackEnd = BackEndNone;
  double PageHeight = 0;
  uintptr_t GdiplusToken = 0;
  platform::gdiplus::CLSID BmpEncoderClsid{}, PngEncoderClsid{};
  bool StartedGDIPlus = false;
  platform::gdiplus::NotificationUnhookProc NotificationUnhook = nullptr;
  uintptr_t HookToken = 0;

  // The paint state and the path state the back-end calls carry.
  const TPDFPaintState& PaintState() const { return *this; }
  TPDFPathState& PathState() { return *this; }

 protected:
  // The back end a device uses is the one it is handed here: a device that watches its back ends
  // wraps them.
  virtual std::unique_ptr<TPDFDeviceBackEnd> AdoptBackEnd(std::unique_ptr<TPDFDeviceBackEnd> Made);
  // Makes Made (or none) the back end.
  void UseBackEnd(std::unique_ptr<TPDFDeviceBackEnd> Made);
  std::unique_ptr<TPDFDeviceBackEnd> Back;

 private:
  std::string cairoFailure_;  // why the last BeginCairo made no back end
  void CountSegment() {
    if (++PathSegments > PeakPathSegments) PeakPathSegments = PathSegments;
  }
  // The DC this device made over its canvas's bitmap (0 when none).
  platform::gdi::HDC CanvasDC() override;
  void ResendPageMatrix() override { SetPageMatrix(pageMatrix_); }
  void GiveUpGDIPlus();
  // Frees the GDI+ drawing objects and shuts down a GDI+ this device started.
  void ReleaseGDIPlus();
  bool SaveImage(platform::TStream& Source, platform::TStream& Dest, const platform::gdiplus::CLSID& Encoder,
                 const platform::gdiplus::EncoderParameters* Params);
  struct TKeptCell {
    uint64_t Serial = 0;
    int32_t Color = 0, Width = 0, Height = 0;
    TPDFCellImage Image;
  };
  std::vector<TKeptCell> cells_;
  int64_t cellBytes_ = 0;
  void DropCells() override;
  platform::gdi::HDC canvasDC_ = 0;
  std::vector<platform::gdiplus::GpFont*> fonts_;
  TPDFMatrix pageMatrix_{1, 0, 0, 1, 0, 0};
};

}  // namespace engine
