#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "objlib/cos/file/StreamDecode.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/fonts/FontDescription.h"
#include "objlib/model/fonts/SimpleFont.h"
#include "objlib/model/pages/Contents.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/Resources.h"
#include "objlib/model/pages/XObjects.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "tests/objlib/model/ModelTestFiles.h"
#include "tests/support/Fidelity.h"
#include "tests/support/PageRender.h"

namespace objlib::test {
namespace {

// One page of the given dictionary body (without Type and Parent) whose content stream is object 4.
std::string OnePage(const std::string& PageBody, const std::string& Content = "0 0 m") {
  return TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                   {3, "<< /Type /Page /Parent 2 0 R " + PageBody + " /Contents 4 0 R >>"},
                   {4, "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream"}});
}

// Names from a counter so written bytes can be compared.
void FixNames(TvnPDDocument& Doc, int32_t First = 1) {
  auto N = std::make_shared<int32_t>(First);
  Doc.SetResourceNumberSource([N] { return (*N)++; });
}

std::string Data(TvnPDStream* S) {
  S->Reset();
  std::string Out;
  for (int C = S->GetChar(); C >= 0; C = S->GetChar()) Out += char(C);
  S->Reset();
  return Out;
}

std::string Written(TvnPDPage& P) { return Data(P.GetContentWriter()->GetStream()); }

// The data of every stream of the page's Contents, in order.
std::vector<std::string> ContentTexts(TvnPDPage& P) {
  std::vector<std::string> Out;
  TvnPDContents* C = P.GetContents();
  for (int32_t I = 0; C != nullptr && I < C->GetCount(); ++I)
    if (TvnPDContentStream* S = C->GetContentStream(I)) Out.push_back(Data(S->GetStream()));
  return Out;
}

TEST(PageContents, StreamsAddedAtEitherEndOfASingleStream) {
  for (bool AtStart : {true, false}) {
    auto M = OpenModel(OnePage("/MediaBox [0 0 612 792]", "old"));
    TvnPDPage& P = *M->Doc.GetPage(1);
    ASSERT_EQ(P.GetContents()->GetCount(), 1);
    TvnPDContentStream* W = P.MakeContentStream("new");
    P.GetContents()->AddContentStream(W->GetStream(), AtStart, -1);
    TvnPDBaseObject* Raw = P.GetDict()->LookupRaw("Contents");
    ASSERT_TRUE(Raw->IsRef());  // a new indirect array
    const std::vector<std::string> Want =
        AtStart ? std::vector<std::string>{"new\r\n", "old"} : std::vector<std::string>{"old", "new\r\n"};
    EXPECT_EQ(ContentTexts(P), Want);
    EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
  }
}

TEST(PageContents, ElementsThatAreNoStreamsGetNoWriter) {
  auto M = OpenModel(TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                               {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [5 0 R 4 0 R] >>"},
                               {4, "<< /Length 5 >>\nstream\n0 0 m\nendstream"},
                               {5, "42"}}));
  TvnPDContents* C = M->Doc.GetPage(1)->GetContents();
  EXPECT_EQ(C->GetCount(), 2);
  ASSERT_NE(C->GetContentStream(0), nullptr);
  EXPECT_EQ(Data(C->GetContentStream(0)->GetStream()), "0 0 m");
  EXPECT_EQ(C->GetContentStream(1), nullptr);
}

// The old content is wrapped once, in a Contents array of the page's own; each overlay or underlay
// is a balanced stream of its own after or before all of it.
TEST(PageContents, OverlaysAndUnderlaysWrapTheOldContent) {
  {
    auto M = OpenModel(OnePage("/MediaBox [0 0 612 792]", "old"));
    TvnPDPage& P = *M->Doc.GetPage(1);
    P.BeginContent(true);
    P.MoveTo(1, 0);
    P.BeginContent(true);
    P.MoveTo(2, 0);
    EXPECT_TRUE(P.GetDict()->LookupRaw("Contents")->IsArray());
    EXPECT_EQ(ContentTexts(P), (std::vector<std::string>{"q\r\n", "old", "\r\nQ\r\n", "q\r\n", "\r\n1 792 m\r\n",
                                                         "Q\r\n", "q\r\n", "\r\n2 792 m\r\n", "Q\r\n"}));
    EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
  }
  {
    auto M = OpenModel(OnePage("/MediaBox [0 0 612 792]", "old"));
    TvnPDPage& P = *M->Doc.GetPage(1);
    P.BeginContent(false);
    P.MoveTo(1, 0);
    EXPECT_TRUE(P.GetDict()->LookupRaw("Contents")->IsArray());
    EXPECT_EQ(ContentTexts(P),
              (std::vector<std::string>{"q\r\n", "\r\n1 792 m\r\n", "Q\r\n", "q\r\n", "old", "\r\nQ\r\n"}));
  }
}

// Content the bound forbids reading is refused before anything changes: a long stream, and a short
// one named so often that its stored bytes, counted each time, pass the bound.
TEST(PageContents, ContentPastTheBoundIsRefusedWithThePageAsItWas) {
  TScopedObjlibLimits Scope;
  ObjlibLimits().MaxContentStreamSize = 64;
  std::string Refs;
  for (int I = 0; I < 10; ++I) Refs += "4 0 R ";
  const struct {
    const char* What;
    std::string Contents, Data;
  } Cases[] = {
      {"a long stream", "4 0 R", std::string(64, ' ') + "0 0 m"},
      {"a short stream named ten times", "[" + Refs + "]", "0 0 10 10 re f"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    auto M = OpenModel(
        TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                  {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + C.Contents + " >>"},
                  {4, "<< /Length " + std::to_string(C.Data.size()) + " >>\nstream\n" + C.Data + "\nendstream"}}));
    TvnPDPage& P = *M->Doc.GetPage(1);
    const std::vector<std::string> Before = ContentTexts(P);
    try {
      P.BeginContent(true);
      ADD_FAILURE() << "drawn on";
    } catch (const ExLimitReached& E) {
      EXPECT_NE(std::string(E.what()).find("page 1: its content is longer than the 64 bytes"), std::string::npos)
          << E.what();
    }
    EXPECT_EQ(P.GetContentWriter(), nullptr);
    EXPECT_EQ(ContentTexts(P), Before);
    EXPECT_EQ(P.GetDict()->LookupRaw("Contents")->IsRef(), C.Contents == "4 0 R");
  }
}

// What counts against the bound is each stream's own stored bytes, not the file it lies in: a page of
// a few short streams in a file far longer than the bound is drawn on, again and again.
TEST(PageContents, ShortStreamsOfALongFileAreDrawnOn) {
  TScopedObjlibLimits Scope;
  ObjlibLimits().MaxContentStreamSize = 256;
  auto M = OpenModel(TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                               {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] >>"},
                               {4, "<< /Length 5 >>\nstream\n0 0 m\nendstream"},
                               {5, "<< /Length 3 >>\nstream\n1 w\nendstream"},
                               {6, "<< /Length 1000 >>\nstream\n" + std::string(1000, 'x') + "\nendstream"}}));
  std::string Saved;
  for (int Round = 1; Round <= 3; ++Round) {
    SCOPED_TRACE(Round);
    TvnPDPage& P = *M->Doc.GetPage(1);
    P.BeginContent(true);
    P.MoveTo(Round, 0);
    Saved = SaveModel(M->Doc);
    M = OpenModel(Saved);
  }
  EXPECT_EQ(QpdfComplaint(Saved), "");
  // What a reader draws: the streams decoded and joined.
  std::string Text;
  TvnPDContents* C = M->Doc.GetPage(1)->GetContents();
  for (int32_t I = 0; I < C->GetCount(); ++I) {
    std::string Piece;
    ASSERT_EQ(DecodeStreamData(*C->GetContentStream(I)->GetStream(), 1 << 20, Piece), TvnDecodeStatus::Decoded);
    Text += Piece;
  }
  for (const char* Drawn : {"1 792 m", "2 792 m", "3 792 m", "0 0 m", "1 w"})
    EXPECT_NE(Text.find(Drawn), std::string::npos) << Drawn;
}

// Content that would nest deeper than readers keep saves once wrapped goes into a form the page
// draws, with the page's resources and its MediaBox; only the form's drawing and the new stream
// between a save and a restore stand in the page's Contents.
TEST(PageContents, ContentTooDeepToWrapGoesIntoAForm) {
  TScopedObjlibLimits Scope;
  ObjlibLimits().MaxGraphicsStateDepth = 3;
  auto M = OpenModel(OnePage("/MediaBox [0 0 300 200] /Resources << /Font << /F0 5 0 R >> >>", "Q Q Q 1 0 0 1 5 5 cm"));
  FixNames(M->Doc);
  TvnPDPage& P = *M->Doc.GetPage(1);
  P.BeginContent(true);
  P.MoveTo(1, 0);
  EXPECT_EQ(ContentTexts(P), (std::vector<std::string>{"/FXXbj1 Do\r\n", "q\r\n", "\r\n1 200 m\r\n", "Q\r\n"}));
  ASSERT_NE(P.FindResources()->GetXObject("FXXbj1"), nullptr);
  const std::string Saved = SaveModel(M->Doc);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  auto Back = OpenModel(Saved);
  TvnPDDictionary* XObjects = AsDict(Back->Doc.GetPage(1)->FindResources()->GetDict()->Lookup("XObject"));
  ASSERT_NE(XObjects, nullptr);
  TvnPDBaseObject* Made = XObjects->Lookup("FXXbj1");
  ASSERT_TRUE(Made != nullptr && Made->IsStream());
  auto* FormStream = static_cast<TvnPDStream*>(Made);
  TvnPDDictionary* D = FormStream->GetDict();
  EXPECT_TRUE(D->Lookup("Subtype")->IsNameOf("Form"));
  TvnPDArray* BBox = AsArray(D->Lookup("BBox"));
  ASSERT_NE(BBox, nullptr);
  EXPECT_EQ(NumberOr(BBox->Get(2), 0), 300);
  EXPECT_EQ(NumberOr(BBox->Get(3), 0), 200);
  TvnPDDictionary* FormFonts = AsDict(AsDict(D->Lookup("Resources"))->Lookup("Font"));
  ASSERT_NE(FormFonts, nullptr);
  EXPECT_NE(FormFonts->LookupRaw("F0"), nullptr);
  std::string Text;
  EXPECT_EQ(DecodeStreamData(*FormStream, 1 << 20, Text), TvnDecodeStatus::Decoded);
  EXPECT_EQ(Text, "Q Q Q 1 0 0 1 5 5 cm ");
}

TEST(PageContents, DrawingWithoutBeginOpensAnOverlay) {
  auto M = OpenModel(OnePage("/MediaBox [0 0 595 842]"));
  TvnPDPage& P = *M->Doc.GetPage(1);
  P.MoveTo(10, 0);  // y 0 is the top edge
  EXPECT_EQ(Written(P), "\r\n10 842 m\r\n");
  EXPECT_EQ(ContentTexts(P).size(), 6u);  // the old stream and five new
  TvnPDDictionary* D = P.GetContentWriter()->GetStream()->GetDict();
  EXPECT_EQ(NumberOr(D->Lookup("Length"), -1), 12);
}

TEST(ContentWriter, PathAndStateLines) {
  struct {
    const char* Page;
    const char* Want;
  } Cases[] = {
      {"/MediaBox [0 0 612 792]",
       "\r\n10 20 m\r\n30 40 l\r\n1 2 3 4 5 6 c\r\n10 10 20 10 re\r\nf*\r\nB*\r\nS\r\n1.0000 0.0000 0.5020 rg\r\n"
       "0.0000 0.0000 1.0000 RG\r\n0.5 w\r\n3 Tr\r\n"},
      {"/MediaBox [0 0 612 792] /CropBox [50 50 562 742]",
       "\r\n60 70 m\r\n80 90 l\r\n51 52 53 54 55 56 c\r\n60 60 20 10 re\r\nf*\r\nB*\r\nS\r\n1.0000 0.0000 0.5020 rg\r\n"
       "0.0000 0.0000 1.0000 RG\r\n0.5 w\r\n3 Tr\r\n"},
      // Rotate 90: (x, y) is written (R - y, x); a rectangle's extents follow the same mapping.
      {"/MediaBox [0 0 612 792] /Rotate 90",
       "\r\n592 10 m\r\n572 30 l\r\n610 1 608 3 606 5 c\r\n592 10 10 20 re\r\nf*\r\nB*\r\nS\r\n1.0000 0.0000 0.5020 "
       "rg\r\n"
       "0.0000 0.0000 1.0000 RG\r\n0.5 w\r\n3 Tr\r\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Page);
    auto M = OpenModel(OnePage(C.Page));
    TvnPDPage& P = *M->Doc.GetPage(1);
    P.BeginContent(true);
    TvnPDContentStream& W = *P.GetContentWriter();
    W.FillEvenOdd = true;
    W.MoveTo(10, 20);
    W.LineTo(30, 40);
    W.CurveTo(1, 2, 3, 4, 5, 6);
    W.Rectangle(10, 20, 30, 10);
    W.Fill();
    W.FillAndStroke();
    W.Stroke();
    W.SetFillColor(255, 0, 128);
    W.SetStrokeColor(0, 0, 255);
    W.SetLineWidth(0.5);
    W.SetTextRenderMode(3);
    EXPECT_EQ(Written(P), C.Want);
  }
}

TEST(ContentWriter, EqualTransparenciesShareOneGraphicsState) {
  auto M = OpenModel(OnePage("/MediaBox [0 0 612 792]"));
  FixNames(M->Doc, 7);
  TvnPDPage& P = *M->Doc.GetPage(1);
  P.SetTransparency(100, 50);
  P.SetTransparency(100, 50);
  P.SetTransparency(100, 100);
  EXPECT_EQ(Written(P), "\r\n/FXGS7 gs\r\n/FXGS7 gs\r\n/FXGS8 gs\r\n");
  TvnPDDictionary* States = AsDict(P.GetResources()->GetDict()->Lookup("ExtGState"));
  ASSERT_NE(States, nullptr);
  EXPECT_EQ(States->GetCount(), 2);
  TvnPDDictionary* S = AsDict(States->Lookup("FXGS7"));
  ASSERT_NE(S, nullptr);
  const std::string Saved = SaveModel(M->Doc);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  EXPECT_NE(Saved.find("/Type /ExtGState /ca 0.5 /CA 1"), std::string::npos);
}

TEST(ContentWriter, SplitTextLines) {
  struct {
    std::u16string Text;
    int32_t Count;
    std::u16string Escaped;
    std::vector<std::u16string> Lines;
  } Cases[] = {
      {u"", 0, u"", {}},
      {u"(", 1, u"\\(", {u"\\("}},
      {u"a\\b)", 1, u"a\\\\b\\)", {u"a\\\\b\\)"}},
      {u"a\tb", 1, u"a        b", {u"a        b"}},
      {u"one\r\ntwo", 2, u"onetwo", {u"one", u"two"}},
      {u"one\rtwo\n", 3, u"onetwo", {u"one", u"two", u""}},
  };
  for (const auto& C : Cases) {
    int32_t Count = -1;
    std::u16string Escaped;
    std::vector<std::u16string> Lines;
    TvnPDContentStream::SplitTextLines(C.Text, Count, Escaped, Lines);
    EXPECT_EQ(Count, C.Count);
    EXPECT_EQ(Escaped, C.Escaped);
    EXPECT_EQ(Lines, C.Lines);
  }
}

// Helvetica in red, a temporary that lives through the call it is given to.
struct Helvetica {
  Helvetica(int32_t Size, uint8_t Style) {
    F.SetName("Helvetica");
    F.SetSize(Size);
    F.SetStyle(Style);
    F.SetColor(0x0000FF);
  }
  operator const TvnFont&() const { return F; }
  TvnFont F;
};

TEST(ContentWriter, TextBlocks) {
  auto M = OpenModel(OnePage("/MediaBox [0 0 612 792]"));
  FixNames(M->Doc);
  TvnPDPage& P = *M->Doc.GetPage(1);
  P.DrawText(u"a(b\\", Helvetica(12, 0), 10, 20, 0, 0);
  const std::string W = Written(P);
  EXPECT_EQ(W.substr(0, 27), "\r\n1.0000 0.0000 0.0000 rg\r\n");
  EXPECT_NE(W.find("BT\r\n"), std::string::npos);
  EXPECT_NE(W.find(" Tc\r\n0 Tw 100 Tz 12 TL\r\n/FXFnt1 12 Tf\r\n10 763 Td\r\n(a\\(b\\\\) Tj\r\nET\r\n"),
            std::string::npos)
      << W;
  // Two lines at Angle 0: the second Td one font size lower.
  P.DrawText(u"one\r\ntwo\u20ac\u4e00", Helvetica(12, 0), 10, 20, 0, 0);
  EXPECT_NE(Written(P).find("10 763 Td\r\n(one) Tj"), std::string::npos);
  EXPECT_NE(Written(P).find("10 751 Td\r\n(two\x80?) Tj"), std::string::npos);
  // Angle 90: one BT..ET group a line, turned.
  P.DrawText(u"one\ntwo", Helvetica(12, 0), 10, 20, 0, 90);
  const std::string T = Written(P);
  EXPECT_NE(T.find("/FXFnt3 12 Tf\r\n0.000 1.000 -1.000 0.000 1.000 751.000 Tm \r\n(one) Tj\r\nET\r\n"),
            std::string::npos)
      << T;
  size_t Groups = 0;
  for (size_t At = T.find(" Tm \r\n"); At != std::string::npos; At = T.find(" Tm \r\n", At + 1)) ++Groups;
  EXPECT_EQ(Groups, 2u);
  const std::string Saved = SaveModel(M->Doc);
  EXPECT_EQ(QpdfComplaint(Saved), "");
}

// A line is measured as the font shows it, not as escaped for the string operand: in Courier a
// parenthesis or backslash is as wide as a letter, so "a(b" and "a\\b" get the character spacing and
// the underline of "abc" (the escape's backslash once counted as a fourth character).
TEST(ContentWriter, DelimitersAreMeasuredUnescaped) {
  auto Measures = [](const std::u16string& Text) {
    auto M = OpenModel(OnePage("/MediaBox [0 0 612 792]"));
    FixNames(M->Doc);
    TvnPDPage& P = *M->Doc.GetPage(1);
    TvnFont F;
    F.SetName("Courier");
    F.SetSize(20);
    F.SetStyle(platform::TFont::fsUnderline);
    P.DrawText(Text, F, 10, 20, 0, 0);
    const std::string W = Written(P);
    std::smatch Tc, Line;
    EXPECT_TRUE(std::regex_search(W, Tc, std::regex("([-0-9.]+) Tc")) &&
                std::regex_search(W, Line, std::regex("([-0-9.]+) [-0-9.]+ l")))
        << W;
    return Tc.str(1) + " " + Line.str(1);
  };
  const std::string Plain = Measures(u"abc");
  EXPECT_EQ(Measures(u"a(b"), Plain);
  EXPECT_EQ(Measures(u"a\\b"), Plain);
}

// A standard font is measured by its built-in widths, as readers draw it: no installed face bears
// its name, and the stand-in the platform measured instead (of other widths) once spread its error
// over the letters and drew the underline past or short of the text.
TEST(ContentWriter, StandardFontsAreMeasuredByTheirOwnWidths) {
  struct Case {
    const char* Font;
    const char* LineEnd;  // 20 + the width of "Quill line" at 18 points
  };
  for (const Case& C : {Case{"Times-Roman", "88.508"}, Case{"Helvetica-Bold", "96.032"}, Case{"Courier", "128"}}) {
    SCOPED_TRACE(C.Font);
    auto M = OpenModel(OnePage("/MediaBox [0 0 612 792]"));
    TvnPDPage& P = *M->Doc.GetPage(1);
    TvnFont F;
    F.SetName(C.Font);
    F.SetSize(18);
    F.SetStyle(platform::TFont::fsUnderline);
    P.DrawText(u"Quill line", F, 20, 40, 0, 0);
    const std::string W = Written(P);
    EXPECT_NE(W.find("\r\n0.00000000 Tc\r\n"), std::string::npos) << W;
    EXPECT_NE(W.find(std::string("\r\n") + C.LineEnd + " "), std::string::npos) << W;
  }
}

TEST(ContentWriter, RotatedPagePrefixStaysInsideSaveRestore) {
  auto M = OpenModel(OnePage("/MediaBox [0 0 612 792] /Rotate 90"));
  FixNames(M->Doc);
  TvnPDPage& P = *M->Doc.GetPage(1);
  P.DrawText(u"x", Helvetica(12, 0), 10, 20, 0, 0);
  P.MoveTo(10, 20);
  const std::string W = Written(P);
  // 90 degrees: e = W - Y0 + 0.75 S with Y0 = TransformY(20) = 592, f = X0.
  const std::string Prefix = "q\r\n0.000 1.000 -1.000 0.000 29.000 10.000 cm\r\nBT\r\n";
  ASSERT_NE(W.find(Prefix), std::string::npos) << W;
  EXPECT_NE(W.find("0 0 Td"), std::string::npos);
  EXPECT_NE(W.find("ET\r\nQ\r\n20 10 m\r\n"), std::string::npos) << W;
}

TEST(ContentWriter, EmptyTextRegistersAFontAndWritesNoBlock) {
  for (uint8_t Mode : {0, 1}) {
    auto M = OpenModel(OnePage("/MediaBox [0 0 612 792] /Rotate 180"));
    FixNames(M->Doc);
    TvnPDPage& P = *M->Doc.GetPage(1);
    P.DrawText(u"", Helvetica(12, 0), 10, 20, Mode, 0);
    EXPECT_NE(P.GetResources()->GetFont("FXFnt1"), nullptr);
    const std::string W = Written(P);
    EXPECT_EQ(W.find("BT"), std::string::npos);
    EXPECT_EQ(W.find("cm") != std::string::npos, Mode == 1) << W;
  }
}

TEST(ContentWriter, ModeOneAndDecorations) {
  auto M = OpenModel(OnePage("/MediaBox [0 0 612 792] /CropBox [100 100 500 700]"));
  FixNames(M->Doc);
  TvnPDPage& P = *M->Doc.GetPage(1);
  P.DrawText(u"ab", Helvetica(12, platform::TFont::fsUnderline), 10, 20, 1, 0);
  const std::string W = Written(P);
  size_t Blocks = 0;
  for (size_t At = W.find("BT\r\n"); At != std::string::npos; At = W.find("BT\r\n", At + 1)) ++Blocks;
  EXPECT_EQ(Blocks, 2u);
  // The box offset counts once: text and its underline start at x 110.
  EXPECT_NE(W.find("110 "), std::string::npos);
  EXPECT_EQ(W.find("210 "), std::string::npos) << W;
  EXPECT_LT(W.find(" m\r\n"), W.find("BT\r\n"));  // the lines stand before the blocks
}

TEST(PageResources, NewNamesAreUnused) {
  auto M =
      OpenModel(OnePage("/MediaBox [0 0 612 792] /Resources << /Font << /FXFnt5 << /Type /Font /Subtype "
                        "/Type1 /BaseFont /Courier >> >> >>"));
  TvnPDPage& P = *M->Doc.GetPage(1);
  TvnPDResource& R = *P.GetResources();
  std::vector<int32_t> Numbers{5, 5, 7};
  size_t Next = 0;
  M->Doc.SetResourceNumberSource([&] { return Numbers[std::min(Next++, Numbers.size() - 1)]; });
  EXPECT_EQ(R.NewUnusedResourceName(rkFont), "FXFnt7");
  std::string Name = "kept";
  R.NewResourceName(9, Name);
  EXPECT_EQ(Name, "kept");
  const char* Prefixes[] = {"FXGS", "FXCS", "FXPtrn", "FXShd", "FXXbj", "FXFnt", "FXProS", "FXProp"};
  M->Doc.SetResourceNumberSource({});
  for (uint8_t Kind = 0; Kind < 8; ++Kind) {
    R.NewResourceName(Kind, Name);
    const std::string P0 = Prefixes[Kind];
    ASSERT_EQ(Name.substr(0, P0.size()), P0);
    const std::string Digits = Name.substr(P0.size());
    EXPECT_GE(Digits.size(), 1u);
    EXPECT_LE(Digits.size(), 10u);
    EXPECT_EQ(Digits.find_first_not_of("0123456789"), std::string::npos);
  }
  // A generator stuck on used numbers ends with an error, not a loop.
  M->Doc.SetResourceNumberSource([] { return 5; });
  EXPECT_THROW(R.NewUnusedResourceName(rkFont), EFolioplex);
}

TEST(PageResources, AddResourceReplacesAnEntryOfTheSameName) {
  auto M =
      OpenModel(OnePage("/MediaBox [0 0 612 792] /Resources << /ExtGState 7 /Font << /F1 << /Type /Font "
                        "/Subtype /Type1 /BaseFont /Courier >> >> >>"));
  TvnPDPage& P = *M->Doc.GetPage(1);
  TvnPD8bitFont* F = P.AddFontResource(Helvetica(12, 0));
  ASSERT_NE(F, nullptr);
  TvnPDDictionary* Fonts = AsDict(P.GetResources()->GetDict()->Lookup("Font"));
  EXPECT_EQ(Fonts->GetCount(), 2);
  P.AddResource(rkFont, "F1", F->GetDict());
  EXPECT_EQ(Fonts->Lookup("F1"), F->GetDict());
  // An ExtGState entry that is no dictionary is replaced by one.
  P.SetTransparency(50, 50);
  EXPECT_NE(AsDict(P.GetResources()->GetDict()->Lookup("ExtGState")), nullptr);
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

TEST(PageResources, HostilePagesStayBounded) {
  std::string Refs;
  for (int I = 0; I < 10000; ++I) Refs += "5 0 R ";
  auto M = OpenModel(TreeFile({{2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"},
                               {3, "<< /Type /Page /Parent 2 0 R /Resources 12 /Contents [" + Refs + "] >>"},
                               {5, "42"},
                               {6, "<< /Type /Page /Parent 2 0 R /Contents 17 >>"}}));
  FixNames(M->Doc);
  for (int32_t N : {1, 2}) {
    TvnPDPage& P = *M->Doc.GetPage(N);
    P.DrawText(u"x", Helvetica(12, 0), 10, 20, 0, 0);
    P.SetTransparency(50, 50);
    P.Rectangle(10, 10, 100, 100);
    P.Fill();
  }
  // qpdf warns of the source's non-streams; the saved file reads back with the drawing in place.
  auto Back = OpenModel(SaveModel(M->Doc));
  ASSERT_EQ(Back->Doc.GetPageCount(), 2);
  // Contents that name no stream have nothing to wrap: only the drawing's three streams are added.
  EXPECT_EQ(Back->Doc.GetPage(1)->GetContents()->GetCount(), 10003);
  EXPECT_EQ(Back->Doc.GetPage(2)->GetContents()->GetCount(), 3);
  EXPECT_NE(Back->Doc.GetPage(1)->GetResources()->GetFont("FXFnt1"), nullptr);
}

// Drawing on a real manual: an overlay with a text line and a rectangle at 50 % opacity on one
// page, an underlay on another; the file stays sound and the pages look as before outside the drawing.
TEST(PageDrawReal, OverlayAndUnderlayOnAManual) {
  const auto Path = qmtest::CorpusDir() / "pdf/real/debian-gnu-standards.pdf";
  if (!std::filesystem::exists(Path)) QM_SKIP_CORPUS(Path.string());
  const std::string Source = qmtest::ReadFile(Path);
  auto M = OpenModel(Source);
  const int32_t Count = M->Doc.GetPageCount();
  ASSERT_GE(Count, 2);
  TvnPDPage& P = *M->Doc.GetPage(1);
  P.BeginContent(true);
  P.SetTransparency(50, 50);
  P.SetFillColor(255, 0, 0);
  P.Rectangle(20, 20, 120, 60);
  P.Fill();
  P.DrawText(u"Drawn (over)", Helvetica(14, 0), 20, 70, 0, 0);
  TvnPDPage& Q = *M->Doc.GetPage(2);
  Q.BeginContent(false);
  Q.SetFillColor(0, 255, 0);
  Q.Rectangle(0, 0, 30, 30);
  Q.Fill();
  const std::string Saved = SaveModel(M->Doc);
  ASSERT_EQ(QpdfComplaint(Saved), "");
  auto Back = OpenModel(Saved);
  EXPECT_EQ(Back->Doc.GetPageCount(), Count);
  if (!qmtest::HaveTool("pdftoppm")) return;
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "in.pdf", Source);
  qmtest::WriteFile(Dir / "out.pdf", Saved);
  for (int Page : {1, 2}) {
    qmtest::RgbImage A, B;
    ASSERT_EQ(qmtest::RenderPage(Dir / "in.pdf", Page, 30, A), "");
    ASSERT_EQ(qmtest::RenderPage(Dir / "out.pdf", Page, 30, B), "");
    // The drawn corner (top left, 200 x 120 points) is blanked in both before comparing.
    const int32_t Px = 200 * 30 / 72 + 2, Py = 120 * 30 / 72 + 2;
    A.FillRect(0, 0, Px, Py, 255, 255, 255);
    B.FillRect(0, 0, Px, Py, 255, 255, 255);
    const qmtest::FidelityResult F = qmtest::CompareRenderings(A, B);
    EXPECT_TRUE(F.passes) << "page " << Page << " share " << F.share << " " << F.why;
    if (Page == 1) {
      qmtest::RgbImage C;
      ASSERT_EQ(qmtest::RenderPage(Dir / "out.pdf", 1, 30, C), "");
      const uint8_t* Px1 = C.At(70 * 30 / 72, 40 * 30 / 72);  // inside the half-transparent red
      EXPECT_GT(Px1[0], 200);
      EXPECT_LT(Px1[1], 200);
    }
  }
}

// The long manuals drawn on three times over, each time in the file the last drawing saved: the
// page's content grows by a few short streams a round while the file stays tens of megabytes long.
// The result is sound and its first page looks as before outside the three red squares drawn.
TEST(PageDrawReal, TheLongManualsDrawnOnThreeTimes) {
  for (const char* Name : {"debian-texlive-pgfmanual.pdf", "debian-lilypond-notation.pdf"}) {
    SCOPED_TRACE(Name);
    const auto Path = qmtest::CorpusDir() / "pdf/real" / Name;
    if (!std::filesystem::exists(Path)) QM_SKIP_CORPUS(Path.string());
    const std::string Source = qmtest::ReadFile(Path);
    std::string Saved = Source;
    for (int Round = 0; Round < 3; ++Round) {
      auto M = OpenModel(Saved);
      TvnPDPage& P = *M->Doc.GetPage(1);
      P.BeginContent(true);
      P.SetFillColor(255, 0, 0);
      P.Rectangle(20 + 40 * Round, 20, 50 + 40 * Round, 50);
      P.Fill();
      Saved = SaveModel(M->Doc);
    }
    ASSERT_EQ(QpdfComplaint(Saved), "");
    if (!qmtest::HaveTool("pdftoppm")) continue;
    qmtest::TempDir Dir;
    qmtest::WriteFile(Dir / "in.pdf", Source);
    qmtest::WriteFile(Dir / "out.pdf", Saved);
    qmtest::RgbImage A, B;
    ASSERT_EQ(qmtest::RenderPage(Dir / "in.pdf", 1, 30, A), "");
    ASSERT_EQ(qmtest::RenderPage(Dir / "out.pdf", 1, 30, B), "");
    for (int Round = 0; Round < 3; ++Round) {
      const uint8_t* Red = B.At((35 + 40 * Round) * 30 / 72, 35 * 30 / 72);
      EXPECT_GT(Red[0], 200) << "square " << Round;
      EXPECT_LT(Red[1], 60) << "square " << Round;
    }
    // The squares' strip (the top 60 points, 170 wide) is blanked in both before comparing.
    const int32_t Px = 170 * 30 / 72 + 2, Py = 60 * 30 / 72 + 2;
    A.FillRect(0, 0, Px, Py, 255, 255, 255);
    B.FillRect(0, 0, Px, Py, 255, 255, 255);
    const qmtest::FidelityResult F = qmtest::CompareRenderings(A, B);
    EXPECT_TRUE(F.passes) << "share " << F.share << " " << F.why;
  }
}

// A font program drawn with again is embedded once per document: every text draws with a font
// dictionary of its own, and each once carried its own copy of the whole program (a watermark in an
// embedded face on a hundred pages held a hundred copies).
TEST(PageDrawText, AProgramDrawnWithAgainIsEmbeddedOnce) {
  const char* const Files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                               "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"};
  for (const char* File : Files) ASSERT_TRUE(std::filesystem::exists(File)) << File << " (scripts/deps.sh)";
  auto M = OpenModel(TreeFile({{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                               {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>"},
                               {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>"}}));
  // Three texts in the first program on two pages, one in the second.
  const std::pair<int32_t, const char*> Texts[] = {{1, Files[0]}, {1, Files[0]}, {2, Files[0]}, {2, Files[1]}};
  double Y = 20;
  for (const auto& [PageNo, File] : Texts) {
    TvnFont F;
    F.SetName("Embedded");
    F.SetFontFileName(File);
    F.SetSize(16);
    M->Doc.GetPage(PageNo)->DrawText(u"Quill", F, 20, Y, 0, 0);
    Y += 30;
  }
  const std::string Saved = SaveModel(M->Doc);
  ASSERT_EQ(QpdfComplaint(Saved), "");
  auto Back = OpenModel(Saved);
  std::vector<int32_t> Programs;
  for (int32_t PageNo : {1, 2}) {
    TvnPDDictionary* Fonts = AsDict(Back->Doc.GetPage(PageNo)->GetResources()->GetDict()->Lookup("Font"));
    ASSERT_NE(Fonts, nullptr);
    for (int32_t I = 0; I < Fonts->GetCount(); ++I) {
      TvnPDDictionary* Descriptor = AsDict(AsDict(Fonts->GetValueAt(I))->Lookup("FontDescriptor"));
      ASSERT_NE(Descriptor, nullptr);
      const TvnPDBaseObject* Ref = Descriptor->LookupRaw("FontFile2");
      ASSERT_TRUE(Ref != nullptr && Ref->IsRef());
      Programs.push_back(static_cast<const TvnPDIndirectRef*>(Ref)->GetObjNum());
    }
  }
  ASSERT_EQ(Programs.size(), 4u);
  EXPECT_EQ(std::set<int32_t>(Programs.begin(), Programs.end()).size(), 2u);
  // Less than two whole programs of the first face: its one copy, deflated, and the other face.
  EXPECT_LT(Saved.size(), std::filesystem::file_size(Files[0]) + std::filesystem::file_size(Files[1]));
  if (!qmtest::HaveTool("pdffonts")) return;
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "out.pdf", Saved);
  const std::string Listed = qmtest::Run({"pdffonts", (Dir / "out.pdf").string()}).out;
  std::istringstream Rows(Listed);
  int32_t Embedded = 0;
  for (std::string Line; std::getline(Rows, Line);)
    Embedded += Line.find(" TrueType ") != std::string::npos && Line.find(" yes ") != std::string::npos;
  EXPECT_EQ(Embedded, 4) << Listed;
}

// Symbol and ZapfDingbats text comes out as ink in pdftoppm and mutool: each character is written
// with its glyph's code in the font's own encoding (Greek in Symbol reads back as Greek), a character
// the font lacks keeps its byte, and a code that is a string delimiter is escaped.
TEST(PageDrawText, SymbolicStandardFontsDrawTheirGlyphs) {
  struct Case {
    const char* Font;
    std::u16string Text;
    std::string Shown;  // the string operand written
  };
  const Case Cases[] = {
      {"Symbol", u"\u03A3\u03B1\u03B2", "(Sab) Tj"},
      {"Symbol", u"Q(\u2234)", "(Q\\(\\\\\\)) Tj"},
      {"ZapfDingbats", u"\u2701\u2714\u25CF", "(!4l) Tj"},
      {"ZapfDingbats", u"Quill", "(Quill) Tj"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Font) + " " + C.Shown);
    auto M = OpenModel(TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                 {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] >>"}}));
    TvnFont F;
    F.SetName(C.Font);
    F.SetSize(40);
    M->Doc.GetPage(1)->DrawText(C.Text, F, 20, 20, 0, 0);
    const std::string Saved = SaveModel(M->Doc);
    ASSERT_EQ(QpdfComplaint(Saved), "");
    auto Back = OpenModel(Saved);
    TvnPDDictionary* Fonts = AsDict(Back->Doc.GetPage(1)->GetResources()->GetDict()->Lookup("Font"));
    ASSERT_NE(Fonts, nullptr);
    ASSERT_EQ(Fonts->GetCount(), 1);
    TvnPDDictionary* D = AsDict(Fonts->Lookup(Fonts->GetKey(0)));
    ASSERT_NE(D, nullptr);
    auto IsName = [&](const char* Key, const char* Value) {
      const TvnPDBaseObject* O = D->Lookup(Key);
      return O != nullptr && O->IsNameOf(Value);
    };
    EXPECT_TRUE(IsName("Subtype", "Type1"));
    EXPECT_TRUE(IsName("BaseFont", C.Font));
    EXPECT_EQ(D->Lookup("Encoding"), nullptr);
    if (!qmtest::HaveTool("qpdf") || !qmtest::HaveTool("pdftoppm") || !qmtest::HaveTool("mutool")) continue;
    qmtest::TempDir Dir;
    qmtest::WriteFile(Dir / "out.pdf", Saved);
    const std::string Plain = qmtest::Run({"qpdf", "--qdf", (Dir / "out.pdf").string(), "-"}).out;
    EXPECT_NE(Plain.find(C.Shown), std::string::npos) << Plain;
    if (C.Text[0] == u'\u03A3') {
      EXPECT_NE(qmtest::Run({"pdftotext", (Dir / "out.pdf").string(), "-"}).out.find("\u03A3\u03B1\u03B2"),
                std::string::npos);
    }
    for (const qmtest::Rendering& R :
         {qmtest::RenderWithPdftoppm(Dir / "out.pdf", 1, 72), qmtest::RenderWithMutool(Dir / "out.pdf", 1, 72)}) {
      ASSERT_TRUE(R.image) << R.error;
      int32_t Ink = 0;
      for (int32_t Y = 0; Y < R.image->height; ++Y)
        for (int32_t X = 0; X < R.image->width; ++X) Ink += R.image->At(X, Y)[0] < 128;
      EXPECT_GT(Ink, 100);
    }
  }
}

// Two documents drawn and saved on two threads at once come out as each does alone: the model
// keeps no state between documents.
TEST(PageDrawThreads, TwoDocumentsDrawAndSaveOnTwoThreads) {
  const std::string Png = qmtest::ReadFile(qmtest::CorpusDir() / "img/png/pngsuite-tbbn3p08.png");
  const std::string Jpeg = qmtest::ReadFile(qmtest::CorpusDir() / "img/jpeg/pillow-hopper_gray.jpg");
  if (Png.empty() || Jpeg.empty()) QM_SKIP_CORPUS("img");
  auto Draw = [&](int Seed) {
    auto M = OpenModel(OnePage("/MediaBox [0 0 612 792] /Rotate 90"));
    FixNames(M->Doc);
    TvnPDPage& P = *M->Doc.GetPage(1);
    for (int I = 0; I < 20; ++I) {
      P.BeginContent(I % 2 == 0);
      P.SetTransparency(50 + Seed, 40);
      P.SetFillColor(uint8_t(Seed * 40), uint8_t(I * 10), 0);
      P.Rectangle(10 + I, 10 + I, 100 + I, 60 + I);
      P.Fill();
      TvnFont F;
      F.SetName(I % 2 == 0 ? "Helvetica" : "Times-Bold");
      F.SetSize(10 + I);
      F.SetStyle(uint8_t(I % 16));
      P.DrawText(u"Thread " + std::u16string(1, char16_t(u'0' + Seed)), F, 50, 100 + 20 * I, uint8_t(I % 2), 15 * I);
      platform::TMemoryStream S;
      S.WriteString(I % 2 == 0 ? Png : Jpeg);
      P.DrawImage(S, I % 2 == 0 ? 4 : 3, 200, 100 + 20 * I, I % 3 == 0, 40, 40, 10 * I);
    }
    return SaveModel(M->Doc);
  };
  const std::string Alone[2] = {Draw(1), Draw(2)};
  std::string Together[2];
  std::thread A([&] { Together[0] = Draw(1); });
  std::thread B([&] { Together[1] = Draw(2); });
  A.join();
  B.join();
  EXPECT_EQ(Together[0], Alone[0]);
  EXPECT_EQ(Together[1], Alone[1]);
  EXPECT_EQ(QpdfComplaint(Together[0]), "");
}

}  // namespace
}  // namespace objlib::test
