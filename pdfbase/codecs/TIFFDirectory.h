// The directories of a TIFF, held in memory or read from its file: byte-order aware reads that stay
// inside the data, one entry read with its values, and the chain of directories walked without
// looping or leaving the data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pdfbase {

// Where the bytes of a TIFF come from when they are not held in memory: a file read piece by piece.
class TTIFFSource {
 public:
  virtual ~TTIFFSource() = default;
  virtual uint64_t Size() const = 0;
  // Copies Length bytes from At (At + Length <= Size()) into Out, or raises as the file's reads do.
  virtual void Read(uint64_t At, size_t Length, char* Out) const = 0;
};

// Byte-order aware reads that stay inside the data: bytes outside read as 0. Over a source, the pages
// of it that the reads touch are read once and kept while the reader lives (never more than the
// file): a directory at the end of a large file costs its own bytes, not the file's.
class TTIFFReader {
 public:
  TTIFFReader(std::string_view D, bool Big) : d_(reinterpret_cast<const uint8_t*>(D.data())), n_(D.size()), big_(Big) {}
  TTIFFReader(const TTIFFSource& S, bool Big) : n_(S.Size()), big_(Big), source_(&S) {}
  TTIFFReader(const TTIFFReader&) = delete;
  TTIFFReader& operator=(const TTIFFReader&) = delete;
  uint64_t Size() const { return n_; }
  bool BigEndian() const { return big_; }
  bool Has(uint64_t At, uint64_t Len) const { return At <= n_ && Len <= n_ - At; }
  uint8_t U8(uint64_t At) const {
    if (At >= n_) return 0;
    return d_ != nullptr ? d_[At] : Paged(At);
  }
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
  // Len bytes from At, cut at the end of the data; over a source they are read straight from it.
  std::string Bytes(uint64_t At, uint64_t Len) const;

 private:
  static constexpr uint64_t kPage = 4096;
  uint8_t Paged(uint64_t At) const;

  const uint8_t* d_ = nullptr;
  uint64_t n_;
  bool big_;
  const TTIFFSource* source_ = nullptr;
  mutable std::unordered_map<uint64_t, std::string> pages_;
  mutable uint64_t lastPage_ = UINT64_MAX;
  mutable const std::string* last_ = nullptr;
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
