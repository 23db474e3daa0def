/*
 * Checks the rounding of a drawn size to a pixel count, and the averaging of bitmap pixels into
 * premultiplied samples. Both tests are tables. The second builds a small bitmap for each case,
 * samples the whole of it and compares the output words exactly, so rounding counts too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/PixelSampling.h"

using platform::TBitmap;
using platform::TPixelFormat;

namespace {

TEST(PixelSampling, ASideKeepsThePixelsItIsDrawnOnWhereItShrinks) {
  const struct {
    int32_t N;
    double Drawn;
    int32_t Kept;
  } cases[] = {
      {100, 50.4, 50}, {100, 50.5, 51}, {100, 0.2, 1},   {32767, 533.3, 533}, {100, 100, 100},
      {100, 4e9, 100}, {1, 600, 1},     {100, NAN, 100}, {100, -5, 1},        {100, 99.6, 100},
  };
  // The drawn size is rounded, with 50.5 going up to 51, then held between 1 and N: 0.2 and -5
  // give 1, and 4e9, past what int32_t holds, gives 100. NAN keeps all N.
  for (const auto& c : cases) EXPECT_EQ(platform::CoveredPixels(c.N, c.Drawn), c.Kept) << c.N << " " << c.Drawn;
}

// Makes pure blue pixels transparent.
class TBlueOut : public platform::TPixelChange {
 public:
  void Apply(uint8_t& R, uint8_t& G, uint8_t& B, uint8_t& A) const override {
    if (R == 0 && G == 0 && B == 255) A = 0;
  }
};

// Premultiplied a, r, g, b words of OutW x OutH samples of a bitmap (its rows given as bytes: blue,
// green, red and, for 32 bits, alpha; 1-bit pixels black for 0, white for 1), each the mean of the
// source pixels that fall on it.
TEST(PixelSampling, SamplesAreTheMeansOfThePixelsTheyCover) {
  const TBlueOut blueOut;
  const std::string red("\0\0\xFF", 3), blue("\xFF\0\0", 3), black(3, '\0'), white(3, '\xFF');
  constexpr TPixelFormat k24 = TPixelFormat::pf24bit, k32 = TPixelFormat::pf32bit, k1 = TPixelFormat::pf1bit;
  // Black and white average to 127.5, which rounds up to 0x80. halfRed is opaque red averaged with
  // a fully transparent pixel, whose colour adds nothing.
  constexpr uint32_t grey = 0xFF808080u, halfRed = 0x80800000u, quarter = 0x40200000u;
  const std::string zero4(4, '\0');
  const struct {
    const char* Name;
    TPixelFormat Format;
    int32_t W, H;
    // In the 1-bit case a sample covers 8 x 2 pixels: 0xF0 above 0x0F makes 8 white of 16, hence
    // grey.
    std::string Rows;
    bool Premultiplied;
    // Run before the mean, blueOut clears the blue pixel and leaves halfRed. Run after it, it
    // would meet equal red and blue, not pure blue, and change nothing.
    const platform::TPixelChange* Change;
    int32_t OutW, OutH;
    std::vector<uint32_t> Expected;
  } cases[] = {
      {"24 bits halved", k24, 4, 1, black + white + black + white, false, nullptr, 2, 1, {grey, grey}},
      {"24 bits copied", k24, 2, 1, red + blue, false, nullptr, 2, 1, {0xFFFF0000u, 0xFF0000FFu}},
      {"one pixel high, 3 to 1", k24, 3, 1, black + std::string(6, '\x60'), false, nullptr, 1, 1, {0xFF404040u}},
      {"straight alpha weighs its colour", k32, 2, 1, red + "\xFF" + white + '\0', false, nullptr, 1, 1, {halfRed}},
      {"premultiplied as they are", k32, 1, 2, std::string("\0\0\x40\x80", 4) + zero4, true, nullptr, 1, 1, {quarter}},
      {"one bit through its palette", k1, 16, 2, "\xF0\xFF\x0F\xFF", false, nullptr, 2, 1, {grey, 0xFFFFFFFFu}},
      {"a change before the mean", k24, 2, 1, red + blue, false, &blueOut, 1, 1, {halfRed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitmap b;
    b.Recreate(c.W, c.H, c.Format, 0);
    if (c.Format == TPixelFormat::pf1bit) b.SetPalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
    const size_t row = c.Rows.size() / size_t(c.H);
    for (int32_t y = 0; y < c.H; ++y) std::copy_n(c.Rows.data() + size_t(y) * row, row, b.ScanLine(y));
    std::vector<uint32_t> out(size_t(c.OutW) * size_t(c.OutH), 0xDEADBEEF);
    platform::SamplePixels(platform::RowsOf(b), c.Premultiplied, 0, 0, c.W, c.H, c.OutW, c.OutH, c.Change,
                           reinterpret_cast<uint8_t*>(out.data()), c.OutW * 4);
    EXPECT_EQ(out, c.Expected);
  }
}

}  // namespace
