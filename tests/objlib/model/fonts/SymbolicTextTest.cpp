// Symbol and ZapfDingbats text through every writer of the model: stamps and fields (texts held in
// Windows-1252), text watermarks and tagged text (wide texts). Each is shown with the codes of the
// font's own encoding, so readers read the characters back and draw their glyphs.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/component/TaggedText.h"
#include "objlib/model/component/Watermarks.h"
#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/pages/Contents.h"
#include "objlib/model/pages/Page.h"
#include "platform/rtl/StrUtils.h"
#include "tests/objlib/model/ModelTestFiles.h"
#include "tests/support/Fidelity.h"

namespace objlib::test::symbolic_text {
namespace {

std::string OnePage() {
  return TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                   {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] >>"}});
}

// The normal appearance of the page's last annotation; empty when there is none.
std::string LastAppearance(TvnPDPage& P) {
  TvnPDArray* Annots = AsArray(P.GetDict()->Lookup("Annots"));
  if (Annots == nullptr || Annots->GetCount() == 0) return std::string();
  TvnPDDictionary* Widget = AsDict(Annots->Get(Annots->GetCount() - 1));
  TvnPDDictionary* AP = Widget != nullptr ? AsDict(Widget->Lookup("AP")) : nullptr;
  TvnPDBaseObject* N = AP != nullptr ? AP->Lookup("N") : nullptr;
  return N != nullptr && N->IsStream() ? static_cast<TvnPDStream*>(N)->ReadRawBytes() : std::string();
}

// What the page's last content writer holds.
std::string Drawn(TvnPDPage& P) {
  return P.GetContentWriter() ? P.GetContentWriter()->GetStream()->ReadRawBytes() : std::string();
}

TvnWatermarkTarget Points(TvnPDDocument& Doc) {
  TvnWatermarkTarget T;
  T.Document = &Doc;
  return T;
}

void SetFont(TvnFont& F, const char* Name) {
  F.SetName(Name);
  F.SetSize(40);
  F.SetColor(0x000000);
}

TEST(SymbolicText, EveryWriterShowsTheFontsOwnCodes) {
  struct Case {
    const char* Writer;
    const char* Font;
    std::function<void(TvnPDDocument&, const char*)> Draw;
    std::string Shown;  // the string operand the writer writes
    std::string Read;   // what pdftotext reads back (UTF-8), or empty where it redraws the field
  };
  // Windows-1252 texts: a, multiplication sign, b, division sign; "4l" are ZapfDingbats' check and dot.
  const std::string Ansi =
      "a\xD7"
      "b\xF7";
  auto Stamp = [&](TvnPDDocument& Doc, const char* Font) {
    TvnAdvPDStamp S;
    S.GetRect()->SetRect(20, 200, 380, 280);
    SetFont(S.GetFont(), Font);
    S.SetFieldName(std::string(Font) == "Symbol" ? Ansi : "4l");
    Doc.AddFormField(S, 1);
  };
  auto TextField = [&](TvnPDDocument& Doc, const char* Font) {
    TvnPDFormTextField T;
    T.GetRect()->SetRect(20, 200, 380, 280);
    T.SetFieldName("t");
    SetFont(T.GetFont(), Font);
    T.SetValue(std::string(Font) == "Symbol" ? Ansi : "4l");
    Doc.AddFormField(T, 1);
  };
  auto Watermark = [&](TvnPDDocument& Doc, const char* Font) {
    TvnTextWatermarkTemplate W;
    W.Text = std::string(Font) == "Symbol" ? u"\u03A3\u03B1\u00D7\u2234" : u"\u2714\u25CF\u2708";
    W.Font.Name = Font;
    W.Font.SetSize(40);
    W.X = 20;
    W.Y = 40;
    W.Overlay = true;
    W.HorzPos = wpExplicit;
    W.VertPos = wpExplicit;
    InsertWatermark(Points(Doc), W, {1});
  };
  auto Tagged = [&](TvnPDDocument& Doc, const char* Font) {
    InsertTaggedText(Points(Doc),
                     u"<FONT FACE=\"" + platform::Utf8ToUtf16(Font) + u"\" SIZE=40>" +
                         (std::string(Font) == "Symbol" ? u"\u03A3\u00F7" : u"\u2714") + u"</FONT>",
                     {1}, 20, 40);
  };
  const Case Cases[] = {
      {"stamp", "Symbol", Stamp,
       "(a\xB4"
       "b\xB8) Tj",
       "\u03B1\u00D7\u03B2\u00F7"},
      {"stamp", "ZapfDingbats", Stamp, "(4l) Tj", "\u2714\u25CF"},
      {"text field", "Symbol", TextField,
       "(a\xB4"
       "b\xB8) Tj",
       ""},
      {"text field", "ZapfDingbats", TextField, "(4l) Tj", ""},
      {"watermark", "Symbol", Watermark, "(Sa\xB4\\\\) Tj", "\u03A3\u03B1\u00D7\u2234"},
      {"watermark", "ZapfDingbats", Watermark, "(4l\\() Tj", "\u2714\u25CF\u2708"},
      {"tagged text", "Symbol", Tagged, "(S\xB8) Tj", "\u03A3\u00F7"},
      {"tagged text", "ZapfDingbats", Tagged, "(4) Tj", "\u2714"},
  };
  const bool Tools = qmtest::HaveTool("pdftotext") && qmtest::HaveTool("pdftoppm") && qmtest::HaveTool("mutool");
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Writer) + " in " + C.Font);
    auto M = OpenModel(OnePage());
    C.Draw(M->Doc, C.Font);
    TvnPDPage& P = *M->Doc.GetPage(1);
    const std::string Written = LastAppearance(P) + Drawn(P);
    EXPECT_NE(Written.find(C.Shown), std::string::npos) << Written;
    const std::string Saved = SaveModel(M->Doc);
    ASSERT_EQ(QpdfComplaint(Saved), "");
    if (!Tools) continue;
    qmtest::TempDir Dir;
    qmtest::WriteFile(Dir / "out.pdf", Saved);
    // A text field asks readers to redraw it (NeedAppearances), which poppler cannot in these fonts:
    // its value is Latin text the font shows as other glyphs.
    if (!C.Read.empty()) {
      const std::string Text = qmtest::Run({"pdftotext", (Dir / "out.pdf").string(), "-"}).out;
      EXPECT_EQ(std::regex_replace(Text, std::regex("\\s+"), ""), C.Read);
    }
    const qmtest::Rendering A = qmtest::RenderWithPdftoppm(Dir / "out.pdf", 1, 72);
    const qmtest::Rendering B = qmtest::RenderWithMutool(Dir / "out.pdf", 1, 72);
    ASSERT_TRUE(A.image && B.image) << A.error << B.error;
    // mutool draws the field's own appearance.
    for (const qmtest::RgbImage* I : {C.Read.empty() ? &*B.image : &*A.image, &*B.image}) {
      int32_t Ink = 0;
      for (int32_t Y = 0; Y < I->height; ++Y)
        for (int32_t X = 0; X < I->width; ++X) Ink += I->At(X, Y)[0] < 128;
      EXPECT_GT(Ink, 150);
    }
    if (!C.Read.empty()) {
      const qmtest::FidelityResult R = qmtest::CompareRenderings(*A.image, *B.image);
      EXPECT_TRUE(R.passes) << R.share << " " << R.why;
    }
  }
}

}  // namespace
}  // namespace objlib::test::symbolic_text
