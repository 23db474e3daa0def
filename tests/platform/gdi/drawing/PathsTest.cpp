/*
 * Draws through a device context with brushes, pens, clips and paths, then reads the pixels back
 * from the bitmap underneath. TTarget supplies a white 20 x 20 canvas for most tests and owns the
 * drawing objects selected into it. Path tests follow a fixed order: BeginPath, the figure calls,
 * EndPath, then one fill or stroke, which uses the path up. The last test makes its own bitmaps to
 * compare pixel formats.
 */
#include <gtest/gtest.h>

#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/drawing/Paths.h"
#include "platform/graphics/Graphics.h"

namespace platform::gdi {
namespace {

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;  // 0x00BBGGRR

// A 20 x 20 32-bit DC over a platform bitmap, painted white.
class TTarget {
 public:
  TTarget() {
    Bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    Bitmap.SetSize(20, 20);
    Dc = CreateBitmapDC(Bitmap);
    EXPECT_NE(PatBlt(Dc, 0, 0, 20, 20, WHITENESS), 0);
  }
  // The context goes first, so that no brush or pen is still selected when it is deleted.
  ~TTarget() {
    DeleteBitmapDC(Dc);
    for (HGDIOBJ o : made_) DeleteObject(o);
  }
  // Both the new brush and the one it replaces go into made_. A second call therefore lists the
  // earlier brush twice, which is harmless because the destructor ignores what DeleteObject
  // returns.
  void Brush(uint32_t Colour) { made_.push_back(SelectObject(Dc, made_.emplace_back(CreateSolidBrush(Colour)))); }
  void Pen(int32_t Width, uint32_t Colour) {
    made_.push_back(SelectObject(Dc, made_.emplace_back(CreatePen(PS_SOLID, Width, Colour))));
  }
  uint32_t Pixel(int X, int Y) const { return Bitmap.GetPixel(X, Y); }
  // Draws three sides and lets CloseFigure add the fourth. The corners come in the same direction
  // for each square, which the winding test relies on.
  void Square(int32_t A, int32_t B) {
    MoveToEx(Dc, A, A, nullptr);
    LineTo(Dc, B, A);
    LineTo(Dc, B, B);
    LineTo(Dc, A, B);
    CloseFigure(Dc);
  }
  TBitmap Bitmap;
  HDC Dc = 0;

 private:
  std::vector<HGDIOBJ> made_;
};

TEST(GdiPaths, PatternFillsInsideTheClip) {
  TTarget t;
  t.Brush(kRed);
  // Width -5 from x = 7 covers columns 2 to 6, and height 5 from y = 2 covers rows 2 to 6, so (7,
  // 6) stays white.
  EXPECT_NE(PatBlt(t.Dc, 7, 2, -5, 5, PATCOPY), 0);  // a negative width counts from the other side
  EXPECT_EQ(t.Pixel(2, 2), kRed);
  EXPECT_EQ(t.Pixel(6, 6), kRed);
  EXPECT_EQ(t.Pixel(7, 6), 0xFFFFFFu);
  EXPECT_NE(PatBlt(t.Dc, 0, 0, 1, 1, DSTINVERT), 0);
  EXPECT_EQ(t.Pixel(0, 0), 0u);
  EXPECT_EQ(PatBlt(t.Dc, 0, 0, 1, 1, 0x00CC0020), 0);  // copying needs a source: not a pattern operation
  EXPECT_EQ(IntersectClipRect(t.Dc, 10, 0, 14, 20), SIMPLEREGION);
  // Clips only shrink: columns 10 to 13 meet rows 10 to 19, and the huge fill below may blacken
  // nothing else. A further clip to 0..5 shares no pixel with that, hence NULLREGION.
  EXPECT_EQ(IntersectClipRect(t.Dc, 0, 10, 20, 30), SIMPLEREGION);
  EXPECT_NE(PatBlt(t.Dc, -1000000, -1000000, 2000000, 2000000, BLACKNESS), 0);
  EXPECT_EQ(t.Pixel(12, 12), 0u);
  EXPECT_EQ(t.Pixel(14, 12), 0xFFFFFFu);
  EXPECT_EQ(t.Pixel(12, 9), 0xFFFFFFu);
  EXPECT_EQ(IntersectClipRect(t.Dc, 0, 0, 5, 5), NULLREGION);
  EXPECT_EQ(IntersectClipRect(12345, 0, 0, 5, 5), RGN_ERROR);
}

TEST(GdiPaths, PathsFillByTheDcsModeAndAreConsumed) {
  for (int32_t mode : {ALTERNATE, WINDING}) {
    TTarget t;
    t.Brush(kBlue);
    t.Pen(1, kRed);
    EXPECT_EQ(SetPolyFillMode(t.Dc, mode), ALTERNATE);
    EXPECT_NE(BeginPath(t.Dc), 0);
    t.Square(2, 18);
    t.Square(6, 14);
    EXPECT_NE(EndPath(t.Dc), 0);
    EXPECT_NE(FillPath(t.Dc), 0);
    EXPECT_EQ(FillPath(t.Dc), 0);  // consumed
    EXPECT_EQ(t.Pixel(3, 3), kBlue);
    // The centre lies inside both squares, which run the same way, so its count is 2: even, thus a
    // hole for ALTERNATE, but non-zero, thus filled for WINDING.
    EXPECT_EQ(t.Pixel(10, 10), mode == WINDING ? kBlue : 0xFFFFFFu);
    EXPECT_EQ(t.Pixel(18, 18), 0xFFFFFFu);
  }
}

TEST(GdiPaths, StrokesAndLinesUseThePen) {
  TTarget t;
  t.Pen(1, kRed);
  MoveToEx(t.Dc, 0, 15, nullptr);
  EXPECT_NE(LineTo(t.Dc, 10, 15), 0);
  EXPECT_EQ(t.Pixel(0, 15), kRed);
  EXPECT_EQ(t.Pixel(9, 15), kRed);
  EXPECT_EQ(t.Pixel(10, 15), 0xFFFFFFu);  // GDI leaves out the last pixel
  t.Brush(kBlue);
  BeginPath(t.Dc);
  t.Square(2, 8);
  const POINT curve[3] = {{9, 9}, {10, 10}, {11, 11}};
  EXPECT_NE(PolyBezierTo(t.Dc, curve, 3), 0);
  // Each curve takes three points after the current one, so a count of 2 is refused.
  EXPECT_EQ(PolyBezierTo(t.Dc, curve, 2), 0);
  EndPath(t.Dc);
  EXPECT_NE(StrokeAndFillPath(t.Dc), 0);
  EXPECT_EQ(t.Pixel(2, 5), kRed);
  EXPECT_EQ(t.Pixel(6, 3), kBlue);
}

TEST(GdiPaths, CoordinatesBeyondGdisRangeFail) {
  TTarget t;
  BeginPath(t.Dc);
  EXPECT_EQ(MoveToEx(t.Dc, 1 << 28, 0, nullptr), 0);
  EXPECT_EQ(LineTo(t.Dc, 0, -(1 << 28)), 0);
  // The refused calls leave the current point at (0, 0), so this line runs along the top row and
  // blackens (10, 0).
  EXPECT_NE(LineTo(t.Dc, kGdiCoordinateLimit, 0), 0);
  EndPath(t.Dc);
  EXPECT_NE(StrokePath(t.Dc), 0);
  EXPECT_EQ(t.Pixel(10, 0), 0u);  // the default pen is black
}

TEST(GdiPaths, BitmapDcsDrawOnTheBitmapsOwnPixels) {
  const int32_t before = LiveGdiObjects();
  for (TPixelFormat f : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    TBitmap b;
    b.SetPixelFormat(f);
    b.SetSize(8, 8);
    // Compared again after drawing, to show that the context paints this very memory and not a
    // copy.
    const uint8_t* pixels = b.ScanLine(0);
    const HDC dc = CreateBitmapDC(b);
    ASSERT_NE(dc, 0);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), f == TPixelFormat::pf32bit ? 32 : 24);
    EXPECT_NE(PatBlt(dc, 0, 0, 8, 8, WHITENESS), 0);
    EXPECT_EQ(b.GetPixel(7, 7), 0xFFFFFFu);
    EXPECT_EQ(b.ScanLine(0), pixels);
    BeginPath(dc);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 8, 0);
    LineTo(dc, 8, 8);
    EndPath(dc);
    EXPECT_EQ(FillPath(dc) != 0, f == TPixelFormat::pf32bit);  // paths need a 32-bit surface
    EXPECT_NE(DeleteBitmapDC(dc), 0);
  }
  TBitmap empty;
  EXPECT_EQ(CreateBitmapDC(empty), 0);
  EXPECT_EQ(LiveGdiObjects(), before);
}

}  // namespace
}  // namespace platform::gdi
