#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/TrueTypeParser.h"
#include "platform/rtl/Classes.h"
#include "tests/engine/render/fonts/SfntFixture.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

using namespace sfnttest;

// A glyph of one contour and three points, one with a repeat count running past the point count.
std::string Triangle() {
  std::string g;
  Put16(g, 1);
  for (int i = 0; i < 4; ++i) Put16(g, 0);
  Put16(g, 2);       // end point of the contour
  Put16(g, 0);       // no instructions
  g += char(1 | 8);  // on curve, repeat
  g += char(5);      // five more: only two fit
  for (int i = 0; i < 3; ++i) Put16(g, 100);
  for (int i = 0; i < 3; ++i) Put16(g, uint32_t(i * 10));
  return g;
}

TEST(TrueTypeParser, EdgeCases) {
  struct Case {
    uint32_t version;
    bool read;
  } versions[] = {{0x00010000, true}, {0x74727565, true}, {0x74797031, true}, {0x4F54544F, true}, {0x74746366, false}};
  for (auto& v : versions) {
    TPDFTrueTypeParser p;
    p.LoadFromString(Font({{"maxp", Maxp(3)}}, v.version));
    EXPECT_EQ(p.Directory.size(), v.read ? 1u : 0u) << std::hex << v.version;
    EXPECT_EQ(p.GetGlyphCount(), v.read ? 3 : 0);
  }

  // No head: 2048 units; hhea 1.0 scales with it; a slightly different hhea version reads nothing.
  std::string hmtx;
  Put16(hmtx, 1024);
  Put16(hmtx, 0);
  Put16(hmtx, 2048);
  Put16(hmtx, 0);
  TPDFTrueTypeParser noHead;
  noHead.LoadFromString(Font({{"hhea", Hhea(0x00010000, 2)}, {"hmtx", hmtx}}));
  TPDFTTheadTable head;
  noHead.GetHead(head);
  EXPECT_EQ(head.UnitsPerEm, 2048);
  EXPECT_EQ(noHead.Hhea.Ascender, 390);
  EXPECT_EQ(noHead.GetAdvanceWidth(0), 500);
  EXPECT_EQ(noHead.GetAdvanceWidth(9), 1000);
  EXPECT_EQ(noHead.GetAdvanceWidth(-1), 750);
  TPDFTrueTypeParser oddHhea;
  oddHhea.LoadFromString(Font({{"hhea", Hhea(0x00010001, 2)}, {"hmtx", hmtx}}));
  EXPECT_EQ(oddHhea.GetAdvanceWidth(0), 750);

  // Units per em of 0 or out of range read as 2048.
  for (uint16_t upem : {0, 8, 20000}) {
    TPDFTrueTypeParser p;
    p.LoadFromString(Font({{"head", Head(upem, 0)}, {"hhea", Hhea(0x00010000, 2)}, {"hmtx", hmtx}}));
    EXPECT_EQ(p.Head.UnitsPerEm, 2048) << upem;
    EXPECT_EQ(p.GetAdvanceWidth(0), 500) << upem;
  }

  // Loca formats: 256 reads long offsets; 2 gives empty glyphs; 16 MiB reads as 0.
  const std::string tri = Triangle();
  for (int16_t format : {1, 256, 2, 0}) {
    std::string loca;
    if (format == 0) {
      Put16(loca, 0);
      Put16(loca, uint32_t(tri.size() / 2));
    } else {
      Put32(loca, 0);
      Put32(loca, uint32_t(tri.size()));
    }
    TPDFTrueTypeParser p;
    p.LoadFromString(Font({{"head", Head(1000, format)}, {"maxp", Maxp(1)}, {"loca", loca}, {"glyf", tri}}));
    TPDFTTglyfTable g;
    p.GetGlyph(0, g);
    EXPECT_EQ(g.NumberOfContours, format == 2 ? 0 : 1) << format;
    if (format != 2) {
      ASSERT_EQ(g.Points.size(), 3u);
      EXPECT_EQ(g.Points[2].X, 300);
      EXPECT_EQ(g.Points[2].Y, 30);
      EXPECT_EQ(g.Flags, (std::vector<uint8_t>{9, 9, 9}));
    }
  }
  std::string bigLoca;
  Put32(bigLoca, 0x1000000);
  Put32(bigLoca, 0x1000000 + uint32_t(tri.size()));
  TPDFTrueTypeParser big;
  big.LoadFromString(Font({{"head", Head(1000, 1)}, {"maxp", Maxp(1)}, {"loca", bigLoca}, {"glyf", tri}}));
  EXPECT_EQ(big.GetOutline(0)->NumberOfContours, 0);

  // cmap: a final 0xFFFF segment gives no entry; an id array entry with delta 0 comes back unchanged;
  // the later of two (3,1) records is found.
  const std::string sub = Cmap4({{0x41, 0x42, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {7, 9});
  TPDFTrueTypeParser cm;
  cm.LoadFromString(Font({{"maxp", Maxp(10)}, {"cmap", CmapTable({{3, 1, 0}, {3, 1, 0}}, sub)}}));
  EXPECT_EQ(cm.FindEncodingRecord(3, 1), 1);
  EXPECT_EQ(cm.FindEncodingRecord(3, 10), -1);
  TPDFTTEncodingRecord rec;
  cm.GetEncodingRecord(1, rec);
  EXPECT_EQ(rec.Codes, (std::vector<uint16_t>{0x41, 0x42}));
  EXPECT_EQ(rec.Glyphs, (std::vector<uint16_t>{7, 9}));
  rec.Format = 77;
  cm.GetEncodingRecord(5, rec);
  EXPECT_EQ(rec.PlatformID, 0);
  EXPECT_EQ(rec.Format, 77);
  EXPECT_EQ(cm.GetGlyphNameCount(), 10);

  // post 2.0 with custom names; 2.5 offsets.
  std::string post;
  Put32(post, 0x00020000);
  for (int i = 0; i < 7; ++i) Put32(post, 0);
  Put16(post, 3);
  Put16(post, 258);
  Put16(post, 3);
  Put16(post, 260);
  for (const char* n : {"one", "two", "three"}) {
    post += char(strlen(n));
    post += n;
  }
  TPDFTrueTypeParser p2;
  p2.LoadFromString(Font({{"maxp", Maxp(3)}, {"post", post}}));
  EXPECT_EQ(p2.GetGlyphNames(), (std::vector<std::string>{"one", "space", "three"}));
  EXPECT_EQ(p2.FindGlyphName("three"), 2);
  std::string post25;
  Put32(post25, 0x00025000);
  for (int i = 0; i < 7; ++i) Put32(post25, 0);
  Put16(post25, 6);
  for (int8_t d : {0, 0, 0, 0, 0, -2}) post25 += char(d);
  TPDFTrueTypeParser p25;
  p25.LoadFromString(Font({{"maxp", Maxp(6)}, {"post", post25}}));
  EXPECT_EQ(p25.GetGlyphNames()[0], "");
  EXPECT_EQ(p25.GetGlyphNames()[5], "space");

  // Rebasing changes exactly four bytes per table.
  std::vector<std::pair<std::string, std::string>> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back({"t" + std::to_string(10 + i), std::string(8, char(i))});
  std::string data = Font(twelve);
  const std::string before = data;
  TPDFTrueTypeParser r;
  r.RebaseTableOffsets(data, 4);
  int changed = 0;
  for (size_t i = 0; i < data.size(); ++i) changed += data[i] != before[i];
  EXPECT_LE(changed, 48);
  EXPECT_EQ(data.size(), before.size());
  TPDFTrueTypeParser again;
  again.LoadFromString(data);
  EXPECT_EQ(again.Directory[3].Offset + 4, r.Directory[3].Offset);
}

TEST(TrueTypeParser, CompositeTransforms) {
  std::string g;
  Put16(g, uint32_t(-1));
  for (int i = 0; i < 4; ++i) Put16(g, 0);
  Put16(g, 32 | 128);  // more components, two by two
  Put16(g, 1);
  g += char(1);
  g += char(2);
  for (uint16_t v : {0x4000, 0x1000, 0x2000, 0x4000}) Put16(g, v);
  Put16(g, 8);  // a single scale
  Put16(g, 2);
  g += char(-3);
  g += char(4);
  Put16(g, 0x2000);
  std::string loca;
  Put16(loca, 0);
  Put16(loca, uint32_t(g.size() / 2));
  TPDFTrueTypeParser p;
  p.LoadFromString(Font({{"head", Head(1000, 0)}, {"maxp", Maxp(1)}, {"loca", loca}, {"glyf", g}}));
  TPDFTTglyfTable out;
  p.GetGlyph(0, out);
  EXPECT_EQ(out.NumberOfContours, 0);
  ASSERT_EQ(out.Components.size(), 2u);
  EXPECT_DOUBLE_EQ(out.Components[0].Scale01, 0.25);
  EXPECT_EQ(out.Components[1].Arg1, -3);
  EXPECT_DOUBLE_EQ(out.Components[1].XScale, 0.5);
  EXPECT_DOUBLE_EQ(out.Components[1].YScale, 0.5);
  EXPECT_DOUBLE_EQ(out.Components[1].Scale01, 0);
  out.NumberOfContours = 5;
  p.GetGlyph(7, out);
  EXPECT_EQ(out.NumberOfContours, 0);
}

// Damage a file controls stays inside the parser's bounds and ends quickly.
TEST(TrueTypeParser, HostileFonts) {
  // Overlapping format 4 segments claim 2^31 codes; shared subtables are expanded once.
  std::vector<std::array<uint16_t, 4>> segs(8000, {0, 0xFFFE, 0, 0});
  segs.push_back({0xFFFF, 0xFFFF, 1, 0});
  const std::string huge = Cmap4(segs);
  std::vector<std::array<uint32_t, 3>> records(2000, {3, 1, 0});
  TPDFTrueTypeParser p;
  p.LoadFromString(Font({{"maxp", Maxp(5)}, {"cmap", CmapTable(records, huge)}}));
  int64_t total = 0;
  for (auto& r : p.Cmap.EncodingRecords) total += int64_t(r.Codes.size());
  EXPECT_LE(total, TPDFTrueTypeParser::MaxTotalCmapEntries);
  EXPECT_LE(int64_t(p.Cmap.EncodingRecords[0].Codes.size()), TPDFTrueTypeParser::MaxSubtableEntries);

  // A directory and a cmap claiming 65,535 records in a few bytes hold only the records the data
  // hold: a dozen bytes never make megabytes of entries.
  struct TCount {
    const char* What;
    std::string Data;
    size_t Directory;
  };
  std::string claims = Font({{"maxp", Maxp(5)}, {"cmap", CmapTable({{3, 1, 0}}, Cmap4({{0xFFFF, 0xFFFF, 1, 0}}))}});
  std::string cmapClaims = claims;
  const size_t cmapAt = cmapClaims.find(CmapTable({{3, 1, 0}}, ""));
  ASSERT_NE(cmapAt, std::string::npos);
  cmapClaims[cmapAt + 2] = cmapClaims[cmapAt + 3] = char(0xFF);
  claims[4] = claims[5] = char(0xFF);
  const TCount counts[] = {
      {"OpenType header alone", std::string("OTTO\xFF\xFF\x00\x00\x00\x00\x00\x00", 12), 0},
      {"TrueType header and one record", std::string("\x00\x01\x00\x00\xFF\xFF", 6) + std::string(22, 'c'), 1},
      {"directory of a whole font", claims, (claims.size() - 12) / 16},
      {"cmap records", cmapClaims, 2},
  };
  for (const TCount& c : counts) {
    TPDFTrueTypeParser parser;
    parser.LoadFromString(c.Data);
    EXPECT_EQ(parser.Directory.size(), c.Directory) << c.What;
  }
  TPDFTrueTypeParser claimed;
  claimed.LoadFromString(cmapClaims);
  EXPECT_EQ(claimed.Cmap.NumTables, 0xFFFF);
  EXPECT_LE(claimed.Cmap.EncodingRecords.size(), cmapClaims.size() / 8);
  EXPECT_GE(claimed.Cmap.EncodingRecords.size(), 1u);

  // An id range offset pointing far outside the id array gives glyph 0.
  TPDFTrueTypeParser outside;
  outside.LoadFromString(Font(
      {{"maxp", Maxp(5)}, {"cmap", CmapTable({{3, 1, 0}}, Cmap4({{0x20, 0x30, 5, 60000}, {0xFFFF, 0xFFFF, 1, 0}}))}}));
  ASSERT_EQ(outside.Cmap.EncodingRecords[0].Glyphs.size(), 17u);
  EXPECT_EQ(outside.Cmap.EncodingRecords[0].Glyphs[3], 0);

  // 65,535 glyphs each claiming 65,536 points in a few bytes: the point budget holds.
  std::string g;
  Put16(g, 1);
  for (int i = 0; i < 4; ++i) Put16(g, 0);
  Put16(g, 0xFFFF);
  Put16(g, 0);
  for (int i = 0; i < 257; ++i) {
    g += char(1 | 8 | 16 | 32);
    g += char(255);
  }
  std::string loca;
  for (int i = 0; i <= 65535; ++i) Put32(loca, 0);
  for (int i = 1; i <= 65535; ++i) {
    loca[size_t(i) * 4] = 0;
    const uint32_t v = uint32_t(g.size());
    loca[size_t(i) * 4 + 0] = char(v >> 24), loca[size_t(i) * 4 + 1] = char(v >> 16);
    loca[size_t(i) * 4 + 2] = char(v >> 8), loca[size_t(i) * 4 + 3] = char(v);
  }
  // Every glyph but the last starts at 0 and ends at the glyph's size: all share one description.
  for (int i = 0; i < 65535; ++i) {
    const uint32_t v = (i % 2) ? uint32_t(g.size()) : 0;
    for (int k = 0; k < 4; ++k) loca[size_t(i) * 4 + size_t(k)] = char(v >> (24 - 8 * k));
  }
  TPDFTrueTypeParser points;
  points.LoadFromString(Font({{"head", Head(1000, 1)}, {"maxp", Maxp(65535)}, {"loca", loca}, {"glyf", g}}));
  int64_t held = 0;
  for (int32_t i = 0; i < points.GetOutlineCount(); ++i) held += int64_t(points.GetOutline(i)->Points.size());
  EXPECT_LE(held, TPDFTrueTypeParser::MaxTotalPoints);

  // glyf without loca, a short loca, and points running past the glyph's data.
  TPDFTrueTypeParser noLoca;
  noLoca.LoadFromString(Font({{"head", Head(1000, 0)}, {"maxp", Maxp(3)}, {"glyf", Triangle()}}));
  ASSERT_EQ(noLoca.GetOutlineCount(), 3);
  EXPECT_EQ(noLoca.GetOutline(0)->NumberOfContours, 0);
  std::string shortLoca;
  Put16(shortLoca, 0);
  Put16(shortLoca, uint32_t(Triangle().size() / 2));
  TPDFTrueTypeParser shortOne;
  shortOne.LoadFromString(
      Font({{"head", Head(1000, 0)}, {"maxp", Maxp(50)}, {"loca", shortLoca}, {"glyf", Triangle()}}));
  EXPECT_EQ(shortOne.GetOutline(0)->NumberOfContours, 1);
  EXPECT_EQ(shortOne.GetOutline(20)->NumberOfContours, 0);
  std::string cut = Triangle();
  cut.resize(cut.size() - 6);
  std::string cutLoca;
  Put16(cutLoca, 0);
  Put16(cutLoca, uint32_t(cut.size() / 2));
  TPDFTrueTypeParser past;
  past.LoadFromString(Font({{"head", Head(1000, 0)}, {"maxp", Maxp(1)}, {"loca", cutLoca}, {"glyf", cut}}));
  EXPECT_EQ(past.GetOutline(0)->NumberOfContours, 0);
  EXPECT_TRUE(past.GetOutline(0)->Points.empty());
}

// Glyphs are read when first asked for: what a hostile glyf or loca table makes of one glyph is
// bounded by that glyph's data, and asking again gives the glyph kept.
TEST(TrueTypeParser, HostileGlyphTables) {
  const std::string tri = Triangle();
  const auto Loca = [](std::vector<uint32_t> Offsets) {
    std::string l;
    for (uint32_t v : Offsets) Put32(l, v);
    return l;
  };
  const auto Simple = [](uint16_t LastPoint, const std::string& Rest) {
    std::string g;
    Put16(g, 1);
    for (int i = 0; i < 4; ++i) Put16(g, 10);
    Put16(g, LastPoint);
    Put16(g, 0);
    return g + Rest;
  };
  // Components that each ask for more components, in four bytes each, up to the glyph's end.
  std::string claims;
  Put16(claims, uint32_t(-1));
  for (int i = 0; i < 4; ++i) Put16(claims, 0);
  for (int i = 0; i < 1000; ++i) {
    Put16(claims, 32);
    Put16(claims, 0);
  }
  const uint32_t n = uint32_t(tri.size());
  const std::string glyf = tri + tri;
  // A glyf table stating a length shorter than its glyphs: they run on into the file's next bytes.
  std::string shortGlyf =
      Font({{"head", Head(1000, 1)}, {"maxp", Maxp(2)}, {"loca", Loca({0, n, 2 * n})}, {"glyf", glyf}});
  const size_t record = shortGlyf.find("glyf");
  ASSERT_NE(record, std::string::npos);
  shortGlyf[record + 12] = shortGlyf[record + 13] = shortGlyf[record + 14] = 0;
  shortGlyf[record + 15] = 4;
  const std::string whole =
      Font({{"head", Head(1000, 1)}, {"maxp", Maxp(2)}, {"loca", Loca({0, n, 2 * n})}, {"glyf", glyf}});
  struct Case {
    const char* What;
    std::string Data;
    int32_t Glyph;
    int32_t Contours;  // -1: no glyph at all (outside the table)
    size_t Points;
  } cases[] = {
      {"glyph starting past the file",
       Font({{"head", Head(1000, 1)}, {"maxp", Maxp(2)}, {"loca", Loca({0, 0xFFFF00, 0xFFFFF0})}, {"glyf", glyf}}), 1,
       0, 0},
      {"glyph ending past the file",
       Font({{"head", Head(1000, 1)}, {"maxp", Maxp(2)}, {"loca", Loca({0, n, 0xFFFFF0})}, {"glyf", glyf}}), 1, 1, 3},
      {"loca of 16 MiB and more reads as 0",
       Font({{"head", Head(1000, 1)}, {"maxp", Maxp(1)}, {"loca", Loca({0x1000000, 0x1000000 + n})}, {"glyf", glyf}}),
       0, 0, 0},
      {"loca running backwards",
       Font({{"head", Head(1000, 1)}, {"maxp", Maxp(1)}, {"loca", Loca({n, 0})}, {"glyf", glyf}}), 0, 1, 3},
      {"glyph shorter than its header",
       Font({{"head", Head(1000, 1)}, {"maxp", Maxp(1)}, {"loca", Loca({0, 6})}, {"glyf", glyf}}), 0, 0, 0},
      {"glyph past a short glyf table", shortGlyf, 1, 1, 3},
      {"glyph cut by the file's end", whole.substr(0, whole.size() - 8), 1, 0, 0},
      {"65,536 points in a few bytes",
       Font({{"head", Head(1000, 1)},
             {"maxp", Maxp(1)},
             {"loca", Loca({0, 20})},
             {"glyf", Simple(0xFFFF, std::string(8, '\x31'))}}),
       0, 0, 0},
      {"flags repeated past the point count",
       Font({{"head", Head(1000, 1)}, {"maxp", Maxp(1)}, {"loca", Loca({0, n})}, {"glyf", tri}}), 0, 1, 3},
      {"components claimed past the glyph",
       Font({{"head", Head(1000, 1)}, {"maxp", Maxp(1)}, {"loca", Loca({0, 40})}, {"glyf", claims}}), 0, 0, 0},
      {"glyph index past the count", whole, 2, -1, 0},
      {"negative glyph index", whole, -1, -1, 0},
      {"no loca", Font({{"head", Head(1000, 1)}, {"maxp", Maxp(2)}, {"glyf", glyf}}), 1, 0, 0},
      {"loca format 2",
       Font({{"head", Head(1000, 2)}, {"maxp", Maxp(2)}, {"loca", Loca({0, n, 2 * n})}, {"glyf", glyf}}), 1, 0, 0},
  };
  for (const Case& c : cases) {
    TPDFTrueTypeParser p;
    p.LoadFromString(c.Data);
    const TPDFTTglyfTable* g = p.GetOutline(c.Glyph);
    if (c.Contours < 0) {
      EXPECT_EQ(g, nullptr) << c.What;
      continue;
    }
    ASSERT_NE(g, nullptr) << c.What;
    EXPECT_EQ(g->NumberOfContours, c.Contours) << c.What;
    EXPECT_EQ(g->Points.size(), c.Points) << c.What;
    EXPECT_EQ(g->Flags.size(), c.Points) << c.What;
    // Components take four bytes at least: the 40 bytes of the glyph hold at most ten.
    EXPECT_LE(g->Components.size(), 10u) << c.What;
    EXPECT_EQ(p.GetOutline(c.Glyph), g) << c.What << ": read again";
  }
}

// ---------------------------------------------------------------- installed fonts against fontTools

const char* const kOracle = R"PY(
import json, sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1], lazy=True)
upem = f['head'].unitsPerEm
order = f.getGlyphOrder()
hm = f['hmtx']
out = {'glyphs': len(order), 'unitsPerEm': upem,
       'advances': [hm[g][0] * 1000 // upem for g in order[:f['hhea'].numberOfHMetrics]], 'cmaps': [], 'points': []}
for t in f['cmap'].tables:
    if t.format in (0, 4, 6):
        codes = sorted(c for c in t.cmap if c != 0xFFFF)
        out['cmaps'].append({'platform': t.platformID, 'encoding': t.platEncID,
                             'codes': codes, 'glyphs': [f.getGlyphID(t.cmap[c]) for c in codes]})
glyf = f['glyf']
for i, g in enumerate(order[:400]):
    gl = glyf[g]
    if gl.numberOfContours > 0:
        c = gl.getCoordinates(glyf)[0]
        out['points'].append([i, [v for p in c for v in p]])
print(json.dumps(out))
)PY";

TEST(TrueTypeParser, InstalledFontsAgreeWithFontTools) {
  std::vector<std::filesystem::path> fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                              "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                              "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};
  for (const char* f : {"LiberationSans-Regular.ttf", "LiberationSerif-Bold.ttf", "LiberationMono-Italic.ttf"})
    fonts.push_back(std::filesystem::path("/usr/share/fonts/truetype/liberation2") / f);
  for (const auto& path : fonts) {
    if (!std::filesystem::exists(path)) {
      ADD_FAILURE() << "missing " << path;
      continue;
    }
    const auto run = qmtest::Run({"/usr/bin/python3", "-c", kOracle, path.string()}, 300);
    if (!qmtest::OracleAnswered("fontTools", run)) continue;
    qmtest::JsonValue want;
    ASSERT_TRUE(qmtest::ParseJson(run.out, want));
    TPDFTrueTypeParser p;
    p.LoadFromString(qmtest::ReadFile(path));
    EXPECT_EQ(p.GetGlyphCount(), int32_t(want["glyphs"].number)) << path;
    const auto& adv = want["advances"].items;
    ASSERT_EQ(p.Hmtx.AdvanceWidths.size(), adv.size()) << path;
    for (size_t i = 0; i < adv.size(); ++i) ASSERT_EQ(p.Hmtx.AdvanceWidths[i], adv[i].number) << path << " glyph " << i;
    for (const auto& cm : want["cmaps"].items) {
      const int32_t index = p.FindEncodingRecord(uint16_t(cm["platform"].number), uint16_t(cm["encoding"].number));
      ASSERT_GE(index, 0) << path;
      TPDFTTEncodingRecord rec;
      p.GetEncodingRecord(index, rec);
      std::map<uint16_t, uint16_t> ours;
      for (size_t k = 0; k < rec.Codes.size(); ++k) ours.emplace(rec.Codes[k], rec.Glyphs[k]);
      const auto& codes = cm["codes"].items;
      for (size_t k = 0; k < codes.size(); ++k)
        ASSERT_EQ(ours[uint16_t(codes[k].number)], cm["glyphs"][k].number) << path << " code " << codes[k].number;
    }
    for (const auto& pt : want["points"].items) {
      TPDFTTglyfTable g;
      p.GetGlyph(int32_t(pt[0].number), g);
      const auto& xy = pt[1].items;
      ASSERT_EQ(g.Points.size() * 2, xy.size()) << path << " glyph " << pt[0].number;
      for (size_t k = 0; k < g.Points.size(); ++k) {
        ASSERT_EQ(g.Points[k].X, xy[2 * k].number);
        ASSERT_EQ(g.Points[k].Y, xy[2 * k + 1].number);
      }
    }
  }
}

// Fonts cut at every tenth of their length read without fault and without outgrowing their data.
TEST(TrueTypeParser, TruncatedFonts) {
  const std::string data = qmtest::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  ASSERT_FALSE(data.empty());
  for (int tenth = 0; tenth <= 10; ++tenth) {
    TPDFTrueTypeParser p;
    p.LoadFromString(data.substr(0, data.size() * size_t(tenth) / 10));
    TPDFTTglyfTable g;
    p.GetGlyph(p.GetGlyphCount() - 1, g);
    EXPECT_LE(p.GetGlyphCount(), 65535);
  }
}

}  // namespace
}  // namespace engine

// ---------------------------------------------------------------- every corpus TrueType program against FreeType

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

namespace engine {
namespace {

struct TFreeType {
  FT_Library lib = nullptr;
  TFreeType() { FT_Init_FreeType(&lib); }
  ~TFreeType() { FT_Done_FreeType(lib); }
};

// Compares what the parser reads with FreeType's view of the same bytes; returns a note on what differs.
std::string CompareWithFreeType(const std::string& data, const std::string& label) {
  static TFreeType ft;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(ft.lib, reinterpret_cast<const FT_Byte*>(data.data()), FT_Long(data.size()), 0, &face))
    return label + ": FreeType does not open it";
  TPDFTrueTypeParser p;
  p.LoadFromString(data);
  std::string note;
  if (p.GetGlyphCount() != face->num_glyphs) note += " glyph count";
  const int upem = p.Head.UnitsPerEm;
  for (size_t g = 0; g < p.Hmtx.AdvanceWidths.size() && g < size_t(face->num_glyphs); ++g) {
    if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_RECURSE)) continue;
    if (face->units_per_EM == upem && p.Hmtx.AdvanceWidths[g] != face->glyph->metrics.horiAdvance * 1000 / upem) {
      note += " advance of glyph " + std::to_string(g);
      break;
    }
    TPDFTTglyfTable glyph;
    p.GetGlyph(int32_t(g), glyph);
    if (glyph.NumberOfContours > 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      // FreeType places an outline whose left side bearing is not its xMin at the bearing: the
      // points may all move by one horizontal offset.
      const FT_Outline& o = face->glyph->outline;
      bool same = size_t(o.n_points) == glyph.Points.size();
      const long dx = same && o.n_points > 0 ? o.points[0].x - glyph.Points[0].X : 0;
      for (size_t k = 0; same && k < glyph.Points.size(); ++k)
        same = o.points[k].x - dx == glyph.Points[k].X && o.points[k].y == glyph.Points[k].Y;
      if (!same) {
        note += " points of glyph " + std::to_string(g);
        break;
      }
    }
  }
  for (int c = 0; c < face->num_charmaps; ++c) {
    FT_CharMap map = face->charmaps[c];
    const long format = FT_Get_CMap_Format(map);
    if (format != 0 && format != 4 && format != 6) continue;
    const int32_t index = p.FindEncodingRecord(map->platform_id, map->encoding_id);
    if (index < 0) {
      note += " no subtable (" + std::to_string(map->platform_id) + "," + std::to_string(map->encoding_id) + ")";
      continue;
    }
    TPDFTTEncodingRecord rec;
    p.GetEncodingRecord(index, rec);
    std::map<uint32_t, uint32_t> ours;
    for (size_t k = 0; k < rec.Codes.size(); ++k) ours.emplace(rec.Codes[k], rec.Glyphs[k]);
    FT_Set_Charmap(face, map);
    FT_UInt glyph = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0; code = FT_Get_Next_Char(face, code, &glyph)) {
      // FreeType moves symbol subtables' F0xx codes; compare the codes it names.
      auto it = ours.find(uint32_t(code));
      if (it == ours.end() || it->second != glyph) {
        note += " cmap (" + std::to_string(map->platform_id) + "," + std::to_string(map->encoding_id) + ") code " +
                std::to_string(code);
        break;
      }
    }
  }
  FT_Done_Face(face);
  return note.empty() ? note : label + ":" + note;
}

// The installed faces and every corpus program, read once for the tests below.
const std::vector<std::pair<std::string, std::string>>& Programs() {
  static const auto programs = CorpusSfntPrograms(true);
  return programs;
}

bool SameGlyph(const TPDFTTglyfTable& A, const TPDFTTglyfTable& B) {
  const auto point = [](const TPDFTTPoint& P, const TPDFTTPoint& Q) { return P.X == Q.X && P.Y == Q.Y; };
  const auto component = [](const TPDFTTComponent& P, const TPDFTTComponent& Q) {
    return P.Flags == Q.Flags && P.GlyphIndex == Q.GlyphIndex && P.Arg1 == Q.Arg1 && P.Arg2 == Q.Arg2 &&
           P.XScale == Q.XScale && P.YScale == Q.YScale && P.Scale01 == Q.Scale01 && P.Scale10 == Q.Scale10;
  };
  return A.NumberOfContours == B.NumberOfContours && A.XMin == B.XMin && A.YMin == B.YMin && A.XMax == B.XMax &&
         A.YMax == B.YMax && A.EndPtsOfContours == B.EndPtsOfContours && A.Flags == B.Flags &&
         std::equal(A.Points.begin(), A.Points.end(), B.Points.begin(), B.Points.end(), point) &&
         std::equal(A.Components.begin(), A.Components.end(), B.Components.begin(), B.Components.end(), component);
}

// A glyph read on first use is the same whichever glyphs were read before it: every glyph read in
// order (as a reading of the whole table at load would) equals the one read backwards, components
// first, by another parser of the same bytes. Fonts of more than 500 glyphs give a spread of 500,
// all with QM_FULL_CORPUS=1.
TEST(TrueTypeParser, OutlinesReadOnUseDoNotDependOnOrder) {
  size_t fonts = 0, glyphs = 0;
  for (const auto& [label, data] : Programs()) {
    TPDFTrueTypeParser forward, backward;
    forward.LoadFromString(data);
    backward.LoadFromString(data);
    const int32_t count = forward.GetOutlineCount();
    if (count == 0) continue;
    ++fonts;
    const int32_t step = qmtest::FullCorpusRun() ? 1 : std::max(1, count / 500);
    for (int32_t g = (count - 1) / step * step; g >= 0; g -= step)
      if (const TPDFTTglyfTable* o = backward.GetOutline(g))
        for (const TPDFTTComponent& c : o->Components) backward.GetOutline(int32_t(c.GlyphIndex));
    for (int32_t g = 0; g < count; g += step, ++glyphs)
      ASSERT_TRUE(SameGlyph(*forward.GetOutline(g), *backward.GetOutline(g))) << label << " glyph " << g;
  }
  std::printf("%zu fonts, %zu glyphs read in both orders\n", fonts, glyphs);
  EXPECT_GT(fonts, 5u);
}

// Every real program with TrueType outlines, installed or embedded in the corpus, has its glyph
// tables whole and a cmap that reads: the checks that refuse damaged programs refuse none of them.
TEST(TrueTypeParser, RealProgramsHaveTheirGlyphTablesWhole) {
  size_t fonts = 0;
  for (const auto& [label, data] : Programs()) {
    TPDFTrueTypeParser p;
    p.LoadFromString(data);
    if (p.GetCFFOffset() > 0 || p.GetOutlineCount() == 0) continue;
    ++fonts;
    EXPECT_TRUE(p.GlyphTablesWhole()) << label;
    EXPECT_TRUE(p.CmapReadable()) << label;
  }
  EXPECT_GT(fonts, 5u);
}

// What is read past a table's end or the data's is not taken for the font's: an hmtx shorter than
// hhea's count holds only its own advances (the glyphs past them take its last one), and cmap
// subtables placed past the data are no subtables (read as zeros they sent every code to glyph 0).
TEST(TrueTypeParser, TablesEndWhereTheDataDo) {
  std::string hmtx;
  for (const uint32_t advance : {1000u, 500u}) Put16(hmtx, advance), Put16(hmtx, 0);
  TPDFTrueTypeParser metrics;
  metrics.LoadFromString(Font({{"head", Head(1000, 0)},
                               {"hhea", Hhea(0x00010000, 40)},
                               {"hmtx", hmtx},
                               {"maxp", Maxp(40)},
                               {"post", std::string(32, '\0')}}));
  ASSERT_EQ(metrics.Hmtx.AdvanceWidths.size(), 2u);
  EXPECT_EQ(metrics.GetAdvanceWidth(1), 500);
  EXPECT_EQ(metrics.GetAdvanceWidth(30), 500);

  const std::string subtable = Cmap4({{0x41, 0x42, uint16_t(1 - 0x41), 0}, {0xFFFF, 0xFFFF, 1, 0}});
  TPDFTrueTypeParser oneFar, allFar;
  oneFar.LoadFromString(Font({{"maxp", Maxp(3)}, {"cmap", CmapTable({{3, 1, 0}, {1, 0, 1 << 20}}, subtable)}}));
  ASSERT_EQ(oneFar.Cmap.EncodingRecords.size(), 1u);
  EXPECT_EQ(oneFar.Cmap.EncodingRecords[0].PlatformID, 3);
  EXPECT_TRUE(oneFar.CmapReadable());
  allFar.LoadFromString(Font({{"maxp", Maxp(3)}, {"cmap", CmapTable({{1, 0, 1 << 20}}, subtable)}}));
  EXPECT_TRUE(allFar.Cmap.EncodingRecords.empty());
  EXPECT_FALSE(allFar.CmapReadable());
}

TEST(TrueTypeParser, CorpusAndAliasedFontsAgreeWithFreeType) {
  const auto& programs = Programs();
  // The installed faces come first, named by their paths.
  const size_t installed =
      size_t(std::count_if(programs.begin(), programs.end(), [](const auto& p) { return p.first.rfind('/', 0) == 0; }));
  ASSERT_GT(installed, 0u) << "none of the installed faces compared is there";
  // Known differences, with their reasons: FreeType takes the advances of CFF outlines from their
  // charstrings, not from hmtx; it refuses some damaged subsets that the parser reads as far as they go.
  std::vector<std::string> notes;
  for (const auto& [label, data] : programs) {
    const std::string note = CompareWithFreeType(data, label);
    if (!note.empty()) notes.push_back(note);
  }
  std::printf("%zu programs compared\n", programs.size());
  for (const auto& n : notes) std::printf("exception: %s\n", n.c_str());
  EXPECT_LE(notes.size(), programs.size() / 5) << "more exceptions than known";
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("only the installed faces compared");
  EXPECT_GT(programs.size(), installed) << "no TrueType or OpenType programs found in the corpus";
}

}  // namespace
}  // namespace engine
