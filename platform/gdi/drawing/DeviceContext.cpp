/*
 * Keeps DCs, bitmaps, pens and brushes as entries of one shared table and hands out the table's
 * keys as handles. A DC stores handles, not pointers, so its pen, brush and bitmap are looked up
 * again at each use, under the table's lock. A DC and its bitmap name each other, the bitmap
 * through SelectedInto, and both ends of that link have to change together. Drawing code elsewhere
 * gets at the pixels through DcTarget, which copies out what it needs and lets go of the lock.
 */
#include "platform/gdi/drawing/DeviceContext.h"

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "platform/gdi/Objects.h"
#include "platform/graphics/Graphics.h"

namespace platform::gdi {

using namespace detail;

namespace {

// Adds an object under the table's lock.
intptr_t AddObject(TObject&& Object) {
  // The lock is a plain std::mutex, which one thread must not take twice. Code that already holds
  // it calls Add directly.
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  return Add(t, std::move(Object));
}

}  // namespace

HDC CreateCompatibleDC(HDC) {
  TObject o;
  o.Dc = std::make_unique<TDc>();
  return AddObject(std::move(o));
}

win32::BOOL DeleteDC(HDC Dc) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* dc = Get<TDc>(t, Dc);
  if (!dc) return 0;
  // Without this the bitmap would go on naming a dead DC, and both SelectObject on another DC and
  // DeleteObject would refuse it.
  if (TDib* b = Get<TDib>(t, dc->Bitmap)) b->SelectedInto = 0;
  t.Objects.erase(Dc);
  return 1;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* Info, uint32_t, void** Bits, win32::HANDLE, win32::DWORD) {
  // Cleared before the checks, so that a failing call leaves the caller with a null pointer.
  if (Bits) *Bits = nullptr;
  if (!Info || Info->bmiHeader.biCompression != BI_RGB) return 0;
  const auto& h = Info->bmiHeader;
  if (h.biBitCount != 24 && h.biBitCount != 32) return 0;
  // Widened to 64 bits before the sign is turned, since the lowest 32-bit height has no positive
  // counterpart in 32 bits.
  const int64_t width = h.biWidth, height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
  if (!PictureSizeAllowed(width, height)) return 0;
  auto dib = std::make_unique<TDib>();
  dib->Width = int32_t(width);
  dib->Height = int32_t(height);
  dib->BitCount = h.biBitCount;
  dib->BottomUp = h.biHeight > 0;
  // Rounds a row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 gives 3
  // words, so 12 bytes for 9 bytes of pixels.
  dib->Stride = int32_t((width * h.biBitCount + 31) / 32 * 4);
  dib->Bits.reset(static_cast<uint8_t*>(std::calloc(size_t(dib->Stride) * size_t(height), 1)));
  if (!dib->Bits) return 0;
  if (h.biBitCount == 32) {
    // The surface borrows the pixel buffer, so cairo and the caller write the same bytes.
    // CAIRO_FORMAT_RGB24 uses four bytes a pixel, hence no surface for 24-bit rows.
    dib->Surface =
        cairo_image_surface_create_for_data(dib->Bits.get(), CAIRO_FORMAT_RGB24, dib->Width, dib->Height, dib->Stride);
    if (cairo_surface_status(dib->Surface) == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
  }
  // Read before the move below empties dib. Moving the owner does not move the buffer, so the
  // address stays good.
  void* bits = dib->Bits.get();
  TObject o;
  o.Dib = std::move(dib);
  const HBITMAP handle = AddObject(std::move(o));
  if (Bits) *Bits = bits;
  return handle;
}

HGDIOBJ SelectObject(HDC Dc, HGDIOBJ Object) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* dc = Get<TDc>(t, Dc);
  if (!dc) return 0;
  if (Get<TPen>(t, Object)) return std::exchange(dc->Pen, Object);
  if (Get<TBrush>(t, Object)) return std::exchange(dc->Brush, Object);
  if (Get<TFontObject>(t, Object)) return std::exchange(dc->Font, Object);
  TDib* dib = Get<TDib>(t, Object);
  if (!dib || (dib->SelectedInto && dib->SelectedInto != Dc)) return 0;
  const HBITMAP previous = dc->Bitmap;
  // Selecting the bitmap the DC already holds makes old and dib the same object. Clearing
  // therefore has to come before SelectedInto is set, or the selected bitmap would end up marked
  // as free.
  if (TDib* old = Get<TDib>(t, previous)) old->SelectedInto = 0;
  dc->Bitmap = Object;
  dib->SelectedInto = Dc;
  return previous;
}

win32::BOOL DeleteObject(HGDIOBJ Object) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  // A pen or brush deleted while selected leaves its DC with the default one: the DC looks its
  // handles up at every use.
  if (const TPen* pen = Get<TPen>(t, Object)) {
    // A stock pen reports success but stays in the table, because GetStockObject keeps answering
    // with its handle.
    if (!pen->Stock) t.Objects.erase(Object);
    return 1;
  }
  if (const TBrush* brush = Get<TBrush>(t, Object)) {
    if (!brush->Stock) t.Objects.erase(Object);
    return 1;
  }
  // A font deleted while selected leaves its DC without one; a call already using it keeps it alive.
  if (Get<TFontObject>(t, Object)) {
    t.Objects.erase(Object);
    return 1;
  }
  TDib* dib = Get<TDib>(t, Object);
  // A selected bitmap is refused: the caller first selects another one into the DC or deletes the
  // DC.
  if (!dib || dib->SelectedInto) return 0;
  t.Objects.erase(Object);
  return 1;
}

HPEN CreatePen(int32_t Style, int32_t Width, uint32_t Color) {
  if (Style != PS_SOLID && Style != PS_NULL) return 0;
  auto pen = std::make_unique<TPen>();
  pen->Style = Style;
  pen->Width = std::max(Width, 1);
  // Drops the top byte; the lowest byte is red, then green, then blue.
  pen->Color = Color & 0xFFFFFF;
  TObject o;
  o.Pen = std::move(pen);
  return AddObject(std::move(o));
}

HBRUSH CreateSolidBrush(uint32_t Color) {
  auto brush = std::make_unique<TBrush>();
  brush->Color = Color & 0xFFFFFF;
  TObject o;
  o.Brush = std::move(brush);
  return AddObject(std::move(o));
}

HGDIOBJ GetStockObject(int32_t Index) {
  // The initialiser of a local static runs once, even when threads race here. Adding all the stock
  // objects under one hold of the lock keeps their handles consecutive, which the sum in the
  // return relies on: BLACK_PEN is first + 7.
  static const HGDIOBJ first = [] {
    auto& t = Table();
    std::lock_guard<std::mutex> hold(t.Lock);
    const HGDIOBJ first = t.Next;
    for (int32_t i = 0; i <= NULL_PEN; ++i) {
      TObject o;
      if (i <= NULL_BRUSH) {
        o.Brush = std::make_unique<TBrush>();
        o.Brush->Stock = true;
        o.Brush->Style = i == NULL_BRUSH ? BS_NULL : BS_SOLID;
        static const uint32_t greys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0, 0};
        o.Brush->Color = greys[i];
      } else {
        o.Pen = std::make_unique<TPen>();
        o.Pen->Stock = true;
        o.Pen->Style = i == NULL_PEN ? PS_NULL : PS_SOLID;
        o.Pen->Color = i == WHITE_PEN ? 0xFFFFFF : 0;
      }
      Add(t, std::move(o));
    }
    return first;
  }();
  return Index >= 0 && Index <= NULL_PEN ? first + Index : 0;
}

int32_t GetDeviceCaps(HDC Dc, int32_t Index) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* dc = Get<TDc>(t, Dc);
  if (!dc) return 0;
  const TDib* dib = Get<TDib>(t, dc->Bitmap);
  // Asked first, because a printer's page is a selected bitmap too: such a DC answers 24 bits per
  // pixel although its page has 32.
  if (dc->Printer) {
    const TPrinterMode& m = dc->Printer->Mode;
    switch (Index) {
      case LOGPIXELSX:
      case LOGPIXELSY:
        return m.Resolution;
      case HORZRES:
        return m.HorzRes();
      case VERTRES:
        return m.VertRes();
      case PHYSICALWIDTH:
        return m.PaperWidth;
      case PHYSICALHEIGHT:
        return m.PaperHeight;
      case PHYSICALOFFSETX:
        return m.OffsetX;
      case PHYSICALOFFSETY:
        return m.OffsetY;
      case BITSPIXEL:
        return 24;
      default:
        return 0;
    }
  }
  switch (Index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return ScreenPixelsPerInch;
    case HORZRES:
      // With nothing selected, size and depth are 1, like the one-pixel monochrome bitmap a new
      // memory DC holds in GDI.
      return dib ? dib->Width : 1;
    case VERTRES:
      return dib ? dib->Height : 1;
    case BITSPIXEL:
      return dib ? dib->BitCount : 1;
    default:
      return 0;
  }
}

HDC CreateBitmapDC(TBitmap& Bitmap) {
  const TPixelFormat f = Bitmap.PixelFormat();
  if (Bitmap.Empty() || (f != TPixelFormat::pf24bit && f != TPixelFormat::pf32bit)) return 0;
  auto dib = std::make_unique<TDib>();
  dib->Width = Bitmap.Width();
  dib->Height = Bitmap.Height();
  dib->BitCount = f == TPixelFormat::pf32bit ? 32 : 24;
  dib->Stride = Bitmap.RowBytes();
  dib->BottomUp = false;
  dib->External = Bitmap.ScanLine(0);
  if (dib->BitCount == 32) {
    dib->Surface =
        cairo_image_surface_create_for_data(dib->External, CAIRO_FORMAT_RGB24, dib->Width, dib->Height, dib->Stride);
    if (cairo_surface_status(dib->Surface) == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
  }
  auto& t = Table();
  // Bitmap and DC are added and linked under one hold, so no other thread sees one without the
  // other. AddObject would try to take the lock again.
  std::lock_guard<std::mutex> hold(t.Lock);
  TObject b;
  b.Dib = std::move(dib);
  const HBITMAP bitmap = Add(t, std::move(b));
  TObject d;
  d.Dc = std::make_unique<TDc>();
  d.Dc->Bitmap = bitmap;
  const HDC dc = Add(t, std::move(d));
  // Looked up again, as dib was moved into the table.
  Get<TDib>(t, bitmap)->SelectedInto = dc;
  return dc;
}

win32::BOOL DeleteBitmapDC(HDC Dc) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* dc = Get<TDc>(t, Dc);
  if (!dc) return 0;
  // Read now, because erasing the DC destroys the object dc points to.
  const HBITMAP bitmap = dc->Bitmap;
  t.Objects.erase(Dc);
  // Only a bitmap over borrowed pixels goes with the DC; the pixels themselves stay with their
  // TBitmap.
  if (TDib* dib = Get<TDib>(t, bitmap); dib && dib->External) t.Objects.erase(bitmap);
  return 1;
}

int32_t LiveGdiObjects() {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  // Includes the nine stock objects once GetStockObject has run, so compare counts taken after
  // that.
  return int32_t(t.Objects.size());
}

TDcTarget DcTarget(HDC Dc) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDcTarget r;
  TDc* dc = Get<TDc>(t, Dc);
  const TDib* dib = dc ? Get<TDib>(t, dc->Bitmap) : nullptr;
  // A dead handle or a DC without a bitmap gives the defaults: null pointers and zero sizes.
  // Otherwise the pointers still belong to the bitmap, which must stay alive while the caller
  // draws.
  if (!dib) return r;
  r.Surface = dib->Surface;
  r.BottomUp = dib->BottomUp;
  r.Width = dib->Width;
  r.Height = dib->Height;
  r.Bits = dib->Pixels();
  r.Stride = dib->Stride;
  r.BitCount = dib->BitCount;
  if (dc->Clip) {
    r.Clipped = true;
    r.ClipLeft = (*dc->Clip)[0];
    r.ClipTop = (*dc->Clip)[1];
    r.ClipRight = (*dc->Clip)[2];
    r.ClipBottom = (*dc->Clip)[3];
  }
  return r;
}

}  // namespace platform::gdi
