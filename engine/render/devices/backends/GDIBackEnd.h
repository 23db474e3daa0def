// GDI as the device's back end, where GDI+ is not wanted or cannot start: paths on the canvas's DC,
// filled and stroked with a solid brush and pen; no clipping. Images are drawn only into a recording
// DC (a page written as a metafile): a canvas takes bitmaps alone.
#pragma once

#include "engine/render/devices/state/DeviceBackEnd.h"

namespace engine {

class TPDFGDIBackEnd : public TPDFDeviceBackEnd {
 public:
  TPDFGDIBackEnd(TPDFDeviceTargets& Targets, TPDFBackEndHost& Host) : TPDFDeviceBackEnd(Targets, Host) {}
  uint8_t Kind() const override { return TPDFDeviceTargets::BackEndGDI; }

  void NewPath(const TPDFPaintState& S) override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y, TPDFPathState& P) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3, const TPDFPathState& P) override;
  void ClosePath() override;
  void Paint(int Paint, const TPDFPaintState& S, TPDFPathState& P) override;
  void SetFillRule(uint8_t Rule) override;
  bool Clips() override { return false; }
  void EndPath(const TPDFPaintState& S, TPDFPathState& P) override;
  void DrawBitmap(platform::TBitmap& Bitmap, double X, double Y, double Width, double Height) override;
  void DrawImageData(platform::TStream& Data, double A, double B, double C, double Dv, double E, double F,
                     const TPDFPaintState& S) override;
  bool DrawImageBitmap(const platform::TBitmap& Bitmap, double A, double B, double C, double Dv, double E, double F,
                       const TPDFPaintState& S) override;
  void DrawColorKeyedImage(platform::TStream& Data, int32_t SourceWidth, double A, double B, double C, double Dv,
                           double E, double F, int32_t SourceHeight, uint32_t KeyLow, uint32_t KeyHigh,
                           const TPDFPaintState& S) override;

 private:
  // The picture (24-bit B, G, R, or 32-bit with straight alpha) on the parallelogram of its top-left
  // (A, B), top-right (C, Dv) and bottom-left (E, F) corners, written to the recording DC with no
  // more pixels than the parallelogram's sides cover.
  void RecordPicture(const platform::TBitmap& Source, double A, double B, double C, double Dv, double E, double F);
};

}  // namespace engine
