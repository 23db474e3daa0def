// CMap programs, the built-in CMaps and their UCS2 companions, decoding by code-space ranges, and
// hostile programs and names.
#include <gtest/gtest.h>

#include "objlib/model/fonts/CMap.h"

using namespace objlib;

namespace {

std::unique_ptr<TvnPDCMap> Custom(const std::string& Program) { return TvnPDCMap::CreateFromStream(Program, ""); }

}  // namespace

TEST(CMapParser, SystemInfoAfterAComment) {
  TvnPDCMapParser p(
      "%!PS-Adobe-3.0 Resource-CMap\n/CIDSystemInfo 3 dict dup begin\n/Registry (Adobe) def\n"
      "/Ordering (Japan1) def\n/Supplement 2 def\nend def\n/WMode 1 def\nendcmap\n");
  EXPECT_EQ(p.Registry, "Adobe");
  EXPECT_EQ(p.Ordering, "Japan1");
  EXPECT_EQ(p.Supplement, "2");
  EXPECT_EQ(p.WMode, 1);
  // A dictionary written with << >> hides nothing.
  TvnPDCMapParser q("/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def");
  EXPECT_EQ(q.Registry, "Adobe");
  EXPECT_EQ(q.Ordering, "UCS");
}

TEST(CMapParser, Mappings) {
  struct {
    const char* program;
    uint32_t code;
    int64_t value;
  } cases[] = {
      {"1 begincidrange <8140> <817E> 633 endcidrange", 0x8141, 634},
      {"1 begincidrange <8140> <817E> 633 endcidrange", 0x817F, -1},
      {"1 beginbfrange <01> <03> [<0041> <0042> <0043>] endbfrange", 1, 0x41},
      {"1 beginbfrange <01> <03> [<0041> <0042> <0043>] endbfrange", 3, 0x43},
      {"1 beginbfrange <01> <03> [<0041> <0042> <0043>] endbfrange", 4, -1},
      {"1 beginbfchar <41> <0041> endbfchar", 0x41, 0x41},
      {"1 beginbfchar <42> <00660069> endbfchar", 0x42, 0x66},
      {"1 beginbfrange <20> <7E> <00660069> endbfrange", 0x21, 0x67},
      // The later of two ranges that hold a code wins; a single code wins over both.
      {"2 begincidrange <00> <FF> 100 <40> <4F> 500 endcidrange", 0x41, 501},
      {"2 begincidrange <40> <4F> 500 <00> <FF> 100 endcidrange", 0x41, 165},
      {"1 begincidchar <41> 7 endcidchar 1 begincidrange <00> <FF> 100 endcidrange", 0x41, 7},
      {"2 begincidchar <41> 7 <41> 8 endcidchar", 0x41, 8},
      {"1 begincidrange 32 126 1 endcidrange", 65, 34},
  };
  for (const auto& c : cases) EXPECT_EQ(TvnPDCMapParser(c.program).Lookup(c.code), c.value) << c.program;
}

TEST(CMapParser, NonNumericEntriesAreDropped) {
  TvnPDCMapParser p(
      "3 begincidrange <zz> <7E> 1 <80> (x) 5 <81> <82> 100 endcidrange "
      "2 begincidchar /A 3 <41> 9 endcidchar 1 beginbfrange <10> <12> [<0041> /x <0043>] endbfrange");
  EXPECT_EQ(p.Lookup(0x20), -1);
  EXPECT_EQ(p.Lookup(0x80), -1);
  EXPECT_EQ(p.Lookup(0x82), 101);
  EXPECT_EQ(p.Lookup(0x41), 9);
  EXPECT_EQ(p.Lookup(0x10), 0x41);
  EXPECT_EQ(p.Lookup(0x11), -1);
  EXPECT_EQ(p.Lookup(0x12), 0x43);
}

TEST(CMapParser, HostilePrograms) {
  // The data ends inside a bfrange: what was read stays.
  TvnPDCMapParser cut("2 beginbfrange <01> <02> <0041> <03> <04>");
  EXPECT_EQ(cut.Lookup(2), 0x42);
  EXPECT_EQ(cut.Lookup(3), -1);
  TvnPDCMapParser cutArray("1 beginbfrange <01> <05> [<0041> <0042>");
  EXPECT_EQ(cutArray.Lookup(2), 0x42);
  // A token of a megabyte is cut to 256 bytes; the parse goes on after it.
  TvnPDCMapParser huge("/Registry " + std::string(1 << 20, 'A') + " 1 begincidchar <41> 5 endcidchar");
  EXPECT_EQ(huge.Registry.size(), TvnPSTokenizer::MaxTokenLength);
  EXPECT_EQ(huge.Lookup(0x41), 5);
  TvnPDCMapParser hugeHex("1 begincidchar <" + std::string(1 << 20, '4') + "> 5 endcidchar");
  EXPECT_TRUE(hugeHex.Codes.empty());
  TvnPDCMapParser hugeString("(" + std::string(1 << 20, 'x'));
  EXPECT_TRUE(hugeString.Ranges.empty());
  // endcmap inside a code block ends the program.
  TvnPDCMapParser ended("1 begincidchar endcmap 1 begincidrange <00> <FF> 1 endcidrange");
  EXPECT_TRUE(ended.Complete);
  EXPECT_TRUE(ended.Ranges.empty());
}

TEST(CMaps, OnlyBuiltInNamesLoad) {
  for (const char* name : {"", "/", "..", "../../etc/passwd", "/etc/passwd", "..//..//etc//passwd", "Foo",
                           "unijis-ucs2-h", "UniJIS-UCS2-H/../../x", "CMAPS/UniJIS-UCS2-H"})
    EXPECT_EQ(TvnPDCMap::Load(name, "Adobe-Japan1-UCS2"), nullptr) << name;
  // A companion name from the file is never a path either.
  auto cmap = TvnPDCMap::CreateFromStream("1 begincidchar <41> 34 endcidchar", "../Adobe-Japan1-UCS2");
  EXPECT_EQ(cmap->GetUnicode(), nullptr);
}

TEST(CMaps, Identity) {
  for (const char* name : {"Identity", "Identity-H", "Identity-V"}) {
    auto cmap = TvnPDCMap::Load(name, "");
    ASSERT_NE(cmap, nullptr);
    EXPECT_TRUE(cmap->IsIdentity());
    EXPECT_EQ(cmap->GetEncoding(), nullptr);
    EXPECT_EQ(cmap->WMode, std::string(name) == "Identity-V" ? 1 : 0);
    int32_t used = 0;
    EXPECT_EQ(cmap->Decode(std::string("\x01\x02\x03", 3), 0, true, used), 0x0102);
    EXPECT_EQ(used, 2);
    EXPECT_EQ(cmap->Decode(std::string("\x01\x02\x03", 3), 2, true, used), 3);
    EXPECT_EQ(used, 1);
  }
}

TEST(CMaps, TwoByteEncodingsAndTheirCompanions) {
  auto rksj = TvnPDCMap::Load("90ms-RKSJ-H", "");
  ASSERT_NE(rksj, nullptr);
  EXPECT_EQ(rksj->GetEncoding()->Registry, "Adobe");
  EXPECT_EQ(rksj->GetEncoding()->Ordering, "Japan1");
  ASSERT_NE(rksj->GetUnicode(), nullptr);
  const std::string text =
      "A\x82\xA0"
      "B";  // A, hiragana a (Shift-JIS 82A0), B
  struct {
    size_t index;
    uint32_t code;
    int32_t bytes;
    int64_t unicode;
  } cases[] = {{0, 0x41, 1, 0x41}, {1, 0x82A0, 2, 0x3042}, {3, 0x42, 1, 0x42}};
  for (const auto& c : cases) {
    const TvnCMapCode code = rksj->DecodeCode(text, c.index);
    EXPECT_EQ(code.Code, c.code);
    EXPECT_EQ(code.BytesUsed, c.bytes);
    EXPECT_EQ(code.CID, uint32_t(rksj->LookupCID(c.code)));
    EXPECT_GT(code.CID, 0u);
    EXPECT_EQ(code.Unicode, c.unicode);
    int32_t used = 0;
    EXPECT_EQ(rksj->Decode(text, c.index, false, used), c.unicode);
    EXPECT_EQ(rksj->Decode(text, c.index, true, used), code.CID);
  }
  EXPECT_EQ(rksj->DecodeCode(text, 0).CID, 264u);  // Adobe-Japan1: the proportional "A"
  // UCS-2 and EUC: two bytes per character.
  for (const char* name : {"UniJIS-UCS2-H", "UniGB-UCS2-H", "UniKS-UCS2-H", "UniCNS-UCS2-H"}) {
    auto ucs2 = TvnPDCMap::Load(name, "");
    ASSERT_NE(ucs2, nullptr) << name;
    const TvnCMapCode code = ucs2->DecodeCode(std::string("\x4E\x00", 2), 0);
    EXPECT_EQ(code.BytesUsed, 2) << name;
    EXPECT_EQ(code.Unicode, 0x4E00) << name;
  }
  auto euc = TvnPDCMap::Load("EUC-H", "");
  EXPECT_EQ(euc->DecodeCode(std::string("\xA4\xA2", 2), 0).Unicode, 0x3042);
}

TEST(CMaps, VerticalCMapsFollowTheirParent) {
  auto v = TvnPDCMap::Load("UniJIS-UCS2-V", "");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->WMode, 1);
  EXPECT_FALSE(v->GetEncoding()->UseCMap.empty());
  auto h = TvnPDCMap::Load("UniJIS-UCS2-H", "");
  // A character without a vertical form comes from the horizontal parent.
  EXPECT_EQ(v->DecodeCode(std::string("\x00\x41", 2), 0).CID, h->DecodeCode(std::string("\x00\x41", 2), 0).CID);
  EXPECT_GT(v->DecodeCode(std::string("\x00\x41", 2), 0).CID, 0u);
  // A vertical form differs: the ideographic full stop.
  EXPECT_NE(v->DecodeCode(std::string("\x30\x02", 2), 0).CID, h->DecodeCode(std::string("\x30\x02", 2), 0).CID);
  // An embedded program may name a built-in parent; any other parent name is not followed.
  auto child = Custom("/UniJIS-UCS2-H usecmap 1 begincidchar <0041> 7 endcidchar");
  EXPECT_EQ(child->DecodeCode(std::string("\x00\x41\x00\x42", 4), 0).CID, 7u);
  EXPECT_EQ(child->DecodeCode(std::string("\x00\x41\x00\x42", 4), 2).CID, h->LookupCID(0x42));
  auto lost = Custom("/../etc/passwd usecmap 1 begincidchar <41> 7 endcidchar");
  EXPECT_EQ(lost->LookupCID(0x42), -1);
}

TEST(CMaps, CodeLengthFollowsTheCodeSpace) {
  auto cmap = Custom(
      "4 begincodespacerange <00> <80> <8140> <9FFC> <A0A1A1> <A0FEFE> <E0404040> <E0FFFFFF> endcodespacerange "
      "1 begincidrange <00> <FF> 1 endcidrange");
  const std::string text("\x41\x81\x40\xA0\xA1\xA2\xE0\x50\x50\x50\x41", 11);
  std::vector<int32_t> lengths;
  for (size_t i = 0; i < text.size();) {
    const int32_t used = cmap->DecodeCode(text, i).BytesUsed;
    lengths.push_back(used);
    i += size_t(used);
  }
  EXPECT_EQ(lengths, (std::vector<int32_t>{1, 2, 3, 4, 1}));
  // Bytes no range holds take the shortest length; a code cut by the end of the text is what is left.
  EXPECT_EQ(cmap->DecodeCode(std::string("\xF0\xF0", 2), 0).BytesUsed, 1);
  EXPECT_EQ(cmap->DecodeCode(std::string("\x81", 1), 0).BytesUsed, 1);
  // Without code-space ranges a code is one byte.
  EXPECT_EQ(Custom("1 begincidrange <0000> <FFFF> 0 endcidrange")->DecodeCode(std::string("\x12\x34", 2), 0).BytesUsed,
            1);
}
