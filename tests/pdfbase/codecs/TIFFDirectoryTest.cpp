#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdfbase/codecs/TIFFDirectory.h"

using namespace pdfbase;

namespace {

// A little-endian TIFF header followed by empty directories at 8, 14 and 20, each pointing to the
// offset given.
std::string Directories(uint32_t Next8, uint32_t Next14, uint32_t Next20) {
  std::string D("II*\0\x08\0\0\0", 8);
  for (uint32_t Next : {Next8, Next14, Next20}) {
    D += std::string(2, '\0');
    for (int i = 0; i < 4; ++i) D += char((Next >> (8 * i)) & 0xFF);
  }
  return D;
}

TEST(TIFFDirectory, TheChainEndsAtZeroOutsideTheDataAndAtADirectorySeenBefore) {
  const struct {
    const char* Name;
    std::string Data;
    size_t MaxCount;
    std::vector<uint32_t> Chain;
  } Cases[] = {
      {"three", Directories(14, 20, 0), 100, {8, 14, 20}},
      {"loop back to the first", Directories(14, 20, 8), 100, {8, 14, 20}},
      {"loop onto itself", Directories(8, 0, 0), 100, {8}},
      {"outside the data", Directories(14, 4000, 0), 100, {8, 14}},
      {"at most MaxCount", Directories(14, 20, 0), 2, {8, 14}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TTIFFReader R(C.Data, false);
    EXPECT_EQ(TIFFDirectoryChain(R, R.U32(4), C.MaxCount), C.Chain);
  }
}

TEST(TIFFDirectory, EntriesReadOnlyValuesInsideTheData) {
  // Big-endian entries at 8, 20 and 32: ImageWidth SHORT 1 = 300 inline; StripOffsets LONG 2 at 44; a
  // LONG array of 1000 values at 44, which the data does not hold.
  std::string D("MM\0*\0\0\0\x08", 8);
  D += std::string("\x01\x00\x00\x03\x00\x00\x00\x01\x01\x2C\x00\x00", 12);
  D += std::string("\x01\x11\x00\x04\x00\x00\x00\x02\x00\x00\x00\x2C", 12);
  D += std::string("\x01\x11\x00\x04\x00\x00\x03\xE8\x00\x00\x00\x2C", 12);
  D += std::string("\x00\x00\x00\x10\x00\x00\x00\x20", 8);
  const TTIFFReader R(D, true);
  const TTIFFEntry Width = ReadTIFFEntry(R, 8);
  EXPECT_EQ(Width.Tag, 256);
  EXPECT_EQ(Width.Integers, std::vector<int32_t>{300});
  EXPECT_EQ(ReadTIFFEntry(R, 20).Integers, (std::vector<int32_t>{16, 32}));
  EXPECT_TRUE(ReadTIFFEntry(R, 32).Integers.empty());
  EXPECT_EQ(R.U8(100000), 0);
}

// Bytes read from a string as a file would be, counting what is read.
class TCountingSource : public TTIFFSource {
 public:
  explicit TCountingSource(std::string Data) : data_(std::move(Data)) {}
  uint64_t Size() const override { return data_.size(); }
  void Read(uint64_t At, size_t Length, char* Out) const override {
    ASSERT_LE(At + Length, data_.size());
    data_.copy(Out, Length, size_t(At));
    Bytes += Length;
    ++Reads;
  }
  mutable uint64_t Bytes = 0;
  mutable int Reads = 0;

 private:
  std::string data_;
};

// Over a source the reads give what they give over the bytes in memory, the pages they touch read
// once each: a chain of directories far apart in a large file reads those pages, not the file.
TEST(TIFFDirectory, ASourceIsReadOnlyWhereTheReadsLook) {
  std::string D = Directories(14, 3000000, 0);
  D.resize(3000000, '\x55');
  D += std::string(8, '\0');  // an empty directory at 3000000, the chain's end
  const TCountingSource Source(D);
  for (bool Big : {false, true}) {
    SCOPED_TRACE(Big);
    const TTIFFReader InMemory(D, Big), Read(Source, Big);
    EXPECT_EQ(Read.Size(), InMemory.Size());
    EXPECT_EQ(TIFFDirectoryChain(Read, Read.U32(4), 100), TIFFDirectoryChain(InMemory, InMemory.U32(4), 100));
    if (!Big) EXPECT_EQ(TIFFDirectoryChain(Read, Read.U32(4), 100), (std::vector<uint32_t>{8, 14, 3000000}));
    for (uint64_t At : {0ull, 7ull, 4094ull, 4095ull, 2999999ull, 3000007ull, 3000008ull, 5000000ull})
      EXPECT_EQ(Read.U32(At), InMemory.U32(At)) << At;
    EXPECT_EQ(Read.Bytes(4090, 20), InMemory.Bytes(4090, 20));
    EXPECT_EQ(Read.Bytes(3000000, 100), InMemory.Bytes(3000000, 100));
  }
  // The pages the reads above touched: the first two and the last one, per reader, and the two
  // pieces read as they stand.
  EXPECT_LT(Source.Bytes, uint64_t(40000));
}

}  // namespace
