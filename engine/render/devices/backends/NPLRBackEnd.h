// The native renderer library as the device's back end: the device hands over user coordinates and
// the transformation, and the library's whole paint state is set before every paint. Groups, soft
// masks and tiling cells are renderers of the library's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/render/devices/state/DeviceBackEnd.h"

namespace engine {

class TPDFNPLRBackEnd : public TPDFDeviceBackEnd {
 public:
  TPDFNPLRBackEnd(TPDFDeviceTargets& Targets, TPDFBackEndHost& Host) : TPDFDeviceBackEnd(Targets, Host) {}
  ~TPDFNPLRBackEnd() override;
  // Loads the library from LibraryPath and makes its renderer on DC, or on a Width x Height memory
  // surface when DC is 0; false, with the device unchanged, when the library does not load.
  bool Begin(platform::gdi::HDC DC, int32_t Width, int32_t Height, const std::u16string& LibraryPath);
  uint8_t Kind() const override { return TPDFDeviceTargets::BackEndNPLR; }

  void NewPath(const TPDFPaintState& S) override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y, TPDFPathState& P) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3, const TPDFPathState& P) override;
  void ClosePath() override;
  void Paint(int Paint, const TPDFPaintState& S, TPDFPathState& P) override;
  void SetPageMatrix(const TPDFMatrix& M) override;
  void SetFillRule(uint8_t Rule) override;
  void EndPath(const TPDFPaintState& S, TPDFPathState& P) override;
  void SaveState() override;
  void RestoreState() override;
  void PaintShading(const TPDFPaintState& S) override;
  void DrawImageData(platform::TStream& Data, double A, double B, double C, double Dv, double E, double F,
                     const TPDFPaintState& S) override;
  void DrawPixels(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format, bool Interpolate,
                  const TPDFPaintState& S) override;
  void DrawPalettePixels(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format,
                         bool Interpolate, const void* Palette, const TPDFPaintState& S) override;
  void FillImageMask(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, bool Interpolate,
                     const void* Lookup, const TPDFPaintState& S) override;

  bool NothingVisible() override;
  bool ComposesGroups() override { return true; }
  TPDFGroupDrawing BeginGroup(const TPDFGroupRequest& Group) override;
  void EndGroup(bool Drawn) override;
  bool ComposesSoftMasks() override { return true; }
  bool BeginSoftMask(const TPDFSoftMaskRequest& Request, TPDFPathState& P) override;
  void EndSoftMask(bool Drawn, const TPDFMatrix& Placement, TPDFPathState& P) override;
  void ClearSoftMask() override;
  TPDFCellForm PatternCellForm() override;
  bool BeginPatternCell(int32_t Width, int32_t Height, TPDFPathState& P) override;
  TPDFCellImage EndPatternCell(uint32_t* Pixels, TPDFPathState& P) override;

  void EndOutput(const TPDFDeviceOutput& Output) override;

 private:
  void NPLRStrokeState(const TPDFPaintState& S);
  void PaintNPLR(int Paint, const TPDFPaintState& S, TPDFPathState& P);
  // The pattern's paint in the library's terms; false when it gives none (the plain colour is used).
  // The library may call back for a shading's colours while the device lives: PatternField is the
  // device's own field (the paint state a call carries is the device's), read when it calls.
  bool SetNPLRPattern(TVPLPattern* const& PatternField, int32_t Which);
  // The groups, masks and cells begun and not yet ended, innermost last, each with the renderer
  // that was current before it.
  struct TGroupFrame {
    NPLRRendererHandle Parent = nullptr, Group = nullptr;
    double Alpha = 1;
    uint8_t Mode = 0;
  };
  std::vector<TGroupFrame> groups_;
  struct TMaskFrame {
    TVPLSoftmask* Mask = nullptr;
    NPLRRendererHandle Parent = nullptr, Group = nullptr;
  };
  std::vector<TMaskFrame> masks_;
  struct TCellFrame {
    NPLRRendererHandle Page = nullptr, Tile = nullptr;
    int32_t Width = 0, Height = 0;
  };
  std::vector<TCellFrame> cellFrames_;
};

}  // namespace engine
