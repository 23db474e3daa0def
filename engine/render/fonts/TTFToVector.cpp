/*
 * Turns the native GDI outline of a character into contours of lines and cubic splines. LoadGlyph
 * asks GDI twice, first for the size and then for the data, and AddNativeOutline walks the records
 * through a sink whose callbacks append to Curves. Nothing here empties Curves, so the outlines of
 * successive characters accumulate until the caller clears them.
 */
#include "engine/render/fonts/TTFToVector.h"

#include <cstring>

namespace engine {

using platform::gdi::DWORD;
using platform::gdi::FIXED;
using platform::gdi::GDI_ERROR;
using platform::gdi::GGO_NATIVE;
using platform::gdi::GLYPHMETRICS;
using platform::gdi::MAT2;
using platform::gdi::TNativeOutlineSink;
using platform::gdi::TScopedFontDC;

void TFontCurveCollection::NewContour(double X, double Y) {
  // Both lists grow together, so a start point and its segments share one index.
  StartPoints.push_back(TPoint{X, Y});
  Contours.emplace_back();
}

void TFontCurveCollection::AddLine(double X, double Y) {
  if (Contours.empty()) return;
  TFontSegment s;
  s.Line = TFontLine{X, Y};
  Contours.back().push_back(s);
}

void TFontCurveCollection::AddSpline(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (Contours.empty()) return;
  TFontSegment s;
  s.IsSpline = true;
  s.Spline = TFontSpline{X1, Y1, X2, Y2, X3, Y3};
  Contours.back().push_back(s);
}

TTTFToVectorConverter::TTTFToVectorConverter() {
  Font.Name = "Arial";
  Font.SetSize(28);
}

void TTTFToVectorConverter::LoadGlyph(uint32_t Char) {
  TScopedFontDC selected(Font);
  if (selected.Dc() == 0) return;
  // A near-identity transformation: GDI reads the exact identity as "no transformation" on some
  // paths, so the fractions are set to one unit each.
  MAT2 m;
  m.eM11 = FIXED{1, 1};
  m.eM12 = FIXED{1, 0};
  m.eM21 = FIXED{1, 0};
  m.eM22 = FIXED{1, 1};
  GLYPHMETRICS metrics;
  // Without a buffer the call returns the byte count needed and fills the metrics, so the advance
  // is also set for a character that has no outline, such as a space.
  const DWORD size = GetGlyphOutlineW(selected.Dc(), Char, GGO_NATIVE, &metrics, 0, nullptr, &m);
  AdvanceWidth = metrics.gmCellIncX;
  if (size == 0 || size == GDI_ERROR) return;
  std::string buffer(size, '\0');
  if (GetGlyphOutlineW(selected.Dc(), Char, GGO_NATIVE, &metrics, size, buffer.data(), &m) == GDI_ERROR) return;
  AddNativeOutline(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size());
}

void TTTFToVectorConverter::AddNativeOutline(const uint8_t* Buffer, size_t Size) {
  // The sink holds a reference to Curves and lives only for this walk, so segments land directly
  // in the converter's contours.
  struct TSink : TNativeOutlineSink {
    TFontCurveCollection& Curves;
    explicit TSink(TFontCurveCollection& C) : Curves(C) {}
    void Start(double X, double Y) override { Curves.NewContour(X, Y); }
    void Line(double X, double Y) override { Curves.AddLine(X, Y); }
    void Cubic(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
      Curves.AddSpline(X1, Y1, X2, Y2, X3, Y3);
    }
  } sink(Curves);
  WalkNativeOutline(Buffer, Size, sink);
}

}  // namespace engine
