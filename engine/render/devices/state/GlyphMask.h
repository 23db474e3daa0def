// A glyph's coverage as a device rasterized it, and the canvas that records a glyph's outline for it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/devices/state/GenericCanvas.h"

namespace engine {

// Coverage, 8 bits a pixel in rows of Stride bytes (a multiple of 4), placed with its pixel (0, 0)
// at (Left, Top) from the whole pixel of the glyph's origin. Empty when the glyph paints nothing;
// Oversized when it is too large to keep as a mask (it is then outlined every time).
struct TPDFGlyphMask {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0, Stride = 0;
  bool Oversized = false;
  std::vector<uint8_t> Bits;
  bool Empty() const { return Width <= 0 || Height <= 0; }
};

// The glyphs of one string gathered into one mask, so that the device paints a string at once and
// not glyph by glyph. Coverage adds up (saturating) where glyphs meet.
class TPDFGlyphRun {
 public:
  explicit TPDFGlyphRun(int64_t MaxPixels) : maxPixels_(MaxPixels) {}
  // Adds Mask with its pixel (0, 0) on device pixel (X, Y). False, with nothing added, when the run
  // would grow past its bound: the caller paints what it holds, clears it and adds again.
  bool Add(const TPDFGlyphMask& Mask, int32_t X, int32_t Y);
  bool Empty() const { return run_.Empty(); }
  // The gathered coverage, its pixel (0, 0) on device pixel (Left, Top).
  const TPDFGlyphMask& Coverage() const { return run_; }
  void Clear();

 private:
  int64_t maxPixels_;
  // Width is the part glyphs reached; the rows hold capacity_ pixels, room for the glyphs to come.
  TPDFGlyphMask run_;
  int32_t capacity_ = 0;
  // Room a cleared or outgrown run gave back, for the next to take instead of asking for more.
  std::vector<uint8_t> spare_;
};

// Records the path a glyph rasterizer adds, quadratic segments already raised to cubic ones as the
// device raises them, and the box of its points. Paints nothing.
class TPDFOutlineRecorder : public TPDFGenericCanvas {
 public:
  TPDFGenericShape Shape;
  double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  bool HasPoints = false;

  void NewPath() override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void QuadCurveTo(double X1, double Y1, double X2, double Y2) override;
  void ClosePath() override;
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(platform::TGraphic*, double&, double&, double&, double&, double&, double&) override {}
  // Moves every recorded point by (Dx, Dy).
  void Translate(double Dx, double Dy);

 private:
  double x_ = 0, y_ = 0;
  void Extend(double X, double Y);
};

}  // namespace engine
