#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/gdiplus/Drawing.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "tests/platform/gdiplus/GdiPlusTestImages.h"

namespace platform::gdiplus {
namespace {

constexpr ARGB kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// A started GDI+ drawing on a 40 x 40 32-bit DIB (top-down unless asked), cleared white, without
// anti-aliasing and with pixel centres at half coordinates, so that edges fall on exact pixels.
class TTarget {
 public:
  explicit TTarget(bool BottomUp = false) {
    GdiplusStartupInput input;
    EXPECT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
    dc_ = gdi::CreateCompatibleDC(0);
    gdi::BITMAPINFO info{};
    info.bmiHeader.biWidth = 40;
    info.bmiHeader.biHeight = BottomUp ? 40 : -40;
    info.bmiHeader.biBitCount = 32;
    bitmap_ = gdi::CreateDIBSection(dc_, &info, gdi::DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), 0, 0);
    bottomUp_ = BottomUp;
    gdi::SelectObject(dc_, bitmap_);
    EXPECT_EQ(GdipCreateFromHDC(dc_, &G), Ok);
    GdipSetPixelOffsetMode(G, PixelOffsetModeHalf);
    GdipGraphicsClear(G, kWhite);
  }
  ~TTarget() {
    GdipDeleteGraphics(G);
    gdi::DeleteDC(dc_);
    gdi::DeleteObject(bitmap_);
    GdiplusShutdown(token_);
  }
  // 0xRRGGBB of a pixel, rows counted from the top.
  uint32_t Pixel(int X, int Y) const {
    const uint8_t* p = bits_ + (bottomUp_ ? 39 - Y : Y) * 160 + X * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  void FillRect(double X1, double Y1, double X2, double Y2, ARGB Color) {
    GpPath* path = nullptr;
    GdipCreatePath(FillModeAlternate, &path);
    GdipAddPathLine(path, REAL(X1), REAL(Y1), REAL(X2), REAL(Y1));
    GdipAddPathLine(path, REAL(X2), REAL(Y1), REAL(X2), REAL(Y2));
    GdipAddPathLine(path, REAL(X2), REAL(Y2), REAL(X1), REAL(Y2));
    GdipClosePathFigure(path);
    Fill(path, Color);
    GdipDeletePath(path);
  }
  void Fill(GpPath* Path, ARGB Color) {
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(Color, &brush);
    EXPECT_EQ(GdipFillPath(G, brush, Path), Ok);
    GdipDeleteBrush(brush);
  }
  GpGraphics* G = nullptr;

 private:
  uintptr_t token_ = 0;
  gdi::HDC dc_ = 0;
  gdi::HBITMAP bitmap_ = 0;
  uint8_t* bits_ = nullptr;
  bool bottomUp_ = false;
};

TEST(GdiPlusDrawing, StatusesFollowStartupAndTargets) {
  GpPath* path = nullptr;
  EXPECT_EQ(GdipCreatePath(FillModeAlternate, &path), GdiplusNotInitialized);
  GpSolidFill* brush = nullptr;
  EXPECT_EQ(GdipCreateLineBrush(nullptr, nullptr, 0, 0, WrapModeTile, &brush), GdiplusNotInitialized);

  uintptr_t token = 0;
  GdiplusStartupInput input;
  input.SuppressBackgroundThread = true;
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), InvalidParameter);  // the hook must go somewhere
  GdiplusStartupOutput output;
  ASSERT_EQ(GdiplusStartup(&token, &input, &output), Ok);
  uintptr_t hook = 0;
  ASSERT_NE(output.NotificationHook, nullptr);
  EXPECT_EQ(output.NotificationHook(&hook), Ok);
  output.NotificationUnhook(hook);

  EXPECT_EQ(GdipCreateLineBrush(nullptr, nullptr, 0, 0, WrapModeTile, &brush), InvalidParameter);
  GpGraphics* g = nullptr;
  EXPECT_EQ(GdipCreateFromHDC(12345, &g), InvalidParameter);  // no DC
  const gdi::HDC dc = gdi::CreateCompatibleDC(0);
  EXPECT_EQ(GdipCreateFromHDC(dc, &g), InvalidParameter);  // nothing selected to draw on
  gdi::BITMAPINFO info{};
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = 4;
  info.bmiHeader.biBitCount = 24;
  const gdi::HBITMAP dib24 = gdi::CreateDIBSection(dc, &info, 0, nullptr, 0, 0);
  ASSERT_NE(dib24, 0);
  gdi::SelectObject(dc, dib24);
  EXPECT_EQ(GdipCreateFromHDC(dc, &g), InvalidParameter);  // cairo draws on 32-bit pixels only
  gdi::DeleteDC(dc);
  gdi::DeleteObject(dib24);
  EXPECT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
  EXPECT_EQ(GdipDeletePath(path), Ok);
  GdiplusShutdown(token);
}

TEST(GdiPlusDrawing, QualityModesRoundTripAndRefuseUnknownValues) {
  TTarget t;
  struct TCase {
    int32_t Mode;
    GpStatus Status;
  };
  for (const TCase c :
       {TCase{2, Ok}, TCase{3, Ok}, TCase{4, Ok}, TCase{5, InvalidParameter}, TCase{-1, InvalidParameter}}) {
    EXPECT_EQ(GdipSetSmoothingMode(t.G, SmoothingMode(c.Mode)), c.Status);
    EXPECT_EQ(GdipSetPixelOffsetMode(t.G, PixelOffsetMode(c.Mode)), c.Status);
  }
  for (const TCase c : {TCase{2, Ok}, TCase{4, Ok}, TCase{5, Ok}, TCase{6, Ok}, TCase{8, InvalidParameter}})
    EXPECT_EQ(GdipSetInterpolationMode(t.G, InterpolationMode(c.Mode)), c.Status);
  SmoothingMode s;
  InterpolationMode i;
  PixelOffsetMode o;
  EXPECT_EQ(GdipGetSmoothingMode(t.G, &s), Ok);
  EXPECT_EQ(GdipGetInterpolationMode(t.G, &i), Ok);
  EXPECT_EQ(GdipGetPixelOffsetMode(t.G, &o), Ok);
  EXPECT_EQ(s, SmoothingModeAntiAlias);
  EXPECT_EQ(i, InterpolationModeHighQualityBilinear);
  EXPECT_EQ(o, PixelOffsetModeHalf);
  EXPECT_EQ(GdipSetPageUnit(t.G, UnitPixel), Ok);
}

TEST(GdiPlusDrawing, FillsLandOnTheirPixelsInBothRowOrders) {
  for (bool bottomUp : {false, true}) {
    SCOPED_TRACE(bottomUp);
    TTarget t(bottomUp);
    t.FillRect(10, 5, 30, 15, kRed);
    EXPECT_EQ(t.Pixel(10, 5), 0xFF0000u);
    EXPECT_EQ(t.Pixel(29, 14), 0xFF0000u);
    EXPECT_EQ(t.Pixel(30, 14), 0xFFFFFFu);
    EXPECT_EQ(t.Pixel(10, 15), 0xFFFFFFu);
    EXPECT_EQ(t.Pixel(9, 4), 0xFFFFFFu);
  }
}

TEST(GdiPlusDrawing, FillModesDecideNestedFigures) {
  for (GpFillMode mode : {FillModeAlternate, FillModeWinding}) {
    TTarget t;
    GpPath* path = nullptr;
    GdipCreatePath(mode, &path);
    for (double inset : {0.0, 10.0}) {
      GdipStartPathFigure(path);
      GdipAddPathLine(path, REAL(inset), REAL(inset), REAL(40 - inset), REAL(inset));
      GdipAddPathLine(path, REAL(40 - inset), REAL(inset), REAL(40 - inset), REAL(40 - inset));
      GdipAddPathLine(path, REAL(40 - inset), REAL(40 - inset), REAL(inset), REAL(40 - inset));
      GdipClosePathFigure(path);
    }
    INT count = 0;
    GdipGetPointCount(path, &count);
    EXPECT_EQ(count, 8);
    t.Fill(path, kBlue);
    GdipDeletePath(path);
    EXPECT_EQ(t.Pixel(5, 5), 0x0000FFu);
    EXPECT_EQ(t.Pixel(20, 20), mode == FillModeWinding ? 0x0000FFu : 0xFFFFFFu);
  }
}

TEST(GdiPlusDrawing, PensDashInPenWidthsWithCapsAndJoins) {
  struct TCase {
    REAL Width;
    std::vector<REAL> Dashes;
    GpDashCap DashCap;
    std::vector<int> On, Off;  // x of pixels on the line y = 20
  };
  const TCase cases[] = {
      {2, {2, 2}, DashCapFlat, {1, 2, 3, 9, 10}, {5, 6, 7, 13}},  // 4 on, 4 off
      {1, {3, 1}, DashCapFlat, {0, 2, 4, 6}, {3, 7}},
      {2, {}, DashCapFlat, {1, 5, 13}, {}},
  };
  for (const auto& c : cases) {
    TTarget t;
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(kRed, c.Width, UnitPixel, &pen), Ok);
    if (!c.Dashes.empty()) {
      EXPECT_EQ(GdipSetPenDashArray(pen, c.Dashes.data(), INT(c.Dashes.size())), Ok);
    }
    GdipSetPenDashCap197819(pen, c.DashCap);
    GpPath* path = nullptr;
    GdipCreatePath(FillModeAlternate, &path);
    const REAL y = c.Width == 1 ? 20.5f : 20;  // odd widths centre on the row's middle
    GdipAddPathLine(path, 0, y, 40, y);
    EXPECT_EQ(GdipDrawPath(t.G, pen, path), Ok);
    for (int x : c.On) EXPECT_EQ(t.Pixel(x, 20) & 0xFF, 0u) << x;
    for (int x : c.Off) EXPECT_EQ(t.Pixel(x, 20), 0xFFFFFFu) << x;
    GdipDeletePath(path);
    GdipDeletePen(pen);
  }
  uintptr_t token = 0;
  GdiplusStartupInput input;
  GdiplusStartup(&token, &input, nullptr);
  GpPen* pen = nullptr;
  GdipCreatePen1(kRed, 1, UnitPixel, &pen);
  const REAL bad[][2] = {{0, 0}, {-1, 2}, {std::numeric_limits<REAL>::quiet_NaN(), 1}};
  for (const auto& d : bad) EXPECT_EQ(GdipSetPenDashArray(pen, d, 2), InvalidParameter);
  EXPECT_EQ(GdipSetPenLineJoin(pen, LineJoinRound), Ok);
  EXPECT_EQ(GdipSetPenMiterLimit(pen, 4), Ok);
  EXPECT_EQ(GdipCreatePen1(kRed, -1, UnitPixel, &pen), InvalidParameter);
  GdipDeletePen(pen);
  GdiplusShutdown(token);
}

TEST(GdiPlusDrawing, ClipPathsIntersectAndSnapshotsRestore) {
  TTarget t;
  GpRegion* unlimited = nullptr;
  GdipCreateRegion(&unlimited);
  GdipGetClip(t.G, unlimited);
  GpPath* left = nullptr;
  GdipCreatePath(FillModeAlternate, &left);
  GdipAddPathLine(left, 0, 0, 20, 0);
  GdipAddPathLine(left, 20, 0, 20, 40);
  GdipAddPathLine(left, 20, 40, 0, 40);
  GdipClosePathFigure(left);
  EXPECT_EQ(GdipSetClipPath(t.G, left, CombineModeIntersect), Ok);
  GpRegion* snapshot = nullptr;
  GdipCreateRegion(&snapshot);
  GdipGetClip(t.G, snapshot);
  GpRectF bounds;
  GdipGetVisibleClipBounds(t.G, &bounds);
  EXPECT_FLOAT_EQ(bounds.Width, 20);
  t.FillRect(0, 0, 40, 10, kRed);
  EXPECT_EQ(t.Pixel(10, 5), 0xFF0000u);
  EXPECT_EQ(t.Pixel(30, 5), 0xFFFFFFu);
  EXPECT_EQ(GdipSetClipRegion(t.G, unlimited, CombineModeReplace), Ok);
  t.FillRect(0, 10, 40, 20, kBlue);
  EXPECT_EQ(t.Pixel(30, 15), 0x0000FFu);
  EXPECT_EQ(GdipSetClipRegion(t.G, snapshot, CombineModeReplace), Ok);
  t.FillRect(0, 20, 40, 30, kRed);
  EXPECT_EQ(t.Pixel(30, 25), 0xFFFFFFu);
  EXPECT_EQ(GdipSetClipRegion(t.G, snapshot, CombineModeXor), NotImplemented);
  GdipDeletePath(left);
  GdipDeleteRegion(snapshot);
  GdipDeleteRegion(unlimited);
}

// Rectangles intersect to one rectangle: 100,000 nested rectangular clips cost what one does (each
// clip otherwise applies every part before it again), around a clip of another shape, and clip
// exactly what the rectangles clip one by one, both with and without anti-aliasing.
TEST(GdiPlusDrawing, NestedRectangleClipsStayOneRectangle) {
  for (const SmoothingMode smoothing : {SmoothingModeNone, SmoothingModeAntiAlias}) {
    SCOPED_TRACE(int(smoothing));
    TTarget t, one;
    GdipSetSmoothingMode(t.G, smoothing);
    GdipSetSmoothingMode(one.G, smoothing);
    const auto clip = [](GpGraphics* G, std::initializer_list<std::pair<REAL, REAL>> Points) {
      GpPath* path = nullptr;
      GdipCreatePath(FillModeAlternate, &path);
      auto p = Points.begin();
      for (auto q = std::next(p); q != Points.end(); p = q++)
        GdipAddPathLine(path, p->first, p->second, q->first, q->second);
      GdipClosePathFigure(path);
      EXPECT_EQ(GdipSetClipPath(G, path, CombineModeIntersect), Ok);
      GdipDeletePath(path);
    };
    // A triangle first, then rectangles shrinking by turns from each side down to [4.5, 30.25] x [2, 35].
    clip(t.G, {{0, 0}, {40, 0}, {0, 40}});
    clip(one.G, {{0, 0}, {40, 0}, {0, 40}});
    for (int i = 0; i < 100000; ++i) {
      const REAL l = REAL(4.5 * (i % 7) / 6), r = REAL(40 - 9.75 * (i % 5) / 4);
      clip(t.G, {{l, 0}, {r, 0}, {r, 40}, {l, 40}});
      clip(t.G, {{0, REAL(2 * (i % 3) / 2)},
                 {40, REAL(2 * (i % 3) / 2)},
                 {40, REAL(40 - 5 * (i % 2))},
                 {0, REAL(40 - 5 * (i % 2))}});
    }
    clip(one.G, {{4.5f, 2}, {30.25f, 2}, {30.25f, 35}, {4.5f, 35}});
    t.FillRect(0, 0, 40, 40, kRed);
    one.FillRect(0, 0, 40, 40, kRed);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(t.Pixel(x, y), one.Pixel(x, y)) << x << "," << y;
    EXPECT_EQ(t.Pixel(10, 10), 0xFF0000u);
    EXPECT_EQ(t.Pixel(35, 10), 0xFFFFFFu);
  }
}

TEST(GdiPlusDrawing, HostileCoordinatesNeverUpsetLaterDrawing) {
  TTarget t;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  t.FillRect(nan, 0, 40, 40, kRed);
  t.FillRect(0, 0, inf, 40, kRed);
  EXPECT_EQ(t.Pixel(20, 20), 0xFFFFFFu);
  t.FillRect(-1e9, -1e9, 1e9, 1e9, kBlue);
  EXPECT_EQ(t.Pixel(20, 20), 0x0000FFu);
  t.FillRect(-1e30, 10, 1e30, 20, kRed);
  EXPECT_EQ(t.Pixel(20, 15), 0xFF0000u);
  t.FillRect(0, 30, 10, 40, kRed);  // the context still draws
  EXPECT_EQ(t.Pixel(5, 35), 0xFF0000u);

  // Anti-aliased paths that reach a million pixels away still draw their part on the surface.
  TTarget aa;
  GdipSetSmoothingMode(aa.G, SmoothingModeAntiAlias);
  GpPath* path = nullptr;
  GdipCreatePath(FillModeAlternate, &path);
  GdipAddPathLine(path, 0, 0, 1e6f, 1e6f);
  GdipAddPathLine(path, 1e6f, 1e6f, 1e6f, 0);
  GdipClosePathFigure(path);
  aa.Fill(path, kBlue);
  EXPECT_EQ(aa.Pixel(30, 10), 0x0000FFu);
  EXPECT_EQ(aa.Pixel(10, 30), 0xFFFFFFu);
  GdipDeletePath(path);
  GdipCreatePath(FillModeAlternate, &path);
  GdipAddPathLine(path, 0, 35, 1e6f, 35);
  GpPen* pen = nullptr;
  GdipCreatePen1(kRed, 4, UnitPixel, &pen);
  EXPECT_EQ(GdipDrawPath(aa.G, pen, path), Ok);
  EXPECT_EQ(aa.Pixel(5, 35), 0xFF0000u);
  GdipDeletePen(pen);
  GdipDeletePath(path);
}

// A 2 x 2 image: red, green / blue, white.
GpImage* Quadrants() {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(2, 2);
  b.SetPixel(0, 0, RGB(255, 0, 0));
  b.SetPixel(1, 0, RGB(0, 255, 0));
  b.SetPixel(0, 1, RGB(0, 0, 255));
  b.SetPixel(1, 1, RGB(255, 255, 255));
  GpImage* image = nullptr;
  GdipCreateBitmapFromTBitmap(&b, &image);
  return image;
}

TEST(GdiPlusDrawing, ImagesFillParallelograms) {
  struct TCase {
    const char* Name;
    GpPointF P[3];  // where the image's top-left, top-right and bottom-left corners go
  };
  const TCase cases[] = {
      {"upright", {{0, 0}, {40, 0}, {0, 40}}},
      {"rotated", {{40, 0}, {40, 40}, {0, 0}}},
      {"sheared", {{0, 0}, {20, 0}, {20, 40}}},
      {"mirrored", {{40, 0}, {0, 0}, {40, 40}}},
  };
  const uint32_t colours[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTarget t;
    GdipSetInterpolationMode(t.G, InterpolationModeNearestNeighbor);
    GpImage* image = Quadrants();
    EXPECT_EQ(GdipDrawImagePoints(t.G, image, c.P, 3), Ok);
    for (int v = 0; v < 2; ++v)
      for (int u = 0; u < 2; ++u) {
        // The centre of each image pixel, mapped onto the page.
        const double s = (u + 0.5) / 2, r = (v + 0.5) / 2;
        const double x = c.P[0].X + s * (c.P[1].X - c.P[0].X) + r * (c.P[2].X - c.P[0].X);
        const double y = c.P[0].Y + s * (c.P[1].Y - c.P[0].Y) + r * (c.P[2].Y - c.P[0].Y);
        EXPECT_EQ(t.Pixel(int(x), int(y)), colours[v][u]) << u << "," << v;
      }
    EXPECT_EQ(GdipDrawImagePoints(t.G, image, c.P, 2), InvalidParameter);
    GdipDisposeImage(image);
  }
}

TEST(GdiPlusDrawing, ColourKeysLeaveTheTargetShowing) {
  TTarget t;
  GpImage* image = Quadrants();
  GpImageAttributes* attributes = nullptr;
  ASSERT_EQ(GdipCreateImageAttributes(&attributes), Ok);
  // Keys by channel ranges: red from 200 up, green and blue up to 10 take out the red pixel only.
  EXPECT_EQ(GdipSetImageAttributesColorKeys(attributes, ColorAdjustTypeBitmap, 1, 0xFFC80000, 0xFFFF0A0A), Ok);
  t.FillRect(0, 0, 40, 40, 0xFF808080);
  const GpPointF p[3] = {{0, 0}, {40, 0}, {0, 40}};
  GdipSetInterpolationMode(t.G, InterpolationModeNearestNeighbor);
  EXPECT_EQ(GdipDrawImagePointsRect(t.G, image, p, 3, 0, 0, 2, 2, UnitPixel, attributes, nullptr, nullptr), Ok);
  EXPECT_EQ(t.Pixel(10, 10), 0x808080u);
  EXPECT_EQ(t.Pixel(30, 10), 0x00FF00u);
  EXPECT_EQ(t.Pixel(10, 30), 0x0000FFu);
  // A flat parallelogram or one far outside the coordinate range draws nothing and fails nothing.
  const GpPointF flat[3] = {{0, 0}, {40, 0}, {80, 0}};
  const GpPointF far[3] = {{0, 0}, {1e9f, 0}, {0, 1e9f}};
  EXPECT_EQ(GdipDrawImagePoints(t.G, image, flat, 3), Ok);
  EXPECT_EQ(GdipDrawImagePoints(t.G, image, far, 3), Ok);
  EXPECT_EQ(t.Pixel(10, 10), 0x808080u);
  GdipDisposeImageAttributes(attributes);
  GdipDisposeImage(image);
}

TEST(GdiPlusDrawing, ColourMatricesRecolourAndFadeImages) {
  struct TCase {
    const char* Name;
    std::array<std::array<float, 5>, 5> M;
    uint32_t TopLeft, BottomRight;  // the red and the white pixel drawn over grey 0x808080
  };
  const TCase cases[] = {
      {"half alpha",
       {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0.5f, 0}, {0, 0, 0, 0, 1}}},
       0xC04040,
       0xC0C0C0},
      {"red and blue swapped",
       {{{0, 0, 1, 0, 0}, {0, 1, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}},
       0x0000FF,
       0xFFFFFF},
      {"inverted at a quarter alpha",
       {{{-1, 0, 0, 0, 0}, {0, -1, 0, 0, 0}, {0, 0, -1, 0, 0}, {0, 0, 0, 0.25f, 0}, {1, 1, 1, 0, 1}}},
       0x60A0A0,
       0x606060},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTarget t;
    t.FillRect(0, 0, 40, 40, 0xFF808080);
    GpImage* image = Quadrants();
    GpImageAttributes* attributes = nullptr;
    ASSERT_EQ(GdipCreateImageAttributes(&attributes), Ok);
    ColorMatrix m{};
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) m.m[i][j] = c.M[size_t(i)][size_t(j)];
    EXPECT_EQ(GdipSetImageAttributesColorMatrix(attributes, ColorAdjustTypeBitmap, 1, nullptr, nullptr,
                                                ColorMatrixFlagsDefault),
              InvalidParameter);
    ASSERT_EQ(
        GdipSetImageAttributesColorMatrix(attributes, ColorAdjustTypeBitmap, 1, &m, nullptr, ColorMatrixFlagsDefault),
        Ok);
    const GpPointF p[3] = {{0, 0}, {40, 0}, {0, 40}};
    GdipSetInterpolationMode(t.G, InterpolationModeNearestNeighbor);
    EXPECT_EQ(GdipDrawImagePointsRect(t.G, image, p, 3, 0, 0, 2, 2, UnitPixel, attributes, nullptr, nullptr), Ok);
    for (auto [pixel, want] : {std::pair{t.Pixel(10, 10), c.TopLeft}, std::pair{t.Pixel(30, 30), c.BottomRight}})
      for (int shift : {16, 8, 0})
        EXPECT_NEAR(int(pixel >> shift & 0xFF), int(want >> shift & 0xFF), 2) << std::hex << pixel;
    // Turned off, the matrix no longer applies.
    EXPECT_EQ(GdipSetImageAttributesColorMatrix(attributes, ColorAdjustTypeBitmap, 0, nullptr, nullptr,
                                                ColorMatrixFlagsDefault),
              Ok);
    EXPECT_EQ(GdipDrawImagePointsRect(t.G, image, p, 3, 0, 0, 2, 2, UnitPixel, attributes, nullptr, nullptr), Ok);
    EXPECT_EQ(t.Pixel(10, 10), 0xFF0000u);
    GdipDisposeImageAttributes(attributes);
    GdipDisposeImage(image);
  }
}

TEST(GdiPlusDrawing, HighQualityModesAverageWhatTheyShrink) {
  // 40 x 40 columns alternating black and white, drawn on a 10 x 10 square: the high-quality modes
  // prefilter to grey; nearest neighbour and plain bilinear keep samples.
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) b.SetPixel(x, y, x % 2 ? RGB(255, 255, 255) : RGB(0, 0, 0));
  GpImage* image = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromTBitmap(&b, &image), Ok);
  struct TCase {
    InterpolationMode Mode;
    bool Grey;
  };
  for (const TCase& c :
       {TCase{InterpolationModeNearestNeighbor, false}, TCase{InterpolationModeHighQualityBilinear, true},
        TCase{InterpolationModeHighQualityBicubic, true}, TCase{InterpolationModeHighQuality, true}}) {
    SCOPED_TRACE(int(c.Mode));
    TTarget t;
    GdipSetInterpolationMode(t.G, c.Mode);
    const GpPointF p[3] = {{10, 10}, {20, 10}, {10, 20}};
    EXPECT_EQ(GdipDrawImagePoints(t.G, image, p, 3), Ok);
    int grey = 0;
    for (int y = 11; y < 19; ++y)
      for (int x = 11; x < 19; ++x) grey += std::abs(int(t.Pixel(x, y) & 0xFF) - 128) < 8;
    EXPECT_EQ(grey, c.Grey ? 64 : 0);
  }
  GdipDisposeImage(image);
}

// Pictures of each source kind draw the same whether or not image attributes are set: a colour key
// that no pixel falls in takes the general per-pixel road, no attributes the quick one. At their
// own size and shrunk by averaging, 24 bits and 32 bits with straight and premultiplied alpha.
TEST(GdiPlusDrawing, QuickPixelRoadsDrawWhatTheGeneralOneDraws) {
  TTarget started;  // keeps GDI+ started while the pictures live
  for (const PixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppARGB, PixelFormat32bppPARGB}) {
    const int bytes = format == PixelFormat24bppRGB ? 3 : 4;
    std::vector<BYTE> pixels(size_t(30 * 30 * bytes));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BYTE(i * 37 % 251);
    if (format == PixelFormat32bppPARGB)  // premultiplied: no colour above its alpha
      for (size_t i = 0; i < pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c) pixels[i + size_t(c)] = std::min(pixels[i + size_t(c)], pixels[i + 3]);
    GpBitmap* image = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(30, 30, 30 * bytes, format, pixels.data(), &image), Ok);
    for (const InterpolationMode mode : {InterpolationModeNearestNeighbor, InterpolationModeHighQualityBilinear}) {
      for (const float side : {30.0f, 9.0f}) {
        SCOPED_TRACE(std::to_string(int(format)) + " mode " + std::to_string(int(mode)) + " side " +
                     std::to_string(side));
        std::vector<uint32_t> drawn[2];
        for (int keyed = 0; keyed < 2; ++keyed) {
          TTarget t;
          t.FillRect(0, 0, 40, 40, kBlue);
          GdipSetInterpolationMode(t.G, mode);
          GpImageAttributes* attributes = nullptr;
          if (keyed) {
            ASSERT_EQ(GdipCreateImageAttributes(&attributes), Ok);
            // Low above high in every channel: no colour is inside the key.
            ASSERT_EQ(GdipSetImageAttributesColorKeys(attributes, ColorAdjustTypeBitmap, 1, 0xFFFFFFFF, 0xFF000000),
                      Ok);
          }
          const GpPointF p[3] = {{5, 5}, {5 + side, 5}, {5, 5 + side}};
          EXPECT_EQ(GdipDrawImagePointsRect(t.G, image, p, 3, 0, 0, 30, 30, UnitPixel, attributes, nullptr, nullptr),
                    Ok);
          if (attributes) GdipDisposeImageAttributes(attributes);
          for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) drawn[keyed].push_back(t.Pixel(x, y));
        }
        EXPECT_EQ(drawn[0], drawn[1]);
        EXPECT_NE(drawn[0][size_t(8 * 40 + 8)], 0x0000FFu);  // the picture is there
      }
    }
    GdipDisposeImage(image);
  }
}

// A bitmap made over the caller's rows reads them where they are, as GDI+ does: top-down or
// bottom-up, 24 bits or 32, each draws the rows the caller holds when it is drawn, and its pixels
// read back top row first. Rows of 32 bits without alpha draw opaque whatever their fourth byte.
TEST(GdiPlusDrawing, BitmapsOverTheCallersRowsDrawThemWhereTheyAre) {
  TTarget started;  // keeps GDI+ started while the pictures live
  constexpr int kW = 8, kH = 6;
  for (const PixelFormat format :
       {PixelFormat24bppRGB, PixelFormat32bppARGB, PixelFormat32bppPARGB, PixelFormat32bppRGB}) {
    for (const bool bottomUp : {false, true}) {
      SCOPED_TRACE(std::to_string(int(format)) + (bottomUp ? " bottom-up" : " top-down"));
      const int bytes = format == PixelFormat24bppRGB ? 3 : 4, stride = kW * bytes + 4;
      std::vector<BYTE> rows(size_t(stride * kH), 0);
      // Row r of the picture (counted from the top) is red in its left half and blue in its right
      // half, or green throughout; alpha is 255 except for 32 bits without alpha, which ignore it.
      const auto paint = [&](bool Green) {
        for (int r = 0; r < kH; ++r) {
          BYTE* row = rows.data() + size_t((bottomUp ? kH - 1 - r : r) * stride);
          for (int x = 0; x < kW; ++x) {
            BYTE* p = row + x * bytes;
            p[0] = !Green && x >= kW / 2 ? 255 : 0;  // blue
            p[1] = Green ? 255 : 0;                  // green
            p[2] = !Green && x < kW / 2 ? 255 : 0;   // red
            if (bytes == 4) p[3] = format == PixelFormat32bppRGB ? 0 : 255;
          }
        }
      };
      paint(false);
      BYTE* first = rows.data() + (bottomUp ? size_t((kH - 1) * stride) : 0);
      GpBitmap* image = nullptr;
      ASSERT_EQ(GdipCreateBitmapFromScan0(kW, kH, bottomUp ? -stride : stride, format, first, &image), Ok);
      uint32_t w = 0, h = 0;
      EXPECT_EQ(GdipGetImageWidth(image, &w), Ok);
      EXPECT_EQ(GdipGetImageHeight(image, &h), Ok);
      EXPECT_EQ(std::pair(w, h), std::pair(uint32_t(kW), uint32_t(kH)));
      const auto drawn = [&](int X, int Y) {
        TTarget t;
        const GpPointF p[3] = {{10, 10}, {10 + kW, 10}, {10, 10 + kH}};
        EXPECT_EQ(GdipDrawImagePoints(t.G, image, p, 3), Ok);
        return t.Pixel(10 + X, 10 + Y);
      };
      EXPECT_EQ(drawn(0, 0), 0xFF0000u);
      EXPECT_EQ(drawn(kW - 1, kH - 1), 0x0000FFu);
      paint(true);
      // 32 bits without alpha are taken as the call found them.
      const bool copied = format == PixelFormat32bppRGB;
      EXPECT_EQ(drawn(0, 0), copied ? 0xFF0000u : 0x00FF00u);
      TBitmap back;
      ASSERT_EQ(GdipGetImageTBitmap(image, &back), Ok);
      ASSERT_EQ(back.Width(), kW);
      ASSERT_EQ(back.Height(), kH);
      EXPECT_EQ(back.GetPixel(0, 0), copied ? TColor(0x0000FF) : TColor(0x00FF00));  // 0x00BBGGRR
      EXPECT_EQ(back.GetPixel(kW - 1, kH - 1), copied ? TColor(0xFF0000) : TColor(0x00FF00));
      GdipDisposeImage(image);
    }
  }
}

// The box of the non-white pixels of a target, {x1, y1, x2, y2} inclusive; x1 > x2 when none.
std::array<int, 4> Ink(const TTarget& T) {
  std::array<int, 4> box{40, 40, -1, -1};
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (T.Pixel(x, y) != 0xFFFFFFu)
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  return box;
}

TEST(GdiPlusDrawing, DriverStringsFillGlyphsOfTheDCsFontThroughTheMatrix) {
  TTarget t;
  gdi::LOGFONTW log;
  log.lfHeight = -20;  // an em of 20 pixels
  const std::u16string face = u"Arial";
  std::copy(face.begin(), face.end(), log.lfFaceName);
  const gdi::HFONT hf = gdi::CreateFontIndirectW(&log);
  ASSERT_NE(hf, 0) << "needs an installed face for Arial";
  const gdi::HDC dc = gdi::CreateCompatibleDC(0);
  GpFont* none = nullptr;
  EXPECT_EQ(GdipCreateFontFromDC(dc, &none), InvalidParameter);  // nothing selected
  const gdi::HGDIOBJ old = gdi::SelectObject(dc, hf);
  GpFont* font = nullptr;
  ASSERT_EQ(GdipCreateFontFromDC(dc, &font), Ok);
  // The font keeps its own copy: the DC and its font may go.
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  gdi::DeleteObject(hf);
  REAL size = 0;
  EXPECT_EQ(GdipGetFontSize(font, &size), Ok);
  EXPECT_EQ(size, 20);

  GpSolidFill* brush = nullptr;
  GdipCreateSolidFill(kRed, &brush);
  const uint16_t text[] = {'H'};
  // H of Liberation Sans: 0.077 to 0.645 em wide, 0.688 em high, standing on the baseline.
  struct TCase {
    REAL M[6];
    int X1, Y1, X2, Y2;
  } cases[] = {
      {{1, 0, 0, 1, 0, 0}, 11, 16, 23, 29},    // origin (10, 30), y downward
      {{1, 0, 0, 1, 5, -10}, 16, 6, 28, 19},   // moved by the matrix
      {{1, 0, 0, -1, 0, 40}, 11, 10, 23, 23},  // flipped: the H hangs from the baseline at y 10
  };
  for (const TCase& c : cases) {
    TTarget u;
    GpMatrix* m = nullptr;
    GdipCreateMatrix2(c.M[0], c.M[1], c.M[2], c.M[3], c.M[4], c.M[5], &m);
    const PointF at{10, 30};
    EXPECT_EQ(GdipDrawDriverString(u.G, text, 1, font, brush, &at, DriverStringOptionsCmapLookup, m), Ok);
    const auto box = Ink(u);
    EXPECT_NEAR(box[0], c.X1, 1);
    EXPECT_NEAR(box[1], c.Y1, 1);
    EXPECT_NEAR(box[2], c.X2, 1);
    EXPECT_NEAR(box[3], c.Y2, 1);
    GdipDeleteMatrix(m);
  }
  // Two codes at their own positions, and the second placed by the first's advance.
  const uint16_t two[] = {'H', 'H'};
  const PointF apart[2] = {{2, 30}, {20, 30}};
  {
    TTarget u;
    GdipDrawDriverString(u.G, two, 2, font, brush, apart, DriverStringOptionsCmapLookup, nullptr);
    EXPECT_NEAR(Ink(u)[2], 33, 1);
    TTarget v;
    GdipDrawDriverString(v.G, two, 2, font, brush, apart,
                         DriverStringOptionsCmapLookup | DriverStringOptionsRealizedAdvance, nullptr);
    EXPECT_NEAR(Ink(v)[2], 2 + 14 + 12, 1);  // H advances 0.722 em
  }
  EXPECT_EQ(GdipDrawDriverString(t.G, text, 1, nullptr, brush, apart, 1, nullptr), InvalidParameter);
  EXPECT_EQ(GdipDrawDriverString(t.G, text, -2, font, brush, apart, 1, nullptr), InvalidParameter);
  GdipDeleteBrush(brush);
  EXPECT_EQ(GdipDeleteFont(font), Ok);
  EXPECT_EQ(GdipDeleteFont(font), InvalidParameter);
}

TEST(GdiPlusDrawing, MatricesInvertAndAreReclaimedWithoutDeletion) {
  uintptr_t token = 0;
  GdiplusStartupInput input;
  GdiplusStartup(&token, &input, nullptr);
  GpMatrix* m = nullptr;
  ASSERT_EQ(GdipCreateMatrix2(2, 0, 0, 4, 10, 20, &m), Ok);
  EXPECT_EQ(GdipInvertMatrix(m), Ok);
  GpMatrix* singular = nullptr;
  GdipCreateMatrix2(1, 2, 2, 4, 0, 0, &singular);
  EXPECT_EQ(GdipInvertMatrix(singular), InvalidParameter);
  GdiplusShutdown(token);  // neither matrix was deleted: the last shutdown frees them
}

// A closed rectangle path from (X1, Y1) to (X2, Y2); the caller deletes it.
GpPath* RectPath(REAL X1, REAL Y1, REAL X2, REAL Y2) {
  GpPath* path = nullptr;
  GdipCreatePath(FillModeAlternate, &path);
  GdipAddPathLine(path, X1, Y1, X2, Y1);
  GdipAddPathLine(path, X2, Y1, X2, Y2);
  GdipAddPathLine(path, X2, Y2, X1, Y2);
  GdipClosePathFigure(path);
  return path;
}

TEST(GdiPlusDrawing, MatricesPastTheLiveBoundAreFreedByTheStandIn) {
  TTarget t;
  GpMatrix* first = nullptr;
  ASSERT_EQ(GdipCreateMatrix2(1, 0, 0, 1, 0, 0, &first), Ok);
  for (int i = 0; i < kLiveMatrices; ++i) {
    GpMatrix* m = nullptr;
    ASSERT_EQ(GdipCreateMatrix2(1, 0, 0, 1, REAL(i), 0, &m), Ok);
  }
  // The oldest went, and its handle now finds nothing rather than someone else's numbers.
  EXPECT_EQ(GdipInvertMatrix(first), InvalidParameter);
  EXPECT_EQ(GdipDeleteMatrix(first), InvalidParameter);
}

// A 40-pixel wide ramp from red at x = 10 to blue at x = 30, along the first row.
struct TExtendCase {
  BOOL Start, End;
  uint32_t Left, Right;  // pixels at x = 2 and x = 37
};

TEST(GdiPlusDrawing, ShadingBrushEndsStopOrPadOneByOne) {
  const TExtendCase cases[] = {
      {0, 0, 0xFFFFFF, 0xFFFFFF}, {1, 1, 0xFF0000, 0x0000FF}, {1, 0, 0xFF0000, 0xFFFFFF}, {0, 1, 0xFFFFFF, 0x0000FF}};
  const ARGB colors[] = {kRed, kBlue};
  const REAL positions[] = {0, 1};
  for (const TExtendCase& c : cases) {
    TTarget t;
    for (int kind = 1; kind <= 2; ++kind) {
      // The radial case: circles about one centre growing from radius 5 to 15, so the centre lies
      // before the start and the corners past the end.
      const REAL axial[4] = {10, 20, 30, 20}, radial[6] = {20, 20, 5, 20, 20, 15};
      GpBrush* brush = nullptr;
      ASSERT_EQ(
          QmGdipCreateShadingBrush(kind, kind == 1 ? axial : radial, c.Start, c.End, colors, positions, 2, &brush), Ok);
      GdipGraphicsClear(t.G, kWhite);
      GpPath* path = RectPath(0, 0, 40, 40);
      EXPECT_EQ(GdipFillPath(t.G, brush, path), Ok);
      const int inside = kind == 1 ? 2 : 20, outside = kind == 1 ? 37 : 38;
      EXPECT_EQ(t.Pixel(inside, 20), c.Left) << kind << c.Start << c.End;
      EXPECT_EQ(t.Pixel(outside, 20), c.Right) << kind << c.Start << c.End;
      EXPECT_NE(t.Pixel(kind == 1 ? 20 : 30, 20), 0xFFFFFFu);
      GdipDeletePath(path);
      GdipDeleteBrush(brush);
    }
  }
}

TEST(GdiPlusDrawing, LineBrushesTileAndTakePresetBlendsAndTransforms) {
  TTarget t;
  const GpPointF p1{0, 0}, p2{10, 0};
  GpLineGradient* brush = nullptr;
  ASSERT_EQ(GdipCreateLineBrush(&p1, &p2, kRed, kBlue, WrapModeTile, &brush), Ok);
  const ARGB colors[] = {kRed, 0xFF00FF00, kBlue};
  const REAL positions[] = {0, 0.5f, 1};
  EXPECT_EQ(GdipSetLinePresetBlend(brush, colors, positions, 3), Ok);
  const REAL bad[] = {0.1f, 0.5f, 1};
  EXPECT_EQ(GdipSetLinePresetBlend(brush, colors, bad, 3), InvalidParameter);
  GpMatrix* m = nullptr;
  GdipCreateMatrix2(2, 0, 0, 1, 0, 0, &m);  // the ramp becomes 20 pixels long
  EXPECT_EQ(GdipSetLineTransform(brush, m), Ok);
  GpPath* path = RectPath(0, 0, 40, 40);
  GdipFillPath(t.G, brush, path);
  EXPECT_GE(t.Pixel(10, 5) & 0x00FF00, 0x00E000u);  // the middle stop, halfway along the first ramp
  EXPECT_GE(t.Pixel(30, 5) & 0x00FF00, 0x00E000u);  // and again on the repeat
  GpPen* pen = nullptr;
  ASSERT_EQ(GdipCreatePen2(brush, 4, UnitPixel, &pen), Ok);
  GdipDeleteBrush(brush);  // the pen keeps its own copy
  GdipGraphicsClear(t.G, kWhite);
  EXPECT_EQ(GdipDrawPath(t.G, pen, path), Ok);
  EXPECT_NE(t.Pixel(10, 0), 0xFFFFFFu);
  GdipDeletePen(pen);
  GdipDeletePath(path);
}

TEST(GdiPlusDrawing, TexturesRepeatFromImagesDrawnWithAlpha) {
  TTarget t;
  GpBitmap* cell = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat32bppPARGB, nullptr, &cell), Ok);
  GpGraphics* g = nullptr;
  ASSERT_EQ(GdipGetImageGraphicsContext(cell, &g), Ok);
  GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
  GpPath* square = RectPath(0, 0, 2, 2);
  GpSolidFill* red = nullptr;
  GdipCreateSolidFill(kRed, &red);
  GdipFillPath(g, red, square);
  GdipDeleteGraphics(g);
  GpTexture* texture = nullptr;
  ASSERT_EQ(GdipCreateTexture2(cell, WrapModeTile, 0, 0, 4, 4, &texture), Ok);
  EXPECT_EQ(GdipScaleTextureTransform(texture, 2, 2, MatrixOrderAppend), Ok);  // 8-pixel cells
  t.FillRect(0, 0, 40, 40, kBlue);
  GpPath* all = RectPath(0, 0, 40, 40);
  GdipFillPath(t.G, texture, all);
  EXPECT_EQ(t.Pixel(1, 1), 0xFF0000u);
  EXPECT_EQ(t.Pixel(9, 9), 0xFF0000u);  // the next cell
  EXPECT_EQ(t.Pixel(6, 6), 0x0000FFu);  // where the cell is transparent the target shows
  EXPECT_EQ(t.Pixel(14, 14), 0x0000FFu);
  // The same cells at half their opacity let the target show through.
  GpTexture* half = nullptr;
  EXPECT_EQ(QmGdipCreateTextureAlpha(cell, WrapModeTile, 0, 0, 4, 4, 1.5f, &half), InvalidParameter);
  ASSERT_EQ(QmGdipCreateTextureAlpha(cell, WrapModeTile, 0, 0, 4, 4, 0.5f, &half), Ok);
  t.FillRect(0, 0, 40, 40, kBlue);
  GdipFillPath(t.G, half, all);
  const uint32_t mixed = t.Pixel(1, 1);
  EXPECT_NEAR(double(mixed >> 16), 128, 2);
  EXPECT_EQ((mixed >> 8) & 0xFF, 0u);
  EXPECT_NEAR(double(mixed & 0xFF), 128, 2);
  EXPECT_EQ(t.Pixel(6, 6), 0x0000FFu);
  GdipDeleteBrush(half);
  GdipDeleteBrush(texture);
  GdipDeleteBrush(red);
  GdipDeletePath(square);
  GdipDeletePath(all);
  GdipDisposeImage(cell);
}

// The image's bytes as PNG, through the stand-in's own encoder.
std::string AsPNG(const TBitmap& B) {
  CLSID png;
  EXPECT_TRUE(gdiplustest::EncoderFor(u"image/png", png));
  GpBitmap* image = nullptr;
  EXPECT_EQ(GdipCreateBitmapFromTBitmap(&B, &image), Ok);
  TMemoryStream m;
  EXPECT_EQ(GdipSaveImageToStream(image, &m, &png, nullptr), Ok);
  GdipDisposeImage(image);
  return m.AsString();
}

TEST(GdiPlusDrawing, PNGImagesDrawOpaqueOrThroughTheirAlphaAndReadBackAsStored) {
  TTarget t;
  // Quadrants red, green, blue and white; the transparent kind makes the green one clear and the
  // white one half transparent.
  for (const bool transparent : {false, true}) {
    SCOPED_TRACE(transparent ? "transparent" : "opaque");
    TBitmap b;
    b.SetPixelFormat(transparent ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    b.SetSize(2, 2);
    const uint8_t quadrants[4][4] = {{0, 0, 255, 255}, {0, 255, 0, 0}, {255, 0, 0, 255}, {255, 255, 255, 128}};
    for (int i = 0; i < 4; ++i) {
      uint8_t* p = b.ScanLine(i / 2) + (i % 2) * (transparent ? 4 : 3);
      std::copy(quadrants[i], quadrants[i] + (transparent ? 4 : 3), p);
    }
    const std::string png = AsPNG(b);
    EXPECT_EQ(uint8_t(png[25]), transparent ? 6 : 2);  // IHDR colour type: RGB with alpha, or RGB
    GpImage* image = gdiplustest::LoadImageBytes(png);
    ASSERT_NE(image, nullptr);
    // Read back, saved again: the image's own format, whatever the stand-in holds.
    TBitmap back;
    ASSERT_EQ(GdipGetImageTBitmap(image, &back), Ok);
    EXPECT_EQ(back.PixelFormat(), b.PixelFormat());
    for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(back.ScanLine(y), b.ScanLine(y), size_t(b.RowBytes())), 0) << y;
    EXPECT_EQ(AsPNG(back), png);
    t.FillRect(0, 0, 40, 40, kBlue);
    GdipSetInterpolationMode(t.G, InterpolationModeNearestNeighbor);
    const GpPointF corners[3] = {{0, 0}, {40, 0}, {0, 40}};
    EXPECT_EQ(GdipDrawImagePoints(t.G, image, corners, 3), Ok);
    EXPECT_EQ(t.Pixel(10, 10), 0xFF0000u);
    EXPECT_EQ(t.Pixel(30, 10), transparent ? 0x0000FFu : 0x00FF00u);
    EXPECT_EQ(t.Pixel(10, 30), 0x0000FFu);
    const uint32_t white = t.Pixel(30, 30);
    if (transparent) {
      EXPECT_NEAR(double(white >> 16), 128, 2);
      EXPECT_NEAR(double(white & 0xFF), 255, 1);
    } else {
      EXPECT_EQ(white, 0xFFFFFFu);
    }
    GdipDisposeImage(image);
  }
}

TEST(GdiPlusDrawing, TexturesKeepTheirPixelsWhenTheImageChangesOrGoes) {
  TTarget t;
  GpPath* all = RectPath(0, 0, 40, 40);
  GpPath* square = RectPath(0, 0, 2, 2);
  GpSolidFill* red = nullptr;
  GpSolidFill* green = nullptr;
  GdipCreateSolidFill(kRed, &red);
  GdipCreateSolidFill(0xFF00FF00, &green);
  // Cells drawn into (premultiplied) and cells loaded from a PNG without alpha.
  for (const bool drawn : {true, false}) {
    SCOPED_TRACE(drawn ? "drawn cell" : "PNG cell");
    GpBitmap* cell = nullptr;
    if (drawn) {
      ASSERT_EQ(GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat32bppPARGB, nullptr, &cell), Ok);
      GpGraphics* g = nullptr;
      ASSERT_EQ(GdipGetImageGraphicsContext(cell, &g), Ok);
      GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
      GdipFillPath(g, red, square);
      GdipDeleteGraphics(g);
    } else {
      TBitmap b;
      b.SetPixelFormat(TPixelFormat::pf24bit);
      b.SetSize(4, 4);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) b.SetPixel(x, y, x < 2 && y < 2 ? RGB(255, 0, 0) : RGB(0, 0, 255));
      cell = gdiplustest::LoadImageBytes(AsPNG(b));
      ASSERT_NE(cell, nullptr);
    }
    GpTexture* texture = nullptr;
    ASSERT_EQ(GdipCreateTexture2(cell, WrapModeTile, 0, 0, 4, 4, &texture), Ok);
    GdipScaleTextureTransform(texture, 2, 2, MatrixOrderAppend);
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen2(texture, 40, UnitPixel, &pen), Ok);
    if (drawn) {
      // Drawing into the image after the brush was made leaves the brush as it was.
      GpGraphics* g = nullptr;
      ASSERT_EQ(GdipGetImageGraphicsContext(cell, &g), Ok);
      GpPath* whole = RectPath(0, 0, 4, 4);
      GdipFillPath(g, green, whole);
      GdipDeletePath(whole);
      GdipDeleteGraphics(g);
    }
    GdipDisposeImage(cell);
    for (int way = 0; way < 2; ++way) {
      t.FillRect(0, 0, 40, 40, kBlue);
      if (way == 0) {
        GdipFillPath(t.G, texture, all);
      } else {
        GpPath* line = nullptr;
        GdipCreatePath(FillModeAlternate, &line);
        GdipAddPathLine(line, 0, 20, 40, 20);
        GdipDrawPath(t.G, pen, line);
        GdipDeletePath(line);
      }
      EXPECT_EQ(t.Pixel(1, 1), 0xFF0000u) << way;
      EXPECT_EQ(t.Pixel(9, 9), 0xFF0000u) << way;
      EXPECT_EQ(t.Pixel(6, 6), 0x0000FFu) << way;
    }
    GdipDeletePen(pen);
    GdipDeleteBrush(texture);
  }
  GdipDeleteBrush(red);
  GdipDeleteBrush(green);
  GdipDeletePath(square);
  GdipDeletePath(all);
}

}  // namespace
}  // namespace platform::gdiplus

namespace platform::gdiplus {
namespace {

// A triangle with slanted edges, placed at (Dx, Dy).
GpPath* Triangle(REAL Dx, REAL Dy) {
  GpPath* path = nullptr;
  GdipCreatePath(FillModeWinding, &path);
  GdipAddPathLine(path, Dx + 0.3f, Dy + 0.6f, Dx + 17.4f, Dy + 3.2f);
  GdipAddPathLine(path, Dx + 17.4f, Dy + 3.2f, Dx + 6.1f, Dy + 15.7f);
  GdipClosePathFigure(path);
  return path;
}

// A path's mask laid where the path would be fills the pixels the path fills, in both row orders,
// smoothed or not, with either pixel offset, and inside the clip: exactly where it is not smoothed,
// on top-down rows without a clip, where cairo takes the same road for both; smoothed masks take
// each pixel's exact covered area, which cairo's fill comes near on edges, and elsewhere edges may
// differ a little too.
TEST(GdiPlusDrawing, PathMasksPaintAsThePathFills) {
  for (bool bottomUp : {false, true})
    for (bool clipped : {false, true})
      for (SmoothingMode smoothing : {SmoothingModeNone, SmoothingModeAntiAlias})
        for (PixelOffsetMode offset : {PixelOffsetModeHalf, PixelOffsetModeNone}) {
          SCOPED_TRACE(std::to_string(bottomUp) + " " + std::to_string(clipped) + " " + std::to_string(smoothing) +
                       " " + std::to_string(offset));
          TTarget filled(bottomUp), masked(bottomUp);
          for (TTarget* t : {&filled, &masked}) {
            GdipSetSmoothingMode(t->G, smoothing);
            GdipSetPixelOffsetMode(t->G, offset);
            GpPath* clip = RectPath(0, 0, 40, 12);
            if (clipped) GdipSetClipPath(t->G, clip, CombineModeReplace);
            GdipDeletePath(clip);
          }
          GpPath* placed = Triangle(7, 3);
          filled.Fill(placed, kRed);
          GdipDeletePath(placed);
          GpPath* origin = Triangle(0, 0);
          std::vector<BYTE> bits(20 * 18, 0xAA);
          ASSERT_EQ(QmGdipRasterizePathMask(masked.G, origin, 18, 18, bits.data(), 20), Ok);
          GdipDeletePath(origin);
          EXPECT_EQ(QmGdipRasterizePathMask(masked.G, nullptr, 18, 18, bits.data(), 20), InvalidParameter);
          EXPECT_EQ(QmGdipFillMask(masked.G, kRed, bits.data(), 18, 18, 18, 7, 3), InvalidParameter);  // stride
          ASSERT_EQ(QmGdipFillMask(masked.G, kRed, bits.data(), 20, 18, 18, 7, 3), Ok);
          const int tolerance = bottomUp || clipped ? 48 : smoothing == SmoothingModeAntiAlias ? 16 : 0;
          int painted = 0;
          for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
              const uint32_t a = filled.Pixel(x, y), b = masked.Pixel(x, y);
              for (int shift : {0, 8, 16})
                EXPECT_LE(std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)), tolerance);
              painted += b != 0xFFFFFFu;
              if (clipped && y >= 13) {
                EXPECT_EQ(b, 0xFFFFFFu);
              }
            }
          EXPECT_GT(painted, 40);
        }
}

// Coverage masks laid over unclipped pixels give the very bytes cairo's compositing gives (it still
// paints where a clip stands, here one around the whole surface): every coverage from 0 to 255,
// over pixels of several colours, masks of widths that are not multiples of four, partly off every
// edge, in both row orders.
TEST(GdiPlusDrawing, MasksOverUnclippedPixelsAreCairosBytes) {
  for (bool bottomUp : {false, true}) {
    SCOPED_TRACE(bottomUp);
    TTarget plain(bottomUp), clipped(bottomUp);
    GpPath* around = RectPath(-5, -5, 45, 45);
    GdipSetClipPath(clipped.G, around, CombineModeReplace);
    GdipDeletePath(around);
    for (TTarget* t : {&plain, &clipped}) {
      t->FillRect(0, 0, 20, 40, 0xFF336699);
      t->FillRect(10, 10, 40, 30, 0xFFF0E0D0);
    }
    struct TPlace {
      int W, H, X, Y;
      ARGB Colour;
    };
    const TPlace places[] = {{17, 9, 3, 2, 0xFF000000},     {23, 11, -6, 25, 0xFFFF0000}, {9, 13, 35, -4, 0xFF12AB34},
                             {40, 40, 0, 0, 0xFF8090A0},    {5, 3, 38, 38, 0xFFFFFFFF},   {31, 7, 4, 33, 0xFF0000FF},
                             {12, 12, -20, -20, 0xFF00FF00}};
    uint32_t seed = 12345;
    for (const TPlace& p : places) {
      const int stride = (p.W + 3) & ~3;
      std::vector<BYTE> bits(size_t(stride * p.H), 0);
      for (size_t i = 0; i < bits.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // Blanks, full coverage and every value between.
        const uint32_t pick = (seed >> 16) % 4;
        bits[i] = pick == 0 ? 0 : pick == 1 ? 0xFF : BYTE(seed >> 8);
      }
      ASSERT_EQ(QmGdipFillMask(plain.G, p.Colour, bits.data(), stride, p.W, p.H, p.X, p.Y), Ok);
      ASSERT_EQ(QmGdipFillMask(clipped.G, p.Colour, bits.data(), stride, p.W, p.H, p.X, p.Y), Ok);
    }
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(plain.Pixel(x, y), clipped.Pixel(x, y)) << x << "," << y;
  }
}

}  // namespace
}  // namespace platform::gdiplus

namespace platform::gdiplus {

namespace {

// Every pixel of the target as 0xRRGGBB.
std::vector<uint32_t> AllPixels(const TTarget& T) {
  std::vector<uint32_t> Out;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) Out.push_back(T.Pixel(x, y));
  return Out;
}

}  // namespace

// Palette images (1, 4 and 8 bits, with indices past a short palette, which read black) draw exactly
// as the same pixels in 24 bits do: shrunk with averaging (a little and many times, whole and from
// a part that starts inside a byte), kept at their size and enlarged.
TEST(GdiPlusDrawing, PaletteImagesDrawAsTheirColoursDo) {
  const struct {
    TPixelFormat Format;
    int Bits;
  } formats[] = {{TPixelFormat::pf1bit, 1}, {TPixelFormat::pf4bit, 4}, {TPixelFormat::pf8bit, 8}};
  const struct { int W, H; } sizes[] = {{37, 29}, {333, 97}};
  const struct {
    int W, H;
    InterpolationMode Mode;
    bool Part;
  } draws[] = {{17, 23, InterpolationModeHighQualityBicubic, false},
               {17, 23, InterpolationModeHighQualityBicubic, true},
               {40, 40, InterpolationModeNearestNeighbor, false},
               {40, 40, InterpolationModeHighQualityBilinear, false}};
  for (const auto& f : formats)
    for (const auto& size : sizes) {
      TBitmap palette;
      palette.SetPixelFormat(f.Format);
      palette.SetSize(size.W, size.H);
      std::vector<TRGBQuad> entries;
      const int count = f.Bits == 1 ? 2 : (1 << f.Bits) - 3;  // short palettes leave indices without colour
      for (int i = 0; i < count; ++i)
        entries.push_back(TRGBQuad{uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 91), 0});
      palette.SetPalette(entries);
      for (int y = 0; y < palette.Height(); ++y) {
        uint8_t* row = palette.ScanLine(y);
        for (int x = 0; x < (palette.Width() * f.Bits + 7) / 8; ++x) row[x] = uint8_t(x * 53 + y * 29 + x * y);
      }
      TBitmap rgb;
      rgb.SetPixelFormat(TPixelFormat::pf24bit);
      rgb.SetSize(palette.Width(), palette.Height());
      for (int y = 0; y < palette.Height(); ++y)
        for (int x = 0; x < palette.Width(); ++x) rgb.SetPixel(x, y, palette.GetPixel(x, y));
      for (const auto& d : draws) {
        SCOPED_TRACE(std::to_string(f.Bits) + " bits, " + std::to_string(size.W) + " wide, to " + std::to_string(d.W) +
                     " x " + std::to_string(d.H) + (d.Part ? ", a part" : ""));
        std::vector<uint32_t> drawn[2];
        const TBitmap* sources[2] = {&palette, &rgb};
        for (int k = 0; k < 2; ++k) {
          TTarget t;
          GdipSetInterpolationMode(t.G, d.Mode);
          GpImage* image = nullptr;
          ASSERT_EQ(GdipCreateBitmapFromTBitmap(sources[k], &image), Ok);
          const GpPointF p[3] = {{1, 2}, {REAL(1 + d.W), 2}, {1, REAL(2 + d.H)}};
          if (d.Part)
            EXPECT_EQ(GdipDrawImagePointsRect(t.G, image, p, 3, 3, 1, REAL(size.W - 5), REAL(size.H - 2), UnitPixel,
                                              nullptr, nullptr, nullptr),
                      Ok);
          else
            EXPECT_EQ(GdipDrawImagePoints(t.G, image, p, 3), Ok);
          GdipDisposeImage(image);
          drawn[k] = AllPixels(t);
        }
        EXPECT_EQ(drawn[0], drawn[1]);
      }
    }
}

}  // namespace platform::gdiplus
