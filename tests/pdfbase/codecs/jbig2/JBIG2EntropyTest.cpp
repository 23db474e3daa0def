// JBIG2 decoder internals: the reader, the arithmetic and Huffman decoders, the standard tables and
// the bitmap combination operators.
#include <gtest/gtest.h>

#include <random>

#include "pdfbase/codecs/jbig2/JBIG2Bitmap.h"
#include "tests/pdfbase/codecs/jbig2/JBIG2TestEncoder.h"

namespace {

using namespace pdfbase::jbig2;
using jbig2test::BitWriter;
using jbig2test::Bytes;
using jbig2test::MQEncoder;

// Passes on just a pointer and a size, so the tests keep B in a named variable for as long as they
// use the reader.
TStreamReader ReaderOn(const Bytes& B) { return TStreamReader(reinterpret_cast<const uint8_t*>(B.data()), B.size()); }

TEST(JBIG2ReaderTest, BitsBytesAndTheEnd) {
  const Bytes b("\xA5\x3C\x01", 3);
  TStreamReader r = ReaderOn(b);
  // 0xA5 is 1010 0101: four bits give 0xA and the next bit is 0. Align then drops the remaining
  // 101, so that 0x3C is read as a whole byte.
  EXPECT_EQ(r.ReadBits(4), 0xAu);
  EXPECT_EQ(r.ReadBit(), 0);
  r.Align();
  EXPECT_EQ(r.ReadByte(), 0x3C);
  EXPECT_EQ(r.ReadBits(3), 0u);
  EXPECT_EQ(r.ReadByte(), 0);  // the partly read byte is skipped: past the end now
  // Reads beyond the data give zeros instead of failing, so a caller has to look at pastEnd to
  // tell them from real zeros.
  EXPECT_TRUE(r.pastEnd);
  EXPECT_EQ(r.ReadUInt32(), 0u);
  EXPECT_EQ(r.ReadBit(), 0);
  EXPECT_TRUE(r.AtEnd());
}

TEST(JBIG2HuffmanTest, StandardTablesAreCompletePrefixCodes) {
  for (int n = 1; n <= 15; ++n) {
    const THuffmanTable& t = StandardHuffmanTable(n);
    double kraft = 0;
    // A code of length n takes up 1/2^n of all bit patterns. A sum of 1 means that no pattern is
    // left without a row. The terms are powers of two, so the sum is exact in a double.
    for (const auto& r : t.rows) kraft += 1.0 / double(uint64_t(1) << r.prefixLength);
    EXPECT_DOUBLE_EQ(kraft, 1.0) << "table B." << n;
    for (size_t i = 0; i < t.rows.size(); ++i)
      for (size_t j = 0; j < t.rows.size(); ++j) {
        // Only pairs with the shorter or equally long code first are compared; the other order of
        // the loops covers the rest.
        if (i == j || t.rows[i].prefixLength > t.rows[j].prefixLength) continue;
        const int shift = t.rows[j].prefixLength - t.rows[i].prefixLength;
        // Cuts the longer code to the length of the shorter one: 110 against 10 becomes 11 against
        // 10, so they differ. With equal lengths the shift is 0, and duplicate codes are caught as
        // well.
        EXPECT_NE(t.rows[j].code >> shift, t.rows[i].code) << "table B." << n << " rows " << i << ", " << j;
      }
  }
}

TEST(JBIG2HuffmanTest, TableB3UpperAndLowerRanges) {
  BitWriter w;
  // An offset of 0 after the upper and lower range codes gives the bounds themselves, 75 and -257.
  // The out-of-band code has no offset bits; if the decoder took any, the value after it would
  // come out wrong.
  w.Put(0x7E, 7);  // 1111110: upper range
  w.Put(0, 32);
  w.Put(0xFF, 8);  // 11111111: lower range
  w.Put(0, 32);
  w.Put(0x3E, 6);  // 111110: out-of-band
  w.Put(0xFE, 8);  // 11111110: -256 .. -1
  w.Put(0x7F, 8);
  const Bytes b = w.Done();
  TStreamReader r = ReaderOn(b);
  THuffmanDecoder d;
  d.reader = &r;
  int64_t v = 0;
  ASSERT_TRUE(d.DecodeInt(StandardHuffmanTable(3), v));
  EXPECT_EQ(v, 75);
  ASSERT_TRUE(d.DecodeInt(StandardHuffmanTable(3), v));
  EXPECT_EQ(v, -257);
  EXPECT_FALSE(d.DecodeInt(StandardHuffmanTable(3), v));
  ASSERT_TRUE(d.DecodeInt(StandardHuffmanTable(3), v));
  // The eight offset bits count up from the low end of the row: -256 + 127 = -129.
  EXPECT_EQ(v, -256 + 0x7F);
}

TEST(JBIG2HuffmanTest, RoundTripEveryTable) {
  std::mt19937 rng(5);
  for (int n = 1; n <= 15; ++n) {
    const THuffmanTable& t = StandardHuffmanTable(n);
    std::vector<int64_t> values;
    std::vector<bool> oob;
    for (const auto& row : t.rows) {
      for (int k = 0; k < 3; ++k) {
        const bool isOob = row.kind == THuffmanRowKind::OutOfBand;
        // For a lower range row rangeLow is its highest value, and the offset is subtracted; for
        // the other rows it is added.
        int64_t v = row.rangeLow;
        // A row without offset bits has rangeLength 0, and the remainder by 1 keeps v at rangeLow.
        if (row.kind == THuffmanRowKind::Normal) v += int64_t(rng() % (uint64_t(1) << row.rangeLength));
        if (row.kind == THuffmanRowKind::Lower) v -= int64_t(rng() % 100000);
        if (row.kind == THuffmanRowKind::Upper) v += int64_t(rng() % 100000);
        values.push_back(v);
        oob.push_back(isOob);
      }
    }
    BitWriter w;
    // The values go into one stream without gaps, so a code read with the wrong length also spoils
    // the values after it.
    for (size_t i = 0; i < values.size(); ++i) jbig2test::PutHuffman(w, t, values[i], oob[i]);
    const Bytes b = w.Done();
    TStreamReader r = ReaderOn(b);
    THuffmanDecoder d;
    d.reader = &r;
    for (size_t i = 0; i < values.size(); ++i) {
      int64_t v = 0;
      // DecodeInt returns false for out-of-band. The value stored for such a row is only a filler
      // and is not compared.
      ASSERT_EQ(d.DecodeInt(t, v), !oob[i]) << "table B." << n << " value " << i;
      if (!oob[i]) {
        EXPECT_EQ(v, values[i]) << "table B." << n;
      }
    }
  }
}

TEST(JBIG2HuffmanTest, CodeTableFromPrefixLengths) {
  // The lengths belong to the values 0 to 3, and length 0 means that a value gets no code. Shorter
  // codes come first, then smaller values: 3 gets 0, 0 gets 10 and 2 gets 11.
  const THuffmanTable t = BuildCodeTable({2, 0, 2, 1});
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(t.rows[0].rangeLow, 3);
  EXPECT_EQ(t.rows[0].code, 0u);
  EXPECT_EQ(t.rows[0].prefixLength, 1);
  EXPECT_EQ(t.rows[1].rangeLow, 0);
  EXPECT_EQ(t.rows[1].code, 2u);
  EXPECT_EQ(t.rows[2].rangeLow, 2);
  EXPECT_EQ(t.rows[2].code, 3u);
  // Bits that match no row, like out-of-band, give no value.
  const THuffmanTable sparse = BuildCodeTable({2, 2});
  // Two codes of length 2 take only 00 and 01, so the leading 11 matches neither.
  const Bytes ones("\xFF", 1);
  TStreamReader r = ReaderOn(ones);
  THuffmanDecoder d;
  d.reader = &r;
  int64_t v = 0;
  EXPECT_FALSE(d.DecodeInt(sparse, v));
}

TEST(JBIG2ArithmeticTest, IntegersAndSymbolIdsRoundTrip) {
  // Many of these sit at the edges of the coding ranges, such as 3 and 4, 83 and 84 or 4435 and
  // 4436. The last is 4436 + 2^32 - 1, the largest 32-bit offset in the top range, and needs an
  // int64_t.
  const int64_t values[] = {0,   1,    -1,   3,    4,      -19,           20,          83, 84,
                            339, -340, 4435, 4436, 100000, -4000000000LL, 4294971731LL};
  MQEncoder e;
  jbig2test::Contexts cx(7);
  // The statistics adapt with each value, so the decoder must ask for the same kinds of values in
  // the same order as they are coded here.
  for (int64_t v : values) e.EncodeInt(cx.I(IADW), v);
  e.EncodeInt(cx.I(IADW), 0, true);
  // The symbol ids are 7 bits long, so 0 and 127 are the smallest and the largest. They go into
  // the same coded data as the integers but use statistics of their own.
  for (uint32_t id : {0u, 5u, 127u, 64u}) e.EncodeIAID(cx.iaid, id, 7);
  const Bytes b = e.Finish();
  TArithmeticDecoder d;
  d.ResetIntStats(7);
  d.Start(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  for (int64_t v : values) {
    int64_t got = 0;
    ASSERT_TRUE(d.DecodeInt(IADW, got));
    EXPECT_EQ(got, v);
  }
  int64_t got = 0;
  EXPECT_FALSE(d.DecodeInt(IADW, got)) << "a negative zero is out-of-band";
  for (uint32_t id : {0u, 5u, 127u, 64u}) EXPECT_EQ(d.DecodeIAID(7), id);
  EXPECT_FALSE(d.Exhausted());
}

TEST(JBIG2ArithmeticTest, MarkerStopsTheInput) {
  // After 0xFF and a byte above 0x8F nothing more is taken: what follows the marker cannot matter.
  MQEncoder e;
  std::vector<uint8_t> stats(16);
  std::mt19937 rng(9);
  std::vector<int> bits(400);
  // About one bit in five is 1, so the statistics have a bias to adapt to.
  for (auto& bit : bits) bit = int(rng() % 5 == 0);
  for (int bit : bits) e.Encode(stats, 3, bit);
  const Bytes coded = e.Finish();  // ends with 0xFF 0xAC
  // The second tail starts with a zero byte, which is why its length is given.
  for (const Bytes& tail : {Bytes(), Bytes("\x00\x12\x34", 3), Bytes(64, '\x55')}) {
    const Bytes data = coded + tail;
    TArithmeticDecoder d;
    // Each tail starts from zeroed statistics, as the encoder did; states left from the round
    // before would give other bits.
    TArithmeticDecoderStats s(16);
    d.Start(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    for (size_t i = 0; i < bits.size(); ++i) ASSERT_EQ(d.DecodeBit(s.states.data(), 3), bits[i]) << i;
    // Decoding on past the end feeds 1 bits and soon counts as exhausted.
    for (int i = 0; i < 20000 && !d.Exhausted(); ++i) d.DecodeBit(s.states.data(), 3);
    EXPECT_TRUE(d.Exhausted());
  }
}

TEST(JBIG2ArithmeticTest, StatisticsResetAndReuse) {
  TArithmeticDecoder d;
  d.ResetGenericStats(1, nullptr);
  // The size is one state per value of the template's context: 13 pixels for template 1, 16 for
  // template 0, and 10 for refinement template 1 below.
  EXPECT_EQ(d.genericStats.Size(), size_t(1) << 13);
  d.genericStats.states[5] = 9;
  // Copy gives statistics of their own, which the reset that follows does not touch.
  const auto kept = d.genericStats.Copy();
  d.ResetGenericStats(1, nullptr);
  EXPECT_EQ(d.genericStats.states[5], 0);
  d.ResetGenericStats(1, kept.get());
  EXPECT_EQ(d.genericStats.states[5], 9);
  d.ResetGenericStats(0, kept.get());  // a different size: not reused
  EXPECT_EQ(d.genericStats.Size(), size_t(1) << 16);
  EXPECT_EQ(d.genericStats.states[5], 0);
  d.ResetRefinementStats(1, nullptr);
  EXPECT_EQ(d.refinementStats.Size(), size_t(1) << 10);
  d.ResetIntStats(3);
  // An id length of 3 gives 1 << (3 + 1) = 16 states.
  EXPECT_EQ(d.symbolIdStats.Size(), size_t(16));
}

// Combination against a pixel-by-pixel reference, at every bit alignment and with clipping.
TEST(JBIG2BitmapTest, CombineMatchesPixelByPixel) {
  // Bitmaps give their pixels back to the factory's count when they go, so the factory is declared
  // first and outlives them.
  TJBIG2BitmapFactory factory;
  std::mt19937 rng(77);
  auto random = [&](int w, int h) {
    auto b = factory.Create(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b->SetPixel(x, y, int(rng() % 2));
    return b;
  };
  for (int round = 0; round < 300; ++round) {
    const int tw = 1 + int(rng() % 40), th = 1 + int(rng() % 6), sw = 1 + int(rng() % 30), sh = 1 + int(rng() % 6);
    auto target = random(tw, th);
    auto source = random(sw, sh);
    const int op = int(rng() % 6);
    // With x from -25 to 34 and y from -4 to 5 the source can hang over any edge of the target or
    // miss it altogether.
    const int64_t x = int64_t(rng() % 60) - 25, y = int64_t(rng() % 10) - 4;
    auto expected = factory.Create(tw, th);
    for (int j = 0; j < th; ++j)
      for (int i = 0; i < tw; ++i) {
        int t = target->GetPixel(i, j);
        if (i - x >= 0 && i - x < sw && j - y >= 0 && j - y < sh) {
          const int s = source->GetPixel(i - x, j - y);
          // Operator 5 leaves the target as it is, just as the pixels outside the source are left.
          t = op == 0 ? (s | t) : op == 1 ? (s & t) : op == 2 ? (s ^ t) : op == 3 ? int(s == t) : op == 4 ? s : t;
        }
        expected->SetPixel(i, j, t);
      }
    TJBIG2Bitmap::Combine(*target, *source, x, y, op);
    // This compares whole bytes, so the unused bits at the end of each row have to agree too.
    ASSERT_EQ(target->data, expected->data) << "round " << round << " op " << op << " at " << x << "," << y;
  }
}

TEST(JBIG2BitmapTest, FillGrowSliceKeepPaddingClear) {
  TJBIG2BitmapFactory factory;
  auto b = factory.Create(13, 2);
  b->Fill(1);
  // 13 pixels take two bytes a row. The second holds five of them in its high bits, and its low
  // three bits stay 0 even when filling with 1.
  EXPECT_EQ(b->data, (std::vector<uint8_t>{0xFF, 0xF8, 0xFF, 0xF8}));
  b->Grow(3, 1);
  EXPECT_EQ(b->height, 3);
  EXPECT_EQ(b->Row(2)[1], 0xF8);
  // Pixel 12 is the last used bit of the second byte, so 0xF8 becomes 0xF0, and the copy carries
  // that into row 2.
  b->SetPixel(12, 0, 0);
  b->CopyRow(0, 2);
  EXPECT_EQ(b->Row(2)[1], 0xF0);
  auto s = b->Slice(3, 0, 10, 3);
  EXPECT_EQ(s->Row(0)[0], 0xFF);
  EXPECT_EQ(s->Row(0)[1], 0x80);  // pixel 12 is white, pixel 13 lies outside
  EXPECT_EQ(b->GetPixel(-1, 0), 0);
  EXPECT_EQ(b->GetPixel(0, 3), 0);
}

TEST(JBIG2BitmapTest, FactoryLimits) {
  TJBIG2BitmapFactory factory;
  factory.maxImagePixels = 1000;
  factory.maxLivePixels = 4000;
  // The limit itself is allowed: 10 x 100 is exactly 1000 pixels, and one more row is too many.
  EXPECT_TRUE(factory.Fits(10, 100));
  EXPECT_FALSE(factory.Fits(10, 101));
  EXPECT_FALSE(factory.Fits(-1, 1));
  EXPECT_THROW(factory.Create(1001, 1), TJBIG2Abort);
  std::vector<std::unique_ptr<TJBIG2Bitmap>> kept;
  for (int i = 0; i < 2; ++i) kept.push_back(factory.Create(30, 30));
  EXPECT_THROW(factory.Create(30, 30), TJBIG2Abort) << "the live pixels together stay bounded";
  kept.clear();
  EXPECT_EQ(factory.livePixels, 0);
  auto grown = factory.Create(10, 10);
  // Growing is held to the same image limit as creating: 101 rows of 10 pixels are 1010.
  EXPECT_THROW(grown->Grow(101, 0), TJBIG2Abort);
}

}  // namespace
