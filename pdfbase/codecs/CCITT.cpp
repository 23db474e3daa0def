#include "pdfbase/codecs/CCITT.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pdfbase/codecs/CCITTCodes.h"
#include "platform/memory/Prefault.h"
#include "platform/rtl/SysUtils.h"

namespace pdfbase {

namespace {

using namespace ccittcodes;

// Run tables are indexed by the next 12 (white) or 13 (black) bits, enough for every code word of
// the colour. An entry packs the code length (high 4 bits) and the run (low 12 bits); length 0
// marks bits that start no code word, length 15 the zeros that start an EOL.
constexpr int kWhiteBits = 12;
constexpr int kBlackBits = 13;
constexpr int kModeBits = 7;
constexpr uint16_t kEndOfLineLength = 15;

struct TCodeTables {
  uint16_t White[1 << kWhiteBits] = {};
  uint16_t Black[1 << kBlackBits] = {};
  uint8_t Mode[1 << kModeBits] = {};        // mode number
  uint8_t ModeLength[1 << kModeBits] = {};  // bits the mode code takes (0: prefix kept)
};

template <size_t N>
void AddRuns(uint16_t* Table, int TableBits, const TCCITTCodeWord (&Codes)[N]) {
  for (const TCCITTCodeWord& c : Codes) {
    const int spare = TableBits - c.Bits;
    const uint32_t first = uint32_t(c.Code) << spare;
    for (uint32_t i = 0; i < (1u << spare); ++i) Table[first + i] = uint16_t((c.Bits << 12) | c.Value);
  }
}

TCodeTables BuildTables() {
  TCodeTables t;
  AddRuns(t.White, kWhiteBits, WhiteTerminating);
  AddRuns(t.White, kWhiteBits, WhiteMakeUp);
  AddRuns(t.White, kWhiteBits, ExtendedMakeUp);
  AddRuns(t.Black, kBlackBits, BlackTerminating);
  AddRuns(t.Black, kBlackBits, BlackMakeUp);
  AddRuns(t.Black, kBlackBits, ExtendedMakeUp);
  // Ten zeros can only begin an EOL in a white run, eleven in a black one.
  for (uint32_t i = 0; i < (1u << (kWhiteBits - 10)); ++i) t.White[i] = kEndOfLineLength << 12;
  for (uint32_t i = 0; i < (1u << (kBlackBits - 11)); ++i) t.Black[i] = kEndOfLineLength << 12;
  for (const TCCITTCodeWord& c : ModeCodes) {
    const int spare = kModeBits - c.Bits;
    for (uint32_t i = 0; i < (1u << spare); ++i) {
      const uint32_t index = (uint32_t(c.Code) << spare) + i;
      t.Mode[index] = uint8_t(c.Value);
      // The two seven-bit prefixes are only looked at, not taken.
      t.ModeLength[index] = (c.Value == ModeAllZero || c.Value == ModeExtension) ? 0 : c.Bits;
    }
  }
  return t;
}

const TCodeTables& Tables() {
  static const TCodeTables tables = BuildTables();
  return tables;
}

// The data ran out before a code word began; how that ends depends on the routine.
struct TEndOfData {};

const char* const kInvalidCode = "Invalid code encountered.";
const char* const kEOLInWhiteRun = "EOL code word encountered in White run.";
const char* const kEOLInBlackRun = "EOL code word encountered in Black run.";
const char* const kFirstLineNot1D = "First scanline must be 1D encoded.";
const char* const kInvalidCode2DGroup3 = "Invalid code encountered while decoding 2D group 3 compressed data.";
const char* const kInvalidCode2DGroup4 = "Invalid code encountered while decoding 2D group 4 compressed data.";
const char* const kEOLNotFound = "EOL not found";
const char* const kEndOfData = "Unexpected end of data.";
const char* const kTooManyChanges = "Too many changing elements in one line.";
const char* const kUnusableSize = "Image size out of range or output too small.";
const char* const kLineEndedEarly = "Line ended early.";

}  // namespace

TVPLCCITTDecoder::TVPLCCITTDecoder(int32_t Columns, int32_t Rows, bool EncodedByteAlign, int32_t BitsPerComponent,
                                   const TCCITTLimits& Limits)
    : Columns(Columns), Rows(Rows), BitsPerComponent(BitsPerComponent), EncodedByteAlign(EncodedByteAlign) {
  const TCodeTables& tables = Tables();
  WhiteTable = tables.White;
  BlackTable = tables.Black;
  ModeTable = tables.Mode;
  ModeLengthTable = tables.ModeLength;
  Usable = Columns >= 1 && Rows >= 0 && int64_t(Columns) * std::max<int64_t>(Rows, 1) <= Limits.MaxImagePixels;
  if (!Usable) return;
  // A line has at most Columns changes, its end and the closing element; a little slack on top.
  // The lists start small and grow on demand, so memory follows the data rather than Columns.
  ListCapacity = int32_t(std::min<int64_t>(int64_t(Columns) + 4, INT32_MAX));
  const int32_t initial = std::min<int32_t>(ListCapacity, 4096);
  ReferenceList.assign(size_t(initial), 0);
  CurrentList.assign(size_t(initial), 0);
}

// ---- bits --------------------------------------------------------------------------------------

void TVPLCCITTDecoder::Start(const uint8_t* Data, int64_t Size) {
  DataBytes = Data;
  DataSize = Size;
  DataBits = DataSize * 8;
  TailStart = std::max<int64_t>(DataSize - 8, 0);
  std::memset(Tail, 0, sizeof Tail);
  if (DataSize > TailStart) std::memcpy(Tail, DataBytes + TailStart, size_t(DataSize - TailStart));
  Position = 0;
  LastMatch = 0;
  ReferenceCount = 0;
  CurrentCount = 0;
  DecodedLines = 0;
  LastLineEnd = 0;
  Damaged = false;
  ErrorText.clear();
}

// The next 32 bits, first bit highest; bits past the end of the data read as 0. The last bytes
// are read through a zero-padded copy, so that no read needs a byte-by-byte path.
uint32_t TVPLCCITTDecoder::Peek32() const {
  const int64_t byte = Position >> 3;
  uint64_t w;
  if (byte + 8 <= DataSize) {
    std::memcpy(&w, DataBytes + byte, 8);
  } else if (byte - TailStart + 8 <= int64_t(sizeof Tail)) {
    std::memcpy(&w, Tail + (byte - TailStart), 8);
  } else {
    return 0;
  }
  w = __builtin_bswap64(w);
  return uint32_t((w << (Position & 7)) >> 32);
}

// A code word may run past the last byte (its missing bits read as 0), but none may start there.
void TVPLCCITTDecoder::ThrowEndOfData() { throw TEndOfData{}; }

void TVPLCCITTDecoder::AlignLine() {
  if (EncodedByteAlign && (Position & 7) != 0) Position = (Position | 7) + 1;
}

// An EOL before a line is taken when present, with any zero fill in front of it.
bool TVPLCCITTDecoder::SkipOptionalEOL() {
  int64_t p = Position;
  while (p < DataBits) {
    const int64_t saved = Position;
    Position = p;
    const uint32_t w = Peek32();
    Position = saved;
    if (w == 0) {
      p += 32;
      continue;
    }
    p += __builtin_clz(w);  // the first 1 bit
    if (p >= DataBits || p - Position < 11) return false;
    Position = p + 1;
    return true;
  }
  return false;
}

// Moves to the first bit of the next EOL (eleven zeros and a one) that has a bit after it.
bool TVPLCCITTDecoder::SeekEOL() {
  int64_t zeros = 0;
  for (int64_t p = Position; p < DataBits; ++p) {
    if (((DataBytes[p >> 3] >> (7 - (p & 7))) & 1) == 0) {
      ++zeros;
      continue;
    }
    if (zeros >= 11) {
      if (p + 1 >= DataBits) return false;
      Position = p - 11;
      return true;
    }
    zeros = 0;
  }
  return false;
}

int TVPLCCITTDecoder::ReadEOLAndTag() {
  if (!SeekEOL()) throw platform::EInvalidOperation(kEOLNotFound);
  Skip(12);
  const int tag = int(PeekBits(1));
  Skip(1);
  return tag;
}

// ---- runs, changing elements and painting ------------------------------------------------------

// One run: make-up codes and a terminating code. On an EOL or an invalid code the position stays
// at its first bit and Run holds the make-up part read before it.
inline TVPLCCITTDecoder::TRunEnd TVPLCCITTDecoder::DecodeRun(bool Black, int64_t& Run) {
  const uint16_t* table = Black ? BlackTable : WhiteTable;
  const int bits = Black ? kBlackBits : kWhiteBits;
  // A run beyond the line ends it all the same; the cap keeps sums of make-up codes bounded.
  const int64_t cap = int64_t(Columns) + 1;
  Run = 0;
  for (;;) {
    NeedData();
    const uint16_t e = table[PeekBits(bits)];
    const int length = e >> 12;
    if (length == 0) return TRunEnd::Invalid;
    if (length == kEndOfLineLength) return TRunEnd::EndOfLine;
    Skip(length);
    const int value = e & 0xFFF;
    Run = std::min(Run + value, cap);
    if (value < 64) return TRunEnd::Done;
  }
}

int64_t TVPLCCITTDecoder::DecodeRunOrRaise(bool Black) {
  int64_t run;
  switch (DecodeRun(Black, run)) {
    case TRunEnd::Done:
      return run;
    case TRunEnd::EndOfLine:
      throw platform::EInvalidOperation(Black ? kEOLInBlackRun : kEOLInWhiteRun);
    case TRunEnd::Invalid:
      break;
  }
  throw platform::EInvalidOperation(kInvalidCode);
}

// Sets pixels X .. X + N - 1 of the row, never one outside 0 .. Columns - 1.
inline void TVPLCCITTDecoder::PaintBlack(uint8_t* __restrict Row, int64_t X, int64_t N) const {
  const int64_t s = std::max<int64_t>(X, 0);
  const int64_t e = std::min<int64_t>(X + N, Columns);
  if (e <= s) return;
  const int64_t first = s >> 3, last = (e - 1) >> 3;
  const uint8_t headMask = uint8_t(0xFF >> (s & 7));
  const uint8_t tailMask = uint8_t(0xFF << (7 - ((e - 1) & 7)));
  if (first == last) {
    Row[first] |= headMask & tailMask;
  } else {
    Row[first] |= headMask;
    if (last > first + 1) std::memset(Row + first + 1, 0xFF, size_t(last - first - 1));
    Row[last] |= tailMask;
  }
}

// The current list's end while a line is decoded, held in locals: storing an element through it
// then makes the compiler reload nothing.
struct TVPLCCITTDecoder::TLineList {
  int32_t* Data;
  int32_t Count;
  int32_t Size;
  int64_t Columns;
};

TVPLCCITTDecoder::TLineList TVPLCCITTDecoder::OpenCurrentList() {
  return {CurrentList.data(), CurrentCount, int32_t(CurrentList.size()), Columns};
}

// Appends a changing element. Positions outside the line are kept at its edges, so reference
// elements always lie in 0 .. Columns whatever the data says.
inline void TVPLCCITTDecoder::Append(TLineList& L, int64_t X) {
  if (L.Count == L.Size) GrowCurrentList(L);
  L.Data[L.Count++] = int32_t(X < 0 ? 0 : X > L.Columns ? L.Columns : X);
}

void TVPLCCITTDecoder::GrowCurrentList(TLineList& L) {
  CurrentCount = L.Count;
  if (L.Count >= ListCapacity) throw platform::EInvalidOperation(kTooManyChanges);
  CurrentList.resize(size_t(std::min<int64_t>(int64_t(L.Count) * 2, ListCapacity)));
  L.Data = CurrentList.data();
  L.Size = int32_t(CurrentList.size());
}

void TVPLCCITTDecoder::Record(int64_t X) {
  TLineList list = OpenCurrentList();
  Append(list, X);
  CurrentCount = list.Count;
}

void TVPLCCITTDecoder::SwapLists() { std::swap(ReferenceList, CurrentList); }

// ---- lines -------------------------------------------------------------------------------------

// One modified Huffman line. False when an EOL stands where the line expects a white code.
// LineFilled tells whether the line ended exactly at Columns, the one place where byte alignment
// applies; the routines align, since where the next line starts depends on its EOL.
bool TVPLCCITTDecoder::DecodeLine1D(uint8_t* __restrict Row) {
  TLineList list = OpenCurrentList();
  list.Count = 0;
  LineFilled = false;
  int64_t x = 0;
  int64_t run;
  while (x < list.Columns) {
    switch (DecodeRun(false, run)) {
      case TRunEnd::Invalid:
        throw platform::EInvalidOperation(kInvalidCode);
      case TRunEnd::EndOfLine:
        ReferenceCount = CurrentCount = list.Count;
        return false;
      case TRunEnd::Done:
        break;
    }
    x += run;
    Append(list, x);
    if (x == list.Columns) break;
    const TRunEnd end = DecodeRun(true, run);
    if (end == TRunEnd::Invalid) throw platform::EInvalidOperation(kInvalidCode);
    PaintBlack(Row, x, run);
    if (end == TRunEnd::EndOfLine) {
      // A short line: the EOL stays in the data, so the next line is found again. Decoding goes
      // on, but the rows from here are no longer counted as decoded.
      ReferenceCount = CurrentCount = list.Count;
      Damaged = true;
      return true;
    }
    x += run;
    Append(list, x);
    if (x >= list.Columns) break;
  }
  LineFilled = x == list.Columns;
  Append(list, x);
  ReferenceCount = CurrentCount = list.Count;
  return true;
}

// One modified READ line against the reference list; X gets where it stopped. True when the
// image ends after this line (the end-of-block prefix, Group 4 only). The search state lives in
// locals too, for the same reason as the list's.
bool TVPLCCITTDecoder::DecodeLine2D(uint8_t* __restrict Row, bool Group4, int64_t& X) {
  SwapLists();
  TLineList list = OpenCurrentList();
  list.Count = 0;
  const int64_t columns = list.Columns;
  const int32_t* const ref = ReferenceList.data();
  const int32_t refCount = ReferenceCount;
  const uint8_t* const modes = ModeTable;
  const uint8_t* const modeLengths = ModeLengthTable;
  int32_t lastMatch = 0;
  // b1: the first reference element right of a0 whose change is to the colour opposite to a0's
  // (even entries change to black, odd ones to white); b2: the element after it. Without one, the
  // imaginary change after the line's end stands in; only damaged data gets there (a proper
  // reference line ends on the line's end twice), and the next search then starts at the end,
  // so that a line of such codes does not rescan the list each time.
  auto findReferenceElements = [&](int64_t a0, bool blackNow, int64_t& b1, int64_t& b2) {
    b1 = columns;
    b2 = columns;
    int32_t i = lastMatch == 0 ? 0 : lastMatch - 1;
    i = blackNow ? (i | 1) : (i & ~1);
    for (; i < refCount; i += 2) {
      if (ref[i] > a0) {
        b1 = ref[i];
        lastMatch = i;
        if (i + 1 < refCount) b2 = ref[i + 1];
        return;
      }
    }
    lastMatch = refCount;
  };
  int64_t a0 = -1;
  int64_t x = 0;
  bool black = false;
  bool stop = false;
  while (x < columns) {
    int64_t b1, b2;
    findReferenceElements(a0, black, b1, b2);
    NeedData();
    const uint32_t index = PeekBits(kModeBits);
    const int mode = modes[index];
    Skip(modeLengths[index]);
    switch (mode) {
      case ModePass:
        if (black) PaintBlack(Row, x, b2 - x);
        a0 = x = b2;
        break;
      case ModeHorizontal: {
        const int64_t r1 = DecodeRunOrRaise(black);
        if (black) PaintBlack(Row, x, r1);
        Append(list, x + r1);
        const int64_t r2 = DecodeRunOrRaise(!black);
        if (!black) PaintBlack(Row, x + r1, r2);
        x = std::min<int64_t>(x + r1 + r2, columns);
        Append(list, x);
        a0 = x;
        break;
      }
      case ModeExtension:
        if (!Group4) throw platform::EInvalidOperation(kInvalidCode2DGroup3);
        Skip(7);
        NeedData();
        if (PeekBits(3) != 7) throw platform::EInvalidOperation(kInvalidCode2DGroup4);
        Skip(3);
        DecodeUncompressed(Row, list, x, black);
        a0 = x;
        break;
      case ModeAllZero:
        if (!Group4) throw platform::EInvalidOperation(kInvalidCode2DGroup3);
        x = columns;
        stop = true;
        break;
      default: {  // vertical
        const int64_t a1 = std::clamp<int64_t>(b1 + (mode - ModeVertical0), 0, columns);
        Append(list, a1);
        if (black) PaintBlack(Row, x, a1 - x);
        a0 = x = a1;
        black = !black;
        break;
      }
    }
  }
  CurrentCount = list.Count;
  LastMatch = lastMatch;
  X = x;
  return stop;
}

// Uncompressed mode: each code word is the number of 0 bits before the next 1 bit. Fewer than
// five: that many white pixels and a black one; five: five white pixels; six or more: the exit,
// zeros - 6 white pixels and one bit giving the colour of the next run.
void TVPLCCITTDecoder::DecodeUncompressed(uint8_t* __restrict Row, TLineList& List, int64_t& X, bool& Black) {
  auto setColour = [&](bool b) {
    if (b != Black) {
      Append(List, X);
      Black = b;
    }
  };
  for (;;) {
    int64_t zeros = 0;
    for (;;) {
      NeedData();
      const uint32_t w = Peek32();
      if (w == 0) {
        zeros += 32;
        Skip(32);
        continue;
      }
      const int lead = __builtin_clz(w);
      zeros += lead;
      Skip(lead);
      NeedData();  // the 1 bit itself must be data
      Skip(1);
      break;
    }
    if (zeros < 6) {
      if (zeros > 0) {
        setColour(false);
        X = std::min<int64_t>(X + zeros, int64_t(Columns) + 1);
      }
      if (zeros < 5) {
        setColour(true);
        PaintBlack(Row, X, 1);
        X = std::min<int64_t>(X + 1, int64_t(Columns) + 1);
      }
      continue;
    }
    if (zeros > 6) {
      setColour(false);
      X = std::min<int64_t>(X + (zeros - 6), int64_t(Columns) + 1);
    }
    NeedData();
    const bool next = PeekBits(1) != 0;
    Skip(1);
    setColour(next);
    return;
  }
}

// ---- routines ----------------------------------------------------------------------------------

void TVPLCCITTDecoder::LineDone() {
  if (Damaged) return;
  ++DecodedLines;
  LastLineEnd = Position;
}

// A line whose last code word ran past the data was completed with zero bits; when decoding
// then stops for want of data, that line is not counted as decoded.
void TVPLCCITTDecoder::DiscardOverrunLine() {
  if (!Damaged && DecodedLines > 0 && LastLineEnd > DataBits) --DecodedLines;
  Damaged = true;
}

bool TVPLCCITTDecoder::SizeUsable(size_t OutputSize) const {
  return Usable && int64_t(OutputSize) >= int64_t(Rows) * ((int64_t(Columns) + 7) / 8);
}

uint8_t* TVPLCCITTDecoder::RowAt(uint8_t* Output, size_t OutputSize, int64_t Line) const {
  const int64_t stride = (int64_t(Columns) + 7) / 8;
  if (Line < 0 || (Line + 1) * stride > int64_t(OutputSize)) return nullptr;
  return Output + Line * stride;
}

void TVPLCCITTDecoder::StartGroup4() {
  // The line before the first is white: only the end of the line on either colour.
  CurrentList[0] = Columns;
  CurrentList[1] = Columns;
  CurrentCount = 2;
  ReferenceCount = 2;
}

// One line into Row; true when the image ends there (its end of block, or a line with no room
// for its closing element).
bool TVPLCCITTDecoder::Group4Line(uint8_t* Row) {
  int64_t x;
  bool stop = DecodeLine2D(Row, true, x);
  AlignLine();
  if (CurrentCount < ListCapacity)
    Record(x);
  else
    stop = true;
  ReferenceCount = CurrentCount;
  return stop;
}

void TVPLCCITTDecoder::StartGroup4Lines(const uint8_t* Data, int64_t Size) {
  Start(Data, Size);
  if (Usable) StartGroup4();
}

TVPLCCITTDecoder::TLineResult TVPLCCITTDecoder::NextGroup4Line(uint8_t* Row) {
  if (!Usable) {
    ErrorText = kUnusableSize;
    return TLineResult::Failed;
  }
  if (!ErrorText.empty()) return TLineResult::Failed;
  try {
    if (Group4Line(Row)) return TLineResult::EndOfBlock;
    LineDone();
    return TLineResult::Line;
  } catch (const TEndOfData&) {
    ErrorText = kEndOfData;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    ErrorText = e.what();
  } catch (...) {
    ErrorText = kInvalidCode;
  }
  return TLineResult::Failed;
}

bool TVPLCCITTDecoder::DecodeGroup4(uint8_t* Output, size_t OutputSize, const uint8_t* Data, size_t Size) {
  Start(Data, int64_t(Size));
  if (!SizeUsable(OutputSize)) {
    std::fill_n(Output, OutputSize, 0);
    ErrorText = kUnusableSize;
    return false;
  }
  StartGroup4();
  // The line bound counts in components; with one bit per component it is Rows lines.
  const int64_t lastLine = (int64_t(Rows) - 1) * BitsPerComponent;
  try {
    for (int64_t line = 0; line <= lastLine; ++line) {
      uint8_t* row = RowAt(Output, OutputSize, line);
      if (row == nullptr) break;  // further lines would not fit the caller's output
      if (Group4Line(row)) break;
      LineDone();
    }
    return true;
  } catch (const TEndOfData&) {
    ErrorText = kEndOfData;  // the rows decoded so far are right; keep them
    DiscardOverrunLine();
    return false;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    ErrorText = e.what();
  } catch (...) {
    ErrorText = kInvalidCode;
  }
  std::fill_n(Output, OutputSize, 0);
  return false;
}

bool TVPLCCITTDecoder::DecodeGroup3OneD(uint8_t* Output, size_t OutputSize, const uint8_t* Data, size_t Size) {
  Start(Data, int64_t(Size));
  if (!SizeUsable(OutputSize)) {
    ErrorText = kUnusableSize;
    return false;
  }
  try {
    bool eolCoded = false;
    for (int32_t r = 0; r < Rows; ++r) {
      if (r == 0) {
        eolCoded = SkipOptionalEOL();
      } else if (!EncodedByteAlign || !LineFilled) {
        SkipOptionalEOL();
      } else if (!(eolCoded && SkipOptionalEOL())) {
        // Byte-aligned lines: data with EOLs pads in front of each EOL (wherever it puts the
        // boundary, the zeros up to the EOL are fill); data without them starts each line on
        // the next byte.
        AlignLine();
        SkipOptionalEOL();
      }
      if (!DecodeLine1D(RowAt(Output, OutputSize, r))) {
        ErrorText = kLineEndedEarly;
        return false;
      }
      LineDone();
    }
    return true;
  } catch (const TEndOfData&) {
    ErrorText = kEndOfData;
    DiscardOverrunLine();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    ErrorText = e.what();
  } catch (...) {
    ErrorText = kInvalidCode;
  }
  return false;
}

void TVPLCCITTDecoder::DecodeGroup3TwoD(uint8_t* Output, size_t OutputSize, const uint8_t* Data, size_t Size) {
  Start(Data, int64_t(Size));
  if (!SizeUsable(OutputSize)) {
    ErrorText = kUnusableSize;
    throw platform::EInvalidOperation(kUnusableSize);
  }
  if (Rows <= 0) return;
  // Every line follows an EOL, and the search for it passes over any fill, so the lines need no
  // byte alignment of their own (aligning could jump into an EOL that is itself byte-aligned).
  try {
    if (ReadEOLAndTag() != 1) throw platform::EInvalidOperation(kFirstLineNot1D);
    if (!DecodeLine1D(RowAt(Output, OutputSize, 0))) Damaged = true;
    LineDone();
    for (int32_t r = 1; r < Rows; ++r) {
      uint8_t* row = RowAt(Output, OutputSize, r);
      if (ReadEOLAndTag() == 1) {
        // The current list is overwritten, not swapped. A line cut short by an EOL leaves the
        // rest of the row white; decoding goes on at that EOL.
        if (!DecodeLine1D(row)) Damaged = true;
      } else {
        int64_t x;
        DecodeLine2D(row, false, x);
        if (CurrentCount >= ListCapacity) return;  // no room for the closing element
        Record(x);
        ReferenceCount = CurrentCount;
      }
      LineDone();
    }
  } catch (const TEndOfData&) {
    ErrorText = kEndOfData;
    DiscardOverrunLine();
    throw platform::EInvalidOperation(kEndOfData);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    ErrorText = e.what();
    DiscardOverrunLine();
    throw;
  }
}

// ---- filter-style entry point ------------------------------------------------------------------

namespace {

// DecodeCCITTFax into either kind of byte buffer.
template <class TBuffer>
TCCITTFaxResult DecodeFaxInto(const uint8_t* Data, size_t Size, const TCCITTFaxParams& Params, int32_t Height,
                              TBuffer& Samples, const TCCITTLimits& Limits) {
  TCCITTFaxResult result;
  Samples.clear();
  const int32_t rows = Params.Rows > 0 ? Params.Rows : Height;
  const int64_t stride = (int64_t(Params.Columns) + 7) / 8;
  if (Params.Columns < 1 || rows < 1 || int64_t(Params.Columns) * rows > Limits.MaxImagePixels ||
      stride * rows > Limits.MaxDecodedSize) {
    result.Error = kUnusableSize;
    return result;
  }
  Samples.reserve(size_t(stride * rows));
  platform::PrefaultForWrite(Samples.data(), size_t(stride * rows));
  Samples.assign(size_t(stride * rows), 0);
  result.Rows = rows;
  result.RowBytes = int32_t(stride);
  TVPLCCITTDecoder decoder(Params.Columns, rows, Params.EncodedByteAlign, 1, Limits);
  auto* out = reinterpret_cast<uint8_t*>(Samples.data());
  if (Params.K < 0) {
    result.Ok = decoder.DecodeGroup4(out, Samples.size(), Data, Size);
  } else if (Params.K == 0) {
    result.Ok = decoder.DecodeGroup3OneD(out, Samples.size(), Data, Size);
  } else {
    try {
      decoder.DecodeGroup3TwoD(out, Samples.size(), Data, Size);
      result.Ok = true;
    } catch (const platform::EInvalidOperation&) {
      result.Ok = false;
    }
  }
  result.DecodedRows = decoder.DecodedLines;
  result.Error = decoder.ErrorText;
  // The decoder writes 1 for black; the filter's samples use 0 for black unless BlackIs1.
  if (!Params.BlackIs1)
    for (size_t i = 0; i < Samples.size(); ++i) out[i] = uint8_t(~out[i]);
  return result;
}

}  // namespace

TCCITTFaxResult DecodeCCITTFax(const TCCITTByteArray& Data, const TCCITTFaxParams& Params, int32_t Height,
                               TCCITTByteArray& Samples, const TCCITTLimits& Limits) {
  return DecodeFaxInto(Data.data(), Data.size(), Params, Height, Samples, Limits);
}

TCCITTFaxResult DecodeCCITTFax(const uint8_t* Data, size_t Size, const TCCITTFaxParams& Params, int32_t Height,
                               std::string& Samples, const TCCITTLimits& Limits) {
  return DecodeFaxInto(Data, Size, Params, Height, Samples, Limits);
}

TCCITTFaxResult DecodeCCITTFaxToEnd(const TCCITTByteArray& Data, const TCCITTFaxParams& Params,
                                    TCCITTByteArray& Samples, const TCCITTLimits& Limits, bool* AtLimit) {
  if (AtLimit) *AtLimit = false;
  const int64_t stride = (int64_t(Params.Columns) + 7) / 8;
  if (Params.Columns < 1) return DecodeCCITTFax(Data, Params, 0, Samples, Limits);
  // The most rows the limits allow; a row takes at least one bit of data, so no more than that.
  const int64_t bound = std::min({Limits.MaxImagePixels / Params.Columns, Limits.MaxDecodedSize / stride,
                                  int64_t(Data.size()) * 8 + 1, int64_t(INT32_MAX)});
  if (bound < 1) return DecodeCCITTFax(Data, Params, 0, Samples, Limits);
  TCCITTFaxParams p = Params;
  // A guess from the data's size, grown until the rows decoded fall short of it.
  int64_t guess = std::clamp<int64_t>(int64_t(Data.size()) * 8 / std::max<int64_t>(1, Params.Columns) + 16, 16, bound);
  for (;;) {
    p.Rows = int32_t(guess);
    TCCITTFaxResult r = DecodeCCITTFax(Data, p, 0, Samples, Limits);
    if (r.DecodedRows < r.Rows || guess >= bound) {
      const int32_t rows = std::min(r.DecodedRows, r.Rows);
      if (AtLimit && r.DecodedRows >= r.Rows && guess >= bound && bound < int64_t(Data.size()) * 8 + 1) *AtLimit = true;
      Samples.resize(size_t(int64_t(rows) * stride));
      r.Rows = rows;
      return r;
    }
    guess = std::min(bound, guess * 4);
  }
}

// ---- Group 4 strips joined ---------------------------------------------------------------------

namespace {

// Code words appended most significant bit first.
class TBitWriter {
 public:
  explicit TBitWriter(std::string& Out) : out_(Out) {}

  void Put(uint32_t Code, int Bits) {
    acc_ = (acc_ << Bits) | (Code & ((1u << Bits) - 1));
    count_ += Bits;
    while (count_ >= 8) {
      count_ -= 8;
      out_.push_back(char(uint8_t(acc_ >> count_)));
    }
    acc_ &= (1u << count_) - 1;
  }
  void Put(const TCCITTCodeWord& C) { Put(C.Code, C.Bits); }

  // Bits From .. To - 1 of Data, bit 0 being the first byte's most significant.
  void Copy(const uint8_t* Data, int64_t From, int64_t To) {
    for (; From < To && (From & 7) != 0; ++From) Put((Data[From >> 3] >> (7 - (From & 7))) & 1, 1);
    const int64_t Whole = (To - From) >> 3;
    if (count_ == 0) {
      out_.append(reinterpret_cast<const char*>(Data + (From >> 3)), size_t(Whole));
    } else {
      for (int64_t I = 0; I < Whole; ++I) Put(Data[(From >> 3) + I], 8);
    }
    for (From += Whole * 8; From < To; ++From) Put((Data[From >> 3] >> (7 - (From & 7))) & 1, 1);
  }

  // Zero bits up to the next byte.
  void Finish() {
    if (count_ != 0) Put(0, 8 - count_);
  }

 private:
  std::string& out_;
  uint32_t acc_ = 0;  // the count_ bits not yet written, right-aligned
  int count_ = 0;
};

const TCCITTCodeWord& ModeCode(int Mode) {
  for (const TCCITTCodeWord& C : ModeCodes)
    if (C.Value == Mode) return C;
  return ModeCodes[0];
}

// A run in make-up codes (2560 as often as needed, then one of its multiple of 64) and a
// terminating code.
void PutRun(TBitWriter& W, int64_t Run, bool Black) {
  while (Run >= 2560 + 64) {
    W.Put(ExtendedMakeUp[12]);
    Run -= 2560;
  }
  if (Run >= 64) {
    const int64_t Step = Run / 64;
    W.Put(Step <= 27 ? (Black ? BlackMakeUp : WhiteMakeUp)[Step - 1] : ExtendedMakeUp[Step - 28]);
    Run -= Step * 64;
  }
  W.Put((Black ? BlackTerminating : WhiteTerminating)[Run]);
}

// The changing elements of a row (where a pixel's colour differs from the one before it, the one
// before the first being white), then the line's end three times, so that every element an
// encoder looks past the last change is there.
void ChangingElements(const uint8_t* Row, int32_t Columns, std::vector<int32_t>& Out) {
  Out.clear();
  uint8_t Colour = 0;
  const int32_t Bytes = (Columns + 7) / 8;
  for (int32_t B = 0; Row != nullptr && B < Bytes; ++B) {
    const uint8_t V = Row[B];
    if (V == (Colour ? 0xFF : 0x00)) continue;
    for (int32_t X = B * 8; X < std::min(B * 8 + 8, Columns); ++X) {
      const uint8_t Pixel = (V >> (7 - (X & 7))) & 1;
      if (Pixel != Colour) {
        Out.push_back(X);
        Colour = Pixel;
      }
    }
  }
  Out.insert(Out.end(), 3, Columns);
}

// One line coded against the line above it, from the lists ChangingElements makes: even entries
// are changes to black, odd ones to white.
void EncodeLine(const std::vector<int32_t>& Above, const std::vector<int32_t>& Line, int32_t Columns, TBitWriter& W) {
  int64_t A0 = -1;  // the imaginary white element before the line
  bool Black = false;
  size_t I = 0, J = 0;
  while (A0 < Columns) {
    while (Line[I] <= A0) ++I;
    const int64_t A1 = Line[I];
    while (Above[J] <= A0) ++J;
    // b1 changes to the colour opposite to a0's: to black (an even entry) while a0 is white.
    const size_t B = J + (((J & 1) == 0) == Black ? 1 : 0);
    const int64_t B1 = Above[std::min(B, Above.size() - 1)];
    const int64_t B2 = Above[std::min(B + 1, Above.size() - 1)];
    if (B2 < A1) {
      W.Put(ModeCode(ModePass));
      A0 = B2;
    } else if (A1 - B1 >= -3 && A1 - B1 <= 3) {
      W.Put(ModeCode(int(ModeVertical0 + (A1 - B1))));
      A0 = A1;
      Black = !Black;
    } else {
      const int64_t A2 = Line[std::min(I + 1, Line.size() - 1)];
      W.Put(ModeCode(ModeHorizontal));
      PutRun(W, A1 - std::max<int64_t>(A0, 0), Black);
      PutRun(W, A2 - A1, !Black);
      A0 = A2;
    }
  }
}

// The line above a strip and the strip's first line, each coded by EncodeLine, decode to the
// changing elements the strips' own codes gave them (Above) and to the first line's pixels and
// elements. Only then does the rest of the strip decode as it did, as each line is decoded against
// the elements of the line before it: data that codes a line in an unusual way (an empty run, a run
// past the line's end) leaves elements that the same pixels coded plainly do not.
bool RecodedLineHolds(const std::vector<int32_t>& Above, const std::vector<int32_t>& Line,
                      const TCCITTIntegerArray& AboveChanges, const TCCITTIntegerArray& LineChanges,
                      const uint8_t* Pixels, int32_t Columns, const TCCITTLimits& Limits) {
  std::string Probe;
  TBitWriter W(Probe);
  std::vector<int32_t> White;
  ChangingElements(nullptr, Columns, White);
  EncodeLine(White, Above, Columns, W);
  EncodeLine(Above, Line, Columns, W);
  W.Finish();
  const size_t Stride = (size_t(Columns) + 7) / 8;
  std::vector<uint8_t> Row(Stride);
  TVPLCCITTDecoder Check(Columns, 2, false, 1, Limits);
  Check.StartGroup4Lines(reinterpret_cast<const uint8_t*>(Probe.data()), int64_t(Probe.size()));
  using TResult = TVPLCCITTDecoder::TLineResult;
  if (Check.NextGroup4Line(Row.data()) != TResult::Line || Check.LineChanges() != AboveChanges) return false;
  std::fill(Row.begin(), Row.end(), 0);
  return Check.NextGroup4Line(Row.data()) == TResult::Line && Check.LineChanges() == LineChanges &&
         std::memcmp(Row.data(), Pixels, Stride) == 0;
}

}  // namespace

bool JoinGroup4Strips(const std::vector<std::string>& Strips, int32_t Columns, int32_t Rows, int32_t RowsPerStrip,
                      std::string& Out, const TCCITTLimits& Limits) {
  if (Columns < 1 || Rows < 1 || RowsPerStrip < 1 || int64_t(Columns) * Rows > Limits.MaxImagePixels) return false;
  const int64_t PerStrip = std::min(RowsPerStrip, Rows);
  const int64_t Count = (Rows + PerStrip - 1) / PerStrip;
  if (int64_t(Strips.size()) < Count) return false;
  const size_t Stride = (size_t(Columns) + 7) / 8;
  std::vector<uint8_t> Scratch(Stride), First(Stride), Last(Stride);
  TVPLCCITTDecoder Decoder(Columns, int32_t(PerStrip), false, 1, Limits);
  using TResult = TVPLCCITTDecoder::TLineResult;
  if (Count == 1) {
    const std::string& S = Strips[0];
    Decoder.StartGroup4Lines(reinterpret_cast<const uint8_t*>(S.data()), int64_t(S.size()));
    for (int64_t R = 0; R < Rows; ++R) {
      const TResult Result = Decoder.NextGroup4Line(Scratch.data());
      if (Result == TResult::EndOfBlock) break;
      if (Result != TResult::Line) return false;
    }
    Out = S;
    return true;
  }
  size_t Total = 0;
  for (int64_t K = 0; K < Count; ++K) Total += Strips[size_t(K)].size();
  std::string Joined;
  Joined.reserve(Total + 16);
  TBitWriter W(Joined);
  std::vector<int32_t> Above, Line;
  TCCITTIntegerArray LastChanges, FirstChanges;
  for (int64_t K = 0; K < Count; ++K) {
    const std::string& S = Strips[size_t(K)];
    const auto* Data = reinterpret_cast<const uint8_t*>(S.data());
    const int64_t Lines = std::min(PerStrip, Rows - K * PerStrip);
    Decoder.StartGroup4Lines(Data, int64_t(S.size()));
    int64_t Kept = 0;  // where the bits taken as they are begin
    for (int64_t R = 0; R < Lines; ++R) {
      // Only the lines at a strip's edges are looked at; the others are decoded over one another.
      const bool Opening = R == 0 && K > 0;
      uint8_t* Row = Opening ? First.data() : R == Lines - 1 ? Last.data() : Scratch.data();
      if (Opening || R == Lines - 1) std::memset(Row, 0, Stride);
      if (Decoder.NextGroup4Line(Row) != TResult::Line) return false;
      if (Opening) {
        FirstChanges = Decoder.LineChanges();
        ChangingElements(Last.data(), Columns, Above);
        ChangingElements(First.data(), Columns, Line);
        if (!RecodedLineHolds(Above, Line, LastChanges, FirstChanges, First.data(), Columns, Limits)) return false;
        EncodeLine(Above, Line, Columns, W);
        Kept = Decoder.BitPosition();
        if (Lines == 1) Last.swap(First);
      }
      if (R == Lines - 1) LastChanges = Decoder.LineChanges();
    }
    // A last code word that ran past the data was read with zero bits the data does not hold.
    if (Decoder.BitPosition() > int64_t(S.size()) * 8) return false;
    W.Copy(Data, Kept, Decoder.BitPosition());
  }
  W.Put(EndOfLine);
  W.Put(EndOfLine);
  W.Finish();
  Out = std::move(Joined);
  return true;
}

}  // namespace pdfbase
