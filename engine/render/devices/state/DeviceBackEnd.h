// What draws for the device: one class per back end (GDI, GDI+, cairo, the native library). The
// device keeps the state and the order of calls; each call carries the state it draws with (the
// paint, the path's current point and the clip flags), and a back end only turns them into its own
// drawing on the targets it was given. A back end never sees the device itself: what it asks back
// goes through the host's calls. A new back end is a new class here: the content and the renderer
// never see one.
//
// Every call has a default that draws nothing, so a back end implements what it can do.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Diagnostics.h"
#include "engine/render/devices/state/DeviceState.h"
#include "engine/render/devices/state/GlyphMask.h"

namespace platform {
class TBitmap;
class TFont;
class TGraphic;
class TStream;
}  // namespace platform

namespace engine {

class TPDFDeviceBackEnd {
 public:
  TPDFDeviceBackEnd(TPDFDeviceTargets& Targets, TPDFBackEndHost& Host) : T(Targets), H(Host) {}
  virtual ~TPDFDeviceBackEnd() = default;
  TPDFDeviceBackEnd(const TPDFDeviceBackEnd&) = delete;
  TPDFDeviceBackEnd& operator=(const TPDFDeviceBackEnd&) = delete;

  // The device's BackEnd value for this back end.
  virtual uint8_t Kind() const = 0;

  // Path building; the device moves the current point after each segment, so that P holds where the
  // segment starts.
  virtual void NewPath(const TPDFPaintState& S) { (void)S; }
  virtual void MoveTo(double X, double Y) { (void)X, (void)Y; }
  virtual void LineTo(double X, double Y, TPDFPathState& P) { (void)X, (void)Y, (void)P; }
  virtual void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3, const TPDFPathState& P) {
    (void)X1, (void)Y1, (void)X2, (void)Y2, (void)X3, (void)Y3, (void)P;
  }
  // Told after the device drew a quadratic segment as a cubic one.
  virtual void QuadCurveTo(double X1, double Y1, double X2, double Y2) { (void)X1, (void)Y1, (void)X2, (void)Y2; }
  virtual void ClosePath() {}
  // 1 fill, 2 stroke, 3 both; the path ends, and a pending clip takes effect (or is dropped).
  virtual void Paint(int Paint, const TPDFPaintState& S, TPDFPathState& P) {
    (void)Paint, (void)S;
    P.ClipPending = false;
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
  virtual void EndPath(const TPDFPaintState& S, TPDFPathState& P) { (void)S, (void)P; }
  virtual TPDFClipHandle SaveClip(TPDFPathState& P) { return P.CurrentClip; }
  virtual void RestoreClip(TPDFClipHandle Handle, TPDFPathState& P) { P.CurrentClip = Handle; }
  virtual void SaveState() {}
  virtual void RestoreState() {}
  virtual bool GetPathBounds(TPDFRectF& R, const TPDFPaintState& S, const TPDFPathState& P) {
    (void)S, (void)P;
    R = TPDFRectF{};
    return false;
  }
  virtual bool GetVisibleClipBounds(TPDFRectF& R) {
    R = TPDFRectF{};
    return false;
  }
  // The sh operator: makes the path one over the visible clip; false where nothing is to be filled.
  virtual bool PathOverClip() { return true; }
  virtual void PaintShading(const TPDFPaintState& S) { (void)S; }

  // Images.
  virtual void DrawBitmap(platform::TBitmap& Bitmap, double X, double Y, double Width, double Height) {
    (void)Bitmap, (void)X, (void)Y, (void)Width, (void)Height;
  }
  virtual bool DrawImageStream(platform::TStream& Data, int32_t Frame, double X, double Y, double Width, double Height,
                               bool UseICM) {
    (void)Data, (void)Frame, (void)X, (void)Y, (void)Width, (void)Height, (void)UseICM;
    return false;
  }
  virtual void DrawImageData(platform::TStream& Data, double A, double B, double C, double Dv, double E, double F,
                             const TPDFPaintState& S) {
    (void)Data, (void)A, (void)B, (void)C, (void)Dv, (void)E, (void)F, (void)S;
  }
  // A decoded 24-bit picture drawn as DrawImageData draws its BMP encoding, without the encoding;
  // false (nothing drawn) where the back end reads encoded data only.
  virtual bool DrawImageBitmap(const platform::TBitmap& Bitmap, double A, double B, double C, double Dv, double E,
                               double F, const TPDFPaintState& S) {
    (void)Bitmap, (void)A, (void)B, (void)C, (void)Dv, (void)E, (void)F, (void)S;
    return false;
  }
  virtual void DrawColorKeyedImage(platform::TStream& Data, int32_t SourceWidth, double A, double B, double C,
                                   double Dv, double E, double F, int32_t SourceHeight, uint32_t KeyLow,
                                   uint32_t KeyHigh, const TPDFPaintState& S) {
    (void)Data, (void)SourceWidth, (void)A, (void)B, (void)C, (void)Dv, (void)E, (void)F, (void)SourceHeight,
        (void)KeyLow, (void)KeyHigh, (void)S;
  }
  virtual void DrawPixels(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format,
                          bool Interpolate, const TPDFPaintState& S) {
    (void)Pixels, (void)RowBytes, (void)Width, (void)Height, (void)Format, (void)Interpolate, (void)S;
  }
  virtual void DrawPalettePixels(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format,
                                 bool Interpolate, const void* Palette, const TPDFPaintState& S) {
    (void)Pixels, (void)RowBytes, (void)Width, (void)Height, (void)Format, (void)Interpolate, (void)Palette, (void)S;
  }
  virtual void FillImageMask(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, bool Interpolate,
                             const void* Lookup, const TPDFPaintState& S) {
    (void)Pixels, (void)RowBytes, (void)Width, (void)Height, (void)Interpolate, (void)Lookup, (void)S;
  }

  // Glyphs through coverage masks: how the back end rasterizes now (0 when it paints no masks),
  // an outline given in mask pixels filled into Mask's bits (its size and stride set), and a mask
  // painted with the fill colour with its pixel (0, 0) on device pixel (X, Y).
  virtual uint32_t GlyphMaskMode(const TPDFPaintState& S) {
    (void)S;
    return 0;
  }
  virtual bool RasterizeGlyphMask(const TPDFGenericShape& Outline, TPDFGlyphMask& Mask) {
    (void)Outline, (void)Mask;
    return false;
  }
  virtual bool PaintGlyphMask(const TPDFGlyphMask& Mask, int32_t X, int32_t Y, const TPDFPaintState& S) {
    (void)Mask, (void)X, (void)Y, (void)S;
    return false;
  }

  // Installed fonts' glyphs.
  virtual bool DrawsSystemGlyphs() { return false; }
  virtual void* MakeSystemFont(const platform::TFont& Font) {
    (void)Font;
    return nullptr;
  }
  virtual void DrawSystemGlyph(void* Font, uint16_t Code, const TPDFMatrix& M, const TPDFPaintState& S) {
    (void)Font, (void)Code, (void)M, (void)S;
  }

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
  // The soft mask's group and the cells are drawn apart from the page, with the path state of their
  // own; the page's is put back in P when they end.
  virtual bool BeginSoftMask(const TPDFSoftMaskRequest& Request, TPDFPathState& P) {
    (void)Request, (void)P;
    return false;
  }
  virtual void EndSoftMask(bool Drawn, const TPDFMatrix& Placement, TPDFPathState& P) {
    (void)Drawn, (void)Placement, (void)P;
  }
  virtual void ApplySoftMask() {}
  virtual void ClearSoftMask() {}
  virtual TPDFCellForm PatternCellForm() { return TPDFCellForm::None; }
  virtual bool BeginPatternCell(int32_t Width, int32_t Height, TPDFPathState& P) {
    (void)Width, (void)Height, (void)P;
    return false;
  }
  virtual TPDFCellImage EndPatternCell(uint32_t* Pixels, TPDFPathState& P) {
    (void)Pixels, (void)P;
    return {};
  }

  // Delivers what the output's library drew.
  virtual void EndOutput(const TPDFDeviceOutput& Output) { (void)Output; }

 protected:
  // Records that this back end, named Name as messages name it ("GDI+", "cairo"), leaves out what a
  // pattern paints: a shading of a type it does not draw (ShadingType 1 to 7), or a pattern that
  // gives no paint (0). Every back end that leaves such paint out says so in these words.
  void ReportUndrawnPattern(int32_t ShadingType, const char* Name) const {
    RecordFailure(T.Diagnostics, TPDFFailureKind::Unsupported, 0, 0, -1,
                  (ShadingType > 0 ? "shading type " + std::to_string(ShadingType)
                                   : std::string("a pattern that gives no paint")) +
                      " is not drawn by the " + Name + " back end; what it paints is left out");
  }

  TPDFDeviceTargets& T;
  TPDFBackEndHost& H;
};

}  // namespace engine
