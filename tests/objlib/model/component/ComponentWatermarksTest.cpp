/*
 * Drives watermark and tagged-text insertion through the component class, from loaded bytes to
 * saved bytes. Most tests build a bare PDF with Letters, hand it to Load, insert marks and pass
 * what Save returns to QpdfComplaint and to pdftotext. The image test starts from an inserted
 * blank page instead, and reads the page's content stream before saving. Saving comes after the
 * insertions because the component no longer counts as loaded afterwards.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "objlib/model/component/Component.h"
#include "objlib/model/component/ComponentUtils.h"
#include "objlib/model/component/Watermarks.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/pages/Contents.h"
#include "objlib/model/pages/Page.h"
#include "platform/rtl/Classes.h"
#include "tests/objlib/model/ComponentTestFiles.h"

namespace objlib::test::component_watermarks {
namespace {

// Pages take the object numbers from 3 up, since each names object 2, the page tree node, as its
// parent. Letters(3) gives the Kids text "3 0 R 4 0 R 5 0 R ".
std::string Letters(int Count) {
  std::vector<std::pair<int, std::string>> Objects;
  std::string Kids;
  for (int I = 0; I < Count; ++I) {
    Kids += std::to_string(3 + I) + " 0 R ";
    Objects.push_back({3 + I, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
  }
  // The node can be made only after the loop, when Kids is complete, and is then put in front of
  // its pages.
  Objects.insert(Objects.begin(), {2, "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Count) + " >>"});
  return TreeFile(Objects);
}

// ASSERT_TRUE needs a function returning void. When it fails it leaves this helper alone, and the
// calling test runs on.
void Load(TvnPDFDocument& C, const std::string& Bytes) {
  platform::TMemoryStream In;
  In.WriteString(Bytes);
  // Writing leaves the stream at its end, so it is rewound for the load to begin at the first
  // byte.
  In.Seek(0, platform::TSeekOrigin::soBeginning);
  ASSERT_TRUE(C.LoadFromStream(&In));
}

std::string Save(TvnPDFDocument& C) {
  platform::TMemoryStream Out;
  EXPECT_TRUE(C.SaveToStream(&Out, TvnPDDocument::DefaultSaveOptions()));
  return Out.AsString();
}

// Each word pdftotext -bbox finds on Page, with its xMin.
std::vector<std::pair<std::string, double>> Words(const std::string& Bytes, int Page) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "c.pdf", Bytes);
  const auto R = qmtest::Run(
      {"pdftotext", "-bbox", "-f", std::to_string(Page), "-l", std::to_string(Page), (Dir / "c.pdf").string(), "-"},
      60);
  std::vector<std::pair<std::string, double>> Out;
  const std::regex Word("<word xMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
  // The pair holds the text first, so the two groups of the pattern are stored in reverse order.
  for (auto It = std::sregex_iterator(R.out.begin(), R.out.end(), Word); It != std::sregex_iterator(); ++It)
    Out.push_back({(*It)[2], std::stod((*It)[1])});
  return Out;
}

std::string Joined(const std::vector<std::pair<std::string, double>>& W) {
  std::string Out;
  for (const auto& [Text, X] : W) Out += (Out.empty() ? "" : " ") + Text;
  return Out;
}

TEST(ComponentWatermarks, TextOnARangeInTheComponentsUnitWithItsVariables) {
  if (!qmtest::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  TvnPDFDocument C;
  Load(C, Letters(3));
  C.SetMeasurementUnit(muMM);
  std::vector<int32_t> Asked;
  // Asked records each call whatever the name. The expected {3, 1} therefore shows that the
  // built-in PageNo and TotPage don't reach the handler, and that pages are handled in the order
  // the range gives.
  C.OnCalcVariables = [&](TvnCustomPDFDocument* Sender, const std::u16string& Name, std::u16string& Value,
                          int32_t PageNo) {
    EXPECT_EQ(Sender, &C);
    Asked.push_back(PageNo);
    if (Name == u"Mine") Value = u"v" + std::u16string(1, char16_t(u'0' + PageNo));
  };
  TvnTextWatermarkTemplate T;
  T.Text = u"<%PageNo%> of <%TotPage%> <%Mine%>";
  T.X = 25.4;  // 72 points
  T.Y = 25.4;
  C.InsertWatermark(T, "3,1");
  EXPECT_EQ(Asked, (std::vector<int32_t>{3, 1}));
  const std::string Saved = Save(C);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  const auto First = Words(Saved, 1);
  EXPECT_EQ(Joined(First), "1 of 3 v1");
  ASSERT_FALSE(First.empty());
  EXPECT_NEAR(First[0].second, 72, 1);
  EXPECT_EQ(Joined(Words(Saved, 2)), "");
  EXPECT_EQ(Joined(Words(Saved, 3)), "3 of 3 v3");
}

TEST(ComponentWatermarks, TaggedTextOnAllPages) {
  if (!qmtest::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  TvnPDFDocument C;
  Load(C, Letters(2));
  C.SetMeasurementUnit(muPoints);
  C.InsertTaggedTextAllPages(u"<b>bold</b> plain <%PageNo%>", 72, 72);
  const std::string Saved = Save(C);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  EXPECT_EQ(Joined(Words(Saved, 1)), "bold plain 1");
  EXPECT_EQ(Joined(Words(Saved, 2)), "bold plain 2");
}

TEST(ComponentWatermarks, AnImageCoversABlankPageOfItsSize) {
  platform::TBitmap B;
  B.SetSize(96, 48);
  for (int32_t Y = 0; Y < 48; ++Y)
    for (int32_t X = 0; X < 96; ++X) B.SetPixel(X, Y, platform::RGB(uint8_t(X * 2), 0, uint8_t(Y * 5)));
  TvnPDFDocument C;
  C.InsertBlankPage(1, 96, 48);  // screen pixels: 72 x 36 points
  TvnImageWatermarkTemplate T;
  T.SetImage(&B);
  T.Width = 96;
  T.Height = 48;
  T.Overlay = true;
  C.InsertWatermark(T, "1");
  TvnPDPage* P = C.GetDocument()->GetPage(1);
  ASSERT_NE(P, nullptr);
  TvnPDStream* Drawn = P->GetContentWriter()->GetStream();
  Drawn->Reset();
  std::string Text;
  for (int Ch = Drawn->GetChar(); Ch >= 0; Ch = Drawn->GetChar()) Text += char(Ch);
  // The matrix scales the picture to 96 * 72 / 96 = 72 by 48 * 72 / 96 = 36 points. The page has
  // the same size, so the offset is 0 in both directions.
  EXPECT_NE(Text.find("72.000 0.000 0.000 36.000 0.000 0.000 cm"), std::string::npos) << Text;
  const std::string Saved = Save(C);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  if (qmtest::HaveTool("pdfimages")) {
    qmtest::TempDir Dir;
    qmtest::WriteFile(Dir / "i.pdf", Saved);
    const auto L = qmtest::Run({"pdfimages", "-list", (Dir / "i.pdf").string()}, 60);
    // One image of 96 x 48 pixels shown at 96 pixels per inch.
    EXPECT_TRUE(std::regex_search(L.out, std::regex("\\n +1 +0 image +96 +48 .* 96 +96 "))) << L.out;
  }
}

TEST(ComponentWatermarks, NothingWithoutALoadedDocumentAndRangeErrorsPass) {
  TvnTextWatermarkTemplate T;
  T.Text = u"x";
  TvnPDFDocument Fresh;
  // Without a document these calls return quietly, and they must not create one either.
  Fresh.InsertWatermark(T, "1");
  Fresh.InsertTaggedText(u"x", "1", 0, 0);
  Fresh.InsertTaggedTextAllPages(u"x", 0, 0);
  EXPECT_FALSE(Fresh.IsLoaded());

  TvnPDFDocument C;
  Load(C, Letters(2));
  // A malformed range and a page beyond the two loaded ones raise the same exception type, which
  // passes through the component to the caller.
  EXPECT_THROW(C.InsertWatermark(T, "a"), EInvalidPageError);
  EXPECT_THROW(C.InsertTaggedText(u"x", "5", 0, 0), EInvalidPageError);
  Save(C);
  ASSERT_FALSE(C.IsLoaded());
  // The saved model is no longer drawn on.
  C.InsertWatermark(T, "1");
  C.InsertTaggedText(u"x", "1", 0, 0);
  C.InsertTaggedTextAllPages(u"x", 0, 0);
}

}  // namespace
}  // namespace objlib::test::component_watermarks
