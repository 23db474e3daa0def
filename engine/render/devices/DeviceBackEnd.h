// What draws for the device: one class per back end (GDI, GDI+, cairo, the native library), each
// reading the paint state, the path's current point and the clip flags from the device it serves.
// The device keeps the state and the order of calls; a back end only turns them into its own drawing.
// A new back end is a new class here: the content and the renderer never see one.
//
// Every call has a default that draws nothing, so a back end implements what it can do.
#pragma once

#include <cstdint>
#include <string>

#include "engine/render/devices/GlyphMask.h"
#include "engine/render/devices/Vantrel.h"

namespace engine {

class TPDFDeviceBackEnd {
 public:
  explicit TPDFDeviceBackEnd(TPDFVantrel& Device) : D(Device) {}
  virtual ~TPDFDeviceBackEnd() = default;
  TPDFDeviceBackEnd(const TPDFDeviceBackEnd&) = delete;
  TPDFDeviceBackEnd& operator=(const TPDFDeviceBackEnd&) = delete;

  // The device's BackEnd value for this back end.
  virtual uint8_t Kind() const = 0;

  // Path building; the device moves the current point.
  virtual void NewPath() {}
  virtual void MoveTo(double X, double Y) { (void)X, (void)Y; }
  virtual void LineTo(double X, double Y) { (void)X, (void)Y; }
  virtual void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
    (void)X1, (void)Y1, (void)X2, (void)Y2, (void)X3, (void)Y3;
  }
  // Told after the device drew a quadratic segment as a cubic one.
  virtual void QuadCurveTo(double X1, double Y1, double X2, double Y2) { (void)X1, (void)Y1, (void)X2, (void)Y2; }
  virtual void ClosePath() {}
  // 1 fill, 2 stroke, 3 both; the path ends, and a pending clip takes effect (or is dropped).
  virtual void Paint(int Paint) {
    (void)Paint;
    D.ClipPending = false;
  }
  virtual void DrawImage(platform::TGraphic* Graphic, double& A, double& B, double& C, double& Dv, double& E,
                         double& F) {
    (void)Graphic, (void)A, (void)B, (void)C, (void)Dv, (void)E, (void)F;
  }

  // State the device has set, for back ends that keep their own copy or watch it.
  virtual void SetMatrix(const TPDFMatrix& M) { (void)M; }
  virtual void SetPageMatrix(const TPDFMatrix& M) { (void)M; }
  virtual void SetFillRule(uint8_t Rule) { (void)Rule; }
  virtual void SetColorText(const std::string& Text) { (void)Text; }
  // The pen width the back end draws a line of Width with.
  virtual double PenWidth(double Width) { return Width; }

  // Clipping: whether a clip path clips at all, then what SetClip and EndPath do with it.
  virtual bool Clips() { return true; }
  virtual void SetClip(uint8_t Rule) { (void)Rule; }
  virtual void EndPath() {}
  virtual TPDFClipHandle SaveClip() { return D.CurrentClip; }
  virtual void RestoreClip(TPDFClipHandle Handle) { D.CurrentClip = Handle; }
  virtual void SaveState() {}
  virtual void RestoreState() {}
  virtual bool GetPathBounds(TPDFRectF& R) {
    R = TPDFRectF{};
    return false;
  }
  virtual bool GetVisibleClipBounds(TPDFRectF& R) {
    R = TPDFRectF{};
    return false;
  }
  // The sh operator: makes the path one over the visible clip; false where nothing is to be filled.
  virtual bool PathOverClip() { return true; }
  virtual void PaintShading() {}

  // Images.
  virtual void DrawBitmap(platform::TBitmap& Bitmap, double X, double Y, double Width, double Height) {
    (void)Bitmap, (void)X, (void)Y, (void)Width, (void)Height;
  }
  virtual bool DrawImageStream(platform::TStream& Data, int32_t Frame, double X, double Y, double Width, double Height,
                               bool UseICM) {
    (void)Data, (void)Frame, (void)X, (void)Y, (void)Width, (void)Height, (void)UseICM;
    return false;
  }
  virtual void DrawImageData(platform::TStream& Data, double A, double B, double C, double Dv, double E, double F) {
    (void)Data, (void)A, (void)B, (void)C, (void)Dv, (void)E, (void)F;
  }
  // A decoded 24-bit picture drawn as DrawImageData draws its BMP encoding, without the encoding;
  // false (nothing drawn) where the back end reads encoded data only.
  virtual bool DrawImageBitmap(const platform::TBitmap& Bitmap, double A, double B, double C, double Dv, double E,
                               double F) {
    (void)Bitmap, (void)A, (void)B, (void)C, (void)Dv, (void)E, (void)F;
    return false;
  }
  virtual void DrawColorKeyedImage(platform::TStream& Data, int32_t SourceWidth, double A, double B, double C,
                                   double Dv, double E, double F, int32_t SourceHeight, uint32_t KeyLow,
                                   uint32_t KeyHigh) {
    (void)Data, (void)SourceWidth, (void)A, (void)B, (void)C, (void)Dv, (void)E, (void)F, (void)SourceHeight,
        (void)KeyLow, (void)KeyHigh;
  }
  virtual void DrawPixels(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format,
                          bool Interpolate) {
    (void)Pixels, (void)RowBytes, (void)Width, (void)Height, (void)Format, (void)Interpolate;
  }
  virtual void DrawPalettePixels(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format,
                                 bool Interpolate, const void* Palette) {
    (void)Pixels, (void)RowBytes, (void)Width, (void)Height, (void)Format, (void)Interpolate, (void)Palette;
  }
  virtual void FillImageMask(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, bool Interpolate,
                             const void* Lookup) {
    (void)Pixels, (void)RowBytes, (void)Width, (void)Height, (void)Interpolate, (void)Lookup;
  }

  // Glyphs through coverage masks: how the back end rasterizes now (0 when it paints no masks),
  // an outline given in mask pixels filled into Mask's bits (its size and stride set), and a mask
  // painted with the fill colour with its pixel (0, 0) on device pixel (X, Y).
  virtual uint32_t GlyphMaskMode() { return 0; }
  virtual bool RasterizeGlyphMask(const TPDFGenericShape& Outline, TPDFGlyphMask& Mask) {
    (void)Outline, (void)Mask;
    return false;
  }
  virtual bool PaintGlyphMask(const TPDFGlyphMask& Mask, int32_t X, int32_t Y) {
    (void)Mask, (void)X, (void)Y;
    return false;
  }

  // Installed fonts' glyphs.
  virtual bool DrawsSystemGlyphs() { return false; }
  virtual void* MakeSystemFont(const platform::TFont& Font) {
    (void)Font;
    return nullptr;
  }
  virtual void DrawSystemGlyph(void* Font, uint16_t Code, const TPDFMatrix& M) { (void)Font, (void)Code, (void)M; }

  // Transparency and tiling cells, as the device's calls of the same names describe them.
  virtual bool NothingVisible() { return false; }
  virtual bool ComposesGroups() { return false; }
  // Pixels of one surface a group or soft mask is composed on, given those visible.
  virtual int64_t CompositionPixels(int64_t Visible) { return Visible; }
  virtual TPDFGroupDrawing BeginGroup(const TPDFGroupRequest& Group) {
    (void)Group;
    return TPDFGroupDrawing::Plain;
  }
  virtual void EndGroup(bool Drawn) { (void)Drawn; }
  virtual bool ComposesSoftMasks() { return false; }
  virtual bool BeginSoftMask(const TPDFSoftMaskRequest& Request) {
    (void)Request;
    return false;
  }
  virtual void EndSoftMask(bool Drawn, const TPDFMatrix& Placement) { (void)Drawn, (void)Placement; }
  virtual void ApplySoftMask() {}
  virtual void ClearSoftMask() {}
  virtual TPDFCellForm PatternCellForm() { return TPDFCellForm::None; }
  virtual bool BeginPatternCell(int32_t Width, int32_t Height) {
    (void)Width, (void)Height;
    return false;
  }
  virtual TPDFCellImage EndPatternCell(uint32_t* Pixels) {
    (void)Pixels;
    return {};
  }

  // Delivers what the output's library drew.
  virtual void EndOutput(const TPDFDeviceOutput& Output) { (void)Output; }

 protected:
  TPDFVantrel& D;
};

}  // namespace engine
