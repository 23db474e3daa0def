#include "engine/render/devices/RecordingDevice.h"

#include <cmath>
#include <cstdio>

namespace engine {

std::string TraceNumber(double Value) {
  if (!std::isfinite(Value)) return "null";
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.4f", Value);
  std::string s = buf;
  const size_t point = s.find('.');
  if (point != std::string::npos) {
    size_t end = s.size();
    while (end > point + 1 && s[end - 1] == '0') --end;
    if (end == point + 1) --end;
    s.resize(end);
  }
  if (s == "-0") s = "0";
  return s;
}

std::string TraceColor(int32_t Color) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
  return buf;
}

namespace {

std::string Point(const char* op, double x, double y) {
  return std::string("{\"op\":\"") + op + "\",\"x\":" + TraceNumber(x) + ",\"y\":" + TraceNumber(y) + "}";
}

// Colour texts carry colorant names, which are any bytes: each byte outside printable ASCII, and
// the two JSON specials, is written as its \u escape so that every line stays one JSON object.
std::string JsonText(const std::string& Text) {
  std::string s = "\"";
  for (const char ch : Text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      s += buf;
    } else {
      s += ch;
    }
  }
  return s + "\"";
}

std::string OpRecord(const char* op) { return std::string("{\"op\":\"") + op + "\"}"; }

std::string MatrixText(const TPDFMatrix& M) {
  return "[" + TraceNumber(M.a) + "," + TraceNumber(M.b) + "," + TraceNumber(M.c) + "," + TraceNumber(M.d) + "," +
         TraceNumber(M.e) + "," + TraceNumber(M.f) + "]";
}

}  // namespace

void TPDFRecordingDevice::Add(std::string Line) {
  ++CallCount;
  if (Record) (Target != nullptr ? *Target : Calls).push_back(std::move(Line));
}

std::string TPDFRecordingDevice::FillState() const {
  std::string s = ",\"fill\":\"" + TraceColor(FillColor) + "\",\"fillAlpha\":" + TraceNumber(FillAlpha) +
                  ",\"rule\":" + std::to_string(FillRule);
  if (FillPattern != nullptr) s += ",\"fillPattern\":true";
  return s;
}

std::string TPDFRecordingDevice::StrokeState() const {
  std::string s = ",\"stroke\":\"" + TraceColor(StrokeColor) + "\",\"strokeAlpha\":" + TraceNumber(StrokeAlpha) +
                  ",\"width\":" + TraceNumber(LineWidth) + ",\"cap\":" + std::to_string(LineCap) +
                  ",\"join\":" + std::to_string(LineJoin) + ",\"miter\":" + TraceNumber(MiterLimit) + ",\"dash\":[";
  for (size_t i = 0; i < PenDash.size(); ++i) {
    if (i > 0) s += ",";
    s += TraceNumber(PenDash[i]);
  }
  s += "],\"phase\":" + TraceNumber(PenDashPhase);
  if (StrokePattern != nullptr) s += ",\"strokePattern\":true";
  return s;
}

void TPDFRecordingDevice::NewPath() {
  TPDFVantrel::NewPath();
  Add(OpRecord("NewPath"));
}

void TPDFRecordingDevice::MoveTo(double X, double Y) {
  TPDFVantrel::MoveTo(X, Y);
  if (Record)
    Add(Point("MoveTo", X, Y));
  else
    ++CallCount;
}

void TPDFRecordingDevice::LineTo(double X, double Y) {
  TPDFVantrel::LineTo(X, Y);
  if (Record)
    Add(Point("LineTo", X, Y));
  else
    ++CallCount;
}

void TPDFRecordingDevice::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  TPDFVantrel::CurveTo(X1, Y1, X2, Y2, X3, Y3);
  if (!Record) {
    ++CallCount;
    return;
  }
  Add("{\"op\":\"CurveTo\",\"x1\":" + TraceNumber(X1) + ",\"y1\":" + TraceNumber(Y1) + ",\"x2\":" + TraceNumber(X2) +
      ",\"y2\":" + TraceNumber(Y2) + ",\"x3\":" + TraceNumber(X3) + ",\"y3\":" + TraceNumber(Y3) + "}");
}

void TPDFRecordingDevice::QuadCurveTo(double X1, double Y1, double X2, double Y2) {
  TPDFVantrel::QuadCurveTo(X1, Y1, X2, Y2);
  if (!Record) {
    ++CallCount;
    return;
  }
  Add("{\"op\":\"QuadCurveTo\",\"x1\":" + TraceNumber(X1) + ",\"y1\":" + TraceNumber(Y1) +
      ",\"x2\":" + TraceNumber(X2) + ",\"y2\":" + TraceNumber(Y2) + "}");
}

void TPDFRecordingDevice::ClosePath() {
  TPDFVantrel::ClosePath();
  Add(OpRecord("ClosePath"));
}

void TPDFRecordingDevice::Stroke() {
  if (Record)
    Add("{\"op\":\"Stroke\"" + StrokeState() + "}");
  else
    ++CallCount;
  TPDFVantrel::Stroke();
}

void TPDFRecordingDevice::Fill() {
  if (Record)
    Add("{\"op\":\"Fill\"" + FillState() + "}");
  else
    ++CallCount;
  TPDFVantrel::Fill();
}

void TPDFRecordingDevice::FillAndStroke() {
  if (Record)
    Add("{\"op\":\"FillAndStroke\"" + FillState() + StrokeState() + "}");
  else
    ++CallCount;
  TPDFVantrel::FillAndStroke();
}

void TPDFRecordingDevice::DrawImage(platform::TGraphic* Graphic, double& A, double& B, double& C, double& D, double& E,
                                    double& F) {
  TPDFVantrel::DrawImage(Graphic, A, B, C, D, E, F);
  Add("{\"op\":\"DrawImage\",\"corners\":[" + TraceNumber(A) + "," + TraceNumber(B) + "," + TraceNumber(C) + "," +
      TraceNumber(D) + "," + TraceNumber(E) + "," + TraceNumber(F) + "]}");
}

void TPDFRecordingDevice::SetMatrix(const TPDFMatrix& M) {
  TPDFVantrel::SetMatrix(M);
  if (Record)
    Add("{\"op\":\"SetMatrix\",\"matrix\":" + MatrixText(M) + "}");
  else
    ++CallCount;
}

void TPDFRecordingDevice::SetPageMatrix(const TPDFMatrix& M) {
  TPDFVantrel::SetPageMatrix(M);
  if (Record)
    Add("{\"op\":\"SetPageMatrix\",\"matrix\":" + MatrixText(M) + "}");
  else
    ++CallCount;
}

void TPDFRecordingDevice::SetClip(uint8_t Rule) {
  TPDFVantrel::SetClip(Rule);
  Add("{\"op\":\"SetClip\",\"rule\":" + std::to_string(Rule) + "}");
}

void TPDFRecordingDevice::SetColorText(const std::string& Text) {
  Add("{\"op\":\"SetColorText\",\"text\":" + JsonText(Text) + "}");
}

void TPDFRecordingDevice::EndPath() {
  TPDFVantrel::EndPath();
  Add(OpRecord("EndPath"));
}

TPDFClipHandle TPDFRecordingDevice::SaveClip() {
  // Every snapshot gets its own number so that a trace shows which one a restore names.
  if (ClipChanged) {
    ClipChanged = false;
    CurrentClip = ++nextClip_;
  }
  Add("{\"op\":\"SaveClip\",\"clip\":" + std::to_string(CurrentClip) + "}");
  return CurrentClip;
}

void TPDFRecordingDevice::RestoreClip(TPDFClipHandle Handle) {
  TPDFVantrel::RestoreClip(Handle);
  Add("{\"op\":\"RestoreClip\",\"clip\":" + std::to_string(Handle) + "}");
}

void TPDFRecordingDevice::SaveState() {
  TPDFVantrel::SaveState();
  Add(OpRecord("SaveState"));
}

void TPDFRecordingDevice::RestoreState() {
  TPDFVantrel::RestoreState();
  Add(OpRecord("RestoreState"));
}

}  // namespace engine
