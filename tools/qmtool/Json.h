// JSON text for the subcommands that print one JSON object.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>

namespace qmtool {

// A JSON string of code units: printable ASCII as it is, everything else as \uXXXX (one escape per unit).
template <class Text>
std::string JsonEscaped(const Text& s) {
  std::string r = "\"";
  for (auto unit : s) {
    const unsigned c = static_cast<std::make_unsigned_t<decltype(unit)>>(unit);
    if (c == '"' || c == '\\') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r + "\"";
}

// A JSON string of wide text (UTF-16 units).
inline std::string JsonWide(const std::u16string& s) { return JsonEscaped(s); }
// A JSON string of bytes.
inline std::string JsonBytes(const std::string& s) { return JsonEscaped(s); }

// A JSON number: the shortest decimal text without exponent that reads back as the same double;
// null when not finite.
inline std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : "null";
}

}  // namespace qmtool
