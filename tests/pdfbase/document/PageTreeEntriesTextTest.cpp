// What the page-tree rules read of a dictionary, read from its text: the entries of plainly written
// dictionaries, and no answer for every text a parser might read otherwise.
#include <gtest/gtest.h>

#include <string>

#include "pdfbase/document/PageTreeEntriesText.h"

namespace {

using pdfbase::ReadPlainPageTreeEntries;
using pdfbase::TPageTreeEntries;

TEST(PageTreeEntriesText, PlainDictionariesGiveTheirEntries) {
  const struct {
    const char* Text;
    const char* Type;
    bool TypeIsName, KidsPresent, HasKids, HasContents;
    size_t End;
  } Cases[] = {
      {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>", "Page", true, false, false, true, 71},
      {"\r\n <</Type/Page/Contents[4 0 R 5 0 R]>>", "Page", true, false, false, true, 39},
      {"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "Pages", true, true, true, false, 47},
      {"<< /Kids 7 0 R >>", "", false, true, true, false, 17},
      {"<< /Kids -1 0 R >>", "", false, true, true, false, 18},
      {"<< /Kids 7 >> trailing", "", false, true, false, false, 13},
      {"<< /Kids << /A 1 >> /Contents (x) >>", "", false, true, false, true, 36},
      {"<< /Type (Page) /Contents true >>", "", false, false, false, true, 33},
      {"<< /Type 12 0 R >>", "", false, false, false, false, 18},
      {"<< /Type /Annot /Rect [1.5 -.5 3. 4] /F 4 /NM <0A1b 2> >>", "Annot", true, false, false, false, 57},
      {"<< /Type /Page /A (a \\) b (c) \\\\) /B null /C false >>", "Page", true, false, false, false, 53},
      {"<< /Type /Page /R [1 2 3 R] /D << /E [[<<>>]] >> >>", "Page", true, false, false, false, 51},
      {"<<>>", "", false, false, false, false, 4},
      {"<</Kids[1 0 R -2 0 R 5 1 0 R 7 0 R]>>", "", false, true, true, false, 37},
      {"<< /Pagex /Page /Type /Page >>", "Page", true, false, false, false, 30},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TPageTreeEntries E;
    size_t End = 0;
    ASSERT_TRUE(ReadPlainPageTreeEntries(C.Text, E, End));
    EXPECT_EQ(E.Type, C.Type);
    EXPECT_EQ(E.TypeIsName, C.TypeIsName);
    EXPECT_EQ(E.KidsPresent, C.KidsPresent);
    EXPECT_EQ(E.HasKids, C.HasKids);
    EXPECT_EQ(E.HasContents, C.HasContents);
    EXPECT_EQ(End, C.End);
  }
}

// Every text a parser might read otherwise is left to the parser: damage, and what the readers of
// the two libraries take in ways of their own (escapes in names, comments, entries given twice).
TEST(PageTreeEntriesText, AnyOtherTextIsLeftToTheParser) {
  const char* const Cases[] = {
      "",
      "   ",
      "/Type /Page",
      "[ /Type /Page ]",
      "% a comment\n<< /Type /Page >>",
      "<< /Type /Page % a comment\n>>",
      "<< /Type /Pa#67e >>",
      "<< /Ty#70e /Page >>",
      "<< / /Page >>",
      "<< /Type / >>",
      "<< /Type /Page /Type /Page >>",
      "<< /Kids [] /Kids [] >>",
      "<< /Contents 1 0 R /Contents 2 0 R >>",
      "<< /Type null >>",
      "<< /Kids null >>",
      "<< /Contents null >>",
      "<< /Type /Page",
      "<< /Type /Page >",
      "<< /Type /Page ] >>",
      "<< /Type /Page /A ) >>",
      "<< /Type /Page /A (unended >>",
      "<< /Type /Page /A <0g> >>",
      "<< /Type /Page /A <00 >>",
      "<< /Type /Page /A [1 2 >>",
      "<< /Type /Page /A { } >>",
      "<< /Type /Page /A word >>",
      "<< /Type /Page /A truex >>",
      "<< /Type /Page /A 12abc >>",
      "<< /Type /Page /A +5 >>",
      "<< /Type /Page /A - >>",
      "<< /Type /Page /A 1.2.3 >>",
      "<< /Type /Page /A 1 0.5 R >>",
      "<< /Type /Page /A 1 0 Rx >>",
      "<< /Type /Page /A 1 0 %c\nR >>",
      "<< /Type /Page 5 /A >>",
      "<< /Type /Page /A 1 2 >>",
      "<< (key) /Page >>",
      "<< /Kids [1 R] >>",
      "<< /Kids [R] >>",
      "<< /Kids [1 0.5 R] >>",
      "<< /Kids [1 -0 R] >>",
      "<< /Kids [1.0 0 R] >>",
      "<< /Kids [1 0 R R] >>",
      "<< /Kids [1 0 R 0 R] >>",
      "<< /Kids [1 0 Rx] >>",
  };
  for (const char* Text : Cases) {
    SCOPED_TRACE(Text);
    TPageTreeEntries E;
    size_t End = 0;
    EXPECT_FALSE(ReadPlainPageTreeEntries(Text, E, End));
    EXPECT_TRUE(E.Type.empty() && !E.TypeIsName && !E.KidsPresent && !E.HasKids && !E.HasContents);
  }
  // Arrays and dictionaries nested up to the bound are plain, one level more is not.
  for (const int Levels : {pdfbase::kPlainDepth - 1, pdfbase::kPlainDepth}) {
    const std::string Text =
        "<< /A " + std::string(size_t(Levels), '[') + "1" + std::string(size_t(Levels), ']') + " >>";
    TPageTreeEntries E;
    size_t End = 0;
    EXPECT_EQ(ReadPlainPageTreeEntries(Text, E, End), Levels < pdfbase::kPlainDepth) << Levels;
  }
}

TEST(PageTreeEntriesText, OnlyWhiteFrom) {
  EXPECT_TRUE(pdfbase::OnlyWhiteFrom("<<>> \r\n\t\f", 4));
  EXPECT_TRUE(pdfbase::OnlyWhiteFrom("<<>>", 4));
  EXPECT_TRUE(pdfbase::OnlyWhiteFrom("<<>>", 9));
  EXPECT_FALSE(pdfbase::OnlyWhiteFrom("<<>> stream", 4));
  EXPECT_FALSE(pdfbase::OnlyWhiteFrom("<<>> %", 4));
}

}  // namespace
