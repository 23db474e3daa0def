#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "platform/gdiplus/GdiPlus.h"
#include "platform/gdiplus/TIFFRows.h"
#include "tests/platform/gdiplus/GdiPlusTestImages.h"

using namespace platform::gdiplus;
using platform::TBitmap;
using platform::TMemoryStream;
using platform::TPixelFormat;

namespace {

class TRowsGdiPlus {
 public:
  TRowsGdiPlus() {
    GdiplusStartupInput in;
    EXPECT_EQ(GdiplusStartup(&token_, &in, nullptr), Ok);
  }
  ~TRowsGdiPlus() { GdiplusShutdown(token_); }

 private:
  uintptr_t token_ = 0;
};

TBitmap RowsPicture(TPixelFormat Format, int W, int H) {
  TBitmap b;
  b.SetPixelFormat(Format);
  b.SetSize(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b.SetPixel(x, y, platform::RGB(uint8_t(x * 9), uint8_t(y * 7), uint8_t((x + y) * 5)));
  if (Format == TPixelFormat::pf32bit)
    for (int y = 0; y < H; ++y) b.ScanLine(y)[3] = uint8_t(y * 20);
  return b;
}

// Rows made as they are asked for: the picture is never whole anywhere.
class TMadeRows : public platform::TRowSource {
 public:
  TMadeRows(int32_t W, int32_t H) : row_(size_t(W) * 3) { layout_ = {W, H, TPixelFormat::pf24bit, {}}; }
  const platform::TRowLayout& Layout() const override { return layout_; }
  const uint8_t* Row(int32_t Y) override {
    for (size_t x = 0; x < row_.size(); ++x) row_[x] = uint8_t(x + size_t(Y));
    return row_.data();
  }

 private:
  platform::TRowLayout layout_;
  std::vector<uint8_t> row_;
};

}  // namespace

// A picture written row by row is the file the TIFF encoder writes of the same bitmap, whatever its
// format: one rule for the fields and the samples.
TEST(TIFFRows, RowsMakeTheFileTheEncoderMakes) {
  TRowsGdiPlus gdiplus;
  CLSID tiff;
  ASSERT_TRUE(gdiplustest::EncoderFor(u"image/tiff", tiff));
  for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf8bit, TPixelFormat::pf4bit,
                                    TPixelFormat::pf1bit, TPixelFormat::pf32bit}) {
    SCOPED_TRACE(int(format));
    const TBitmap b = RowsPicture(format, 37, 23);
    GpBitmap* img = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromTBitmap(&b, &img), Ok);
    ASSERT_EQ(GdipBitmapSetResolution(img, 150, 150), Ok);
    TMemoryStream encoded;
    ASSERT_EQ(GdipSaveImageToStream(img, &encoded, &tiff, nullptr), Ok);
    GdipDisposeImage(img);
    TMemoryStream rows;
    TTIFFFileWriter w(rows, 150, 150);
    platform::TBitmapRowSource source(b);
    CopyRows(source, w);
    ASSERT_TRUE(w.Finish()) << w.Error();
    EXPECT_EQ(rows.AsString(), encoded.AsString());
  }
}

// The writer holds a row and its strip, never the picture: a picture far past the image budget goes
// from rows made one at a time into a file that reads back whole.
TEST(TIFFRows, APictureOverTheBudgetGoesThroughARowAtATime) {
  TRowsGdiPlus gdiplus;
  platform::TScopedGraphicLimits limits;
  platform::GraphicLimits().MaxBytes = 64 << 10;
  TMadeRows source(1200, 900);
  TMemoryStream file;
  TTIFFFileWriter w(file, 72, 72);
  CopyRows(source, w);
  ASSERT_TRUE(w.Finish()) << w.Error();
  EXPECT_EQ(w.Layout().Width, 1200);
  platform::GraphicLimits().MaxBytes = int64_t(64) << 20;
  GpImage* image = gdiplustest::LoadImageBytes(file.AsString());
  ASSERT_NE(image, nullptr);
  uint32_t width = 0, height = 0;
  GdipGetImageWidth(image, &width);
  GdipGetImageHeight(image, &height);
  EXPECT_EQ(width, 1200u);
  EXPECT_EQ(height, 900u);
  GdipDisposeImage(image);
}

// A stream that fails its writes fails the file, said, without an exception through the library.
TEST(TIFFRows, AFailedWriteIsSaid) {
  class TFull : public TMemoryStream {
   public:
    int32_t Write(const void*, int32_t) override { return 0; }
  } full;
  TMadeRows source(64, 64);
  TTIFFFileWriter w(full, 72, 72);
  CopyRows(source, w);
  EXPECT_FALSE(w.Finish());
  EXPECT_FALSE(w.Error().empty());
}

// A stream that runs out of memory: the failure reaches the caller once libtiff has returned, never
// unwinding through it.
TEST(TIFFRows, AStreamOutOfMemoryReachesTheCaller) {
  class TNoRoom : public TMemoryStream {
   public:
    int32_t Write(const void*, int32_t) override { throw std::bad_alloc(); }
  } noRoom;
  TMadeRows source(64, 64);
  TTIFFFileWriter w(noRoom, 72, 72);
  EXPECT_THROW(
      {
        CopyRows(source, w);
        w.Finish();
      },
      std::bad_alloc);
}
