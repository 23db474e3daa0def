#include "pdfbase/codecs/LZW.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "pdfbase/codecs/Flate.h"
#include "platform/memory/Prefault.h"

namespace pdfbase {

namespace {
constexpr int32_t kMaxCodeWidth = 12;
constexpr int32_t kTableSize = 1 << kMaxCodeWidth;
}  // namespace

TPDFLZWDecompressor::TPDFLZWDecompressor() = default;

void TPDFLZWDecompressor::SetWidth(int32_t Width) {
  CodeWidth = Width;
  codeMask_ = (1 << Width) - 1;
  WidthThreshold = EarlyChange ? codeMask_ - 1 : codeMask_;
}

void TPDFLZWDecompressor::Reset() {
  output_.clear();
  outputLength_ = 0;
  writable_ = 0;
  atLimit_ = false;
  stopAt_ = SIZE_MAX;
  started_ = finished_ = false;
  prevStart_ = prevLen_ = 0;
  readAt_ = 0;
  readBits_ = 0;
  readHeld_ = 0;
  streaming_ = sourceDone_ = false;
  source_ = nullptr;
  delivered_ = 0;
  dropped_ = 0;
  const int64_t limit = std::max<int64_t>(0, Limit < 0 ? kDefaultMaxDecodedSize : Limit);
  // Table entries hold 32-bit offsets into the output.
  outputLimit_ = static_cast<size_t>(std::min<int64_t>(limit, std::numeric_limits<uint32_t>::max()));
  SetWidth(InitialCodeWidth);
  ClearCode = 1 << (InitialCodeWidth - 1);
  EODCode = ClearCode + 1;
  NextCode = ClearCode + 2;
}

namespace {

// The input's codes, whole ones only: a code that would run past the data ends it, as a missing
// end-of-data code would. Bits wait in a 64-bit word, the next code's at the top (most significant
// bit first) or at the bottom (least significant bit first).
template <bool MSBFirst>
class TCodeReader {
 public:
  TCodeReader(const uint8_t* Data, size_t Length) : data_(Data), length_(Length) {}
  // A reader that goes on where another stood: At bytes of Data taken, Bits and Held as it left them.
  TCodeReader(const uint8_t* Data, size_t Length, size_t At, uint64_t Bits, int32_t Held)
      : data_(Data), length_(Length), at_(At), bits_(Bits), held_(Held) {}
  // Reads on in new data once every byte of the old is taken (the bits of a code cut between the
  // two wait in the word).
  void Rebase(const uint8_t* Data, size_t Length) {
    data_ = Data;
    length_ = Length;
    at_ = 0;
  }
  size_t At() const { return at_; }
  uint64_t Bits() const { return bits_; }
  int32_t Held() const { return held_; }
  // Bits taken so far by the codes read.
  uint64_t Consumed() const { return uint64_t(at_) * 8 - uint64_t(held_); }
  // The next code of Width bits, or -1 past the last whole code.
  int32_t Next(int32_t Width) {
    if (held_ < Width) {
      Refill();
      if (held_ < Width) return -1;
    }
    uint32_t code;
    if constexpr (MSBFirst) {
      code = uint32_t(bits_ >> (64 - Width));
      bits_ <<= Width;
    } else {
      code = uint32_t(bits_) & ((1u << Width) - 1);
      bits_ >>= Width;
    }
    held_ -= Width;
    return int32_t(code);
  }

 private:
  void Refill() {
    if (at_ + 8 <= length_) {
      // Eight bytes at once; only the whole bytes that fit count as taken, the rest come again.
      uint64_t word;
      std::memcpy(&word, data_ + at_, 8);
      if constexpr (MSBFirst)
        bits_ |= __builtin_bswap64(word) >> held_;
      else
        bits_ |= word << held_;
      at_ += size_t(63 - held_) >> 3;
      held_ |= 56;
      return;
    }
    while (held_ <= 56 && at_ < length_) {
      if constexpr (MSBFirst)
        bits_ |= uint64_t(data_[at_++]) << (56 - held_);
      else
        bits_ |= uint64_t(data_[at_++]) << held_;
      held_ += 8;
    }
  }

  const uint8_t* data_;
  size_t length_;
  size_t at_ = 0;
  uint64_t bits_ = 0;
  int32_t held_ = 0;
};

// Room kept past the output's end: a short string is copied as 16 bytes, whatever its length.
constexpr size_t kCopySlack = 16;
// A decode a piece at a time: input read at once, output made per run, and output that is dropped
// only when there is at least this much of it (and as much as is kept).
constexpr size_t kLZWInputBlock = size_t(64) << 10;
constexpr size_t kLZWOutputPiece = size_t(256) << 10;
constexpr size_t kLZWLeastDropped = size_t(256) << 10;

}  // namespace

bool TPDFLZWDecompressor::Grow(size_t Need) {
  if (outputLength_ + Need > outputLimit_) return false;
  const size_t want = outputLength_ + Need + kCopySlack;
  // The first buffer holds four times the input (at most the limit): most pieces need no other.
  if (want > output_.size())
    output_.resize(std::max(
        {want, output_.size() * 2, std::min(outputLimit_ + kCopySlack, std::max<size_t>(4096, inputLength_ * 4))}));
  writable_ = std::min(output_.size() - kCopySlack, outputLimit_);
  return true;
}

bool TPDFLZWDecompressor::CopyEarlier(size_t From, size_t Count) {
  if (outputLength_ + Count > writable_ && !Grow(Count)) {
    const size_t take = outputLimit_ - outputLength_;
    if (take > 0 && Grow(take)) {
      std::memmove(output_.data() + outputLength_, output_.data() + From, take);
      outputLength_ += take;
    }
    atLimit_ = true;
    return false;
  }
  // The source lies entirely before the write position; a short one goes as two words read
  // before either is written, the bytes past it overwritten by what follows.
  char* out = output_.data();
  if (Count <= kCopySlack) {
    uint64_t a, b;
    std::memcpy(&a, out + From, 8);
    std::memcpy(&b, out + From + 8, 8);
    std::memcpy(out + outputLength_, &a, 8);
    std::memcpy(out + outputLength_ + 8, &b, 8);
  } else {
    std::memcpy(out + outputLength_, out + From, Count);
  }
  outputLength_ += Count;
  return true;
}

bool TPDFLZWDecompressor::PutLiteral(uint8_t B) {
  if (outputLength_ >= writable_ && !Grow(1)) {
    atLimit_ = true;
    return false;
  }
  output_[outputLength_++] = char(B);
  return true;
}

bool TPDFLZWDecompressor::WriteString(int32_t Code, int32_t Next, size_t PrevStart, size_t PrevLen, size_t& Len) {
  Len = 0;
  if (Code < ClearCode) {
    if (!PutLiteral(uint8_t(Code))) return false;
    Len = 1;
  } else if (Code < Next) {
    // An entry: the clear and end codes were taken before.
    Len = entryLength_[size_t(Code)];
    if (!CopyEarlier(entryStart_[size_t(Code)], Len)) return false;
  } else if (PrevLen > 0) {
    // The code being defined: the previous string followed by its own first byte.
    if (!CopyEarlier(PrevStart, PrevLen)) return false;
    if (!PutLiteral(uint8_t(output_[PrevStart]))) return false;
    Len = PrevLen + 1;
  }
  return true;
}

template <bool MSBFirst>
void TPDFLZWDecompressor::RunCodes() {
  TCodeReader<MSBFirst> reader(input_, inputLength_, readAt_, readBits_, readHeld_);
  const int32_t clearCode = ClearCode, eodCode = EODCode;
  const size_t stopAt = stopAt_;
  int32_t width = CodeWidth, nextCode = NextCode;
  int32_t threshold = WidthThreshold;
  // Decoding a piece at a time, the next block of input is read once every byte of one is taken.
  auto more = [&] {
    if (!streaming_ || sourceDone_) return false;
    const size_t got = source_(block_.get(), kLZWInputBlock);
    if (got == 0) {
      sourceDone_ = true;
      return false;
    }
    input_ = block_.get();
    inputLength_ = got;
    reader.Rebase(input_, got);
    return true;
  };
  auto read = [&] {
    int32_t code = reader.Next(width);
    while (code < 0 && more()) code = reader.Next(width);
    return code < 0 ? eodCode : code;
  };

  // The previous code's string is always the output just before the current one.
  size_t prevStart = prevStart_;
  size_t prevLen = prevLen_;
  int32_t code = 0;
  bool going = true;
  if (!started_) {
    started_ = true;
    code = read();
    while (code == clearCode) code = read();
    prevStart = outputLength_;
    prevLen = 0;
    going = code != eodCode;
    // A first code naming an entry gives nothing: no entry is defined yet.
    if (going && code < clearCode) {
      going = PutLiteral(uint8_t(code));
      prevLen = 1;
    }
  }
  while (going) {
    if (outputLength_ >= stopAt) {
      // Enough for the reader of a piece: the codes go on from here at the next run.
      readAt_ = reader.At();
      readBits_ = reader.Bits();
      readHeld_ = reader.Held();
      prevStart_ = prevStart;
      prevLen_ = prevLen;
      SetWidth(width);
      NextCode = nextCode;
      return;
    }
    code = read();
    if (code == eodCode) break;
    if (code == clearCode) {
      width = InitialCodeWidth;
      threshold = EarlyChange ? (1 << width) - 2 : (1 << width) - 1;
      // The first code after a clear adds a throw-away entry at the end-of-data index.
      nextCode = clearCode + 1;
      continue;
    }
    const size_t start = outputLength_;
    size_t len = 0;
    if (!WriteString(code, nextCode, prevStart, prevLen, len)) break;
    // A full table stays as it is until a clear code; overwriting its last entry would let
    // that entry grow with every code.
    if (nextCode < kTableSize) {
      entryStart_[size_t(nextCode)] = uint32_t(prevStart);
      entryLength_[size_t(nextCode)] = uint32_t(prevLen + (len > 0 ? 1 : 0));
      if (nextCode >= threshold && width < kMaxCodeWidth) {
        ++width;
        threshold = EarlyChange ? (1 << width) - 2 : (1 << width) - 1;
      }
      ++nextCode;
    }
    prevStart = start;
    prevLen = len;
  }
  finished_ = true;
  SetWidth(width);
  NextCode = nextCode;
}

void TPDFLZWDecompressor::Run() {
  if (MSBFirst)
    RunCodes<true>();
  else
    RunCodes<false>();
}

std::string TPDFLZWDecompressor::DecodeWithParms(const std::string& Data, const TPDFLZWParms& Parms) {
  if (InitialCodeWidth < 3 || InitialCodeWidth > kMaxCodeWidth) return {};
  Reset();
  input_ = reinterpret_cast<const uint8_t*>(Data.data());
  inputLength_ = Data.size();
  std::string out;
  try {
    Run();
    output_.resize(outputLength_);
    out = std::move(output_);
  } catch (...) {  // out of memory passes to the caller, with the decoder reset
    output_ = std::string();
    outputLength_ = 0;
    input_ = nullptr;
    throw;
  }
  output_ = std::string();
  outputLength_ = 0;
  input_ = nullptr;
  inputLength_ = 0;
  if (Parms.Predictor == 2 || Parms.Predictor >= 10)
    UndoPredictor(out, Parms.Predictor, Parms.Colors, Parms.BitsPerComponent, Parms.Columns, true, Limit);
  return out;
}

std::string TPDFLZWDecompressor::Decode(const std::string& Data) {
  TPDFLZWParms parms;
  parms.Predictor = 0;
  return DecodeWithParms(Data, parms);
}

void TPDFLZWDecompressor::Start(TByteSource Source) {
  Reset();
  streaming_ = true;
  source_ = std::move(Source);
  if (!block_) block_.reset(new uint8_t[kLZWInputBlock]);
  input_ = block_.get();
  inputLength_ = 0;
  // A width outside the format's range decodes nothing.
  finished_ = InitialCodeWidth < 3 || InitialCodeWidth > kMaxCodeWidth;
}

size_t TPDFLZWDecompressor::Read(uint8_t* Buffer, size_t Count) {
  if (!streaming_) return 0;
  size_t out = 0;
  while (out < Count) {
    if (delivered_ == outputLength_) {
      if (finished_) break;
      Compact();
      stopAt_ = outputLength_ + kLZWOutputPiece;
      Run();
      continue;
    }
    const size_t take = std::min(Count - out, outputLength_ - delivered_);
    std::memcpy(Buffer + out, output_.data() + delivered_, take);
    delivered_ += take;
    out += take;
  }
  return out;
}

void TPDFLZWDecompressor::Compact() {
  // Kept: the strings the table's entries name (their starts grow with their index, from the
  // first entry after the clear and end codes) and the last code's, which the next entry extends.
  const size_t first = size_t(ClearCode) + 2;
  const bool entries = size_t(NextCode) > first;
  size_t lo = prevStart_, hi = prevStart_;
  if (entries) {
    lo = entryStart_[first];
    hi = lo;
    for (size_t c = first; c < size_t(NextCode); ++c) hi = std::max(hi, size_t(entryStart_[c]) + entryLength_[c]);
  }
  // One span when the entries reach the last code's string, else the two apart.
  const bool one = !entries || hi >= prevStart_;
  const size_t keptEntries = one ? 0 : hi - lo;
  const size_t from = one ? std::min(lo, prevStart_) : prevStart_;
  const size_t kept = keptEntries + (outputLength_ - from);
  const size_t dropped = outputLength_ - kept;
  if (dropped < std::max(kept, kLZWLeastDropped)) return;
  char* out = output_.data();
  if (!one) std::memmove(out, out + lo, keptEntries);
  std::memmove(out + keptEntries, out + from, outputLength_ - from);
  // Positions move down by the bytes dropped before them.
  const size_t entryShift = one ? from : lo;
  if (entries)
    for (size_t c = first; c < size_t(NextCode); ++c) entryStart_[c] = uint32_t(entryStart_[c] - entryShift);
  prevStart_ = prevStart_ - from + keptEntries;
  outputLength_ = delivered_ = kept;
  dropped_ += dropped;
  outputLimit_ -= dropped;
  writable_ = std::min(output_.size() - kCopySlack, outputLimit_);
}

namespace {

// Where one TIFF LZW strip's codes end and what its decoder holds there: the bit its end code (or
// the data's end) starts at, the code width it reads that code with, and the bytes it decoded.
struct TStripCodes {
  uint64_t EndBit = 0;
  int32_t Width = 9;
  int64_t Decoded = 0;
};

// Walks Data's codes as the decoder reads them (EarlyChange, 9-bit codes after a clear), counting
// the bytes each gives without writing them. False for data that does not open with a clear code
// and a literal, for codes naming entries not yet made, and past Most bytes.
bool WalkStripCodes(std::string_view Data, int64_t Most, TStripCodes& R) {
  TCodeReader<true> Reader(reinterpret_cast<const uint8_t*>(Data.data()), Data.size());
  // One slot past the table takes the entries a full table no longer makes, so that each code
  // writes its entry and reads its length without a branch on its kind: literals, known entries
  // and the entry being made (written before it is read) alike. Photographs mix the three at
  // random, and a mispredicted branch a code cost more than the rest of the walk.
  std::array<uint32_t, kTableSize + 1> Lengths;
  std::fill_n(Lengths.begin(), 256, 1u);
  int32_t Width = 9, Threshold = 510, Next = 258;
  int32_t Code = Reader.Next(Width);
  if (Code != 256) return false;
  uint64_t At = Reader.Consumed();
  while (Code == 256) {
    At = Reader.Consumed();
    Code = Reader.Next(Width);
  }
  int64_t Total = 0;
  if (Code != 257 && Code >= 0) {
    if (Code > 255) return false;
    Total = 1;
    uint32_t PrevLen = 1;
    for (;;) {
      At = Reader.Consumed();
      Code = Reader.Next(Width);
      if (Code < 0 || Code == 257) break;
      if (Code == 256) {
        Width = 9;
        Threshold = 510;
        Next = 257;
        continue;
      }
      if (Code > Next) return false;
      Lengths[size_t(Next < kTableSize ? Next : kTableSize)] = PrevLen + 1;
      const uint32_t Len = Lengths[size_t(Code)];
      if (Next < kTableSize) {
        if (Next >= Threshold && Width < kMaxCodeWidth) Threshold = (1 << ++Width) - 2;
        ++Next;
      }
      PrevLen = Len;
      Total += Len;
      if (Total > Most) return false;
    }
  }
  R.EndBit = At;
  R.Width = Width;
  R.Decoded = Total;
  return true;
}

// Bits written most significant first into a buffer sized beforehand, eight bytes stored whole at
// each write (the buffer keeps that much room past the last bit).
class TCodeBitWriter {
 public:
  explicit TCodeBitWriter(std::string& Out) : out_(Out) {}
  void Put(uint32_t Value, uint32_t Count) {  // Count 1 to 32
    held_ += Count;
    bits_ |= uint64_t(Value & uint32_t((uint64_t(1) << Count) - 1)) << (64 - held_);
    const uint64_t Word = __builtin_bswap64(bits_);
    std::memcpy(out_.data() + used_, &Word, 8);
    used_ += held_ >> 3;
    bits_ <<= held_ & ~7u;
    held_ &= 7;
  }
  // Bits From..To of Data; whole bytes are copied as they are when the writer stands on a byte.
  void Copy(std::string_view Data, uint64_t From, uint64_t To) {
    const auto* D = reinterpret_cast<const uint8_t*>(Data.data());
    while (From < To && (From & 7) != 0) {
      Put((D[From >> 3] >> (7 - (From & 7))) & 1, 1);
      ++From;
    }
    if (held_ == 0) {
      const size_t Whole = size_t((To - From) >> 3);
      std::memcpy(out_.data() + used_, D + (From >> 3), Whole);
      used_ += Whole;
      From += uint64_t(Whole) * 8;
    } else {
      for (; From + 32 <= To; From += 32) {
        uint32_t Word;
        std::memcpy(&Word, D + (From >> 3), 4);
        Put(__builtin_bswap32(Word), 32);
      }
    }
    for (; From < To; ++From) Put((D[From >> 3] >> (7 - (From & 7))) & 1, 1);
  }
  // The last bits padded with zeros (already in place), the buffer cut after them.
  void Finish() { out_.resize(used_ + (held_ > 0 ? 1 : 0)); }
  size_t Used() const { return used_; }

 private:
  std::string& out_;
  size_t used_ = 0;
  uint64_t bits_ = 0;
  uint32_t held_ = 0;
};

}  // namespace

struct TLZWStripJoiner::TState {
  std::string Joined;
  TCodeBitWriter Writer{Joined};
  int32_t Width = 9;  // the width the last strip's decoder reached
  size_t Added = 0;
  bool Failed = false;
};

TLZWStripJoiner::TLZWStripJoiner(uint64_t Bytes, size_t Count) : state_(std::make_unique<TState>()) {
  // Each strip's codes and a clear code of at most 12 bits before them, the end code, and the eight
  // bytes the writer stores whole past the last bit. Only what the strips fill is ever touched.
  state_->Joined.reserve(size_t(Bytes + 3 * uint64_t(Count) + 64));
}

TLZWStripJoiner::~TLZWStripJoiner() = default;

bool TLZWStripJoiner::Add(std::string_view Strip, int64_t Length) {
  TState& S = *state_;
  if (S.Failed) return false;
  TStripCodes Codes;
  if (!WalkStripCodes(Strip, Length, Codes) || Codes.Decoded != Length) {
    S.Failed = true;
    return false;
  }
  const size_t Need = S.Writer.Used() + size_t(Codes.EndBit / 8) + 3 + 16;
  if (Need > S.Joined.capacity()) {
    S.Failed = true;
    return false;
  }
  // Brought in a step at a time inside the room set aside: never moved, never cleared far ahead.
  if (Need > S.Joined.size())
    S.Joined.resize(std::max(Need, std::min(S.Joined.capacity(), S.Joined.size() + (size_t(1) << 20))));
  // The first strip's own clear code opens the stream; each later one is written at the width the
  // codes before it left, as its end code would have been.
  if (S.Added == 0) {
    S.Writer.Copy(Strip, 0, Codes.EndBit);
  } else {
    S.Writer.Put(256, uint32_t(S.Width));
    S.Writer.Copy(Strip, 9, Codes.EndBit);
  }
  S.Width = Codes.Width;
  ++S.Added;
  return true;
}

bool TLZWStripJoiner::Finish(std::string& Out) {
  TState& S = *state_;
  if (S.Failed || S.Added == 0) return false;
  S.Writer.Put(257, uint32_t(S.Width));
  S.Writer.Finish();
  Out = std::move(S.Joined);
  S.Failed = true;  // a joiner is used once
  return true;
}

bool JoinLZWStrips(const std::vector<std::string_view>& Strips, const std::vector<int64_t>& Lengths, std::string& Out) {
  if (Strips.empty() || Strips.size() != Lengths.size()) return false;
  uint64_t Bytes = 0;
  for (const std::string_view Strip : Strips) Bytes += Strip.size();
  TLZWStripJoiner Joiner(Bytes, Strips.size());
  for (size_t I = 0; I < Strips.size(); ++I)
    if (!Joiner.Add(Strips[I], Lengths[I])) return false;
  return Joiner.Finish(Out);
}

std::string EncodeLZW(const std::string& Data, bool EarlyChange) {
  constexpr uint32_t kClear = 256, kEnd = 257, kFirst = 258;
  // The decoder's table runs one entry behind the encoder's: a clear before 4,094 keeps both inside
  // 4,096 entries of at most 12 bits.
  constexpr uint32_t kLastEntry = 4093;
  const auto* p = reinterpret_cast<const uint8_t*>(Data.data());
  const size_t n = Data.size();
  // Codes go to a buffer grown in steps, checked once per code; a word of eight bytes is stored
  // whole each time, so the buffer keeps that much room past its end. Room for the most codes the
  // data can take (twelve bits a byte) is reserved at once, but only brought in and cleared a step
  // at a time as the codes reach it: memory far past the last code is never touched, and codes of
  // data that does not shrink are not copied into a larger buffer on the way.
  constexpr size_t kStep = size_t(64) << 10;
  std::string Out;
  Out.reserve(std::min<size_t>(n / 2 * 3 + 64, size_t(64) << 20));
  size_t used = 0;
  auto room = [&] {
    if (used + 16 <= Out.size()) return;
    const size_t want = std::max(used + 16, std::min(Out.size() + kStep, Out.capacity()));
    if (want <= Out.capacity()) platform::PrefaultForWrite(Out.data() + Out.size(), want - Out.size());
    Out.resize(want <= Out.capacity() ? want : std::max(want, Out.size() * 2));
  };
  // The bits not yet written, the first at the top of the word: at most 7 between codes.
  uint64_t bits = 0;
  uint32_t held = 0;
  uint32_t width = 9;
  auto put = [&](uint32_t code) {
    held += width;
    bits |= uint64_t(code) << (64 - held);
    const uint64_t word = __builtin_bswap64(bits);
    std::memcpy(Out.data() + used, &word, 8);
    used += held >> 3;
    bits <<= held & ~7u;
    held &= 7;
  };
  // The table as open addressing over four times the entries it can hold, each slot one word: a
  // string's key (its prefix code and last byte, 20 bits) above its own code (12 bits). Keys stay
  // below 4,094 << 8, so all ones (key 0xFFFFF) marks a free slot and never matches a key.
  constexpr int kSlotBits = 14;
  constexpr size_t kSlots = size_t(1) << kSlotBits;
  constexpr uint32_t kFree = ~0u;
  std::unique_ptr<uint32_t[]> table(new uint32_t[kSlots]);
  uint32_t* slots = table.get();
  std::fill_n(slots, kSlots, kFree);
  uint32_t next = kFirst;
  // The entry count at which the width grows: the decoder's table reaching the next power of two.
  const uint32_t early = EarlyChange ? 1 : 0;
  uint32_t widen = (1u << width) - early;
  room();
  put(kClear);
  if (n > 0) {
    uint32_t prefix = p[0];
    for (size_t i = 1; i < n; ++i) {
      const uint32_t key = (prefix << 8) | p[i];
      size_t at = (key * 2654435761u) >> (32 - kSlotBits);
      uint32_t slot = slots[at];
      while ((slot >> 12) != key && slot != kFree) {
        at = (at + 1) & (kSlots - 1);
        slot = slots[at];
      }
      if (slot != kFree) {
        prefix = slot & 0xFFF;
        continue;
      }
      room();
      put(prefix);
      slots[at] = (key << 12) | next;
      if (next >= widen && width < 12) widen = (1u << ++width) - early;
      if (next >= kLastEntry) {
        put(kClear);
        std::fill_n(slots, kSlots, kFree);
        next = kFirst;
        width = 9;
        widen = (1u << width) - early;
      } else {
        ++next;
      }
      prefix = p[i];
    }
    room();
    put(prefix);
    // The decoder adds an entry for this code too, which may widen the end code.
    if (next >= widen && width < 12) ++width;
  }
  room();
  put(kEnd);
  // The last bits, padded with zeros (already in place: the word stored holds them).
  if (held > 0) ++used;
  Out.resize(used);
  return Out;
}

}  // namespace pdfbase
