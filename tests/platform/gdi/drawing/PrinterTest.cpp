// The virtual printer: its metrics, escapes, pages, and the pictures it is sent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/drawing/Blits.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/drawing/Printer.h"
#include "platform/graphics/JPEGCodec.h"
#include "platform/graphics/PNGCodec.h"

namespace platform::gdi {
namespace {

// A printer at 300 dots per inch whose flags choose which compressed formats it accepts. The
// offsets are the unprintable margins, taken off both sides of the paper.
TPrinterMode Mode(bool Jpeg = false, bool Png = false) {
  TPrinterMode m;
  m.Resolution = 300;
  m.PaperWidth = 2480;
  m.PaperHeight = 3508;
  m.OffsetX = 50;
  m.OffsetY = 60;
  m.AcceptsJPEG = Jpeg;
  m.AcceptsPNG = Png;
  return m;
}

// Asks whether the printer takes an escape. The escape's number travels as the four bytes of
// input, hence the memcpy and the length of 4.
int32_t Query(HDC Dc, int32_t Escape) {
  char in[4];
  std::memcpy(in, &Escape, 4);
  return ExtEscape(Dc, QUERYESCSUPPORT, 4, in, 0, nullptr);
}

TEST(Printer, MetricsOfThePrinterAndItsInformationContext) {
  TPrinter printer(Mode());
  // 2480 - 2 * 50 = 2380, and below 3508 - 2 * 60 = 3388.
  EXPECT_EQ(printer.PageWidth(), 2380);
  EXPECT_EQ(printer.PageHeight(), 3388);
  std::string device, driver, port;
  const TPrinterMode* mode = nullptr;
  // The names and the mode come from the printer itself, so the information context made from them
  // must report the same metrics as the printer's own handle.
  printer.GetPrinter(device, driver, port, mode);
  const HDC ic = CreateICA(driver.c_str(), device.c_str(), port.c_str(), mode);
  const HDC dc = printer.Handle();
  for (HDC h : {ic, dc}) {
    EXPECT_EQ(GetDeviceCaps(h, LOGPIXELSY), 300);
    EXPECT_EQ(GetDeviceCaps(h, HORZRES), 2380);
    EXPECT_EQ(GetDeviceCaps(h, VERTRES), 3388);
    EXPECT_EQ(GetDeviceCaps(h, PHYSICALWIDTH), 2480);
    EXPECT_EQ(GetDeviceCaps(h, PHYSICALHEIGHT), 3508);
    EXPECT_EQ(GetDeviceCaps(h, PHYSICALOFFSETX), 50);
    EXPECT_EQ(GetDeviceCaps(h, PHYSICALOFFSETY), 60);
  }
  // An information context measures and draws nowhere.
  EXPECT_FALSE(DcTarget(ic).Surface);
  EXPECT_TRUE(DcTarget(dc).Surface);
  DeleteDC(ic);
  // A screen DC is no printer.
  TBitmap screen;
  screen.Recreate(4, 4, TPixelFormat::pf32bit, 0xFF);
  const HDC plain = CreateBitmapDC(screen);
  EXPECT_EQ(GetDeviceCaps(plain, PHYSICALWIDTH), 0);
  EXPECT_EQ(Query(plain, CHECKJPEGFORMAT), 0);
  DeleteBitmapDC(plain);
}

TEST(Printer, EscapesAnswerWhatTheDriverTakes) {
  struct TCase {
    bool Jpeg, Png;
    int32_t JpegAnswer, PngAnswer;
  } cases[] = {{false, false, 0, 0}, {true, false, 1, 0}, {false, true, 0, 1}, {true, true, 1, 1}};
  for (const TCase& c : cases) {
    TPrinter printer(Mode(c.Jpeg, c.Png));
    EXPECT_EQ(Query(printer.Handle(), CHECKJPEGFORMAT), c.JpegAnswer);
    EXPECT_EQ(Query(printer.Handle(), CHECKPNGFORMAT), c.PngAnswer);
    EXPECT_EQ(Query(printer.Handle(), QUERYESCSUPPORT), 1);
    EXPECT_EQ(Query(printer.Handle(), 4121), 0);
  }
  // Too few bytes for an escape number.
  TPrinter printer(Mode(true));
  EXPECT_EQ(ExtEscape(printer.Handle(), QUERYESCSUPPORT, 2, "ab", 0, nullptr), 0);
}

// A W x H picture of 24-bit rows, top-down, each pixel a colour of its place.
std::vector<uint8_t> Picture(int32_t W, int32_t H, int32_t& Stride) {
  // DIB rows are padded to a multiple of four bytes: a width of 3 needs 9 bytes and gets 12, while
  // a width of 4 needs exactly 12.
  Stride = (W * 3 + 3) / 4 * 4;
  std::vector<uint8_t> bits(size_t(Stride) * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* p = bits.data() + y * Stride + x * 3;
      // The bytes lie in the order blue, green, red, so blue tells the column, green the row, and
      // red is constant. Columns and rows up to 6 keep their values distinct, since 7 * 40 no
      // longer fits a byte.
      p[0] = uint8_t(x * 40), p[1] = uint8_t(y * 40), p[2] = 200;
    }
  return bits;
}

TEST(Printer, PlainRowsAreCopiedScaledAndNoted) {
  TPrinter printer(Mode());
  int32_t stride = 0;
  const std::vector<uint8_t> bits = Picture(4, 3, stride);
  BITMAPINFO info{};
  info.bmiHeader.biWidth = 4;
  // A negative height marks the rows as top-down, the way Picture lays them out.
  info.bmiHeader.biHeight = -3;
  info.bmiHeader.biBitCount = 24;
  // The result counts source rows, 3, although 6 rows are painted.
  EXPECT_EQ(StretchDIBits(printer.Handle(), 10, 20, 8, 6, 0, 0, 4, 3, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 3);
  const TBitmap& page = *printer.Pages().back();
  // Each source pixel became 2 x 2 pixels.
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(page.GetPixel(10 + x, 20 + y), TColor(200 | ((y / 2) * 40) << 8 | ((x / 2) * 40) << 16));
  EXPECT_EQ(page.GetPixel(9, 20), clWhite);
  EXPECT_EQ(page.GetPixel(18, 20), clWhite);
  ASSERT_EQ(printer.Spool().Pictures.size(), 1u);
  EXPECT_EQ(printer.Spool().Pictures[0].Compression, BI_RGB);
  // The spool notes the height on the page, not the 3 rows of the source.
  EXPECT_EQ(printer.Spool().Pictures[0].Height, 6);
  // Bottom-up rows: the last row in memory is the top one.
  info.bmiHeader.biHeight = 3;
  StretchDIBits(printer.Handle(), 0, 0, 4, 3, 0, 0, 4, 3, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  // Memory row 2 is now on top, so its green is 2 * 40 = 80 and its blue is 0.
  EXPECT_EQ(page.GetPixel(0, 0), TColor(200 | (80 << 8)));
  // Formats and operations it does not take.
  const int32_t failed = int32_t(GDI_ERROR);
  info.bmiHeader.biBitCount = 8;
  EXPECT_EQ(StretchDIBits(printer.Handle(), 0, 0, 4, 3, 0, 0, 4, 3, bits.data(), &info, 0, SRCCOPY), failed);
  info.bmiHeader.biBitCount = 24;
  // Unlike PatBlt, a negative destination width is refused here; the calls after it fail for an
  // operation other than SRCCOPY and for a null handle.
  EXPECT_EQ(StretchDIBits(printer.Handle(), 0, 0, -4, 3, 0, 0, 4, 3, bits.data(), &info, 0, SRCCOPY), failed);
  EXPECT_EQ(StretchDIBits(printer.Handle(), 0, 0, 4, 3, 0, 0, 4, 3, bits.data(), &info, 0, 0), failed);
  EXPECT_EQ(StretchDIBits(0, 0, 0, 4, 3, 0, 0, 4, 3, bits.data(), &info, 0, SRCCOPY), failed);
}

// Encodes a picture of one colour, so that any pixel can be checked after lossy compression. The
// bytes are copied into the string because the compressor that holds them ends with this function.
std::string JpegOf(int32_t W, int32_t H, uint8_t R, uint8_t G, uint8_t B) {
  TJPEGCompressor c;
  EXPECT_TRUE(c.SetDefaults(W, H, 3, JCS_RGB));
  c.SetQuality(95);
  c.Start();
  std::vector<uint8_t> row(size_t(W) * 3);
  for (int32_t x = 0; x < W; ++x) row[x * 3] = R, row[x * 3 + 1] = G, row[x * 3 + 2] = B;
  for (int32_t y = 0; y < H; ++y) c.WriteRow(row.data());
  c.Finish();
  return std::string(reinterpret_cast<const char*>(c.Data()), c.Size());
}

TEST(Printer, PassThroughDataIsDecodedAsADriverWould) {
  const std::string jpeg = JpegOf(16, 8, 250, 10, 10);
  TBitmap tile;
  tile.Recreate(16, 8, TPixelFormat::pf24bit, 0);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) tile.SetPixel(x, y, 0x0000FF);
  std::string png;
  ASSERT_EQ(WritePNG(tile, 0, 0, png), TPNGResult::Ok);
  struct TCase {
    bool Jpeg, Png, Refuses;
    uint32_t Compression;
    const std::string* Data;
    bool Drawn;
  } cases[] = {
      {true, false, false, BI_JPEG, &jpeg, true},  {false, true, false, BI_PNG, &png, true},
      {false, true, false, BI_JPEG, &jpeg, false},  // a driver that takes PNG only
      {true, false, true, BI_JPEG, &jpeg, false},   // one that refuses the data
      {true, true, false, BI_PNG, &jpeg, false},    // JPEG bytes sent as PNG
  };
  for (const TCase& c : cases) {
    TPrinterMode m = Mode(c.Jpeg, c.Png);
    m.RefusesData = c.Refuses;
    TPrinter printer(m);
    BITMAPINFO info{};
    info.bmiHeader.biSize = 44;
    info.bmiHeader.biWidth = 16;
    info.bmiHeader.biHeight = 8;
    info.bmiHeader.biCompression = c.Compression;
    // StretchDIBits is given no length for the data, so the header has to carry the size of the
    // compressed stream.
    info.bmiHeader.biSizeImage = uint32_t(c.Data->size());
    const int32_t rows =
        StretchDIBits(printer.Handle(), 5, 5, 16, 8, 0, 0, 16, 8, c.Data->data(), &info, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(rows, c.Drawn ? 8 : int32_t(GDI_ERROR));
    // A picture that fails is still noted, with its size and Drawn false, so the spool shows what
    // was sent as well as what was printed.
    ASSERT_EQ(printer.Spool().Pictures.size(), 1u);
    EXPECT_EQ(printer.Spool().Pictures[0].Drawn, c.Drawn);
    EXPECT_EQ(printer.Spool().Pictures[0].Bytes, c.Data->size());
    // The picture covers columns 5 to 20 and rows 5 to 12, so this pixel lies well inside it.
    const TColor inside = printer.Pages().back()->GetPixel(12, 8);
    if (c.Drawn) {
      // The bounds leave room for JPEG loss around 250 and 10, and the PNG's exact 255 and 0 meet
      // them too.
      EXPECT_GE(inside & 0xFF, 230u);
      EXPECT_LE((inside >> 8) & 0xFF, 30u);
    } else {
      EXPECT_EQ(inside, clWhite);
    }
  }
}

TEST(Printer, BitBltCopiesBetweenDCs) {
  TPrinter printer(Mode());
  TBitmap source;
  source.Recreate(3, 2, TPixelFormat::pf24bit, 0);
  source.SetPixel(2, 1, 0x123456);
  const HDC from = CreateBitmapDC(source);
  EXPECT_EQ(BitBlt(printer.Handle(), 100, 200, 3, 2, from, 0, 0, SRCCOPY), 1);
  // An operation other than SRCCOPY returns 0 and is not noted either: the spool holds just one
  // picture at the end.
  EXPECT_EQ(BitBlt(printer.Handle(), 0, 0, 3, 2, from, 0, 0, 0), 0);
  DeleteBitmapDC(from);
  // Source pixel (2, 1) moves by (100, 200). Column 103 is the first one past the copied width of
  // 3 and stays white.
  EXPECT_EQ(printer.Pages().back()->GetPixel(102, 201), TColor(0x123456));
  EXPECT_EQ(printer.Pages().back()->GetPixel(100, 200), TColor(0));
  EXPECT_EQ(printer.Pages().back()->GetPixel(103, 200), clWhite);
  ASSERT_EQ(printer.Spool().Pictures.size(), 1u);
  EXPECT_TRUE(printer.Spool().Pictures[0].Blit);
}

TEST(Printer, DocumentsOfPages) {
  const int32_t before = LiveGdiObjects();
  {
    TPrinterMode m = Mode();
    // Small pages without margins, so page coordinates equal paper coordinates and the width is
    // the full 100.
    m.Resolution = 36, m.PaperWidth = 100, m.PaperHeight = 50, m.OffsetX = m.OffsetY = 0;
    TPrinter printer(m);
    printer.BeginDoc();
    printer.Handle();
    // Drawing after this call goes to the second page, which is why the first is still white
    // below.
    printer.NewPage();
    printer.Canvas().Brush.Color = 0;
    printer.Canvas().FillRect({0, 0, 10, 10});
    printer.EndDoc();
    // The pages outlive EndDoc and can be read until the next BeginDoc.
    ASSERT_EQ(printer.Pages().size(), 2u);
    EXPECT_EQ(printer.Pages()[0]->GetPixel(5, 5), clWhite);
    EXPECT_EQ(printer.Pages()[1]->GetPixel(5, 5), TColor(0));
    EXPECT_EQ(printer.Pages()[1]->Width(), 100);
    // A new document drops the pages of the last one.
    printer.BeginDoc();
    // BeginDoc opens the first page itself. The printer is then destroyed with this document still
    // open, and the count of live objects must return to its start all the same.
    EXPECT_EQ(printer.Pages().size(), 1u);
  }
  EXPECT_EQ(LiveGdiObjects(), before);
}

}  // namespace
}  // namespace platform::gdi
