// JBIG2 decoder: the public interface, page composition and generic, refinement and halftone regions,
// on streams built by the test encoder and checked against the source images and jbig2dec.
#include <gtest/gtest.h>

#include "pdfbase/codecs/jbig2/JBIG2.h"
#include "tests/pdfbase/codecs/jbig2/JBIG2TestSupport.h"

namespace {

using namespace jbig2test;

// ---------------------------------------------------------------------------------------------
// Generic regions

struct GenericCase {
  // Number of the generic region template, 0 to 3; it also picks the row of kNominalAt.
  int tmpl;
  // Typical prediction: a coded flag per row tells whether the row repeats the one above it.
  bool tpgdon;
  // When false, the adaptive pixels are moved away from their nominal places.
  bool nominalAt;
  int w, h;
};

class JBIG2Generic : public ::testing::TestWithParam<GenericCase> {};

TEST_P(JBIG2Generic, DecodesLosslessly) {
  const GenericCase c = GetParam();
  // The seed depends on the template and the width, so a failing case can be repeated with the
  // same image.
  const Image img = RandomImage(c.w, c.h, uint32_t(c.tmpl * 100 + c.w));
  // Four x, y pairs. Template 0 uses all of them, the other templates only the first.
  int at[8];
  std::copy(kNominalAt[c.tmpl], kNominalAt[c.tmpl] + 8, at);
  if (!c.nominalAt) {
    // Positions unlike the nominal ones show that the decoder takes them from the segment. Each
    // lies in a row above or to the left in the same row, since only such pixels are decoded
    // already.
    const int custom[8] = {-2, -1, 4, -2, -5, -1, 1, -3};
    std::copy(custom, custom + 8, at);
  }
  const Bytes data =
      PageStream(uint32_t(c.w), uint32_t(c.h), {Seg(1, 38, GenericRegionData(img, 0, 0, 0, c.tmpl, at, c.tpgdon))});
  ExpectDecodes(data, img);
}

// Each template runs with and without typical prediction and with moved adaptive pixels. Most
// widths are no multiple of 8, so rows end inside a byte, and widths 5 and 1 do not even fill one.
INSTANTIATE_TEST_SUITE_P(Templates, JBIG2Generic,
                         ::testing::Values(GenericCase{0, false, true, 131, 47}, GenericCase{0, true, true, 64, 33},
                                           GenericCase{1, false, true, 77, 31}, GenericCase{1, true, true, 9, 40},
                                           GenericCase{2, false, true, 100, 20}, GenericCase{2, true, true, 53, 53},
                                           GenericCase{3, false, true, 17, 70}, GenericCase{3, true, true, 200, 12},
                                           GenericCase{0, false, false, 61, 29}, GenericCase{0, true, false, 5, 30},
                                           GenericCase{1, true, false, 43, 22}, GenericCase{2, false, false, 31, 31},
                                           GenericCase{3, true, false, 90, 9}, GenericCase{0, true, true, 1, 1}));

TEST(JBIG2GenericTest, TypicalPredictionFirstRowIsWhite) {
  // The first row equal to the white row above it: its LTP flag is 1 and nothing of it is coded.
  Image img = RandomImage(40, 10, 7);
  // Blanks the random first row so that it matches the imaginary white row above the image.
  for (int x = 0; x < 40; ++x) img.set(x, 0, 0);
  const Bytes data = PageStream(40, 10, {Seg(1, 38, GenericRegionData(img, 0, 0, 0, 0, kNominalAt[0], true))});
  ExpectDecodes(data, img);
}

TEST(JBIG2GenericTest, MMRRegions) {
  // Runs of every length class, including the extended make-up codes (over 1792 pixels).
  for (int w : {1, 7, 64, 200, 3000, 5200}) {
    Image img = RandomImage(w, 12, uint32_t(w), 40);
    // One change of colour in the row: at width 5200 the white run is 1734 pixels and the black
    // one 3466, so the latter needs an extended make-up code. The next two rows are all white and
    // all black, which makes every pixel change from one to the other.
    for (int x = 0; x < w; ++x) img.set(x, 5, x > w / 3);
    for (int x = 0; x < w; ++x) img.set(x, 6, 0);
    for (int x = 0; x < w; ++x) img.set(x, 7, 1);
    // The data may end with or without an end-of-block code; the result must be the same.
    for (bool eob : {false, true}) {
      const Bytes data = PageStream(uint32_t(w), 12, {Seg(1, 38, MMRRegionData(img, 0, 0, 0, eob))});
      SCOPED_TRACE(w);
      ExpectDecodes(data, img);
    }
  }
}

TEST(JBIG2GenericTest, UnknownDataLengthEndsAtMarker) {
  const Image img = RandomImage(50, 20, 3);
  for (bool mmr : {false, true}) {
    Segment s =
        Seg(1, 38, mmr ? MMRRegionData(img, 0, 0, 0, true) : GenericRegionData(img, 0, 0, 0, 0, kNominalAt[0], false));
    // The segment header then gives no length, so the decoder has to find the end from the marker:
    // two zero bytes for MMR, 0xFF 0xAC for arithmetic data. The four bytes of the row count
    // follow it.
    s.unknownLength = true;
    if (mmr) s.data += Bytes("\0\0", 2);  // the arithmetic data already ends with 0xFF 0xAC
    PutU32(s.data, 20);                   // row count
    // A second region after it shows that decoding goes on where the first one ends.
    const Image second = RandomImage(10, 10, 4);
    // The second region starts at row 20, right below the first. It would be missing or damaged if
    // the decoder took too many or too few bytes for the first.
    const Bytes data =
        PageStream(50, 30, {s, Seg(2, 38, GenericRegionData(second, 5, 20, 0, 1, kNominalAt[1], false))});
    Image expected(50, 30);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 50; ++x) expected.set(x, y, img.at(x, y));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) expected.set(x + 5, y + 20, second.at(x, y));
    SCOPED_TRACE(mmr);
    ExpectDecodes(data, expected);
  }
}

TEST(JBIG2GenericTest, RowCountShortensRegion) {
  // The region says 40 rows, the data codes 25: the row count decides.
  const Image img = RandomImage(30, 25, 5);
  Segment s = Seg(1, 38, GenericRegionData(img, 0, 0, 0, 0, kNominalAt[0], false));
  // The region information starts with four bytes of width and four of height, high byte first, so
  // byte 7 is the low byte of the height. The 25 written there becomes 40.
  s.data[7] = 40;  // height field, low byte
  s.unknownLength = true;
  PutU32(s.data, 25);
  // Rows 25 to 39 are not coded and stay white.
  Image expected(30, 40);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 30; ++x) expected.set(x, y, img.at(x, y));
  ExpectDecodes(PageStream(30, 40, {s}), expected);
}

// ---------------------------------------------------------------------------------------------
// Page composition

TEST(JBIG2PageTest, CombinationOperatorsAndClipping) {
  const Image base = RandomImage(40, 30, 11, 50);
  const Image top = RandomImage(23, 17, 12, 50);
  for (int op = 0; op <= 5; ++op) {
    // The 23 x 17 image lies inside the page at the first position, hangs over its top left corner
    // at the second and over its bottom right corner at the third.
    for (auto [x, y] : {std::pair{5, 3}, std::pair{-7, -4}, std::pair{30, 20}}) {
      const Bytes data = PageStream(40, 30,
                                    {Seg(1, 38, GenericRegionData(base, 0, 0, 0, 0, kNominalAt[0], false)),
                                     Seg(2, 38, GenericRegionData(top, x, y, op, 2, kNominalAt[2], true))});
      // The base is drawn onto a white page with operator 0 (OR), which leaves it unchanged, so
      // expected can start as a copy of it.
      Image expected = base;
      for (int j = 0; j < top.h; ++j) {
        for (int i = 0; i < top.w; ++i) {
          // At the last two positions x + i and y + j also run outside the page, so this loop
          // relies on at and set coping with such coordinates.
          const int s = top.at(i, j), t = expected.at(x + i, y + j);
          const int r = op == 0   ? (s | t)
                        : op == 1 ? (s & t)
                        : op == 2 ? (s ^ t)
                        : op == 3 ? int(s == t)
                        : op == 4 ? s
                                  : t;
          expected.set(x + i, y + j, r);
        }
      }
      SCOPED_TRACE(testing::Message() << "op " << op << " at " << x << "," << y);
      // jbig2dec has no reference for operator 5 (it rejects it) nor for negative positions (it reads
      // them as unsigned).
      if (op == 5 || x < 0) {
        const auto ours = DecodeOurs(data);
        ASSERT_TRUE(ours);
        EXPECT_TRUE(*ours == expected);
      } else {
        ExpectDecodes(data, expected);
      }
    }
  }
}

TEST(JBIG2PageTest, DefaultPixelAndIntermediateRegions) {
  // An intermediate region does not reach the page by itself.
  const Image img = RandomImage(20, 20, 21);
  // Type 36 is an intermediate generic region. The last argument sets the default pixel to 1, so
  // the page starts out black and would show any pixels of the region that reached it.
  const Bytes data = PageStream(30, 30, {Seg(1, 36, GenericRegionData(img, 0, 0, 0, 0, kNominalAt[0], false))}, 1);
  Image expected(30, 30);
  std::fill(expected.px.begin(), expected.px.end(), 1);
  ExpectDecodes(data, expected, Bytes(), false);
}

TEST(JBIG2PageTest, StripedPageOfUnknownHeight) {
  // Height 0xFFFFFFFF, stripes of at most 16 rows: the page grows with the regions; the end-of-stripe
  // rows (the last one below the last region) do not count.
  const Image a = RandomImage(32, 16, 31), b = RandomImage(32, 16, 32);
  Segment page;
  page.type = 48;
  // The top bit says that the page is striped, and the low 15 bits give the largest stripe height,
  // 16.
  page.data = PageInfo(32, 0xFFFFFFFFu, 0, 0x8000 | 16);
  Segment stripe1 = Seg(3, 50, Bytes());
  // An end-of-stripe segment holds the number of the stripe's last row, counted from 0: 15 ends
  // the first 16 rows.
  PutU32(stripe1.data, 15);
  Segment stripe2 = Seg(5, 50, Bytes());
  // Row 39 would make a page of 40 rows, but the last region ends at row 31, so 32 rows are
  // expected.
  PutU32(stripe2.data, 39);
  const Bytes data =
      Concat({page, Seg(2, 38, GenericRegionData(a, 0, 0, 0, 0, kNominalAt[0], false)), stripe1,
              Seg(4, 38, GenericRegionData(b, 0, 16, 0, 0, kNominalAt[0], true)), stripe2, Seg(6, 49, Bytes())});
  Image expected(32, 32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) expected.set(x, y, a.at(x, y)), expected.set(x, y + 16, b.at(x, y));
  ExpectDecodes(data, expected);
}

TEST(JBIG2PageTest, OnlyPageOneIsDelivered) {
  const Image one = RandomImage(20, 10, 41), two = RandomImage(20, 10, 42);
  Segment p1 = Seg(0, 48, PageInfo(20, 10));
  Segment p2 = Seg(3, 48, PageInfo(20, 10));
  // The second page is complete, with its own page information, region and end of page, so nothing
  // but the page number keeps it from being delivered.
  p2.page = 2;
  Segment r2 = Seg(4, 38, GenericRegionData(two, 0, 0, 0, 0, kNominalAt[0], false));
  r2.page = 2;
  Segment e2 = Seg(5, 49, Bytes());
  e2.page = 2;
  const Bytes data = Concat(
      {p1, Seg(1, 38, GenericRegionData(one, 0, 0, 0, 0, kNominalAt[0], false)), Seg(2, 49, Bytes()), p2, r2, e2});
  const auto ours = DecodeOurs(data);
  ASSERT_TRUE(ours);
  // Both pages have the same size, so it is the pixels that tell which one came out.
  EXPECT_TRUE(*ours == one);
}

TEST(JBIG2PageTest, FileHeaderIgnoresGlobals) {
  const Image img = RandomImage(24, 12, 51);
  // The ID is followed by the flags: bit 0 set means sequential order, where each segment's data
  // comes right after its header. The number of pages follows as four bytes.
  Bytes file("\x97\x4A\x42\x32\x0D\x0A\x1A\x0A\x01", 9);
  PutU32(file, 1);
  file += PageStream(24, 12, {Seg(1, 38, GenericRegionData(img, 0, 0, 0, 0, kNominalAt[0], false))});
  file += Frame(Seg(9, 51, Bytes()));
  // A file with its own header needs no globals; if these were parsed all the same, they could
  // spoil the result.
  const Bytes junkGlobals = "garbage that is not a segment stream";
  const auto ours = DecodeOurs(file, junkGlobals);
  ASSERT_TRUE(ours);
  EXPECT_TRUE(*ours == img);
  if (const auto ref = DecodeJbig2dec(file, Bytes(), false, true)) {
    EXPECT_TRUE(*ref == *ours);
  }
}

TEST(JBIG2PageTest, RandomAccessFile) {
  const Image img = RandomImage(24, 12, 52);
  std::vector<Segment> segs = {Seg(0, 48, PageInfo(24, 12)),
                               Seg(1, 38, GenericRegionData(img, 0, 0, 0, 0, kNominalAt[0], false)),
                               Seg(2, 49, Bytes()), Seg(3, 51, Bytes())};
  // Flags of 0 mean random access order: all segment headers come first, then all the data.
  Bytes file("\x97\x4A\x42\x32\x0D\x0A\x1A\x0A\x00", 9);
  PutU32(file, 1);
  // Frame puts the data at the end, so cutting off that many bytes leaves just the header. The
  // data must follow in the order of the headers, as nothing else ties the two together.
  for (const auto& s : segs) file += Frame(s).substr(0, Frame(s).size() - s.data.size());
  for (const auto& s : segs) file += s.data;
  const auto ours = DecodeOurs(file);
  ASSERT_TRUE(ours);
  EXPECT_TRUE(*ours == img);
  if (const auto ref = DecodeJbig2dec(file, Bytes(), false, true)) {
    EXPECT_TRUE(*ref == *ours);
  }
}

TEST(JBIG2PageTest, GetLineAndFailures) {
  pdfbase::TVPLJBIG2Decoder d;
  EXPECT_FALSE(d.Decode({}));
  const Image img = RandomImage(13, 5, 61);
  const Bytes data = PageStream(13, 5, {Seg(1, 38, GenericRegionData(img, 0, 0, 0, 0, kNominalAt[0], false))});
  ASSERT_TRUE(d.Decode(pdfbase::TJBIG2ByteArray(data.begin(), data.end())));
  EXPECT_EQ(d.width, 13);
  EXPECT_EQ(d.height, 5);
  pdfbase::TJBIG2ByteArray line;
  for (int y = 0; y < 5; ++y) {
    ASSERT_TRUE(d.GetLine(y, line));
    // GetLine gives one byte per pixel, 0 or 1, not packed bits.
    for (int x = 0; x < 13; ++x) EXPECT_EQ(line[size_t(x)], img.at(x, y));
  }
  // The rows just outside the page fail, but line is still set to a full row of zeros, so no
  // pixels of an earlier row stay in it.
  for (int row : {-1, 5}) {
    EXPECT_FALSE(d.GetLine(row, line));
    EXPECT_EQ(line, pdfbase::TJBIG2ByteArray(13, 0));
  }
  // No page information for page 1, or an empty page: no result.
  EXPECT_FALSE(DecodeOurs(Concat({Seg(1, 38, GenericRegionData(img, 0, 0, 0, 0, kNominalAt[0], false))})));
  EXPECT_FALSE(DecodeOurs(PageStream(0, 5, {})));
}

TEST(JBIG2PageTest, PageOverTheLimitFails) {
  const pdfbase::TJBIG2Limits limits{10000, 1 << 20};
  // 100 x 100 is exactly the 10000 pixels allowed, and one more row is too many. The last size,
  // 10^10 pixels, does not fit in 32 bits, so the product has to be formed in a wider type.
  EXPECT_TRUE(DecodeOurs(PageStream(100, 100, {}), {}, limits));
  EXPECT_FALSE(DecodeOurs(PageStream(100, 101, {}), {}, limits));
  EXPECT_FALSE(DecodeOurs(PageStream(100000, 100000, {}), {}, limits));
  // A region over the limit ends decoding; the page keeps what came before.
  const Image img = RandomImage(10, 10, 71);
  const auto ours = DecodeOurs(
      PageStream(100, 100,
                 {Seg(1, 38, GenericRegionData(img, 0, 0, 0, 0, kNominalAt[0], false)),
                  Seg(2, 38, RegionInfo(200, 200, 0, 0, 0) + Bytes("\x00\x03\xff\xfd\xff\x02\xfe\xfe\xff\xac", 10))}),
      {}, limits);
  // The region of 200 x 200 is 40000 pixels and ends decoding, but the page before it was
  // accepted, so there is still a result.
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->at(3, 3), img.at(3, 3));
}

// ---------------------------------------------------------------------------------------------
// Refinement regions

TEST(JBIG2RefinementTest, RefinesThePageAndIntermediateRegions) {
  const Image base = RandomImage(48, 24, 81, 45);
  // The target differs from the base in at most 60 pixels, so the reference predicts it well, as
  // refinement expects.
  Image target = base;
  std::mt19937 rng(82);
  for (int i = 0; i < 60; ++i) target.set(int(rng() % 48), int(rng() % 24), int(rng() % 2));
  for (int tmpl : {0, 1}) {
    for (bool tpgron : {false, true}) {
      for (bool nominal : {true, false}) {
        // Refinement template 1 has no adaptive pixels, so there is nothing to move.
        if (tmpl == 1 && !nominal) continue;
        int at[4] = {-1, -1, -1, -1};
        // The first pair lies in the bitmap being decoded and so must point to a pixel already
        // known. The second lies in the reference, which is complete, so it may point down and to
        // the right.
        if (!nominal) at[0] = -2, at[1] = 0, at[2] = 1, at[3] = 1;
        auto refinement = [&](const Image& Ref, int Type, std::vector<uint32_t> Refs) {
          // Operator 4 replaces the page's pixels. With OR, pixels that the target turns white
          // would stay black from the base.
          Bytes d = RegionInfo(48, 24, 0, 0, 4);
          // Bit 0 is the template and bit 1 typical prediction. The adaptive pixels follow only
          // for template 0.
          PutU8(d, uint32_t(tmpl | (tpgron ? 2 : 0)));
          if (tmpl == 0) PutAt(d, at, 2);
          MQEncoder e;
          std::vector<uint8_t> stats(1 << 13);
          EncodeRefinement(e, stats, target, Ref, 0, 0, tmpl, at, tpgron);
          // With no segment in Refs the decoder refines the page itself, otherwise the region that
          // Refs names.
          return Seg(2, Type, d + e.Finish(), std::move(Refs));
        };
        SCOPED_TRACE(testing::Message() << "template " << tmpl << " tpgron " << tpgron << " nominal " << nominal);
        // Refining the page's own area.
        ExpectDecodes(PageStream(48, 24,
                                 {Seg(1, 38, GenericRegionData(base, 0, 0, 0, 0, kNominalAt[0], false)),
                                  refinement(base, 42, {})}),
                      target);
        // Refining an intermediate region.
        ExpectDecodes(PageStream(48, 24,
                                 {Seg(1, 36, GenericRegionData(base, 0, 0, 0, 0, kNominalAt[0], false)),
                                  refinement(base, 42, {1})}),
                      target, Bytes(), false);
      }
    }
  }
}

TEST(JBIG2RefinementTest, RefinesPartOfThePage) {
  // The reference is the page's area under the region only: pixels beside it read as 0. (jbig2dec
  // 0.19 lets the refinement see the page around the region, so it is no reference here.)
  const Image base = RandomImage(48, 24, 91, 45);
  Image target = base;
  std::mt19937 rng(92);
  for (int i = 0; i < 60; ++i) target.set(int(rng() % 48), int(rng() % 24), int(rng() % 2));
  for (int op : {0, 4}) {
    // At 3, 2 the region covers columns 3 to 42 and rows 2 to 21 of the 48 x 24 page, so page
    // pixels remain on every side of it.
    Image area(40, 20), wanted(40, 20);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) area.set(x, y, base.at(x + 3, y + 2)), wanted.set(x, y, target.at(x + 3, y + 2));
    Bytes d = RegionInfo(40, 20, 3, 2, op);
    // Flags 1 choose template 1 without typical prediction. It has no adaptive pixels, so none are
    // written and the encoder gets a null pointer.
    PutU8(d, 1);
    MQEncoder e;
    std::vector<uint8_t> stats(1 << 13);
    EncodeRefinement(e, stats, wanted, area, 0, 0, 1, nullptr, false);
    Image expected = base;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x)
        expected.set(x + 3, y + 2, op == 4 ? wanted.at(x, y) : (wanted.at(x, y) | base.at(x + 3, y + 2)));
    ExpectDecodes(
        PageStream(48, 24,
                   {Seg(1, 38, GenericRegionData(base, 0, 0, 0, 0, kNominalAt[0], false)), Seg(2, 42, d + e.Finish())}),
        expected, Bytes(), false);
  }
}

// ---------------------------------------------------------------------------------------------
// Pattern dictionaries and halftone regions

struct HalftoneCase {
  bool mmr;
  int tmpl;
  // Cells wholly outside the region are left out of the coded planes.
  bool skip;
  int patterns;
  int op;
  // The grid origin in 1/256 pixel, relative to the region; a negative one puts the first cells
  // partly outside.
  int32_t gridX, gridY;
  // The step from cell to cell in 1/256 pixel: 4 * 256 is one pattern width. A vectorY other than
  // 0 tilts the grid.
  uint16_t vectorX, vectorY;
};

class JBIG2Halftone : public ::testing::TestWithParam<HalftoneCase> {};

TEST_P(JBIG2Halftone, MatchesJbig2dec) {
  const HalftoneCase c = GetParam();
  const int pw = 4, ph = 3, gw = 14, gh = 11, rw = 50, rh = 40;
  // Patterns: g dots out of 12.
  Image collective(pw * c.patterns, ph);
  // Pattern g gets g * 12 / (patterns - 1) dots: with 8 patterns, pattern 3 gets 36 / 7 = 5. As 4
  // and 3 have no common factor, the two remainders reach each of the 12 pixels once, so no dot
  // falls on another. The max avoids a division by zero for a single pattern.
  for (int g = 0; g < c.patterns; ++g)
    for (int i = 0; i < g * 12 / std::max(1, c.patterns - 1); ++i)
      collective.set(g * pw + (i * 5) % pw, (i * 7) % ph, 1);
  Bytes dict;
  PutU8(dict, uint32_t((c.mmr ? 1 : 0) | (c.tmpl << 1)));
  PutU8(dict, pw);
  PutU8(dict, ph);
  PutU32(dict, uint32_t(c.patterns - 1));
  if (c.mmr) {
    dict += EncodeMMR(collective, false);
  } else {
    MQEncoder e;
    std::vector<uint8_t> stats(1 << 16);
    // The first adaptive pixel lies one pattern width to the left, at the same place in the
    // pattern before.
    const int at[8] = {-pw, 0, -3, -1, 2, -2, -2, -2};
    EncodeGeneric(e, stats, collective, c.tmpl, at, false);
    dict += e.Finish();
  }
  // Grey values and their Gray-coded bit planes.
  int bpp = 0;
  while ((1 << bpp) < c.patterns) ++bpp;
  std::mt19937 rng(uint32_t(c.patterns * 7 + c.tmpl));
  std::vector<int> gray(size_t(gw * gh));
  for (auto& g : gray) g = int(rng() % uint32_t(c.patterns));
  // The shift rounds down, for negative positions too: -700 / 256 is about -2.7 and gives -3.
  // Rounding towards zero would move such cells by a pixel.
  auto cellX = [&](int n, int m) { return (int64_t(c.gridX) + m * c.vectorY + n * c.vectorX) >> 8; };
  auto cellY = [&](int n, int m) { return (int64_t(c.gridY) + m * c.vectorX - n * c.vectorY) >> 8; };
  Image skip(gw, gh);
  if (c.skip) {
    for (int m = 0; m < gh; ++m)
      for (int n = 0; n < gw; ++n) {
        const int64_t x = cellX(n, m), y = cellY(n, m);
        // Only a cell with no pixel inside the region is skipped. This mask must match the one the
        // decoder works out from the grid, or the two would use different contexts and the rest of
        // the data would be misread.
        skip.set(n, m, x + pw <= 0 || x >= rw || y + ph <= 0 || y >= rh);
      }
  }
  Bytes region = RegionInfo(rw, rh, 3, 2, 0);
  // Bit 0 is MMR, bits 1 and 2 the template, bit 3 the skip flag, and the combination operator
  // starts at bit 4.
  PutU8(region, uint32_t((c.mmr ? 1 : 0) | (c.tmpl << 1) | (c.skip ? 8 : 0) | (c.op << 4)));
  PutU32(region, gw);
  PutU32(region, gh);
  PutU32(region, uint32_t(c.gridX));
  PutU32(region, uint32_t(c.gridY));
  PutU16(region, c.vectorX);
  PutU16(region, c.vectorY);
  MQEncoder e;
  std::vector<uint8_t> stats(1 << 16);
  // The segment does not carry these positions: both sides must derive the same ones from the
  // template.
  const int at[8] = {c.tmpl <= 1 ? 3 : 2, -1, -3, -1, 2, -2, -2, -2};
  // The highest plane comes first. 5 patterns need 3 planes; a single pattern needs none, and then
  // no data follows the header.
  for (int j = bpp - 1; j >= 0; --j) {
    Image plane(gw, gh);
    for (int m = 0; m < gh; ++m)
      for (int n = 0; n < gw; ++n) {
        // Skipped cells are not coded and decode as 0.
        const int g = gray[size_t(m * gw + n)];
        // Each plane holds its bit XORed with the next higher one. The value 5, binary 101, is
        // coded as 1, 1, 1: the top bit as it is, then 0 ^ 1 and 1 ^ 0.
        plane.set(n, m, skip.at(n, m) ? 0 : ((g >> j) ^ (g >> (j + 1))) & 1);
      }
    if (c.mmr) {
      // Each MMR plane ends with its own end-of-block code, while the arithmetic planes below
      // share one encoder and its statistics.
      region += EncodeMMR(plane, true);
    } else {
      EncodeGeneric(e, stats, plane, c.tmpl, at, false, c.skip ? &skip : nullptr);
    }
  }
  // Finished once after the last plane, because the arithmetic planes form one run of data.
  if (!c.mmr && bpp > 0) region += e.Finish();
  Image expected(60, 50);
  for (int m = 0; m < gh; ++m)
    for (int n = 0; n < gw; ++n) {
      if (skip.at(n, m)) continue;
      const int g = gray[size_t(m * gw + n)];
      for (int j = 0; j < ph; ++j)
        for (int i = 0; i < pw; ++i) {
          const int64_t x = cellX(n, m) + i, y = cellY(n, m) + j;
          // Patterns are clipped to the region, not to the page, which is larger.
          if (x < 0 || y < 0 || x >= rw || y >= rh) continue;
          const int s = collective.at(g * pw + i, j), t = expected.at(int(x) + 3, int(y) + 2);
          // The operator works inside the region, which starts out white and is then ORed onto the
          // white page. Drawing straight onto the page at 3, 2 therefore gives the same pixels.
          expected.set(int(x) + 3, int(y) + 2, c.op == 0 ? (s | t) : c.op == 2 ? (s ^ t) : s);
        }
    }
  const Bytes data = PageStream(60, 50, {Seg(1, 16, dict), Seg(2, 22, region, {1})});
  ExpectDecodes(data, expected);
}

// The cases cover the four templates and MMR, straight and tilted grids, origins outside the
// region, and pattern counts that are no power of two. The last has a single pattern, so each cell
// draws pattern 0 without any coded planes.
INSTANTIATE_TEST_SUITE_P(Grids, JBIG2Halftone,
                         ::testing::Values(HalftoneCase{false, 0, false, 8, 0, 0, 0, 4 * 256, 0},
                                           HalftoneCase{false, 1, true, 5, 0, -700, -300, 4 * 256, 0},
                                           HalftoneCase{false, 2, true, 16, 2, 100, 2000, 900, 300},
                                           HalftoneCase{false, 3, false, 2, 0, 0, 0, 3 * 256, 100},
                                           HalftoneCase{true, 0, false, 8, 0, 0, 0, 4 * 256, 0},
                                           HalftoneCase{true, 0, false, 11, 0, -1000, 500, 1000, 200},
                                           HalftoneCase{false, 0, false, 1, 0, 256, 256, 4 * 256, 0}));

}  // namespace
