// Glyph outlines come from FontFile2 streams and the keys from the content that shows them: the
// TrueType rasterizer must turn any font bytes and any keys into bounded outlines, composites
// included. Input: a byte N, then N bytes of keys separated by line feeds, then the font.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/devices/state/GenericCanvas.h"
#include "engine/render/fonts/TrueTypeRasterizer.h"

namespace {

// Counts what it receives and checks that every coordinate is a number.
class TCountingCanvas : public engine::TPDFGenericCanvas {
 public:
  int64_t Operations = 0;
  void NewPath() override { ++Operations; }
  void MoveTo(double X, double Y) override { Point(X, Y); }
  void LineTo(double X, double Y) override { Point(X, Y); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Point(X1, Y1);
    Point(X2, Y2);
    Point(X3, Y3);
  }
  void QuadCurveTo(double X1, double Y1, double X2, double Y2) override {
    Point(X1, Y1);
    Point(X2, Y2);
  }
  void ClosePath() override { ++Operations; }
  void Stroke() override { __builtin_trap(); }
  void Fill() override { __builtin_trap(); }
  void FillAndStroke() override { __builtin_trap(); }
  void DrawImage(platform::TGraphic*, double&, double&, double&, double&, double&, double&) override {}

 private:
  void Point(double X, double Y) {
    ++Operations;
    if (X != X || Y != Y) __builtin_trap();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t keyBytes = std::min<size_t>(data[0], size - 1);
  const std::string keys(reinterpret_cast<const char*>(data + 1), keyBytes);
  const std::string font(reinterpret_cast<const char*>(data + 1 + keyBytes), size - 1 - keyBytes);
  engine::TPDFTrueTypeRasterizer2 r;
  r.Parser->LoadFromString(font);
  r.SetFontFlags(keyBytes % 2 == 0 ? 4 : 0);
  std::vector<std::string> list = {"GID:0", "GID:1", "A", "a20", "U+0041", "CID:65", "uni0041", "PS:A"};
  size_t start = 0;
  for (size_t i = 0; i <= keys.size(); ++i) {
    if (i == keys.size() || keys[i] == '\n') {
      list.push_back(keys.substr(start, i - start));
      start = i + 1;
    }
  }
  TCountingCanvas canvas;
  const engine::TPDFMatrix m{0.01, 0, 0, 0.01, 0, 0};
  for (const std::string& key : list) {
    double x = 0, y = 0;
    r.RenderGlyph(x, y, canvas, m, key, false);
    r.RenderGlyph(x, y, canvas, m, key, false);  // from the cache
  }
  // Every glyph of a small font, a spread of a large one.
  const int32_t glyphs = r.Parser->GetOutlineCount();
  const int32_t step = glyphs > 256 ? glyphs / 256 : 1;
  for (int32_t g = 0; g < glyphs; g += step) {
    engine::TPDFGenericShape shape;
    r.ConvertGlyph(g, shape);
  }
  return 0;
}
