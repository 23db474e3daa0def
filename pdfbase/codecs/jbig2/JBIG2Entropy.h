// Bit-level machinery of the JBIG2 decoder: the byte and bit reader over segment data, the MQ
// arithmetic decoder with its context statistics and integer procedures, the Huffman decoder with the
// standard tables, and the MMR code-word reader.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pdfbase::jbig2 {

using TJBIG2ByteArray = std::vector<uint8_t>;

// Reads bytes and bits (most significant first) from one span. Reads past the end give zero and set
// pastEnd; callers use that to stop loops on truncated data.
class TStreamReader {
 public:
  TStreamReader() = default;
  TStreamReader(const uint8_t* Data, size_t Size) : data(Data), size(Size) {}

  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t bytePosition = 0;
  int bitPosition = 7;  // next bit of the current byte, 7 = most significant
  bool pastEnd = false;

  // Byte reads start on a byte boundary: a partly read byte is skipped first.
  uint8_t ReadByte();
  uint32_t ReadUInt16();
  uint32_t ReadUInt32();
  int32_t ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }
  int8_t ReadInt8() { return static_cast<int8_t>(ReadByte()); }
  int ReadBit();
  uint32_t ReadBits(int N);  // N up to 32
  void Align();
  // Moves to an absolute byte position (clamped to the end) on a byte boundary.
  void Seek(size_t Position);
  bool AtEnd() const { return bytePosition >= size; }
  size_t Remaining() const { return bytePosition < size ? size - bytePosition : 0; }
};

// One probability state per context: (index into the Qe table shl 1) or MPS.
class TArithmeticDecoderStats {
 public:
  TArithmeticDecoderStats() = default;
  explicit TArithmeticDecoderStats(size_t Contexts) : states(Contexts, 0) {}

  std::vector<uint8_t> states;

  size_t Size() const { return states.size(); }
  void Reset() { std::fill(states.begin(), states.end(), uint8_t(0)); }
  std::unique_ptr<TArithmeticDecoderStats> Copy() const { return std::make_unique<TArithmeticDecoderStats>(*this); }
  void CopyFrom(const TArithmeticDecoderStats& Other);
};

// The probability estimation table of the MQ coder: Qe, next index after an MPS, next index after an
// LPS, and whether an LPS swaps the meaning of MPS.
struct TQeEntry {
  uint16_t qe;
  uint8_t nmps;
  uint8_t nlps;
  uint8_t switchMps;
};
extern const TQeEntry kQeTable[47];

// Integer decoding procedures, in the order of the statistics array.
enum TIntegerProc : int {
  IADH,
  IADW,
  IAEX,
  IAAI,
  IADT,
  IAIT,
  IAFS,
  IADS,
  IARDX,
  IARDY,
  IARDW,
  IARDH,
  IARI,
  IntegerProcCount
};

// The MQ decoder's registers and input. Kept apart from the statistics so that hot loops can hold a
// copy in local variables (stores into byte arrays could otherwise alias the members).
struct TMQRegisters {
  const uint8_t* cursor = nullptr;
  const uint8_t* end = nullptr;
  uint32_t C = 0;
  uint32_t A = 0;
  int CT = 0;
  uint8_t B = 0;
  uint8_t B1 = 0;
  uint32_t stalls = 0;  // byte-ins that found a marker or the end of the data

  void Start(const uint8_t* Data, size_t Size);
  int DecodeBit(uint8_t* Stats, uint32_t Context);
  // Bytes past the end read as 0xFF, which the marker rule then stops at.
  uint8_t NextByte() { return cursor < end ? *cursor++ : uint8_t(0xFF); }
  void ByteIn();
};

class TArithmeticDecoder {
 public:
  // Starts decoding the bytes [Data, Data + Size); bytes past the end read as 0xFF.
  void Start(const uint8_t* Data, size_t Size) { regs.Start(Data, Size); }
  int DecodeBit(uint8_t* Stats, uint32_t Context) { return regs.DecodeBit(Stats, Context); }
  // False for out-of-band; Value may lie outside 32 bits on damaged data, callers check ranges.
  bool DecodeInt(TIntegerProc Proc, int64_t& Value);
  uint32_t DecodeIAID(int CodeLength);

  void ResetGenericStats(int Template, const TArithmeticDecoderStats* From);
  void ResetRefinementStats(int Template, const TArithmeticDecoderStats* From);
  void ResetIntStats(int SymbolCodeLength);

  // True once decoding has gone well past the end of its data (valid data never needs more than a
  // few bytes of the 0xFF fill); loops that a file's counts drive stop there.
  static bool Exhausted(const TMQRegisters& R) { return R.stalls > kMaxStalls; }
  bool Exhausted() const { return Exhausted(regs); }

  TMQRegisters regs;
  TArithmeticDecoderStats genericStats{2};
  TArithmeticDecoderStats refinementStats{2};
  TArithmeticDecoderStats integerStats[IntegerProcCount];
  TArithmeticDecoderStats symbolIdStats{2};

 private:
  static constexpr uint32_t kMaxStalls = 64;
  static void ResetStats(TArithmeticDecoderStats& Stats, size_t Size, const TArithmeticDecoderStats* From);
};

inline void TMQRegisters::ByteIn() {
  if (B == 0xFF) {
    if (B1 > 0x8F) {
      // A marker (or the fill past the end): feed 1 bits without taking a byte.
      CT = 8;
      ++stalls;
    } else {
      B = B1;
      B1 = NextByte();
      C = C + 0xFE00u - (uint32_t(B) << 9);
      CT = 7;
    }
  } else {
    B = B1;
    B1 = NextByte();
    C = C + 0xFF00u - (uint32_t(B) << 8);
    CT = 8;
  }
}

inline int TMQRegisters::DecodeBit(uint8_t* Stats, uint32_t Context) {
  uint8_t& state = Stats[Context];
  const TQeEntry& e = kQeTable[state >> 1];
  const int mps = state & 1;
  const uint32_t qe = uint32_t(e.qe) << 16;
  // Whether the decision is the less probable symbol: the sub-interval C falls in, swapped when the
  // MPS interval has become the smaller one (conditional exchange).
  bool lps;
  A -= qe;
  if (C < A) {
    if (A & 0x80000000u) return mps;
    lps = A < qe;
  } else {
    C -= A;
    lps = A >= qe;
    A = qe;
  }
  int d;
  if (lps) {
    d = 1 - mps;
    state = uint8_t((e.nlps << 1) | (mps ^ e.switchMps));
  } else {
    d = mps;
    state = uint8_t((e.nmps << 1) | mps);
  }
  do {
    if (CT == 0) ByteIn();
    A <<= 1;
    C <<= 1;
    --CT;
  } while (!(A & 0x80000000u));
  return d;
}

// One row of a Huffman table. Lower range rows hold the top of their range in rangeLow and give
// rangeLow - (32 bits); upper range rows give rangeLow + (32 bits).
enum class THuffmanRowKind : uint8_t { Normal, Lower, Upper, OutOfBand };

struct THuffmanRow {
  int32_t rangeLow;
  uint8_t prefixLength;
  uint8_t rangeLength;
  THuffmanRowKind kind;
  uint32_t code;  // assigned from the prefix lengths
};

// A code table with its codes assigned canonically from the prefix lengths (rows of equal length
// take consecutive codes in table order), kept sorted by prefix length for decoding.
class THuffmanTable {
 public:
  static constexpr int kMaxPrefixLength = 32;

  // Rows in table order; prefix length 0 rows are dropped.
  explicit THuffmanTable(std::vector<THuffmanRow> Rows);
  THuffmanTable() = default;

  std::vector<THuffmanRow> rows;  // ordered by prefix length, stably
  bool Empty() const { return rows.empty(); }

  // Decoding aids: codes of length L are firstCode[L] .. firstCode[L] + count[L] - 1, found at rows
  // firstRow[L] onwards.
  uint64_t firstCode[kMaxPrefixLength + 1] = {};
  uint32_t count[kMaxPrefixLength + 1] = {};
  uint32_t firstRow[kMaxPrefixLength + 1] = {};
  int maxLength = 0;
};

// The standard tables B.1 to B.15 (Number 1 to 15).
const THuffmanTable& StandardHuffmanTable(int Number);
// A code table whose row i has prefix length Lengths[i] and value i (symbol ID codes).
THuffmanTable BuildCodeTable(const std::vector<uint8_t>& Lengths);

class THuffmanDecoder {
 public:
  TStreamReader* reader = nullptr;

  // False for out-of-band and for bits that match no code.
  bool DecodeInt(const THuffmanTable& Table, int64_t& Value);
  int ReadBit() { return reader->ReadBit(); }
  uint32_t ReadBits(int N) { return reader->ReadBits(N); }
  void Align() { reader->Align(); }
};

// Two-dimensional mode codes as the MMR reader returns them.
enum TMMRMode : int { MMRPass, MMRHorizontal, MMRVertical, MMRInvalid };

// Code-word reader for MMR data: buffers whole bytes from a span and decodes by table lookup.
class TMMRDecoder {
 public:
  // Starts at byte Position of [Data, Data + Size); bytes past the end read as zero.
  void Reset(const uint8_t* Data, size_t Size, size_t Position);
  // MMRVertical also gives the offset (-3 .. 3) in Offset. MMRInvalid consumes nothing.
  TMMRMode GetMode(int& Offset);
  // A whole run: make-up codes and one terminating code. A code that matches nothing takes one bit
  // and counts as a run of 1.
  int32_t GetWhiteRun() { return GetRun(false); }
  int32_t GetBlackRun() { return GetRun(true); }
  uint32_t Peek24() { return Peek(24); }
  void Skip(int Bits) { bitCount -= Bits; }
  // Byte position just after the last bit consumed.
  size_t EndPosition() const { return start + bytesTaken - size_t(bitCount / 8); }
  // Bytes taken from the span since the reset (the buffered ones included).
  uint64_t BytesTaken() const { return bytesTaken; }
  // True once well past the end of the data.
  bool Exhausted() const { return start + bytesTaken > size + 8; }

 private:
  uint32_t Peek(int N) {
    while (bitCount < N) {
      const size_t p = start + bytesTaken;
      buffer = (buffer << 8) | (p < size ? data[p] : 0u);
      bitCount += 8;
      ++bytesTaken;
    }
    return uint32_t(buffer >> (bitCount - N)) & ((uint32_t(1) << N) - 1);
  }
  int32_t GetRun(bool Black);

  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t start = 0;
  uint64_t buffer = 0;
  int bitCount = 0;
  uint64_t bytesTaken = 0;
};

}  // namespace pdfbase::jbig2
