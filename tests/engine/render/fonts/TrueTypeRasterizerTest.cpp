#include <ft2build.h>
#include <gtest/gtest.h>

#include "engine/render/fonts/TrueTypeRasterizer.h"
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "tests/engine/render/fonts/GlyphPathLog.h"
#include "tests/engine/render/fonts/SfntFixture.h"

namespace engine {
namespace {

using glyphtest::TPathLog;
using namespace sfnttest;

// ---------------------------------------------------------------- glyph records

struct TPt {
  int16_t x, y;
  bool on;
};

std::string Simple(const std::vector<std::vector<TPt>>& Contours) {
  std::string g;
  Put16(g, uint32_t(Contours.size()));
  for (int i = 0; i < 4; ++i) Put16(g, 0);
  int end = -1;
  for (const auto& c : Contours) Put16(g, uint32_t(end += int(c.size())));
  Put16(g, 0);
  std::vector<TPt> all;
  for (const auto& c : Contours) all.insert(all.end(), c.begin(), c.end());
  for (const auto& p : all) g += char(p.on ? 1 : 0);  // x and y as 16-bit deltas
  int16_t last = 0;
  for (const auto& p : all) Put16(g, uint16_t(int16_t(p.x - last))), last = p.x;
  last = 0;
  for (const auto& p : all) Put16(g, uint16_t(int16_t(p.y - last))), last = p.y;
  return g;
}

struct TComp {
  uint16_t flags;  // 0x20 (more) is added between components
  uint16_t glyph;
  int16_t arg1, arg2;
  std::vector<uint16_t> scales;  // F2Dot14 values the flags call for
};

std::string Composite(const std::vector<TComp>& Parts) {
  std::string g;
  Put16(g, 0xFFFF);
  for (int i = 0; i < 4; ++i) Put16(g, 0);
  for (size_t i = 0; i < Parts.size(); ++i) {
    const TComp& c = Parts[i];
    Put16(g, uint32_t(c.flags | 1 | (i + 1 < Parts.size() ? 0x20 : 0)));  // word arguments
    Put16(g, c.glyph);
    Put16(g, uint16_t(c.arg1));
    Put16(g, uint16_t(c.arg2));
    for (uint16_t s : c.scales) Put16(g, s);
  }
  return g;
}

// A font of the given glyphs (UnitsPerEm 2048) with a (3,1) subtable and optionally a (3,0) one.
std::string TestFont(const std::vector<std::string>& Glyphs, const std::vector<std::array<uint16_t, 4>>& Unicode,
                     const std::vector<std::array<uint16_t, 4>>& Symbol = {}) {
  std::string glyf, loca;
  for (const auto& g : Glyphs) {
    Put32(loca, uint32_t(glyf.size()));
    glyf += g;
    while (glyf.size() % 4) glyf += '\0';
  }
  Put32(loca, uint32_t(glyf.size()));
  std::vector<std::array<uint32_t, 3>> records;
  std::string subtables;
  if (!Symbol.empty()) {
    records.push_back({3, 0, uint32_t(subtables.size())});
    subtables += Cmap4(Symbol);
  }
  records.push_back({3, 1, uint32_t(subtables.size())});
  subtables += Cmap4(Unicode);
  std::string post;
  Put32(post, 0x00030000);
  for (int i = 0; i < 7; ++i) Put32(post, 0);
  return Font({{"cmap", CmapTable(records, subtables)},
               {"glyf", glyf},
               {"head", Head(2048, 1)},
               {"loca", loca},
               {"maxp", Maxp(uint16_t(Glyphs.size()))},
               {"post", post}});
}

// A segment mapping one code to one glyph by its delta.
std::array<uint16_t, 4> Map(uint16_t Code, uint16_t Glyph) { return {Code, Code, uint16_t(Glyph - Code), 0}; }

const std::vector<TPt> kTriangle = {{0, 0, true}, {1024, 0, true}, {1024, 1024, true}};
constexpr uint16_t kXY = 0x02, kScale = 0x08, kXYScale = 0x40, kTwoByTwo = 0x80;

std::vector<std::string> Glyphs() {
  std::vector<std::string> g;
  g.push_back(Simple({{{0, 0, true}, {2048, 0, true}, {0, 2048, true}}}));  // 0
  g.push_back(Simple({kTriangle}));                                         // 1
  // 2: two contours starting off curve, the first closing on curve, the second off curve.
  g.push_back(Simple({{{0, 0, false}, {1024, 0, true}, {1024, 1024, true}},
                      {{2048, 0, false}, {2048, 2048, true}, {0, 2048, false}}}));
  g.push_back(Composite({{kXY | kScale, 1, 2048, 0, {0x2000}}}));                                 // 3: single scale
  g.push_back(Composite({{kXY, 4, 0, 0, {}}, {kXY, 1, 0, 0, {}}}));                               // 4: names itself
  g.push_back(Composite({{kXY, 6, 0, 0, {}}}));                                                   // 5 -> 6
  g.push_back(Composite({{kXY, 5, 0, 0, {}}, {kXY, 1, 0, 0, {}}}));                               // 6 -> 5 and 1
  g.push_back(Composite({{kXY | kTwoByTwo, 1, 2048, 0, {0, 0x4000, 0xC000, 0}}}));                // 7: turned
  g.push_back(Composite({{kXY | kXYScale, 1, 0, 0, {0x8000, 0x4000}}}));                          // 8: mirrored
  g.push_back(Composite({{kXY, 1, 0, 0, {}}, {0, 1, 2, 0, {}}}));                                 // 9: point matched
  for (uint16_t i = 10; i < 30; ++i) g.push_back(Composite({{kXY, uint16_t(i + 1), 0, 0, {}}}));  // a chain
  g.push_back(Simple({kTriangle}));                                                               // 30
  // 31 and 32: a thousand components of a thousand components of a triangle.
  g.push_back(Composite(std::vector<TComp>(1000, TComp{kXY, 32, 0, 0, {}})));
  g.push_back(Composite(std::vector<TComp>(1000, TComp{kXY, 1, 0, 0, {}})));
  return g;
}

struct TFontFixture {
  TPDFTrueTypeRasterizer2 r;
  explicit TFontFixture(bool Symbolic = false) {
    r.Parser->LoadFromString(TestFont(Glyphs(), {Map(0x41, 1), Map(0x2714, 2), Map(0x263A, 3), {0xFFFF, 0xFFFF, 1, 0}},
                                      {Map(0xF041, 3), {0xFFFF, 0xFFFF, 1, 0}}));
    r.SetFontFlags(Symbolic ? 4 : 32);
  }
  std::string Draw(const std::string& Key, double X = 0, double Y = 0, TPDFMatrix M = {1, 0, 0, 1, 0, 0}) {
    TPathLog log;
    EXPECT_TRUE(r.RenderGlyph(X, Y, log, M, Key, false)) << Key;
    return log.Text();
  }
};

const char* const kTriangleText = "M 0,0; L 500,0; L 500,500; Z";

TEST(TrueTypeRasterizer, GlyphLookup) {
  struct Case {
    bool symbolic;
    const char* key;
    const char* expected;
  } cases[] = {
      // The em of 2048 units becomes 1000: x = 1024 gives 500.
      {false, "GID:1", kTriangleText},
      {false, "GID:0", "M 0,0; L 1000,0; L 0,1000; Z"},
      {false, "A", kTriangleText},
      {false, "U+0041", kTriangleText},
      {false, "uni0041", kTriangleText},
      {false, "a20", "M 500,500; Q 0,0 500,0; Z; M 500,500; Q 1000,0 1000,1000; Q 0,1000 500,500; Z"},
      {false, "U+2714", "M 500,500; Q 0,0 500,0; Z; M 500,500; Q 1000,0 1000,1000; Q 0,1000 500,500; Z"},
      {false, "CID:65", ""},
      {false, "nosuchglyph", ""},
      {false, "GID:999", ""},
      {false, "GID:-1", ""},
      // A symbolic font finds F041 through the low byte of the code.
      {true, "CID:65", "M 1000,0; L 1250,0; L 1250,250; Z"},
      {true, "CID:321", ""},
  };
  for (const auto& c : cases) {
    TFontFixture f(c.symbolic);
    EXPECT_EQ(f.Draw(c.key), c.expected) << c.key;
  }
  EXPECT_EQ(DingbatUnicode("a20"), 0x2714);
  EXPECT_EQ(DingbatUnicode("a96"), 0xF8E4);
  EXPECT_EQ(DingbatUnicode("a80"), 0);
}

// Subtables list their codes rising; one that does not (segments out of order, a code listed twice)
// is looked up as its entries come, the first entry of a code winning.
TEST(TrueTypeRasterizer, CodesOutOfOrder) {
  const char* const kSecond = "M 500,500; Q 0,0 500,0; Z; M 500,500; Q 1000,0 1000,1000; Q 0,1000 500,500; Z";
  struct Case {
    std::vector<std::array<uint16_t, 4>> segments;
    const char* key;
    const char* expected;
  } cases[] = {
      {{Map(0x41, 1), Map(0x42, 2), {0xFFFF, 0xFFFF, 1, 0}}, "U+0042", kSecond},
      {{Map(0x41, 1), Map(0x42, 2), {0xFFFF, 0xFFFF, 1, 0}}, "U+0043", ""},
      {{Map(0x42, 2), Map(0x41, 1), Map(0x41, 3), {0xFFFF, 0xFFFF, 1, 0}}, "U+0041", kTriangleText},
      {{Map(0x42, 2), Map(0x41, 1), Map(0x41, 3), {0xFFFF, 0xFFFF, 1, 0}}, "U+0042", kSecond},
      {{Map(0x42, 2), Map(0x41, 1), {0xFFFF, 0xFFFF, 1, 0}}, "U+0040", ""},
  };
  for (const auto& c : cases) {
    TPDFTrueTypeRasterizer2 r;
    r.Parser->LoadFromString(TestFont(Glyphs(), c.segments));
    TPathLog log;
    double x = 0, y = 0;
    EXPECT_TRUE(r.RenderGlyph(x, y, log, TPDFMatrix{1, 0, 0, 1, 0, 0}, c.key, false));
    EXPECT_EQ(log.Text(), c.expected) << c.key;
  }
}

TEST(TrueTypeRasterizer, Composites) {
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {
      // The single-scale flag scales.
      {"GID:3", "M 1000,0; L 1250,0; L 1250,250; Z"},
      // A component naming its own glyph, or one being expanded, is skipped; the rest is drawn.
      {"GID:4", kTriangleText},
      {"GID:5", kTriangleText},
      {"GID:7", "M 1000,0; L 1000,500; L 500,500; Z"},
      {"GID:8", "M 0,0; L -1000,0; L -1000,500; Z"},
      // Point 0 of the second triangle is laid on point 2 of the first.
      {"GID:9", "M 0,0; L 500,0; L 500,500; Z; M 500,500; L 1000,500; L 1000,1000; Z"},
      // Twenty levels of nesting are deeper than any real font goes.
      {"GID:10", ""},
  };
  for (const auto& c : cases) {
    TFontFixture f;
    EXPECT_EQ(f.Draw(c.key), c.expected) << c.key;
  }
  // A million components stop at the glyph's budget of points.
  TFontFixture wide;
  TPDFGenericShape shape;
  wide.r.ConvertGlyph(31, shape);
  EXPECT_GT(shape.Count, 1000);
  EXPECT_LE(shape.Count, 4 * 400000);
  TScopedEngineLimits limits;
  EngineLimits().MaxCompositeGlyphDepth = 32;
  TFontFixture deep;
  EXPECT_EQ(deep.Draw("GID:10"), kTriangleText);
}

TEST(TrueTypeRasterizer, PlacementAndCache) {
  TFontFixture f;
  // The pen position goes first, then the caller's matrix.
  EXPECT_EQ(f.Draw("GID:1", 100, 10, {0.01, 0, 0, 0.02, 5, 6}), "M 6,6.2; L 11,6.2; L 11,16.2; Z");
  // The second time the cached shape is drawn without the parser.
  f.r.Parser = std::make_unique<TPDFTrueTypeParser>();
  f.r.Parser->Maxp.NumGlyphs = 33;
  EXPECT_EQ(f.Draw("GID:1"), kTriangleText);
  EXPECT_EQ(f.Draw("GID:30"), "");
  EXPECT_EQ(f.r.GlyphCache.Count(), 2u);
  // A font without glyphs answers false and caches nothing.
  TPDFTrueTypeRasterizer2 empty;
  TPathLog log;
  double x = 0, y = 0;
  EXPECT_FALSE(empty.RenderGlyph(x, y, log, TPDFMatrix{1, 0, 0, 1, 0, 0}, "A", false));
  EXPECT_EQ(empty.GlyphCache.Count(), 0u);
  EXPECT_EQ(empty.GetUnitScale(), 1.0);
}

TEST(TrueTypeRasterizer, InstalledFonts) {
  struct Case {
    const char* face;
    bool cff;
    int32_t widthOfA;  // 1/1000 em, from the post name "A"; 0 when not checked
  } cases[] = {
      {"Arial", false, 666},
      {"Times New Roman", false, 722},
      // OpenType CFF faces keep their bytes for a CFF decoder; one inside a collection is read from
      // its offset table, its table offsets rebased.
      {"Symbol", true, 0},
      {"Dotum", true, 0},
  };
  for (const auto& c : cases) {
    TPDFTrueTypeRasterizer2 r;
    r.GetFont().Name = c.face;
    r.LoadInstalledFont();
    EXPECT_GT(r.Parser->GetGlyphCount(), 0) << c.face;
    EXPECT_EQ(r.HasCFF, c.cff) << c.face;
    EXPECT_EQ(r.FontData.empty(), !c.cff) << c.face;
    if (c.cff) {
      EXPECT_EQ(r.FontData.compare(0, 4, "OTTO"), 0) << c.face;
      EXPECT_GE(r.Parser->FindTable("CFF "), 0) << c.face;
      continue;
    }
    std::array<std::string, 256> names;
    std::array<double, 256> widths;
    widths.fill(-1);
    names[65] = "A";
    names[66] = "no-such-glyph";
    r.GetWidthsFromNames(names, widths);
    EXPECT_EQ(widths[65], c.widthOfA) << c.face;
    EXPECT_EQ(widths[66], -1);
    TPathLog log;
    double x = 0, y = 0;
    EXPECT_TRUE(r.RenderGlyph(x, y, log, TPDFMatrix{1, 0, 0, 1, 0, 0}, "A", false));
    EXPECT_GT(log.Ops.size(), 3u) << c.face;
  }
}

// ---------------------------------------------------------------- against FreeType

// A contour as a list of segments: 'L' x y, or 'Q' cx cy x y; lines of zero length left out.
using TSegments = std::vector<std::vector<double>>;
using TContours = std::vector<TSegments>;

struct TCollector : TPDFGenericCanvas {
  TContours contours;
  double sx = 0, sy = 0, cx = 0, cy = 0;
  void Line(double x, double y) {
    if (!contours.empty() && (x != cx || y != cy)) contours.back().push_back({'L', x, y});
    cx = x;
    cy = y;
  }
  void NewPath() override {}
  void MoveTo(double X, double Y) override {
    contours.emplace_back();
    sx = cx = X;
    sy = cy = Y;
  }
  void LineTo(double X, double Y) override { Line(X, Y); }
  void CurveTo(double, double, double, double, double, double) override { ADD_FAILURE() << "cubic"; }
  void QuadCurveTo(double X1, double Y1, double X2, double Y2) override {
    if (!contours.empty()) contours.back().push_back({'Q', X1, Y1, X2, Y2});
    cx = X2;
    cy = Y2;
  }
  void ClosePath() override { Line(sx, sy); }
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(platform::TGraphic*, double&, double&, double&, double&, double&, double&) override {}
  // Contours without segments draw nothing and are dropped.
  TContours Drawn() const {
    TContours out;
    for (const auto& c : contours)
      if (!c.empty()) out.push_back(c);
    return out;
  }
};

struct TFreeTypeFace {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  explicit TFreeTypeFace(const std::string& Data) {
    FT_Init_FreeType(&lib);
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(Data.data()), FT_Long(Data.size()), 0, &face))
      face = nullptr;
  }
  ~TFreeTypeFace() {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
};

// FreeType's unhinted outline in font units. It is loaded at one pixel per font unit, where every
// coordinate is exact in its 26.6 fixed point: unscaled, its outline walk would cut the implied
// on-curve points between two control points to whole font units.
bool FreeTypeOutline(FT_Face Face, int32_t Glyph, double Scale, TCollector& Out) {
  if (FT_Set_Pixel_Sizes(Face, Face->units_per_EM, Face->units_per_EM)) return false;
  if (FT_Load_Glyph(Face, FT_UInt(Glyph), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
  Scale /= 64;
  if (Face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  struct Ctx {
    TCollector* c;
    double s;
  } ctx{&Out, Scale};
  FT_Outline_Funcs f{};
  f.move_to = [](const FT_Vector* p, void* u) {
    auto* x = static_cast<Ctx*>(u);
    x->c->MoveTo(p->x * x->s, p->y * x->s);
    return 0;
  };
  f.line_to = [](const FT_Vector* p, void* u) {
    auto* x = static_cast<Ctx*>(u);
    x->c->LineTo(p->x * x->s, p->y * x->s);
    return 0;
  };
  f.conic_to = [](const FT_Vector* c, const FT_Vector* p, void* u) {
    auto* x = static_cast<Ctx*>(u);
    x->c->QuadCurveTo(c->x * x->s, c->y * x->s, p->x * x->s, p->y * x->s);
    return 0;
  };
  f.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 1; };
  return FT_Outline_Decompose(&Face->glyph->outline, &f, &ctx) == 0;
}

// Empty when the two agree within Tolerance once FreeType's outline is moved by one horizontal
// offset (it places a glyph whose left side bearing differs from its xMin at the bearing).
std::string Difference(const TContours& Ours, const TContours& Theirs, double Tolerance) {
  if (Ours.size() != Theirs.size())
    return std::to_string(Ours.size()) + " contours, FreeType " + std::to_string(Theirs.size());
  if (Ours.empty()) return "";
  const double dx = Theirs[0][0][Theirs[0][0].size() - 2] - Ours[0][0][Ours[0][0].size() - 2];
  for (size_t c = 0; c < Ours.size(); ++c) {
    if (Ours[c].size() != Theirs[c].size())
      return "contour " + std::to_string(c) + ": " + std::to_string(Ours[c].size()) + " segments, FreeType " +
             std::to_string(Theirs[c].size());
    for (size_t s = 0; s < Ours[c].size(); ++s) {
      const auto& a = Ours[c][s];
      const auto& b = Theirs[c][s];
      if (a.size() != b.size() || a[0] != b[0]) return "contour " + std::to_string(c) + " segment kinds differ";
      for (size_t k = 1; k < a.size(); ++k) {
        const double shift = (k % 2 == 1) ? dx : 0;
        if (std::fabs(a[k] + shift - b[k]) > Tolerance)
          return "contour " + std::to_string(c) + " segment " + std::to_string(s) + ": " + std::to_string(a[k]) +
                 " against " + std::to_string(b[k] - shift);
      }
    }
  }
  return "";
}

TEST(TrueTypeRasterizer, CorpusOutlinesEqualFreeType) {
  const auto programs = CorpusSfntPrograms(true);
  size_t fonts = 0, glyphs = 0;
  std::vector<std::string> exceptions;
  for (const auto& [label, data] : programs) {
    TPDFTrueTypeRasterizer2 r;
    r.Parser->LoadFromString(data);
    if (r.Parser->GetCFFOffset() > 0 || r.Parser->GetOutlineCount() == 0) continue;
    TFreeTypeFace ft(data);
    if (!ft.face || !FT_IS_SFNT(ft.face)) {
      exceptions.push_back(label + ": FreeType does not open it");
      continue;
    }
    ++fonts;
    const double scale = 1000.0 / r.Parser->Head.UnitsPerEm;
    const int32_t count = std::min<int32_t>(r.Parser->GetOutlineCount(), int32_t(ft.face->num_glyphs));
    int32_t differing = 0;
    // Every glyph of a program of up to 200 glyphs (most embedded subsets); of a bigger one (the
    // installed faces, CJK among them, hold many thousands) about 200 spread over it, every glyph
    // with QM_FULL_CORPUS=1.
    const int32_t step = qmtest::FullCorpusRun() ? 1 : std::max(1, count / 200);
    for (int32_t g = 0; g < count; g += step) {
      TPDFGenericShape shape;
      r.ConvertGlyph(g, shape);
      TCollector ours, theirs;
      shape.Draw(ours, TPDFMatrix{1, 0, 0, 1, 0, 0});
      if (!FreeTypeOutline(ft.face, g, scale, theirs)) {
        if (!ours.Drawn().empty() && differing++ == 0)
          exceptions.push_back(label + " glyph " + std::to_string(g) + ": FreeType refuses it");
        continue;
      }
      ++glyphs;
      const std::string d = Difference(ours.Drawn(), theirs.Drawn(), 0.01);
      if (!d.empty() && differing++ == 0) exceptions.push_back(label + " glyph " + std::to_string(g) + ": " + d);
    }
  }
  std::printf("%zu TrueType programs, %zu glyphs compared with FreeType\n", fonts, glyphs);
  for (const auto& e : exceptions) std::printf("differs: %s\n", e.c_str());
  EXPECT_GT(fonts, 5u);
  EXPECT_TRUE(exceptions.empty());
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("only the installed faces compared");
}

}  // namespace
}  // namespace engine
