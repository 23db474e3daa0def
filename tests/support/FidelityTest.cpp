// The rendering fidelity metric on small synthetic images, so that its thresholds are visible: the
// one-pixel neighbourhood, the per-channel tolerance, the 2 % line, both directions and the sizes;
// and the readers of the renderers' output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"

namespace {

using qmtest::RgbImage;
using namespace std::string_literals;

constexpr int32_t kSide = 100;  // 10,000 pixels: one pixel is 0.01 %

RgbImage White(int32_t w = kSide, int32_t h = kSide) { return RgbImage(w, h); }

// A black 40 x 40 square and a black 1-pixel cross, moved by (dx, dy).
RgbImage Figure(int32_t dx = 0, int32_t dy = 0) {
  RgbImage img = White();
  img.FillRect(30 + dx, 30 + dy, 40, 40, 0, 0, 0);
  img.FillRect(5 + dx, 85 + dy, 20, 1, 0, 0, 0);
  img.FillRect(15 + dx, 75 + dy, 1, 20, 0, 0, 0);
  return img;
}

// Ten vertical black lines one pixel wide, the whole height, from column `first` every 9 columns.
RgbImage Lines(int32_t first) {
  RgbImage img = White();
  for (int32_t i = 0; i < 10; ++i) img.FillRect(first + 9 * i, 0, 1, kSide, 0, 0, 0);
  return img;
}

// `count` isolated black pixels on white, 4 pixels apart, so no two share a neighbourhood.
RgbImage Dots(int count) {
  RgbImage img = White();
  for (int i = 0; i < count; ++i) img.Set(1 + 4 * (i % 25), 1 + 4 * (i / 25), 0, 0, 0);
  return img;
}

// The figure with a one-pixel ring of `grey` just outside the square, as anti-aliasing leaves it.
RgbImage Ringed(uint8_t grey) {
  RgbImage img = White();
  img.FillRect(29, 29, 42, 42, grey, grey, grey);
  img.FillRect(30, 30, 40, 40, 0, 0, 0);
  img.FillRect(5, 85, 20, 1, 0, 0, 0);
  img.FillRect(15, 75, 1, 20, 0, 0, 0);
  return img;
}

RgbImage Grey() { return RgbImage(kSide, kSide, 128); }

RgbImage Tinted(RgbImage img, int dr, int dg, int db) {
  for (size_t i = 0; i < img.rgb.size(); i += 3) {
    const int d[3] = {dr, dg, db};
    for (int c = 0; c < 3; ++c) img.rgb[i + c] = static_cast<uint8_t>(std::clamp(img.rgb[i + c] + d[c], 0, 255));
  }
  return img;
}

struct MetricCase {
  const char* what;
  std::function<RgbImage()> a, b;
  double share;  // expected, to 0.01 %
  bool passes;
};

TEST(FidelityMetric, Thresholds) {
  const MetricCase cases[] = {
      {"identical", [] { return Figure(); }, [] { return Figure(); }, 0, true},
      {"shifted by one pixel right", [] { return Figure(); }, [] { return Figure(1, 0); }, 0, true},
      {"shifted by one pixel diagonally", [] { return Figure(); }, [] { return Figure(-1, 1); }, 0, true},
      // Each 1-pixel line is two columns from its twin: 10 lines of 100 pixels unmatched each way.
      {"thin lines shifted by two pixels", [] { return Lines(2); }, [] { return Lines(4); }, 0.10, false},
      // Anti-aliased edges: grey within the tolerance of white matches; mid-grey matches neither black
      // nor white, but a ring around a 40-pixel square is 164 pixels, within the 2 %.
      {"edge ring 48 from white", [] { return Figure(); }, [] { return Ringed(255 - 48); }, 0, true},
      {"edge ring of mid-grey", [] { return Figure(); }, [] { return Ringed(128); }, 0.0164, true},
      {"every channel 48 off", [] { return Grey(); }, [] { return Tinted(Grey(), 48, -48, 48); }, 0, true},
      {"one channel 49 off", [] { return Grey(); }, [] { return Tinted(Grey(), 0, 49, 0); }, 1, false},
      // The square's 1,600 pixels have no black near them in b; b's white has white near it but
      // for the 38 x 38 inside: 16 % one way, 14.44 % the other, and the larger counts.
      {"missing shape", [] { return Figure(); },
       [] {
         RgbImage img = White();
         img.FillRect(5, 85, 20, 1, 0, 0, 0);
         img.FillRect(15, 75, 1, 20, 0, 0, 0);
         return img;
       },
       0.16, false},
      // Dots missing from b are unmatched one way only; the larger direction decides.
      {"200 dots missing: exactly 2 %", [] { return Dots(200); }, [] { return White(); }, 0.02, true},
      {"201 dots missing", [] { return Dots(201); }, [] { return White(); }, 0.0201, false},
      {"201 dots extra", [] { return White(); }, [] { return Dots(201); }, 0.0201, false},
      {"one pixel wider and taller", [] { return Figure(); },
       [] {
         RgbImage img = White(kSide + 1, kSide + 1);
         img.FillRect(30, 30, 40, 40, 0, 0, 0);
         img.FillRect(5, 85, 20, 1, 0, 0, 0);
         img.FillRect(15, 75, 1, 20, 0, 0, 0);
         return img;
       },
       0, true},
      {"two pixels wider", [] { return Figure(); }, [] { return White(kSide + 2, kSide); }, 1, false},
      {"empty image", [] { return Figure(); }, [] { return RgbImage(); }, 1, false},
  };
  for (const MetricCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RgbImage a = c.a(), b = c.b();
    const qmtest::FidelityResult r = qmtest::CompareRenderings(a, b);
    EXPECT_NEAR(r.share, c.share, 0.00005);
    EXPECT_EQ(r.passes, c.passes);
    EXPECT_EQ(r.why.empty(), r.share < 1 || (a.width == b.width && a.height == b.height)) << r.why;
    const qmtest::FidelityResult swapped = qmtest::CompareRenderings(b, a);
    EXPECT_EQ(swapped.share, r.share) << "the metric does not depend on the order";
  }
}

TEST(FidelityMetric, EachDirectionAlone) {
  const RgbImage square = Figure();
  EXPECT_EQ(qmtest::UnmatchedShare(square, Ringed(255)), 0) << "a white ring is no ring";
  RgbImage crossOnly = White();
  crossOnly.FillRect(5, 85, 20, 1, 0, 0, 0);
  crossOnly.FillRect(15, 75, 1, 20, 0, 0, 0);
  EXPECT_NEAR(qmtest::UnmatchedShare(square, crossOnly), 0.16, 1e-9);
  EXPECT_NEAR(qmtest::UnmatchedShare(crossOnly, square), 0.1444, 1e-9);
}

TEST(FidelityTally, OursAtLeastMutools) {
  const struct {
    int pages, ours, mutool;
    bool passes;
  } cases[] = {{24, 20, 20, true}, {24, 21, 20, true}, {24, 19, 20, false}, {0, 0, 0, true}};
  for (const auto& c : cases) {
    qmtest::FidelityTally t{c.pages, c.ours, c.mutool};
    EXPECT_EQ(t.Passes(), c.passes) << c.ours << " against " << c.mutool;
  }
}

// A renderer that fails or has nothing to render gives no image and says why; it never throws.
TEST(FidelityRenderers, FailureIsNoImage) {
  const std::filesystem::path missing = "/nonexistent/quillmark-fidelity.pdf";
  if (qmtest::HaveTool("pdftoppm")) {
    const qmtest::Rendering r = qmtest::RenderWithPdftoppm(missing, 1);
    EXPECT_FALSE(r.image.has_value());
    EXPECT_NE(r.error.find("pdftoppm failed"), std::string::npos) << r.error;
  }
  if (qmtest::HaveTool("mutool")) {
    const qmtest::Rendering r = qmtest::RenderWithMutool(missing, 1);
    EXPECT_FALSE(r.image.has_value());
    EXPECT_NE(r.error.find("mutool draw failed"), std::string::npos) << r.error;
  }
  const qmtest::Rendering ours = qmtest::RenderWithQmtool(missing, 1, std::filesystem::temp_directory_path());
  EXPECT_FALSE(ours.image.has_value());
  EXPECT_NE(ours.error.find("qmtool render failed"), std::string::npos) << ours.error;
}

// ------------------------------------------------------------------------------------- readers

std::string Le(uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A BMP of 3 x 2 pixels (rows padded to 4 bytes at 24 bits): top row red green blue, bottom row
// white black grey.
std::string Bmp(int bits, bool topDown, uint32_t compression = 0) {
  const uint8_t px[2][3][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}}};
  std::string rows;
  for (int r = 0; r < 2; ++r) {
    const int y = topDown ? r : 1 - r;
    std::string row;
    for (int x = 0; x < 3; ++x) {
      row += static_cast<char>(px[y][x][2]);
      row += static_cast<char>(px[y][x][1]);
      row += static_cast<char>(px[y][x][0]);
      if (bits == 32) row += '\xFF';
    }
    while (row.size() % 4) row += '\0';
    rows += row;
  }
  const std::string masks = compression == 3 ? Le(0xFF0000, 4) + Le(0xFF00, 4) + Le(0xFF, 4) : "";
  const uint32_t dataAt = 14 + 40 + static_cast<uint32_t>(masks.size());
  return "BM" + Le(dataAt + static_cast<uint32_t>(rows.size()), 4) + Le(0, 4) + Le(dataAt, 4) + Le(40, 4) + Le(3, 4) +
         Le(topDown ? static_cast<uint32_t>(-2) : 2u, 4) + Le(1, 2) + Le(static_cast<uint32_t>(bits), 2) +
         Le(compression, 4) + Le(static_cast<uint32_t>(rows.size()), 4) + Le(3780, 4) + Le(3780, 4) + Le(0, 4) +
         Le(0, 4) + masks + rows;
}

std::string Describe(const RgbImage& img) {
  std::string s = std::to_string(img.width) + "x" + std::to_string(img.height) + ":";
  for (uint8_t v : img.rgb) s += " " + std::to_string(v);
  return s;
}

TEST(FidelityReaders, TablesOfGoodAndBadFiles) {
  std::string kWhite8;
  for (int i = 0; i < 8; ++i) kWhite8 += " 255 255 255";
  const std::string kBmpPixels = "3x2: 255 0 0 0 255 0 0 0 255 255 255 255 0 0 0 128 128 128";
  const struct {
    const char* what;
    std::string bytes;
    std::string expected;  // empty: refused
  } cases[] = {
      {"P6", std::string("P6\n2 1\n255\n") + "\x01\x02\x03\xFF\x80\x00"s, "2x1: 1 2 3 255 128 0"},
      {"P6 with a comment", std::string("P6 # made here\n2 1 255\n") + "\x01\x02\x03\xFF\x80\x00"s,
       "2x1: 1 2 3 255 128 0"},
      {"P5 16-bit", std::string("P5 2 1 65535\n") + "\xFF\xFF\x00\x00"s, "2x1: 255 255 255 0 0 0"},
      {"P5 maxval 15", std::string("P5 2 1 15\n") + "\x0F\x05", "2x1: 255 255 255 85 85 85"},
      {"P4", std::string("P4 10 1\n") + "\x80\x40", "10x1: 0 0 0" + kWhite8 + " 0 0 0"},
      {"BMP 24 bottom up", Bmp(24, false), kBmpPixels},
      {"BMP 24 top down", Bmp(24, true), kBmpPixels},
      {"BMP 32 bit fields", Bmp(32, false, 3), kBmpPixels},
      {"P6 cut short", std::string("P6 2 1 255\n") + "\x01\x02\x03\xFF\x80", ""},
      {"P6 huge size, no data", "P6 100000 100000 255\n", ""},
      {"P6 no maxval", "P6 2 1\n", ""},
      {"P6 zero width", "P6 0 1 255\n", ""},
      {"P3 (text)", "P3 1 1 255\n0 0 0\n", ""},
      {"BMP 8 bit", Bmp(24, false).replace(28, 2, Le(8, 2)), ""},
      {"BMP run-length", Bmp(24, false, 1), ""},
      {"BMP cut short", Bmp(24, false).substr(0, 60), ""},
      {"BMP data past the end", Bmp(24, false).replace(10, 4, Le(1000, 4)), ""},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<RgbImage> img = qmtest::ReadRendering(c.bytes);
    if (c.expected.empty()) {
      EXPECT_FALSE(img.has_value());
    } else {
      EXPECT_EQ(img ? Describe(*img) : "refused", c.expected);
    }
  }
}

}  // namespace
