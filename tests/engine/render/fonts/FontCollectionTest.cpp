// The font collection's records, loaded from small hand-made font dictionaries: widths, metrics,
// glyph names, composite machinery, caching, and what damaged or hostile fonts leave behind.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/devices/RecordingDevice.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/GlyphRasterizer.h"
#include "engine/render/fonts/RasterizerFactory.h"
#include "pdfbase/codecs/Flate.h"
#include "tests/engine/core/document/DocumentTestFiles.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

// A document whose objects 5 and up are the given bodies, and a collection over it.
class TFonts {
 public:
  // CreateRasterizers is set here, before any font is selected; tests that look only at the
  // records pass false. A failed load marks the test as failed but does not stop it, since
  // EXPECT_EQ is not fatal.
  explicit TFonts(const std::vector<doctest::TExtra>& Objects, bool Rasterizers = true) {
    EXPECT_EQ(doctest::LoadBytes(Doc, doctest::OnePageFile(Objects)), 0);
    Fonts.CreateRasterizers = Rasterizers;
  }
  // Makes a new reference on each call, so finding a record again can rest only on the object
  // number, not on the reference's address.
  TPDFFontCollectionData* Select(int32_t Number) {
    TPDFIndRef* ref = Doc.Arena->NewIndRef(Number, 0);
    Fonts.SelectFont(ref);
    return Fonts.Current;
  }
  // Declared before Fonts and so destroyed after it: whatever the records point at in the
  // document's arena outlives them.
  TPDFDocument Doc;
  TPDFFontCollection Fonts;
};

// Object 5 has three codes (32 to 34) but two widths, and no descriptor, so code 34 gets a missing
// width of 0. Object 6 claims codes 250 to 300 with nine widths, of which only the first six fall
// on codes up to 255.
TEST(FontCollection, SimpleFontWidths) {
  TFonts f({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 34 /Widths [250 300] >>"},
            {6,
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 250 /LastChar 300 "
             "/Widths [1 2 3 4 5 6 7 8 9] /FontDescriptor 7 0 R >>"},
            {7, "<< /Type /FontDescriptor /MissingWidth 42 /Ascent 0.8 /Descent 2 >>"}},
           false);
  TPDFFontCollectionData* a = f.Select(5);
  ASSERT_NE(a, nullptr);
  // The dictionary's widths replace the standard font's, and codes past its range get the missing width.
  EXPECT_EQ(a->Widths[32], 250);
  EXPECT_EQ(a->Widths[33], 300);
  EXPECT_EQ(a->Widths[34], 0);
  EXPECT_EQ(a->Widths[65], 0);
  EXPECT_EQ(a->FirstChar, 32);
  EXPECT_EQ(a->LastChar, 34);
  TPDFFontCollectionData* b = f.Select(6);
  // LastChar keeps 300 as written, although the last one-byte code is 255, whose width is entry
  // 255 - 250 = 5, the sixth number.
  EXPECT_EQ(b->LastChar, 300);
  EXPECT_EQ(b->Widths[250], 1);
  EXPECT_EQ(b->Widths[255], 6);
  EXPECT_EQ(b->Widths[249], 42);
  // An Ascent of 0.8 is taken as a fraction of the em, 0.8 * 1000 = 800, while a Descent of 2 is
  // kept as it stands.
  EXPECT_EQ(b->Ascent, 800);
  EXPECT_EQ(b->Descent, 2);
}

// Objects 6 and 7 differ only in the descriptor: without one, ZapfDingbats takes the built-in
// dingbats face; with one, it goes the way of installed fonts and ends at the Symbol family.
TEST(FontCollection, StandardFontsWithoutDescriptor) {
  TFonts f({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"},
            {6, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"},
            {7, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /FontDescriptor 8 0 R >>"},
            {8, "<< /Type /FontDescriptor /Flags 4 >>"},
            {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-BoldOblique >>"}});
  TPDFFontCollectionData* symbol = f.Select(5);
  EXPECT_EQ(symbol->Widths[65], 722);
  EXPECT_EQ(symbol->Widths[66], 667);
  EXPECT_EQ(symbol->GlyphNames[65], "U+0391");
  EXPECT_EQ(symbol->GlyphNames[66], "U+0392");
  EXPECT_EQ(f.Select(6)->FaceName, "VRNDingbats");
  TPDFFontCollectionData* zapf = f.Select(7);
  EXPECT_NE(zapf->FaceName, "VRNDingbats");
  EXPECT_EQ(zapf->InstalledFamily, "Symbol");
  TPDFFontCollectionData* helv = f.Select(9);
  EXPECT_EQ(helv->FaceName, "Arial,BoldItalic");
  EXPECT_EQ(helv->Widths[65], 722);
}

// An Ascent of 0 counts as not given and CapHeight 700 is used instead, while a Descent of 0 stays
// 0. Six letters and a plus sign before the name mark a subset.
TEST(FontCollection, TrueTypeMetrics) {
  TFonts f({{5, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Face /FontDescriptor 6 0 R >>"},
            {6, "<< /Type /FontDescriptor /Ascent 0 /Descent 0 /CapHeight 700 >>"}},
           false);
  TPDFFontCollectionData* r = f.Select(5);
  EXPECT_EQ(r->Ascent, 700);
  EXPECT_EQ(r->Descent, 0);
  EXPECT_TRUE(r->Subset);
}

// Comparing pointers shows that the second selection of object 5 returns the first record instead
// of loading an equal one. A key that no record has leaves Current where it was.
TEST(FontCollection, SelectingLoadsOncePerReference) {
  TFonts f({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
            {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"}},
           false);
  TPDFFontCollectionData* a = f.Select(5);
  f.Select(6);
  EXPECT_EQ(f.Select(5), a);
  EXPECT_EQ(f.Fonts.Fonts.size(), 2u);
  f.Fonts.SelectFontByKey(99);
  EXPECT_EQ(f.Fonts.Current, a);
  f.Fonts.SelectFontByKey(6);
  EXPECT_EQ(f.Fonts.Current->BaseFont, "Times-Roman");
}

TEST(FontCollection, UnicodeOfCodes) {
  // The range <20> to <22> maps onto U+0041 upwards, so code 33 (0x21) is its second entry, "B",
  // and not the exclamation mark of the font's own encoding.
  const std::string toUnicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange <00> <FF> "
      "endcodespacerange\n1 beginbfrange <20> <22> <0041> endbfrange\nendcmap end end";
  TFonts f({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding << /Differences [65 /notaglyph] >> >>"},
            {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /ToUnicode 7 0 R >>"},
            {7, doctest::StreamBody(toUnicode)}},
           false);
  f.Select(5);
  std::u16string text;
  // /notaglyph has no Unicode value, but the difference does not blank the code: 65 still reads as
  // "A".
  f.Fonts.CodeToUnicode(65, text);
  EXPECT_EQ(text, u"A");
  f.Fonts.CodeToUnicode(66, text);
  EXPECT_EQ(text, u"B");
  f.Select(6);
  EXPECT_TRUE(f.Fonts.Current->OneByteCodes);
  f.Fonts.CodeToUnicode(33, text);
  EXPECT_EQ(text, u"B");
  ASSERT_NE(f.Fonts.Current->ToUnicodeCMap, nullptr);
}

// /W mixes both forms: 1 [500 600] gives widths to CIDs 1 and 2 in turn, and 10 12 700 gives one
// width to CIDs 10 to 12. The glyph map is pairs of bytes, high byte first, so CIDs 0, 1 and 2 go
// to glyphs 0, 5 and 7.
TEST(FontCollection, CompositeFonts) {
  TFonts f({{5, "<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-H /DescendantFonts [6 0 R] >>"},
            {6,
             "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /C /CIDSystemInfo << /Registry (Adobe) /Ordering "
             "(Identity) /Supplement 0 >> /DW 900 /W [1 [500 600] 10 12 700] /DW2 [800 -900] /CIDToGIDMap 7 0 R >>"},
            {7, doctest::StreamBody(std::string("\0\0\0\5\0\7", 6))}},
           false);
  TPDFFontCollectionData* c = f.Select(5);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->IsComposite);
  EXPECT_EQ(c->Key, 5);
  EXPECT_EQ(c->CMapName, "Identity-H");
  EXPECT_EQ(c->CIDSystemInfo, "Adobe-Identity-0");
  EXPECT_NE(c->CMapIndex, -1);
  int32_t w = 0;
  EXPECT_TRUE(c->FindCIDWidth(2, w));
  EXPECT_EQ(w, 600);
  EXPECT_TRUE(c->FindCIDWidth(11, w));
  EXPECT_EQ(w, 700);
  // CID 3 has no entry; the false return tells a caller to ask DefaultCIDWidth, which answers with
  // /DW.
  EXPECT_FALSE(c->FindCIDWidth(3, w));
  EXPECT_TRUE(c->DefaultCIDWidth(w));
  EXPECT_EQ(w, 900);
  EXPECT_EQ(c->DW2Position, 800);
  EXPECT_EQ(c->DW2Advance, -900);
  EXPECT_TRUE(c->OwnsCodeMap);
  EXPECT_EQ(c->CodeMapValue(1), 5);
  EXPECT_EQ(c->CodeMapValue(2), 7);
  std::vector<uint16_t> codes;
  // Five bytes make two two-byte codes, and the odd byte at the end is dropped. The length is
  // passed because a plain C string would end at the first zero byte.
  f.Fonts.SplitCodes(std::string("\0\x41\0\x42\x01", 5), codes);
  EXPECT_EQ(codes, (std::vector<uint16_t>{0x41, 0x42}));
  EXPECT_EQ(f.Fonts.MapCodeToCID(c->CMapIndex, 0x1234), 0x1234);
}

// The descendants are, in turn, an empty array, the font itself, two fonts naming each other, and
// a number instead of an array. Following the references without a stop would never end for 7, 8
// and 9.
TEST(FontCollection, MalformedAndLoopingType0) {
  TFonts f({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
            {6, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [] >>"},
            {7, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [7 0 R] >>"},
            {8, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [9 0 R] >>"},
            {9, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [8 0 R] >>"},
            {10, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts 12 >>"}},
           false);
  // Courier is loaded first so that Current is not null when the bad fonts come: a loader that
  // gave up early would leave Courier selected, and EXPECT_NE would show it.
  TPDFFontCollectionData* courier = f.Select(5);
  for (int32_t n : {6, 7, 8, 9, 10}) {
    TPDFFontCollectionData* c = f.Select(n);
    ASSERT_NE(c, nullptr) << n;
    EXPECT_NE(c, courier) << n;
    EXPECT_TRUE(c->IsComposite) << n;
    EXPECT_EQ(c->Key, n) << n;
  }
  // The simple font loaded before is left as it was.
  EXPECT_FALSE(courier->IsComposite);
  EXPECT_EQ(f.Fonts.Fonts.size(), 6u);
}

TEST(FontCollection, NothingRaisedLeavesTheLoader) {
  TFonts f({{5,
             "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 65 /LastChar 65 /Widths [321] "
             "/ToUnicode 6 0 R >>"},
            {6, doctest::StreamBody("begincmap endcmap")}},
           false);
  // A resolver that fails on the ToUnicode stream stands for any part of a font that raises.
  f.Fonts.OnResolve = [](TPDFIndRef* Ref) -> TPDFObject* {
    if (Ref->RefNumber == 6) throw std::runtime_error("damaged");
    return Ref->Resolve();
  };
  TPDFFontCollectionData* r = nullptr;
  EXPECT_NO_THROW(r = f.Select(5));
  ASSERT_NE(r, nullptr);
  // The width read from the dictionary survives the failure, and the record stays registered under
  // key 5 at index 0, so a later selection can find it.
  EXPECT_EQ(r->Widths[65], 321);
  EXPECT_EQ(r->Key, 5);
  EXPECT_EQ(f.Fonts.FindFontKey(5), 0);
}

TEST(FontCollection, NonDictionaryFontGetsDefaults) {
  // Object 5 is a number where a font dictionary belongs. The record falls back to Arial with
  // Latin glyph names, and the widths, given nowhere, stay 0.
  TFonts f({{5, "42"}}, false);
  TPDFFontCollectionData* r = f.Select(5);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->FaceName, "Arial");
  EXPECT_EQ(r->GlyphNames[65], "A");
  EXPECT_EQ(r->Widths[65], 0);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The font is symbolic (flag 4) with an embedded program, so its names are built from the codes,
// "CID:0" to "CID:255", in place of glyph names.
TEST(FontCollection, SymbolicTrueTypeIsCodeKeyed) {
  const std::string program = qmtest::ReadFile("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  if (program.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
  const std::vector<doctest::TExtra> objects = {
      {5,
       "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Sym /FontDescriptor 6 0 R "
       "/Encoding << /Differences [65 /B] >> >>"},
      {6, "<< /Type /FontDescriptor /Flags 4 /FontFile2 7 0 R >>"},
      {7, doctest::StreamBody(program)}};
  for (const bool keep : {false, true}) {
    // A new collection for each pass: a loaded record is used again for its reference, so the flag
    // has to be set before the first Select to affect the names.
    TFonts f(objects);
    f.Fonts.KeepSymbolicDifferences = keep;
    TPDFFontCollectionData* r = f.Select(5);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->Embedded);
    ASSERT_NE(r->Rasterizer, nullptr);
    EXPECT_EQ(r->GlyphNames[0], "CID:0");
    EXPECT_EQ(r->GlyphNames[255], "CID:255");
    // The differences reach the names only when asked for, and the Unicode table always.
    EXPECT_EQ(r->GlyphNames[65], keep ? "B" : "CID:65");
    std::u16string text;
    f.Fonts.CodeToUnicode(65, text);
    EXPECT_EQ(text, u"B");
  }
}

// Installed faces with CFF outlines draw through the Type 1 decoder: the standard Symbol (keyed by
// "U+" names that the face's glyph names answer) and a face a font without program falls back to.
TEST(FontCollection, InstalledCFFFacesDrawTheirGlyphs) {
  const char* const symbolFile = "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf";
  const char* const romanFile = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";
  if (qmtest::ReadFile(symbolFile).empty() || qmtest::ReadFile(romanFile).empty())
    GTEST_SKIP() << "the URW base-35 OpenType faces are not installed";
  TFonts f({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"},
            {6,
             "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusRoman-Regular /FirstChar 65 /LastChar 65 "
             "/Widths [700] /FontDescriptor 7 0 R >>"},
            {7, "<< /Type /FontDescriptor /Flags 34 >>"}});
  // Object 5 goes through the built-in Symbol encoding; object 6 has a descriptor but no font
  // program, so its face is looked for among the installed ones.
  const struct {
    int32_t Object;
    const char* File;
    std::vector<int32_t> Codes;
  } cases[] = {
      // Alpha, Beta, universal, summation (U+2211), integral, lozenge, and the braces' pieces.
      {5, symbolFile, {65, 66, 34, 229, 242, 224, 236, 237, 238}},
      {6, romanFile, {65, 97, 123, 225}},
  };
  for (const auto& c : cases) {
    TPDFFontCollectionData* r = f.Select(c.Object);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->Rasterizer, nullptr) << c.Object;
    EXPECT_STREQ(RasterizerKind(r->Rasterizer.get()), "type1") << c.Object;
    EXPECT_EQ(r->InstalledFile, c.File);
    for (const int32_t code : c.Codes) {
      TPDFRecordingDevice device;
      double x = 0, y = 0;
      const TPDFMatrix m{0.01, 0, 0, 0.01, 0, 0};
      EXPECT_TRUE(r->Rasterizer->RenderGlyph(x, y, device, m, r->GlyphNames[size_t(code)], false))
          << c.Object << " code " << code << " " << r->GlyphNames[size_t(code)];
      // A true result would not by itself show an outline, so the device, new for each glyph, must
      // also have recorded at least three calls.
      EXPECT_GE(device.Calls.size(), 3u) << c.Object << " code " << code << " " << r->GlyphNames[size_t(code)];
    }
  }
  // The standard font keeps its built-in widths; the other its dictionary's.
  EXPECT_EQ(f.Select(5)->Widths[65], 722);
  EXPECT_EQ(f.Select(6)->Widths[65], 700);
}

// Records of direct font dictionaries belong to the render that loaded them: forgetting them drops
// them, so a collection kept across renders does not grow per render, and they are never found by
// key (a direct font's key is 0, which no reference names).
TEST(FontCollection, DirectFontRecordsLastOneRender) {
  TFonts f({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}}, false);
  TPDFDictionary* direct =
      f.Doc.Arena->ParseObject("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")->AsDictionary();
  for (int render = 0; render < 3; ++render) {
    // Forgetting first drops the direct record of the round before, which is why the count below
    // stays at two: the direct Courier and the referenced Helvetica.
    f.Fonts.ForgetDirectFonts();
    f.Fonts.SelectDirectFont(direct);
    TPDFFontCollectionData* d = f.Fonts.Current;
    ASSERT_NE(d, nullptr);
    f.Fonts.SelectDirectFont(direct);
    EXPECT_EQ(f.Fonts.Current, d);
    ASSERT_NE(f.Select(5), nullptr);
    EXPECT_EQ(f.Fonts.Fonts.size(), 2u) << render;
    EXPECT_EQ(f.Fonts.FindFontKey(0), -1);
    // Key 0 matches nothing, even with a direct record in the list, so Current stays on the font
    // chosen by Select(5).
    f.Fonts.SelectFontByKey(0);
    EXPECT_EQ(f.Fonts.Current->BaseFont, "Helvetica");
  }
  f.Fonts.SelectDirectFont(direct);
  // The direct record is Current at this point, so dropping it has to clear Current too, or the
  // pointer would be left dangling.
  f.Fonts.ForgetDirectFonts();
  EXPECT_EQ(f.Fonts.Current, nullptr);
  ASSERT_EQ(f.Fonts.Fonts.size(), 1u);
  EXPECT_EQ(f.Fonts.Fonts[0]->BaseFont, "Helvetica");
  // The look-up must give the record's present index, since dropping records can shift the ones
  // that remain.
  EXPECT_EQ(f.Fonts.FindFontKey(5), 0);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A TrueType program followed by 64 MB of zeros (a few kilobytes compressed), and a CIDToGIDMap as
// long: only the program's tables and the map's 65,536 entries are decoded.
TEST(FontCollection, LongFontStreamsAreDecodedOnlyAsFarAsUsed) {
  const std::string program = qmtest::ReadFile("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  if (program.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
  const std::string zeros(size_t(64) << 20, '\0');
  std::string map;
  // An identity map, two bytes for each CID with the high byte first: CID 0x1234 is written as
  // 0x12 0x34. The 65,536 entries come to 131,072 bytes.
  for (int32_t cid = 0; cid < 65536; ++cid) map += {char(cid >> 8), char(cid & 0xFF)};
  const std::string flate = "/Filter /FlateDecode";
  TFonts f({{5,
             "<< /Type /Font /Subtype /Type0 /BaseFont /Liberation /Encoding /Identity-H "
             "/DescendantFonts [6 0 R] >>"},
            {6,
             "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Liberation /CIDSystemInfo << /Registry (Adobe) "
             "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /CIDToGIDMap 9 0 R >>"},
            {7, "<< /Type /FontDescriptor /FontName /Liberation /Flags 32 /FontFile2 8 0 R >>"},
            {8, doctest::StreamBody(pdfbase::FlateCompress(program + zeros), flate)},
            {9, doctest::StreamBody(pdfbase::FlateCompress(map + zeros), flate)}});
  TPDFFontCollectionData* r = f.Select(5);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->Rasterizer, nullptr);
  EXPECT_TRUE(r->Embedded);
  // The header and table directory, the tables, the map.
  EXPECT_LE(f.Fonts.DecodedBytes, int64_t(2 * program.size() + map.size()));
}

}  // namespace
}  // namespace engine
