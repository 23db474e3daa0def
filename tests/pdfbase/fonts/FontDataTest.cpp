// The shared font data against its sources: the URW AFMs for every width by name, the published
// counts of the encoding vectors, Ghostscript's ExpertEncoding (oracle), the glyph lists and the
// built-in CMap texts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "pdfbase/fonts/BuiltInData.h"
#include "pdfbase/fonts/CMapToken.h"
#include "pdfbase/fonts/FontData.h"
#include "tests/support/TestSupport.h"

namespace fd = pdfbase::fontdata;

namespace {

// Glyph name to width of an AFM of fonts-urw-base35.
std::map<std::string, int> AfmWidths(const std::string& Font) {
  // A missing file is not reported here: the loop does not run and the map comes back empty, which
  // the callers have to notice.
  std::ifstream in("/usr/share/fonts/type1/urw-base35/" + Font + ".afm");
  std::map<std::string, int> out;
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 tests only the start of the line, so this keeps the character lines
    // and drops headers and kerning data.
    if (line.rfind("C ", 0) != 0) continue;
    // From "C 65 ; WX 722 ; N A ; B ..." the number after "WX " gives 722 and the word after "N "
    // gives A. The offsets 3 and 2 used below are the lengths of these two marks.
    const auto wx = line.find("WX "), n = line.find("N ");
    if (wx == std::string::npos || n == std::string::npos) continue;
    std::string name = line.substr(n + 2);
    // Without a following space find gives npos, and substr then keeps the whole rest.
    name = name.substr(0, name.find(' '));
    out[name] = std::stoi(line.substr(wx + 3));
  }
  return out;
}

int Count(fd::TEncodingVector v) {
  int n = 0;
  // A code without a glyph holds an empty string, not a null pointer, which this would
  // dereference. The comparison adds 0 or 1.
  for (const char* name : fd::EncodingVectors[v]) n += *name != 0;
  return n;
}

}  // namespace

TEST(StandardWidths, EveryWidthByNameIsTheAfms) {
  // The order has to match the rows of StandardLatinWidths, since f indexes both. It is not the
  // same in each family: the Mono and Sans rows put bold italic before italic, the Roman rows
  // italic before bold italic.
  const char* latin[12] = {"NimbusMonoPS-Regular",  "NimbusMonoPS-Bold",  "NimbusMonoPS-BoldItalic",
                           "NimbusMonoPS-Italic",   "NimbusSans-Regular", "NimbusSans-Bold",
                           "NimbusSans-BoldItalic", "NimbusSans-Italic",  "NimbusRoman-Regular",
                           "NimbusRoman-Bold",      "NimbusRoman-Italic", "NimbusRoman-BoldItalic"};
  for (int f = 0; f < 12; ++f) {
    const auto afm = AfmWidths(latin[f]);
    // Stops here if the AFM is missing or unreadable; otherwise every name would seem to be
    // lacking from it.
    ASSERT_GT(afm.size(), 300u) << latin[f];
    for (int i = 0; i < 315; ++i) {
      const std::string name = fd::StandardLatinNames[i];
      if (i > 0) {
        // Strict order also rules out duplicate names.
        EXPECT_LT(std::string(fd::StandardLatinNames[i - 1]), name);
      }
      auto it = afm.find(name);
      if (it == afm.end()) {
        // The one name the URW fonts lack: the published width.
        EXPECT_EQ(name, "commaaccent");
        // The first four rows are the fixed-pitch faces, where this name is as wide as any other
        // glyph, 600; the other eight have 250.
        EXPECT_EQ(fd::StandardLatinWidths[f][i], f < 4 ? 600 : 250);
        continue;
      }
      EXPECT_EQ(fd::StandardLatinWidths[f][i], it->second) << latin[f] << " " << name;
    }
  }
  const auto symbol = AfmWidths("StandardSymbolsPS");
  // at() throws for a name the AFM lacks, which fails the test instead of comparing with a made-up
  // 0.
  for (int i = 0; i < 190; ++i) EXPECT_EQ(fd::StandardSymbolWidths[i], symbol.at(fd::StandardSymbolNames[i]));
  const auto dingbats = AfmWidths("D050000L");
  for (int i = 0; i < 202; ++i) EXPECT_EQ(fd::StandardDingbatsWidths[i], dingbats.at(fd::StandardDingbatsNames[i]));
}

TEST(StandardWidths, TheEnginesLatinTablesAreAViewOfTheFullSet) {
  std::map<std::string, int> at;
  for (int i = 0; i < 315; ++i) at[fd::StandardLatinNames[i]] = i;
  for (int i = 0; i < 229; ++i) {
    // Has to stop the test before the lookup below: operator[] would insert a missing name with
    // index 0 and compare with the wrong column.
    ASSERT_TRUE(at.count(fd::LatinNames[i])) << fd::LatinNames[i];
    for (int f = 0; f < 12; ++f) EXPECT_EQ(fd::LatinWidths[f][i], fd::StandardLatinWidths[f][at[fd::LatinNames[i]]]);
  }
}

TEST(EncodingVectors, CountsAndPublishedRows) {
  struct {
    fd::TEncodingVector v;
    int count;
  } cases[] = {{fd::evStandard, 149}, {fd::evMacRoman, 208}, {fd::evWinAnsi, 224},     {fd::evMacExpert, 165},
               {fd::evExpert, 165},   {fd::evSymbol, 188},   {fd::evZapfDingbats, 188}};
  for (const auto& c : cases) EXPECT_EQ(Count(c.v), c.count) << int(c.v);
  // With bullet in these otherwise unused codes, the 224 names counted above are as many as the
  // codes from 32 to 255.
  for (int code : {127, 129, 141, 143, 144, 157}) EXPECT_STREQ(fd::EncodingVectors[fd::evWinAnsi][code], "bullet");
  EXPECT_STREQ(fd::EncodingVectors[fd::evWinAnsi][160], "space");
  EXPECT_STREQ(fd::EncodingVectors[fd::evWinAnsi][173], "hyphen");
  EXPECT_STREQ(fd::EncodingVectors[fd::evWinAnsi][128], "Euro");
  EXPECT_STREQ(fd::EncodingVectors[fd::evMacRoman][202], "space");
  EXPECT_STREQ(fd::EncodingVectors[fd::evStandard][39], "quoteright");
  EXPECT_STREQ(fd::EncodingVectors[fd::evExpert][65], "asuperior");
  EXPECT_STREQ(fd::EncodingVectors[fd::evExpert][255], "Ydieresissmall");
  EXPECT_STREQ(fd::EncodingVectors[fd::evSymbol][97], "alpha");
  EXPECT_STREQ(fd::EncodingVectors[fd::evZapfDingbats][33], "a1");
  EXPECT_STREQ(fd::EncodingVectors[fd::evZapfDingbats][128], "");
}

TEST(EncodingVectors, ExpertIsGhostscriptsExpertEncoding) {
  if (!qmtest::HaveTool("gs")) GTEST_SKIP() << "gs not installed";
  // For each index the PostScript loop prints the glyph name, a space and the index, so the output
  // is read back as pairs.
  const auto r = qmtest::RunCached({"gs", "-q", "-dNODISPLAY", "-dNOSAFER", "-c",
                                    "/ExpertEncoding /Encoding findresource 0 1 255 { 2 copy get =only ( ) print = } "
                                    "for pop quit"},
                                   60);
  if (!qmtest::OracleAnswered("gs", r)) GTEST_SKIP() << "gs gave no answer";
  std::istringstream in(r.out);
  std::string name;
  int code = 0, code2 = 0;
  for (; in >> name >> code2; ++code) {
    // Comparing the printed index with the running one stops at the first missing or shifted line,
    // before names are held against the wrong codes.
    ASSERT_EQ(code2, code);
    // Ghostscript writes .notdef for an empty code where the table holds an empty string.
    EXPECT_EQ(std::string(fd::EncodingVectors[fd::evExpert][code]), name == ".notdef" ? "" : name) << code;
  }
  // Catches output that ends early, which the loop alone would accept.
  EXPECT_EQ(code, 256);
}

TEST(GlyphLists, MainAndDingbats) {
  // A name absent from the list asked for gives 0, and neither list falls back on the other:
  // "four" is 52 in the main list and 0 among the dingbats.
  struct {
    const char* name;
    bool dingbats;
    uint16_t value;
  } cases[] = {{"A", false, 65},       {"Euro", false, 8364}, {"four", false, 52},   {"a", false, 97},
               {"", false, 0},         {"Aa", false, 0},      {"a20", true, 0x2714}, {"a1", true, 0x2701},
               {"a191", true, 0x27BE}, {"four", true, 0},     {"A", true, 0},        {"a0", true, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(c.dingbats ? pdfbase::ZapfDingbatsGlyphListUnicode(c.name) : pdfbase::GlyphListUnicode(c.name), c.value)
        << c.name;
  // Strict ascending order over all 201 names, which excludes duplicates too.
  for (int i = 1; i < 201; ++i)
    EXPECT_LT(std::string(fd::ZapfDingbatsGlyphNames[i - 1]), std::string(fd::ZapfDingbatsGlyphNames[i]));
}

// The table made at build time against the published list (aglfn's copy): every name gives its first
// value, and names beside them that the list lacks give 0.
TEST(GlyphLists, EveryListedNameAndNoOther) {
  std::ifstream in("/usr/share/aglfn/glyphlist.txt");
  if (!in) GTEST_SKIP() << "aglfn not installed";
  std::map<std::string, uint16_t> list;
  std::string line;
  while (std::getline(in, line)) {
    const auto semi = line.find(';');
    if (line.empty() || line[0] == '#' || semi == std::string::npos) continue;
    // stoul reads hexadecimal and stops at the first space, so an entry with several code points
    // keeps its first. The cast narrows that to 16 bits.
    list.emplace(line.substr(0, semi), static_cast<uint16_t>(std::stoul(line.substr(semi + 1), nullptr, 16)));
  }
  ASSERT_EQ(list.size(), size_t(fd::GlyphListCount));
  for (const auto& [name, value] : list) {
    EXPECT_EQ(pdfbase::GlyphListUnicode(name), value) << name;
    // Near misses of each name: one letter more, one less, a trailing NUL and a leading dot. The
    // NUL variant would pass for the name itself if the lookup stopped at the terminator instead
    // of using the length.
    for (const std::string& near : {name + "x", name.substr(0, name.size() - 1), name + '\0', "." + name})
      if (!list.count(near)) {
        EXPECT_EQ(pdfbase::GlyphListUnicode(near), 0) << near;
      }
  }
}

TEST(BuiltInCMaps, OnlyBuiltInNamesGiveText) {
  for (const char* name : {"UniJIS-UCS2-H", "90ms-RKSJ-H", "Identity-H", "Adobe-Japan1-UCS2", "Adobe-GB1-UCS2",
                           "Adobe-CNS1-UCS2", "Adobe-Korea1-UCS2"}) {
    EXPECT_TRUE(pdfbase::IsBuiltInCMapName(name)) << name;
    EXPECT_NE(pdfbase::BuiltInCMapText(name).find("begincmap"), std::string::npos) << name;
  }
  // Names have to match whole and in case: a lower-case spelling, a trailing space or path parts
  // make a name unknown. The answer is then an empty text, not an error.
  for (const char* name : {"", "/", "..", "../../etc/passwd", "/etc/passwd", "unijis-ucs2-h", "UniJIS-UCS2-H ",
                           "Adobe-Japan1-UCS2/../UniJIS-UCS2-H"}) {
    EXPECT_FALSE(pdfbase::IsBuiltInCMapName(name)) << name;
    EXPECT_TRUE(pdfbase::BuiltInCMapText(name).empty()) << name;
  }
  EXPECT_NE(pdfbase::BuiltInCMapText("Adobe-Japan1-UCS2").find("beginbfrange"), std::string::npos);
}

TEST(CMapToken, Values) {
  // Spaces between hex digits are skipped, so <8 1 4 0> is 0x8140. Values have to fit 32 bits:
  // 4294967296, one above the largest, is refused, not wrapped.
  struct {
    const char* token;
    bool ok;
    uint32_t value;
  } cases[] = {{"<41>", true, 0x41},
               {"<8 1 4 0>", true, 0x8140},
               {"<FFFFFFFF>", true, 0xFFFFFFFF},
               {"<100000000>", false, 0},
               {"<>", false, 0},
               {"<4G>", false, 0},
               {"633", true, 633},
               {"+7", true, 7},
               {"-1", false, 0},
               {"4294967296", false, 0},
               {"", false, 0},
               {"12a", false, 0},
               {"/Name", false, 0}};
  for (const auto& c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(pdfbase::ParseTokenValue(c.token, v), c.ok) << c.token;
    // The value is compared only on success; what a refused token leaves in v is not checked.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.token;
    }
  }
}
