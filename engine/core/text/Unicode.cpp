#include "engine/core/text/Unicode.h"

#include <algorithm>

namespace engine {

namespace {

constexpr bool ValidCodePoint(uint32_t cp) {
  if (cp > 0x10FFFF) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
  return (cp & 0xFFFE) != 0xFFFE;
}

inline char16_t Swap16(char16_t u) { return char16_t((u >> 8) | (u << 8)); }

inline char16_t FromOrder(char16_t u, TUTF16Order order) { return order == kHostUTF16Order ? u : Swap16(u); }

struct UTF16Sink {
  std::u16string& out;
  TUTF16Order order;
  void Put(uint32_t cp) {
    if (cp < 0x10000) {
      out.push_back(FromOrder(char16_t(cp), order));
    } else {
      cp -= 0x10000;
      out.push_back(FromOrder(char16_t(0xD800 + (cp >> 10)), order));
      out.push_back(FromOrder(char16_t(0xDC00 + (cp & 0x3FF)), order));
    }
  }
};

struct UTF8Sink {
  std::string& out;
  void Put(uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
};

// Applies the validity rule, the byte-order-mark rule and the bad-input rule on the way to a sink.
// Only the first decoded sequence can be a mark to drop, so a U+FEFF written after a mark (a
// zero-width no-break space that happens to lead the text) survives a round trip.
template <typename Sink>
class Emitter {
 public:
  Emitter(Sink sink, const TUTFSettings& settings)
      : sink_(sink), settings_(settings), dropMark_(settings.Mark == TUTFMark::DropLeading) {
    if (settings_.Mark == TUTFMark::Write) sink_.Put(kByteOrderMark);
  }
  void Code(uint32_t cp) {
    const bool first = dropMark_;
    dropMark_ = false;
    if (!ValidCodePoint(cp)) return Replace();
    if (cp == kByteOrderMark && first) return;
    sink_.Put(cp);
  }
  void Bad() {
    dropMark_ = false;
    Replace();
  }

 private:
  void Replace() {
    if (settings_.BadInput == TUTFBadInput::Replace) sink_.Put(kReplacementChar);
  }
  Sink sink_;
  const TUTFSettings& settings_;
  bool dropMark_;
};

inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes UTF-8; every step consumes at least one byte and never reads past the end. A broken
// sequence is consumed up to and including the byte that broke it.
template <typename Sink>
void DecodeUTF8(const std::string& source, Emitter<Sink>& emit) {
  const auto* s = reinterpret_cast<const uint8_t*>(source.data());
  const size_t n = source.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t lead = s[i];
    if (lead < 0x80) {
      emit.Code(lead);
      i += 1;
      continue;
    }
    if (lead < 0xC2 || lead > 0xF4) {
      emit.Bad();
      i += 1;
      continue;
    }
    const size_t more = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;  // continuation bytes needed
    const size_t left = n - i - 1;
    if (left < more) {
      emit.Bad();
      // A four-byte lead with two bytes after it gives up after the first of them.
      i += (more == 3 && left >= 2) ? 2 : 1;
      continue;
    }
    // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
    uint8_t lo = 0x80, hi = 0xBF;
    if (lead == 0xE0)
      lo = 0xA0;
    else if (lead == 0xED)
      hi = 0x9F;
    else if (lead == 0xF0)
      lo = 0x90;
    else if (lead == 0xF4)
      hi = 0x8F;
    uint32_t cp = lead & (0x7F >> (more + 1));
    size_t k = 1;
    for (; k <= more; ++k) {
      const uint8_t b = s[i + k];
      if (k == 1 ? (b < lo || b > hi) : !IsContinuation(b)) break;
      cp = cp << 6 | (b & 0x3F);
    }
    if (k <= more) {
      emit.Bad();
      i += k + 1;
    } else {
      emit.Code(cp);
      i += more + 1;
    }
  }
}

template <typename Sink>
void DecodeUTF16(const std::u16string& source, TUTF16Order order, Emitter<Sink>& emit) {
  const size_t n = source.size();
  size_t i = 0;
  while (i < n) {
    const char16_t u = FromOrder(source[i], order);
    if (u >= 0xDC00 && u <= 0xDFFF) {
      emit.Bad();
      i += 1;
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= n) {
        emit.Bad();
        i += 1;
        continue;
      }
      const char16_t v = FromOrder(source[i + 1], order);
      if (v >= 0xDC00 && v <= 0xDFFF)
        emit.Code(0x10000 + (uint32_t(u - 0xD800) << 10) + (v - 0xDC00));
      else
        emit.Bad();
      i += 2;
    } else {
      emit.Code(u);
      i += 1;
    }
  }
}

}  // namespace

void ConvertUTF8ToUTF16(const std::string& Source, std::u16string& Dest, const TUTFSettings& Settings) {
  std::u16string out;
  if (!Source.empty()) {
    out.reserve(Source.size() + 1);
    Emitter<UTF16Sink> emit(UTF16Sink{out, Settings.OutputOrder}, Settings);
    DecodeUTF8(Source, emit);
  }
  Dest.swap(out);
}

void RecodeUTF16(const std::u16string& Source, std::u16string& Dest, const TUTFSettings& Settings) {
  std::u16string out;
  if (!Source.empty()) {
    out.reserve(Source.size() + 1);
    Emitter<UTF16Sink> emit(UTF16Sink{out, Settings.OutputOrder}, Settings);
    DecodeUTF16(Source, Settings.InputOrder, emit);
  }
  Dest.swap(out);
}

void ConvertUTF16ToUTF8(const std::u16string& Source, std::string& Dest, const TUTFSettings& Settings) {
  std::string out;
  if (!Source.empty()) {
    out.reserve(Source.size() + Source.size() / 2 + 3);
    Emitter<UTF8Sink> emit(UTF8Sink{out}, Settings);
    DecodeUTF16(Source, Settings.InputOrder, emit);
  }
  Dest.swap(out);
}

void UnwrapLengthPrefixedWide(const std::u16string& Source, std::u16string& Dest) {
  if (Source.size() >= 2 && (Source[0] & 0xFF00) == 0xE700 && (Source[1] & 0xFF00) == 0xF800) {
    const size_t length = size_t(Source[0] & 0xFF) + 256 * size_t(Source[1] & 0xFF);
    Dest = Source.substr(2, std::min(length, Source.size() - 2));
  } else if (&Dest != &Source) {
    Dest = Source;
  }
}

bool UTF8ToWide(const std::string& Source, std::u16string& Dest) {
  ConvertUTF8ToUTF16(Source, Dest, TUTFSettings{});
  return true;
}

void WideToUTF8(const std::u16string& Source, std::string& Dest) {
  std::u16string text;
  UnwrapLengthPrefixedWide(Source, text);
  ConvertUTF16ToUTF8(text, Dest, TUTFSettings{});
}

}  // namespace engine
