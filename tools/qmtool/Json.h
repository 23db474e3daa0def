// JSON text for the subcommands that print one JSON object.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace qmtool {

// A JSON string of wide text: ASCII as it is, everything else as \uXXXX (UTF-16 units).
inline std::string JsonWide(const std::u16string& s) {
  std::string r = "\"";
  for (char16_t c : s) {
    if (c == u'"' || c == u'\\') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r + "\"";
}

// A JSON number: the shortest decimal text without exponent that reads back as the same double;
// null when not finite.
inline std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : "null";
}

}  // namespace qmtool
