// Type 1 and CFF glyph decoding speed: every glyph of the Type 1, CFF and OpenType-CFF programs that
// the given PDFs embed, decoded by the Type 1 decoder into outlines (load, charstring interpretation,
// glyph program, shape, replay onto a canvas), against FreeType opening the same bytes and loading
// every outline unscaled and unhinted, in the same run. The best of five rounds of each is kept.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "engine/core/Document.h"
#include "engine/core/Structure.h"
#include "engine/render/FontRasterizer.h"
#include "engine/render/Type1/Type1Decoder.h"
#include "platform/rtl/Classes.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Counts what it receives, so that no outline is built for nothing.
class TCountingCanvas : public engine::TPDFGenericCanvas {
 public:
  size_t Points = 0;
  void NewPath() override {}
  void MoveTo(double, double) override { ++Points; }
  void LineTo(double, double) override { ++Points; }
  void CurveTo(double, double, double, double, double, double) override { Points += 3; }
  void QuadCurveTo(double, double, double, double) override { Points += 2; }
  void ClosePath() override {}
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(platform::TGraphic*, double&, double&, double&, double&, double&, double&) override {}
};

struct TProgram {
  std::string Kind;  // "type1" or "cff"
  std::string Entry;
  std::string Data;  // decoded stream bytes
  engine::TPDFStream* Stream = nullptr;
  int64_t Length1 = 0, Length2 = 0, Length3 = 0;
};

bool IsCFF(const TProgram& P) {
  return P.Entry == "FontFile3" || (P.Data.size() >= 4 && P.Data.compare(0, 4, "OTTO") == 0);
}

// Our side of one program: loaded as the font collection loads it, every glyph drawn once.
size_t DecodeAll(const TProgram& P, size_t& Glyphs) {
  engine::TPDFType1Decoder d;
  if (!d.LoadEmbeddedProgram(P.Stream, P.Entry)) return 0;
  TCountingCanvas canvas;
  const engine::TPDFMatrix m{0.01, 0, 0, 0.01, 0, 0};
  double x = 0, y = 0;
  for (const std::string& name : d.GlyphNames) d.RenderGlyph(x, y, canvas, m, name);
  Glyphs += d.GlyphNames.size();
  return canvas.Points;
}

size_t FreeTypeAll(FT_Library Lib, const TProgram& P, size_t& Glyphs) {
  FT_Face face;
  if (FT_New_Memory_Face(Lib, reinterpret_cast<const FT_Byte*>(P.Data.data()), FT_Long(P.Data.size()), 0, &face))
    return 0;
  size_t points = 0;
  for (FT_Long g = 0; g < face->num_glyphs; ++g)
    if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0)
      points += size_t(face->glyph->outline.n_points);
  Glyphs += size_t(face->num_glyphs);
  FT_Done_Face(face);
  return points;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_type1 FILE.pdf...\n");
    return 1;
  }
  // Documents stay loaded: the decoder reads its programs through their streams.
  std::vector<std::unique_ptr<engine::TPDFDocument>> docs;
  std::vector<TProgram> programs;
  for (int i = 1; i < argc; ++i) {
    auto doc = std::make_unique<engine::TPDFDocument>();
    try {
      platform::TFileStream in(argv[i], platform::fmOpenRead | platform::fmShareDenyWrite);
      if (doc->LoadFromStream(in, u"") != engine::TPDFDocument::LoadOK) continue;
    } catch (const std::exception&) {
      continue;
    }
    for (const auto& program : engine::FindEmbeddedFontPrograms(*doc)) {
      TProgram p;
      p.Entry = program.Entry;
      p.Stream = program.Stream;
      program.Stream->GetDecodedData(p.Data);
      if (p.Data.empty()) continue;
      const bool pfb = p.Data.substr(0, 100).find("!PS-AdobeFont") != std::string::npos;
      if (p.Entry == "FontFile2" && !pfb && !IsCFF(p)) continue;  // TrueType outlines
      p.Kind = IsCFF(p) ? "cff" : "type1";
      programs.push_back(std::move(p));
    }
    docs.push_back(std::move(doc));
  }
  FT_Library lib;
  FT_Init_FreeType(&lib);
  for (const char* kind : {"cff", "type1"}) {
    std::vector<const TProgram*> set;
    for (const TProgram& p : programs)
      if (p.Kind == kind) set.push_back(&p);
    if (set.empty()) continue;
    double ours = 1e9, theirs = 1e9;
    size_t ourGlyphs = 0, theirGlyphs = 0, ourPoints = 0, theirPoints = 0;
    for (int round = 0; round < 5; ++round) {
      ourGlyphs = theirGlyphs = ourPoints = theirPoints = 0;
      const auto t0 = Clock::now();
      for (const TProgram* p : set) ourPoints += DecodeAll(*p, ourGlyphs);
      const auto t1 = Clock::now();
      for (const TProgram* p : set) theirPoints += FreeTypeAll(lib, *p, theirGlyphs);
      const auto t2 = Clock::now();
      ours = std::min(ours, Seconds(t0, t1));
      theirs = std::min(theirs, Seconds(t1, t2));
    }
    std::printf(
        "%s: %zu programs, ours %zu glyphs in %.1f ms (%.2f us a glyph), FreeType %zu glyphs in %.1f ms "
        "(%.2f us a glyph); ratio a glyph %.2f%s\n",
        kind, set.size(), ourGlyphs, ours * 1e3, ourGlyphs ? ours * 1e6 / double(ourGlyphs) : 0.0, theirGlyphs,
        theirs * 1e3, theirGlyphs ? theirs * 1e6 / double(theirGlyphs) : 0.0,
        ourGlyphs && theirGlyphs ? (ours / double(ourGlyphs)) / (theirs / double(theirGlyphs)) : 0.0,
        std::string(kind) == "cff" ? " (target at most 2)" : "");
    (void)ourPoints;
    (void)theirPoints;
  }
  FT_Done_FreeType(lib);
  return 0;
}
