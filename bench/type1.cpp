// Type 1 and CFF glyph decoding speed: every glyph of the Type 1, CFF and OpenType-CFF programs that
// the given PDFs embed, against FreeType, both sides starting from the same decoded stream bytes, in
// the same run, rounds interleaved; the best of seven rounds of each side is kept. Times are the
// thread's CPU time, so that other work on a busy machine counts on neither side.
//
// Ours: the decoder loads the program from the bytes (PFB or FontFile parts, eexec, private part; or
// the CFF INDEXes and DICTs), then draws every glyph of the program once through RenderGlyph onto a
// canvas that only counts points: charstring interpretation into the glyph program, the program
// cache, the replay into a shape in glyph space, the shape cache, and the shape's replay through the
// glyph matrix.
// FreeType: opens a face on the bytes and loads every glyph's outline unscaled and unhinted
// (FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING): charstring interpretation into an outline in font units.
// The glyphs are the same: FreeType numbers the glyphs of a bare CID-keyed CFF program by CID (its
// glyph count there is the highest CID + 1), so it is given the CIDs of the program's charset; a
// glyph counts on its side only when its outline loads.
//
// Usage: bench_type1 FILE.pdf...; with --profile N before the files, only our side runs, N rounds;
// with --dump OUT, every glyph's program and outline are written to OUT instead, so that a change to
// the decoder can be shown to draw every glyph of the corpus as before (dump before, dump after,
// compare).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/type1/Type1Decoder.h"
#include "platform/rtl/Classes.h"

namespace {

double CPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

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

// Writes what it receives with every digit of its coordinates.
class TRecordingCanvas : public TCountingCanvas {
 public:
  explicit TRecordingCanvas(std::FILE* AOut) : out_(AOut) {}
  void MoveTo(double X, double Y) override { std::fprintf(out_, " M %.17g %.17g", X, Y); }
  void LineTo(double X, double Y) override { std::fprintf(out_, " L %.17g %.17g", X, Y); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    std::fprintf(out_, " C %.17g %.17g %.17g %.17g %.17g %.17g", X1, Y1, X2, Y2, X3, Y3);
  }
  void QuadCurveTo(double X1, double Y1, double X2, double Y2) override {
    std::fprintf(out_, " Q %.17g %.17g %.17g %.17g", X1, Y1, X2, Y2);
  }
  void ClosePath() override { std::fprintf(out_, " Z"); }

 private:
  std::FILE* out_;
};

struct TProgram {
  std::string Kind;  // "type1" or "cff"
  std::string Entry;
  std::string Data;  // decoded stream bytes
  int64_t Length1 = 0, Length2 = 0, Length3 = 0;
  std::vector<FT_UInt> FreeTypeGlyphs;  // the same glyphs by FreeType's numbers
};

bool IsCFF(const TProgram& P) {
  return P.Entry == "FontFile3" || (P.Data.size() >= 4 && P.Data.compare(0, 4, "OTTO") == 0);
}

// Our side of one program: loaded from its bytes as the font collection loads it, every glyph drawn
// once.
size_t DecodeAll(const TProgram& P, size_t& Glyphs) {
  engine::TPDFType1Decoder d;
  if (!d.LoadEmbeddedData(P.Data, P.Entry, P.Length1, P.Length2, P.Length3)) return 0;
  TCountingCanvas canvas;
  const engine::TPDFMatrix m{0.01, 0, 0, 0.01, 0, 0};
  double x = 0, y = 0;
  for (const std::string& name : d.GlyphNames) d.RenderGlyph(x, y, canvas, m, name);
  Glyphs += d.GlyphNames.size();
  return canvas.Points;
}

// Every glyph of the program: its key, its glyph program as GlyphProgram holds it, then its outline
// as RenderGlyph draws it.
void DumpAll(const TProgram& P, size_t Number, std::FILE* Out) {
  engine::TPDFType1Decoder d;
  const bool loaded = d.LoadEmbeddedData(P.Data, P.Entry, P.Length1, P.Length2, P.Length3);
  std::fprintf(Out, "program %zu %s %s loaded %d glyphs %zu scale %.17g\n", Number, P.Kind.c_str(), P.Entry.c_str(),
               loaded ? 1 : 0, d.GlyphNames.size(), d.UnitScale);
  if (!loaded) return;
  TRecordingCanvas canvas(Out);
  const engine::TPDFMatrix m{0.01, 0, 0, 0.01, 0, 0};
  for (const std::string& name : d.GlyphNames) {
    d.DecodeGlyph(name);
    std::fprintf(Out, "glyph %s:", name.c_str());
    for (const std::string& entry : d.GlyphProgram) std::fprintf(Out, " [%s]", entry.c_str());
    std::fprintf(Out, "\n outline:");
    double x = 0, y = 0;
    const bool ended = d.RenderGlyph(x, y, canvas, m, name);
    std::fprintf(Out, " end %d\n", ended ? 1 : 0);
  }
}

size_t FreeTypeAll(FT_Library Lib, const TProgram& P, size_t& Glyphs) {
  FT_Face face;
  if (FT_New_Memory_Face(Lib, reinterpret_cast<const FT_Byte*>(P.Data.data()), FT_Long(P.Data.size()), 0, &face))
    return 0;
  size_t points = 0;
  for (const FT_UInt g : P.FreeTypeGlyphs)
    if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
      points += size_t(face->glyph->outline.n_points);
      ++Glyphs;
    }
  FT_Done_Face(face);
  return points;
}

// FreeType's numbers of the program's glyphs: glyph indices, or the CIDs of a bare CID-keyed CFF
// program. Empty when FreeType cannot open the program.
std::vector<FT_UInt> FreeTypeGlyphsOf(FT_Library Lib, const TProgram& P) {
  std::vector<FT_UInt> glyphs;
  FT_Face face;
  if (FT_New_Memory_Face(Lib, reinterpret_cast<const FT_Byte*>(P.Data.data()), FT_Long(P.Data.size()), 0, &face))
    return glyphs;
  const FT_Long count = face->num_glyphs;
  FT_Done_Face(face);
  engine::TPDFType1Decoder d;
  d.LoadEmbeddedData(P.Data, P.Entry, P.Length1, P.Length2, P.Length3);
  if (d.IsCIDFont && P.Data.compare(0, 4, "OTTO") != 0) {
    for (const std::string& name : d.GlyphNames)
      if (name.compare(0, 4, "CID:") == 0) glyphs.push_back(FT_UInt(std::strtoul(name.c_str() + 4, nullptr, 10)));
  } else {
    for (FT_Long g = 0; g < count; ++g) glyphs.push_back(FT_UInt(g));
  }
  return glyphs;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1, profileRounds = 0;
  const char* dump = nullptr;
  if (argc > 2 && std::string(argv[1]) == "--profile") {
    profileRounds = std::atoi(argv[2]);
    first = 3;
  } else if (argc > 2 && std::string(argv[1]) == "--dump") {
    dump = argv[2];
    first = 3;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: bench_type1 [--profile ROUNDS | --dump OUT] FILE.pdf...\n");
    return 1;
  }
  FT_Library lib;
  FT_Init_FreeType(&lib);
  std::vector<TProgram> programs;
  for (int i = first; i < argc; ++i) {
    engine::TPDFDocument doc;
    try {
      platform::TFileStream in(argv[i], platform::fmOpenRead | platform::fmShareDenyWrite);
      if (doc.LoadFromStream(in, u"") != engine::TPDFDocument::LoadOK) continue;
    } catch (const std::exception&) {
      continue;
    }
    for (const auto& program : engine::FindEmbeddedFontPrograms(doc)) {
      TProgram p;
      p.Entry = program.Entry;
      program.Stream->GetDecodedData(p.Data);
      if (p.Data.empty()) continue;
      const bool pfb = p.Data.substr(0, 100).find("!PS-AdobeFont") != std::string::npos;
      if (p.Entry == "FontFile2" && !pfb && !IsCFF(p)) continue;  // TrueType outlines
      if (p.Entry == "FontFile") {
        engine::TPDFType1Decoder lengths;
        p.Length1 = lengths.StreamLength(program.Stream, "Length1");
        p.Length2 = lengths.StreamLength(program.Stream, "Length2");
        p.Length3 = lengths.StreamLength(program.Stream, "Length3");
      }
      p.Kind = IsCFF(p) ? "cff" : "type1";
      p.FreeTypeGlyphs = FreeTypeGlyphsOf(lib, p);
      programs.push_back(std::move(p));
    }
  }
  if (dump != nullptr) {
    std::FILE* out = std::fopen(dump, "w");
    if (out == nullptr) {
      std::fprintf(stderr, "bench_type1: cannot write %s\n", dump);
      FT_Done_FreeType(lib);
      return 1;
    }
    for (size_t i = 0; i < programs.size(); ++i) DumpAll(programs[i], i, out);
    std::fclose(out);
    std::printf("dump: %zu programs written to %s\n", programs.size(), dump);
    FT_Done_FreeType(lib);
    return 0;
  }
  if (profileRounds > 0) {
    size_t glyphs = 0, points = 0;
    for (int round = 0; round < profileRounds; ++round)
      for (const TProgram& p : programs) points += DecodeAll(p, glyphs);
    std::printf("profile: %d rounds, %zu glyphs, %zu points\n", profileRounds, glyphs, points);
    FT_Done_FreeType(lib);
    return 0;
  }
  for (const char* kind : {"cff", "type1"}) {
    std::vector<const TProgram*> set;
    for (const TProgram& p : programs)
      if (p.Kind == kind) set.push_back(&p);
    if (set.empty()) continue;
    double ours = 1e9, theirs = 1e9;
    size_t ourGlyphs = 0, theirGlyphs = 0, ourPoints = 0, theirPoints = 0;
    for (int round = 0; round < 7; ++round) {
      ourGlyphs = theirGlyphs = ourPoints = theirPoints = 0;
      const double t0 = CPUSeconds();
      for (const TProgram* p : set) ourPoints += DecodeAll(*p, ourGlyphs);
      const double t1 = CPUSeconds();
      for (const TProgram* p : set) theirPoints += FreeTypeAll(lib, *p, theirGlyphs);
      const double t2 = CPUSeconds();
      ours = std::min(ours, t1 - t0);
      theirs = std::min(theirs, t2 - t1);
    }
    std::printf(
        "%s: %zu programs, ours %zu glyphs in %.1f ms (%.2f us a glyph), FreeType %zu glyphs in %.1f ms "
        "(%.2f us a glyph); ratio a glyph %.2f (target at most 2)\n",
        kind, set.size(), ourGlyphs, ours * 1e3, ourGlyphs ? ours * 1e6 / double(ourGlyphs) : 0.0, theirGlyphs,
        theirs * 1e3, theirGlyphs ? theirs * 1e6 / double(theirGlyphs) : 0.0,
        ourGlyphs && theirGlyphs ? (ours / double(ourGlyphs)) / (theirs / double(theirGlyphs)) : 0.0);
    (void)ourPoints;
    (void)theirPoints;
  }
  FT_Done_FreeType(lib);
  return 0;
}
