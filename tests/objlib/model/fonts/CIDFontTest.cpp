// Type0 fonts read from documents and made for writing, with hostile widths, maps and encodings.
#include <gtest/gtest.h>

#include <string>

#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/CIDFont.h"
#include "tests/objlib/model/ModelTestFiles.h"

namespace objlib {
namespace {

// A tree without pages is enough, because the fonts are fetched by object number and not through a
// page.
const char* const kCIDFontPages = "<< /Type /Pages /Kids [] /Count 0 >>";

// Length counts only Data; the line break before endstream is outside it. Size comes from the
// string object, so data with zero bytes is counted in full.
std::string CIDStreamObject(const std::string& Data) {
  return "<< /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
}

// A document whose object 3 is a Type0 font over the descendant (object 4) given.
struct TType0File {
  // Encoding is pasted into the font dictionary as raw PDF text, so a caller can pass a name, a
  // reference, or further entries behind it, as the ToUnicode case does. Objects 2, 3 and 4 are
  // taken, so More should start at 5.
  TType0File(const std::string& Encoding, const std::string& Descendant,
             std::vector<std::pair<int, std::string>> More = {})
      : Model([&] {
          More.push_back({2, kCIDFontPages});
          More.push_back({3, "<< /Type /Font /Subtype /Type0 /BaseFont /KozMin /Encoding " + Encoding +
                                 " /DescendantFonts [4 0 R] >>"});
          More.push_back({4, Descendant});
          return test::OpenModel(test::TreeFile(std::move(More)));
        }()) {}
  // Builds a new font on each call and stores it in font_, which destroys the one before. A
  // pointer from an earlier call must not be used after the next. The result is null if the font
  // made is of another class.
  TvnPDCIDFont* Font() {
    font_ = TvnPDFont::CreateFont(&Model->Doc, nullptr, AsDict(Model->Doc.GetBaseDoc()->FetchObject(3)), "F1");
    return dynamic_cast<TvnPDCIDFont*>(font_.get());
  }
  // Declared before font_ so that it is destroyed after it: the font was given a pointer to this
  // document.
  std::unique_ptr<test::TOpenedModel> Model;
  std::unique_ptr<TvnPDFont> font_;
};

std::string CIDDescendant(const std::string& Subtype, const std::string& Extra) {
  return "<< /Type /Font /Subtype /" + Subtype +
         " /BaseFont /KozMin /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> " + Extra + " >>";
}

TEST(CIDFont, KindWidthsAndDefaultWidth) {
  // W mixes its two forms: "1 [500 600]" gives CID 1 and CID 2 a width each, and "10 20 300" gives
  // one width to CIDs 10 to 20. Widths are stored divided by 1000, so 500 becomes 0.5.
  TType0File file("/Identity-H", CIDDescendant("CIDFontType0", "/W [1 [500 600] 10 20 300]"));
  TvnPDCIDFont* font = file.Font();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Kind, 7);
  EXPECT_TRUE(font->IsMultiByte());
  EXPECT_FALSE(font->IsVertical());
  EXPECT_TRUE(font->GlyphMap.empty());
  EXPECT_EQ(font->UCS2Name, "Adobe-Japan1-UCS2");
  ASSERT_EQ(font->WidthRanges.size(), 3u);
  struct {
    uint16_t first, last;
    double width;
  } ranges[] = {{1, 1, 0.5}, {2, 2, 0.6}, {10, 20, 0.3}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(font->WidthRanges[i].FirstCID, ranges[i].first);
    EXPECT_EQ(font->WidthRanges[i].LastCID, ranges[i].last);
    EXPECT_DOUBLE_EQ(font->WidthRanges[i].Width, ranges[i].width);
  }
  EXPECT_DOUBLE_EQ(font->GetCharWidth(2), 0.6);
  EXPECT_DOUBLE_EQ(font->GetCharWidth(15), 0.3);
  EXPECT_DOUBLE_EQ(font->GetCharWidth(3), 1.0);  // no DW: one em
  TvnCharInfo info;
  // The length is given explicitly because the text contains zero bytes, which would end a plain
  // literal. The first two bytes make code 10, which falls in the range 10 to 20 with width 0.3.
  ASSERT_TRUE(font->DecodeChar(std::string("\x00\x0A\x00\x03", 4), 0, info));
  EXPECT_EQ(info.BytesUsed, 2);
  EXPECT_EQ(info.Code, 10u);
  EXPECT_DOUBLE_EQ(info.AdvanceX, 0.3);
  EXPECT_EQ(info.AdvanceY, 0);
}

TEST(CIDFont, VerticalIdentity) {
  TType0File file("/Identity-V",
                  CIDDescendant("CIDFontType0", "/DW 500 /W [5 [400]] /DW2 [880 -800] /W2 [5 [-400 250 880]]"));
  TvnPDCIDFont* font = file.Font();
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->IsVertical());
  // A vertical font answers 0 here although W gives CID 5 a width of 400. Its advance is found in
  // AdvanceY.
  EXPECT_EQ(font->GetCharWidth(5), 0);
  // Taken from the second number of DW2, -800, with the sign dropped and divided by 1000.
  EXPECT_DOUBLE_EQ(font->DefaultWidthV, 0.8);
  EXPECT_DOUBLE_EQ(font->DefaultWidth, 0.5);
  TvnCharInfo info;
  ASSERT_TRUE(font->DecodeChar(std::string("\x00\x05\x00\x06", 4), 0, info));
  EXPECT_EQ(info.AdvanceX, 0);
  EXPECT_DOUBLE_EQ(info.AdvanceY, 0.4);
  // Starting at byte 2 reads code 6, which W2 does not list, so the DW2 default of 0.8 applies
  // instead of the 0.4 of code 5.
  ASSERT_TRUE(font->DecodeChar(std::string("\x00\x05\x00\x06", 4), 2, info));
  EXPECT_DOUBLE_EQ(info.AdvanceY, 0.8);
  // Without DW2 vertical text advances one em; horizontal widths never measure it.
  TType0File plain("/Identity-V", CIDDescendant("CIDFontType0", "/W [1 20 300] /W2 [10 20 -700 250 880]"));
  // Code 3 has only a horizontal width of 300, which must not be used. Code 15 lies in the W2
  // range 10 to 20 and gives 0.7. Code 21 is one past both ranges.
  struct {
    const char* bytes;
    double advance;
  } cases[] = {{"\x00\x03", 1.0}, {"\x00\x0F", 0.7}, {"\x00\x15", 1.0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(plain.Font()->DecodeChar(std::string(c.bytes, 2), 0, info));
    EXPECT_DOUBLE_EQ(info.AdvanceY, c.advance);
  }
}

TEST(CIDFont, GlyphMap) {
  TType0File file("/Identity-H", CIDDescendant("CIDFontType2", "/CIDToGIDMap 5 0 R"),
                  {{5, CIDStreamObject(std::string("\x00\x05\x00\x07", 4))}});
  TvnPDCIDFont* font = file.Font();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Kind, 10);
  // The map holds two-byte entries, high byte first: CID 0 leads to glyph 5 and CID 1 to glyph 7.
  ASSERT_EQ(font->GlyphMap.size(), 2u);
  TvnCharInfo info;
  struct {
    const char* bytes;
    uint32_t glyph;
  } cases[] = {{"\x00\x01", 7}, {"\x00\x00", 5}, {"\x00\x02", 0}, {"\xFF\xFF", 0}};
  // CIDs 2 and 65535 lie beyond the two entries and must give glyph 0 without reading outside the
  // map.
  for (const auto& c : cases) {
    ASSERT_TRUE(font->DecodeChar(std::string(c.bytes, 2), 0, info));
    EXPECT_EQ(info.Value, c.glyph);
  }
  // A map of one byte holds no entry; /Identity none either.
  TType0File odd("/Identity-H", CIDDescendant("CIDFontType2", "/CIDToGIDMap 5 0 R"), {{5, CIDStreamObject("\x07")}});
  EXPECT_TRUE(odd.Font()->GlyphMap.empty());
  TType0File identity("/Identity-H", CIDDescendant("CIDFontType2", "/CIDToGIDMap /Identity"));
  EXPECT_TRUE(identity.Font()->GlyphMap.empty());
}

TEST(CIDFont, HostileEntries) {
  TType0File wide("/Identity-H", CIDDescendant("CIDFontType0", "/W [0 4294967295 500 -7 [100] 70000 [200]]"));
  TvnPDCIDFont* font = wide.Font();
  ASSERT_NE(font, nullptr);
  // The range 0 to 4294967295 is cut to end at 65535, the start -7 is raised to 0, and 70000 is
  // dropped since no 16-bit CID reaches it. Two ranges remain of three.
  ASSERT_EQ(font->WidthRanges.size(), 2u);
  EXPECT_EQ(font->WidthRanges[0].LastCID, 65535);
  EXPECT_EQ(font->WidthRanges[1].FirstCID, 0);
  EXPECT_DOUBLE_EQ(font->GetCharWidth(65535), 0.5);
  // An encoding name that looks like a path is no CMap: the font decodes and measures nothing.
  for (const char* encoding : {"/..#2F..#2Fetc#2Fpasswd", "/#2Fetc#2Fpasswd", "/NoSuchCMap", "(UniJIS-UCS2-H)"}) {
    // The last case is a string, not a name. Its text matches a CMap that is accepted as a name
    // further down, so the object type matters as well.
    TType0File path(encoding, CIDDescendant("CIDFontType0", ""));
    TvnPDCIDFont* f = path.Font();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->CMap, nullptr) << encoding;
    TvnCharInfo info;
    EXPECT_FALSE(f->DecodeChar("AB", 0, info));
    // Even a failed decode reports one byte used, so a loop that advances by BytesUsed still comes
    // to an end.
    EXPECT_EQ(info.BytesUsed, 1);
    EXPECT_EQ(f->GetCharWidth(1), 0);
  }
  // No usable descendant or system information: nothing is read past it.
  TType0File none("/Identity-H", "<< /Type /Font /Subtype /CIDFontType3 >>");
  EXPECT_EQ(none.Font()->Kind, 0);
  // Without CIDSystemInfo the widths are left unread too, although W is well formed.
  TType0File noInfo("/Identity-H", "<< /Type /Font /Subtype /CIDFontType2 /W [1 [500]] >>");
  EXPECT_EQ(noInfo.Font()->CMap, nullptr);
  EXPECT_TRUE(noInfo.Font()->WidthRanges.empty());
}

TEST(CIDFont, PredefinedAndEmbeddedCMaps) {
  // UniJIS-UCS2-H: two bytes per code, widths by CID, the companion's Unicode value.
  TType0File ucs2("/UniJIS-UCS2-H", CIDDescendant("CIDFontType0", "/W [34 [600]]"));
  TvnPDCIDFont* font = ucs2.Font();
  ASSERT_NE(font, nullptr);
  ASSERT_NE(font->CMap, nullptr);
  TvnCharInfo info;
  // Code 0x0041 maps to CID 34, and W gives that CID 600, so the advance is 0.6. The value stays
  // the Unicode 0x41 and is not the CID.
  ASSERT_TRUE(font->DecodeChar(std::string("\x00\x41\x4E\x00", 4), 0, info));
  EXPECT_EQ(info.BytesUsed, 2);
  EXPECT_DOUBLE_EQ(info.AdvanceX, 0.6);
  EXPECT_EQ(info.Value, 0x41u);
  ASSERT_TRUE(font->DecodeChar(std::string("\x00\x41\x4E\x00", 4), 2, info));
  EXPECT_EQ(info.Value, 0x4E00u);
  EXPECT_DOUBLE_EQ(info.AdvanceX, 1.0);
  // An embedded CMap with one- and two-byte codes and a ToUnicode of the font's own.
  TType0File custom("5 0 R /ToUnicode 6 0 R", CIDDescendant("CIDFontType0", "/DW 500"),
                    {{5, CIDStreamObject("2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange "
                                         "2 begincidrange <20> <7E> 1 <8000> <80FF> 1000 endcidrange")},
                     {6, CIDStreamObject("1 beginbfchar <8001> <263A> endbfchar")}});
  // The pointer now refers to the font owned by custom. EncodingName is "Custom" because the
  // encoding is a stream and has no predefined name.
  font = custom.Font();
  ASSERT_NE(font->CMap, nullptr);
  EXPECT_EQ(font->EncodingName, "Custom");
  // Byte 0x41 lies in the one-byte range 00 to 7F, so one byte is used. At offset 1, 0x80 opens
  // the two-byte range, and the code becomes 0x8001.
  ASSERT_TRUE(font->DecodeChar(std::string("A\x80\x01", 3), 0, info));
  EXPECT_EQ(info.BytesUsed, 1);
  // The range starts at 0x20 with CID 1, so 0x41 gives 0x41 - 0x20 + 1 = 34.
  EXPECT_EQ(font->CIDOfCode(0x41), 34u);
  ASSERT_TRUE(font->DecodeChar(std::string("A\x80\x01", 3), 1, info));
  EXPECT_EQ(info.BytesUsed, 2);
  EXPECT_EQ(info.Code, 0x8001u);
  EXPECT_EQ(info.Value, 0x263Au);  // the font's own ToUnicode
  EXPECT_DOUBLE_EQ(info.AdvanceX, 0.5);
}

TEST(CIDFont, CreateFontDict) {
  TType0File file("/Identity-H", CIDDescendant("CIDFontType0", ""));
  // A font constructed with a dictionary keeps it: CreateFontDict must not replace what came from
  // the file.
  TvnPDCIDFont read(&file.Model->Doc, "KozMin", "F1", AsDict(file.Model->Doc.GetBaseDoc()->FetchObject(3)), nullptr);
  TvnPDDictionary* before = read.GetDict();
  read.CreateFontDict();
  EXPECT_EQ(read.GetDict(), before);

  // With no dictionary given, CreateFontDict has to make the font and its dependent objects
  // itself.
  TvnPDCIDFont made(&file.Model->Doc, "Minion", "F9", nullptr, nullptr);
  made.CreateFontDict();
  TvnPDDictionary* font = made.GetDict();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(NameOf(font->Lookup("Encoding")), "Identity-H");
  EXPECT_EQ(NameOf(font->Lookup("Subtype")), "Type0");
  TvnPDDictionary* descendant = AsDict(AsArray(font->Lookup("DescendantFonts"))->Get(0));
  ASSERT_NE(descendant, nullptr);
  // The fallback of 0 makes a missing DW fail the comparison instead of passing as the usual
  // default.
  EXPECT_EQ(NumberOr(descendant->Lookup("DW"), 0), 1000);
  // Objects are numbered in the order they are made: font, descendant, descriptor, ToUnicode.
  // Making them in another order would break these checks.
  EXPECT_EQ(descendant->GetObjNum(), font->GetObjNum() + 1);
  EXPECT_EQ(AsDict(descendant->Lookup("FontDescriptor"))->GetObjNum(), font->GetObjNum() + 2);
  EXPECT_EQ(font->LookupRaw("ToUnicode")->GetObjNum(), font->GetObjNum() + 3);
  const std::string saved = test::SaveModel(file.Model->Doc);
  EXPECT_EQ(test::QpdfComplaint(saved), "");
}

}  // namespace
}  // namespace objlib
