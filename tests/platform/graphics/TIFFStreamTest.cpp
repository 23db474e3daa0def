// libtiff through a stream: a file written and read back, and what the stream raises kept for the
// caller, with an out-of-memory raised again once libtiff has returned.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <new>
#include <string>
#include <vector>

#include "platform/graphics/TIFFStream.h"

namespace {

using namespace platform;

// A grey page of W x H pixels written through the client: empty, or what failed.
std::string GreyPage(TStream& Into, uint32_t W, uint32_t H) {
  TTIFFStream IO(Into);
  TIFF* T = IO.Open("w");
  if (T == nullptr) return "not opened: " + IO.Error();
  TIFFSetField(T, TIFFTAG_IMAGEWIDTH, W);
  TIFFSetField(T, TIFFTAG_IMAGELENGTH, H);
  TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(T, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, H);
  std::vector<uint8_t> Row(W);
  bool Ok = true;
  for (uint32_t Y = 0; Y < H && Ok; ++Y) {
    for (uint32_t X = 0; X < W; ++X) Row[X] = uint8_t(X + Y);
    Ok = TIFFWriteScanline(T, Row.data(), Y, 0) >= 0;
  }
  Ok = Ok && TIFFWriteDirectory(T);
  IO.Close(T);
  return Ok && IO.Error().empty() ? std::string() : "not written: " + IO.Error();
}

TEST(TIFFStream, WritesAndReadsAFileThroughAStream) {
  TMemoryStream File;
  ASSERT_EQ(GreyPage(File, 37, 5), "");
  const std::string Bytes = File.AsString();
  TBytesViewStream View(Bytes.data(), int64_t(Bytes.size()));
  TTIFFStream IO(View);
  TIFF* T = IO.Open("rm");
  ASSERT_NE(T, nullptr) << IO.Message();
  uint32_t W = 0, H = 0;
  EXPECT_TRUE(TIFFGetField(T, TIFFTAG_IMAGEWIDTH, &W));
  EXPECT_TRUE(TIFFGetField(T, TIFFTAG_IMAGELENGTH, &H));
  std::vector<uint8_t> Row(W);
  ASSERT_GE(TIFFReadScanline(T, Row.data(), 4, 0), 0);
  IO.Close(T);
  EXPECT_EQ(W, 37u);
  EXPECT_EQ(H, 5u);
  EXPECT_EQ(Row[36], 40);
  EXPECT_TRUE(IO.Error().empty());

  // Not a TIFF: refused, with libtiff's word for it.
  const std::string Junk = "not a TIFF file at all";
  TBytesViewStream JunkView(Junk.data(), int64_t(Junk.size()));
  TTIFFStream Refused(JunkView);
  EXPECT_EQ(Refused.Open("r"), nullptr);
  EXPECT_FALSE(Refused.Message().empty());
}

// A stream that raises on every read, and on every write past its first Room bytes: Raise says
// what it raises.
class TRaising : public TMemoryStream {
 public:
  TRaising(bool OutOfMemory, int64_t Room) : outOfMemory_(OutOfMemory), room_(Room) {}
  int32_t Read(void*, int32_t) override { Raise(); }
  int32_t Write(const void* Buffer, int32_t Count) override {
    if (Position() + Count > room_) Raise();
    return TMemoryStream::Write(Buffer, Count);
  }

 private:
  [[noreturn]] void Raise() const {
    if (outOfMemory_) throw std::bad_alloc();
    throw EStreamError("the disk went away");
  }
  bool outOfMemory_;
  int64_t room_;
};

// A stream's failure never unwinds through libtiff: an error becomes a failed call, kept; an
// out-of-memory comes out of the client once libtiff has returned.
TEST(TIFFStream, WhatTheStreamRaisesIsKeptAndOutOfMemoryComesOut) {
  for (const bool OutOfMemory : {false, true}) {
    SCOPED_TRACE(OutOfMemory);
    TRaising Reading(OutOfMemory, 0);
    Reading.SetSize(64);
    TTIFFStream In(Reading);
    if (OutOfMemory) {
      EXPECT_THROW(In.Open("r"), std::bad_alloc);
    } else {
      EXPECT_EQ(In.Open("r"), nullptr);
      EXPECT_EQ(In.Error(), "the disk went away");
    }
    // Failing as the file is begun, and once its header is out.
    for (const int64_t Room : {0, 16}) {
      TRaising Writing(OutOfMemory, Room);
      if (OutOfMemory)
        EXPECT_THROW(GreyPage(Writing, 8, 8), std::bad_alloc) << Room;
      else
        EXPECT_EQ(GreyPage(Writing, 8, 8),
                  (Room == 0 ? "not opened: " : "not written: ") + std::string("the disk went away"));
    }
  }
}

}  // namespace
