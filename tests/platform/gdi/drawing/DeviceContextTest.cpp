/*
 * Exercises memory device contexts and the DIB sections selected into them: which formats can be
 * made, what the context then reports, and when a handle may be deleted. A bitmap made by
 * CreateDIBSection is selected into a context, which keeps it from being deleted until it is
 * deselected or the context goes. Return values carry most of the checks, and the table of formats
 * also has to leave the count of live objects as it found it.
 */
#include <gtest/gtest.h>

#include "platform/gdi/drawing/DeviceContext.h"

namespace platform::gdi {
namespace {

BITMAPINFO Info(int32_t Width, int32_t Height, uint16_t BitCount, uint32_t Compression = BI_RGB) {
  BITMAPINFO info{};
  info.bmiHeader.biWidth = Width;
  info.bmiHeader.biHeight = Height;
  info.bmiHeader.biBitCount = BitCount;
  info.bmiHeader.biCompression = Compression;
  return info;
}

TEST(DeviceContext, DibSectionsOfTheSupportedFormats) {
  struct TCase {
    BITMAPINFO Info;
    bool Made;
    bool Surface;
  };
  // A 24-bit section can be made and selected but offers no drawing surface. The last case would
  // need 2^30 * 2^30 * 4 = 2^62 bytes, so it must be refused.
  const TCase cases[] = {
      {Info(10, 10, 32), true, true},      {Info(10, -10, 32), true, true},
      {Info(10, 10, 24), true, false},     {Info(10, 10, 8), false, false},
      {Info(0, 10, 32), false, false},     {Info(-3, 10, 32), false, false},
      {Info(10, 10, 32, 3), false, false}, {Info(1 << 30, 1 << 30, 32), false, false},
  };
  const int32_t before = LiveGdiObjects();
  for (const auto& c : cases) {
    const HDC dc = CreateCompatibleDC(0);
    // Starts non-null so that the check after the call proves a failed creation sets the pointer
    // to null.
    void* bits = reinterpret_cast<void*>(1);
    const HBITMAP b = CreateDIBSection(dc, &c.Info, DIB_RGB_COLORS, &bits, 0, 0);
    EXPECT_EQ(b != 0, c.Made);
    EXPECT_EQ(bits != nullptr, c.Made);
    if (b) {
      EXPECT_EQ(SelectObject(dc, b), 0);
      const TDcTarget target = DcTarget(dc);
      EXPECT_EQ(target.Surface != nullptr, c.Surface);
      EXPECT_EQ(target.BottomUp, c.Info.bmiHeader.biHeight > 0);
      EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 10);
      EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), c.Info.bmiHeader.biBitCount);
      EXPECT_EQ(DeleteObject(b), 0);  // still selected
    }
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_NE(DeleteDC(dc), 0);
    if (b) {
      EXPECT_NE(DeleteObject(b), 0);
    }
  }
  EXPECT_EQ(LiveGdiObjects(), before);
}

TEST(DeviceContext, SelectionAndStaleHandles) {
  const HDC a = CreateCompatibleDC(0), b = CreateCompatibleDC(a);
  const BITMAPINFO info = Info(4, 4, 32);
  const HBITMAP first = CreateDIBSection(a, &info, 0, nullptr, 0, 0);
  const HBITMAP second = CreateDIBSection(a, &info, 0, nullptr, 0, 0);
  EXPECT_EQ(SelectObject(a, first), 0);
  EXPECT_EQ(SelectObject(b, first), 0);  // selected into another DC
  // Selecting second returns first and releases it, which is why b can take first on the next
  // line.
  EXPECT_EQ(SelectObject(a, second), first);
  EXPECT_EQ(SelectObject(b, first), 0);  // the empty default it replaces
  EXPECT_EQ(SelectObject(a, 77), 0);
  EXPECT_EQ(SelectObject(first, second), 0);  // a bitmap is no DC
  EXPECT_NE(DeleteDC(a), 0);
  EXPECT_EQ(DeleteDC(a), 0);
  EXPECT_EQ(DcTarget(a).Surface, nullptr);
  EXPECT_NE(DeleteObject(second), 0);  // freed by deleting its DC
  EXPECT_NE(DeleteDC(b), 0);
  EXPECT_NE(DeleteObject(first), 0);
  EXPECT_EQ(DeleteObject(first), 0);
}

}  // namespace
}  // namespace platform::gdi
