// A list of text lines loaded from a stream that recognises a leading byte-order mark. Encoding tells
// which: 0 none, 1 UTF-32 big-endian, 2 FE FF 00 00, 3 UTF-16 big-endian, 4 UTF-16 little-endian
// (UTF-32 little-endian when two zero bytes follow), 5 UTF-8. Marks 1 to 4 are decoded into UTF-8
// lines; otherwise the bytes are kept as they stand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

namespace app {

class TAnyStringList {
 public:
  std::vector<std::string> Strings;
  uint8_t Encoding = 0;

  void LoadFromStream(platform::TStream& Stream);
  // Splits at CR LF, LF or CR; a last line without its break counts.
  void SetText(const std::string& Text);
  int32_t Count() const { return int32_t(Strings.size()); }
};

}  // namespace app
