#include "pdfbase/codecs/LZW.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "pdfbase/codecs/Flate.h"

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
  bitPosition_ = 0;
  atLimit_ = false;
  const int64_t limit = std::max<int64_t>(0, Limit < 0 ? kDefaultMaxDecodedSize : Limit);
  // Table entries hold 32-bit offsets into the output.
  outputLimit_ = static_cast<size_t>(std::min<int64_t>(limit, std::numeric_limits<uint32_t>::max()));
  SetWidth(InitialCodeWidth);
  ClearCode = 1 << (InitialCodeWidth - 1);
  EODCode = ClearCode + 1;
  NextCode = ClearCode + 2;
}

int32_t TPDFLZWDecompressor::ReadCode() {
  // Only whole codes count: a code that would run past the data ends it, as a missing
  // end-of-data code would.
  const uint64_t end = bitPosition_ + uint64_t(CodeWidth);
  if (end > uint64_t(inputLength_) * 8) return EODCode;
  const size_t at = static_cast<size_t>(bitPosition_ >> 3);
  const int bit = static_cast<int>(bitPosition_ & 7);
  const uint32_t b0 = input_[at];
  const uint32_t b1 = at + 1 < inputLength_ ? input_[at + 1] : 0;
  const uint32_t b2 = at + 2 < inputLength_ ? input_[at + 2] : 0;
  uint32_t code;
  if (MSBFirst)
    code = (((b0 << 16) | (b1 << 8) | b2) >> (24 - bit - CodeWidth)) & uint32_t(codeMask_);
  else
    code = ((b0 | (b1 << 8) | (b2 << 16)) >> bit) & uint32_t(codeMask_);
  bitPosition_ = end;
  return static_cast<int32_t>(code);
}

// Both run for every code: inlined into the decoding loop, and short runs copied without a call.
[[gnu::always_inline]] inline bool TPDFLZWDecompressor::AppendOutput(size_t From, size_t Count) {
  size_t take = Count;
  if (outputLength_ + take > outputLimit_) {
    take = outputLimit_ - outputLength_;
    atLimit_ = true;
  }
  if (outputLength_ + take > output_.size()) {
    const size_t grown = std::min(outputLimit_, std::max({outputLength_ + take, output_.size() * 2, size_t(4096)}));
    output_.resize(grown);
  }
  // The source is earlier output, entirely before the write position.
  char* out = output_.data();
  if (take <= 16) {
    for (size_t i = 0; i < take; ++i) out[outputLength_ + i] = out[From + i];
  } else {
    std::memcpy(out + outputLength_, out + From, take);
  }
  outputLength_ += take;
  return !atLimit_;
}

[[gnu::always_inline]] inline bool TPDFLZWDecompressor::AppendByte(uint8_t B) {
  if (outputLength_ >= outputLimit_) {
    atLimit_ = true;
    return false;
  }
  if (outputLength_ == output_.size())
    output_.resize(std::min(outputLimit_, std::max(output_.size() * 2, size_t(4096))));
  output_[outputLength_++] = static_cast<char>(B);
  return true;
}

void TPDFLZWDecompressor::Run() {
  // Writes the string of a code that is not the previous one's extension; Len gets its length.
  auto emit = [this](int32_t code, size_t& len) {
    len = 0;
    if (code < ClearCode) {
      len = 1;
      return AppendByte(static_cast<uint8_t>(code & 0xFF));
    }
    if (code > EODCode && code < NextCode) {
      len = entryLength_[code];
      return AppendOutput(entryStart_[code], len);
    }
    return true;  // an entry not defined in this run gives nothing
  };

  int32_t code = ReadCode();
  while (code == ClearCode) code = ReadCode();
  if (code == EODCode) return;
  // The previous code's string is always the output just before the current one.
  size_t prevStart = outputLength_;
  size_t prevLen = 0;
  if (!emit(code, prevLen)) return;
  for (;;) {
    code = ReadCode();
    if (code == EODCode) break;
    if (code == ClearCode) {
      SetWidth(InitialCodeWidth);
      // The first code after a clear adds a throw-away entry at the end-of-data index.
      NextCode = ClearCode + 1;
      continue;
    }
    const size_t start = outputLength_;
    size_t len = 0;
    if (code < NextCode) {
      if (!emit(code, len)) break;
    } else {
      // The code being defined: the previous string followed by its own first byte.
      if (!AppendOutput(prevStart, prevLen)) break;
      if (prevLen > 0 && !AppendByte(static_cast<uint8_t>(output_[prevStart]))) break;
      len = prevLen > 0 ? prevLen + 1 : 0;
    }
    // A full table stays as it is until a clear code; overwriting its last entry would let
    // that entry grow with every code.
    if (NextCode < kTableSize) {
      entryStart_[NextCode] = static_cast<uint32_t>(prevStart);
      entryLength_[NextCode] = static_cast<uint32_t>(prevLen + (len > 0 ? 1 : 0));
      if (NextCode >= WidthThreshold && CodeWidth < kMaxCodeWidth) SetWidth(CodeWidth + 1);
      ++NextCode;
    }
    prevStart = start;
    prevLen = len;
  }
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

std::string EncodeLZW(const std::string& Data, bool EarlyChange) {
  constexpr int32_t kClear = 256, kEnd = 257, kFirst = 258;
  // The decoder's table runs one entry behind the encoder's: a clear before 4,094 keeps both inside
  // 4,096 entries of at most 12 bits.
  constexpr int32_t kLastEntry = 4093;
  std::string Out;
  Out.reserve(Data.size() / 2 + 16);
  uint64_t bits = 0;
  int held = 0;
  int32_t width = 9;
  auto put = [&](int32_t code) {
    bits = (bits << width) | uint32_t(code);
    held += width;
    if (held >= 32) {
      held -= 32;
      const uint32_t word = uint32_t(bits >> held);
      const char bytes[4] = {char(word >> 24), char(word >> 16), char(word >> 8), char(word)};
      Out.append(bytes, 4);
      bits &= (uint64_t(1) << held) - 1;
    }
  };
  // The table as open addressing over twice the entries it can hold, each slot one word: a string's
  // key (its prefix code and last byte, 20 bits) above its own code (12 bits). No string has key
  // 0xFFFFF with code 4095, so all ones marks a free slot.
  constexpr size_t kSlots = 8192;
  constexpr uint32_t kFree = ~0u;
  std::vector<uint32_t> table(kSlots, kFree);
  int32_t next = kFirst;
  put(kClear);
  const auto* p = reinterpret_cast<const uint8_t*>(Data.data());
  const size_t n = Data.size();
  if (n > 0) {
    uint32_t prefix = p[0];
    uint32_t* slots = table.data();
    for (size_t i = 1; i < n; ++i) {
      const uint32_t key = (prefix << 8) | p[i];
      size_t at = (key * 2654435761u) >> 19;
      uint32_t slot;
      while ((slot = slots[at]) != kFree && (slot >> 12) != key) at = (at + 1) & (kSlots - 1);
      if (slot != kFree) {
        prefix = slot & 0xFFF;
        continue;
      }
      put(int32_t(prefix));
      slots[at] = (key << 12) | uint32_t(next);
      if (next + (EarlyChange ? 1 : 0) >= (1 << width) && width < 12) ++width;
      if (next >= kLastEntry) {
        put(kClear);
        std::fill(table.begin(), table.end(), kFree);
        next = kFirst;
        width = 9;
      } else {
        ++next;
      }
      prefix = p[i];
    }
    put(int32_t(prefix));
    // The decoder adds an entry for this code too, which may widen the end code.
    if (next + (EarlyChange ? 1 : 0) >= (1 << width) && width < 12) ++width;
  }
  put(kEnd);
  // The bits left, whole bytes first, the last one padded with zeros.
  while (held >= 8) {
    held -= 8;
    Out.push_back(static_cast<char>((bits >> held) & 0xFF));
  }
  if (held > 0) Out.push_back(static_cast<char>((bits << (8 - held)) & 0xFF));
  return Out;
}

}  // namespace pdfbase
