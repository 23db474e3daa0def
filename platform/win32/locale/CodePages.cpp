/*
 * Turns 8-bit text into UTF-16 by one of four routes, chosen by the resolved page number:
 * arithmetic for the symbol page, a decoder for UTF-8, a 256-entry table for single-byte pages,
 * and iconv one character at a time for double-byte pages. Each route builds its whole result in a
 * string; only then is the caller's buffer size checked and the text copied. The tables are shared
 * between threads and made on first use under a lock, while a double-byte conversion opens its own
 * converter on each call.
 */
#include "platform/win32/locale/CodePages.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/rtl/StrUtils.h"

namespace platform::win32 {

namespace {

// Marks a byte without a character in a table. It lies above 0x10FFFF, so no real character equals
// it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

const char* IconvName(UINT CodePage) {
  switch (CodePage) {
    case 437:
      return "CP437";
    case 850:
      return "CP850";
    case 852:
      return "CP852";
    case 874:
      return "CP874";
    case 932:
      return "CP932";
    case 936:
      return "CP936";
    case 949:
      return "CP949";
    case 950:
      return "CP950";
    case 1250:
      return "CP1250";
    case 1251:
      return "CP1251";
    case 1252:
      return "CP1252";
    case 1253:
      return "CP1253";
    case 1254:
      return "CP1254";
    case 1255:
      return "CP1255";
    case 1256:
      return "CP1256";
    case 1257:
      return "CP1257";
    case 1258:
      return "CP1258";
    case 1361:
      return "JOHAB";
    case 10000:
      return "MACINTOSH";
    default:
      return nullptr;
  }
}

// Has to run before IconvName, which knows no name for the pseudo pages 0 to 3.
UINT Resolve(UINT CodePage) {
  switch (CodePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
      return 1252;
    case CP_OEMCP:
      return 437;
    case CP_MACCP:
      return 10000;
    default:
      return CodePage;
  }
}

bool DoubleByte(UINT CodePage) {
  return CodePage == 932 || CodePage == 936 || CodePage == 949 || CodePage == 950 || CodePage == 1361;
}

struct TIconv {
  iconv_t Cd;
  // The byte order is named so that iconv writes no byte order mark and One can rely on the lowest
  // byte coming first.
  explicit TIconv(const char* From) : Cd(iconv_open("UTF-32LE", From)) {}
  ~TIconv() {
    if (Cd != iconv_t(-1)) iconv_close(Cd);
  }
  // The destructor closes Cd, so a copy would close the same descriptor twice.
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool Ok() const { return Cd != iconv_t(-1); }
  // Converts one character from In; returns how many bytes it took (0: the bytes are no character).
  size_t One(const char* In, size_t Length, char32_t& Out) {
    // Shortest first: a byte more is taken only while the converter calls the character incomplete.
    for (size_t n = 1; n <= Length && n <= 4; ++n) {
      char in[4];
      for (size_t i = 0; i < n; ++i) in[i] = In[i];
      char* ip = in;
      size_t il = n;
      unsigned char out[16];
      char* op = reinterpret_cast<char*>(out);
      size_t ol = sizeof out;
      // Returns the converter to its initial state, so that an earlier attempt or character cannot
      // affect this one.
      iconv(Cd, nullptr, nullptr, nullptr, nullptr);
      const size_t r = iconv(Cd, &ip, &il, &op, &ol);
      if (r == size_t(-1) && errno == EINVAL) continue;  // incomplete: take a byte more
      if (r == size_t(-1) || il != 0) return 0;
      // Flush what a stateful converter (1258 composes) holds back.
      iconv(Cd, nullptr, nullptr, &op, &ol);
      if (sizeof out - ol < 4) return 0;
      // Lowest byte first: AC 20 00 00 gives U+20AC.
      Out = char32_t(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24);
      return n;
    }
    // The input ended inside a character, or four bytes did not complete one; callers treat this
    // like an undefined byte.
    return 0;
  }
};

// Single-byte pages convert through a table made once per page.
using TByteTable = std::array<char32_t, 256>;

// CodePage must have a name in IconvName; both callers check that first. Entries are never erased,
// so the pointer stays valid and is read without the lock. A failure is not remembered, and the
// next call tries again.
const TByteTable* ByteTable(UINT CodePage) {
  static std::mutex lock;
  static std::map<UINT, std::unique_ptr<TByteTable>> tables;
  std::lock_guard<std::mutex> hold(lock);
  auto it = tables.find(CodePage);
  if (it != tables.end()) return it->second.get();
  TIconv cd(IconvName(CodePage));
  if (!cd.Ok()) return nullptr;
  auto table = std::make_unique<TByteTable>();
  for (int b = 0; b < 256; ++b) {
    const char byte = char(b);
    char32_t c = 0;
    // An undefined 0x81 is stored as U+0081 and so passes strict mode too, which rejects only
    // kInvalid.
    if (cd.One(&byte, 1, c) != 1) c = (b >= 0x80 && b <= 0x9F) ? char32_t(b) : kInvalid;
    (*table)[size_t(b)] = c;
  }
  return tables.emplace(CodePage, std::move(table)).first->second.get();
}

void AppendUtf16(std::u16string& Out, char32_t C) {
  if (C >= 0x10000 && C <= 0x10FFFF) {
    // U+1F600 leaves 0xF600: the upper bits 0x3D give D83D, the lower ten 0x200 give DE00.
    C -= 0x10000;
    Out += char16_t(0xD800 + (C >> 10));
    Out += char16_t(0xDC00 + (C & 0x3FF));
  } else {
    Out += char16_t(C);
  }
}

}  // namespace

bool IsValidCodePage(UINT CodePage) {
  const UINT page = Resolve(CodePage);
  if (page == CP_UTF8 || page == CP_SYMBOL) return true;
  if (!IconvName(page)) return false;
  // A name alone is not enough, since the system's iconv may lack the page; opening the converter
  // settles it.
  if (DoubleByte(page)) return TIconv(IconvName(page)).Ok();
  return ByteTable(page) != nullptr;
}

int32_t MultiByteToWideChar(UINT CodePage, DWORD Flags, const char* Bytes, int32_t Size, char16_t* Wide,
                            int32_t WideSize) {
  const UINT page = Resolve(CodePage);
  if (!Bytes || Size == 0 || Size < -1 || WideSize < 0 || (WideSize > 0 && !Wide) ||
      (page != CP_UTF8 && page != CP_SYMBOL && !IconvName(page))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminating zero is converted as well: "abc" has length 4 and its result ends in a
  // zero. A given Size adds none.
  const size_t length = Size == -1 ? std::char_traits<char>::length(Bytes) + 1 : size_t(Size);
  const bool strict = (Flags & MB_ERR_INVALID_CHARS) != 0;
  const auto* p = reinterpret_cast<const unsigned char*>(Bytes);
  std::u16string out;
  out.reserve(length);
  if (page == CP_SYMBOL) {
    // Control bytes keep their value: 0x0D stays U+000D, while 0x41 becomes U+F041.
    for (size_t i = 0; i < length; ++i) out += char16_t(p[i] < 0x20 ? p[i] : 0xF000 | p[i]);
  } else if (page == CP_UTF8) {
    for (size_t i = 0; i < length;) {
      char32_t c = 0;
      const size_t n = platform::DecodeUtf8Char(p + i, length - i, c);
      if (n == 0) {
        if (strict) {
          SetLastError(ERROR_NO_UNICODE_TRANSLATION);
          return 0;
        }
        // Only one byte is skipped, so decoding can pick up again at the next one.
        out += u'\uFFFD';
        ++i;
        continue;
      }
      AppendUtf16(out, c);
      i += n;
    }
  } else if (!DoubleByte(page)) {
    const TByteTable* table = ByteTable(page);
    if (!table) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    for (size_t i = 0; i < length; ++i) {
      const char32_t c = (*table)[p[i]];
      if (c == kInvalid && strict) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      AppendUtf16(out, c == kInvalid ? char32_t(0xFFFD) : c);
    }
  } else {
    // A descriptor carries conversion state, so it is kept local to the call rather than shared
    // like the tables.
    TIconv cd(IconvName(page));
    if (!cd.Ok()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    for (size_t i = 0; i < length;) {
      char32_t c = 0;
      // ASCII bytes stand for themselves in the pages of China, Japan and Korea; iconv is asked the rest.
      const size_t n = p[i] < 0x80 && page != 1361 ? (c = p[i], 1) : cd.One(Bytes + i, length - i, c);
      if (n == 0) {
        if (strict) {
          SetLastError(ERROR_NO_UNICODE_TRANSLATION);
          return 0;
        }
        out += u'\uFFFD';
        ++i;
        continue;
      }
      AppendUtf16(out, c);
      i += n;
    }
  }
  if (out.size() > size_t(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Asking for the size runs the full conversion, so invalid bytes already fail here in strict
  // mode.
  if (WideSize == 0) return int32_t(out.size());
  if (out.size() > size_t(WideSize)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::char_traits<char16_t>::copy(Wide, out.data(), out.size());
  return int32_t(out.size());
}

}  // namespace platform::win32
