// A small writer of enhanced and Windows metafiles for the tests, written apart from the library's
// own record code so that the two share no layout error: every field is placed by hand here.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace qmtest {

inline void Le32(std::string& S, uint32_t V) {
  for (int i = 0; i < 4; ++i) S.push_back(char((V >> (8 * i)) & 0xFF));
}
inline void Le16(std::string& S, uint16_t V) {
  S.push_back(char(V & 0xFF));
  S.push_back(char(V >> 8));
}
inline void LeF(std::string& S, float V) {
  uint32_t u;
  std::memcpy(&u, &V, 4);
  Le32(S, u);
}
inline std::string Ints(std::initializer_list<int32_t> Values) {
  std::string s;
  for (int32_t v : Values) Le32(s, uint32_t(v));
  return s;
}
inline std::string Shorts(std::initializer_list<int16_t> Values) {
  std::string s;
  for (int16_t v : Values) Le16(s, uint16_t(v));
  return s;
}

// An EMF: a 108-byte header of the frame (0.01 mm) and the reference device, records added in
// order, and the end-of-file record with the totals patched in by Done.
class EmfFixture {
 public:
  EmfFixture(int32_t FrameRight, int32_t FrameBottom, int32_t DevW = 1024, int32_t DevH = 768, int32_t MmW = 320,
             int32_t MmH = 240) {
    Le32(bytes_, 1);
    Le32(bytes_, 108 + 8);  // with a description of four UTF-16 units
    bytes_ += Ints({0, 0, FrameRight * DevW / (MmW * 100), FrameBottom * DevH / (MmH * 100)});  // bounds
    bytes_ += Ints({0, 0, FrameRight, FrameBottom});                                            // frame
    Le32(bytes_, 0x464D4520);
    Le32(bytes_, 0x10000);
    bytes_ += Ints({0, 0});  // bytes and records, patched
    Le16(bytes_, 8);         // handles
    Le16(bytes_, 0);
    bytes_ += Ints({4, 108, 0, DevW, DevH, MmW, MmH, 0, 0, 0, MmW * 1000, MmH * 1000});
    bytes_ += std::string("t\0e\0s\0\0\0", 8);
  }
  // A record of Type with Params (padded to 4 bytes); Size, when given, replaces the size field.
  EmfFixture& Rec(uint32_t Type, const std::string& Params = "", int64_t Size = -1) {
    std::string p = Params;
    while (p.size() % 4) p.push_back('\0');
    Le32(bytes_, Type);
    Le32(bytes_, Size >= 0 ? uint32_t(Size) : uint32_t(8 + p.size()));
    bytes_ += p;
    ++records_;
    return *this;
  }
  EmfFixture& Rec(uint32_t Type, std::initializer_list<int32_t> Values) { return Rec(Type, Ints(Values)); }
  std::string Done() {
    Rec(14, Ints({0, 16, 20}));
    std::string out = bytes_;
    const uint32_t size = uint32_t(out.size()), count = records_;
    for (int i = 0; i < 4; ++i) {
      out[48 + size_t(i)] = char((size >> (8 * i)) & 0xFF);
      out[52 + size_t(i)] = char((count >> (8 * i)) & 0xFF);
    }
    return out;
  }

 private:
  std::string bytes_;
  uint32_t records_ = 1;
};

// A placeable WMF of the box (0, 0, W, H) in units of 1/Inch inch, its header counting Objects
// slots; records are (function, 16-bit parameters) with their size in words.
class WmfFixture {
 public:
  WmfFixture(int16_t W, int16_t H, uint16_t Inch = 1440, uint16_t Objects = 8) : objects_(Objects) {
    Le32(head_, 0x9AC6CDD7);
    Le16(head_, 0);
    for (int16_t v : {int16_t(0), int16_t(0), W, H}) Le16(head_, uint16_t(v));
    Le16(head_, Inch);
    Le32(head_, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(uint8_t(head_[i]) | uint8_t(head_[i + 1]) << 8);
    Le16(head_, sum);
  }
  WmfFixture& Rec(uint16_t Function, const std::string& Params = "") {
    std::string p = Params;
    if (p.size() % 2) p.push_back('\0');
    Le32(body_, uint32_t(3 + p.size() / 2));
    Le16(body_, Function);
    body_ += p;
    return *this;
  }
  std::string Done() {
    Rec(0);
    std::string out = head_;
    Le16(out, 1);
    Le16(out, 9);
    Le16(out, 0x300);
    Le32(out, uint32_t((18 + body_.size()) / 2));
    Le16(out, objects_);
    Le32(out, 0);
    Le16(out, 0);
    return out + body_;
  }

 private:
  std::string head_, body_;
  uint16_t objects_;
};

}  // namespace qmtest
