// The directories of a TIFF held in memory: byte-order aware reads that stay inside the data, one
// entry read with its values, and the chain of directories walked without looping or leaving the data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pdfbase {

// Byte-order aware reads that stay inside the data: bytes outside read as 0.
class TTIFFReader {
 public:
  TTIFFReader(std::string_view D, bool Big) : d_(reinterpret_cast<const uint8_t*>(D.data())), n_(D.size()), big_(Big) {}
  size_t Size() const { return n_; }
  bool Has(uint64_t At, uint64_t Len) const { return At <= n_ && Len <= n_ - At; }
  uint8_t U8(uint64_t At) const { return At < n_ ? d_[At] : 0; }
  uint16_t U16(uint64_t At) const {
    uint8_t a = U8(At), b = U8(At + 1);
    return static_cast<uint16_t>(big_ ? (a << 8 | b) : (b << 8 | a));
  }
  uint32_t U32(uint64_t At) const {
    uint32_t a = U16(At), b = U16(At + 2);
    return big_ ? (a << 16 | b) : (b << 16 | a);
  }
  uint64_t U64(uint64_t At) const {
    uint64_t a = U32(At), b = U32(At + 4);
    return big_ ? (a << 32 | b) : (b << 32 | a);
  }
  std::string Bytes(uint64_t At, uint64_t Len) const {
    if (At >= n_) return std::string();
    Len = std::min<uint64_t>(Len, n_ - At);
    return std::string(reinterpret_cast<const char*>(d_ + At), size_t(Len));
  }

 private:
  const uint8_t* d_;
  size_t n_;
  bool big_;
};

struct TTIFFEntry {
  uint16_t Tag = 0;
  uint16_t FieldType = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;
  std::string Data;
  std::vector<int32_t> Integers;
  std::vector<double> Reals;
};

// The entry of 12 bytes (BigTIFF: 20) at At, its values read by their field type. Values that do not
// lie inside the data in full are not read at all; a count of 0 reads as one value 0. BigTIFF's
// 64-bit counts, offsets and values are read into 32 bits: one past 32 bits reads as 0xFFFFFFFF
// (outside any data held in memory), signed ones are clamped.
TTIFFEntry ReadTIFFEntry(const TTIFFReader& R, uint64_t At, bool BigTIFF = false);

// The bytes of the directory at At before its next-directory offset: the entry count and the entries.
uint64_t TIFFDirectorySize(const TTIFFReader& R, uint64_t At, bool BigTIFF = false);
// The offset of the directory after the one at At.
uint32_t TIFFNextDirectory(const TTIFFReader& R, uint64_t At, bool BigTIFF = false);

// The offsets of the directories from First on, in order, at most MaxCount of them: the chain ends at
// offset 0, at a directory outside the data and at one seen before.
std::vector<uint32_t> TIFFDirectoryChain(const TTIFFReader& R, uint32_t First, size_t MaxCount, bool BigTIFF = false);

}  // namespace pdfbase
