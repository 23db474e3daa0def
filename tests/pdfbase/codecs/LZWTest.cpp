#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdfbase/codecs/LZW.h"
#include "tests/pdfbase/codecs/PieceReading.h"
#include "tests/support/HexBytes.h"

namespace pdfbase {
namespace {

constexpr int kClear = 256;
constexpr int kEod = 257;

// Packs codes of explicit widths into bytes, most or least significant bit first.
class CodeWriter {
 public:
  explicit CodeWriter(bool msbFirst) : msb_(msbFirst) {}
  void Put(uint32_t code, int width) {
    if (msb_) {
      acc_ = (acc_ << width) | code;
      bits_ += width;
      while (bits_ >= 8) {
        out_.push_back(static_cast<char>((acc_ >> (bits_ - 8)) & 0xFF));
        bits_ -= 8;
      }
    } else {
      acc_ |= uint64_t(code) << bits_;
      bits_ += width;
      while (bits_ >= 8) {
        out_.push_back(static_cast<char>(acc_ & 0xFF));
        acc_ >>= 8;
        bits_ -= 8;
      }
    }
  }
  std::string Finish() {
    if (bits_ > 0) out_.push_back(static_cast<char>(msb_ ? (acc_ << (8 - bits_)) & 0xFF : acc_ & 0xFF));
    bits_ = 0;
    return out_;
  }

 private:
  bool msb_;
  uint64_t acc_ = 0;
  int bits_ = 0;
  std::string out_;
};

// Packs a code list with the widths a decoder expects: the width grows when the entry at
// 2^width - 1 (one earlier with early change) is added, entries stop at 4095, a clear resets.
std::string Pack(const std::vector<int>& codes, bool earlyChange, int initialWidth = 9, bool msbFirst = true) {
  const int clear = 1 << (initialWidth - 1), eod = clear + 1;
  CodeWriter w(msbFirst);
  int width = initialWidth, next = clear + 2;
  bool started = false;
  for (int code : codes) {
    w.Put(static_cast<uint32_t>(code), width);
    if (code == eod) break;
    if (!started) {
      started = code != clear;
      continue;
    }
    if (code == clear) {
      width = initialWidth;
      next = clear + 1;
      continue;
    }
    if (next < 4096) {
      if (next >= (1 << width) - 1 - (earlyChange ? 1 : 0) && width < 12) ++width;
      ++next;
    }
  }
  return w.Finish();
}

// Plain LZW code list of Data with a clear at the start and whenever the table nears its end.
std::vector<int> Encode(const std::string& data) {
  std::vector<int> codes{kClear};
  std::map<std::pair<int, uint8_t>, int> dict;
  int next = 258, w = -1;
  for (char ch : data) {
    const auto c = static_cast<uint8_t>(ch);
    if (w < 0) {
      w = c;
      continue;
    }
    auto it = dict.find({w, c});
    if (it != dict.end()) {
      w = it->second;
      continue;
    }
    codes.push_back(w);
    dict[{w, c}] = next++;
    w = c;
    if (next == 4094) {
      codes.push_back(kClear);
      dict.clear();
      next = 258;
    }
  }
  if (w >= 0) codes.push_back(w);
  codes.push_back(kEod);
  return codes;
}

using qmtest::Bytes;

std::string Decode(const std::string& data, bool earlyChange, int64_t limit = -1) {
  TPDFLZWDecompressor d;
  d.EarlyChange = earlyChange;
  d.Limit = limit;
  return d.Decode(data);
}

// A decompressor made with nothing set reads what PDF's and TIFF's coders write without parameters:
// 9-bit codes first, most significant bit first, the width growing at entry 511 (no early change).
TEST(TPDFLZWDecompressor, MadeAsItIsItReadsMSBFirstNineBitCodesWithoutEarlyChange) {
  std::mt19937 random(7);
  std::string data;
  for (int i = 0; i < 3000; ++i) data += char('a' + random() % 26);
  const std::vector<int> codes = Encode(data);
  ASSERT_GT(codes.size(), 600u);  // past entry 511, where the two kinds of width change part
  TPDFLZWDecompressor d;
  EXPECT_EQ(d.Decode(Pack(codes, false)), data);
  TPDFLZWDecompressor early;
  EXPECT_NE(early.Decode(Pack(codes, true)), data);
}

TEST(TPDFLZWDecompressor, NineBitCodes) {
  // clear, A, B, 258 (= A B), end of data.
  CodeWriter w(true);
  for (int code : {kClear, 65, 66, 258, kEod}) w.Put(code, 9);
  EXPECT_EQ(Decode(w.Finish(), true), "ABAB");
  EXPECT_EQ(Decode("", true), "");
}

// Clear, 0, then literals 1..Last at 9 bits adding entries 258..Last + 257, then 258 (= 0 1) and
// end of data at 10 bits; Expected gets the bytes.
std::string WidthChangeStream(int last, std::string& expected) {
  CodeWriter w(true);
  w.Put(kClear, 9);
  expected.clear();
  for (int b = 0; b <= last; ++b) {
    w.Put(static_cast<uint32_t>(b), 9);
    expected.push_back(static_cast<char>(b));
  }
  w.Put(258, 10);
  w.Put(kEod, 10);
  expected += Bytes({0, 1});
  return w.Finish();
}

TEST(TPDFLZWDecompressor, WidthGrowsAfterEntry510WithEarlyChangeAnd511Without) {
  for (bool ec : {true, false}) {
    std::string expected;
    const std::string data = WidthChangeStream(ec ? 253 : 254, expected);
    TPDFLZWDecompressor d;
    d.EarlyChange = ec;
    EXPECT_EQ(d.Decode(data), expected) << ec;
    EXPECT_EQ(d.CodeWidth, 10);
    EXPECT_EQ(d.NextCode, ec ? 512 : 513);
    // The other rule reads the same bits differently.
    EXPECT_NE(Decode(data, !ec), expected) << ec;
  }
}

TEST(TPDFLZWDecompressor, WidthsUpToTwelveBits) {
  // Long enough to pass 10, 11 and 12 bits, with and without early change.
  std::mt19937 rng(11);
  std::string data;
  while (data.size() < 60000) data += "abcdefgh"[rng() % 8];
  for (bool ec : {true, false}) EXPECT_EQ(Decode(Pack(Encode(data), ec), ec), data);
}

TEST(TPDFLZWDecompressor, CodeBeingDefined) {
  // A, then 258 before it is defined (= A A), then 259 (= A A A).
  EXPECT_EQ(Decode(Pack({kClear, 65, 258, 259, kEod}, true), true), "AAAAAA");
}

TEST(TPDFLZWDecompressor, ClearInTheMiddle) {
  // After the clear, entries start again at 258: C, D, 258 = C D.
  EXPECT_EQ(Decode(Pack({kClear, 65, 66, 258, kClear, 67, 68, 258, kEod}, true), true), "ABABCDCD");
  // Leading clears, however many, are skipped.
  EXPECT_EQ(Decode(Pack({kClear, kClear, kClear, 65, 66, kEod}, true), true), "AB");
}

TEST(TPDFLZWDecompressor, EndOfDataStopsEvenWithBytesAfter) {
  CodeWriter w(true);
  for (int c : {kClear, 65, kEod, 66, 67}) w.Put(c, 9);
  EXPECT_EQ(Decode(w.Finish(), true), "A");
}

TEST(TPDFLZWDecompressor, MissingEndOfDataEndsAtTheLastWholeCode) {
  // Two 9-bit codes fill 18 bits of 24; the padding bits are no code.
  CodeWriter w(true);
  w.Put(65, 9);
  w.Put(66, 9);
  EXPECT_EQ(Decode(w.Finish(), true), "AB");
  // Eight codes ending exactly on a byte boundary: no code is read from past the data.
  CodeWriter x(true);
  for (int c : {65, 66, 67, 68, 69, 70, 71, 72}) x.Put(c, 9);
  EXPECT_EQ(Decode(x.Finish(), true), "ABCDEFGH");
}

TEST(TPDFLZWDecompressor, FullTableStaysUntilClear) {
  // Fill entries 258..4095 with pairs of literals, then name entry 4095 many times: each use
  // gives the same two bytes and adds nothing.
  std::vector<int> codes{kClear, 0};
  std::string expected(1, '\0');
  for (int i = 1; i <= 4095 - 258 + 1; ++i) {
    codes.push_back(i % 200);
    expected.push_back(static_cast<char>(i % 200));
  }
  // Entry 4095 was added when the last literal was read: previous literal + that one.
  const std::string last = expected.substr(expected.size() - 2);
  for (int i = 0; i < 5000; ++i) {
    codes.push_back(4095);
    expected += last;
  }
  codes.push_back(kClear);
  codes.push_back(70);
  codes.push_back(71);
  codes.push_back(258);
  codes.push_back(kEod);
  expected += "FGFG";
  for (bool ec : {true, false}) {
    TPDFLZWDecompressor d;
    d.EarlyChange = ec;
    const std::string out = d.Decode(Pack(codes, ec));
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_EQ(out, expected);
  }
}

TEST(TPDFLZWDecompressor, OutputStopsAtTheLimit) {
  const std::string data(100000, 'x');
  const std::string out = Decode(Pack(Encode(data), true), true, 1000);
  EXPECT_EQ(out, std::string(1000, 'x'));
  EXPECT_EQ(Decode(Pack(Encode(data), true), true, 100000), data);
}

TEST(TPDFLZWDecompressor, GifLeastSignificantBitFirst) {
  // Minimum code size 2: clear 4, end 5, codes of 3 bits growing to 4 after entry 7.
  TPDFLZWDecompressor d;
  d.MSBFirst = false;
  d.EarlyChange = false;
  d.InitialCodeWidth = 3;
  const std::string data = Pack({4, 0, 1, 6, 7, 3, 5}, false, 3, false);
  // 0; 1 (entry 6 = 0 1); 6 (entry 7 = 1 0, width 4 from here); 7; 3.
  EXPECT_EQ(d.Decode(data), Bytes({0, 1, 0, 1, 1, 0, 3}));
  EXPECT_EQ(d.CodeWidth, 4);
  EXPECT_EQ(d.ClearCode, 4);
  EXPECT_EQ(d.EODCode, 5);
}

TEST(TPDFLZWDecompressor, ReuseStartsAfresh) {
  TPDFLZWDecompressor d;
  d.EarlyChange = true;
  const std::string first = Pack({kClear, 65, 66, 67, 68, 258, kEod}, true);
  EXPECT_EQ(d.Decode(first), "ABCDAB");
  EXPECT_EQ(d.Decode(first), "ABCDAB");
  // An entry named before this run defined it gives nothing, whatever an earlier run left there.
  EXPECT_EQ(d.Decode(Pack({kClear, 259, 65, kEod}, true)), "A");
}

TEST(TPDFLZWDecompressor, CodeWidthOutOfRangeGivesEmpty) {
  const std::string data = Pack({kClear, 65, kEod}, true);
  for (int width : {-1, 0, 1, 2, 13, 40}) {
    TPDFLZWDecompressor d;
    d.InitialCodeWidth = width;
    EXPECT_EQ(d.Decode(data), "") << width;
  }
  TPDFLZWDecompressor d;
  d.InitialCodeWidth = 12;  // clear code 2048; literals are read at 12 bits
  CodeWriter w(true);
  for (int c : {2048, 65, 2049}) w.Put(c, 12);
  EXPECT_EQ(d.Decode(w.Finish()), "A");
}

std::string Literals(const std::string& bytes) {
  std::vector<int> codes{kClear};
  for (char c : bytes) codes.push_back(static_cast<uint8_t>(c));
  codes.push_back(kEod);
  return Pack(codes, true);
}

TEST(TPDFLZWDecompressor, Predictors) {
  TPDFLZWDecompressor d;
  d.EarlyChange = true;
  TPDFLZWParms parms;
  parms.Predictor = 2;
  parms.Columns = 3;
  // A trailing partial row is left as it is.
  EXPECT_EQ(d.DecodeWithParms(Literals(Bytes({1, 1, 1, 1, 1, 1, 9})), parms), Bytes({1, 2, 3, 1, 2, 3, 9}));
  parms.Colors = 2;
  parms.Columns = 2;
  EXPECT_EQ(d.DecodeWithParms(Literals(Bytes({1, 2, 3, 4})), parms), Bytes({1, 2, 4, 6}));
  // Sixteen-bit samples add as numbers, not as separate bytes.
  parms.Colors = 1;
  parms.BitsPerComponent = 16;
  EXPECT_EQ(d.DecodeWithParms(Literals(Bytes({0x00, 0xFF, 0x00, 0x01})), parms), Bytes({0x00, 0xFF, 0x01, 0x00}));
  // Unusable parameters leave the bytes as they are.
  parms.BitsPerComponent = 8;
  parms.Columns = 0;
  EXPECT_EQ(d.DecodeWithParms(Literals(Bytes({1, 1, 1})), parms), Bytes({1, 1, 1}));
  // Predictor 1 and plain Decode apply nothing.
  parms.Columns = 3;
  parms.Predictor = 1;
  EXPECT_EQ(d.DecodeWithParms(Literals(Bytes({1, 1, 1})), parms), Bytes({1, 1, 1}));
  EXPECT_EQ(d.Decode(Literals(Bytes({1, 1, 1}))), Bytes({1, 1, 1}));
  // PNG predictors are undone as after Flate.
  parms.Predictor = 12;
  EXPECT_EQ(d.DecodeWithParms(Literals(Bytes({2, 1, 2, 3, 2, 1, 1, 1})), parms), Bytes({1, 2, 3, 2, 3, 4}));
}

TEST(TPDFLZWDecompressor, RoundTripOfRandomData) {
  std::mt19937 rng(3);
  for (size_t n : {1u, 2u, 100u, 5000u, 70000u}) {
    std::string data(n, '\0');
    for (auto& c : data) c = static_cast<char>(rng() % (n < 1000 ? 256 : 7));
    for (bool ec : {true, false}) EXPECT_EQ(Decode(Pack(Encode(data), ec), ec), data) << n << ec;
  }
}

TEST(TPDFLZWDecompressor, EitherBitOrderEveryEndAndLimit) {
  // Long strings and literals mixed, both bit orders (PDF and TIFF; GIF and the first TIFF
  // writers), streams ending on every bit count, outputs cut anywhere inside a string.
  std::mt19937 rng(5);
  std::string data;
  while (data.size() < 40000) data += rng() % 3 == 0 ? std::string(rng() % 90, 'z') : std::string(1, char(rng()));
  for (bool msb : {true, false}) {
    const std::vector<int> codes = Encode(data);
    const std::string packed = Pack(codes, msb, 9, msb);
    TPDFLZWDecompressor d;
    d.MSBFirst = d.EarlyChange = msb;
    EXPECT_EQ(d.Decode(packed), data) << msb;
    for (size_t n = 1; n < 40; ++n) {
      const std::string head = data.substr(0, n * 7);
      EXPECT_EQ(d.Decode(Pack(Encode(head), msb, 9, msb)), head) << msb << n;
    }
    for (int64_t limit : {0, 1, 17, 4095, 4097, 33333}) {
      d.Limit = limit;
      EXPECT_EQ(d.Decode(packed), data.substr(0, size_t(limit))) << msb << limit;
      EXPECT_TRUE(d.AtLimit());
    }
    d.Limit = -1;
  }
}

// Decoded a piece at a time from input that comes in pieces, the codes give what a whole decode
// gives, in either bit order, with table resets, a full table, a code past the data's end and a
// limit anywhere.
TEST(TPDFLZWDecompressor, APieceAtATimeAsAWhole) {
  std::mt19937 rng(9);
  std::string data;
  while (data.size() < 60000) data += rng() % 3 == 0 ? std::string(rng() % 90, 'z') : std::string(1, char(rng()));
  std::vector<int> full{kClear, 0};
  for (int i = 1; i <= 4095 - 258 + 1; ++i) full.push_back(i % 200);
  for (int i = 0; i < 3000; ++i) full.push_back(4095);
  full.push_back(kEod);
  for (bool msb : {true, false}) {
    const std::vector<std::string> inputs = {Pack(Encode(data), msb, 9, msb), Pack(full, msb, 9, msb),
                                             Pack({kClear, 65, 66, 300, 258}, msb, 9, msb), "", "\x80"};
    for (const std::string& in : inputs)
      for (int64_t limit : {int64_t(-1), int64_t(0), int64_t(17), int64_t(33333)}) {
        SCOPED_TRACE(std::to_string(in.size()) + " bytes " + (msb ? "msb" : "lsb") + " limit " + std::to_string(limit));
        TPDFLZWDecompressor whole;
        whole.MSBFirst = whole.EarlyChange = msb;
        whole.Limit = limit;
        const std::string want = whole.Decode(in);
        TPDFLZWDecompressor pieces;
        pieces.MSBFirst = pieces.EarlyChange = msb;
        pieces.Limit = limit;
        pieces.Start(test::PiecesOf(in, 11));
        EXPECT_EQ(test::ReadAllOf(pieces, 5000), want);
        EXPECT_EQ(pieces.AtLimit(), whole.AtLimit());
      }
  }
}

// Codes that each name a string one byte longer fill the table with strings of up to 3,838 bytes,
// and one of them named over and over makes a hundred megabytes of a few kilobytes: decoded a piece
// at a time, the decoder holds the strings the table names and the piece being read, not the output.
TEST(TPDFLZWDecompressor, APieceAtATimeHoldsWhatTheTableNames) {
  std::vector<int> codes{kClear, 'a'};
  for (int code = 258; code < 4096; ++code) codes.push_back(code);
  for (int i = 0; i < 25000; ++i) codes.push_back(4095);
  codes.push_back(kEod);
  const std::string in = Pack(codes, true);
  uint64_t want = 1;
  for (uint64_t n = 2; n <= 4096 - 258 + 1; ++n) want += n;
  want += 25000ull * (4096 - 258 + 1);
  TPDFLZWDecompressor d;
  d.EarlyChange = true;
  d.Start(test::PiecesOf(in, 0));
  std::string piece(size_t(1) << 20, '\0');
  uint64_t got = 0;
  size_t most = 0;
  for (size_t n; (n = d.Read(reinterpret_cast<uint8_t*>(piece.data()), piece.size())) > 0;) {
    EXPECT_EQ(std::string_view(piece.data(), n).find_first_not_of('a'), std::string_view::npos);
    got += n;
    most = std::max(most, d.Held());
  }
  EXPECT_EQ(got, want);
  EXPECT_GT(want, uint64_t(90) << 20);
  EXPECT_LE(most, size_t(32) << 20);
}

}  // namespace
}  // namespace pdfbase

namespace pdfbase {
namespace {

TEST(LZWEncoder, WritesTheGreedyCodesOfTheReference) {
  // Runs, noise and repeats: the codes and their widths are the reference's, bit for bit.
  std::mt19937 rng(9);
  std::string runs, noise, mixed, few;
  while (runs.size() < 50000) runs += std::string(1 + rng() % 300, char(rng() % 4));
  while (noise.size() < 50000) noise += char(rng());
  for (int i = 0; i < 2000; ++i) mixed += i % 3 ? noise.substr(rng() % 1000, 20) : runs.substr(rng() % 1000, 20);
  // Codes of several hundred kilobytes, within the room reserved for them: written a step at a time.
  while (few.size() < 600000) few += char(rng() % 8);
  for (const std::string* Data : {&runs, &noise, &mixed, &few})
    for (bool early : {true, false}) EXPECT_EQ(EncodeLZW(*Data, early), Pack(Encode(*Data), early)) << early;
}

TEST(LZWEncoder, RoundTripsThroughTheDecoderPastManyTableResets) {
  std::string Plain;
  for (int i = 0; i < 300000; ++i) Plain += static_cast<char>((i * 2654435761u) >> 27);
  for (bool Early : {true, false}) {
    TPDFLZWDecompressor D;
    D.EarlyChange = Early;
    EXPECT_EQ(D.Decode(EncodeLZW(Plain, Early)), Plain) << Early;
    EXPECT_EQ(D.Decode(EncodeLZW(std::string(), Early)), "");
    EXPECT_EQ(D.Decode(EncodeLZW(std::string(5000, 'x'), Early)), std::string(5000, 'x'));
    // Every count of bits left over at the end.
    for (size_t n = 1; n < 64; ++n) EXPECT_EQ(D.Decode(EncodeLZW(Plain.substr(n, n), Early)), Plain.substr(n, n)) << n;
  }
}

// Strips encoded apart (each at its own widths when it ends: a short one at 9 bits, long ones past
// table resets at 12) and joined read back as the strips' bytes one after another.
TEST(JoinLZWStrips, JoinedStripsDecodeToTheirBytesInTurn) {
  std::string Long;
  for (int i = 0; i < 200000; ++i) Long += static_cast<char>((i * 2654435761u) >> 27);
  const std::vector<std::vector<std::string>> Cases = {
      {"a"},
      {"abcabcabc", std::string(3, 'z')},
      {Long.substr(0, 900), "x", Long.substr(5, 70000), Long.substr(1000, 3)},
      {Long, Long.substr(7, 5000), Long},
  };
  for (const auto& Parts : Cases) {
    std::vector<std::string> Encoded;
    std::vector<std::string_view> Strips;
    std::vector<int64_t> Lengths;
    std::string Whole;
    for (const std::string& Part : Parts) Encoded.push_back(EncodeLZW(Part, true));
    for (size_t i = 0; i < Parts.size(); ++i) {
      Strips.push_back(Encoded[i]);
      Lengths.push_back(int64_t(Parts[i].size()));
      Whole += Parts[i];
    }
    std::string Joined;
    ASSERT_TRUE(JoinLZWStrips(Strips, Lengths, Joined)) << Parts.size();
    TPDFLZWDecompressor D;
    D.EarlyChange = true;
    EXPECT_EQ(D.Decode(Joined), Whole) << Parts.size();
  }
}

// Strips the join cannot keep as they are: the caller decodes them instead.
TEST(JoinLZWStrips, RefusesStripsThatAreNotExactlyTheirRows) {
  const std::string A = EncodeLZW("hello hello hello", true);
  std::string Out = "kept";
  const auto Refused = [&](const std::vector<std::string_view>& Strips, const std::vector<int64_t>& Lengths) {
    return !JoinLZWStrips(Strips, Lengths, Out) && Out == "kept";
  };
  EXPECT_TRUE(Refused({A}, {16}));     // decodes longer than its rows
  EXPECT_TRUE(Refused({A}, {18}));     // shorter
  EXPECT_TRUE(Refused({A, A}, {17}));  // a length for each strip
  EXPECT_TRUE(Refused({}, {}));        // nothing to join
  EXPECT_TRUE(Refused({""}, {0}));     // no clear code first
  EXPECT_TRUE(Refused({A.substr(1)}, {17}));
  // Old-style strips (least significant bit first) and a code naming an entry not yet made.
  CodeWriter Old(false);
  Old.Put(kClear, 9);
  Old.Put('a', 9);
  Old.Put(kEod, 9);
  EXPECT_TRUE(Refused({Old.Finish()}, {1}));
  CodeWriter Ahead(true);
  Ahead.Put(kClear, 9);
  Ahead.Put('a', 9);
  Ahead.Put(300, 9);
  Ahead.Put(kEod, 9);
  EXPECT_TRUE(Refused({Ahead.Finish()}, {3}));
}

// Strips added one at a time join as the whole list does; a strip refused ends the join, and a
// join of nothing gives nothing.
TEST(JoinLZWStrips, OneAtATimeAsAWhole) {
  const std::vector<std::string> Parts = {"abcabcabc", std::string(5000, 'q'), "x"};
  std::vector<std::string> Encoded;
  std::vector<std::string_view> Strips;
  std::vector<int64_t> Lengths;
  uint64_t Bytes = 0;
  for (const std::string& Part : Parts) {
    Encoded.push_back(EncodeLZW(Part, true));
    Bytes += Encoded.back().size();
    Lengths.push_back(int64_t(Part.size()));
  }
  for (const std::string& E : Encoded) Strips.push_back(E);
  std::string Whole;
  ASSERT_TRUE(JoinLZWStrips(Strips, Lengths, Whole));
  TLZWStripJoiner Joiner(Bytes, Parts.size());
  for (size_t I = 0; I < Parts.size(); ++I) {
    // Each strip in a buffer of its own, gone once it is added.
    const std::string Strip = Encoded[I];
    ASSERT_TRUE(Joiner.Add(Strip, Lengths[I])) << I;
  }
  std::string Joined;
  ASSERT_TRUE(Joiner.Finish(Joined));
  EXPECT_EQ(Joined, Whole);

  TLZWStripJoiner Refusing(Bytes, Parts.size());
  EXPECT_TRUE(Refusing.Add(Strips[0], Lengths[0]));
  EXPECT_FALSE(Refusing.Add(Strips[1], Lengths[1] + 1));
  EXPECT_FALSE(Refusing.Add(Strips[2], Lengths[2]));
  std::string Out = "kept";
  EXPECT_FALSE(Refusing.Finish(Out));
  EXPECT_EQ(Out, "kept");
  TLZWStripJoiner Empty(0, 0);
  EXPECT_FALSE(Empty.Finish(Out));
  // More than the bytes announced.
  TLZWStripJoiner Short(1, 1);
  EXPECT_FALSE(Short.Add(Strips[1], Lengths[1]));
}

}  // namespace
}  // namespace pdfbase
