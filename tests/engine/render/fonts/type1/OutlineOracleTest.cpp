// Glyph outlines against FreeType (the oracle only): every Type 1, Type1C, CIDFontType0C and
// OpenType-CFF program embedded in the corpus and the installed URW base-35 faces. Each glyph's
// on-curve points must lie within half a unit of FreeType's unscaled, unhinted outline; the
// zero-length lines and empty close-paths that the replay adds are left out of the comparison.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "engine/core/document/Document.h"
#include "engine/render/fonts/type1/Type1Decoder.h"
#include "platform/rtl/Classes.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

struct TPoint {
  double x, y;
};
using TOracleContours = std::vector<std::vector<TPoint>>;

// On-curve points of each subpath.
class TContourCanvas : public TPDFGenericCanvas {
 public:
  TOracleContours Contours;
  void NewPath() override {}
  void MoveTo(double X, double Y) override { Contours.push_back({{X, Y}}); }
  void LineTo(double X, double Y) override { Add(X, Y); }
  void CurveTo(double, double, double, double, double X3, double Y3) override { Add(X3, Y3); }
  void QuadCurveTo(double, double, double X2, double Y2) override { Add(X2, Y2); }
  void ClosePath() override {}
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(platform::TGraphic*, double&, double&, double&, double&, double&, double&) override {}

 private:
  void Add(double X, double Y) {
    if (Contours.empty()) Contours.push_back({});
    Contours.back().push_back({X, Y});
  }
};

bool Same(const TPoint& A, const TPoint& B, double Tolerance) {
  return std::fabs(A.x - B.x) <= Tolerance && std::fabs(A.y - B.y) <= Tolerance;
}

// Repeated points, a last point back on the first, and contours of one point are no shape.
TOracleContours Normalized(const TOracleContours& In) {
  TOracleContours out;
  for (const auto& c : In) {
    std::vector<TPoint> p;
    for (const TPoint& q : c)
      if (p.empty() || !Same(p.back(), q, 0.01)) p.push_back(q);
    while (p.size() > 1 && Same(p.back(), p.front(), 0.01)) p.pop_back();
    if (p.size() > 1) out.push_back(std::move(p));
  }
  return out;
}

TOracleContours FreeTypeContours(const FT_Outline& O) {
  TOracleContours out;
  int start = 0;
  for (int c = 0; c < O.n_contours; ++c) {
    std::vector<TPoint> p;
    for (int i = start; i <= O.contours[c]; ++i)
      if ((O.tags[i] & 3) == FT_CURVE_TAG_ON) p.push_back({double(O.points[i].x), double(O.points[i].y)});
    out.push_back(std::move(p));
    start = O.contours[c] + 1;
  }
  return out;
}

// FreeType gives unscaled CFF coordinates floored to whole units.
bool Near(const TPoint& Ours, const TPoint& Theirs) {
  const auto near = [](double A, double B) {
    return std::fabs(A - B) <= 0.5 || std::fabs(std::floor(A + 1e-6) - B) < 1e-6;
  };
  return near(Ours.x, Theirs.x) && near(Ours.y, Theirs.y);
}

// Contours in the order of their first points: FreeType places an accent's contours before or
// after its base glyph's as its loader goes.
TOracleContours Sorted(TOracleContours C) {
  std::stable_sort(C.begin(), C.end(), [](const auto& A, const auto& B) {
    const double ax = std::floor(A[0].x), ay = std::floor(A[0].y), bx = std::floor(B[0].x), by = std::floor(B[0].y);
    return ax != bx ? ax < bx : ay != by ? ay < by : A.size() < B.size();
  });
  return C;
}

std::string Difference(const TOracleContours& OursIn, const TOracleContours& TheirsIn) {
  const TOracleContours Ours = Sorted(OursIn), Theirs = Sorted(TheirsIn);
  if (Ours.size() != Theirs.size())
    return std::to_string(Ours.size()) + " contours, FreeType " + std::to_string(Theirs.size());
  for (size_t c = 0; c < Ours.size(); ++c) {
    if (Ours[c].size() != Theirs[c].size())
      return "contour " + std::to_string(c) + ": " + std::to_string(Ours[c].size()) + " points, FreeType " +
             std::to_string(Theirs[c].size());
    for (size_t i = 0; i < Ours[c].size(); ++i)
      if (!Near(Ours[c][i], Theirs[c][i]))
        return "contour " + std::to_string(c) + " point " + std::to_string(i) + ": (" + std::to_string(Ours[c][i].x) +
               "," + std::to_string(Ours[c][i].y) + "), FreeType (" + std::to_string(Theirs[c][i].x) + "," +
               std::to_string(Theirs[c][i].y) + ")";
  }
  return {};
}

struct TProgram {
  std::string Label;
  std::string Data;   // what FreeType reads
  std::string Entry;  // FontFile, FontFile2, FontFile3, or empty for a file
  TPDFStream* Stream = nullptr;
};

struct TResult {
  int32_t Glyphs = 0;
  int32_t Different = 0;
  std::vector<std::string> Notes;
};

TResult Compare(FT_Library Library, TPDFType1Decoder& D, const TProgram& P) {
  TResult r;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(Library, reinterpret_cast<const FT_Byte*>(P.Data.data()), FT_Long(P.Data.size()), 0, &face) !=
      0) {
    r.Notes.push_back("FreeType cannot open it");
    return r;
  }
  const bool named = D.CharstringType == 1;
  // Our outlines are in glyph space (1000 units an em, the FontMatrix applied); FreeType's in the
  // face's units, with any FontMatrix beyond the unit scale applied.
  const double s = face->units_per_EM / 1000.0;
  const FT_Long count = D.IsCIDFont ? FT_Long(D.GlyphNames.size()) : face->num_glyphs;
  for (FT_Long i = 0; i < count; ++i) {
    std::string key;
    FT_Long g = i;
    if (D.IsCIDFont) {
      // FreeType addresses the glyphs of a bare CID-keyed CFF font by CID.
      key = D.GlyphNames[i];
      if (key.compare(0, 4, "CID:") != 0 || D.FindGlyphName(key) != i) continue;
      g = std::stol(key.substr(4));
    } else if (named) {
      char name[256] = {};
      if (FT_Get_Glyph_Name(face, FT_UInt(g), name, sizeof name) != 0) continue;
      key = name;
      if (D.FindGlyphName(key) < 0) continue;
    } else {
      if (size_t(g) >= D.GlyphNames.size() || D.FindGlyphName(D.GlyphNames[g]) != g) continue;
      key = D.GlyphNames[g];
    }
    if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) continue;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    TContourCanvas canvas;
    double x = 0, y = 0;
    D.RenderGlyph(x, y, canvas, {s, 0, 0, s, 0, 0}, key);
    ++r.Glyphs;
    const std::string diff =
        Difference(Normalized(canvas.Contours), Normalized(FreeTypeContours(face->glyph->outline)));
    if (!diff.empty()) {
      ++r.Different;
      if (r.Notes.size() < 3) r.Notes.push_back(key + ": " + diff);
    }
  }
  FT_Done_Face(face);
  return r;
}

TEST(OutlineOracleTest, GlyphOutlinesAgreeWithFreeType) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  size_t programs = 0;
  int32_t glyphs = 0, different = 0, refused = 0;
  std::vector<std::string> exceptions;
  const auto check = [&](const TProgram& p) {
    ++programs;
    TPDFType1Decoder d;
    const bool loaded = p.Stream ? d.LoadEmbeddedProgram(p.Stream, p.Entry) : d.LoadFontFileData(p.Data);
    if (!loaded) {
      ++refused;
      exceptions.push_back(p.Label + ": not loaded");
      return;
    }
    const TResult r = Compare(library, d, p);
    glyphs += r.Glyphs;
    different += r.Different;
    if (!r.Notes.empty()) {
      std::string line = p.Label + ": " + std::to_string(r.Different) + " of " + std::to_string(r.Glyphs) + " glyphs";
      for (const auto& n : r.Notes) line += "; " + n;
      exceptions.push_back(line);
    }
  };
  for (const char* folder : {"/usr/share/fonts/type1/urw-base35", "/usr/share/fonts/opentype/urw-base35"}) {
    if (!std::filesystem::is_directory(folder)) continue;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().extension() == ".t1" || e.path().extension() == ".otf") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) check({f.filename().string(), qmtest::ReadFile(f.string()), "", nullptr});
  }
  const size_t installed = programs;
  // Each document is compared as soon as it is loaded and let go before the next: the corpus held in
  // memory at once cost more in the allocator's bookkeeping than the comparisons themselves.
  for (const auto& pdf : qmtest::CorpusFiles("pdf", ".pdf")) {
    TPDFDocument doc;
    try {
      platform::TFileStream in(pdf.string(), platform::fmOpenRead | platform::fmShareDenyWrite);
      if (doc.LoadFromStream(in, u"") != TPDFDocument::LoadOK) continue;
    } catch (const std::exception&) {
      continue;
    }
    for (const auto& program : FindEmbeddedFontPrograms(doc)) {
      std::string data;
      program.Stream->DecodeWith(data);
      const bool type1 = program.Entry == "FontFile" || data.substr(0, 100).find("!PS-AdobeFont") != std::string::npos;
      const bool cff = program.Entry == "FontFile3" || (data.size() >= 4 && data.compare(0, 4, "OTTO") == 0);
      if (!type1 && !cff) continue;
      check({pdf.filename().string() + " object " + std::to_string(program.Object), std::move(data), program.Entry,
             program.Stream});
    }
  }
  FT_Done_FreeType(library);
  std::printf("%zu programs, %d glyphs compared, %d differ, %d programs not loaded\n", programs, glyphs, different,
              refused);
  for (const auto& e : exceptions) std::printf("exception: %s\n", e.c_str());
  EXPECT_GT(installed, 0u) << "no URW base-35 faces installed";
  EXPECT_GT(glyphs, 50000);
  // Known exceptions, with their reasons (11 glyphs and one program in the corpus):
  // - ".notdef" of a Type1C font with the ISOAdobe charset has an empty charstring by design;
  // - a program of no bytes (pdfjs-bug866395) is not loaded;
  // - a CID font whose Font DICT matrix is written 0.00048828099 for 1/2048 puts a few points a
  //   thousandth of a unit past half a unit from FreeType's rounded ones;
  // - a line of 0.4 units that FreeType's whole units fold into one point (lilypond afii57684).
  EXPECT_LE(different, 20) << "more glyphs differ than the known exceptions explain";
  EXPECT_LE(refused, 1);
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("only the installed faces compared");
  EXPECT_GT(programs, installed) << "no Type 1 or CFF programs found in the corpus";
}

}  // namespace
}  // namespace engine
