#include <ft2build.h>
#include <gtest/gtest.h>

#include "engine/render/fonts/TTFToVector.h"
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/fonts/TrueTypeRasterizer.h"
#include "tests/engine/render/fonts/GlyphPathLog.h"

namespace engine {
namespace {

using namespace platform::gdi;
using glyphtest::TPathLog;

// A native outline buffer: one polygon per contour, each a start point and records of (type, points).
struct TRecord {
  WORD type;
  std::vector<std::pair<double, double>> points;
};
std::string Native(const std::vector<std::pair<std::pair<double, double>, std::vector<TRecord>>>& Polygons,
                   DWORD FirstType = TT_POLYGON_TYPE) {
  std::string out;
  for (const auto& [start, records] : Polygons) {
    const size_t at = out.size();
    TTPOLYGONHEADER h;
    h.dwType = out.empty() ? FirstType : TT_POLYGON_TYPE;
    h.pfxStart = POINTFX{DoubleToFixed(start.first), DoubleToFixed(start.second)};
    out.append(reinterpret_cast<const char*>(&h), sizeof h);
    for (const TRecord& r : records) {
      const WORD head[2] = {r.type, WORD(r.points.size())};
      out.append(reinterpret_cast<const char*>(head), sizeof head);
      for (const auto& [x, y] : r.points) {
        const POINTFX p{DoubleToFixed(x), DoubleToFixed(y)};
        out.append(reinterpret_cast<const char*>(&p), sizeof p);
      }
    }
    const DWORD cb = DWORD(out.size() - at);
    std::memcpy(out.data() + at, &cb, sizeof cb);
  }
  return out;
}

std::string Curves(const TFontCurveCollection& C) {
  std::string s;
  auto n = TPathLog::N;
  for (size_t i = 0; i < C.Contours.size(); ++i) {
    s += (s.empty() ? "" : " | ") + std::string("S ") + n(C.StartPoints[i].X) + "," + n(C.StartPoints[i].Y);
    for (const TFontSegment& g : C.Contours[i]) {
      if (g.IsSpline)
        s += "; C " + n(g.Spline.X1) + "," + n(g.Spline.Y1) + " " + n(g.Spline.X2) + "," + n(g.Spline.Y2) + " " +
             n(g.Spline.X3) + "," + n(g.Spline.Y3);
      else
        s += "; L " + n(g.Line.X) + "," + n(g.Line.Y);
    }
  }
  return s;
}

TEST(TTFToVector, NativeRecords) {
  struct Case {
    std::string buffer;
    const char* expected;
  } cases[] = {
      {Native({{{0, 0}, {{TT_PRIM_LINE, {{3, 0}, {3, 3}}}}}}), "S 0,0; L 3,0; L 3,3"},
      // A quadratic piece becomes the cubic with controls two thirds of the way to its control point.
      {Native({{{0, 0}, {{TT_PRIM_QSPLINE, {{3, 3}, {6, 0}}}}}}), "S 0,0; C 2,2 4,2 6,0"},
      // Three points: two pieces meeting at the midpoint of the two control points.
      {Native({{{0, 0}, {{TT_PRIM_QSPLINE, {{0, 6}, {6, 6}, {6, 0}}}}}}), "S 0,0; C 0,4 1,6 3,6; C 5,6 6,4 6,0"},
      // Cubic records are kept, three points a piece.
      {Native({{{0, 0}, {{TT_PRIM_CSPLINE, {{1, 1}, {2, 1}, {3, 0}, {4, -1}, {5, -1}, {6, 0}}}}}}),
       "S 0,0; C 1,1 2,1 3,0; C 4,-1 5,-1 6,0"},
      {Native({{{0, 0}, {{TT_PRIM_LINE, {{1, 0}}}}}, {{5, 5}, {{TT_PRIM_LINE, {{6, 5}}}}}}),
       "S 0,0; L 1,0 | S 5,5; L 6,5"},
      {Native({{{0, 0}, {{9, {{1, 0}}}, {TT_PRIM_LINE, {{2, 0}}}}}}), "S 0,0; L 2,0"},
      {Native({{{0, 0}, {{TT_PRIM_LINE, {{1, 0}}}}}}, 7), ""},
      {Native({{{0.5, -0.25}, {}}}), "S 0.5,-0.25"},
  };
  for (const auto& c : cases) {
    TTTFToVectorConverter v;
    v.AddNativeOutline(reinterpret_cast<const uint8_t*>(c.buffer.data()), c.buffer.size());
    EXPECT_EQ(Curves(v.Curves), c.expected);
  }
  // Truncated buffers and records that claim more points than there are end the walk cleanly.
  const std::string whole =
      Native({{{0, 0}, {{TT_PRIM_LINE, {{1, 0}, {2, 0}}}}}, {{5, 5}, {{TT_PRIM_LINE, {{6, 5}}}}}});
  for (size_t n = 0; n <= whole.size(); ++n) {
    TTTFToVectorConverter v;
    v.AddNativeOutline(reinterpret_cast<const uint8_t*>(whole.data()), n);
    EXPECT_LE(v.Curves.Contours.size(), 2u);
  }
  std::string lying = Native({{{0, 0}, {{TT_PRIM_LINE, {{1, 0}}}}}});
  lying[18] = char(0xFF);
  TTTFToVectorConverter v;
  v.AddNativeOutline(reinterpret_cast<const uint8_t*>(lying.data()), lying.size());
  EXPECT_EQ(Curves(v.Curves), "S 0,0");
}

// FreeType's own outline of the character at one em = 1000, with the converter's near-identity
// transformation, in the converter's form (quadratic pieces as exact cubics).
std::string FreeTypeCurves(const std::string& File, int32_t Index, uint32_t Char) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  if (FT_New_Face(lib, File.c_str(), Index, &face)) {
    FT_Done_FreeType(lib);
    return "no face";
  }
  FT_Set_Char_Size(face, 0, 1000 * 64, 72, 72);
  FT_Matrix m{0x10001, 1, 1, 0x10001};
  FT_Set_Transform(face, &m, nullptr);
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  TTTFToVectorConverter out;
  if (FT_Load_Char(face, Char, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
    struct Ctx {
      TFontCurveCollection* c;
      double x = 0, y = 0;
    } ctx{&out.Curves};
    FT_Outline_Funcs f{};
    f.move_to = [](const FT_Vector* p, void* u) {
      auto* x = static_cast<Ctx*>(u);
      x->x = p->x / 64.0;
      x->y = p->y / 64.0;
      x->c->NewContour(x->x, x->y);
      return 0;
    };
    f.line_to = [](const FT_Vector* p, void* u) {
      auto* x = static_cast<Ctx*>(u);
      x->x = p->x / 64.0;
      x->y = p->y / 64.0;
      x->c->AddLine(x->x, x->y);
      return 0;
    };
    f.conic_to = [](const FT_Vector* q, const FT_Vector* p, void* u) {
      auto* x = static_cast<Ctx*>(u);
      const double qx = q->x / 64.0, qy = q->y / 64.0, px = p->x / 64.0, py = p->y / 64.0;
      x->c->AddSpline((2 * qx + x->x) / 3, (2 * qy + x->y) / 3, (2 * qx + px) / 3, (2 * qy + py) / 3, px, py);
      x->x = px;
      x->y = py;
      return 0;
    };
    f.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* p, void* u) {
      auto* x = static_cast<Ctx*>(u);
      x->x = p->x / 64.0;
      x->y = p->y / 64.0;
      x->c->AddSpline(a->x / 64.0, a->y / 64.0, b->x / 64.0, b->y / 64.0, x->x, x->y);
      return 0;
    };
    FT_Outline_Decompose(&face->glyph->outline, &f, &ctx);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return Curves(out.Curves);
}

TEST(TTFToVector, InstalledOutlinesEqualFreeType) {
  struct Case {
    const char* face;
    uint32_t ch;
  } cases[] = {
      // TrueType outlines (Liberation Sans).
      {"Arial", 'A'},
      {"Arial", 'O'},
      {"Arial", 'g'},
      {"Arial", '&'},
      {"Arial", 0x20AC},
      // CFF outlines (Standard Symbols PS): cubic records must all arrive.
      {"Symbol", 0x22},
      {"Symbol", 0x61},
      {"Symbol", 0x53},
  };
  for (const auto& c : cases) {
    TTTFToVectorConverter v;
    v.Font.Name = c.face;
    v.Font.SetSize(750);  // one em is 1000 pixels at 96 pixels per inch
    v.LoadGlyph(c.ch);
    TScopedFontDC dc(v.Font);
    std::string file;
    int32_t index = 0;
    ASSERT_TRUE(GetFontFile(dc.Font(), file, index)) << c.face;
    const std::string ours = Curves(v.Curves);
    EXPECT_FALSE(ours.empty()) << c.face << " " << c.ch;
    EXPECT_EQ(ours, FreeTypeCurves(file, index, c.ch)) << c.face << " " << c.ch;
    if (c.ch == 0x61) {
      EXPECT_NE(ours.find("C "), std::string::npos);
    }
  }
  // The space has no outline but an advance.
  TTTFToVectorConverter space;
  space.Font.Name = "Arial";
  space.Font.SetSize(750);
  space.LoadGlyph(' ');
  EXPECT_TRUE(space.Curves.Contours.empty());
  EXPECT_EQ(space.AdvanceWidth, 278);
  // A font naming nothing installed leaves everything as it was.
  TTTFToVectorConverter none;
  none.Font.Name = "";
  none.LoadGlyph('A');
  EXPECT_TRUE(none.Curves.Contours.empty());
  EXPECT_EQ(none.AdvanceWidth, 0);
}

TEST(TTFToVector, SimpleRasterizerDrawsSystemOutlines) {
  TPDFSimpleTrueTypeRasterizer r;
  r.Font.Name = "Arial";
  TPathLog log;
  double x = 0, y = 0;
  EXPECT_TRUE(r.RenderGlyph(x, y, log, TPDFMatrix{0.01, 0, 0, 0.01, 0, 0}, "CID:73", false));  // I
  // Liberation Sans's I is one rectangle; one em is 1000 units before the matrix.
  ASSERT_FALSE(log.Ops.empty());
  EXPECT_EQ(log.Ops.front().substr(0, 2), "M ");
  EXPECT_EQ(log.Ops.back(), "Z");
  TPathLog none;
  EXPECT_FALSE(r.RenderGlyph(x, y, none, TPDFMatrix{1, 0, 0, 1, 0, 0}, "I", false));
  EXPECT_EQ(r.GetUnitScale(), 1.0);
}

}  // namespace
}  // namespace engine
