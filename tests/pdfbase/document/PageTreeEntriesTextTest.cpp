// What the page-tree rules read of a dictionary, read from its text: the entries of plainly written
// dictionaries, and no answer for every text a parser might read otherwise.
#include <gtest/gtest.h>

#include <string>

#include "pdfbase/document/PageTreeEntriesText.h"

namespace {

using pdfbase::ReadPlainPageTreeEntries;
using pdfbase::TPageTreeEntries;

TEST(PageTreeEntriesText, PlainDictionariesGiveTheirEntries) {
  // Type is filled just for a name value, so a string or a reference leaves it empty with
  // TypeIsName false. KidsPresent tells that the key is there, HasKids that its value is a
  // reference or an array holding one; "/Kids 7" sets the first and not the second. HasContents is
  // set by a value of any kind in these rows. Keys are compared whole, so /Pagex does not count as
  // anything known.
  const struct {
    const char* Text;
    const char* Type;
    bool TypeIsName, KidsPresent, HasKids, HasContents;
    // The offset just past the closing brackets, counted from the start of the text with leading
    // white space included. "<< /Kids 7 >> trailing" gives 13, and what follows is not looked at.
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
    // A fresh E and End for each text keep one row's entries from showing up in the next.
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
  // The refusals cover text before the dictionary, keys or values that are empty names, and
  // numbers in forms such as +5 or 1.2.3. Null is refused for Type, Kids and Contents, though the
  // table above accepts it for another key. Damage in an entry the rules do not use, such as /A,
  // refuses the whole dictionary as well.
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
      "<< /Type /Page /A (ends on an escape\\",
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
    // A refusal must hand back the defaults, even when a good /Type was read before the damage. A
    // caller that goes on to parse then starts with nothing half read.
    EXPECT_TRUE(E.Type.empty() && !E.TypeIsName && !E.KidsPresent && !E.HasKids && !E.HasContents);
  }
  // Arrays and dictionaries nested up to the bound are plain, one level more is not.
  for (const int Levels : {pdfbase::kPlainDepth - 1, pdfbase::kPlainDepth}) {
    // For two levels the text is "<< /A [[1]] >>". The outer dictionary takes up a level too, so
    // kPlainDepth - 1 arrays reach the bound and one more passes it.
    const std::string Text =
        "<< /A " + std::string(size_t(Levels), '[') + "1" + std::string(size_t(Levels), ']') + " >>";
    TPageTreeEntries E;
    size_t End = 0;
    EXPECT_EQ(ReadPlainPageTreeEntries(Text, E, End), Levels < pdfbase::kPlainDepth) << Levels;
  }
}

// Puts the references into one string to compare in order, so a swapped, missing or extra kid
// shows at once. Each ends in a comma, and no kids give an empty string.
std::string KidsText(const pdfbase::TPlainPageTreeNode& N) {
  std::string T;
  for (const auto& K : N.Kids) T += std::to_string(K.Number) + " " + std::to_string(K.Generation) + " R,";
  return T;
}

TEST(PageTreeEntriesText, PlainNodesGiveTheirKidsAndCount) {
  // Count is -1 when the entry is missing or its value is a name, a string or null; the node is
  // still plain then. A negative number is passed on as written, as with -3. Leading zeros are
  // accepted, so 000000007 reads as 7. The row with 2147483647 and 65535 holds the largest object
  // and generation numbers that are taken.
  const struct {
    const char* Text;
    const char* Kids;
    int64_t Count;
    size_t End;
  } Cases[] = {
      {"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "3 0 R,4 0 R,", 2, 47},
      {"<</Type/Pages/Parent 2 0 R/Count 10/Kids[11 0 R\r\n12 7 R]/MediaBox[0 0 612 792]>>", "11 0 R,12 7 R,", 10, 80},
      {"<< /Count -3 /Kids [] /Type /Pages >>", "", -3, 37},
      {"<< /Type /Pages /Kids [2147483647 65535 R] >>", "2147483647 65535 R,", -1, 45},
      {"<< /Type /Pages /Kids [5 0 R] /Count /Five >>", "5 0 R,", -1, 45},
      {"<< /Type /Pages /Kids [5 0 R] /Count (1) >>", "5 0 R,", -1, 43},
      {"<< /Type /Pages /Kids [5 0 R] /Count null >>", "5 0 R,", -1, 44},
      {"<< /Type /Pages /Kids [5 0 R] /Count 000000007 >>", "5 0 R,", 7, 49},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    pdfbase::TPlainPageTreeNode N;
    size_t End = 0;
    ASSERT_TRUE(pdfbase::ReadPlainPageTreeNode(C.Text, N, End));
    EXPECT_EQ(KidsText(N), C.Kids);
    EXPECT_EQ(N.Count, C.Count);
    EXPECT_EQ(End, C.End);
    // These hold for the whole table, even for the row with an empty Kids array: HasKids is true
    // there although no kid is listed.
    EXPECT_EQ(N.Entries.Type, "Pages");
    EXPECT_TRUE(N.Entries.TypeIsName && N.Entries.KidsPresent && N.Entries.HasKids);
    // What the rules read of it is what the dictionary reader reads.
    TPageTreeEntries E;
    ASSERT_TRUE(ReadPlainPageTreeEntries(C.Text, E, End));
    EXPECT_EQ(E.Type, N.Entries.Type);
    EXPECT_EQ(E.HasContents, N.Entries.HasContents);
  }
}

// A node written any other way is parsed: Kids by reference (an array of their own, as in an
// object stream), elements that are no reference, Counts a parser reads in ways of its own, and
// every text the dictionary reader leaves to the parser.
TEST(PageTreeEntriesText, AnyOtherNodeIsLeftToTheParser) {
  // Several of these are plain to the dictionary reader and refused here, because a node has to
  // give its kids themselves: "/Kids 7 0 R" names an array kept elsewhere. Type must be the name
  // Pages. Object numbers run from 1 to 2147483647 and generations from 0 to 65535, so 0,
  // 2147483648 and 65536 fail. A Count that is a real, a reference or ten digits long refuses the
  // node instead of giving -1.
  const char* const Cases[] = {
      "<< /Type /Pages /Kids 7 0 R /Count 2 >>",
      "<< /Type /Pages /Kids [3 0 R] % a comment\n/Count 1 >>",
      "% a comment\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Pages /Kids [3 0 %c\nR] /Count 1 >>",
      "<< /Type /Pag#65s /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Pages /K#69ds [3 0 R] /Count 1 >>",
      "<< /Type /Pages /Kids [3 0 R] /C#6funt 1 >>",
      "<< /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Kids [3 0 R] /Count 1 >>",
      "<< /Type (Pages) /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Pages /Count 1 >>",
      "<< /Type /Pages /Kids [3 0 R null] /Count 1 >>",
      "<< /Type /Pages /Kids [3 0 R 4] /Count 1 >>",
      "<< /Type /Pages /Kids [<< /Type /Page >>] /Count 1 >>",
      "<< /Type /Pages /Kids [[3 0 R]] /Count 1 >>",
      "<< /Type /Pages /Kids [0 0 R] /Count 1 >>",
      "<< /Type /Pages /Kids [-3 0 R] /Count 1 >>",
      "<< /Type /Pages /Kids [2147483648 0 R] /Count 1 >>",
      "<< /Type /Pages /Kids [3 65536 R] /Count 1 >>",
      "<< /Type /Pages /Kids [3 -0 R] /Count 1 >>",
      "<< /Type /Pages /Kids [3.0 0 R] /Count 1 >>",
      "<< /Type /Pages /Kids [3 0 Rx] /Count 1 >>",
      "<< /Type /Pages /Kids [3 0 R] /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Count 1 >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1.0 >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 9 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1234567890 >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 ",
      "<< /Type /Pages /Kids [3 0 R /Count 1 >>",
  };
  for (const char* Text : Cases) {
    SCOPED_TRACE(Text);
    pdfbase::TPlainPageTreeNode N;
    size_t End = 0;
    EXPECT_FALSE(pdfbase::ReadPlainPageTreeNode(Text, N, End));
    // As above, nothing read before the refusal may remain: no kids, the default Count of -1 and
    // an empty Type, also when the damage comes after a complete Kids array.
    EXPECT_TRUE(N.Kids.empty() && N.Count == -1 && N.Entries.Type.empty());
  }
}

TEST(PageTreeEntriesText, OnlyWhiteFrom) {
  // The offset is an End as the readers give it, here 4 for "<<>>". A place at or past the end of
  // the text counts as white, since nothing is left there. A percent sign does not, so a comment
  // after the dictionary is reported as other content.
  EXPECT_TRUE(pdfbase::OnlyWhiteFrom("<<>> \r\n\t\f", 4));
  EXPECT_TRUE(pdfbase::OnlyWhiteFrom("<<>>", 4));
  EXPECT_TRUE(pdfbase::OnlyWhiteFrom("<<>>", 9));
  EXPECT_FALSE(pdfbase::OnlyWhiteFrom("<<>> stream", 4));
  EXPECT_FALSE(pdfbase::OnlyWhiteFrom("<<>> %", 4));
}

}  // namespace
