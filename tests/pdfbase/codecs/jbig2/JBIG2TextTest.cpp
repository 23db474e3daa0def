// JBIG2 decoder: symbol dictionaries and text regions, arithmetic and Huffman coded, on streams built by
// the test encoder and checked against an independent placement of the symbols and against jbig2dec.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "pdfbase/codecs/jbig2/JBIG2.h"
#include "tests/pdfbase/codecs/jbig2/JBIG2TestSupport.h"

namespace {

using namespace jbig2test;

int Combine(int Op, int S, int T) {
  switch (Op) {
    case 0:
      return S | T;
    case 1:
      return S & T;
    case 2:
      return S ^ T;
    case 3:
      return int(S == T);
    default:
      return S;
  }
}

void Place(Image& Target, const Image& Source, int64_t X, int64_t Y, int Op) {
  for (int j = 0; j < Source.h; ++j)
    for (int i = 0; i < Source.w; ++i) {
      const int64_t x = X + i, y = Y + j;
      if (x < 0 || y < 0 || x >= Target.w || y >= Target.h) continue;
      Target.set(int(x), int(y), Combine(Op, Source.at(i, j), Target.at(int(x), int(y))));
    }
}

// The text region as placing the symbols by hand gives it.
Image RenderText(const TextSpec& S, const std::vector<Image>& Symbols, int W, int H) {
  Image img(W, H);
  std::fill(img.px.begin(), img.px.end(), uint8_t(S.defPixel));
  const int64_t strips = int64_t(1) << S.logStrips;
  int64_t stripT = -S.firstDt * strips, firstS = 0, curS = 0;
  for (const auto& strip : S.strips) {
    stripT += strip.dt * strips;
    for (size_t i = 0; i < strip.instances.size(); ++i) {
      const Instance& in = strip.instances[i];
      if (i == 0) {
        firstS += in.s;
        curS = firstS;
      } else {
        curS += in.s + S.dsOffset;
      }
      const int64_t t = stripT + in.t;
      const Image& bm = in.refine ? in.refine->target : Symbols[in.id];
      const bool bottom = S.corner == 0 || S.corner == 2, right = S.corner >= 2;
      if (!S.transposed) {
        Place(img, bm, curS, bottom ? t - (bm.h - 1) : t, S.combOp);
        curS += bm.w - 1;
      } else {
        Place(img, bm, right ? t - (bm.w - 1) : t, curS, S.combOp);
        curS += bm.h - 1;
      }
    }
  }
  return img;
}

// Glyph-like symbols: a frame with a random inside.
Image Glyph(int W, int H, uint32_t Seed) {
  std::mt19937 rng(Seed);
  Image g(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) g.set(x, y, (x == 0 || y == H - 1) ? 1 : int(rng() % 3 == 0));
  return g;
}

// Height classes of growing height, widths going up and down inside each class (only up when
// Increasing: Huffman table B.2 has no negative width steps).
DictSpec GlyphDictionary(std::vector<Image>& Symbols, uint32_t Seed, bool Increasing = false) {
  DictSpec d;
  const int heights[] = {4, 7, 9};
  int widths[][4] = {{5, 3, 8, 8}, {6, 2, 11, 4}, {1, 7, 7, 3}};
  if (Increasing)
    for (auto& w : widths) std::sort(w, w + 4);
  for (int c = 0; c < 3; ++c) {
    std::vector<NewSymbol> cls;
    for (int i = 0; i < 4; ++i) {
      NewSymbol s;
      s.img = Glyph(widths[c][i], heights[c], Seed + uint32_t(c * 10 + i));
      Symbols.push_back(s.img);
      cls.push_back(s);
    }
    d.classes.push_back(cls);
  }
  d.exportRuns = {0, 12};
  d.numExported = 12;
  return d;
}

// Two strips of instances over the 12 symbols.
TextSpec Lines(int LogStrips) {
  TextSpec t;
  t.logStrips = LogStrips;
  const int64_t strips = int64_t(1) << LogStrips;
  // Huffman tables code strip steps from 1 up: the first strip is at (5 - 2) strips.
  t.firstDt = 2;
  std::mt19937 rng(uint32_t(LogStrips + 5));
  for (int s = 0; s < 3; ++s) {
    Strip strip;
    strip.dt = s == 0 ? 5 : 4;
    for (int i = 0; i < 6; ++i) {
      Instance in;
      in.s = i == 0 ? (s == 0 ? 2 : -5 + int64_t(rng() % 4)) : int64_t(rng() % 4) - 1;
      in.t = int64_t(rng() % uint32_t(strips));
      in.id = uint32_t(rng() % 12);
      strip.instances.push_back(in);
    }
    t.strips.push_back(strip);
  }
  return t;
}

// ---------------------------------------------------------------------------------------------

struct TextCase {
  int corner;
  bool transposed;
  int logStrips;
  int combOp;
  int defPixel;
  int dsOffset;
};

class JBIG2Text : public ::testing::TestWithParam<TextCase> {};

TEST_P(JBIG2Text, ArithmeticPlacement) {
  const TextCase c = GetParam();
  std::vector<Image> symbols;
  const DictSpec dict = GlyphDictionary(symbols, 100);
  TextSpec text = Lines(c.logStrips);
  text.corner = c.corner;
  text.transposed = c.transposed;
  text.combOp = c.combOp;
  text.defPixel = c.defPixel;
  text.dsOffset = c.dsOffset;
  const int w = 70, h = 60;
  const Bytes data = PageStream(
      80, 70,
      {Seg(1, 0, SymbolDictionaryData(dict, {})), Seg(2, 6, TextRegionData(text, w, h, 4, 3, 0, symbols), {1})});
  Image expected(80, 70);
  Place(expected, RenderText(text, symbols, w, h), 4, 3, 0);
  ExpectDecodes(data, expected);
}

INSTANTIATE_TEST_SUITE_P(Corners, JBIG2Text,
                         ::testing::Values(TextCase{0, false, 0, 0, 0, 0}, TextCase{1, false, 1, 2, 0, 0},
                                           TextCase{2, false, 2, 0, 0, 3}, TextCase{3, false, 0, 1, 1, 0},
                                           TextCase{0, true, 0, 0, 0, -2}, TextCase{1, true, 3, 3, 1, 0},
                                           TextCase{2, true, 1, 0, 0, 0}, TextCase{3, true, 2, 2, 0, 15}));

// Text regions with refined instances, both refinement templates.
TEST(JBIG2TextTest, RefinedInstances) {
  std::vector<Image> symbols;
  const DictSpec dict = GlyphDictionary(symbols, 200);
  for (int rtmpl : {0, 1}) {
    for (bool huffman : {false, true}) {
      TextSpec text = Lines(1);
      text.refine = true;
      text.rtmpl = rtmpl;
      text.huffman = huffman;
      text.codeLengths.assign(12, 4);
      text.rdwSel = text.rdxSel = 1;
      if (rtmpl == 0) text.rat[0] = -2, text.rat[1] = 0, text.rat[2] = 1, text.rat[3] = -1;
      std::mt19937 rng(uint32_t(300 + rtmpl));
      for (auto& strip : text.strips) {
        for (size_t i = 0; i < strip.instances.size(); i += 2) {
          Instance& in = strip.instances[i];
          Refine r;
          r.rdw = int64_t(rng() % 3) - 1;
          r.rdh = int64_t(rng() % 3) - 1;
          r.rdx = int64_t(rng() % 3) - 1;
          r.rdy = 0;
          const Image& s = symbols[in.id];
          r.target = Image(int(s.w + r.rdw), int(s.h + r.rdh));
          for (int y = 0; y < r.target.h; ++y)
            for (int x = 0; x < r.target.w; ++x) r.target.set(x, y, s.at(x, y) ^ int(rng() % 7 == 0));
          in.refine = r;
        }
      }
      const Bytes data = PageStream(
          80, 70,
          {Seg(1, 0, SymbolDictionaryData(dict, {})), Seg(2, 6, TextRegionData(text, 70, 60, 0, 0, 0, symbols), {1})});
      SCOPED_TRACE(testing::Message() << "template " << rtmpl << " huffman " << huffman);
      Image expected(80, 70);
      Place(expected, RenderText(text, symbols, 70, 60), 0, 0, 0);
      ExpectDecodes(data, expected, Bytes(), !huffman);
    }
  }
}

// Huffman dictionaries (stored and MMR-coded collective bitmaps) and Huffman text regions with each
// choice of standard table.
struct HuffmanCase {
  bool mmrCollective;
  int dhSel, dwSel;
  int fsSel, dsSel, dtSel;
};

class JBIG2HuffmanText : public ::testing::TestWithParam<HuffmanCase> {};

TEST_P(JBIG2HuffmanText, Placement) {
  const HuffmanCase c = GetParam();
  std::vector<Image> symbols;
  DictSpec dict = GlyphDictionary(symbols, 400, c.dwSel == 0);
  dict.huffman = true;
  dict.mmrCollective = c.mmrCollective;
  dict.dhSel = c.dhSel;
  dict.dwSel = c.dwSel;
  TextSpec text = Lines(2);
  text.huffman = true;
  text.fsSel = c.fsSel;
  text.dsSel = c.dsSel;
  text.dtSel = c.dtSel;
  // Unequal code lengths with runs of repeats and of unused symbols.
  text.codeLengths = {3, 3, 3, 3, 3, 4, 4, 0, 0, 0, 5, 5};
  for (auto& strip : text.strips)
    for (auto& in : strip.instances)
      if (text.codeLengths[in.id] == 0) in.id = 0;
  const Bytes data = PageStream(
      80, 70,
      {Seg(1, 0, SymbolDictionaryData(dict, {})), Seg(2, 6, TextRegionData(text, 70, 60, 2, 2, 0, symbols), {1})});
  Image expected(80, 70);
  Place(expected, RenderText(text, symbols, 70, 60), 2, 2, 0);
  ExpectDecodes(data, expected);
}

INSTANTIATE_TEST_SUITE_P(Tables, JBIG2HuffmanText,
                         ::testing::Values(HuffmanCase{false, 0, 0, 0, 0, 0}, HuffmanCase{true, 1, 1, 1, 1, 1},
                                           HuffmanCase{false, 1, 0, 0, 2, 2}, HuffmanCase{true, 0, 1, 1, 2, 0}));

// Dictionaries that refine and aggregate their own and earlier symbols. jbig2dec 0.19 is no reference
// for Huffman-coded refinements (it reads their data from the wrong place) nor for aggregates with
// refinement template 0 (it rejects their adaptive pixels).
TEST(JBIG2TextTest, RefinementAggregateDictionaries) {
  for (bool huffman : {false, true}) {
    for (int rtmpl : {0, 1}) {
      for (bool withAggregate : {false, true}) {
        std::vector<Image> base;
        const DictSpec first = GlyphDictionary(base, 500);
        DictSpec d;
        d.huffman = huffman;
        d.dwSel = 1;
        d.refagg = true;
        d.rtmpl = rtmpl;
        std::vector<Image> all = base;
        std::mt19937 rng(uint32_t(600 + rtmpl));
        std::vector<NewSymbol> cls;
        for (int i = 0; i < 5; ++i) {
          NewSymbol s;
          const Image& ref = all[size_t(rng() % all.size())];
          s.refId = uint32_t(&ref - all.data());
          s.rdx = int64_t(rng() % 3) - 1;
          s.img = Image(ref.w + 1, 10);
          for (int y = 0; y < 10; ++y)
            for (int x = 0; x < s.img.w; ++x) s.img.set(x, y, ref.at(x - s.rdx, y - s.rdy) ^ int(rng() % 9 == 0));
          cls.push_back(s);
          all.push_back(s.img);
        }
        if (withAggregate) {
          // An aggregate of three earlier symbols side by side, the middle one refined.
          NewSymbol agg;
          agg.instances = 3;
          Strip strip;
          strip.dt = 1;
          agg.aggregate.firstDt = 1;
          int64_t width = 0;
          for (int i = 0; i < 3; ++i) {
            Instance in;
            in.id = uint32_t(2 + i * 4);
            in.s = i == 0 ? 0 : 2;
            if (i == 1) {
              Refine r;
              r.target = all[in.id];
              r.target.set(0, 0, 1 - r.target.at(0, 0));
              in.refine = r;
            }
            width += all[in.id].w + (i ? 1 : 0);
            strip.instances.push_back(in);
          }
          agg.aggregate.strips = {strip};
          agg.img = Image(int(width), 10);
          int64_t x = 0;
          for (const auto& in : strip.instances) {
            x += in.s;
            const Image& bm = in.refine ? in.refine->target : all[in.id];
            Place(agg.img, bm, x, 0, 0);
            x += bm.w - 1;
          }
          cls.push_back(agg);
        }
        d.classes = {cls};
        d.numExported = uint32_t(cls.size());
        d.exportRuns = {12, d.numExported};
        std::vector<Image> exported;
        for (const auto& s : cls) exported.push_back(s.img);

        TextSpec text;
        text.firstDt = 1;
        Strip line;
        line.dt = 13;
        for (uint32_t i = 0; i < d.numExported; ++i) {
          Instance in;
          in.id = i;
          in.s = i == 0 ? 1 : 3;
          line.instances.push_back(in);
        }
        text.strips = {line};
        const Bytes data =
            PageStream(120, 30,
                       {Seg(1, 0, SymbolDictionaryData(first, {})), Seg(2, 0, SymbolDictionaryData(d, base), {1}),
                        Seg(3, 6, TextRegionData(text, 120, 30, 0, 0, 0, exported), {2})});
        SCOPED_TRACE(testing::Message() << "huffman " << huffman << " template " << rtmpl << " aggregate "
                                        << withAggregate);
        ExpectDecodes(data, RenderText(text, exported, 120, 30), Bytes(), !huffman && !(withAggregate && rtmpl == 0));
      }
    }
  }
}

TEST(JBIG2TextTest, DictionaryInGlobals) {
  std::vector<Image> symbols;
  const DictSpec dict = GlyphDictionary(symbols, 700);
  const TextSpec text = Lines(0);
  const Bytes globals = Frame(Seg(5, 0, SymbolDictionaryData(dict, {}), {}, 0));
  const Bytes data = PageStream(70, 60, {Seg(10, 6, TextRegionData(text, 70, 60, 0, 0, 0, symbols), {5})});
  ExpectDecodes(data, RenderText(text, symbols, 70, 60), globals);
  // Without the globals the text region has no dictionary and places nothing.
  const auto alone = DecodeOurs(data);
  ASSERT_TRUE(alone);
  EXPECT_TRUE(*alone == Image(70, 60));
}

TEST(JBIG2TextTest, RetainedStatisticsCarryOver) {
  std::vector<Image> a, b;
  DictSpec first = GlyphDictionary(a, 800);
  first.ccRetained = true;
  DictSpec second = GlyphDictionary(b, 900);
  second.ccUsed = true;
  second.exportRuns = {12, 12};
  Contexts shared;
  const Bytes d1 = SymbolDictionaryData(first, {}, &shared);
  const Bytes d2 = SymbolDictionaryData(second, a, &shared);
  TextSpec text = Lines(0);
  const Bytes data =
      PageStream(70, 60, {Seg(1, 0, d1), Seg(2, 0, d2, {1}), Seg(3, 6, TextRegionData(text, 70, 60, 0, 0, 0, b), {2})});
  // jbig2dec 0.19 does not keep coding statistics between dictionaries.
  ExpectDecodes(data, RenderText(text, b, 70, 60), Bytes(), false);
}

TEST(JBIG2TextTest, SymbolIdsBeyondTheCountPlaceNothing) {
  std::vector<Image> symbols;
  const DictSpec dict = GlyphDictionary(symbols, 1000);
  TextSpec text = Lines(0);
  // Symbol codes have 4 bits for 12 symbols: IDs 12 to 15 exist in the code but not in the dictionary.
  text.strips[1].instances[2].id = 14;
  const Bytes data = PageStream(
      70, 60,
      {Seg(1, 0, SymbolDictionaryData(dict, {})), Seg(2, 6, TextRegionData(text, 70, 60, 0, 0, 0, symbols), {1})});
  const auto ours = DecodeOurs(data);
  ASSERT_TRUE(ours);
  // The same placement with that instance left out and the strip's position not moved by it.
  TextSpec without = text;
  auto& ins = without.strips[1].instances;
  ins[3].s += ins[2].s + without.dsOffset;
  ins.erase(ins.begin() + 2);
  EXPECT_TRUE(*ours == RenderText(without, symbols, 70, 60));
}

TEST(JBIG2TextTest, UserTablesAreRefused) {
  std::vector<Image> symbols;
  const DictSpec dict = GlyphDictionary(symbols, 1100);
  TextSpec text = Lines(0);
  text.huffman = true;
  text.codeLengths.assign(12, 4);
  Bytes region = TextRegionData(text, 70, 60, 0, 0, 0, symbols);
  region[17 + 2 + 1] = char(region[17 + 2 + 1] | 3);  // SB_HUFF_FS = 3: a table from a tables segment
  const Image img = RandomImage(10, 10, 1);
  const Bytes data = PageStream(70, 60,
                                {Seg(1, 0, SymbolDictionaryData(dict, {})), Seg(2, 6, region, {1}),
                                 Seg(3, 38, GenericRegionData(img, 0, 0, 0, 0, kNominalAt[0], false))});
  // The text region is left out; decoding goes on.
  const auto ours = DecodeOurs(data);
  ASSERT_TRUE(ours);
  Image expected(70, 60);
  Place(expected, img, 0, 0, 0);
  EXPECT_TRUE(*ours == expected);
}

TEST(JBIG2TextTest, SymbolLimit) {
  std::vector<Image> symbols;
  const DictSpec dict = GlyphDictionary(symbols, 1200);
  const TextSpec text = Lines(0);
  const Bytes data = PageStream(
      70, 60,
      {Seg(1, 0, SymbolDictionaryData(dict, {})), Seg(2, 6, TextRegionData(text, 70, 60, 0, 0, 0, symbols), {1})});
  // 12 symbols are over the limit: the dictionary fails and the text region is left out.
  const auto ours = DecodeOurs(data, {}, pdfbase::TJBIG2Limits{int64_t(256) << 20, 11});
  ASSERT_TRUE(ours);
  EXPECT_TRUE(*ours == Image(70, 60));
}

TEST(JBIG2TextTest, TextRegionGrowsPageOfUnknownHeight) {
  // A striped page of unknown height takes in a text region that reaches below it, as it does a
  // generic region; the rows are not lost.
  std::vector<Image> symbols;
  DictSpec d;
  NewSymbol s;
  s.img = Glyph(8, 20, 1300);
  symbols.push_back(s.img);
  d.classes = {{s}};
  d.exportRuns = {0, 1};
  d.numExported = 1;
  TextSpec t;
  t.firstDt = 1;
  Strip strip;
  strip.dt = 11;  // the symbol's top at row 10
  Instance in;
  in.s = 2;
  strip.instances = {in};
  t.strips = {strip};
  Segment page = Seg(0, 48, PageInfo(32, 0xFFFFFFFFu, 0, 0x8000 | 16));
  const Bytes data = Concat({page, Seg(1, 0, SymbolDictionaryData(d, {})),
                             Seg(2, 6, TextRegionData(t, 30, 40, 0, 0, 0, symbols), {1}), Seg(3, 49, Bytes())});
  Image expected(32, 40);
  Place(expected, RenderText(t, symbols, 30, 40), 0, 0, 0);
  ExpectDecodes(data, expected);
}

// What the page says of its damage; none without a page.
std::optional<std::string> DamageOf(const Bytes& Data) {
  pdfbase::TJBIG2Page page;
  if (!pdfbase::DecodeJBIG2Page(reinterpret_cast<const uint8_t*>(Data.data()), Data.size(), nullptr, 0, page))
    return std::nullopt;
  return page.damage;
}

// A text region cut short or damaged keeps the rows drawn above the damage (Mangle), and a cut says
// where the page lost its data: in the text region itself when the cut falls inside its data.
TEST(JBIG2TextTest, TruncatedAndCorrupted) {
  std::vector<Image> symbols;
  uint32_t seed = 1400;
  for (bool huffman : {false, true}) {
    SCOPED_TRACE(huffman ? "Huffman" : "arithmetic");
    symbols.clear();
    DictSpec dict = GlyphDictionary(symbols, 1400, huffman);
    dict.huffman = huffman;
    TextSpec text = Lines(1);
    text.huffman = huffman;
    text.refine = true;
    text.codeLengths.assign(12, 4);
    Refine r;
    r.rdw = 1;
    r.target = Image(symbols[text.strips[0].instances[0].id].w + 1, symbols[text.strips[0].instances[0].id].h);
    text.strips[0].instances[0].refine = r;
    const Bytes data = PageStream(
        80, 70,
        {Seg(1, 0, SymbolDictionaryData(dict, {})), Seg(2, 6, TextRegionData(text, 70, 60, 0, 0, 0, symbols), {1})});
    Mangle(data, Bytes(), seed++);
    EXPECT_EQ(DamageOf(data), "");
    // The end-of-page segment is 11 bytes, the text region's header 12 (it refers to one segment),
    // the page information 30 in all. A stream that ends where a segment ends is whole (an embedded
    // stream may leave out the end of its page); one cut inside a segment says which, and in the
    // text region's own words when its symbols ran out.
    const size_t regionEnd = data.size() - 11;
    const size_t regionStart = regionEnd - TextRegionData(text, 70, 60, 0, 0, 0, symbols).size();
    const size_t ends[] = {30, regionStart - 12, regionEnd};
    int textRegionWords = 0;
    for (size_t cut = 1; cut < data.size(); ++cut) {
      const std::optional<std::string> damage = DamageOf(data.substr(0, cut));
      if (!damage) continue;  // no page yet
      if (std::find(std::begin(ends), std::end(ends), cut) != std::end(ends)) {
        EXPECT_EQ(*damage, "") << "cut at " << cut;
        continue;
      }
      EXPECT_NE(*damage, "") << "cut at " << cut;
      if (cut > regionStart && cut < regionEnd) {
        EXPECT_EQ(damage->rfind("segment 2: ", 0), 0u) << "cut at " << cut << ": " << *damage;
        textRegionWords += damage->find("the text region") != std::string::npos;
      }
    }
    EXPECT_GT(textRegionWords, 20);
    // The dictionary in the globals: damage in either stream.
    const Bytes globals = Frame(Seg(5, 0, SymbolDictionaryData(dict, {}), {}, 0));
    const Bytes page = PageStream(80, 70, {Seg(10, 6, TextRegionData(text, 70, 60, 0, 0, 0, symbols), {5})});
    Mangle(page, globals, seed++);
  }
}

TEST(JBIG2TextTest, ExportCountsThatDisagreeWithTheFlags) {
  // Declared 10 exports, flags for 12: the first 10 only. Declared 13, more than the dictionary has:
  // the dictionary fails and the region that uses it is left out.
  for (uint32_t declared : {10u, 13u}) {
    std::vector<Image> symbols;
    DictSpec dict = GlyphDictionary(symbols, 1500);
    dict.numExported = declared;
    TextSpec text = Lines(0);
    for (auto& strip : text.strips)
      for (auto& in : strip.instances) in.id %= 10;
    text.strips[0].instances[1].id = 11;
    const Bytes data = PageStream(
        70, 60,
        {Seg(1, 0, SymbolDictionaryData(dict, {})), Seg(2, 6, TextRegionData(text, 70, 60, 0, 0, 0, symbols), {1})});
    const auto ours = DecodeOurs(data);
    ASSERT_TRUE(ours);
    if (declared == 13) {
      EXPECT_TRUE(*ours == Image(70, 60));
      continue;
    }
    // Symbol codes have 4 bits either way; ID 11 lies beyond the 10 symbols: nothing is placed for it
    // and the strip's position does not move.
    TextSpec without = text;
    auto& ins = without.strips[0].instances;
    ins[2].s += ins[1].s + without.dsOffset;
    ins.erase(ins.begin() + 1);
    EXPECT_TRUE(*ours == RenderText(without, symbols, 70, 60));
  }
}

}  // namespace
