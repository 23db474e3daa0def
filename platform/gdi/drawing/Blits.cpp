/*
 * Copies pixels into the bitmap selected into a device context, from caller memory (StretchDIBits)
 * or from another context (BitBlt). Both describe their input as a TSource and leave clipping,
 * scaling and row order to Paint. Recording contexts take another path, where the picture becomes
 * a metafile record. Printer contexts may also accept JPEG and PNG data, and their spool gets a
 * note of pictures drawn or refused. Lookups and painting happen under the object table's lock,
 * which StretchDIBits releases while it decodes.
 */
#include "platform/gdi/drawing/Blits.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/Objects.h"
#include "platform/gdi/drawing/Printer.h"
#include "platform/gdi/metafiles/MetafileDC.h"
#include "platform/graphics/JPEGCodec.h"
#include "platform/graphics/PNGCodec.h"

namespace platform::gdi {

using namespace detail;

// The cast makes this -1, which stays distinct from a valid result of 0 rows.
constexpr int32_t kFailed = int32_t(GDI_ERROR);

namespace {

// A picture to copy from: rows top-down, Bytes per pixel in blue-green-red order.
struct TSource {
  // Borrowed, not owned: whatever holds the pixels must outlive the TSource.
  const uint8_t* Bits = nullptr;
  int64_t Stride = 0;
  int32_t Width = 0, Height = 0, Bytes = 3;
  bool BottomUp = false;
  // Does no bounds check; Paint tests both coordinates first. In a bottom-up picture of height 10,
  // Y = 0 reads the stored row 9.
  const uint8_t* Pixel(int64_t X, int64_t Y) const {
    return Bits + (BottomUp ? Height - 1 - Y : Y) * Stride + X * Bytes;
  }
};

// JPEG data decoded as a driver would, into 24-bit rows; false for unreadable or oversized data.
bool DecodeJPEG(const uint8_t* Data, size_t Size, std::vector<uint8_t>& Pixels, TSource& Source) {
  TJPEGDecompressor d;
  if (!d.ReadHeader(Data, Size)) return false;
  auto& info = d.Info();
  // Only grey and three-component files pass, as libjpeg can't convert four-component ones to RGB.
  if (info.num_components != 1 && info.num_components != 3) return false;
  // Must be set between reading the header, which fills in the defaults, and Start, which acts on
  // them.
  info.out_color_space = JCS_RGB;
  if (!d.Start()) return false;
  const int64_t w = info.output_width, h = info.output_height;
  // The size is checked before the buffer is allocated, so a small file that claims huge
  // dimensions is refused cheaply.
  if (!PictureSizeAllowed(w, h)) return false;
  Pixels.assign(size_t(w * h * 3), 0);
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* row = Pixels.data() + y * w * 3;
    if (!d.ReadRow(row)) return false;
    // The decoder delivers red first, while TSource expects blue first.
    for (int64_t x = 0; x < w; ++x) std::swap(row[x * 3], row[x * 3 + 2]);
  }
  d.Finish();
  Source = {Pixels.data(), w * 3, int32_t(w), int32_t(h), 3, false};
  return true;
}

// Source points into Picture, so the caller has to keep the bitmap alive and unchanged until it
// has painted. Its pixels take 4 bytes, of which Paint reads the first three.
bool DecodePNG(const uint8_t* Data, size_t Size, TBitmap& Picture, TSource& Source) {
  TPNGInfo info;
  if (ReadPNG(std::string(reinterpret_cast<const char*>(Data), Size), GraphicLimits().MaxPixels, Picture, info) !=
      TPNGResult::Ok)
    return false;
  Source = {Picture.ScanLine(0), Picture.RowBytes(), Picture.Width(), Picture.Height(), 4, false};
  return true;
}

// Copies the source rectangle scaled into the destination rectangle of the DC's bitmap, inside its
// clip; the table is locked by the caller.
void Paint(TObjectTable& T, TDc& Dc, const TSource& S, int64_t XDest, int64_t YDest, int64_t DestWidth,
           int64_t DestHeight, int64_t XSrc, int64_t YSrc, int64_t SrcWidth, int64_t SrcHeight) {
  TDib* dib = Get<TDib>(T, Dc.Bitmap);
  if (!dib || DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0) return;
  // 64-bit arithmetic keeps the sum of position and size from overflowing for extreme 32-bit
  // values.
  int64_t x1 = std::max<int64_t>(XDest, 0), y1 = std::max<int64_t>(YDest, 0);
  int64_t x2 = std::min<int64_t>(XDest + DestWidth, dib->Width),
          y2 = std::min<int64_t>(YDest + DestHeight, dib->Height);
  if (Dc.Clip) {
    x1 = std::max<int64_t>(x1, (*Dc.Clip)[0]), y1 = std::max<int64_t>(y1, (*Dc.Clip)[1]);
    x2 = std::min<int64_t>(x2, (*Dc.Clip)[2]), y2 = std::min<int64_t>(y2, (*Dc.Clip)[3]);
  }
  if (x2 <= x1 || y2 <= y1) return;
  const int bytes = dib->BitCount / 8;
  // Cairo may still hold drawing back, so it is flushed before the pixels are touched directly.
  // The mark_dirty call after the loop tells it that they changed.
  if (dib->Surface) cairo_surface_flush(dib->Surface);
  for (int64_t y = y1; y < y2; ++y) {
    // Picks the nearest source row without blending: 2 rows stretched over 4 give 0, 0, 1, 1. The
    // offset counts from YDest, not from the clipped y1, so clipping doesn't shift the picture.
    const int64_t sy = YSrc + (y - YDest) * SrcHeight / DestHeight;
    // Destination pixels whose source lies outside the picture keep their old content.
    if (sy < 0 || sy >= S.Height) continue;
    uint8_t* row = dib->Pixels() + (dib->BottomUp ? dib->Height - 1 - y : y) * int64_t(dib->Stride);
    for (int64_t x = x1; x < x2; ++x) {
      const int64_t sx = XSrc + (x - XDest) * SrcWidth / DestWidth;
      if (sx < 0 || sx >= S.Width) continue;
      const uint8_t* from = S.Pixel(sx, sy);
      uint8_t* to = row + x * bytes;
      to[0] = from[0], to[1] = from[1], to[2] = from[2];
      // The result is opaque; any alpha in the source is ignored.
      if (bytes == 4) to[3] = 0xFF;
    }
  }
  if (dib->Surface) cairo_surface_mark_dirty(dib->Surface);
}

}  // namespace

int32_t StretchDIBits(HDC Dc, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                      int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits, const BITMAPINFO* Info,
                      uint32_t, uint32_t Rop) {
  if (!Bits || !Info || Rop != SRCCOPY || DestWidth < 0 || DestHeight < 0 || SrcWidth < 0 || SrcHeight < 0)
    return kFailed;
  if (IsRecordingDC(Dc)) {
    const int32_t rows = RecordStretchDIBits(Dc, XDest, YDest, DestWidth, DestHeight, XSrc, YSrc, SrcWidth, SrcHeight,
                                             Bits, Info, DIB_RGB_COLORS, Rop);
    // A recording that yields no rows counts as a failure.
    return rows > 0 ? rows : kFailed;
  }
  const BITMAPINFOHEADER& h = Info->bmiHeader;
  const uint32_t compression = h.biCompression;
  TPrinterMode mode;
  std::shared_ptr<TPrinterSpool> spool;
  {
    auto& t = Table();
    std::lock_guard<std::mutex> hold(t.Lock);
    const TDc* dc = Get<TDc>(t, Dc);
    if (!dc) return kFailed;
    // Mode and spool are copied out so that they can be used without the lock. The shared pointer
    // keeps the spool alive even if the context is deleted meanwhile.
    if (dc->Printer) mode = dc->Printer->Mode, spool = dc->Printer->Spool;
    if (compression != BI_RGB && !dc->Printer) return kFailed;
  }
  TSpooledPicture note{false, compression, XDest, YDest, DestWidth, DestHeight, SrcWidth, SrcHeight, 0, false};
  // Takes the lock itself, so it must not be called with the lock held: std::mutex can't be locked
  // twice by one thread.
  auto refuse = [&] {
    if (spool) {
      auto& t = Table();
      std::lock_guard<std::mutex> hold(t.Lock);
      spool->Pictures.push_back(note);
    }
    return kFailed;
  };

  TSource source;
  // These two own the decoded pixels that source points to, so they are declared out here to last
  // until Paint is done.
  std::vector<uint8_t> decoded;
  TBitmap picture;
  if (compression == BI_RGB) {
    if ((h.biBitCount != 24 && h.biBitCount != 32) || h.biWidth <= 0 || h.biHeight == 0) return refuse();
    const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    // Rows are padded to 4 bytes: 3 pixels of 24 bits give (72 + 31) / 32 * 4 = 12 bytes. A
    // positive height means the rows are stored bottom-up.
    source = {static_cast<const uint8_t*>(Bits),
              (int64_t(h.biWidth) * h.biBitCount + 31) / 32 * 4,
              h.biWidth,
              int32_t(height),
              h.biBitCount / 8,
              h.biHeight > 0};
  } else if (compression == BI_JPEG || compression == BI_PNG) {
    // Set before the checks, so that the note of a refused picture carries its size too.
    note.Bytes = h.biSizeImage;
    const bool accepted = compression == BI_JPEG ? mode.AcceptsJPEG : mode.AcceptsPNG;
    if (!accepted || mode.RefusesData || h.biSizeImage == 0) return refuse();
    const auto* data = static_cast<const uint8_t*>(Bits);
    if (compression == BI_JPEG ? !DecodeJPEG(data, h.biSizeImage, decoded, source)
                               : !DecodePNG(data, h.biSizeImage, picture, source))
      return refuse();
  } else {
    return refuse();
  }
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  // Looked up afresh, because another thread may have deleted the context while the lock was
  // released.
  TDc* dc = Get<TDc>(t, Dc);
  if (!dc) return kFailed;
  Paint(t, *dc, source, XDest, YDest, DestWidth, DestHeight, XSrc, YSrc, SrcWidth, SrcHeight);
  note.Drawn = true;
  if (spool) spool->Pictures.push_back(note);
  // The answer is the requested number of source rows, however much of them was clipped away.
  return SrcHeight;
}

win32::BOOL BitBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Source, int32_t XSrc,
                   int32_t YSrc, uint32_t Rop) {
  if (Rop != SRCCOPY || Width < 0 || Height < 0) return 0;
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* to = Get<TDc>(t, Dest);
  const TDc* from = Get<TDc>(t, Source);
  const TDib* dib = from ? Get<TDib>(t, from->Bitmap) : nullptr;
  if (!to || !dib) return 0;
  // Pending drawing has to reach the source pixels before they are read or copied.
  if (dib->Surface) cairo_surface_flush(dib->Surface);
  // Within one bitmap the rows are copied first, so that the areas may overlap.
  std::vector<uint8_t> rows;
  // Without the copy, moving an area down by one row would read rows that were already
  // overwritten.
  if (to->Bitmap == from->Bitmap) rows.assign(dib->Pixels(), dib->Pixels() + int64_t(dib->Stride) * dib->Height);
  const TSource s{rows.empty() ? dib->Pixels() : rows.data(),
                  dib->Stride,
                  dib->Width,
                  dib->Height,
                  dib->BitCount / 8,
                  dib->BottomUp};
  // Source and destination sizes are equal, so Paint copies one to one.
  Paint(t, *to, s, X, Y, Width, Height, XSrc, YSrc, Width, Height);
  if (to->Printer && to->Printer->Spool)
    to->Printer->Spool->Pictures.push_back({true, BI_RGB, X, Y, Width, Height, Width, Height, 0, true});
  return 1;
}

}  // namespace platform::gdi
