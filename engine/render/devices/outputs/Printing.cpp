/*
 * Answers a page render's questions about its printer and carries finished 24-bit pixels to the
 * driver. TPDFPrintTarget chooses between the preview bitmap, the measuring context and the
 * printer's own canvas, and passes its metrics through Scaled so that a preview sees the page in
 * its own size. TLocalCanvas creates its information context at the first Handle call and then
 * fits its font to it. PrintPixelsBanded and PrintArea ask the driver once per call which
 * compressed format it takes, try that one, and fall back to plain pixels when the data is empty,
 * too long or refused.
 */
#include "engine/render/devices/outputs/Printing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/codecs/JPEG.h"
#include "engine/codecs/PNG.h"
#include "platform/gdi/drawing/Blits.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/drawing/Printer.h"
#include "platform/rtl/Classes.h"

namespace engine {

namespace gdi = platform::gdi;

TLocalCanvas::~TLocalCanvas() {
  // The canvas owns the context it created; since it cannot be copied, no second object deletes
  // the same handle.
  if (handle_) gdi::DeleteDC(handle_);
}

gdi::HDC TLocalCanvas::Handle() {
  if (!handle_) CreateHandle();
  return handle_;
}

void TLocalCanvas::CreateHandle() {
  // Without a printer handle_ stays 0, so the next Handle call tries again.
  if (Printer == nullptr) return;
  std::string device, driver, port;
  const gdi::TPrinterMode* mode = nullptr;
  Printer->GetPrinter(device, driver, port, mode);
  handle_ = gdi::CreateICA(driver.c_str(), device.c_str(), port.c_str(), mode);
  // UpdateFont does nothing before a context exists, so a font change reported earlier is picked
  // up here.
  UpdateFont();
}

void TLocalCanvas::UpdateFont() {
  if (!handle_) return;
  const int32_t dpi = gdi::GetDeviceCaps(handle_, gdi::LOGPIXELSY);
  if (dpi <= 0 || dpi == Font.PixelsPerInch) return;
  // The size in points must be read before PixelsPerInch changes and set again after it. 12 points
  // span 16 pixels at 96 dots per inch but 100 at 600.
  const int32_t points = Font.GetSize();
  Font.PixelsPerInch = dpi;
  Font.SetSize(points);
}

TPDFPrintTarget::TPDFPrintTarget() = default;
TPDFPrintTarget::~TPDFPrintTarget() = default;

platform::TCanvas* TPDFPrintTarget::GetCanvas() {
  if (Printer == nullptr) return nullptr;
  // The preview is tested before UseLocalCanvas, so it wins when both are set.
  if (PreviewBitmap != nullptr) return &PreviewBitmap->Canvas();
  if (UseLocalCanvas) {
    // The answer is nil, yet the measuring canvas now exists in LocalCanvas for the caller; later
    // calls keep the same one.
    if (!LocalCanvas) LocalCanvas = std::make_unique<TLocalCanvas>(Printer);
    return nullptr;
  }
  return &Printer->Canvas();
}

gdi::HDC TPDFPrintTarget::GetDC() {
  if (Printer == nullptr) return 0;
  // DC is handed back as it was set from outside, so with UseLocalCanvas it has to be filled in
  // before the physical metrics are asked for.
  return UseLocalCanvas ? DC : Printer->Handle();
}

// Truncates toward zero: 4961 at a scale of 0.25 gives 1240. A product that is not finite or does
// not fit 32 bits becomes 0, since converting it would be undefined.
int32_t TPDFPrintTarget::Scaled(int32_t Value) const {
  if (PreviewBitmap == nullptr) return Value;
  const double v = Value * PreviewScale;
  return std::isfinite(v) && std::abs(v) < 2147483647.0 ? int32_t(v) : 0;
}

int32_t TPDFPrintTarget::Caps(int32_t Index) {
  if (Printer == nullptr) return 0;
  return Scaled(gdi::GetDeviceCaps(GetDC(), Index));
}

int32_t TPDFPrintTarget::GetPageWidth() { return Printer == nullptr ? 0 : Scaled(Printer->PageWidth()); }
int32_t TPDFPrintTarget::GetPageHeight() { return Printer == nullptr ? 0 : Scaled(Printer->PageHeight()); }
int32_t TPDFPrintTarget::GetPhysicalWidth() { return Caps(gdi::PHYSICALWIDTH); }
int32_t TPDFPrintTarget::GetPhysicalHeight() { return Caps(gdi::PHYSICALHEIGHT); }
int32_t TPDFPrintTarget::GetPhysicalOffsetX() { return Caps(gdi::PHYSICALOFFSETX); }
int32_t TPDFPrintTarget::GetPhysicalOffsetY() { return Caps(gdi::PHYSICALOFFSETY); }

namespace {

// QUERYESCSUPPORT takes the number of the escape in question as its input bytes; a positive answer
// means the driver implements it.
bool Supports(gdi::HDC DC, int32_t Escape) {
  char in[4];
  std::memcpy(in, &Escape, 4);
  return gdi::ExtEscape(DC, gdi::QUERYESCSUPPORT, 4, in, 0, nullptr) > 0;
}

// The pass-through header: all zero but its size, the picture's size, one plane, the format and
// the data's length.
gdi::BITMAPINFO PassThroughHeader(int32_t Width, int32_t Rows, uint32_t Compression, size_t Bytes) {
  gdi::BITMAPINFO info{};
  info.bmiHeader = {};
  info.bmiHeader.biSize = 44;
  info.bmiHeader.biWidth = Width;
  info.bmiHeader.biHeight = Rows;
  info.bmiHeader.biPlanes = 1;
  // GDI expects a bit count of 0 with BI_JPEG and BI_PNG, because the compressed data states its
  // own depth.
  info.bmiHeader.biBitCount = 0;
  info.bmiHeader.biCompression = Compression;
  // The length is narrowed to 32 bits here, so callers check that it fits before they use the
  // header.
  info.bmiHeader.biSizeImage = uint32_t(Bytes);
  return info;
}

// Sends a 24-bit picture to (X, Y, DestWidth, DestHeight) of DC: as JPEG or PNG data when asked and
// the driver draws it, else as plain rows.
void SendPicture(gdi::HDC DC, platform::TBitmap& Picture, bool JPEG, bool PNG, int32_t X, int32_t Y, int32_t DestWidth,
                 int32_t DestHeight) {
  const int32_t w = Picture.Width(), h = Picture.Height();
  if (JPEG || PNG) {
    platform::TMemoryStream data;
    if (JPEG) {
      TPDFJPEGImage jpeg;
      jpeg.CompressBitmap(Picture);
      jpeg.SaveToStream(data);
    } else {
      TPNGWriter png(&Picture);
      png.SaveToStream(data);
    }
    if (data.Size() > 0 && data.Size() <= int64_t(UINT32_MAX)) {
      const gdi::BITMAPINFO info = PassThroughHeader(w, h, JPEG ? gdi::BI_JPEG : gdi::BI_PNG, size_t(data.Size()));
      // Only GDI_ERROR counts as a refusal; the same picture then goes out below as plain rows to
      // the same rectangle.
      if (gdi::StretchDIBits(DC, X, Y, DestWidth, DestHeight, 0, 0, w, h, data.Memory(), &info, gdi::DIB_RGB_COLORS,
                             gdi::SRCCOPY) != int32_t(gdi::GDI_ERROR))
        return;
    }
  }
  gdi::BITMAPINFO info{};
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // rows top-down, as the picture holds them
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = gdi::BI_RGB;
  gdi::StretchDIBits(DC, X, Y, DestWidth, DestHeight, 0, 0, w, h, Picture.ScanLine(0), &info, gdi::DIB_RGB_COLORS,
                     gdi::SRCCOPY);
}

// Bounds the pixels held for one band. At 2480 pixels a row takes 7440 bytes, so a band has 1127
// rows and a picture of 3508 rows goes out in three such bands and a last one of 127.
constexpr int64_t kBandBytes = 8388608;

}  // namespace

bool PrinterSupportsJPEG(gdi::HDC DC) { return Supports(DC, gdi::CHECKJPEGFORMAT); }
bool PrinterSupportsPNG(gdi::HDC DC) { return Supports(DC, gdi::CHECKPNGFORMAT); }

void PrintPixelsBanded(gdi::HDC DC, const void* Pixels, int32_t X, int32_t Y, int32_t DestWidth, int32_t DestHeight,
                       int32_t Width, int32_t Rows, int32_t RowBytes) {
  if (Pixels == nullptr || Width <= 0 || Rows <= 0 || RowBytes <= 0) return;
  // A row wider than the band's bytes still makes a band of one row.
  const int32_t bandRows = int32_t(std::clamp<int64_t>(kBandBytes / (3 * int64_t(Width)), 1, Rows));
  // The driver is asked once, before the loop, and PNG only when JPEG is not taken.
  const bool jpeg = PrinterSupportsJPEG(DC);
  const bool png = !jpeg && PrinterSupportsPNG(DC);
  // Taking the smaller length skips padding at the end of source rows and keeps a short source row
  // from being read past its end.
  const size_t rowCopy = size_t(std::min<int64_t>(RowBytes, 3 * int64_t(Width)));
  const auto* rows = static_cast<const uint8_t*>(Pixels);
  platform::TBitmap band;
  for (int32_t first = 0; first < Rows; first += bandRows) {
    const int32_t count = std::min(bandRows, Rows - first);
    band.Recreate(Width, count, platform::TPixelFormat::pf24bit, 0);
    for (int32_t r = 0; r < count; ++r) std::memcpy(band.ScanLine(r), rows + (int64_t(first) + r) * RowBytes, rowCopy);
    // Each band's place follows from the rows before it, so the bands meet and end at DestHeight.
    const int64_t top = int64_t(DestHeight) * first / Rows, bottom = int64_t(DestHeight) * (first + count) / Rows;
    // Both edges are computed from the full height, so rounding does not add up. Three bands of
    // one row each over a DestHeight of 1000 start at 0, 333 and 666 and are 333, 333 and 334
    // high.
    SendPicture(DC, band, jpeg, png, X, int32_t(Y + top), DestWidth, int32_t(bottom - top));
  }
}

void PrintArea(gdi::HDC DC, const void* Pixels, int32_t XOffset, int32_t YOffset, int32_t BufferWidth,
               int32_t BufferHeight, int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  if (Pixels == nullptr || BufferWidth <= 0 || BufferHeight <= 0) return;
  // The far edges are taken before Left and Top are clamped, because Width and Height count from
  // the unclamped corner. Left -10 with Width 100 ends at 90 and leaves 90 columns; clamping first
  // would give 100.
  const int32_t right = int32_t(std::min<int64_t>(int64_t(Left) + Width, BufferWidth));
  const int32_t bottom = int32_t(std::min<int64_t>(int64_t(Top) + Height, BufferHeight));
  Left = std::max(Left, 0), Top = std::max(Top, 0);
  if (right <= Left || bottom <= Top) return;
  Width = right - Left, Height = bottom - Top;
  platform::TBitmap picture;
  picture.Recreate(Width, Height, platform::TPixelFormat::pf24bit, 0);
  const auto* buffer = static_cast<const uint8_t*>(Pixels);
  const int64_t stride = 3 * int64_t(BufferWidth);
  // Turns the bottom-up buffer into top-down rows. With BufferHeight 100 and Top 10, row 0 of the
  // area is buffer row 89, and each further row lies one stride lower in memory.
  for (int32_t r = 0; r < Height; ++r)
    std::memcpy(picture.ScanLine(r), buffer + (int64_t(BufferHeight) - Top - 1 - r) * stride + 3 * int64_t(Left),
                size_t(Width) * 3);
  const bool jpeg = PrinterSupportsJPEG(DC);
  const bool png = !jpeg && PrinterSupportsPNG(DC);
  // Uses the clamped corner, so the visible part keeps its place on the page when the left or top
  // is cut off.
  const int32_t x = int32_t(int64_t(XOffset) + Left), y = int32_t(int64_t(YOffset) + Top);
  if (jpeg || png) {
    platform::TMemoryStream data;
    if (jpeg) {
      TPDFJPEGImage image;
      image.CompressBitmap(picture);
      image.SaveToStream(data);
    } else {
      TPNGWriter writer(&picture);
      writer.SaveToStream(data);
    }
    const gdi::BITMAPINFO info =
        PassThroughHeader(Width, Height, jpeg ? gdi::BI_JPEG : gdi::BI_PNG, size_t(data.Size()));
    if (data.Size() > 0 && data.Size() <= int64_t(UINT32_MAX) &&
        gdi::StretchDIBits(DC, x, y, Width, Height, 0, 0, Width, Height, data.Memory(), &info, gdi::DIB_RGB_COLORS,
                           gdi::SRCCOPY) != int32_t(gdi::GDI_ERROR))
      return;
  }
  // Plain route for drivers without either format and for refused data. The copy is one to one,
  // and the temporary source context is released straight after it.
  const gdi::HDC source = gdi::CreateBitmapDC(picture);
  gdi::BitBlt(DC, x, y, Width, Height, source, 0, 0, gdi::SRCCOPY);
  gdi::DeleteBitmapDC(source);
}

}  // namespace engine
