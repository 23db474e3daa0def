// qmtool fontpdf: one page of text in a standard, an installed or a Type0 font, read back by
// pdffonts and pdftotext and checked by qpdf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

struct TFontPdfCase {
  std::vector<std::string> Options;
  std::string Family;
  std::string Text;
  std::string Type;       // pdffonts' type column
  std::string EmbSubUni;  // pdffonts' emb, sub and uni columns
  std::string Json;       // a piece of what qmtool prints
};

// The pdffonts row of the only font: type and the emb, sub and uni columns.
void FontRow(const std::string& Listing, std::string& Type, std::string& Flags) {
  const size_t Rule = Listing.find("\n---");
  const size_t Row = Listing.find('\n', Rule + 1) + 1;
  const std::string Line = Listing.substr(Row, Listing.find('\n', Row) - Row);
  Type = Line.substr(37, 17);
  Type.erase(Type.find_last_not_of(' ') + 1);
  Flags = Line.substr(72, 11);
}

}  // namespace

TEST(QmtoolFontPdf, FontsAreListedAndTheirTextReadsBack) {
  if (!qmtest::HaveTool("pdffonts") || !qmtest::HaveTool("pdftotext") || !qmtest::HaveTool("qpdf"))
    GTEST_SKIP() << "poppler-utils or qpdf missing";
  const TFontPdfCase Cases[] = {
      {{}, "Helvetica", "Hello World", "Type 1", "no  no  no ", "\"kind\":1"},
      {{}, "Times-Bold", "Caf\xC3\xA9 \xE2\x82\xAC 5", "Type 1", "no  no  no ", "\"dropped\":0"},
      {{"--kerning"}, "Liberation Sans [Bold]", "AVATAR Water", "TrueType", "yes no  no ", "\"kind\":3"},
      {{"--embed", "0"}, "Liberation Serif", "plain text", "TrueType", "no  no  no ", "\"embedded\":false"},
      {{},
       "Liberation Serif {1251}",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       "TrueType",
       "yes no  yes",
       "\"basefont\":\"Liberation Serif {1251}\""},
      {{},
       "Liberation Sans {1253}",
       "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1",
       "TrueType",
       "yes no  yes",
       "\"face\":\"Liberation Sans\""},
      {{"--type0"},
       "IPAGothic",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88",
       "CID TrueType",
       "yes yes yes",
       "\"kind\":9"},
  };
  qmtest::TempDir dir;
  int n = 0;
  for (const TFontPdfCase& C : Cases) {
    SCOPED_TRACE(C.Family);
    const std::string Out = (dir / ("f" + std::to_string(n++) + ".pdf")).string();
    std::vector<std::string> Args{"fontpdf"};
    Args.insert(Args.end(), C.Options.begin(), C.Options.end());
    Args.insert(Args.end(), {C.Family, C.Text, Out});
    const auto Run = qmtest::Qm(Args);
    ASSERT_EQ(Run.exitCode, 0) << Run.err;
    EXPECT_NE(Run.out.find(C.Json), std::string::npos) << Run.out;
    std::string Type, Flags;
    FontRow(qmtest::Run({"pdffonts", Out}).out, Type, Flags);
    EXPECT_EQ(Type, C.Type);
    EXPECT_EQ(Flags, C.EmbSubUni);
    std::string Text = qmtest::Run({"pdftotext", Out, "-"}).out;
    Text.erase(Text.find_last_not_of("\n\f") + 1);
    EXPECT_EQ(Text, C.Text);
    EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
  }
}

TEST(QmtoolFontPdf, ExitCodes) {
  qmtest::TempDir dir;
  const std::string Out = (dir / "x.pdf").string();
  EXPECT_EQ(qmtest::Qm({"fontpdf", "Helvetica", "text"}).exitCode, 2);
  EXPECT_EQ(qmtest::Qm({"fontpdf", "--embed", "3", "Helvetica", "text", Out}).exitCode, 2);
  EXPECT_EQ(qmtest::Qm({"fontpdf", "--size", "x", "Helvetica", "text", Out}).exitCode, 2);
  // CFF outlines cannot be subset into a Type0 font.
  EXPECT_EQ(qmtest::Qm({"fontpdf", "--type0", "Nimbus Sans", "text", Out}).exitCode, 1);
}
