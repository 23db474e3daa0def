// cairo as the device's back end: the page is drawn in device pixels on an image surface over the
// target bitmap's own pixels, with cairo's transformation left at the identity except while an image
// is painted. Groups, soft masks and tiling cells are surfaces of its own.
#pragma once

#include <string>
#include <vector>

#include "engine/render/devices/state/DeviceBackEnd.h"

namespace engine {

class TPDFCairoBackEnd : public TPDFDeviceBackEnd {
 public:
  TPDFCairoBackEnd(TPDFDeviceTargets& Targets, TPDFBackEndHost& Host) : TPDFDeviceBackEnd(Targets, Host) {}
  ~TPDFCairoBackEnd() override;
  // Loads cairo from LibraryPath and draws on the pixels of DC's bitmap (32 bits, top-down), painted
  // white first when ClearToWhite; false, with the device unchanged, when the library does not load
  // or the DC has no such pixels.
  // Failure then says why.
  bool Begin(platform::gdi::HDC DC, const std::u16string& LibraryPath, bool ClearToWhite);
  std::string Failure;
  uint8_t Kind() const override { return TPDFDeviceTargets::BackEndCairo; }

  void NewPath(const TPDFPaintState& S) override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y, TPDFPathState& P) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3, const TPDFPathState& P) override;
  void ClosePath() override;
  void Paint(int Paint, const TPDFPaintState& S, TPDFPathState& P) override;
  uint32_t GlyphMaskMode(const TPDFPaintState& S) override;
  bool RasterizeGlyphMask(const TPDFGenericShape& Outline, TPDFGlyphMask& Mask) override;
  bool PaintGlyphMask(const TPDFGlyphMask& Mask, int32_t X, int32_t Y, const TPDFPaintState& S) override;
  void SetFillRule(uint8_t Rule) override;
  void EndPath(const TPDFPaintState& S, TPDFPathState& P) override;
  void SaveState() override;
  void RestoreState() override;
  bool GetPathBounds(TPDFRectF& R, const TPDFPaintState& S, const TPDFPathState& P) override;
  bool GetVisibleClipBounds(TPDFRectF& R) override;
  bool PathOverClip() override;
  void DrawImageData(platform::TStream& Data, double A, double B, double C, double Dv, double E, double F,
                     const TPDFPaintState& S) override;
  bool DrawImageBitmap(const platform::TBitmap& Bitmap, double A, double B, double C, double Dv, double E, double F,
                       const TPDFPaintState& S) override;

  bool ComposesGroups() override { return true; }
  // Groups and masks are composed over the whole target, whatever is visible.
  int64_t CompositionPixels(int64_t Visible) override;
  TPDFGroupDrawing BeginGroup(const TPDFGroupRequest& Group) override;
  void EndGroup(bool Drawn) override;
  bool ComposesSoftMasks() override { return true; }
  bool BeginSoftMask(const TPDFSoftMaskRequest& Request, TPDFPathState& P) override;
  void EndSoftMask(bool Drawn, const TPDFMatrix& Placement, TPDFPathState& P) override;
  void ApplySoftMask() override;
  void ClearSoftMask() override { CairoClearMask(); }
  TPDFCellForm PatternCellForm() override { return TPDFCellForm::Images; }
  bool BeginPatternCell(int32_t Width, int32_t Height, TPDFPathState& P) override;
  TPDFCellImage EndPatternCell(uint32_t* Pixels, TPDFPathState& P) override;

 private:
  // cairo groups. A group surface is the size of the current target, colour and alpha or alpha
  // only; the device draws into it until CairoSetTarget puts the saved target back.
  void CairoBeginGroup(cairo_surface_t*& SavedSurface, cairo_surface_t*& NewSurface, cairo_t*& SavedContext,
                       cairo_t*& NewContext, bool AlphaOnly);
  void CairoSetTarget(cairo_surface_t* Surface, cairo_t* Context);
  void CairoFreeGroup(cairo_surface_t* Surface, cairo_t* Context);
  // Source painted on the current target through Mask's alpha, over opaque white.
  void CairoPaintMasked(cairo_surface_t* Mask, cairo_surface_t* Source);
  // A group surface composited once on the current target with the group's alpha and blend mode.
  void CairoPaintGroup(cairo_surface_t* Source, double Alpha, uint8_t Mode);
  // Knockout: every fill first puts the group's backdrop back under its shape; the backdrop is
  // white (WhiteBackdrop, an isolated group) or a copy of the current target.
  void CairoBeginKnockout(cairo_surface_t* MaskSurface, cairo_surface_t* BackdropSurface, cairo_t* MaskContext,
                          cairo_t* BackdropContext, bool WhiteBackdrop);
  void CairoEndKnockout(cairo_surface_t* Surface, cairo_t* Context);
  // While KnockoutDeferred, fills only add their shape to the knockout mask (a group inside the
  // knockout group is one shape); CairoKnockoutPutBack then puts the backdrop back under all of it
  // on the current target and clears the mask.
  void CairoKnockoutPutBack();
  // cairo soft masks. The mask's group is drawn on a transparent surface of the target's size instead
  // of the target, without the mask in force; false (nothing changed) on another back end. A
  // luminosity mask's group paints its backdrop first (CairoPaintBackdrop, red, green and blue in
  // 0..1), inside the group's box. CairoEndMask puts the target back and answers the mask the group
  // makes (the caller's, for CairoSetMask), read as luminosity or alpha and each value mapped by
  // Transfer (the native library's soft-mask callback, with Closure). Without Transfer, or when Save
  // holds no group, nil. CairoMaskOutsideBox then sets the mask to Value (0..1) outside the group's
  // box (Box x0, y0, x1, y1 placed on the device by M).
  bool CairoBeginMask(TPDFCellTargetSave& Save, TPDFPathState& P);
  void CairoPaintBackdrop(const double (&Backdrop)[3]);
  cairo_surface_t* CairoEndMask(TPDFCellTargetSave& Save, bool Luminosity, NPLRSoftMaskTransferFunc Transfer,
                                void* Closure, TPDFPathState& P);
  // Makes Mask (taken over) the soft mask of later painting, or ends the one in force; the mask is
  // saved and restored with the state.
  void CairoSetMask(cairo_surface_t* Mask);
  void CairoMaskOutsideBox(cairo_surface_t* Mask, const TPDFMatrix& M, const double (&Box)[4], double Value);
  void CairoClearMask() { CairoSetMask(nullptr); }
  // Ends the soft mask in force and answers it (the caller's, for CairoSetMask), or nil.
  cairo_surface_t* CairoHoldMask();

  bool KnockoutActive = false;
  bool KnockoutDeferred = false;
  cairo_surface_t* KnockoutBackdrop = nullptr;
  cairo_t* KnockoutBackdropContext = nullptr;
  cairo_surface_t* KnockoutMask = nullptr;
  cairo_t* KnockoutMaskContext = nullptr;
  // The soft mask painting goes through on cairo (alpha only, in the target's pixels), or nil.
  cairo_surface_t* CairoSoftMask = nullptr;
  std::vector<cairo_surface_t*> cairoMasks_;  // the masks of the saved states
  // Makes a path segment on the cairo context (and a knockout group's shape).
  template <typename F>
  void CairoPath(F&& Segment);
  void CairoSolidSource(int32_t Color, double Alpha);
  void CairoStrokeState(const TPDFPaintState& S);
  void CairoKnockoutStep();
  void CairoKnockoutShape();
  // Paint runs into a group when a soft mask is in force; the group then reaches the target through
  // the mask with the operator of blend mode Mode.
  // Box (device pixels: left, top, right, bottom), when given, holds every pixel Paint touches: the
  // group is made over it alone instead of over the whole clip.
  template <typename F>
  void CairoMasked(F&& Paint, uint8_t Mode, const double* Box = nullptr);
  // 1 fill, 2 stroke, 3 both; a pending clip takes the path afterwards.
  void PaintCairo(int Paint, const TPDFPaintState& S, TPDFPathState& P);
  // The paints of PaintCairo, each with its source; KeepPath when a pending clip still takes the path.
  void PaintCairoSources(int Paint, const TPDFPaintState& S, bool KeepPath);
  // Paints the path with the fill's (or the stroke's) tiling cells.
  void PaintCairoCells(bool Stroke, bool KeepPath, const TPDFPaintState& S);
  // The pattern's paint as cairo's source, placed by Matrix (its space to the device); false when it
  // gives none (the plain colour is used).
  bool SetCairoPatternSource(TVPLPattern* Pattern, const TPDFMatrix& Matrix, double Alpha);
  // Makes a new transparent Width x Height surface the target, the current one kept in Save, without
  // the page's soft mask and knockout; false when cairo cannot make it.
  bool CairoSwapTarget(int32_t Width, int32_t Height, TPDFCellTargetSave& Save, TPDFPathState& P);
  // Puts Save's target back; the surface drawn stays in Save.Image.
  void CairoPutTargetBack(TPDFCellTargetSave& Save, TPDFPathState& P);
  void DrawImageDataCairo(platform::TStream& Data, const TPDFPaintState& S);
  // Paints the picture S names on the unit square of the matrix, as the default back end samples it;
  // Decode gives its pixels (a bitmap that lives through the call, or nil for none) when no sampling
  // of it at this size is kept.
  template <typename F>
  void PaintPicture(const TPDFPaintState& S, F&& Decode);
  // Pictures sampled into surfaces, kept for the render by the identity of their pixels
  // (S.ImageIdentity) and the surface's size within EngineLimits().MaxKeptPictureBytes, the oldest
  // given up first: a picture drawn many times at one size is sampled once.
  struct TKeptPicture {
    uint64_t Identity = 0;
    int32_t Width = 0, Height = 0;                // the picture's own pixels
    int32_t SurfaceWidth = 0, SurfaceHeight = 0;  // the sampling's
    cairo_surface_t* Surface = nullptr;
    int64_t Bytes = 0;
  };
  struct TPicturePlace;
  // Where the unit square of M lands on the target, in P; false when no part of it can be drawn.
  bool PlacePicture(const TPDFMatrix& M, TPicturePlace& P);
  // The surface a picture of W x H pixels placed by P is painted from, into Picture: the pixels
  // along each axis it is shrunk on averaged down to those it covers, as the default back end draws
  // it (a picture one pixel high and tens of thousands wide, or taller than a surface can be, is
  // then drawn like any other).
  static void SizePicture(const TPicturePlace& P, int32_t W, int32_t H, TKeptPicture& Picture);
  // The sampling kept of picture Identity at the size P gives it, its surface referenced; no
  // surface when none is kept.
  TKeptPicture FindKeptPicture(uint64_t Identity, const TPicturePlace& P);
  // Bitmap sampled into a new surface at the size P gives it, kept when Identity is not 0; no
  // surface when cairo makes none.
  TKeptPicture SamplePicture(const platform::TBitmap& Bitmap, const TPicturePlace& P, uint64_t Identity);
  void KeepPicture(const TKeptPicture& Picture);
  void PaintSampledPicture(const TKeptPicture& Picture, const TPicturePlace& P, const TPDFPaintState& S);
  std::vector<TKeptPicture> kept_;
  int64_t keptBytes_ = 0;
  // The groups, masks and cells begun and not yet ended, innermost last.
  struct TGroupFrame {
    bool Page = false, Knockout = false, Deferred = false, InKnockout = false;
    cairo_surface_t *Saved = nullptr, *Surface = nullptr, *Shape = nullptr, *Mask = nullptr;
    cairo_t *SavedContext = nullptr, *Context = nullptr, *ShapeContext = nullptr;
    double Alpha = 1;
    uint8_t Mode = 0;
  };
  std::vector<TGroupFrame> groups_;
  void CloseCairoGroup(TGroupFrame& G);
  struct TMaskFrame {
    TPDFSoftMaskRequest Request;
    TPDFCellTargetSave Save;
  };
  std::vector<TMaskFrame> masks_;
  cairo_surface_t* pendingMask_ = nullptr;
  std::vector<TPDFCellTargetSave> cellFrames_;
};

}  // namespace engine
