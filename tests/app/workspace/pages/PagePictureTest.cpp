// The page picture's geometry, resolution, area average and the hatching of added annotations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "app/workspace/pages/PagePicture.h"

namespace {

TEST(ThumbnailGeometry, PlacesThePageAsAThreeHundredDpiRenderingWould) {
  struct {
    double W, H;
    int32_t X0, Y0, Width, Height;
  } const Cases[] = {
      {8.5, 11, 18, 0, 124, 160},  // Letter: full height, centred across
      {11, 8.5, 0, 18, 160, 124},  // Letter turned
      {2, 2, 0, 0, 160, 160},      // square
      {200, 200, 0, 0, 160, 160},  // a 200-inch page
  };
  for (const auto& C : Cases) {
    const app::TThumbnailGeometry G = app::ThumbnailGeometry(C.W, C.H);
    EXPECT_EQ(G.X0, C.X0) << C.W << "x" << C.H;
    EXPECT_EQ(G.Y0, C.Y0) << C.W << "x" << C.H;
    EXPECT_EQ(G.Width, C.Width) << C.W << "x" << C.H;
    EXPECT_EQ(G.Height, C.Height) << C.W << "x" << C.H;
  }
}

TEST(ThumbnailDPI, TwiceTheShownSizeAndThirtySixAtTheLeast) {
  // Hairlines are faded to their 300-dpi share of a pixel, so twice the shown size is enough.
  EXPECT_DOUBLE_EQ(app::ThumbnailDPI(8.5, 11), 36);
  EXPECT_DOUBLE_EQ(app::ThumbnailDPI(4, 3), 80);
  EXPECT_DOUBLE_EQ(app::ThumbnailDPI(2, 1), 160);
  EXPECT_DOUBLE_EQ(app::ThumbnailDPI(20, 40), 36);
  EXPECT_DOUBLE_EQ(app::ThumbnailDPI(200, 200), 36);
}

TEST(AreaAverage, MeansTheSourceAreaOfEachPixel) {
  // Alternating black and white columns halve to grey; the margins stay black.
  platform::TBitmap Source;
  Source.Recreate(248, 320, platform::TPixelFormat::pf24bit, 0);
  for (int32_t y = 0; y < 320; ++y)
    for (int32_t x = 0; x < 248; x += 2)
      for (int c = 0; c < 3; ++c) Source.ScanLine(y)[x * 3 + c] = 255;
  platform::TBitmap Target;
  Target.Recreate(160, 160, platform::TPixelFormat::pf24bit, 0);
  app::AreaAverage(Source, Target, app::ThumbnailGeometry(8.5, 11));
  for (int32_t y : {0, 80, 159}) {
    EXPECT_EQ(Target.ScanLine(y)[0], 0);
    EXPECT_EQ(Target.ScanLine(y)[17 * 3], 0);
    EXPECT_NEAR(Target.ScanLine(y)[18 * 3], 128, 1);
    EXPECT_NEAR(Target.ScanLine(y)[141 * 3 + 2], 128, 1);
    EXPECT_EQ(Target.ScanLine(y)[142 * 3], 0);
  }
}

// The weighted mean of each target pixel's source area as plain sums: each source row's pixels by
// their column weights, the rows by theirs, in order. The picture must be this one to the byte.
void PlainAreaAverage(const platform::TBitmap& Source, platform::TBitmap& Target, const app::TThumbnailGeometry& G) {
  const int32_t Sw = Source.Width(), Sh = Source.Height();
  const int32_t Bpp = Source.PixelFormat() == platform::TPixelFormat::pf32bit ? 4 : 3;
  struct TSpan {
    int32_t First, Last;
    double FirstWeight, LastWeight;
    double At(int32_t I) const { return I == First ? FirstWeight : I == Last ? LastWeight : 1.0; }
  };
  auto Span = [](int32_t I, double F, int32_t Limit) {
    const double A = I * F, B = std::min((I + 1) * F, double(Limit));
    TSpan S;
    S.First = std::min(int32_t(A), Limit - 1);
    S.Last = std::max(S.First, std::min(int32_t(std::ceil(B)) - 1, Limit - 1));
    S.FirstWeight = std::min(B, S.First + 1.0) - A;
    S.LastWeight = S.Last == S.First ? S.FirstWeight : B - S.Last;
    return S;
  };
  for (int32_t ty = 0; ty < G.Height; ++ty) {
    const TSpan Y = Span(ty, double(Sh) / G.Height, Sh);
    for (int32_t tx = 0; tx < G.Width; ++tx) {
      const TSpan X = Span(tx, double(Sw) / G.Width, Sw);
      double Sum[3] = {0, 0, 0}, WeightX = 0, WeightY = 0;
      for (int32_t sx = X.First; sx <= X.Last; ++sx) WeightX += X.At(sx);
      for (int32_t sy = Y.First; sy <= Y.Last; ++sy) {
        WeightY += Y.At(sy);
        double Row[3] = {0, 0, 0};
        for (int32_t sx = X.First; sx <= X.Last; ++sx)
          for (int c = 0; c < 3; ++c) Row[c] += X.At(sx) * Source.ScanLine(sy)[sx * Bpp + c];
        for (int c = 0; c < 3; ++c) Sum[c] += Y.At(sy) * Row[c];
      }
      for (int c = 0; c < 3; ++c)
        Target.ScanLine(G.Y0 + ty)[(G.X0 + tx) * 3 + c] =
            uint8_t(std::clamp(std::lround(Sum[c] / (WeightX * WeightY)), 0L, 255L));
    }
  }
}

TEST(AreaAverage, IsThePlainWeightedMeanToTheByte) {
  // Pages of text (white with dark strokes), of colour fields, of neighbours one apart (whose means
  // fall on halves), and of noise; 24 and 32 bits; upright, wide and square pages.
  struct TCase {
    int32_t W, H;
    double Inches[2];
  };
  const TCase Cases[] = {{306, 396, {8.5, 11}}, {421, 298, {11.69, 8.27}}, {320, 320, {4, 4}}, {97, 131, {8.5, 11}}};
  uint32_t Seed = 12345;
  auto Next = [&Seed] { return Seed = Seed * 1664525u + 1013904223u; };
  for (const platform::TPixelFormat Format : {platform::TPixelFormat::pf24bit, platform::TPixelFormat::pf32bit}) {
    const int32_t Bpp = Format == platform::TPixelFormat::pf32bit ? 4 : 3;
    for (const TCase& C : Cases) {
      for (int Kind = 0; Kind < 4; ++Kind) {
        SCOPED_TRACE(std::to_string(C.W) + "x" + std::to_string(C.H) + " kind " + std::to_string(Kind) + " bpp " +
                     std::to_string(Bpp));
        platform::TBitmap Source;
        Source.Recreate(C.W, C.H, Format, 0xFF);
        for (int32_t y = 0; y < C.H; ++y) {
          uint8_t* Line = Source.ScanLine(y);
          for (int32_t x = 0; x < C.W; ++x) {
            uint8_t* P = Line + x * Bpp;
            const uint32_t R = Next() >> 8;
            if (Kind == 0 && y % 9 > 2 && x > C.W / 8 && x < C.W * 7 / 8 && R % 5 == 0) P[0] = P[1] = P[2] = R % 3 * 60;
            if (Kind == 1) P[0] = x < C.W / 2 ? 40 : 200, P[1] = y < C.H / 3 ? 90 : 10, P[2] = 128;
            if (Kind == 2) P[0] = P[1] = P[2] = uint8_t(100 + (x + y) % 2);
            if (Kind == 3) P[0] = uint8_t(R), P[1] = uint8_t(R >> 8), P[2] = uint8_t(R >> 16);
            if (Bpp == 4) P[3] = uint8_t(Next());  // never counts
          }
        }
        const app::TThumbnailGeometry G = app::ThumbnailGeometry(C.Inches[0], C.Inches[1]);
        platform::TBitmap Fast, Plain;
        Fast.Recreate(160, 160, platform::TPixelFormat::pf24bit, 0);
        Plain.Recreate(160, 160, platform::TPixelFormat::pf24bit, 0);
        app::AreaAverage(Source, Fast, G);
        PlainAreaAverage(Source, Plain, G);
        for (int32_t y = 0; y < 160; ++y)
          ASSERT_EQ(0, std::memcmp(Fast.ScanLine(y), Plain.ScanLine(y), 160 * 3)) << "row " << y;
      }
    }
  }
}

}  // namespace

namespace {

// A white bitmap of Size x Size pixels and the colour (red, green, blue) of one of its pixels.
struct THatchCanvas {
  platform::TBitmap Bitmap;
  explicit THatchCanvas(int32_t Size) { Bitmap.Recreate(Size, Size, platform::TPixelFormat::pf24bit, 0xFF); }
  std::array<int, 3> At(int32_t X, int32_t Y) {
    const uint8_t* P = Bitmap.ScanLine(Y) + X * 3;
    return {P[2], P[1], P[0]};
  }
};

}  // namespace

TEST(HatchBoxes, OutlinesAndHatchesAsAThreeHundredDpiRenderingWould) {
  using RGB = std::array<int, 3>;
  const RGB White{255, 255, 255}, Black{0, 0, 0}, Red{255, 0, 0}, Blue{0, 0, 255};
  const double Square[4] = {0, 0, 72, 72};  // a one-inch page
  // A red box from 24 to 48 points each way: pixels 100 to 199 at 300 dpi, outlined, every eighth row.
  app::THatchedBox Box{24, 24, 48, 48, 255, 0, 0, false};
  THatchCanvas At300(300);
  app::HatchBoxes(At300.Bitmap, 300, Square, 0, {Box});
  const struct {
    int32_t X, Y;
    RGB Want;
  } Points[] = {{100, 100, Black}, {199, 150, Black}, {150, 199, Black}, {150, 108, Red},  {150, 116, Red},
                {150, 109, White}, {99, 150, White},  {200, 150, White}, {150, 200, White}};
  for (const auto& P : Points) EXPECT_EQ(At300.At(P.X, P.Y), P.Want) << P.X << "," << P.Y;
  // At 75 dpi a pixel holds four by four of those: the corner 7 outline pixels of 16, an inner
  // pixel one hatched row of four.
  THatchCanvas At75(75);
  app::HatchBoxes(At75.Bitmap, 75, Square, 0, {Box});
  EXPECT_EQ(At75.At(25, 25), (RGB{143, 143, 143}));
  EXPECT_EQ(At75.At(37, 27), (RGB{255, 191, 191}));
  EXPECT_EQ(At75.At(37, 28), White);
  EXPECT_EQ(At75.At(24, 30), White);
  // On a page turned by 90 degrees the box at the page's lower left shows at the top left; one that
  // does not turn keeps its upper-left corner there and hangs upright from it.
  Box = {0, 0, 24, 24, 0, 0, 255, false};
  THatchCanvas Turned(300);
  app::HatchBoxes(Turned.Bitmap, 300, Square, 90, {Box});
  EXPECT_EQ(Turned.At(0, 0), Black);
  EXPECT_EQ(Turned.At(50, 4), Blue);
  EXPECT_EQ(Turned.At(150, 4), White);
  Box.NoRotate = true;
  THatchCanvas Upright(300);
  app::HatchBoxes(Upright.Bitmap, 300, Square, 90, {Box});
  EXPECT_EQ(Upright.At(100, 0), Black);
  EXPECT_EQ(Upright.At(150, 4), Blue);
  EXPECT_EQ(Upright.At(50, 4), White);
}
