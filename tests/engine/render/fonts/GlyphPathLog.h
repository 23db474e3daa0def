// A canvas that writes down the path operations it receives, one short line each, with coordinates
// rounded to three decimals, so glyph tests compare outlines as text.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/devices/state/GenericCanvas.h"

namespace engine::glyphtest {

// Turns canvas calls into text: each override appends a letter and its operands to Ops in call
// order, and Text joins the entries for comparison. Numbers pass through P and N, so equal rounded
// coordinates give equal text. NewPath only adds an "N" and clears nothing, so one log gathers
// successive paths until its owner empties Ops.
class TPathLog : public TPDFGenericCanvas {
 public:
  std::vector<std::string> Ops;

  void NewPath() override { Ops.emplace_back("N"); }
  void MoveTo(double X, double Y) override { Ops.push_back("M " + P(X, Y)); }
  void LineTo(double X, double Y) override { Ops.push_back("L " + P(X, Y)); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Ops.push_back("C " + P(X1, Y1) + " " + P(X2, Y2) + " " + P(X3, Y3));
  }
  void QuadCurveTo(double X1, double Y1, double X2, double Y2) override {
    Ops.push_back("Q " + P(X1, Y1) + " " + P(X2, Y2));
  }
  void ClosePath() override { Ops.emplace_back("Z"); }
  void Stroke() override { Ops.emplace_back("S"); }
  void Fill() override { Ops.emplace_back("F"); }
  void FillAndStroke() override { Ops.emplace_back("B"); }
  // Logs the six matrix values alone; the graphic is ignored and the reference arguments stay
  // unchanged.
  void DrawImage(platform::TGraphic*, double& A, double& B, double& C, double& D, double& E, double& F) override {
    Ops.push_back("I " + P(A, B) + " " + P(C, D) + " " + P(E, F));
  }

  std::string Text() const {
    std::string s;
    for (const auto& op : Ops) s += (s.empty() ? "" : "; ") + op;
    return s;
  }

  static std::string N(double V) {
    char buf[32];
    double r = std::round(V * 1000) / 1000;
    // -0.0004 rounds to negative zero, which would print as "-0"; it compares equal to 0, so this
    // assignment drops the sign.
    if (r == 0) r = 0;
    // %g keeps six significant digits, so 1234.567 is logged as 1234.57.
    std::snprintf(buf, sizeof buf, "%g", r);
    return buf;
  }
  static std::string P(double X, double Y) { return N(X) + "," + N(Y); }
};

}  // namespace engine::glyphtest
