/*
 * Builds small documents in memory around one font dictionary and checks what the library makes of
 * it: glyph names, widths, decoding of a character and the rewritten base font name.
 * TSimpleFontFile does the setup: it stores the dictionary as object 3, opens the document, calls
 * CreateFont and keeps the result as an 8-bit font. Font is null when a font of another class
 * comes back, so a test asserts it before reading fields that depend on it.
 */
#include <gtest/gtest.h>

#include <string>

#include "objlib/model/SimpleFont.h"
#include "tests/objlib/model/ModelTestFiles.h"

namespace objlib {
namespace {

// One font dictionary (object 3) in a document; the font it makes.
struct TSimpleFontFile {
  explicit TSimpleFontFile(const std::string& FontDict, std::vector<std::pair<int, std::string>> More = {}) {
    More.insert(More.begin(), {3, FontDict});
    More.insert(More.begin(), {2, "<< /Type /Pages /Kids [] /Count 0 >>"});
    Model = test::OpenModel(test::TreeFile(std::move(More)));
    auto Made = TvnPDFont::CreateFont(&Model->Doc, nullptr, AsDict(Model->Doc.GetBaseDoc()->FetchObject(3)), "F1");
    Font.reset(dynamic_cast<TvnPD8bitFont*>(Made.release()));
  }
  // Declared before Font so that it is destroyed after it: the font was made from a dictionary
  // this document owns.
  std::unique_ptr<test::TOpenedModel> Model;
  std::unique_ptr<TvnPD8bitFont> Font;
};

TEST(SimpleFont, DifferencesReplaceNamesWithinTheCodes) {
  TSimpleFontFile F(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Minion /Encoding << /Differences [32 /space /a 65 /B] >> >>");
  ASSERT_NE(F.Font, nullptr);
  EXPECT_EQ(F.Font->GlyphNames[32], "space");
  // A number sets the current code and each name takes the next one: /space goes to 32, /a to 33,
  // then 65 restarts the count for /B.
  EXPECT_EQ(F.Font->GlyphNames[33], "a");
  EXPECT_EQ(F.Font->GlyphNames[65], "B");
  EXPECT_EQ(F.Font->EncodingName, "CustomEncoding");
  EXPECT_TRUE(F.Font->HasDifferences);
  // codes outside 0..255 are passed over, the names after them still count
  TSimpleFontFile Hostile(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Minion /Encoding << /Differences [-5 /a 300 /b 2147483647 /c /d "
      "254 /e /f /g] >> >>");
  ASSERT_NE(Hostile.Font, nullptr);
  EXPECT_EQ(Hostile.Font->GlyphNames[254], "e");
  // Counting from 254, /e and /f fill the last two codes; /g would fall on 256, past the table.
  EXPECT_EQ(Hostile.Font->GlyphNames[255], "f");
  // A negative start must not wrap into the table: -5 cut down to a byte would put /a at 251,
  // which this loop covers.
  for (size_t Code = 0; Code < 254; ++Code) EXPECT_NE(Hostile.Font->GlyphNames[Code], "a") << Code;
}

TEST(SimpleFont, WidthsArrayAndFixedPitch) {
  struct TCase {
    const char* Widths;
    int32_t LastChar;
    bool Fixed;
  } Cases[] = {
      {"[500 500]", 33, true},
      {"[500 600 700]", 34, false},
      {"[500 /x 500]", 34, true},
  };
  for (const auto& C : Cases) {
    TSimpleFontFile F(std::string("<< /Type /Font /Subtype /TrueType /BaseFont /Minion /FirstChar 32 /LastChar 34 "
                                  "/Widths ") +
                      C.Widths + " >>");
    ASSERT_NE(F.Font, nullptr);
    // The dictionary says 34 each time, but the array's length limits it: two widths from code 32
    // reach only 33.
    EXPECT_EQ(F.Font->LastChar, C.LastChar) << C.Widths;
    // An entry that is no number still takes up a code, yet it does not count as a differing
    // width, so [500 /x 500] stays fixed.
    EXPECT_EQ(F.Font->IsFixedPitch(), C.Fixed) << C.Widths;
    EXPECT_DOUBLE_EQ(F.Font->GetWidth(32), 0.5);
  }
  // out-of-range bounds fall back to 0 and 255
  TSimpleFontFile Wide("<< /Type /Font /Subtype /TrueType /FirstChar -4 /LastChar 9999 /Widths [250] >>");
  EXPECT_EQ(Wide.Font->FirstChar, 0);
  // With the bounds replaced by 0 and 255, the single width then cuts the range to code 0 alone.
  EXPECT_EQ(Wide.Font->LastChar, 0);
  EXPECT_DOUBLE_EQ(Wide.Font->GetWidth(0), 0.25);
  EXPECT_EQ(Wide.Font->GetWidth(1000), 0);
}

TEST(SimpleFont, Type3WidthsFollowItsMatrix) {
  TSimpleFontFile F(
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.002 0 0 0.002 0 0] /FirstChar 65 /LastChar 65 /Widths [300] "
      "/Encoding << /Differences [65 /square] >> /CharProcs << >> /FontBBox [0 0 500 500] >>");
  ASSERT_NE(F.Font, nullptr);
  EXPECT_EQ(F.Font->FontType, ftType3);
  // Type 3 widths are scaled by the font matrix, not by 1/1000: 300 * 0.002 = 0.6, where the usual
  // scale would give 0.3.
  EXPECT_DOUBLE_EQ(F.Font->GetWidth(65), 0.6);
  TvnCharInfo Info;
  ASSERT_TRUE(F.Font->DecodeChar("A", 0, Info));
  EXPECT_EQ(Info.Code, 65u);
  EXPECT_DOUBLE_EQ(Info.AdvanceX, 0.6);
  EXPECT_EQ(Info.BytesUsed, 1);
  // Position 1 is the end of the one-byte text, so there is nothing to decode.
  EXPECT_FALSE(F.Font->DecodeChar("A", 1, Info));
}

TEST(SimpleFont, AliasesRewriteTheBaseFont) {
  struct TCase {
    const char* BaseFont;
    const char* Rewritten;
  } Cases[] = {
      {"Helvetica", "Arial"},
      {"Symbol", "Symbol,Bold"},
      {"Arial,Bold", "Arial,Bold"},
      {"Minion", "Minion"},
  };
  for (const auto& C : Cases) {
    TSimpleFontFile F(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + C.BaseFont + " >>");
    ASSERT_NE(F.Font, nullptr);
    EXPECT_EQ(F.Font->BaseFont, C.Rewritten) << C.BaseFont;
  }
}

}  // namespace
}  // namespace objlib
