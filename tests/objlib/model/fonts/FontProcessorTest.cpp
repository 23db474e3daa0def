#include <ft2build.h>

#include "objlib/model/fonts/FontProcessor.h"
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/graphics/Graphics.h"
#include "tests/support/TestSupport.h"

namespace objlib {
namespace {

TEST(StdFontMap, NamesOfEitherColumnFindTheirFirstRow) {
  ASSERT_EQ(StdFontMap.size(), 49u);
  struct TCase {
    const char* Name;
    int32_t Row;
    const char* Standard;
  } Cases[] = {
      {"Arial", 0, "Helvetica"},
      {"Arial,Bold", 1, "Helvetica-Bold"},
      {"Helvetica-Bold", 1, "Helvetica-Bold"},  // the second column, first row that has it
      {"Helvetica", 0, "Helvetica"},
      {"Symbol", 28, "Symbol"},
      {"CourierNewPSMT", 22, "Courier"},
      {"TimesNewRomanPSMT,Italic", 48, "Times-Italic"},
      {"Times-Roman", 31, "Times-Roman"},
      {"helvetica", -1, nullptr},  // letter case counts
      {"Arial ", -1, nullptr},
      {"", -1, nullptr},
  };
  for (const auto& C : Cases) {
    const int32_t Row = FindStdFontMapRow(C.Name);
    EXPECT_EQ(Row, C.Row) << C.Name;
    if (Row >= 0) {
      EXPECT_STREQ(StdFontMap[size_t(Row)].StandardName, C.Standard) << C.Name;
    }
  }
}

// The installed file behind a family, opened with FreeType on its own face as the oracle.
class TProcessorOracle {
 public:
  explicit TProcessorOracle(const platform::TFont& Font) {
    const platform::gdi::HFONT H = platform::gdi::CreateFontOf(Font);
    EXPECT_TRUE(platform::gdi::GetFontFile(H, file_, index_));
    platform::gdi::DeleteObject(H);
    FT_Init_FreeType(&library_);
    if (FT_New_Face(library_, file_.c_str(), index_, &face_) != 0) face_ = nullptr;
  }
  ~TProcessorOracle() {
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  TProcessorOracle(const TProcessorOracle&) = delete;
  TProcessorOracle& operator=(const TProcessorOracle&) = delete;
  FT_Face Face() const { return face_; }
  const std::string& File() const { return file_; }
  int32_t Index() const { return index_; }
  // hmtx x 1000 / units per em, rounded.
  double Width(uint32_t Char) const {
    FT_UInt G = FT_Get_Char_Index(face_, Char);
    FT_Load_Glyph(face_, G, FT_LOAD_NO_SCALE);
    return std::nearbyint(face_->glyph->metrics.horiAdvance * 1000.0 / face_->units_per_EM);
  }
  // The hinted advance at Size points, in whole points.
  int32_t Advance(uint32_t Char, int32_t Size) const {
    FT_Set_Char_Size(face_, Size * 64, Size * 64, 72, 72);
    if (FT_Load_Char(face_, Char, FT_LOAD_DEFAULT) != 0) return 0;
    return int32_t(std::nearbyint(face_->glyph->advance.x / 64.0));
  }

 private:
  std::string file_;
  int32_t index_ = 0;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

platform::TFont ProcessorFontOf(const char* Family, int32_t Size, uint8_t Style = 0) {
  platform::TFont F;
  F.Name = Family;
  F.Style = Style;
  F.SetSize(Size);
  return F;
}

// Liberation, DejaVu, URW and a face inside the Noto CJK collection: PostScript names as fontconfig
// reads them, widths from the face's own hmtx, glyph 0's width, the face index and the flags.
TEST(FontProcessor, AgreesWithFontconfigAndFreeType) {
  struct TCase {
    const char* Family;
    int32_t Flags;
  } Cases[] = {
      {"Liberation Sans", 34}, {"Liberation Mono", 35}, {"DejaVu Sans", 34},      {"DejaVu Serif", 34},
      {"Nimbus Roman", 34},    {"Nimbus Mono PS", 35},  {"Noto Sans CJK KR", 34}, {"Noto Sans Mono CJK SC", 34},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Family);
    const platform::TFont Font = ProcessorFontOf(C.Family, 12);
    TProcessorOracle Oracle(Font);
    ASSERT_NE(Oracle.Face(), nullptr);
    uint8_t Error = 255;
    TvnFontProcessor P(Font, Error);
    ASSERT_EQ(Error, 0);
    EXPECT_EQ(P.GetFaceIndex(), Oracle.Index());
    EXPECT_EQ(P.FaceCount, Oracle.Face()->num_faces);
    if (qmtest::HaveTool("fc-scan")) {
      const auto R = qmtest::Run({"fc-scan", "--format", "%{index} %{postscriptname}\\n", Oracle.File()});
      const std::string Line = std::to_string(Oracle.Index()) + " " + P.PostScriptName + "\n";
      EXPECT_NE(("\n" + R.out).find("\n" + Line), std::string::npos) << R.out;
    }
    EXPECT_EQ(P.Flags, C.Flags);
    ASSERT_EQ(P.Widths.size(), 256u);
    for (uint32_t Code = 32; Code <= 255; ++Code)
      if (FT_Get_Char_Index(Oracle.Face(), Code) != 0) {
        EXPECT_EQ(P.Widths[Code], Oracle.Width(Code)) << Code;
      }
    EXPECT_EQ(P.MissingWidth(), Oracle.Width(0xFFFFF));  // no such character: glyph 0
    const double Scale = Oracle.Face()->units_per_EM / 1000.0;
    EXPECT_EQ(P.Ascent, std::nearbyint(Oracle.Face()->ascender / Scale));
    EXPECT_EQ(P.FontBBox[2], std::nearbyint(Oracle.Face()->bbox.xMax / Scale));
    EXPECT_EQ(P.GetTextWidthW(u"AV"), Oracle.Advance('A', 12) + Oracle.Advance('V', 12));
  }
}

// A face inside a collection is measured on itself: the monospaced faces of Noto CJK give every
// Latin letter half an em, where the collection's first face gives them their own widths.
TEST(FontProcessor, CollectionFaceKeepsItsIndex) {
  uint8_t Error = 255;
  TvnFontProcessor Mono(ProcessorFontOf("Noto Sans Mono CJK JP", 10), Error);
  ASSERT_EQ(Error, 0);
  EXPECT_GT(Mono.GetFaceIndex(), 0);
  EXPECT_EQ(Mono.PostScriptName, "NotoSansMonoCJKjp-Regular");
  EXPECT_EQ(Mono.Widths['i'], 500);
  EXPECT_EQ(Mono.Widths['W'], 500);
  TvnFontProcessor First(Mono.FontData, 0, 10, Error);
  ASSERT_EQ(Error, 0);
  EXPECT_EQ(First.PostScriptName, "NotoSansCJKjp-Regular");
  EXPECT_NE(First.Widths['i'], 500);
  TvnFontProcessor Past(Mono.FontData, Mono.FaceCount, 10, Error);
  EXPECT_EQ(Error, fpeBadFace);
}

TEST(FontProcessor, WidthsHeightAndRounding) {
  uint8_t Error = 255;
  TvnFontProcessor P(ProcessorFontOf("Liberation Sans", 12), Error);
  ASSERT_EQ(Error, 0);
  EXPECT_EQ(P.Scale, 2.048);
  EXPECT_EQ(P.Widths['A'], 667);  // 1366 units of 2048
  EXPECT_EQ(P.FirstChar, 32);
  EXPECT_EQ(P.LastChar, 255);
  // winAscent 1854 + winDescent 434 of 2048, at 12 points
  EXPECT_DOUBLE_EQ(P.GetTextHeight(), (1854.0 + 434.0) * 12 / 2048);
  EXPECT_EQ(P.GetTextWidth("AV"), P.GetTextWidth("A") + P.GetTextWidth("V"));
  EXPECT_EQ(P.GetTextWidth("\xE9"), P.GetTextWidthW(u"\u00E9"));  // bytes as Latin-1
  EXPECT_GT(P.CapHeight, 0);
  EXPECT_GT(P.StemV, 0);
}

TEST(FontProcessor, UnreadableFontsGiveErrorsNotCrashes) {
  uint8_t Error = 0;
  TvnFontProcessor NoName(ProcessorFontOf("", 10), Error);  // names nothing: no bytes from the platform
  EXPECT_EQ(Error, fpeNoFontData);
  EXPECT_EQ(NoName.GetError(), fpeNoFontData);
  EXPECT_EQ(NoName.GetTextWidthW(u"abc"), 0);
  TvnFontProcessor Garbage(std::string(300, 'x'), 0, 10, Error);
  EXPECT_EQ(Error, fpeBadFace);
  EXPECT_EQ(Garbage.GetTextWidth("abc"), Garbage.GetTextWidth("abc"));
  TvnFontProcessor Negative(std::string(300, 'x'), -1, 10, Error);
  EXPECT_EQ(Error, fpeBadFace);
  TvnFontProcessor Empty(std::string(), 0, 10, Error);
  EXPECT_EQ(Error, fpeNoFontData);
}

}  // namespace
}  // namespace objlib
