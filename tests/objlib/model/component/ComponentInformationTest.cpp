/*
 * Checks the document's information texts, viewer preferences and mail settings at the component
 * layer. WithInfo builds a one-page file whose trailer names an information dictionary, and the
 * tests load it and compare the decoded texts. A second test sets texts, saves, and reads them
 * back both as raw bytes and through a fresh document, since a wrong encoding could pass unnoticed
 * if only one side were looked at.
 */
#include <gtest/gtest.h>

#include "objlib/model/component/Component.h"
#include "objlib/model/component/ComponentInformation.h"
#include "platform/rtl/Classes.h"
#include "tests/objlib/model/ComponentTestFiles.h"

namespace objlib::test {
namespace {

std::string WithInfo(const std::string& Info, const std::string& CatalogExtra = "") {
  std::string Bytes = TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                                {4, Info}},
                               CatalogExtra);
  // The trailer names the information dictionary.
  const size_t At = Bytes.find("/Root 1 0 R");
  // Inserted into the trailer of the finished file, which comes after the objects, so their
  // offsets stay right.
  Bytes.insert(At, "/Info 4 0 R ");
  return Bytes;
}

TEST(ModelComponentInformation, TextsReadAsPDFTextStrings) {
  TvnPDFDocument Doc;
  platform::TMemoryStream In;
  In.WriteString(
      WithInfo("<< /Title <FEFF004D00E400E4006E006E0065> /Author (Caf\\351) /Subject (FEFF00410042) "
               "/Keywords (1234) /CreationDate (D:20100305140709) /ModDate (yesterday) >>",
               "/ViewerPreferences << /HideToolbar true /CenterWindow false >>"));
  ASSERT_TRUE(Doc.LoadFromStream(&In));
  TvnPDFInfo* Info = Doc.GetDocInfo();
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(Info->GetTitle(), u"M\u00e4\u00e4nne");
  // The octal escape 351 is one byte, E9, read as a single-byte character because the text has no
  // FEFF mark.
  EXPECT_EQ(Info->GetAuthor(), u"Caf\u00e9");
  EXPECT_EQ(Info->GetSubject(), u"AB");     // digits written out as a literal
  EXPECT_EQ(Info->GetKeywords(), u"1234");  // digits without FEFF stay digits
  // The date is taken apart and written as day, month and year without leading zeros: 0305 becomes
  // 5/3 and 140709 becomes 14:7:9.
  EXPECT_EQ(Info->GetCreationDate(), u"5/3/2010/ 14:7:9");
  // Text that is not in the date form comes back unchanged.
  EXPECT_EQ(Info->GetModDate(), u"yesterday");
  // The dictionary has no /Producer, so the getter answers with a built-in text.
  EXPECT_EQ(Info->GetProducer(), u"Corvelle PageForge 4.0.1.398");
  TvnPDFViewerPreferences* Prefs = Doc.GetViewerPreferences();
  ASSERT_NE(Prefs, nullptr);
  EXPECT_TRUE(Prefs->GetHideToolbar());
  EXPECT_FALSE(Prefs->GetCenterWindow());
  // A preference missing from the dictionary reads as false.
  EXPECT_FALSE(Prefs->GetFitWindow());
}

TEST(ModelComponentInformation, WrittenTextsAreFEFFHexadecimal) {
  // Three ranges at once: a letter below 0100, a sign above it, and a character beyond FFFF that
  // needs two UTF-16 units.
  const std::u16string Author = u"Zo\u00eb \u20ac \U0001F600";
  qmtest::TempDir Dir;
  const auto Path = Dir / "info.pdf";
  {
    // The inner block ends this document before the file is opened again.
    TvnPDFDocument Doc;
    platform::TMemoryStream In;
    In.WriteString(WithInfo("<< /Title (Old) >>"));
    ASSERT_TRUE(Doc.LoadFromStream(&In));
    Doc.GetDocInfo()->SetAuthor(Author);
    Doc.GetDocInfo()->SetTitle(u"New");
    // Dates are stored as given; no date form is required.
    Doc.GetDocInfo()->SetModDate(u"today");
    EXPECT_EQ(Doc.GetDocInfo()->GetTitle(), u"New");
    Doc.SaveToFile(Path.string());
  }
  const std::string Saved = qmtest::ReadFile(Path);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  // The last character is written as the surrogate pair D83D DE00.
  EXPECT_NE(Saved.find("/Author <FEFF005A006F00EB002020AC0020D83DDE00>"), std::string::npos);
  TvnPDFDocument Back;
  ASSERT_TRUE(Back.LoadFromFile(Path.string()));
  EXPECT_EQ(Back.GetDocInfo()->GetAuthor(), Author);
  EXPECT_EQ(Back.GetDocInfo()->GetModDate(), u"today");
  if (qmtest::HaveTool("pdfinfo")) {
    const auto R = qmtest::Run({"pdfinfo", Path.string()}, 60);
    EXPECT_NE(R.out.find("Author:          " + Utf8(Author)), std::string::npos) << R.out;
  }
}

TEST(ModelComponentInformation, MailDataIsCopiedIn) {
  TvnPDFDocument Doc;
  TvnEMailInfo Mail;
  Mail.Host = "smtp.example.org";
  Mail.RecipientList = {"a@example.org"};
  Mail.Port = 587;
  Doc.SetEMailInfo(Mail);
  Mail.Host = "changed";
  // Mail was changed after the call, so the old host shows that the document holds its own copy.
  EXPECT_EQ(Doc.GetEMailInfo().Host, "smtp.example.org");
  EXPECT_EQ(Doc.GetEMailInfo().RecipientList, std::vector<std::string>{"a@example.org"});
  EXPECT_EQ(Doc.GetEMailInfo().Port, 587);
  EXPECT_FALSE(Doc.GetEMailInfo().AuthenticationRequired);
}

}  // namespace
}  // namespace objlib::test
