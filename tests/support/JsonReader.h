// A small JSON reader for the tests that read qmtool's and qpdf's JSON output.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/StrUtils.h"

namespace qmtest {

struct JsonValue {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // UTF-8
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  bool Has(const std::string& key) const { return kind == Object && members.count(key) != 0; }
  // The member's value, nil when there is none (or this is no object).
  const JsonValue* Find(const std::string& key) const {
    if (kind != Object) return nullptr;
    auto it = members.find(key);
    return it != members.end() ? &it->second : nullptr;
  }
  const JsonValue& operator[](const std::string& key) const {
    static const JsonValue none;
    auto it = members.find(key);
    return kind == Object && it != members.end() ? it->second : none;
  }
  const JsonValue& operator[](size_t i) const {
    static const JsonValue none;
    return kind == Array && i < items.size() ? items[i] : none;
  }
};

class JsonParser {
 public:
  explicit JsonParser(const std::string& s) : s_(s) {}
  // False when the text is not one well-formed JSON value.
  bool Parse(JsonValue& out) {
    pos_ = 0;
    if (!Value(out, 0)) return false;
    Space();
    return pos_ == s_.size();
  }

 private:
  void Space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
  }
  bool Literal(const char* word) {
    const std::string w(word);
    if (s_.compare(pos_, w.size(), w) != 0) return false;
    pos_ += w.size();
    return true;
  }
  bool Hex4(unsigned& v) {
    if (pos_ + 4 > s_.size()) return false;
    v = static_cast<unsigned>(std::strtoul(s_.substr(pos_, 4).c_str(), nullptr, 16));
    pos_ += 4;
    return true;
  }
  bool StringValue(std::string& out) {
    ++pos_;  // opening quote
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return false;
      c = s_[pos_++];
      switch (c) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          unsigned unit = 0;
          if (!Hex4(unit)) return false;
          std::u16string units(1, static_cast<char16_t>(unit));
          if (unit >= 0xD800 && unit < 0xDC00 && s_.compare(pos_, 2, "\\u") == 0) {
            pos_ += 2;
            if (!Hex4(unit)) return false;
            units += static_cast<char16_t>(unit);
          }
          out += platform::Utf16ToUtf8(units);
          break;
        }
        default:
          out += c;
      }
    }
    if (pos_ >= s_.size()) return false;
    ++pos_;
    return true;
  }
  bool Value(JsonValue& v, int depth) {
    if (depth > 256) return false;
    Space();
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (c == '{') {
      v.kind = JsonValue::Object;
      ++pos_;
      Space();
      if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
      for (;;) {
        Space();
        if (pos_ >= s_.size() || s_[pos_] != '"') return false;
        std::string key;
        if (!StringValue(key)) return false;
        Space();
        if (pos_ >= s_.size() || s_[pos_++] != ':') return false;
        if (!Value(v.members[key], depth + 1)) return false;
        Space();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        return pos_ < s_.size() && s_[pos_++] == '}';
      }
    }
    if (c == '[') {
      v.kind = JsonValue::Array;
      ++pos_;
      Space();
      if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
      for (;;) {
        v.items.emplace_back();
        if (!Value(v.items.back(), depth + 1)) return false;
        Space();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        return pos_ < s_.size() && s_[pos_++] == ']';
      }
    }
    if (c == '"') {
      v.kind = JsonValue::String;
      return StringValue(v.text);
    }
    if (Literal("true")) return v.kind = JsonValue::Bool, v.boolean = true, true;
    if (Literal("false")) return v.kind = JsonValue::Bool, true;
    if (Literal("null")) return v.kind = JsonValue::Null, true;
    const char* start = s_.c_str() + pos_;
    char* end = nullptr;
    v.number = std::strtod(start, &end);
    if (end == start) return false;
    v.kind = JsonValue::Number;
    pos_ += static_cast<size_t>(end - start);
    return true;
  }

  const std::string& s_;
  size_t pos_ = 0;
};

inline bool ParseJson(const std::string& text, JsonValue& out) { return JsonParser(text).Parse(out); }

// Stream data in qpdf's JSON are base64; characters outside the alphabet (padding too) are skipped.
inline std::string Base64Decode(const std::string& in) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) continue;
    acc = acc << 6 | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char(acc >> bits & 0xFF));
    }
  }
  return out;
}

}  // namespace qmtest
