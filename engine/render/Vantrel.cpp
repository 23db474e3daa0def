#include "engine/render/Vantrel.h"

namespace engine {

TPDFVantrel::TPDFVantrel() = default;
TPDFVantrel::~TPDFVantrel() = default;

void TPDFVantrel::NewPath() { PathDrawable = true; }

void TPDFVantrel::MoveTo(double X, double Y) {
  CurrentX = X;
  CurrentY = Y;
}

void TPDFVantrel::LineTo(double X, double Y) {
  CurrentX = X;
  CurrentY = Y;
}

void TPDFVantrel::CurveTo(double, double, double, double, double X3, double Y3) {
  CurrentX = X3;
  CurrentY = Y3;
}

void TPDFVantrel::QuadCurveTo(double, double, double X2, double Y2) {
  CurrentX = X2;
  CurrentY = Y2;
}

void TPDFVantrel::ClosePath() {}

void TPDFVantrel::Stroke() { ClipPending = false; }
void TPDFVantrel::Fill() { ClipPending = false; }
void TPDFVantrel::FillAndStroke() { ClipPending = false; }

void TPDFVantrel::DrawImage(platform::TGraphic*, double&, double&, double&, double&, double&, double&) {}

void TPDFVantrel::SetMatrix(const TPDFMatrix& M) { Matrix = M; }
TPDFMatrix TPDFVantrel::GetMatrix() { return Matrix; }
void TPDFVantrel::SetPageMatrix(const TPDFMatrix&) {}

void TPDFVantrel::SetFillColor(int32_t Color) {
  FillColor = Color;
  FillPattern = nullptr;
}

void TPDFVantrel::SetStrokeColor(int32_t Color) {
  StrokeColor = Color;
  StrokePattern = nullptr;
}

void TPDFVantrel::SetFillPattern(TVPLPattern* Pattern) { FillPattern = Pattern; }
void TPDFVantrel::SetStrokePattern(TVPLPattern* Pattern) { StrokePattern = Pattern; }
void TPDFVantrel::SetFillAlpha(double Alpha) { FillAlpha = Alpha; }
void TPDFVantrel::SetStrokeAlpha(double Alpha) { StrokeAlpha = Alpha; }

void TPDFVantrel::SetLineWidth(double Width) {
  LineWidth = Width;
  if (BackEnd == BackEndGDIPlus && Settings.ThinLineWidth != 0 && Width <= 1.0) LineWidth = Settings.ThinLineWidth;
}

void TPDFVantrel::SetLineCap(int32_t Cap) { LineCap = Cap; }
void TPDFVantrel::SetLineJoin(int32_t Join) { LineJoin = Join; }
void TPDFVantrel::SetMiterLimit(double Limit) { MiterLimit = Limit; }

void TPDFVantrel::SetDash(const std::vector<double>& Dashes, double Phase) {
  Dash = Dashes;
  DashPhase = Phase;
}

void TPDFVantrel::SetPenDash(const TGPDashArray& Dashes, double Phase) {
  PenDash = Dashes;
  PenDashPhase = Phase;
}

void TPDFVantrel::SetBlendMode(uint8_t Mode) { BlendMode = Mode; }
void TPDFVantrel::SetFillRule(uint8_t Rule) { FillRule = Rule; }

void TPDFVantrel::SetClip(uint8_t Rule) {
  SetFillRule(Rule);
  // Without a back end nothing clips; the flags still say what a back end would do.
  ClipPending = true;
  ClipChanged = true;
}

void TPDFVantrel::EndPath() { ClipPending = false; }

TPDFClipHandle TPDFVantrel::SaveClip() { return CurrentClip; }

void TPDFVantrel::RestoreClip(TPDFClipHandle Handle) { CurrentClip = Handle; }

void TPDFVantrel::SaveState() {}
void TPDFVantrel::RestoreState() {}

bool TPDFVantrel::GetPathBounds(TPDFRectF& R) {
  R = TPDFRectF{};
  return false;
}

}  // namespace engine
