// The printer target and the ways pictures reach a printer's driver, on the virtual printer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/render/devices/outputs/Printing.h"
#include "platform/gdi/drawing/Blits.h"
#include "platform/gdi/drawing/Printer.h"

namespace engine {
namespace {

namespace gdi = platform::gdi;

gdi::TPrinterMode Mode(bool Jpeg, bool Png, int32_t Paper = 200) {
  gdi::TPrinterMode m;
  m.Resolution = 72;
  m.PaperWidth = m.PaperHeight = Paper;
  m.AcceptsJPEG = Jpeg;
  m.AcceptsPNG = Png;
  return m;
}

// Width x Rows 24-bit rows, each pixel's colour given by its place.
std::vector<uint8_t> Rows(int32_t Width, int32_t Rows) {
  // The rows are packed without padding, so the stride is 3 x Width, and the bytes stand in B, G,
  // R order. Blue tells left (20) from right (220) and green tells top (30) from bottom (200), so
  // a shifted or flipped picture shows up in any quadrant.
  std::vector<uint8_t> p(size_t(Width) * 3 * size_t(Rows));
  for (int32_t y = 0; y < Rows; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      uint8_t* q = p.data() + (size_t(y) * Width + x) * 3;
      q[0] = uint8_t(x < Width / 2 ? 20 : 220), q[1] = uint8_t(y < Rows / 2 ? 30 : 200), q[2] = 120;
    }
  return p;
}

// A band takes the whole rows that fit in 8388608 bytes: 8388608 / 3000 gives 2796, and 5000 -
// 2796 = 2204 rows are left for the second. The middle case has JPEG win when the driver accepts
// both formats.
TEST(Printing, BandsOfEightMegabytesPlacedOneBelowTheOther) {
  struct TCase {
    bool Jpeg, Png;
    uint32_t Compression;
  } cases[] = {{false, false, gdi::BI_RGB}, {true, true, gdi::BI_JPEG}, {false, true, gdi::BI_PNG}};
  const std::vector<uint8_t> pixels = Rows(1000, 5000);
  for (const TCase& c : cases) {
    gdi::TPrinter printer(Mode(c.Jpeg, c.Png));
    // Source and destination have the same size, so a band's height on the page equals its row
    // count. The paper is only 200 pixels high, which is why the spool's records are checked and
    // not the page.
    PrintPixelsBanded(printer.Handle(), pixels.data(), 7, 11, 1000, 5000, 1000, 5000, 3000);
    const auto& sent = printer.Spool().Pictures;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].SourceHeight, 2796);
    EXPECT_EQ(sent[1].SourceHeight, 2204);
    EXPECT_EQ(sent[0].Y, 11);
    EXPECT_EQ(sent[1].Y, 11 + 2796);
    EXPECT_EQ(sent[0].Height + sent[1].Height, 5000);
    for (const gdi::TSpooledPicture& s : sent) {
      EXPECT_EQ(s.Compression, c.Compression);
      EXPECT_EQ(s.X, 7);
      EXPECT_EQ(s.Width, 1000);
      EXPECT_TRUE(s.Drawn);
    }
  }
}

// The refused JPEG still leaves a spool entry, with Drawn false; the same band then follows as a
// second entry in BI_RGB.
TEST(Printing, ARefusedBandGoesAsPlainRowsAtItsOwnPlace) {
  gdi::TPrinterMode m = Mode(true, false);
  m.RefusesData = true;
  gdi::TPrinter printer(m);
  const std::vector<uint8_t> pixels = Rows(20, 10);
  // Scaled to twice its size.
  PrintPixelsBanded(printer.Handle(), pixels.data(), 30, 40, 40, 20, 20, 10, 60);
  const auto& sent = printer.Spool().Pictures;
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].Drawn);
  EXPECT_EQ(sent[1].Compression, gdi::BI_RGB);
  EXPECT_TRUE(sent[1].Drawn);
  EXPECT_EQ(sent[1].Y, 40);
  EXPECT_EQ(sent[1].Height, 20);
  EXPECT_EQ(sent[1].Width, 40);
  const platform::TBitmap& page = *printer.Pages().back();
  // The picture covers x 30 to 69 and y 40 to 59, so these are samples from two opposite quadrants
  // and the first column outside. TColor holds red in its low byte, hence red 120, green 30, blue
  // 20 for the top left.
  EXPECT_EQ(page.GetPixel(31, 41), platform::TColor(120 | 30 << 8 | 20 << 16));
  EXPECT_EQ(page.GetPixel(69, 59), platform::TColor(120 | 200 << 8 | 220 << 16));
  EXPECT_EQ(page.GetPixel(70, 59), platform::clWhite);
}

TEST(Printing, RowsWiderThanABandGoOneAtATime) {
  gdi::TPrinter printer(Mode(false, false, 10));
  const int32_t width = 2796203;  // 3 x width passes 8 MB: the Part's band height would be 0
  const std::vector<uint8_t> pixels(size_t(width) * 3 * 2, 0x40);
  // A row of 8388609 bytes is one more than a band holds, so the division gives 0 and the height
  // must be raised to 1. The destination is 10 x 2, one page row for each source row, which puts
  // the second picture at Y 1.
  PrintPixelsBanded(printer.Handle(), pixels.data(), 0, 0, 10, 2, width, 2, width * 3);
  ASSERT_EQ(printer.Spool().Pictures.size(), 2u);
  EXPECT_EQ(printer.Spool().Pictures[1].Y, 1);
}

TEST(Printing, AJpegBandDecodesToThePicture) {
  gdi::TPrinter printer(Mode(true, false));
  const std::vector<uint8_t> pixels = Rows(64, 32);
  PrintPixelsBanded(printer.Handle(), pixels.data(), 10, 10, 64, 32, 64, 32, 192);
  ASSERT_EQ(printer.Spool().Pictures.size(), 1u);
  EXPECT_EQ(printer.Spool().Pictures[0].Compression, gdi::BI_JPEG);
  const platform::TBitmap& page = *printer.Pages().back();
  double squares = 0;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const uint8_t* want = pixels.data() + (size_t(y) * 64 + x) * 3;
      const platform::TColor got = page.GetPixel(10 + x, 10 + y);  // 0x00BBGGRR; want is B, G, R
      for (int k = 0; k < 3; ++k) {
        // For k of 0, 1 and 2 the shift is 16, 8 and 0, taking blue, green and red in the buffer's
        // order.
        const double d = double(got >> (16 - 8 * k) & 0xFF) - want[k];
        squares += d * d;
      }
    }
  // JPEG's loss at the colour edges only: the picture is there, in place (above 30 dB).
  const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (64 * 32 * 3)));
  // 30 dB stands for a mean square error of 65025 / 1000, about 65, or some 8 levels a channel. An
  // exact copy divides by zero to infinity, which passes as well.
  EXPECT_GT(psnr, 30);
}

TEST(Printing, AnAreaOfABottomUpBufferIsCopiedUnscaled) {
  struct TCase {
    bool Jpeg;
    uint32_t Compression;
    bool Blit;
  } cases[] = {{false, gdi::BI_RGB, true}, {true, gdi::BI_JPEG, false}};
  for (const TCase& c : cases) {
    gdi::TPrinter printer(Mode(c.Jpeg, false));
    // 4 x 3 pixels, bottom-up: buffer row 0 is the picture's last row.
    std::vector<uint8_t> buffer(4 * 3 * 3);
    for (int32_t row = 0; row < 3; ++row)
      for (int32_t x = 0; x < 4; ++x)
        buffer[(row * 4 + x) * 3 + 2] = uint8_t(row * 100), buffer[(row * 4 + x) * 3 + 1] = 50;
    // The last four numbers choose the area: 2 x 2 pixels from column 1, row 0. It keeps its
    // offset inside the 4 x 3 picture placed at (50, 60), so it fills x 51 to 52 and y 60 to 61.
    PrintArea(printer.Handle(), buffer.data(), 50, 60, 4, 3, 1, 0, 2, 2);
    ASSERT_EQ(printer.Spool().Pictures.size(), 1u);
    EXPECT_EQ(printer.Spool().Pictures[0].Blit, c.Blit);
    EXPECT_EQ(printer.Spool().Pictures[0].Compression, c.Compression);
    const platform::TBitmap& page = *printer.Pages().back();
    // The top row is buffer row 2 (red 200), the next buffer row 1 (red 100); JPEG blurs the two.
    EXPECT_NEAR(double(page.GetPixel(51, 60) & 0xFF), 200, c.Jpeg ? 40 : 0);
    EXPECT_NEAR(double(page.GetPixel(52, 61) & 0xFF), 100, c.Jpeg ? 40 : 0);
    EXPECT_GT(page.GetPixel(51, 60) & 0xFF, page.GetPixel(52, 61) & 0xFF);
    EXPECT_EQ(page.GetPixel(50, 60), platform::clWhite);
    EXPECT_EQ(page.GetPixel(53, 60), platform::clWhite);
  }
}

TEST(Printing, TargetMetricsPreviewAndLocalCanvas) {
  TPDFPrintTarget none;
  EXPECT_EQ(none.GetCanvas(), nullptr);
  EXPECT_EQ(none.GetPageWidth(), 0);
  EXPECT_EQ(none.GetPhysicalOffsetX(), 0);

  gdi::TPrinterMode m = Mode(false, false, 1000);
  m.OffsetX = 20, m.OffsetY = 30;
  gdi::TPrinter printer(m);
  TPDFPrintTarget target;
  target.Printer = &printer;
  EXPECT_EQ(target.GetCanvas(), &printer.Canvas());
  // The offset counts on both sides of the paper: 1000 - 2 x 20 = 960 wide and 1000 - 2 x 30 = 940
  // high.
  EXPECT_EQ(target.GetPageWidth(), 960);
  EXPECT_EQ(target.GetPageHeight(), 940);
  EXPECT_EQ(target.GetPhysicalWidth(), 1000);
  EXPECT_EQ(target.GetPhysicalOffsetY(), 30);
  platform::TBitmap preview;
  // The preview wins over the printer, which stays set, and the printer's metrics are scaled: 960
  // x 0.25 = 240 and 20 x 0.25 = 5.
  target.PreviewBitmap = &preview;
  target.PreviewScale = 0.25;
  EXPECT_EQ(target.GetCanvas(), &preview.Canvas());
  EXPECT_EQ(target.GetPageWidth(), 240);
  EXPECT_EQ(target.GetPhysicalHeight(), 250);
  EXPECT_EQ(target.GetPhysicalOffsetX(), 5);

  // A canvas on the printer's information context keeps its font's size in points.
  gdi::TPrinterMode fine = m;
  fine.Resolution = 600;
  gdi::TPrinter finePrinter(fine);
  TLocalCanvas local(&finePrinter);
  local.Font.SetSize(10);
  EXPECT_NE(local.Handle(), 0);
  EXPECT_EQ(local.Font.PixelsPerInch, 600);
  EXPECT_EQ(local.Font.GetSize(), 10);
  // 10 x 600 / 72 is 83.3, rounded to 83; GDI takes a negative height as the character height
  // without internal leading. Back again, 83 x 72 / 600 = 9.96 rounds to 10.
  EXPECT_EQ(local.Font.GetHeight(), -83);
}

}  // namespace
}  // namespace engine
