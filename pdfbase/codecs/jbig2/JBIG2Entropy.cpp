/*
 * Turns JBIG2 segment bytes into the bits, integers, symbol IDs and run lengths that region
 * decoding works with. Huffman decoding pulls its bits through a shared stream reader, while the
 * arithmetic and MMR decoders walk the raw bytes with cursors of their own, so a caller has to
 * move the reader on after using them. Arithmetic decoding needs its registers started and its
 * statistics sized before the first decision, and each decision then changes the statistics for
 * later ones. Truncated input raises no error here: readers supply fill bits and record the
 * overrun, and callers test for it. The Huffman and MMR lookup tables are built once, on first
 * use, and then shared.
 */
#include "pdfbase/codecs/jbig2/JBIG2Entropy.h"

#include <algorithm>
#include <array>

#include "pdfbase/codecs/CCITTCodes.h"

namespace pdfbase::jbig2 {

// ---------------------------------------------------------------------------------------------
// Stream reader

uint8_t TStreamReader::ReadByte() {
  Align();
  if (bytePosition >= size) {
    pastEnd = true;
    return 0;
  }
  return data[bytePosition++];
}

uint32_t TStreamReader::ReadUInt16() {
  // The first byte is taken in its own statement because C++ leaves the order of two calls within
  // one | expression unspecified, and the high byte must come first.
  uint32_t v = ReadByte();
  return (v << 8) | ReadByte();
}

uint32_t TStreamReader::ReadUInt32() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | ReadByte();
  return v;
}

int TStreamReader::ReadBit() {
  // Past the end the position stays put, so repeated calls keep returning 0 and AtEnd() stays
  // true.
  if (bytePosition >= size) {
    pastEnd = true;
    return 0;
  }
  const int bit = (data[bytePosition] >> bitPosition) & 1;
  if (--bitPosition < 0) {
    bitPosition = 7;
    ++bytePosition;
  }
  return bit;
}

// N = 0 reads nothing and gives 0, which table rows without range bits rely on.
uint32_t TStreamReader::ReadBits(int N) {
  uint32_t v = 0;
  for (int i = 0; i < N; ++i) v = (v << 1) | uint32_t(ReadBit());
  return v;
}

void TStreamReader::Align() {
  // bitPosition 7 means no bit of the current byte has been used, so a second Align in a row skips
  // nothing.
  if (bitPosition != 7) {
    bitPosition = 7;
    ++bytePosition;
  }
}

void TStreamReader::Seek(size_t Position) {
  bitPosition = 7;
  // Seeking exactly to size is legal and leaves pastEnd alone. An earlier pastEnd is not cleared
  // by seeking back.
  if (Position > size) {
    pastEnd = true;
    Position = size;
  }
  bytePosition = Position;
}

// ---------------------------------------------------------------------------------------------
// Arithmetic decoder

const TQeEntry kQeTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// Copies only the contexts both sides have; this object keeps its size, and any extra contexts
// keep their state.
void TArithmeticDecoderStats::CopyFrom(const TArithmeticDecoderStats& Other) {
  const size_t n = std::min(states.size(), Other.states.size());
  std::copy_n(Other.states.begin(), n, states.begin());
}

// Loads C with complemented data bytes, the form ByteIn continues by adding 0xFF00 - (B << 8). A
// first byte of 0x84, for example, enters as 0x7B << 16. DecodeBit compares C directly with A, so
// both conventions must change together. With empty input both look-ahead bytes are 0xFF, and the
// ByteIn here already counts one stall.
void TMQRegisters::Start(const uint8_t* Data, size_t Size) {
  cursor = Data;
  end = Data + Size;
  stalls = 0;
  B = NextByte();
  B1 = NextByte();
  C = uint32_t(B ^ 0xFF) << 16;
  ByteIn();
  C <<= 7;
  // ByteIn has just set CT to 8, or to 7 after a stuffed 0xFF byte; the shift by 7 uses up that
  // many, leaving 1 or 0 before the next byte-in.
  CT -= 7;
  A = 0x80000000u;
}

bool TArithmeticDecoder::DecodeInt(TIntegerProc Proc, int64_t& Value) {
  uint8_t* stats = integerStats[Proc].states.data();
  // Works on a copy of the registers, which must be stored back before any return, out-of-band
  // included, or the next decode would start from a stale position.
  TMQRegisters r = regs;
  uint32_t prev = 1;
  auto bit = [&]() {
    const int d = r.DecodeBit(stats, prev);
    // prev is the context: a leading 1 followed by the decisions so far. From 256 on it keeps the
    // last eight decisions under a fixed top bit, so it stays in 256..511 and fits the 512 states
    // per procedure.
    prev = prev < 256 ? ((prev << 1) | uint32_t(d)) : ((((prev << 1) | uint32_t(d)) & 511) | 256);
    return d;
  };
  const int s = bit();
  int bits;
  int64_t offset;
  // A run of up to five prefix bits picks the magnitude class, and each offset is where the
  // previous class ends: 2 bits cover 0..3, 4 bits 4..19, 6 bits 20..83, and so on. Prefix 1, 0
  // followed by 0101 gives 5 + 4 = 9, or -9 when the sign bit s is set.
  if (!bit()) {
    bits = 2, offset = 0;
  } else if (!bit()) {
    bits = 4, offset = 4;
  } else if (!bit()) {
    bits = 6, offset = 20;
  } else if (!bit()) {
    bits = 8, offset = 84;
  } else if (!bit()) {
    bits = 12, offset = 340;
  } else {
    bits = 32, offset = 4436;
  }
  uint32_t v = 0;
  for (int i = 0; i < bits; ++i) v = (v << 1) | uint32_t(bit());
  regs = r;
  int64_t result = int64_t(v) + offset;
  if (s) {
    // Minus zero is the out-of-band signal; Value is left untouched.
    if (result == 0) return false;
    result = -result;
  }
  Value = result;
  return true;
}

// prev starts as a leading 1 that keeps prefixes of different lengths in separate contexts, and
// the final subtraction removes it. For length 3 and bits 101 it runs 1, 3, 6, 13, and 13 - 8 = 5.
// CodeLength must not exceed the length the symbol ID statistics were last sized for, since the
// index is not checked.
uint32_t TArithmeticDecoder::DecodeIAID(int CodeLength) {
  uint8_t* stats = symbolIdStats.states.data();
  TMQRegisters r = regs;
  uint32_t prev = 1;
  for (int i = 0; i < CodeLength; ++i) prev = (prev << 1) | uint32_t(r.DecodeBit(stats, prev));
  regs = r;
  return prev - (uint32_t(1) << CodeLength);
}

void TArithmeticDecoder::ResetStats(TArithmeticDecoderStats& Stats, size_t Size, const TArithmeticDecoderStats* From) {
  // Inherited statistics count only if their size fits the template; otherwise they are ignored
  // and all contexts start at state 0.
  if (From && From->Size() == Size) {
    Stats.states = From->states;
  } else if (Stats.Size() == Size) {
    Stats.Reset();
  } else {
    Stats.states.assign(Size, 0);
  }
}

void TArithmeticDecoder::ResetGenericStats(int Template, const TArithmeticDecoderStats* From) {
  // One state per context value: the templates form contexts of 16, 13, 10 and 10 bits. DecodeBit
  // does no bounds check, so these sizes must follow the context layouts.
  static constexpr size_t kSizes[4] = {size_t(1) << 16, size_t(1) << 13, size_t(1) << 10, size_t(1) << 10};
  ResetStats(genericStats, kSizes[Template & 3], From);
}

void TArithmeticDecoder::ResetRefinementStats(int Template, const TArithmeticDecoderStats* From) {
  // Refinement contexts have 13 bits in template 0 and 10 in the other.
  ResetStats(refinementStats, Template ? size_t(1) << 10 : size_t(1) << 13, From);
}

void TArithmeticDecoder::ResetIntStats(int SymbolCodeLength) {
  for (auto& s : integerStats) ResetStats(s, 512, nullptr);
  // Room for every ID prefix together with its leading 1, as DecodeIAID indexes it.
  ResetStats(symbolIdStats, size_t(1) << (SymbolCodeLength + 1), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Huffman tables

THuffmanTable::THuffmanTable(std::vector<THuffmanRow> Rows) {
  // Canonical assignment: the codes of each length follow on from the shorter ones, in table order.
  uint32_t lengthCount[kMaxPrefixLength + 1] = {};
  for (const auto& r : Rows) {
    // Lengths above kMaxPrefixLength are dropped like length 0, which also keeps the index inside
    // lengthCount.
    if (r.prefixLength > 0 && r.prefixLength <= kMaxPrefixLength) ++lengthCount[r.prefixLength];
  }
  uint64_t first = 0;
  for (int len = 1; len <= kMaxPrefixLength; ++len) {
    // Steps past the codes of the previous length, then appends a zero bit. Lengths 1, 2, 3, 3
    // give first codes 0, 2 and 6, hence the codes 0, 10, 110 and 111.
    first = (first + (len > 1 ? lengthCount[len - 1] : 0)) << 1;
    firstCode[len] = first;
    count[len] = lengthCount[len];
    // Must be recorded before rows of this length are added: the distance from here numbers the
    // codes below and lets DecodeInt turn a code into a row.
    firstRow[len] = uint32_t(rows.size());
    for (const auto& r : Rows) {
      if (r.prefixLength != len) continue;
      THuffmanRow row = r;
      row.code = uint32_t(first + (rows.size() - firstRow[len]));
      rows.push_back(row);
    }
    // Ends as the longest length in use. It stays 0 for an empty table, and DecodeInt then fails
    // without reading a bit.
    if (lengthCount[len]) maxLength = len;
  }
}

namespace {

using K = THuffmanRowKind;

// The code is a placeholder until the THuffmanTable constructor assigns it.
THuffmanRow R(int32_t Low, int PrefixLength, int RangeLength, K Kind = K::Normal) {
  return THuffmanRow{Low, uint8_t(PrefixLength), uint8_t(RangeLength), Kind, 0};
}
THuffmanRow Lower(int32_t High, int PrefixLength) { return R(High, PrefixLength, 32, K::Lower); }
THuffmanRow Upper(int32_t Low, int PrefixLength) { return R(Low, PrefixLength, 32, K::Upper); }
THuffmanRow OOB(int PrefixLength) { return R(0, PrefixLength, 0, K::OutOfBand); }

// Rows as the published tables list them: range low, prefix length, range length.
std::array<THuffmanTable, 15> MakeStandardTables() {
  // Row order within a table matters, because rows of equal length take consecutive codes. In the
  // second table Upper(75, 6) gets 111110 and OOB(6) gets 111111; swapping them would swap their
  // meanings.
  return {
      THuffmanTable({R(0, 1, 4), R(16, 2, 8), R(272, 3, 16), Upper(65808, 3)}),
      THuffmanTable({R(0, 1, 0), R(1, 2, 0), R(2, 3, 0), R(3, 4, 3), R(11, 5, 6), Upper(75, 6), OOB(6)}),
      THuffmanTable({R(-256, 8, 8), R(0, 1, 0), R(1, 2, 0), R(2, 3, 0), R(3, 4, 3), R(11, 5, 6), Lower(-257, 8),
                     Upper(75, 7), OOB(6)}),
      THuffmanTable({R(1, 1, 0), R(2, 2, 0), R(3, 3, 0), R(4, 4, 3), R(12, 5, 6), Upper(76, 5)}),
      THuffmanTable(
          {R(-255, 7, 8), R(1, 1, 0), R(2, 2, 0), R(3, 3, 0), R(4, 4, 3), R(12, 5, 6), Lower(-256, 7), Upper(76, 6)}),
      THuffmanTable({R(-2048, 5, 10), R(-1024, 4, 9), R(-512, 4, 8), R(-256, 4, 7), R(-128, 5, 6), R(-64, 5, 5),
                     R(-32, 4, 5), R(0, 2, 7), R(128, 3, 7), R(256, 3, 8), R(512, 4, 9), R(1024, 4, 10),
                     Lower(-2049, 6), Upper(2048, 6)}),
      THuffmanTable({R(-1024, 4, 9), R(-512, 3, 8), R(-256, 4, 7), R(-128, 5, 6), R(-64, 5, 5), R(-32, 4, 5),
                     R(0, 4, 5), R(32, 5, 5), R(64, 5, 6), R(128, 4, 7), R(256, 3, 8), R(512, 3, 9), R(1024, 3, 10),
                     Lower(-1025, 5), Upper(2048, 5)}),
      THuffmanTable({R(-15, 8, 3),  R(-7, 9, 1),    R(-5, 8, 1),  R(-3, 9, 0),  R(-2, 7, 0),  R(-1, 4, 0),
                     R(0, 2, 1),    R(2, 5, 0),     R(3, 6, 0),   R(4, 3, 4),   R(20, 6, 1),  R(22, 4, 4),
                     R(38, 4, 5),   R(70, 5, 6),    R(134, 5, 7), R(262, 6, 7), R(390, 7, 8), R(646, 6, 10),
                     Lower(-16, 9), Upper(1670, 9), OOB(2)}),
      THuffmanTable({R(-31, 8, 4),   R(-15, 9, 2),  R(-11, 8, 2),   R(-7, 9, 1),  R(-5, 7, 1),  R(-3, 4, 1),
                     R(-1, 3, 1),    R(1, 3, 1),    R(3, 5, 1),     R(5, 6, 1),   R(7, 3, 5),   R(39, 6, 2),
                     R(43, 4, 5),    R(75, 4, 6),   R(139, 5, 7),   R(267, 5, 8), R(523, 6, 8), R(779, 7, 9),
                     R(1291, 6, 11), Lower(-32, 9), Upper(3339, 9), OOB(2)}),
      THuffmanTable({R(-21, 7, 4),  R(-5, 8, 0),    R(-4, 7, 0),  R(-3, 5, 0),  R(-2, 2, 2),    R(2, 5, 0),
                     R(3, 6, 0),    R(4, 7, 0),     R(5, 8, 0),   R(6, 2, 6),   R(70, 5, 5),    R(102, 6, 5),
                     R(134, 6, 6),  R(198, 6, 7),   R(326, 6, 8), R(582, 6, 9), R(1094, 6, 10), R(2118, 7, 11),
                     Lower(-22, 8), Upper(4166, 8), OOB(2)}),
      THuffmanTable({R(1, 1, 0), R(2, 2, 1), R(4, 4, 0), R(5, 4, 1), R(7, 5, 1), R(9, 5, 2), R(13, 6, 2), R(17, 7, 2),
                     R(21, 7, 3), R(29, 7, 4), R(45, 7, 5), R(77, 7, 6), Upper(141, 7)}),
      THuffmanTable({R(1, 1, 0), R(2, 2, 0), R(3, 3, 1), R(5, 5, 0), R(6, 5, 1), R(8, 6, 1), R(10, 7, 0), R(11, 7, 1),
                     R(13, 7, 2), R(17, 7, 3), R(25, 7, 4), R(41, 8, 5), Upper(73, 8)}),
      THuffmanTable({R(1, 1, 0), R(2, 3, 0), R(3, 4, 0), R(4, 5, 0), R(5, 4, 1), R(7, 3, 3), R(15, 6, 1), R(17, 6, 2),
                     R(21, 6, 3), R(29, 6, 4), R(45, 6, 5), R(77, 7, 6), Upper(141, 7)}),
      THuffmanTable({R(-2, 3, 0), R(-1, 3, 0), R(0, 1, 0), R(1, 3, 0), R(2, 3, 0)}),
      THuffmanTable({R(-24, 7, 4), R(-8, 6, 2), R(-4, 5, 1), R(-2, 4, 0), R(-1, 3, 0), R(0, 1, 0), R(1, 3, 0),
                     R(2, 4, 0), R(3, 5, 1), R(5, 6, 2), R(9, 7, 4), Lower(-25, 7), Upper(25, 7)}),
  };
}

}  // namespace

const THuffmanTable& StandardHuffmanTable(int Number) {
  static const std::array<THuffmanTable, 15> tables = MakeStandardTables();
  // Out-of-range numbers are clamped, not rejected: 0 gives the first table and 16 the last.
  return tables[size_t(std::clamp(Number, 1, 15) - 1)];
}

THuffmanTable BuildCodeTable(const std::vector<uint8_t>& Lengths) {
  std::vector<THuffmanRow> rows;
  rows.reserve(Lengths.size());
  // Unused symbols (length 0) get no code, yet the others keep their index as value. Lengths 2, 0,
  // 1, 2 give symbol 2 the code 0, symbol 0 the code 10 and symbol 3 the code 11.
  for (size_t i = 0; i < Lengths.size(); ++i) rows.push_back(R(int32_t(i), Lengths[i], 0));
  return THuffmanTable(std::move(rows));
}

// Lengthens the code bit by bit until it falls in the range for its length. In the first standard
// table, bits 10 pass length 1 (index 1, count 1), match the row at 16 for length 2, and a
// following 00000101 gives 16 + 5 = 21. The reader must be set beforehand.
bool THuffmanDecoder::DecodeInt(const THuffmanTable& Table, int64_t& Value) {
  uint64_t code = 0;
  for (int len = 1; len <= Table.maxLength; ++len) {
    code = (code << 1) | uint64_t(reader->ReadBit());
    // The comparison with firstCode comes before the subtraction, which is unsigned and would
    // wrap.
    if (Table.count[len] == 0 || code < Table.firstCode[len]) continue;
    const uint64_t index = code - Table.firstCode[len];
    if (index >= Table.count[len]) continue;
    const THuffmanRow& row = Table.rows[Table.firstRow[len] + index];
    switch (row.kind) {
      case THuffmanRowKind::OutOfBand:
        return false;
      case THuffmanRowKind::Lower:
        // The 32 extra bits count downwards from the top of the range; 64-bit arithmetic keeps the
        // result from overflowing.
        Value = int64_t(row.rangeLow) - int64_t(reader->ReadBits(32));
        return true;
      case THuffmanRowKind::Upper:
        Value = int64_t(row.rangeLow) + int64_t(reader->ReadBits(32));
        return true;
      case THuffmanRowKind::Normal:
        Value = int64_t(row.rangeLow) + int64_t(reader->ReadBits(row.rangeLength));
        return true;
    }
  }
  // No code matched, and maxLength bits have been consumed. The caller sees the same result as for
  // out-of-band.
  return false;
}

// ---------------------------------------------------------------------------------------------
// MMR code words

namespace {

struct TCodeEntry {
  int16_t value;  // run length or mode; -1 when no code word starts with these bits
  uint8_t bits;
};

// Direct lookup by the next Width bits: one index yields both the value and the number of bits
// really used.
template <int Width>
struct TCodeLookup {
  std::array<TCodeEntry, size_t(1) << Width> entries;

  TCodeLookup() { entries.fill(TCodeEntry{-1, 0}); }
  void Add(const ccittcodes::TCCITTCodeWord& w) {
    // A code shorter than Width fills every entry that starts with it: 4 bits in a 12-bit table
    // leave 8 spare and take 256 entries. Width must be at least the longest code added, or the
    // shift count goes negative.
    const int spare = Width - w.Bits;
    const size_t first = size_t(w.Code) << spare;
    for (size_t i = 0; i < (size_t(1) << spare); ++i) entries[first + i] = TCodeEntry{w.Value, w.Bits};
  }
  template <size_t N>
  void AddAll(const ccittcodes::TCCITTCodeWord (&list)[N]) {
    for (const auto& w : list) Add(w);
  }
};

// The widths must equal the bit counts GetMode and GetRun peek, since the peeked value is used as
// the index unchecked. The extended make-up codes serve both colours and so go into both run
// tables.
struct TMMRTables {
  TCodeLookup<12> white;
  TCodeLookup<13> black;
  TCodeLookup<7> modes;

  TMMRTables() {
    white.AddAll(ccittcodes::WhiteTerminating);
    white.AddAll(ccittcodes::WhiteMakeUp);
    white.AddAll(ccittcodes::ExtendedMakeUp);
    black.AddAll(ccittcodes::BlackTerminating);
    black.AddAll(ccittcodes::BlackMakeUp);
    black.AddAll(ccittcodes::ExtendedMakeUp);
    for (const auto& w : ccittcodes::ModeCodes) {
      // The extension and all-zero prefixes match no mode here.
      if (w.Value != ccittcodes::ModeExtension && w.Value != ccittcodes::ModeAllZero) modes.Add(w);
    }
  }
};

const TMMRTables& MMRTables() {
  static const TMMRTables tables;
  return tables;
}

}  // namespace

// Discards buffered bits. The data is not copied, so it must outlive the decoding.
void TMMRDecoder::Reset(const uint8_t* Data, size_t Size, size_t Position) {
  data = Data;
  size = Size;
  start = Position;
  buffer = 0;
  bitCount = 0;
  bytesTaken = 0;
}

TMMRMode TMMRDecoder::GetMode(int& Offset) {
  const TCodeEntry e = MMRTables().modes.entries[Peek(7)];
  if (e.value < 0) return MMRInvalid;
  // Consuming only lowers bitCount; used bits remain in the buffer above it, and Peek masks them
  // off.
  bitCount -= e.bits;
  if (e.value == ccittcodes::ModePass) return MMRPass;
  if (e.value == ccittcodes::ModeHorizontal) return MMRHorizontal;
  // Offset is written only for vertical modes, and relies on their values being numbered
  // consecutively around ModeVertical0.
  Offset = e.value - ccittcodes::ModeVertical0;
  return MMRVertical;
}

int32_t TMMRDecoder::GetRun(bool Black) {
  const TMMRTables& t = MMRTables();
  int32_t run = 0;
  for (;;) {
    const TCodeEntry e = Black ? t.black.entries[Peek(13)] : t.white.entries[Peek(12)];
    if (e.value < 0) {
      // Taking one bit guarantees progress on damaged data, so a caller looping over runs cannot
      // stall here.
      bitCount -= 1;
      return run + 1;
    }
    bitCount -= e.bits;
    run += e.value;
    // Values below 64 are terminating codes and end the run; larger ones are make-up codes and add
    // to it. A run of 100 is make-up 64 plus terminating 36, and a run of exactly 64 still needs a
    // terminating 0.
    if (e.value < 64) return run;
    // Make-up codes repeat only on damaged data; the caller clips runs to the row.
    if (run > (int32_t(1) << 30) || Exhausted()) return run;
  }
}

}  // namespace pdfbase::jbig2
