// Outlines of one character of an installed font, read from the system's native glyph outline and
// turned into contours of straight and cubic segments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/fonts/Fonts.h"
#include "platform/graphics/Graphics.h"

namespace engine {

// A straight segment from the current point to (X, Y).
struct TFontLine {
  double X = 0, Y = 0;
};
// A cubic segment from the current point through (X1, Y1) and (X2, Y2) to (X3, Y3).
struct TFontSpline {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0;
};

struct TFontSegment {
  bool IsSpline = false;
  TFontLine Line;
  TFontSpline Spline;
};

// Contours: each starts at its start point and runs through its segments; the consumer closes it.
class TFontCurveCollection {
 public:
  struct TPoint {
    double X = 0, Y = 0;
  };
  std::vector<TPoint> StartPoints;
  std::vector<std::vector<TFontSegment>> Contours;

  void NewContour(double X, double Y);
  // Append to the last contour; without one they are ignored.
  void AddLine(double X, double Y);
  void AddSpline(double X1, double Y1, double X2, double Y2, double X3, double Y3);
};

class TTTFToVectorConverter {
 public:
  platform::TFont Font;
  TFontCurveCollection Curves;
  // The horizontal advance of the last glyph asked for, in device units of the font.
  int32_t AdvanceWidth = 0;

  TTTFToVectorConverter();
  virtual ~TTTFToVectorConverter() = default;

  virtual void SetFont(const platform::TFont& Value) { Font.Assign(Value); }
  // Appends the contours of the character with the Unicode value Char to Curves (nothing for a
  // character without outline) and sets AdvanceWidth.
  void LoadGlyph(uint32_t Char);
  // Appends the contours of a native outline buffer (polygon headers with their curve records).
  void AddNativeOutline(const uint8_t* Buffer, size_t Size);
};

}  // namespace engine
