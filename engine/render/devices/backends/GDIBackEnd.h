// GDI as the device's back end, where GDI+ is not wanted or cannot start: paths on the canvas's DC,
// filled and stroked with a solid brush and pen; no clipping. Images are drawn only into a recording
// DC (a page written as a metafile): a canvas takes bitmaps alone.
#pragma once

#include "engine/render/devices/DeviceBackEnd.h"

namespace engine {

class TPDFGDIBackEnd : public TPDFDeviceBackEnd {
 public:
  explicit TPDFGDIBackEnd(TPDFVantrel& Device) : TPDFDeviceBackEnd(Device) {}
  uint8_t Kind() const override { return TPDFVantrel::BackEndGDI; }

  void NewPath() override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void ClosePath() override;
  void Paint(int Paint) override;
  void SetFillRule(uint8_t Rule) override;
  bool Clips() override { return false; }
  void EndPath() override;
  void DrawBitmap(platform::TBitmap& Bitmap, double X, double Y, double Width, double Height) override;
  void DrawImageData(platform::TStream& Data, double A, double B, double C, double Dv, double E, double F) override;
  void DrawColorKeyedImage(platform::TStream& Data, int32_t SourceWidth, double A, double B, double C, double Dv,
                           double E, double F, int32_t SourceHeight, uint32_t KeyLow, uint32_t KeyHigh) override;

 private:
  // The picture (32-bit B, G, R, straight alpha) on the parallelogram of its top-left (A, B),
  // top-right (C, Dv) and bottom-left (E, F) corners, written to the recording DC.
  void RecordPicture(platform::TBitmap& Picture, double A, double B, double C, double Dv, double E, double F);
};

}  // namespace engine
