// Byte strings to and from hexadecimal text, for tests that compare against published vectors.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace qmtest {

// The bytes given as numbers, for short literal inputs.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int b : values) s.push_back(static_cast<char>(b));
  return s;
}

inline std::string ToHex(const void* data, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string s;
  s.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

inline std::string ToHex(const std::string& bytes) { return ToHex(bytes.data(), bytes.size()); }

// Pairs of hexadecimal digits; a trailing odd digit is ignored.
inline std::string FromHex(const std::string& hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(nibble(hex[i]) << 4 | nibble(hex[i + 1]));
  return out;
}

}  // namespace qmtest
