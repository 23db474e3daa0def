// GDI+ as the device's back end, the default one: paths are GDI+ paths, the clip is GDI+'s (with
// snapshots for the saved clips), tiling cells are images GDI+ draws into, installed fonts' glyphs
// are drawn by GDI+ itself. Groups and soft masks are not composed: their content paints as it is.
#pragma once

#include <functional>
#include <vector>

#include "engine/render/devices/state/DeviceBackEnd.h"

namespace engine {

class TPDFGDIPlusBackEnd : public TPDFDeviceBackEnd {
 public:
  TPDFGDIPlusBackEnd(TPDFDeviceTargets& Targets, TPDFBackEndHost& Host) : TPDFDeviceBackEnd(Targets, Host) {}
  ~TPDFGDIPlusBackEnd() override;
  uint8_t Kind() const override { return TPDFDeviceTargets::BackEndGDIPlus; }

  void NewPath(const TPDFPaintState& S) override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y, TPDFPathState& P) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3, const TPDFPathState& P) override;
  void ClosePath() override;
  void Paint(int Paint, const TPDFPaintState& S, TPDFPathState& P) override;
  void SetFillRule(uint8_t Rule) override;
  double PenWidth(double Width) override;
  void EndPath(const TPDFPaintState& S, TPDFPathState& P) override;
  TPDFClipHandle SaveClip(TPDFPathState& P) override;
  void RestoreClip(TPDFClipHandle Handle, TPDFPathState& P) override;
  bool GetPathBounds(TPDFRectF& R, const TPDFPaintState& S, const TPDFPathState& P) override;
  bool GetVisibleClipBounds(TPDFRectF& R) override;
  bool PathOverClip() override;

  void DrawImage(platform::TGraphic* Graphic, double& A, double& B, double& C, double& Dv, double& E,
                 double& F) override;
  void DrawBitmap(platform::TBitmap& Bitmap, double X, double Y, double Width, double Height) override;
  bool DrawImageStream(platform::TStream& Data, int32_t Frame, double X, double Y, double Width, double Height,
                       bool UseICM) override;
  void DrawImageData(platform::TStream& Data, double A, double B, double C, double Dv, double E, double F,
                     const TPDFPaintState& S) override;
  bool DrawImageBitmap(const platform::TBitmap& Bitmap, double A, double B, double C, double Dv, double E, double F,
                       const TPDFPaintState& S) override;
  void DrawColorKeyedImage(platform::TStream& Data, int32_t SourceWidth, double A, double B, double C, double Dv,
                           double E, double F, int32_t SourceHeight, uint32_t KeyLow, uint32_t KeyHigh,
                           const TPDFPaintState& S) override;

  uint32_t GlyphMaskMode(const TPDFPaintState& S) override;
  bool RasterizeGlyphMask(const TPDFGenericShape& Outline, TPDFGlyphMask& Mask) override;
  bool PaintGlyphMask(const TPDFGlyphMask& Mask, int32_t X, int32_t Y, const TPDFPaintState& S) override;
  bool DrawsSystemGlyphs() override { return true; }
  void* MakeSystemFont(const platform::TFont& Font) override;
  void DrawSystemGlyph(void* Font, uint16_t Code, const TPDFMatrix& M, const TPDFPaintState& S) override;

  TPDFCellForm PatternCellForm() override;
  bool BeginPatternCell(int32_t Width, int32_t Height, TPDFPathState& P) override;
  TPDFCellImage EndPatternCell(uint32_t* Pixels, TPDFPathState& P) override;

 private:
  // The character Code of Font filled with the fill colour, its glyph space (1000 units per em, y
  // upward) mapped to the device by M.
  void DrawGlyphGDIPlus(platform::gdiplus::GpFont* Font, uint16_t Code, const TPDFMatrix& M, const TPDFPaintState& S);
  // The brush of a shading pattern (axial or radial), placed by Matrix (its space to the device), or
  // nil: a pattern of another kind. One stop paints its colour.
  platform::gdiplus::GpBrush* CreatePatternBrush(TVPLPattern* Pattern, const TPDFMatrix& Matrix, double Alpha);
  // Draws into a new transparent Width x Height image instead of the target, with an unlimited clip
  // and no path, until EndCellTarget; false (and nothing changed) when the image cannot be made.
  bool BeginCellTarget(int32_t Width, int32_t Height, TPDFCellTargetSave& Save, TPDFPathState& P);
  // Puts the target back and answers the drawn image, owned by the caller (DisposeCell).
  TPDFCellImage EndCellTarget(TPDFCellTargetSave& Save, TPDFPathState& P);
  // Loads Data through GDI+ and calls Draw with the image; false when nothing could be loaded.
  bool WithImage(platform::TStream& Data, bool UseICM,
                 const std::function<void(platform::gdiplus::GpImage* Image)>& Draw);
  // Draws a loaded image on the parallelogram of Placed (top-left, top-right, bottom-left) with the
  // image quality modes, the fill opacity and, when Attributes is given, its colour keys; the source
  // is the image's top-left SourceWidth x SourceHeight pixels (0: the whole image).
  void DrawImagePoints(platform::gdiplus::GpImage* Image, const platform::gdiplus::GpPointF (&Placed)[3],
                       platform::gdiplus::GpImageAttributes* Attributes, int32_t SourceWidth, int32_t SourceHeight,
                       double FillAlpha);
  // Makes collected points the GDI+ path (with the fill rule), and a path of one line a visible one.
  void PreparePath(uint8_t FillRule, const TPDFPathState& P);
  // Paints the GDI+ path: 1 fill, 2 stroke, 3 both; then applies a pending clip and frees the path.
  void PaintGDIPlus(int Paint, const TPDFPaintState& S, TPDFPathState& P);
  // Paints the path with one paint source: a colour, a shading or tiling cells.
  void PaintGDIPlusWith(bool Stroke, const TPDFPaintState& S);
  platform::gdiplus::GpPen* MakePen(platform::gdiplus::GpBrush* Brush, const TPDFPaintState& S);
  uint32_t ARGB(int32_t Color, double Alpha) const;
  // Point-array mode: one point of a GDI+ point type, the arrays doubled when full.
  void AddPathPoint(uint8_t Type, double X, double Y);
  std::vector<TPDFCellTargetSave> cellFrames_;
  // A glyph outline's points and GDI+ point types on their way to a mask, kept between glyphs.
  std::vector<platform::gdiplus::GpPointF> maskPoints_;
  std::vector<uint8_t> maskTypes_;
};

}  // namespace engine
