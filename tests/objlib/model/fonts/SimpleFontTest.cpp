/*
 * Exercises fonts with one-byte codes from two sides: reading a font dictionary into a font
 * object, and making a font from a description and writing its dictionary. The reading tests wrap
 * one dictionary in a small document and then look at the names, widths and metrics the font took
 * from it. The writing test goes the whole way round: make, name, build, save, reopen and compare.
 * Several tests need the Liberation and DejaVu faces installed, because their expected widths come
 * from the platform.
 */
#include <gtest/gtest.h>

#include <string>

#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/fonts/BuiltInFonts.h"
#include "objlib/model/fonts/FontDescription.h"
#include "objlib/model/fonts/SimpleFont.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/Resources.h"
#include "platform/graphics/Graphics.h"
#include "tests/objlib/model/ModelTestFiles.h"

namespace objlib {
namespace {

// One font dictionary (object 3) in a document; the font it makes.
struct TSimpleFontFile {
  // FontDict becomes object 3. Both inserts go to the front, so the file lists objects 2, 3 and
  // then More; extra objects need other numbers, and the tests start at 4.
  explicit TSimpleFontFile(const std::string& FontDict, std::vector<std::pair<int, std::string>> More = {}) {
    More.insert(More.begin(), {3, FontDict});
    More.insert(More.begin(), {2, "<< /Type /Pages /Kids [] /Count 0 >>"});
    Model = test::OpenModel(test::TreeFile(std::move(More)));
    auto Made = TvnPDFont::CreateFont(&Model->Doc, nullptr, AsDict(Model->Doc.GetBaseDoc()->FetchObject(3)), "F1");
    // The cast gives null when the factory makes another kind of font, which is what the ASSERT_NE
    // checks on Font catch.
    Font.reset(dynamic_cast<TvnPD8bitFont*>(Made.release()));
  }
  // Declared before Font on purpose: members are destroyed in reverse order, so the font goes
  // before the document it was made with.
  std::unique_ptr<test::TOpenedModel> Model;
  std::unique_ptr<TvnPD8bitFont> Font;
};

// A number in Differences sets the current code, and each name takes that code and moves it on by
// one. Here 32 gives space at 32 and a at 33, then 65 jumps ahead to B.
TEST(SimpleFont, DifferencesReplaceNamesWithinTheCodes) {
  TSimpleFontFile F(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Minion /Encoding << /Differences [32 /space /a 65 /B] >> >>");
  ASSERT_NE(F.Font, nullptr);
  EXPECT_EQ(F.Font->GlyphNames[32], "space");
  EXPECT_EQ(F.Font->GlyphNames[33], "a");
  EXPECT_EQ(F.Font->GlyphNames[65], "B");
  EXPECT_EQ(F.Font->EncodingName, "CustomEncoding");
  EXPECT_TRUE(F.Font->HasDifferences);
  // codes outside 0..255 are passed over, the names after them still count
  TSimpleFontFile Hostile(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Minion /Encoding << /Differences [-5 /neg 300 /big 2147483647 /cc /dd "
      "254 /e /f /g] >> >>");
  ASSERT_NE(Hostile.Font, nullptr);
  // After 254, e takes 254 and f takes 255; g would land on 256 and is dropped. The entry
  // 2147483647 is the largest 32-bit integer, so counting on from cc to dd must not wrap round to
  // a valid code.
  EXPECT_EQ(Hostile.Font->GlyphNames[254], "e");
  EXPECT_EQ(Hostile.Font->GlyphNames[255], "f");
  // Looks at the whole table because a code cut down to a byte would land somewhere unexpected:
  // 300 would become 44 and -5 would become 251.
  for (size_t Code = 0; Code < 256; ++Code)
    for (const char* Name : {"neg", "big", "cc", "dd"}) EXPECT_NE(Hostile.Font->GlyphNames[Code], Name) << Code;
}

TEST(SimpleFont, WidthsArrayAndFixedPitch) {
  // The dictionary claims codes 32 to 34 each time, but the array decides how far the widths go:
  // two entries give a LastChar of 32 + 2 - 1 = 33. An entry that is no number keeps its place, so
  // LastChar stays 34, yet it does not spoil fixed pitch.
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
    EXPECT_EQ(F.Font->LastChar, C.LastChar) << C.Widths;
    EXPECT_EQ(F.Font->IsFixedPitch(), C.Fixed) << C.Widths;
    EXPECT_DOUBLE_EQ(F.Font->GetWidth(32), 0.5);
  }
  // out-of-range bounds fall back to 0 and 255
  TSimpleFontFile Wide("<< /Type /Font /Subtype /TrueType /FirstChar -4 /LastChar 9999 /Widths [250] >>");
  EXPECT_EQ(Wide.Font->FirstChar, 0);
  // LastChar first falls back to 255 and is then cut to the single width present: 0 + 1 - 1 = 0.
  EXPECT_EQ(Wide.Font->LastChar, 0);
  EXPECT_DOUBLE_EQ(Wide.Font->GetWidth(0), 0.25);
  // A code beyond the table has width 0 and is never used as an index.
  EXPECT_EQ(Wide.Font->GetWidth(1000), 0);
}

TEST(SimpleFont, Type3WidthsFollowItsMatrix) {
  TSimpleFontFile F(
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.002 0 0 0.002 0 0] /FirstChar 65 /LastChar 65 /Widths [300] "
      "/Encoding << /Differences [65 /square] >> /CharProcs << >> /FontBBox [0 0 500 500] >>");
  ASSERT_NE(F.Font, nullptr);
  EXPECT_EQ(F.Font->FontType, ftType3);
  // Type 3 widths are scaled by the font's own matrix, 300 * 0.002 = 0.6; the usual division by
  // 1000 would give 0.3.
  EXPECT_DOUBLE_EQ(F.Font->GetWidth(65), 0.6);
  TvnCharInfo Info;
  ASSERT_TRUE(F.Font->DecodeChar("A", 0, Info));
  EXPECT_EQ(Info.Code, 65u);
  EXPECT_DOUBLE_EQ(Info.AdvanceX, 0.6);
  EXPECT_EQ(Info.BytesUsed, 1);
  // Offset 1 is the end of the one-byte text. The false result is what lets a caller step through
  // a string by BytesUsed and stop.
  EXPECT_FALSE(F.Font->DecodeChar("A", 1, Info));
}

TEST(SimpleFont, ToUnicodeStreamIsParsed) {
  // A bare map with no codespace range: the single bfchar pair is enough for the parser. Its
  // Length is computed below from this string, so the two stay in step when the map is edited.
  const std::string Map = "begincmap 1 beginbfchar <41> <0042> endbfchar endcmap";
  TSimpleFontFile F("<< /Type /Font /Subtype /Type1 /BaseFont /Minion /ToUnicode 4 0 R >>",
                    {{4, "<< /Length " + std::to_string(Map.size()) + " >>\nstream\n" + Map + "\nendstream"}});
  ASSERT_NE(F.Font->ToUnicode, nullptr);
  EXPECT_EQ(F.Font->ToUnicode->Lookup(0x41), 0x42);
  TSimpleFontFile None("<< /Type /Font /Subtype /Type1 /BaseFont /Minion /ToUnicode /Identity >>");
  // ToUnicode is a name here and not a stream, so no map is made and users of the field must
  // expect null.
  EXPECT_EQ(None.Font->ToUnicode, nullptr);
}

TEST(SimpleFont, AliasesRewriteTheBaseFont) {
  // BaseFont holds the name after aliasing, which may differ from the one in the dictionary. Names
  // without an alias, and ones already in their final form, come through unchanged.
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

namespace objlib {
namespace {

TEST(GlyphList, MainAndDingbatsLists) {
  // The flag picks the list, and the same name can differ between them: four is the digit 52 in
  // the main list but the check mark 10004 among the dingbats. Unknown and empty names give 0 in
  // both.
  struct TCase {
    const char* Name;
    bool Dingbats;
    int32_t Value;
  } Cases[] = {
      {"A", false, 65},     {"Euro", false, 8364}, {"a20", true, 10004}, {"four", true, 10004},
      {"l", true, 9679},    {"four", false, 52},   {"", false, 0},       {"", true, 0},
      {"nosuch", false, 0}, {"a1", true, 0x2701},  {"a", false, 97},     {"Aacute", false, 0xC1},
  };
  for (const auto& C : Cases) EXPECT_EQ(GlyphListLookup(C.Name, C.Dingbats), C.Value) << C.Name << C.Dingbats;
  EXPECT_EQ(UnicodeToSymbolCode(0x391), 65);  // Alpha
  // These code points lie in Unicode's private use area, so only an explicit table can map them.
  EXPECT_EQ(UnicodeToSymbolCode(0xF8E7), 190);
  EXPECT_EQ(UnicodeToSymbolCode(0xF8E5), 96);
  EXPECT_EQ(UnicodeToSymbolCode(0xF6D9), 211);
  EXPECT_EQ(UnicodeToSymbolCode(0xF6DA), 210);
  EXPECT_EQ(UnicodeToSymbolCode(0xF6DB), 212);
  // Zero means the Symbol encoding has no such character. A Latin A must not come out as 65, since
  // that code shows Alpha.
  EXPECT_EQ(UnicodeToSymbolCode('A'), 0);
}

TEST(SimpleFont, StandardMetricsThroughAliases) {
  // There are no Widths and no descriptor, so every figure below is found through the font's name,
  // scaled to an em of 1: 722 becomes 0.722.
  TSimpleFontFile Bold("<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold >>");
  EXPECT_DOUBLE_EQ(Bold.Font->Ascent, 0.718);
  EXPECT_DOUBLE_EQ(Bold.Font->FontBBox->Right, 1.003);  // Helvetica-Bold's box
  EXPECT_DOUBLE_EQ(Bold.Font->GetWidth('A'), 0.722);
  TSimpleFontFile Helvetica("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  // The name is rewritten to Arial, yet the widths are still Helvetica's: the metrics lookup has
  // to work with the rewritten name.
  EXPECT_EQ(Helvetica.Font->BaseFont, "Arial");
  EXPECT_DOUBLE_EQ(Helvetica.Font->GetWidth('A'), 0.667);
  EXPECT_DOUBLE_EQ(Helvetica.Font->GetWidth(' '), 0.278);
  EXPECT_EQ(Helvetica.Font->EncodingName, "StandardEncoding");
  TvnCharInfo Info;
  ASSERT_TRUE(Helvetica.Font->DecodeChar("A", 0, Info));
  EXPECT_EQ(Info.Value, 65u);
  EXPECT_EQ(Info.GlyphName, "A");
  // a TrueType font without Encoding takes WinAnsi; a symbolic Type1 without metrics none
  TSimpleFontFile True("<< /Type /Font /Subtype /TrueType /BaseFont /Minion >>");
  // Code 0x80 tells the two tables apart: WinAnsi has the Euro there, StandardEncoding has
  // nothing.
  EXPECT_EQ(True.Font->GlyphNames[0x80], "Euro");
  EXPECT_EQ(True.Font->EncodingName, "WinAnsiEncoding");
  TSimpleFontFile Sym("<< /Type /Font /Subtype /Type1 /BaseFont /Minion /FontDescriptor 4 0 R >>",
                      {{4, "<< /Type /FontDescriptor /Flags 4 >>"}});
  for (const auto& N : Sym.Font->GlyphNames) EXPECT_TRUE(N.empty());
  // /Encoding naming a path is no encoding: the default table stays
  TSimpleFontFile Path("<< /Type /Font /Subtype /TrueType /BaseFont /Minion /Encoding /..#2F..#2Fetc#2Fpasswd >>");
  // In a PDF name #2F stands for a slash, so the font code sees a relative file path. It matches
  // no known encoding and is passed over.
  EXPECT_EQ(Path.Font->EncodingName, "WinAnsiEncoding");
}

// Fonts for writing: the standard names from built-in data, installed faces through the processor;
// their dictionaries pass qpdf and read back with the widths written.
TEST(SimpleFont, BuildDictWritesCheckedFonts) {
  auto M = test::OpenModel(
      test::TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font 4 0 R >> >>"},
                      {4, "<< >>"}}));
  // This is the page's own Font resource dictionary, so entries added to it below are saved with
  // the page.
  TvnPDDictionary* FontList = AsDict(M->Doc.GetBaseDoc()->FetchObject(4));
  struct TMade {
    std::string Resource;
    std::unique_ptr<TvnPD8bitFont> Font;
  };
  // Order matters: the built-in names come first and fill indexes 0 to 13, so Made[14] further
  // down is Liberation Sans. The index is also part of the resource name, S0 onwards and then T14
  // to T16.
  std::vector<TMade> Made;
  for (const char* Name : BuiltInFontNames) {
    TvnFont Description;
    Description.SetName(Name);
    Made.push_back(
        {std::string("S") + std::to_string(Made.size()), TvnPD8bitFont::CreateFromFont(&M->Doc, Description, nullptr)});
  }
  const char* const Installed[] = {"Liberation Sans", "DejaVu Serif", "Liberation Mono"};
  for (const char* Family : Installed) {
    TvnFont Description;
    Description.SetName(Family);
    Description.SetSize(12);
    Made.push_back(
        {std::string("T") + std::to_string(Made.size()), TvnPD8bitFont::CreateFromFont(&M->Doc, Description, nullptr)});
    // The error is kept on the document and not on the font, so it is checked after each face to
    // show which one failed.
    EXPECT_EQ(M->Doc.GetFontProcessorError(), 0) << Family;
  }
  {
    // one with its program given as a file: embedded whole, Length1 its size
    TvnFont Description;
    Description.SetName("Liberation Serif");
    Description.SetFontFileName("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf");
    Made.push_back({"E", TvnPD8bitFont::CreateFromFont(&M->Doc, Description, nullptr)});
  }
  for (auto& F : Made) {
    ASSERT_NE(F.Font, nullptr);
    // The resource name is set before BuildDict, and GetDict is read only after it. The page then
    // refers to the font by object number.
    F.Font->SetResourceName(F.Resource);
    F.Font->BuildDict();
    ASSERT_NE(F.Font->GetDict(), nullptr) << F.Resource;
    FontList->SetValue(F.Resource, std::make_unique<TvnPDIndirectRef>(F.Font->GetDict()->GetObjNum(), 0));
  }
  EXPECT_EQ(Made[12].Font->BaseFont, "Times-Roman");
  EXPECT_EQ(Made[14].Font->BaseFont, "LiberationSans");
  const std::string Saved = test::SaveModel(M->Doc);
  EXPECT_EQ(test::QpdfComplaint(Saved), "");

  auto Back = test::OpenModel(Saved);
  TvnPDResource* R = Back->Doc.GetPage(1)->GetResources();
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->GetFontCount(), int32_t(Made.size()));
  for (auto& F : Made) {
    SCOPED_TRACE(F.Resource);
    TvnPDFont* Read = R->GetFont(F.Resource);
    ASSERT_NE(Read, nullptr);
    TvnPDDictionary* D = Read->GetDict();
    // Symbol and ZapfDingbats are Type 1 in their own encoding: they have no Latin glyphs to show.
    const bool Symbolic = F.Font->BaseFont == "Symbol" || F.Font->BaseFont == "ZapfDingbats";
    EXPECT_EQ(NameOf(D->Lookup("Subtype")), Symbolic ? "Type1" : "TrueType");
    EXPECT_EQ(NameOf(D->Lookup("Encoding")), Symbolic ? "" : "WinAnsiEncoding");
    TvnPDArray* W = AsArray(D->Lookup("Widths"));
    ASSERT_NE(W, nullptr);
    // Codes 32 to 255 make 255 - 32 + 1 = 224 entries, so entry 0 is the space and A (65) is entry
    // 33. The default -99 makes a missing or non-numeric entry fail the comparison.
    ASSERT_EQ(W->GetCount(), 224);
    for (int32_t Code = 32; Code <= 255; ++Code)
      EXPECT_EQ(NumberOr(W->Get(Code - 32), -99), F.Font->WriteWidths[size_t(Code)]) << Code;
    TvnPDDictionary* Descriptor = AsDict(D->Lookup("FontDescriptor"));
    ASSERT_NE(Descriptor, nullptr);
    TvnPDBaseObject* Program = Descriptor->Lookup("FontFile2");
    // Only the font made from a file carries its program; the others leave FontFile2 out and rely
    // on the reader having the face.
    if (F.Resource == "E") {
      ASSERT_NE(Program, nullptr);
      ASSERT_NE(Read->GetFontFileStream(), nullptr);
      EXPECT_EQ(NumberOr(static_cast<TvnPDStream*>(Program)->GetDict()->Lookup("Length1"), 0),
                double(Read->GetFontFileStream()->size()));
      EXPECT_EQ(Read->EmbedState, esEmbedded);
    } else {
      EXPECT_EQ(Program, nullptr);
    }
  }
  // the processor's widths are the installed face's
  uint8_t Error = 0;
  // Builds a second processor from the same face and size as Made[14], so the widths are compared
  // with a fresh measurement and not with themselves.
  platform::TFont Liberation;
  Liberation.Name = "Liberation Sans";
  Liberation.SetSize(12);
  TvnFontProcessor P(Liberation, Error);
  for (int32_t Code = 32; Code <= 255; ++Code)
    EXPECT_EQ(Made[14].Font->WriteWidths[size_t(Code)], P.Widths[size_t(Code)]) << Code;
}

TEST(SimpleFont, MeasuringFallsBackToThePlatform) {
  auto M = test::OpenModel(test::TreeFile({{2, "<< /Type /Pages /Kids [] /Count 0 >>"}}));
  TvnFont Description;
  Description.SetName("Liberation Sans");
  Description.SetSize(20);
  auto F = TvnPD8bitFont::CreateFromFont(&M->Doc, Description, nullptr);
  platform::TFont Platform;
  Platform.Name = "Liberation Sans";
  Platform.SetSize(20);
  // While the document has no processor error, the font measures with its own processor, so the
  // results must match it exactly.
  EXPECT_EQ(F->GetTextWidth("AV", Platform), F->FontProcessor->GetTextWidthW(u"AV"));
  EXPECT_DOUBLE_EQ(F->GetTextHeight("AV", Platform), F->FontProcessor->GetTextHeight());
  EXPECT_EQ(F->GetCharSpacing("", Platform), 0);
  // another font's failure is the document's: measuring goes to the platform's extent
  M->Doc.SetFontProcessorError(fpeNoFontData);
  double W = 0, H = 0;
  TvnPDFont::GetTextExtent("AV", "Liberation Sans", 20, 0, W, H);
  // The platform's extent is scaled by 0.75, so a W of 40 would be reported as 30.
  EXPECT_DOUBLE_EQ(F->GetTextWidth("AV", Platform), W * 0.75);
  TvnFont Standard;
  Standard.SetName("Helvetica");
  // The document's error is still set here, and a standard font must be made all the same. Masking
  // lets other flags be present.
  EXPECT_EQ(TvnPD8bitFont::CreateFromFont(&M->Doc, Standard, nullptr)->GetFontFlags(Platform) & pdfNonsymbolic,
            pdfNonsymbolic);
}

}  // namespace
}  // namespace objlib
