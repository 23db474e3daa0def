#include <gtest/gtest.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pdfbase/codecs/Flate.h"
#include "tests/support/HexBytes.h"
#include "tests/support/TestSupport.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QM_TEST_ASAN)
#include <sanitizer/allocator_interface.h>
#endif

namespace pdfbase {
namespace {

using qmtest::Bytes;

// Text that compresses well but is not trivial.
std::string SampleText(size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  static const char* words[] = {"BT ", "/F1 12 Tf ", "72 712 Td ", "(Hello) Tj ", "ET\n", "0 0 1 rg ", "q ", "Q\n"};
  std::string s;
  while (s.size() < n) s += words[rng() % 8];
  s.resize(n);
  return s;
}

std::string RandomBytes(size_t n, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// zlib stream in several deflate blocks (a full flush between the parts).
std::string DeflateInBlocks(const std::vector<std::string>& parts) {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, 6), Z_OK);
  std::string out(1 << 20, '\0');
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(parts[i].data()));
    zs.avail_in = static_cast<uInt>(parts[i].size());
    deflate(&zs, i + 1 == parts.size() ? Z_FINISH : Z_FULL_FLUSH);
  }
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(FlateStore, AbcIsOneHandBuiltStoredBlock) {
  EXPECT_EQ(FlateStore("abc"),
            Bytes({0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0x02, 0x4D, 0x01, 0x27}));
  std::string out;
  FlateStore("abc", out);
  EXPECT_EQ(out, FlateStore("abc"));
}

TEST(FlateStore, Sizes) {
  EXPECT_EQ(FlateStore(""), "");
  const std::string big(65535, 'x');
  const std::string s = FlateStore(big);
  ASSERT_EQ(s.size(), 65535u + 11);
  EXPECT_EQ(s.substr(0, 7), Bytes({0x78, 0x01, 0x01, 0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(FlateDecompress(s), big);
  // From 65536 bytes on it is zlib's own level 0 stream.
  const std::string bigger(65536, 'y');
  const std::string z = FlateStore(bigger);
  EXPECT_EQ(z, CompressString(bigger, TCompressionLevel::clNone));
  EXPECT_GT(z.size(), bigger.size());
  EXPECT_EQ(FlateDecompress(z), bigger);
}

// Data handed over in pieces, as a picture's rows are made, gives the stream the same data gives
// whole, at every level above none and whatever the pieces; what the writer holds grows with it.
TEST(FlateWriter, PiecesGiveTheStreamOfTheWhole) {
  const std::string data = SampleText(200000) + RandomBytes(100000, 5) + std::string(300000, 'z');
  for (const auto level : {TCompressionLevel::clFastest, TCompressionLevel::clDefault, TCompressionLevel::clMax})
    for (const size_t piece : {size_t(1), size_t(7), size_t(6145), size_t(65536), data.size()}) {
      SCOPED_TRACE(std::to_string(int(level)) + " in pieces of " + std::to_string(piece));
      TFlateWriter writer(data.size(), level);
      size_t held = 0;
      for (size_t at = 0; at < data.size(); at += piece) {
        writer.Write(std::string_view(data).substr(at, piece));
        EXPECT_GE(writer.Held(), held);
        held = writer.Held();
      }
      EXPECT_GT(held, 0u);
      EXPECT_EQ(writer.Finish(), CompressString(data, level));
    }
}

// A writer with an output holds nothing and hands each compressor call's output on as it comes: the
// pieces make zlib's own stream of the data at that level (its window and memory, small data too),
// the last piece given with the finish or before it alike.
TEST(FlateWriter, AnOutputGetsZlibsOwnStreamAsItIsMade) {
  for (const std::string& data : {SampleText(200), SampleText(200000) + RandomBytes(150000, 9)})
    for (const int level : {-1, 1, 9})
      for (const bool lastWithFinish : {false, true}) {
        SCOPED_TRACE(std::to_string(data.size()) + " bytes at " + std::to_string(level));
        uLongf bound = compressBound(uLong(data.size()));
        std::string own(bound, '\0');
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(own.data()), &bound, reinterpret_cast<const Bytef*>(data.data()),
                            uLong(data.size()), level),
                  Z_OK);
        own.resize(bound);
        std::string out;
        size_t pieces = 0, largest = 0;
        TFlateWriter writer(level, [&](const char* Bytes, size_t Count) {
          out.append(Bytes, Count);
          ++pieces;
          largest = std::max(largest, Count);
        });
        const std::string_view all(data);
        const size_t last = lastWithFinish ? 5000 : 0;
        for (size_t at = 0; at + last < all.size(); at += 6145)
          writer.Write(all.substr(at, std::min<size_t>(6145, all.size() - last - at)));
        EXPECT_EQ(writer.Held(), 0u);
        EXPECT_EQ(writer.Finish(all.substr(all.size() - std::min(last, all.size()))), "");
        EXPECT_TRUE(writer.Good());
        EXPECT_EQ(out, own);
        EXPECT_LE(largest, size_t(1) << 16);
        if (data.size() > 300000) EXPECT_GT(pieces, 2u);
      }
}

TEST(FlateCompress, EmptyGivesEmpty) {
  EXPECT_EQ(FlateCompress(""), "");
  EXPECT_EQ(CompressString("", TCompressionLevel::clNone), "");
  EXPECT_EQ(FlateDecompress(""), "");
}

TEST(FlateCompress, RoundTrips) {
  for (const std::string& data : {std::string("a"), SampleText(1000), SampleText(300000), RandomBytes(70000)}) {
    const std::string z = FlateCompress(data);
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ(z[0] & 0x0F, 8);  // deflate
    EXPECT_EQ(((uint8_t(z[0]) << 8) | uint8_t(z[1])) % 31, 0);
    EXPECT_EQ(FlateDecompress(z), data);
    std::string out;
    FlateCompress(data, out);
    EXPECT_EQ(out, z);
    for (auto level : {TCompressionLevel::clNone, TCompressionLevel::clFastest, TCompressionLevel::clDefault,
                       TCompressionLevel::clMax})
      EXPECT_EQ(FlateDecompress(CompressString(data, level)), data);
  }
  // Incompressible data still fits (the buffer grows when it must).
  const std::string noise = RandomBytes(1 << 20, 3);
  EXPECT_EQ(FlateDecompress(FlateCompress(noise)), noise);
  EXPECT_LT(FlateCompress(SampleText(100000)).size(), 30000u);
}

// Small data is compressed with a window just larger than itself (the header says so), about as
// well as with zlib's default window and hash, which cost far more memory to set up.
TEST(FlateCompress, SmallDataTakesASmallWindow) {
  const struct {
    size_t Size;
    int WindowBits;
  } cases[] = {{1, 9}, {200, 9}, {300, 10}, {3000, 12}, {20000, 15}, {300000, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    const std::string data = SampleText(c.Size, unsigned(c.Size));
    const std::string z = FlateCompress(data);
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ((uint8_t(z[0]) >> 4) + 8, c.WindowBits);
    EXPECT_EQ(FlateDecompress(z), data);
    uLongf bound = compressBound(uLong(data.size()));
    std::string usual(bound, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(usual.data()), &bound, reinterpret_cast<const Bytef*>(data.data()),
                       uLong(data.size())),
              Z_OK);
    EXPECT_LE(z.size(), size_t(bound) + bound / 50 + 4);
  }
}

TEST(FlateDecompress, StatusOfACompleteStream) {
  const std::string data = SampleText(50000);
  std::string out;
  const std::string z = FlateCompress(data);
  EXPECT_EQ(FlateInflate(z.data(), z.size(), out), TFlateStatus::fsComplete);
  EXPECT_EQ(out, data);
  // Bytes after the end of the stream are ignored.
  EXPECT_EQ(FlateInflate((z + "garbage").data(), z.size() + 7, out), TFlateStatus::fsComplete);
  EXPECT_EQ(out, data);
}

TEST(FlateDecompress, TruncatedStreamGivesTheBytesSoFar) {
  const std::string data = SampleText(200000);
  const std::string z = FlateCompress(data);
  for (size_t cut : {z.size() / 4, z.size() / 2, z.size() - 5, z.size() - 1}) {
    std::string out;
    EXPECT_EQ(FlateInflate(z.data(), cut, out), TFlateStatus::fsDamaged) << cut;
    EXPECT_FALSE(out.empty());
    EXPECT_LT(out.size(), data.size() + 1);
    EXPECT_EQ(out, data.substr(0, out.size())) << cut;
    EXPECT_EQ(FlateDecompress(z.substr(0, cut)), out);
  }
  // Only the checksum missing: every byte is there.
  EXPECT_EQ(FlateDecompress(z.substr(0, z.size() - 4)), data);
}

TEST(FlateDecompress, CorruptBlockAfterValidBlocksGivesTheValidPart) {
  const std::string a = SampleText(40000, 1), b = SampleText(40000, 2), c = SampleText(40000, 3);
  std::string z = DeflateInBlocks({a, b, c});
  ASSERT_EQ(FlateDecompress(z), a + b + c);
  // A full flush ends with an empty stored block 00 00 FF FF; the block after the second flush
  // starts right behind it. Make that block's header invalid (type 3).
  size_t second = z.find(Bytes({0x00, 0x00, 0xFF, 0xFF}));
  ASSERT_NE(second, std::string::npos);
  second = z.find(Bytes({0x00, 0x00, 0xFF, 0xFF}), second + 4);
  ASSERT_NE(second, std::string::npos);
  z[second + 4] = static_cast<char>(0x07);  // final bit set, block type 3
  std::string out;
  EXPECT_EQ(FlateInflate(z.data(), z.size(), out), TFlateStatus::fsDamaged);
  EXPECT_EQ(out, a + b);
  // A wrong checksum keeps all the data.
  std::string bad = FlateCompress(a);
  bad.back() = static_cast<char>(bad.back() ^ 1);
  EXPECT_EQ(FlateInflate(bad.data(), bad.size(), out), TFlateStatus::fsDamaged);
  EXPECT_EQ(out, a);
}

TEST(FlateDecompress, RawDeflateAndDictionaryStreams) {
  // Raw deflate without the zlib header is a data error at the first byte.
  const std::string z = FlateCompress(SampleText(1000));
  EXPECT_EQ(FlateDecompress(z.substr(2)), "");
  // A stream that asks for a preset dictionary gives what came before: nothing.
  z_stream zs{};
  ASSERT_EQ(deflateInit(&zs, 6), Z_OK);
  const std::string dict = "dictionary";
  deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dict.data()), static_cast<uInt>(dict.size()));
  std::string in = "some text", out(256, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  std::string result;
  EXPECT_EQ(FlateInflate(out.data(), out.size(), result), TFlateStatus::fsDamaged);
  EXPECT_EQ(result, "");
  EXPECT_EQ(FlateDecompress(std::string("\x01\x02\x03", 3)), "");
}

// Heap bytes in use, through whichever allocator the test runs over.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(QM_TEST_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// The output block a thread keeps between inflates grows with the output, not with the number of
// streams: it once doubled on every call, to megabytes for a document of small object streams.
TEST(FlateDecompress, ManySmallStreamsKeepASmallBlock) {
  std::thread([] {
    const std::string z = FlateCompress(SampleText(10000));
    std::string out;
    ASSERT_EQ(FlateInflate(z.data(), z.size(), out), TFlateStatus::fsComplete);
    const size_t Before = HeapInUse();
    for (int I = 0; I < 20; ++I) ASSERT_EQ(FlateInflate(z.data(), z.size(), out), TFlateStatus::fsComplete);
    EXPECT_EQ(out, SampleText(10000));
    EXPECT_LT(HeapInUse(), Before + (size_t(256) << 10));
  }).join();
}

TEST(FlateDecompress, StopsAtTheDecodedSizeLimit) {
  constexpr int64_t limit = 100000;
  const std::string bomb = FlateCompress(std::string(5000000, 'A'));
  std::string out;
  EXPECT_EQ(FlateInflate(bomb.data(), bomb.size(), out, nullptr, limit), TFlateStatus::fsLimit);
  EXPECT_EQ(out, std::string(100000, 'A'));
  EXPECT_EQ(FlateDecompress(bomb, limit).size(), 100000u);
  // Exactly at the limit is still complete.
  const std::string exact = FlateCompress(std::string(100000, 'B'));
  EXPECT_EQ(FlateInflate(exact.data(), exact.size(), out, nullptr, limit), TFlateStatus::fsComplete);
  EXPECT_EQ(out.size(), 100000u);
  // Predictor rows come from the cut data.
  TPDFFlateParms parms;
  parms.Predictor = 2;
  parms.Columns = 1000;
  EXPECT_EQ(FlateDecodePredictor(bomb, parms, limit).size(), 100000u);
}

TEST(FlateInflate, AStreamsOwnLimitBoundsIt) {
  // Larger than the scratch block, so that the result is grown while it is written.
  const std::string bomb = FlateCompress(std::string(12 << 20, 'C'));
  struct {
    int64_t limit;
    size_t expected;
    TFlateStatus status;
  } const cases[] = {
      {-1, 12 << 20, TFlateStatus::fsComplete},        // none given: the default, far above
      {8 << 20, 8 << 20, TFlateStatus::fsLimit},       // the general limit
      {5 << 20, 5 << 20, TFlateStatus::fsLimit},       // an object or content stream's own limit
      {20000, 20000, TFlateStatus::fsLimit},           // below the scratch block
      {16 << 20, 12 << 20, TFlateStatus::fsComplete},  // a limit above the size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    std::string out;
    EXPECT_EQ(FlateInflate(bomb.data(), bomb.size(), out, nullptr, c.limit), c.status);
    EXPECT_EQ(out.size(), c.expected);
    EXPECT_EQ(out.find_first_not_of('C'), std::string::npos);
    // The result grew to its limit at most, never by doubling past it.
    EXPECT_LE(out.capacity(),
              std::max<size_t>(c.expected, c.limit < 0 ? size_t(kDefaultMaxDecodedSize) : size_t(c.limit)) + 1);
  }
}

TEST(FlateInflateTo, HandsOverWhatFlateInflateHolds) {
  constexpr int64_t general = 1 << 20;
  const std::string text = SampleText(300000), noise = RandomBytes(200000);
  const std::string z = FlateCompress(text), bomb = FlateCompress(std::string(3 << 20, 'D'));
  struct {
    const char* why;
    std::string data;
    int64_t limit;
  } const cases[] = {{"complete", z, general},
                     {"incompressible", FlateCompress(noise), general},
                     {"cut short", z.substr(0, z.size() / 2), general},
                     {"checksum missing", z.substr(0, z.size() - 4), general},
                     {"at the general limit", bomb, general},
                     {"at its own limit", bomb, 70000},
                     {"no limit given", bomb, -1},
                     {"not zlib", "not zlib at all", general},
                     {"empty", "", general}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string held, taken;
    size_t heldUsed = 0, takenUsed = 0, largest = 0;
    const TFlateStatus status = FlateInflate(c.data.data(), c.data.size(), held, &heldUsed, c.limit);
    const TFlateStatus streamed = FlateInflateTo(
        c.data.data(), c.data.size(),
        [&](const char* bytes, size_t count) {
          taken.append(bytes, count);
          largest = std::max(largest, count);
        },
        &takenUsed, c.limit);
    EXPECT_EQ(streamed, status);
    EXPECT_EQ(taken, held);
    EXPECT_EQ(takenUsed, heldUsed);
    EXPECT_LE(largest, size_t(64) << 10);
  }
}

TEST(FlateInflate, EachStreamReadsAsItWouldFirstWhateverWasReadBefore) {
  // A thread reuses one inflate state from stream to stream: a stream that ended in damage, at a
  // limit, unchecked or with input left over, and one read while another is being read (inside a
  // taker), leave nothing to the next. Each case read first in a thread of its own is the answer.
  const std::string text = SampleText(50000, 3);
  const std::string z = FlateCompress(text);
  std::string flipped = z, badSum = z;
  flipped[z.size() / 3] = static_cast<char>(flipped[z.size() / 3] ^ 0x10);
  badSum.back() = static_cast<char>(badSum.back() ^ 1);  // damaged when checked, whole when not
  struct TCase {
    std::string data;
    int64_t limit;
  };
  const std::vector<TCase> cases = {{z, -1},
                                    {z.substr(0, z.size() / 2), -1},
                                    {flipped, -1},
                                    {badSum, -1},
                                    {z + "trailing bytes", -1},
                                    {z, 1000},
                                    {z.substr(0, z.size() - 4), -1},
                                    {"not zlib at all", -1},
                                    {FlateCompress("small"), -1}};
  struct TAnswer {
    TFlateStatus status = TFlateStatus::fsFailed;
    std::string out;
    size_t used = 0;
    int64_t size = 0;
    bool operator==(const TAnswer&) const = default;
  };
  const auto read = [](const TCase& c) {
    TAnswer a;
    a.status = FlateInflate(c.data.data(), c.data.size(), a.out, &a.used, c.limit);
    a.size = FlateInflatedSize(c.data.data(), c.data.size(), c.limit);  // the unchecked road
    return a;
  };
  std::vector<TAnswer> first(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) std::thread([&, i] { first[i] = read(cases[i]); }).join();
  for (size_t round = 0; round < 2; ++round)
    for (size_t k = 0; k < cases.size(); ++k) {
      const size_t i = round == 0 ? k : cases.size() - 1 - k;
      SCOPED_TRACE(i);
      EXPECT_TRUE(read(cases[i]) == first[i]);
    }
  // Inside a taker: every piece of one stream reads another stream whole.
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const TCase& other = cases[(i + 3) % cases.size()];
    std::string taken;
    size_t used = 0;
    bool inner = true;
    const TFlateStatus status = FlateInflateTo(
        cases[i].data.data(), cases[i].data.size(),
        [&](const char* bytes, size_t count) {
          taken.append(bytes, count);
          inner = inner && read(other) == first[(i + 3) % cases.size()];
        },
        &used, cases[i].limit);
    EXPECT_TRUE(inner);
    EXPECT_EQ(status, first[i].status);
    EXPECT_EQ(taken, first[i].out);
    EXPECT_EQ(used, first[i].used);
  }
}

TEST(FlateInflatedSize, CountsWhatFlateInflateHoldsWithoutTheChecksum) {
  constexpr int64_t general = 1 << 20;
  const std::string text = SampleText(300000);
  const std::string z = FlateCompress(text), bomb = FlateCompress(std::string(3 << 20, 'D'));
  std::string badSum = z;
  badSum.back() = char(badSum.back() ^ 1);
  struct {
    const char* why;
    std::string data;
    int64_t limit;
    TFlateStatus status;  // where it differs from FlateInflate's: the checksum is not looked at
  } const cases[] = {{"complete", z, general, TFlateStatus::fsComplete},
                     {"cut short", z.substr(0, z.size() / 2), general, TFlateStatus::fsDamaged},
                     {"wrong checksum", badSum, general, TFlateStatus::fsComplete},
                     {"at its own limit", bomb, 70000, TFlateStatus::fsLimit},
                     {"not zlib", "not zlib at all", general, TFlateStatus::fsDamaged},
                     {"empty", "", general, TFlateStatus::fsComplete}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string held;
    FlateInflate(c.data.data(), c.data.size(), held, nullptr, c.limit);
    TFlateStatus status = TFlateStatus::fsFailed;
    EXPECT_EQ(FlateInflatedSize(c.data.data(), c.data.size(), c.limit, &status), int64_t(held.size()));
    EXPECT_EQ(status, c.status);
  }
}

TEST(FlateInflatesTo, AnswersAsTheCountDoes) {
  // Whether the first Need bytes inflate, whichever inflater answers: the checksum and what comes
  // after those bytes do not count, output past 16 MiB is only counted.
  const std::string text = SampleText(300000);
  const std::string z = FlateCompress(text);
  const std::string big = FlateCompress(std::string((16 << 20) + 5, 'q'));
  std::string badSum = z, badEnd = z;
  badSum.back() = char(badSum.back() ^ 1);
  badEnd.resize(badEnd.size() - 40);
  badEnd += std::string(40, '\xff');
  const int64_t whole = int64_t(text.size());
  struct {
    const char* why;
    const std::string& data;
    int64_t need;
    bool inflates;
  } const cases[] = {{"exactly", z, whole, true},
                     {"more than needed", z, whole - 1000, true},
                     {"less than needed", z, whole + 1, false},
                     {"wrong checksum", badSum, whole, true},
                     {"damaged near its end", badEnd, whole, false},
                     {"damaged past the bytes needed", badEnd, 1000, true},
                     {"cut short", z.substr(0, z.size() / 2), whole, false},
                     {"past the whole-output size", big, (16 << 20) + 5, true},
                     {"past it and short", big, (16 << 20) + 6, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TFlateStatus status = TFlateStatus::fsFailed;
    const bool counted =
        FlateInflatedSize(c.data.data(), c.data.size(), c.need, &status) >= c.need && status != TFlateStatus::fsFailed;
    EXPECT_EQ(counted, c.inflates);
    EXPECT_EQ(FlateInflatesTo(c.data.data(), c.data.size(), c.need), c.inflates);
  }
}

TEST(TPredictorRows, RowsInPiecesEqualUndoPredictor) {
  std::mt19937 rng(9);
  struct {
    int32_t predictor, colors, bits, columns;
    size_t bytes;
  } const cases[] = {{12, 3, 8, 10, 31 * 40 + 7}, {10, 1, 16, 5, 11 * 9},  {2, 3, 8, 7, 21 * 5 + 4},
                     {2, 1, 4, 9, 5 * 8 + 1},     {3, 2, 8, 4, 8 * 3 + 5}, {15, 1, 1, 20, 4 * 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.predictor * 1000 + c.columns);
    std::string data = RandomBytes(c.bytes, rng());
    if (c.predictor >= 10)  // valid filter types, so that every kind of row is undone
      for (size_t i = 0; i < data.size(); i += size_t((c.colors * c.bits * c.columns + 7) / 8) + 1)
        data[i] = static_cast<char>(rng() % 5);
    std::string expected = data;
    ASSERT_TRUE(UndoPredictor(expected, c.predictor, c.colors, c.bits, c.columns, false));
    for (size_t piece : {size_t(1), size_t(3), size_t(17), size_t(1000)}) {
      std::string rows;
      TPredictorRows undo;
      ASSERT_TRUE(undo.Init(c.predictor, c.colors, c.bits, c.columns, -1,
                            [&rows](const char* bytes, size_t count) { rows.append(bytes, count); }));
      for (size_t at = 0; at < data.size(); at += piece)
        undo.Write(data.data() + at, std::min(piece, data.size() - at));
      undo.Finish();
      EXPECT_EQ(rows, expected) << piece;
    }
  }
  TPredictorRows unusable;
  EXPECT_FALSE(unusable.Init(12, 0, 8, 10, -1, [](const char*, size_t) {}));
}

TEST(UndoPredictor, ARowLongerThanTheStreamsOwnLimitGivesNoRows) {
  // A predictor row of 512 MiB is within the general limit but not within a content stream's: the
  // short data must not be padded to a row the stream may not hold.
  struct {
    int64_t limit;
    bool usable;
  } const cases[] = {{-1, true}, {64 << 20, false}, {(int64_t(1) << 29) + 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    std::string data = "abc";
    EXPECT_EQ(UndoPredictor(data, 2, 536870913, 8, 1, true, c.limit), c.usable);
    EXPECT_EQ(data, "abc");  // a partial row is kept as it is either way
  }
}

// Builds PNG-predicted data: each row is led by its filter type.
std::string PngRecords(const std::vector<std::pair<int, std::string>>& rows) {
  std::string s;
  for (const auto& [type, row] : rows) s += static_cast<char>(type) + row;
  return s;
}

TEST(FlateDecodePredictor, Png12ThreeColorsTwoColumns) {
  TPDFFlateParms parms;
  parms.Predictor = 12;
  parms.Colors = 3;
  parms.BitsPerComponent = 8;
  parms.Columns = 2;
  // Rows of 7 bytes: type 2 (Up) throughout, as PDF writers produce for cross-reference streams.
  const std::string raw = PngRecords(
      {{2, Bytes({1, 2, 3, 4, 5, 6})}, {2, Bytes({1, 1, 1, 1, 1, 1})}, {2, Bytes({0xFF, 0, 0, 0, 0, 0xFA})}});
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(raw), parms),
            Bytes({1, 2, 3, 4, 5, 6, 2, 3, 4, 5, 6, 7, 1, 3, 4, 5, 6, 1}));
  // A short last record is completed with zeros; so is a lone type byte.
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(raw.substr(0, 7 + 3)), parms),
            Bytes({1, 2, 3, 4, 5, 6, 2, 3, 3, 4, 5, 6}));
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(raw.substr(0, 7 + 1)), parms),
            Bytes({1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}));
}

TEST(FlateDecodePredictor, EveryPngFilterType) {
  // One case per type, 3 bytes per pixel (P = 3), 2 pixels, over a known row above.
  TPDFFlateParms parms;
  parms.Predictor = 15;
  parms.Colors = 3;
  parms.Columns = 2;
  const std::string above = Bytes({10, 20, 30, 40, 50, 60});
  const std::string coded = Bytes({1, 2, 3, 100, 200, 250});
  struct Case {
    int type;
    std::string expected;
  };
  const Case cases[] = {
      {0, coded},
      {1, Bytes({1, 2, 3, 101, 202, 253})},
      {2, Bytes({11, 22, 33, 140, 250, 310 - 256})},
      // Average: first pixel adds above / 2, later ones (left + above) / 2.
      {3, Bytes({1 + 5, 2 + 10, 3 + 15, (100 + (6 + 40) / 2) % 256, (200 + (12 + 50) / 2) % 256,
                 (250 + (18 + 60) / 2) % 256})},
      // Paeth: first pixel takes above; then the nearest of left, above and upper left.
      {4, Bytes({11, 22, 33, 0, 0, 0})},
      {5, coded},
      {200, coded},
  };
  for (const Case& c : cases) {
    std::string expected = c.expected;
    if (c.type == 4) {
      const std::string first = Bytes({11, 22, 33});
      for (int i = 0; i < 3; ++i) {
        const uint8_t left = static_cast<uint8_t>(first[i]);
        const uint8_t up = static_cast<uint8_t>(above[3 + i]);
        const uint8_t ul = static_cast<uint8_t>(above[i]);
        expected[3 + i] = static_cast<char>(static_cast<uint8_t>(coded[3 + i]) + PaethPredictor(left, up, ul));
      }
    }
    const std::string raw = PngRecords({{0, above}, {c.type, coded}});
    EXPECT_EQ(FlateDecodePredictor(FlateCompress(raw), parms), above + expected) << "type " << c.type;
  }
  // First rows count zeros above: Up leaves it, Average halves the left byte, Paeth adds the left.
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(PngRecords({{2, coded}})), parms), coded);
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(PngRecords({{3, coded}})), parms), Bytes({1, 2, 3, 100, 201, 251}));
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(PngRecords({{4, coded}})), parms), Bytes({1, 2, 3, 101, 202, 253}));
}

TEST(FlateDecodePredictor, PaethPredictor) {
  EXPECT_EQ(PaethPredictor(10, 20, 10), 20);  // p = 20: b is exact
  EXPECT_EQ(PaethPredictor(20, 10, 10), 20);  // p = 20: a is exact
  EXPECT_EQ(PaethPredictor(10, 10, 30), 10);  // ties prefer a
  EXPECT_EQ(PaethPredictor(50, 60, 55), 55);  // p = 55: c is exact
  EXPECT_EQ(PaethPredictor(0, 255, 250), 0);  // p = 5: a nearest
  EXPECT_EQ(PaethPredictor(100, 0, 90), 0);   // p = 10: pa 90, pb 10, pc 80
  EXPECT_EQ(PaethPredictor(30, 40, 45), 30);  // p = 25: pa 5, pb 15, pc 20
  EXPECT_EQ(PaethPredictor(30, 40, 26), 40);  // p = 44: pa 14, pb 4, pc 18
  EXPECT_EQ(PaethPredictor(30, 40, 36), 36);  // p = 34: pa 4, pb 6, pc 2
  EXPECT_EQ(PaethPredictor(30, 40, 100), 30);
}

TEST(FlateDecodePredictor, PixelBytesFollowDepth) {
  // Colors 3 at 4 bits: pixels of 1.5 bytes count as 2 for Sub.
  TPDFFlateParms parms;
  parms.Predictor = 11;
  parms.Colors = 3;
  parms.BitsPerComponent = 4;
  parms.Columns = 2;  // 12 bits x 2 = 3 bytes
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(PngRecords({{1, Bytes({5, 6, 7})}})), parms), Bytes({5, 6, 12}));
  // One colour of one bit, ten columns: rows of 2 bytes, Sub over 1 byte.
  parms.Colors = 1;
  parms.BitsPerComponent = 1;
  parms.Columns = 10;
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(PngRecords({{1, Bytes({0x0F, 0x01})}, {1, Bytes({1, 1})}})), parms),
            Bytes({0x0F, 0x10, 1, 2}));
}

TEST(FlateDecodePredictor, Tiff) {
  TPDFFlateParms parms;
  parms.Predictor = 2;
  parms.Columns = 3;
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(Bytes({1, 1, 1, 5, 255, 2})), parms), Bytes({1, 2, 3, 5, 4, 6}));
  // Three colours: each component adds its own left neighbour; a short row is completed with zeros.
  parms.Colors = 3;
  parms.Columns = 2;
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(Bytes({10, 20, 30, 1, 2, 3, 7})), parms),
            Bytes({10, 20, 30, 11, 22, 33, 7, 0, 0, 7, 0, 0}));
  // Four bits: 0x11 is two samples of 1, which decode to 1 and 2.
  parms.Colors = 1;
  parms.BitsPerComponent = 4;
  parms.Columns = 2;
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(Bytes({0x11})), parms), Bytes({0x12}));
  // Two and one bits wrap modulo their range.
  parms.BitsPerComponent = 2;
  parms.Columns = 4;
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(Bytes({0b01011111})), parms), Bytes({0b01100100}));
  parms.BitsPerComponent = 1;
  parms.Columns = 8;
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(Bytes({0b10000001})), parms), Bytes({0b11111110}));
  // Sixteen bits add big-endian samples with carry between the two bytes.
  parms.BitsPerComponent = 16;
  parms.Columns = 3;
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(Bytes({0x00, 0xFF, 0x00, 0x01, 0xFF, 0x01})), parms),
            Bytes({0x00, 0xFF, 0x01, 0x00, 0x00, 0x01}));
  // Padding bits at the end of a row stay as they are.
  parms.BitsPerComponent = 4;
  parms.Columns = 3;
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(Bytes({0x12, 0x3F})), parms), Bytes({0x13, 0x6F}));
}

TEST(FlateDecodePredictor, OtherPredictorsPassRowsThrough) {
  TPDFFlateParms parms;
  parms.Predictor = 1;
  parms.Columns = 4;
  EXPECT_EQ(FlateDecodePredictor(FlateCompress("abcdef"), parms), std::string("abcdef\0\0", 8));
  parms.Predictor = 7;
  EXPECT_EQ(FlateDecodePredictor(FlateCompress("abcd"), parms), "abcd");
}

TEST(FlateDecodePredictor, UnusableParametersGiveEmpty) {
  const std::string z = FlateCompress(SampleText(1000));
  struct Case {
    int32_t colors, bits, columns;
  };
  const Case cases[] = {{0, 8, 10},
                        {-1, 8, 10},
                        {1, 0, 10},
                        {1, -8, 10},
                        {1, 8, 0},
                        {1, 8, -5},
                        {1, 33, 10},
                        {1, 8, 2147483647},
                        {2147483647, 32, 2147483647},
                        {65536, 16, 2147483647}};
  for (const Case& c : cases) {
    for (int32_t predictor : {2, 10, 12, 15}) {
      TPDFFlateParms parms;
      parms.Predictor = predictor;
      parms.Colors = c.colors;
      parms.BitsPerComponent = c.bits;
      parms.Columns = c.columns;
      EXPECT_EQ(FlateDecodePredictor(z, parms), "") << c.colors << " " << c.bits << " " << c.columns;
    }
  }
  // A row longer than the decoded-size limit cannot occur in a stream.
  TPDFFlateParms parms;
  parms.Predictor = 12;
  parms.Columns = 1001;
  EXPECT_EQ(FlateDecodePredictor(z, parms, 1000), "");
  parms.Columns = 1000;
  EXPECT_FALSE(FlateDecodePredictor(z, parms, 1000).empty());
}

TEST(FlateDecodePredictor, PngRoundTripOfRandomRows) {
  // Rows filtered here with each type must come back exactly.
  std::mt19937 rng(5);
  const size_t R = 30, P = 3, rows = 40;
  std::vector<std::string> plain(rows);
  for (auto& r : plain) r = RandomBytes(R, rng());
  std::string coded, expected;
  for (size_t y = 0; y < rows; ++y) {
    const int type = static_cast<int>(y % 5);
    std::string row = plain[y];
    for (size_t i = 0; i < R; ++i) {
      const uint8_t x = plain[y][i];
      const uint8_t a = i >= P ? plain[y][i - P] : 0;
      const uint8_t b = y > 0 ? plain[y - 1][i] : 0;
      const uint8_t c = (y > 0 && i >= P) ? plain[y - 1][i - P] : 0;
      uint8_t pred = 0;
      if (type == 1) pred = a;
      if (type == 2) pred = b;
      if (type == 3) pred = static_cast<uint8_t>((a + b) / 2);
      if (type == 4) pred = PaethPredictor(a, b, c);
      row[i] = static_cast<char>(x - pred);
    }
    coded += static_cast<char>(type) + row;
    expected += plain[y];
  }
  TPDFFlateParms parms;
  parms.Predictor = 10;
  parms.Colors = 3;
  parms.Columns = 10;
  EXPECT_EQ(FlateDecodePredictor(FlateCompress(coded), parms), expected);
}

// The integer after Key inside Text, or Default.
int32_t NumberAfter(const std::string& text, const std::string& key, int32_t fallback) {
  const size_t at = text.find(key + " ");
  return at == std::string::npos ? fallback : std::atoi(text.c_str() + at + key.size() + 1);
}

// Flate streams of real files (plain and with predictors), decoded by qpdf as the reference.
TEST(FlateDecompress, CorpusStreamsMatchQpdf) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  const auto dir = qmtest::CorpusDir();
  if (dir.empty()) QM_SKIP_CORPUS("no corpus");
  std::vector<std::filesystem::path> files = {dir / "pdf/images/pdfjs-issue4246.pdf",
                                              dir / "pdf/images/pdfjs-issue4379.pdf",
                                              dir / "pdf/images/pikepdf-aquamarine-cie.pdf"};
  for (const auto& f : qmtest::CorpusFiles("pdf", ".pdf")) {
    const std::string folder = f.parent_path().filename().string();
    if ((folder == "basic" || folder == "xref-stream") && std::filesystem::file_size(f) < 200000) files.push_back(f);
  }
  int plain = 0, predicted = 0, present = 0;
  std::string said;  // what qpdf last said where it showed nothing
  for (const auto& file : files) {
    if (!std::filesystem::exists(file)) continue;
    ++present;
    if (plain >= 8) break;  // enough; the predictor files come first
    int found = 0;
    for (int obj = 1; obj <= 10 && found < 2; ++obj) {
      const std::string id = "--show-object=" + std::to_string(obj);
      const auto dict = qmtest::RunCached({"qpdf", id, file.string()}, 20);
      const std::string& d = dict.out;
      if (dict.exitCode != 0) said = "exit " + std::to_string(dict.exitCode) + ": " + dict.err.substr(0, 2000);
      if (dict.exitCode != 0 || d.find("/Filter /FlateDecode") == std::string::npos) continue;
      const auto raw = qmtest::RunCached({"qpdf", id, "--raw-stream-data", file.string()}, 20);
      const auto filtered = qmtest::RunCached({"qpdf", id, "--filtered-stream-data", file.string()}, 20);
      if (raw.exitCode != 0 || filtered.exitCode != 0 || raw.out.empty()) {
        said = "exit " + std::to_string(raw.exitCode) + ", " + std::to_string(filtered.exitCode) + ": " + raw.err +
               filtered.err;
        continue;
      }
      ++found;
      const size_t parms = d.find("/DecodeParms << ");
      if (parms == std::string::npos) {
        EXPECT_EQ(FlateDecompress(raw.out), filtered.out) << file << " object " << obj;
        ++plain;
        continue;
      }
      const std::string p = d.substr(parms, d.find(">>", parms) - parms);
      TPDFFlateParms fp;
      fp.Predictor = NumberAfter(p, "/Predictor", 1);
      fp.Colors = NumberAfter(p, "/Colors", 1);
      fp.BitsPerComponent = NumberAfter(p, "/BitsPerComponent", 8);
      fp.Columns = NumberAfter(p, "/Columns", 1);
      EXPECT_EQ(FlateDecodePredictor(raw.out, fp), filtered.out) << file << " object " << obj;
      ++predicted;
    }
  }
  if (present == 0) QM_SKIP_CORPUS("no Flate streams in the corpus");
  // The files named above hold Flate streams with predictors; none shown is an oracle that gave nothing.
  if (plain + predicted == 0) {
    qmtest::OracleGaveNoAnswer(
        "qpdf", "it showed no Flate stream of " + std::to_string(present) + " corpus files; last " + said);
    return;
  }
  EXPECT_GT(predicted, 0);
  std::printf("compared %d plain and %d predicted streams\n", plain, predicted);
}

}  // namespace
}  // namespace pdfbase
