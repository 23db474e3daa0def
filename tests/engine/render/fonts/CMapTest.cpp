/*
 * Checks that CMap programs are parsed into code ranges and that codes map through them to CIDs or
 * Unicode text. Small programs cover the syntax and damaged input; the predefined CMaps are loaded
 * by name into a font collection, which returns an index for later lookups. Their answers are
 * compared with Adobe's texts as read by a separate small reader, and the CID to Unicode tables
 * are mapped back through them. The last test loads the same CMaps from several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/fonts/CMap.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

// The head comes before begincmap, where definitions such as /CMapType stand; the body goes
// between begincmap and endcmap.
std::unique_ptr<TVarnettePDFLibraryCMap> Program(const std::string& body, const std::string& head = "") {
  return ParseCMapText("",
                       head + "/CIDInit /ProcSet findresource begin 12 dict begin\nbegincmap\n" + body + "\nendcmap\n");
}

// The result is the number of UTF-16 units put in v, or -1 for a code that no range holds. An
// identity map returns the code itself instead, so callers must look at IsIdentity before they
// read v.
int32_t Map(const TVarnettePDFLibraryCMap& c, uint32_t code, std::array<uint16_t, 4>& v) { return c.MapRange(code, v); }

TEST(CMapSections, MapCodeLookupWordAndHasCode) {
  TVarnettePDFLibraryCMap empty;
  std::vector<uint8_t> v;
  // With no mappings at all, a two-byte code answers with its own bytes, high byte first; a
  // one-byte code fails and leaves v alone.
  EXPECT_TRUE(empty.MapCode(2, 0x4E2D, v));
  EXPECT_EQ(v, (std::vector<uint8_t>{0x4E, 0x2D}));
  v = {9};
  EXPECT_FALSE(empty.MapCode(1, 65, v));
  EXPECT_EQ(v, std::vector<uint8_t>{9});

  TVarnettePDFLibraryCMap c;
  c.AddMapping(2, 65, {0, 0x41});
  c.AddMapping(2, 32, {0, 0x20});
  c.AddMapping(1, 7, {1, 2, 3});
  // Code 66 has no mapping, so it gets the value of code 32.
  EXPECT_TRUE(c.MapCode(2, 66, v));
  EXPECT_EQ(v, (std::vector<uint8_t>{0, 0x20}));
  EXPECT_TRUE(c.MapCode(2, 65, v));
  EXPECT_EQ(v, (std::vector<uint8_t>{0, 0x41}));
  EXPECT_EQ(c.LookupWord(0, 65), 0x41);
  EXPECT_EQ(c.LookupWord(0, 7), 0);  // a three-byte value answers 0
  EXPECT_EQ(c.LookupWord(1, 65), 0);
  EXPECT_TRUE(c.HasCode(1, 7));
  // A code counts only together with its length: 7 was added with one byte and is not found with
  // two.
  EXPECT_FALSE(c.HasCode(2, 7));
  c.SetIdentity();
  EXPECT_TRUE(c.HasCode(3, 12345));
}

TEST(CMapParser, EdgeCases) {
  std::array<uint16_t, 4> v;
  auto bf = Program("1 beginbfrange\n<20> <22> <0041>\nendbfrange");
  EXPECT_EQ(Map(*bf, 0x21, v), 1);
  EXPECT_EQ(v[0], 0x42);
  EXPECT_TRUE(bf->HasOneByteCodes);
  EXPECT_EQ(Map(*bf, 0x23, v), -1);
  // Identity takes over from the ranges already parsed.
  bf->SetIdentity();
  EXPECT_EQ(Map(*bf, 0x21, v), 0x21);

  // A Unicode map keeps using its BF ranges even when it has CID ranges.
  auto uni = Program("1 begincidrange\n<0020> <0030> 5\nendcidrange\n1 beginbfchar\n<0021> <00410042>\nendbfchar",
                     "/CMapType 2 def\n");
  EXPECT_EQ(uni->CMapKind, 1);
  // Code 0x21 is in both lists: the CID range would give 5 + 1 = 6 as one unit, while the BF entry
  // gives two.
  EXPECT_EQ(Map(*uni, 0x21, v), 2);
  EXPECT_EQ(v[0], 0x41);
  EXPECT_EQ(v[1], 0x42);
  auto cid = Program("1 begincidrange\n<0020> <0030> 5\nendcidrange", "/CMapType 1 def\n");
  EXPECT_EQ(Map(*cid, 0x22, v), 1);
  EXPECT_EQ(v[0], 7);
  EXPECT_FALSE(cid->HasOneByteCodes);

  auto arrays = Program(
      "3 beginbfrange\n<01> <03> [<0061> <0062> <0063>]\n<10> <10> <0078>\n<11> <12> <0079>\n"
      "endbfrange");
  // An array is split into one range for each element, so 3 + 1 + 1 = 5.
  EXPECT_EQ(arrays->BFRanges.size(), 5u);
  EXPECT_EQ(Map(*arrays, 3, v), 1);
  EXPECT_EQ(v[0], 'c');
  EXPECT_EQ(Map(*arrays, 0x12, v), 1);
  EXPECT_EQ(v[0], 'z');

  EXPECT_EQ(Program("2 begincodespacerange\n<00> <80>\n<8140> <9FFC>\nendcodespacerange")->CodeSpaceRanges.size(), 2u);
  // The number before the operator limits how many entries are read; with 0 or no number, none
  // are.
  EXPECT_EQ(Program("0 begincodespacerange\n<00> <80>\nendcodespacerange")->CodeSpaceRanges.size(), 0u);
  EXPECT_EQ(Program("begincodespacerange\n<00> <80>\nendcodespacerange")->CodeSpaceRanges.size(), 0u);

  auto parent = ParseCMapText("", "/Adobe-Japan1-6 usecmap\nbegincmap\nendcmap\n");
  EXPECT_EQ(parent->UseCMapName, "Adobe-Japan1-6");
  // Sections count only after begincmap, which this program lacks.
  EXPECT_TRUE(ParseCMapText("", "1 beginbfchar <01> <0041> endbfchar")->BFRanges.empty());
}

// Damaged programs drop the entries they break and end without work proportional to the codes they claim.
TEST(CMapParser, HostileEntriesAreBounded) {
  // The counts are the ranges kept. An array yields one for each element it really holds, so <00>
  // to <FF> with two elements makes 2 and not 256, and an unclosed array keeps what was read. An
  // entry with a bad value is dropped while the next one is still read.
  struct Case {
    const char* body;
    size_t bfRanges;
    size_t cidRanges;
  } cases[] = {
      {"1 beginbfrange\n<0000> <FFFFFFFF> [", 0, 0},
      {"1 beginbfrange\n<00000000> <FFFFFFFF> [<0041> <0042>", 2, 0},
      {"1 beginbfrange\n<00> <FF> [<0041> <0042>] <01> <02> <0043>\nendbfrange", 2, 0},
      {"2 beginbfrange\n<00> <FFFF> [<0041>]\n<10> <20> <0041>\nendbfrange", 1, 0},
      {"2 beginbfchar\n<01> xyz\n<02> <0042>\nendbfchar", 1, 0},
      {"2 beginbfchar\n<01> -5\n<02> 66\nendbfchar", 1, 0},
      {"2 begincidchar\n<01> 1e9\n<02> 7\nendcidchar", 0, 1},
      {"1 begincidrange\n<00> <FF> <zz>\nendcidrange", 0, 0},
      {"99999999999999999999 begincidrange\n<00> <FF> 1\nendcidrange", 0, 0},
      {"1 begincidrange\n<00> <FF> [1 2 3]\nendcidrange", 0, 0},
  };
  for (const auto& c : cases) {
    auto m = Program(c.body);
    EXPECT_EQ(m->BFRanges.size(), c.bfRanges) << c.body;
    EXPECT_EQ(m->CIDRanges.size(), c.cidRanges) << c.body;
  }
}

TEST(CMapParser, TokenValues) {
  struct Case {
    const char* token;
    bool ok;
    uint32_t value;
  } cases[] = {{"<FFFFFFFF>", true, 0xFFFFFFFFu},
               {"<1FFFFFFFF>", false, 0},
               {"<>", false, 0},
               {"<0g>", false, 0},
               {"42", true, 42},
               {"-1", false, 0},
               {"4294967296", false, 0},
               {"x", false, 0}};
  for (const auto& c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(ParseTokenValue(c.token, v), c.ok) << c.token;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.token;
    }
  }
}

// ---------------------------------------------------------------- the predefined CMaps against their texts

struct TLine {
  uint32_t Low, High;
  bool Cid;
  uint32_t Value;  // CID, or the first UTF-16 unit of a bf destination (0 when it is an array)
};

uint32_t Hex(const std::string& s) { return static_cast<uint32_t>(std::stoul(s, nullptr, 16)); }

// Every cidrange, cidchar, bfrange and bfchar line of an Adobe CMap text, read without the engine.
std::vector<TLine> Lines(const std::string& text, std::string& parent) {
  // The sections are told apart by their begin and end words, so lines of other sections, such as
  // codespace ranges, are left out. The parent is written only when a usecmap line is found;
  // otherwise the caller's string stays as it was.
  std::vector<TLine> out;
  std::string section;
  size_t at = 0;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(at, eol - at);
    at = eol + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // From "/UniJIS-UCS2-H usecmap" this takes the name between the slash and the first space.
    if (line.find("usecmap") != std::string::npos && line[0] == '/') parent = line.substr(1, line.find(' ') - 1);
    for (const char* s : {"cidrange", "cidchar", "bfrange", "bfchar"}) {
      if (line.find(std::string("begin") + s) != std::string::npos) section = s;
      if (line.find(std::string("end") + s) != std::string::npos) section.clear();
    }
    if (section.empty() || line.empty() || line[0] != '<') continue;
    std::vector<std::string> hex;
    size_t p = 0;
    while ((p = line.find('<', p)) != std::string::npos) {
      const size_t q = line.find('>', p);
      hex.push_back(line.substr(p + 1, q - p - 1));
      p = q + 1;
    }
    const std::string tail = line.substr(line.rfind('>') + 1);
    // A char line covers one code, so High starts equal to Low and only range lines replace it.
    // "<20> <7e> 231" gives Low 0x20, High 0x7E and Value 231.
    TLine l{Hex(hex[0]), Hex(hex[0]), section.rfind("cid", 0) == 0, 0};
    if (section == "cidrange" || section == "bfrange") l.High = Hex(hex[1]);
    if (l.Cid)
      l.Value = static_cast<uint32_t>(std::stoul(tail));
    else if (line.find('[') == std::string::npos)
      l.Value = Hex(hex.back().substr(0, 4));
    out.push_back(l);
  }
  return out;
}

TEST(PredefinedCMaps, EveryLineMapsAsTheAdobeTextSays) {
  const std::filesystem::path root = "/usr/share/poppler/cMap";
  ASSERT_TRUE(std::filesystem::exists(root));
  TPDFFontCollection fonts;
  for (int32_t n = 0; n < PredefinedCMapCount; ++n) {
    const std::string name = PredefinedCMapNames[n];
    std::filesystem::path file = root / name;
    for (const auto& dir : std::filesystem::directory_iterator(root))
      if (dir.is_directory() && std::filesystem::exists(dir.path() / name)) file = dir.path() / name;
    const int32_t index = fonts.LoadPredefinedCMap(name);
    ASSERT_GE(index, 0) << name;
    const TVarnettePDFLibraryCMap& cmap = *fonts.CMaps[size_t(index)];

    // The expected answer of a code: the first line holding it, in this CMap then in its parents.
    std::vector<std::vector<TLine>> chain;
    // A parent's name leads to the next text until one has no parent; the limit of four ends the
    // loop even if names should form a circle.
    for (std::string at = name; !at.empty() && chain.size() < 4;) {
      std::string parent;
      std::filesystem::path f = root / at;
      for (const auto& dir : std::filesystem::directory_iterator(root))
        if (dir.is_directory() && std::filesystem::exists(dir.path() / at)) f = dir.path() / at;
      chain.push_back(Lines(qmtest::ReadFile(f), parent));
      at = parent;
    }
    std::vector<uint32_t> probes;
    uint64_t highest = 0;
    for (const auto& l : chain[0]) {
      // The ends and the middle of each line are probed, not each code: 0x20 to 0x7E gives 0x20,
      // 0x7E and 0x4F.
      probes.insert(probes.end(), {l.Low, l.High, l.Low + (l.High - l.Low) / 2});
      highest = std::max<uint64_t>(highest, l.High);
    }
    for (const auto& lines : chain)
      for (const auto& l : lines) highest = std::max<uint64_t>(highest, l.High);
    // The probes must be sorted, as lower_bound below searches them for the first one inside a
    // line.
    std::sort(probes.begin(), probes.end());
    probes.erase(std::unique(probes.begin(), probes.end()), probes.end());
    std::map<uint32_t, int64_t> expected;
    for (const auto& lines : chain)
      for (const auto& l : lines) {
        // The first line to claim a code wins, and the CMap's own lines come before its parent's,
        // so a child overrides its parent. -2 marks a bf line, for which only the presence of a
        // result is checked.
        for (auto it = std::lower_bound(probes.begin(), probes.end(), l.Low); it != probes.end() && *it <= l.High; ++it)
          if (!expected.count(*it)) expected[*it] = l.Cid ? int64_t(uint16_t(l.Value + (*it - l.Low))) : -2;
      }
    int failures = 0;
    for (uint32_t code : probes) {
      const int64_t want = expected[code];
      if (want == -2) {
        std::array<uint16_t, 4> v;
        // The counter rises only on a mismatch, and no more than five are reported for one CMap.
        if (cmap.MapRange(code, v) < 1 && failures++ < 5) ADD_FAILURE() << name << " bf code " << std::hex << code;
      } else if (fonts.MapCodeToCID(index, int32_t(code)) != want && failures++ < 5) {
        ADD_FAILURE() << name << " code " << std::hex << code << " gives " << std::dec
                      << fonts.MapCodeToCID(index, int32_t(code)) << " not " << want;
      }
    }
    // The code after the highest one in the whole chain must be unmapped. The guard keeps highest
    // + 1 within int32_t.
    if (highest < 0x7FFFFFFF && cmap.CMapKind == 2) {
      EXPECT_EQ(fonts.MapCodeToCID(index, int32_t(highest + 1)), -1) << name;
    }
  }
  // Loading a name again parses nothing new; unknown names give -1.
  const int32_t count = fonts.CMapCount;
  EXPECT_EQ(fonts.LoadPredefinedCMap("UniJIS-UCS2-H"), fonts.LoadPredefinedCMap("UniJIS-UCS2-H"));
  EXPECT_EQ(fonts.CMapCount, count);
  EXPECT_EQ(fonts.LoadPredefinedCMap("NoSuchCMap-H"), -1);
  // An index below the list or just past its end is answered with -1.
  EXPECT_EQ(fonts.MapCodeToCID(-1, 5), -1);
  EXPECT_EQ(fonts.MapCodeToCID(count, 5), -1);
}

// Each CID's Unicode value is one of the code points the collection's Unicode CMaps send to that CID.
TEST(PredefinedCMaps, CIDToUnicodeTablesMapBack) {
  struct Collection {
    int32_t codePage;
    const char* prefix;
    int32_t least;
  } collections[] = {{932, "UniJIS", 23058}, {936, "UniGB", 65534}, {949, "UniKS", 18352}, {950, "UniCNS", 19088}};
  TPDFFontCollection fonts;
  for (const auto& c : collections) {
    const TVPLWordPairList* table = LoadCIDToUnicodeTable(c.codePage);
    ASSERT_NE(table, nullptr);
    EXPECT_GE(table->Count, c.least);
    std::vector<int32_t> cmaps;
    for (int32_t n = 0; n < PredefinedCMapCount; ++n) {
      const std::string name = PredefinedCMapNames[n];
      // In the UTF8 CMaps the codes are UTF-8 byte sequences, so a 16-bit Unicode value can't be
      // looked up there as it stands.
      if (name.rfind(c.prefix, 0) == 0 && name.find("UTF8") == std::string::npos)
        cmaps.push_back(fonts.LoadPredefinedCMap(name));
    }
    int mapped = 0, unconfirmed = 0;
    for (int32_t i = 0; i < table->Count; ++i) {
      const uint16_t u = table->Values[size_t(i)];
      // U+FFFD stands for a CID without a Unicode value, and there is nothing to map back.
      if (u == 0xFFFD) continue;
      ++mapped;
      bool back = false;
      for (int32_t index : cmaps) back = back || fonts.MapCodeToCID(index, u) == table->Keys[size_t(i)];
      if (!back) ++unconfirmed;
    }
    // Without this lower limit, a table full of U+FFFD would pass with nothing confirmed.
    EXPECT_GT(mapped, 15000) << c.codePage;
    EXPECT_EQ(unconfirmed, 0) << c.codePage;
  }
  EXPECT_EQ(LoadCIDToUnicodeTable(1252), nullptr);
}

// A predefined program is read once for the process and every collection takes a copy: collections on
// several threads at once, the first of them reading the programs, map every code as the program's own
// text read alone does, and a copy keeps no index or parent of another collection's.
TEST(PredefinedCMapsThreads, CollectionsOnSeveralThreadsMapAsTheProgramAlone) {
  const char* const names[] = {"Identity-H", "UniJIS-UCS2-H", "90ms-RKSJ-H", "UniGB-UCS2-V", "KSC-EUC-H"};
  // What each program alone maps the codes to (a parent's codes left out: -1 here, and at most that).
  std::vector<std::vector<int32_t>> alone;
  const std::vector<uint32_t> codes = {0x0, 0x20, 0x41, 0x7E, 0x8140, 0x889F, 0x3000, 0x4E00, 0x9FA5, 0xB0A1, 0xFFFF};
  for (const char* name : names) {
    const auto own = ParseCMapText("", LoadPredefinedCMapText(name));
    std::vector<int32_t> row;
    for (uint32_t code : codes) {
      std::array<uint16_t, 4> v;
      const int32_t r = own->MapRange(code, v);
      // MapRange's result is the answer only for an identity map; otherwise it is a count, and the
      // first unit is the answer. The threads below reduce their results in the same way.
      row.push_back(own->IsIdentity ? r : r > 0 ? v[0] : -1);
    }
    alone.push_back(row);
  }
  std::vector<std::thread> threads;
  // Each thread counts in its own element, and the vector is sized beforehand, so no lock is
  // needed.
  std::vector<int> mismatches(4, 0);
  for (size_t t = 0; t < mismatches.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        TPDFFontCollection fonts;
        for (size_t n = 0; n < std::size(names); ++n) {
          // Thread t starts at name t, so different programs are first asked for at the same time,
          // and each round does it with a new collection.
          const int32_t index = fonts.LoadPredefinedCMap(names[(n + t) % std::size(names)]);
          const TVarnettePDFLibraryCMap& cmap = *fonts.CMaps[size_t(index)];
          if (cmap.Name != names[(n + t) % std::size(names)] || !cmap.Predefined) ++mismatches[t];
          for (size_t c = 0; c < codes.size(); ++c) {
            std::array<uint16_t, 4> v;
            const int32_t r = cmap.MapRange(codes[c], v);
            if ((cmap.IsIdentity ? r : r > 0 ? v[0] : -1) != alone[(n + t) % std::size(names)][c]) ++mismatches[t];
          }
        }
      }
    });
  // The counts may be read only after all threads have ended.
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < mismatches.size(); ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace engine
