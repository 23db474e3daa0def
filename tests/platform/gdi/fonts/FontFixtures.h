// Font bytes for the font tests: installed fonts read whole, renamed so that a copy added from memory
// never shadows the installed family, and damaged or rewrapped in the ways the tests need.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/gdi/fonts/MemoryFonts.h"
#include "platform/rtl/StrUtils.h"

namespace platform::gdi::fixtures {

inline const char* const kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline uint32_t Get32(const std::string& D, size_t At) {
  return uint32_t(uint8_t(D[At])) << 24 | uint32_t(uint8_t(D[At + 1])) << 16 | uint32_t(uint8_t(D[At + 2])) << 8 |
         uint32_t(uint8_t(D[At + 3]));
}
inline uint16_t Get16(const std::string& D, size_t At) { return uint16_t(uint8_t(D[At]) << 8 | uint8_t(D[At + 1])); }
inline void Put32(std::string& D, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) D[At + i] = char(V >> (24 - 8 * i));
}
inline void Put16(std::string& D, size_t At, uint16_t V) {
  D[At] = char(V >> 8);
  D[At + 1] = char(V);
}

// The offset of a table's directory record in a single font (0 when absent).
inline size_t TableRecord(const std::string& D, const char* Tag, size_t FaceAt = 0) {
  const uint16_t count = Get16(D, FaceAt + 4);
  for (uint16_t i = 0; i < count; ++i) {
    const size_t record = FaceAt + 12 + 16 * size_t(i);
    if (D.compare(record, 4, Tag) == 0) return record;
  }
  return 0;
}
inline size_t TableAt(const std::string& D, const char* Tag) { return Get32(D, TableRecord(D, Tag) + 8); }

// Every occurrence of From (in 8-bit and UTF-16BE name records) becomes To, of the same length.
inline std::string Renamed(std::string D, const std::string& From, const std::string& To) {
  EXPECT_EQ(From.size(), To.size());
  for (int wide = 0; wide < 2; ++wide) {
    std::string from, to;
    for (size_t i = 0; i < From.size(); ++i) {
      if (wide) from += '\0', to += '\0';
      from += From[i];
      to += To[i];
    }
    for (size_t at = D.find(from); at != std::string::npos; at = D.find(from, at + 1)) D.replace(at, to.size(), to);
  }
  return D;
}

// Liberation Sans under a family of its own.
inline std::string TestSans() { return Renamed(ReadFile(kLiberationSans), "Liberation Sans", "Quillmark Tests"); }

// A font as the only face of a collection (its table offsets moved past the collection header).
inline std::string InCollection(const std::string& Font, uint32_t ClaimedFaces = 1) {
  std::string head(16, '\0');
  head.replace(0, 4, "ttcf");
  Put32(head, 4, 0x00010000);
  Put32(head, 8, ClaimedFaces);
  Put32(head, 12, 16);
  std::string out = head + Font;
  const uint16_t count = Get16(Font, 4);
  for (uint16_t i = 0; i < count; ++i) {
    const size_t record = 16 + 12 + 16 * size_t(i);
    Put32(out, record + 8, Get32(out, record + 8) + 16);
  }
  return out;
}

// A font added from memory for the life of the object.
class TMemoryFont {
 public:
  explicit TMemoryFont(const std::string& Bytes) {
    handle_ = AddFontMemResourceEx(Bytes.data(), win32::DWORD(Bytes.size()), nullptr, &count_);
  }
  ~TMemoryFont() {
    if (handle_) RemoveFontMemResourceEx(handle_);
  }
  TMemoryFont(const TMemoryFont&) = delete;
  TMemoryFont& operator=(const TMemoryFont&) = delete;
  win32::HANDLE Handle() const { return handle_; }
  win32::DWORD Count() const { return count_; }

 private:
  win32::HANDLE handle_ = 0;
  win32::DWORD count_ = 0;
};

// A memory DC with a logical font of a family selected, at an em of 1000 pixels by default.
class TFontDc {
 public:
  TFontDc(const std::string& Family, BYTE Charset = DEFAULT_CHARSET, bool Bold = false, bool Italic = false,
          int32_t Height = -1000) {
    LOGFONTW lf;
    lf.lfHeight = Height;
    lf.lfWeight = Bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = Italic ? 1 : 0;
    lf.lfCharSet = Charset;
    const std::u16string name = Utf8ToUtf16(Family);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), LF_FACESIZE - 1), lf.lfFaceName);
    font_ = CreateFontIndirectW(&lf);
    dc_ = CreateCompatibleDC(0);
    if (font_) SelectObject(dc_, font_);
  }
  ~TFontDc() {
    DeleteDC(dc_);
    if (font_) DeleteObject(font_);
  }
  TFontDc(const TFontDc&) = delete;
  TFontDc& operator=(const TFontDc&) = delete;
  HDC Dc() const { return font_ ? dc_ : 0; }
  HFONT Font() const { return font_; }

 private:
  HFONT font_ = 0;
  HDC dc_ = 0;
};

}  // namespace platform::gdi::fixtures
