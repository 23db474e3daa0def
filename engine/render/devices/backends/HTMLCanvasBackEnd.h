// The HTML5 canvas page as the device's back end: a small HTML document whose script draws the
// page's filled and stroked paths in solid colours on a canvas. Images, clips, opacity, line widths,
// dashes and patterns are not written. A path is written when it is painted; one with a coordinate
// the number text cannot hold (not finite, or past its range) is dropped with its paint.
#pragma once

#include <string>

#include "engine/render/devices/state/DeviceBackEnd.h"

namespace platform {
class TStream;
}

namespace engine {

class TPDFHTMLCanvasBackEnd : public TPDFDeviceBackEnd {
 public:
  // Writes the page's head into Stream (not owned; nil writes nothing).
  TPDFHTMLCanvasBackEnd(TPDFDeviceTargets& Targets, TPDFBackEndHost& Host, platform::TStream* Stream);
  uint8_t Kind() const override { return TPDFDeviceTargets::BackEndHTML; }

  void NewPath(const TPDFPaintState& S) override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y, TPDFPathState& P) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3, const TPDFPathState& P) override;
  // The device has just drawn the segment as a cubic one: the page takes the quadratic as given.
  void QuadCurveTo(double X1, double Y1, double X2, double Y2) override;
  void ClosePath() override;
  void Paint(int Paint, const TPDFPaintState& S, TPDFPathState& P) override;
  // Even-odd fills name their rule; nonzero ones are the canvas's default.
  void SetFillRule(uint8_t Rule) override { evenOdd_ = Rule == 2; }
  bool Clips() override { return false; }
  void EndPath(const TPDFPaintState& S, TPDFPathState& P) override;
  // The page's tail, with the canvas of Output's width and height.
  void EndOutput(const TPDFDeviceOutput& Output) override;

  // The text of a coordinate: three decimals at most.
  static std::string FormatCanvasNumber(double Value);
  // Red, green and blue of a colour value (red in the low byte) as upper-case hexadecimal.
  static std::string ColorToHex(int32_t Color);

 private:
  platform::TStream* stream_;
  std::string path_;
  size_t lastCommand_ = 0;  // where the path's last command begins
  bool unwritable_ = false;
  bool evenOdd_ = false;

  void WriteCanvasLine(const std::string& Text);
  // Appends a command of Name and the numbers to the path.
  void Command(const char* Name, std::initializer_list<double> Numbers);
};

}  // namespace engine
