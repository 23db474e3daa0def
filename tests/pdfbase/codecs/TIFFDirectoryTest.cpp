#include <gtest/gtest.h>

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

}  // namespace
