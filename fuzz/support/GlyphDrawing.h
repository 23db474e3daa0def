// Draws glyphs of a loaded Type 1 / CFF decoder onto a canvas that keeps nothing, so the fuzz
// targets reach the lookup, the caches and the replay as text showing does.
#pragma once

#include <string>

#include "engine/render/fonts/type1/Type1Decoder.h"

namespace fuzzsupport {

class TNullCanvas : public engine::TPDFGenericCanvas {
 public:
  void NewPath() override {}
  void MoveTo(double, double) override {}
  void LineTo(double, double) override {}
  void CurveTo(double, double, double, double, double, double) override {}
  void QuadCurveTo(double, double, double, double) override {}
  void ClosePath() override {}
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(platform::TGraphic*, double&, double&, double&, double&, double&, double&) override {}
};

// The first glyphs by name, a few "GID:" and "CID:" keys, and one of them twice (the caches).
inline void DrawSomeGlyphs(engine::TPDFType1Decoder& D) {
  TNullCanvas canvas;
  double x = 1, y = 2;
  const engine::TPDFMatrix m{10, 0, 0, 10, 5, 5};
  const size_t n = D.GlyphNames.size() < 8 ? D.GlyphNames.size() : 8;
  for (size_t i = 0; i < n; ++i) D.RenderGlyph(x, y, canvas, m, D.GlyphNames[i]);
  for (const char* key : {"GID:0", "GID:1", "GID:7", "CID:1", "U+0041", "GID:x", "A", "A"})
    D.RenderGlyph(x, y, canvas, m, key);
  engine::TGlyphNames names;
  D.GetEncoding(names);
}

}  // namespace fuzzsupport
