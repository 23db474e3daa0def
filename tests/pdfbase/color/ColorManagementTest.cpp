#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pdfbase/color/ColorManagement.h"

namespace pdfbase {
namespace {

struct CMYKCase {
  TPDFCMYK cmyk;
  bool polynomial;
  int32_t color;
  TPDFRGB rgb;  // checked to 4 decimals where given (negative first value: not checked)
};

// The byte of a level is lround's of the clamped level times 255, halves and their neighbours too.
TEST(ColorManagerTest, LevelByteRoundsAsLround) {
  std::vector<double> levels{-1, -0.0, 0, 1, 2, 1e300, -1e300, std::nan(""), INFINITY, -INFINITY, 1e-300};
  for (int k = 0; k <= 512; ++k) {
    const double v = k / 510.0;
    levels.insert(levels.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, 1.0), (k + 0.5) / 255.0});
  }
  for (uint32_t bits = 1; bits < (1u << 20); bits += 997) levels.push_back(bits / double(1u << 20));
  for (const double v : levels) {
    const uint8_t expected = std::isnan(v) ? 0 : static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    EXPECT_EQ(LevelByte(v), expected) << v;
  }
}

TEST(ColorManagerTest, CMYKToRGBTable) {
  const CMYKCase cases[] = {
      {{0, 0, 0, 0}, true, 0xFFFFFF, {1, 1, 1}},
      {{1, 1, 1, 1}, true, 0x000000, {-1, 0, 0}},
      {{0, 0, 0, 1}, true, 0x201F23, {0.1373, 0.1216, 0.1255}},
      {{1, 0, 0, 0}, true, -1, {0, 0.6784, 0.9373}},
      {{0, 0, 0, 1}, false, 0x000000, {0, 0, 0}},
      {{0.5, 0, 0, 0.5}, false, -1, {0.25, 0.5, 0.5}},
  };
  for (const auto& c : cases) {
    auto cm = TPDFSimpleColorManager::Create();
    EXPECT_TRUE(cm->UsePolynomialCMYK);
    cm->UsePolynomialCMYK = c.polynomial;
    TPDFRGB rgb{};
    cm->CMYKToRGB(c.cmyk, rgb);
    if (c.rgb[0] >= 0) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], 0.00006) << i;
    }
    const int32_t color = cm->RGBToColor(rgb);
    if (c.color >= 0) {
      EXPECT_EQ(color, c.color);
    }
  }
}

// Converting many at once gives each value's own conversion bit for bit, whatever the count (odd
// counts leave one over) and the formula.
TEST(ColorManagerTest, CMYKToRGBManyGivesEachConversion) {
  std::vector<TPDFCMYK> in;
  for (uint32_t i = 0; i < 20011; ++i) {
    const uint32_t bits = i * 2654435761u;
    in.push_back({(bits & 255) / 255.0, (bits >> 8 & 255) / 255.0, (bits >> 16 & 255) / 255.0, (bits >> 24) / 255.0});
  }
  in.push_back({0.1 / 3, 1e-300, 0.999999999, 0.5});
  for (const bool polynomial : {true, false})
    for (const size_t count : {size_t(0), size_t(1), size_t(2), size_t(7), in.size()}) {
      TPDFSimpleColorManager cm;
      cm.UsePolynomialCMYK = polynomial;
      std::vector<TPDFRGB> many(count);
      cm.CMYKToRGBMany(in.data(), many.data(), count);
      for (size_t i = 0; i < count; ++i) {
        TPDFRGB one{};
        cm.CMYKToRGB(in[i], one);
        ASSERT_EQ(std::memcmp(one.data(), many[i].data(), sizeof(one)), 0) << polynomial << " " << i;
      }
    }
}

TEST(ColorManagerTest, RGBToColorClampsInPlaceAndRoundsHalfToEven) {
  TPDFSimpleColorManager cm;
  TPDFRGB rgb{1.2, -0.1, 0.5};
  EXPECT_EQ(cm.RGBToColor(rgb), 0x8000FF);
  EXPECT_EQ(rgb, (TPDFRGB{1, 0, 0.5}));
  // 0.5 * 255 = 127.5 goes to 128, the even neighbour; NaN counts as 0 instead of spilling over.
  TPDFRGB odd{0.5, std::nan(""), 1.0};
  EXPECT_EQ(cm.RGBToColor(odd), 0xFF0080);
}

TEST(ColorManagerTest, LabToRGB) {
  TPDFSimpleColorManager cm;
  struct {
    TPDFLab lab;
    int32_t color;
    TPDFLab after;
  } cases[] = {
      {{100, 0, 0}, 0xFFFFFF, {100, 0, 0}},
      {{0, 0, 0}, 0x000000, {0, 0, 0}},
      {{120, 0, 0}, 0xFFFFFF, {100, 0, 0}},
      {{50, 300, -300}, -1, {50, 127, -128}},
  };
  for (auto& c : cases) {
    TPDFRGB rgb{};
    cm.LabToRGB(c.lab, rgb);
    EXPECT_EQ(c.lab, c.after);
    for (double v : rgb) {
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 1.0);
    }
    const int32_t color = cm.RGBToColor(rgb);
    if (c.color >= 0) {
      EXPECT_EQ(color, c.color);
    }
  }
}

// A D50 space (as ICC-minded producers write it) is adapted to sRGB's D65 white: its white stays
// white and its colours come out as pdftoppm, colour-managed, draws them.
TEST(ColorManagerTest, LabWithD50WhitePoint) {
  TPDFSimpleColorManager cm;
  ASSERT_TRUE(cm.SetWhitePoint(0.964203, 1, 0.824905));
  const struct {
    TPDFLab lab;
    int32_t color;
  } cases[] = {
      {{100, 0, 0}, 0xFFFFFF},
      {{0, 0, 0}, 0x000000},
      {{119 * 100.0 / 255, -18, -35}, 0xA97900},  // pdftoppm 0 121 169
      {{218 * 100.0 / 255, -3, -7}, 0xE3D8CB},    // pdftoppm 203 216 227
      {{247 * 100.0 / 255, 0, -1}, 0xF8F6F5},     // pdftoppm 245 246 248
  };
  for (const auto& c : cases) {
    TPDFLab lab = c.lab;
    TPDFRGB rgb{};
    cm.LabToRGB(lab, rgb);
    EXPECT_EQ(cm.RGBToColor(rgb), c.color) << lab[0] << " " << lab[1] << " " << lab[2];
  }
  // Back to the default white point: the adaptation follows.
  cm.SetWhitePoint(0, 0, 0);
  TPDFLab white{100, 0, 0};
  TPDFRGB rgb{};
  cm.LabToRGB(white, rgb);
  EXPECT_EQ(cm.RGBToColor(rgb), 0xFFFFFF);
}

TEST(ColorManagerTest, WhitePointAndLabRange) {
  TPDFSimpleColorManager cm;
  EXPECT_EQ(cm.LabRange.AMin, -128);
  EXPECT_EQ(cm.LabRange.BMax, 127);
  EXPECT_TRUE(cm.SetWhitePoint(0.9642, 1, 0.8249));
  EXPECT_EQ(cm.WhitePoint.X, 0.9642);
  EXPECT_EQ(cm.WhitePoint.Z, 0.8249);
  const struct { double x, y, z; } bad[] = {{0, 1, 1}, {1, 0.5, 1}, {1, 1, -1}, {std::nan(""), 1, 1}};
  for (const auto& b : bad) {
    cm.SetWhitePoint(0.5, 1, 0.5);
    EXPECT_FALSE(cm.SetWhitePoint(b.x, b.y, b.z));
    EXPECT_EQ(cm.WhitePoint.X, 0.9505);
    EXPECT_EQ(cm.WhitePoint.Y, 1.0);
    EXPECT_EQ(cm.WhitePoint.Z, 1.089);
  }
  cm.SetLabRange(-10, 10, -20, 20);
  TPDFLab lab{50, 100, -100};
  TPDFRGB rgb{};
  cm.LabToRGB(lab, rgb);
  EXPECT_EQ(lab, (TPDFLab{50, 10, -20}));
}

}  // namespace
}  // namespace pdfbase
