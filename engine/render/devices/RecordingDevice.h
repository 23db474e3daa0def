// A device that draws nothing and writes down every path, paint, clip and state call it receives,
// one JSON object per call, with the paint state for each paint. The trace tool prints these lines
// and the tests compare them; numbers have at most four decimals.
#pragma once

#include <string>
#include <vector>

#include "engine/render/devices/Vantrel.h"

namespace engine {

class TPDFRecordingDevice : public TPDFVantrel {
 public:
  std::vector<std::string> Calls;
  // When set, the lines go here instead of Calls, so that they outlive a device the renderer frees.
  std::vector<std::string>* Target = nullptr;
  // When false only the count of calls grows (for measuring the interpreter alone).
  bool Record = true;
  int64_t CallCount = 0;

  void NewPath() override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void QuadCurveTo(double X1, double Y1, double X2, double Y2) override;
  void ClosePath() override;
  void Stroke() override;
  void Fill() override;
  void FillAndStroke() override;
  void DrawImage(platform::TGraphic* Graphic, double& A, double& B, double& C, double& D, double& E,
                 double& F) override;
  void SetMatrix(const TPDFMatrix& M) override;
  void SetColorText(const std::string& Text) override;
  void SetPageMatrix(const TPDFMatrix& M) override;
  void SetClip(uint8_t Rule) override;
  void EndPath() override;
  TPDFClipHandle SaveClip() override;
  void RestoreClip(TPDFClipHandle Handle) override;
  void SaveState() override;
  void RestoreState() override;

 private:
  void Add(std::string Line);
  std::string FillState() const;
  std::string StrokeState() const;
  TPDFClipHandle nextClip_ = 0;
};

// A number as the trace writes it: at most four decimals, no exponent, "null" when not finite.
std::string TraceNumber(double Value);
// A colour value as "#RRGGBB".
std::string TraceColor(int32_t Color);

}  // namespace engine
