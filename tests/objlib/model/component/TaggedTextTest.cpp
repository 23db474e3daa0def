/*
 * Tests tagged text at two levels. WalkTaggedText cuts a string into runs and hands each to a
 * callback with its font; Runs collects them as TRun values for comparison with a table.
 * InsertTaggedText draws such runs on a page of a document model, and the outcome is read from the
 * page's content streams or, once saved, from the word positions pdftotext reports.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/component/ComponentUtils.h"
#include "objlib/model/component/TaggedText.h"
#include "objlib/model/pages/Contents.h"
#include "objlib/model/pages/Page.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "tests/objlib/model/ModelTestFiles.h"

namespace objlib::test::tagged {
namespace {

// The defaults describe text outside any tag, so a table row lists just what its tags change.
struct TRun {
  std::string Text;
  uint8_t Style = 0;
  int32_t Size = 12;
  platform::TColor Color = platform::clBlack;
  std::string Face = "Arial";
  uint8_t Charset = 0;
  bool operator==(const TRun&) const = default;
};

// GoogleTest prints mismatching runs with this operator, which it finds because it stands in
// TRun's namespace. The casts to int matter: a uint8_t would be written as a character.
std::ostream& operator<<(std::ostream& Out, const TRun& R) {
  return Out << "{" << R.Text << " style " << int(R.Style) << " size " << R.Size << " colour " << std::hex << R.Color
             << std::dec << " " << R.Face << " charset " << int(R.Charset) << "}";
}

std::vector<TRun> Runs(const std::u16string& Text) {
  std::vector<TRun> Out;
  WalkTaggedText(Text, [&](const std::u16string& Run, const platform::TFont& F) {
    Out.push_back({platform::Utf16ToUtf8(Run), F.Style, F.GetSize(), F.Color, F.Name, F.Charset});
  });
  return Out;
}

constexpr uint8_t B = platform::TFont::fsBold, I = platform::TFont::fsItalic, U = platform::TFont::fsUnderline,
                  S = platform::TFont::fsStrikeOut;
const platform::TColor Red = platform::RGB(255, 0, 0);

// Unknown tags such as <X> and <Bold> stay in the text, and a surplus </FONT> is dropped. Closing
// a FONT tag restores what held before it, so "b" stays bold in <B><FONT SIZE=9>a</FONT>b. A
// colour or charset that can't be read leaves the font as it was, and sizes are held within 1 to
// 1000.
TEST(TaggedText, Runs) {
  const struct {
    std::u16string In;
    std::vector<TRun> Out;
  } Cases[] = {
      {u"plain", {{"plain"}}},
      {u"<B>bold</B> plain", {{"bold", B}, {" plain"}}},
      {u"<b>bold</b> <i>it<u>u<s>s</S></U></I>", {{"bold", B}, {" "}, {"it", I}, {"u", I | U}, {"s", I | U | S}}},
      {u"<FONT SIZE=20 COLOR=red>word</FONT>after", {{"word", 0, 20, Red}, {"after"}}},
      {u"<font size=\"20\" color=\"RED\">word</font>", {{"word", 0, 20, Red}}},
      {u"</FONT></font>x", {{"x"}}},
      {u"<B><FONT SIZE=9>a</FONT>b", {{"a", B, 9}, {"b", B}}},
      {u"<X> a < b <Bold>", {{"<X> a < b <Bold>"}}},
      {u"<FONT COLOR=#00ff80 FACE=\"Times New Roman\" CHARSET=\"greek_charset\">t",
       {{"t", 0, 12, platform::RGB(0, 255, 128), "Times New Roman", 161}}},
      {u"<FONT COLOR=#GG0000 CHARSET=nothing>t", {{"t"}}},
      {u"<FONT COLOR=#F00>t", {{"t"}}},
      // Other attributes are passed over with their values, quoted or not.
      {u"<FONT WEIGHT=\"heavy > stuff\" SIZE=20 X=y =z LONE>t", {{"t", 0, 20}}},
      // Tags and quoted values left open end at the text's end.
      {u"a<B", {{"a"}}},
      {u"a<FONT FACE=\"Times", {{"a"}}},
      {u"a<FONT SIZE=20", {{"a"}}},
      {u"a<FONT", {{"a"}}},
      {u"a<", {{"a<"}}},
      {u"<FONT SIZE=0>s</FONT><FONT SIZE=99999>t", {{"s", 0, 1}, {"t", 0, 1000}}},
  };
  for (const auto& C : Cases) EXPECT_EQ(Runs(C.In), C.Out) << platform::Utf16ToUtf8(C.In);
}

// Runs are delivered while the text is being walked. The callback has already had "a" when the
// size "big" fails to convert, and its effects up to there remain.
TEST(TaggedText, SizeThatIsNoNumberStopsAfterEarlierRuns) {
  std::vector<TRun> Got;
  EXPECT_THROW(
      WalkTaggedText(u"a<FONT SIZE=big>b", [&](const std::u16string& R,
                                               const platform::TFont&) { Got.push_back({platform::Utf16ToUtf8(R)}); }),
      platform::EConvertError);
  EXPECT_EQ(Got, std::vector<TRun>{{"a"}});
}

std::string OnePage() {
  return TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                   {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}});
}

// UnitToPoints stays unset, and the coordinates then count as points: a run placed at 72 is found
// at xMin 72.
TvnWatermarkTarget Points(TvnPDDocument& Doc) {
  TvnWatermarkTarget T;
  T.Document = &Doc;
  return T;
}

// xMin of each word pdftotext -bbox finds, in order.
std::vector<std::pair<std::string, double>> Words(const std::string& Bytes) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "t.pdf", Bytes);
  const qmtest::RunResult R = qmtest::Run({"pdftotext", "-bbox", (Dir / "t.pdf").string(), "-"}, 60);
  std::vector<std::pair<std::string, double>> Out;
  const std::regex Word("<word xMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
  for (auto It = std::sregex_iterator(R.out.begin(), R.out.end(), Word); It != std::sregex_iterator(); ++It)
    Out.push_back({(*It)[2], std::stod((*It)[1])});
  return Out;
}

TEST(TaggedText, EachRunStartsWhereThePreviousEnded) {
  if (!qmtest::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  auto M = OpenModel(OnePage());
  // <X> is no known tag, so it must come out as a third word.
  InsertTaggedText(Points(M->Doc), u"<B>bold</B> plain <X>", {1}, 72, 100);
  const std::string Saved = SaveModel(M->Doc);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  const auto W = Words(Saved);
  ASSERT_EQ(W.size(), 3u) << Saved;
  EXPECT_EQ(W[0].first, "bold");
  EXPECT_EQ(W[1].first, "plain");
  // The -bbox output is markup, and Words returns its text undecoded, so the angle brackets arrive
  // as entities.
  EXPECT_EQ(W[2].first, "&lt;X&gt;");
  platform::TFont Bold = TaggedTextBaseFont();
  Bold.Style = platform::TFont::fsBold;
  int32_t BoldW, BoldH, BlankW, BlankH;
  GetTextSize(u"bold", Bold, BoldW, BoldH);
  GetTextSize(u" ", TaggedTextBaseFont(), BlankW, BlankH);
  EXPECT_NEAR(W[0].second, 72, 1);
  // The second run is " plain", with its blank in the base font. The word therefore starts at 72
  // plus the width of "bold" in bold plus the width of one regular blank.
  EXPECT_NEAR(W[1].second, 72 + PixelsToPoints(BoldW) + PixelsToPoints(BlankW), 1)
      << W[1].second << " " << BoldW << " " << BlankW;
}

TEST(TaggedText, FontTagDrawsItsSizeAndColourThenTheFirstFontAgain) {
  auto M = OpenModel(OnePage());
  InsertTaggedText(Points(M->Doc), u"<FONT SIZE=20 COLOR=red>word</FONT>after", {1}, 10, 50);
  TvnPDPage& P = *M->Doc.GetPage(1);
  std::vector<std::string> Texts;
  TvnPDContents* C = P.GetContents();
  for (int32_t K = 0; K < C->GetCount(); ++K)
    if (TvnPDContentStream* S = C->GetContentStream(K)) {
      TvnPDStream* D = S->GetStream();
      D->Reset();
      std::string Out;
      for (int Ch = D->GetChar(); Ch >= 0; Ch = D->GetChar()) Out += char(Ch);
      // Streams that show no text are left out, so Texts holds one entry for each run drawn.
      if (Out.find(" Tj") != std::string::npos) Texts.push_back(Out);
    }
  ASSERT_EQ(Texts.size(), 2u);
  EXPECT_NE(Texts[0].find(" 20 Tf"), std::string::npos) << Texts[0];
  EXPECT_NE(Texts[0].find("1.0000 0.0000 0.0000 rg"), std::string::npos) << Texts[0];
  EXPECT_NE(Texts[0].find("(word) Tj"), std::string::npos) << Texts[0];
  // The second run has to set size 12 and black itself. Otherwise it could take over the 20 and
  // the red of the run before it.
  EXPECT_NE(Texts[1].find(" 12 Tf"), std::string::npos) << Texts[1];
  EXPECT_NE(Texts[1].find("0.0000 0.0000 0.0000 rg"), std::string::npos) << Texts[1];
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

}  // namespace
}  // namespace objlib::test::tagged
