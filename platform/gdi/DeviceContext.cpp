/*
 * Keeps device contexts and bitmaps in one process-wide table behind integer handles, with the
 * pixels in plain memory that cairo can draw into. CreateCompatibleDC and CreateDIBSection add
 * entries, SelectObject ties a bitmap to a context, and DcTarget gives a drawing caller the
 * surface and size of the bitmap selected there. The tie is kept on both sides, in the context's
 * Bitmap and the bitmap's SelectedInto, and changes under the table's lock. A selected bitmap
 * cannot be deleted until another takes its place or its context goes.
 */
#include "platform/gdi/DeviceContext.h"

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include "platform/graphics/Graphics.h"

namespace platform::gdi {

namespace {

struct TDib {
  int32_t Width = 0, Height = 0, BitCount = 0, Stride = 0;
  bool BottomUp = true;
  std::unique_ptr<uint8_t, decltype(&std::free)> Bits{nullptr, &std::free};
  cairo_surface_t* Surface = nullptr;  // 32-bit DIBs only
  HDC SelectedInto = 0;
  // The body runs before the members are destroyed, so the surface is released while the pixels it
  // points into still exist.
  ~TDib() {
    if (Surface) cairo_surface_destroy(Surface);
  }
};

struct TDc {
  HBITMAP Bitmap = 0;
};

// A DC or a bitmap; a DIB stays where it is, its surface points into its pixels.
struct TObject {
  std::unique_ptr<TDc> Dc;
  std::unique_ptr<TDib> Dib;
};

struct TObjectTable {
  std::mutex Lock;
  intptr_t Next = 0x10000;  // small numbers are never handles, so 0 and stray integers stay invalid
  std::map<intptr_t, std::unique_ptr<TObject>> Objects;
};

TObjectTable& Table() {
  static TObjectTable table;
  return table;
}

// Null for an unknown handle and for one of the other kind alike, so callers need test only the
// pointer. The caller holds the table's lock while it uses the result.
template <typename T>
T* Get(TObjectTable& Table, intptr_t Handle) {
  auto it = Table.Objects.find(Handle);
  if (it == Table.Objects.end()) return nullptr;
  if constexpr (std::is_same_v<T, TDc>)
    return it->second->Dc.get();
  else
    return it->second->Dib.get();
}

// Handles count upward and are not reused, so a stale one cannot reach a later object. The caller
// holds the lock.
intptr_t Add(TObjectTable& Table, std::unique_ptr<TDc> Dc, std::unique_ptr<TDib> Dib) {
  auto o = std::make_unique<TObject>();
  o->Dc = std::move(Dc);
  o->Dib = std::move(Dib);
  const intptr_t handle = Table.Next++;
  Table.Objects.emplace(handle, std::move(o));
  return handle;
}

}  // namespace

HDC CreateCompatibleDC(HDC) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  return Add(t, std::make_unique<TDc>(), nullptr);
}

win32::BOOL DeleteDC(HDC Dc) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* dc = Get<TDc>(t, Dc);
  if (!dc) return 0;
  // Otherwise the bitmap would still name a deleted context, and could be neither deleted nor
  // selected elsewhere.
  if (TDib* b = Get<TDib>(t, dc->Bitmap)) b->SelectedInto = 0;
  t.Objects.erase(Dc);
  return 1;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* Info, uint32_t, void** Bits, win32::HANDLE, win32::DWORD) {
  if (Bits) *Bits = nullptr;
  if (!Info || Info->bmiHeader.biCompression != BI_RGB) return 0;
  const auto& h = Info->bmiHeader;
  if (h.biBitCount != 24 && h.biBitCount != 32) return 0;
  // A negative height means the rows run from the top down; it is widened before the negation so
  // that the lowest 32-bit value does not overflow.
  const int64_t width = h.biWidth, height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
  if (width <= 0 || height <= 0 || width * height > GraphicLimits().MaxPixels) return 0;
  auto dib = std::make_unique<TDib>();
  dib->Width = int32_t(width);
  dib->Height = int32_t(height);
  dib->BitCount = h.biBitCount;
  dib->BottomUp = h.biHeight > 0;
  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, which gives 16 bytes.
  dib->Stride = int32_t((width * h.biBitCount + 31) / 32 * 4);
  dib->Bits.reset(static_cast<uint8_t*>(std::calloc(size_t(dib->Stride) * size_t(height), 1)));
  if (!dib->Bits) return 0;
  if (h.biBitCount == 32) {
    dib->Surface =
        cairo_image_surface_create_for_data(dib->Bits.get(), CAIRO_FORMAT_RGB24, dib->Width, dib->Height, dib->Stride);
    if (cairo_surface_status(dib->Surface) == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
  }
  void* bits = dib->Bits.get();
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  const HBITMAP handle = Add(t, nullptr, std::move(dib));
  if (Bits) *Bits = bits;
  return handle;
}

HGDIOBJ SelectObject(HDC Dc, HGDIOBJ Object) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* dc = Get<TDc>(t, Dc);
  TDib* dib = Get<TDib>(t, Object);
  if (!dc || !dib || (dib->SelectedInto && dib->SelectedInto != Dc)) return 0;
  const HBITMAP previous = dc->Bitmap;
  // Must come before SelectedInto is set below: when the same bitmap is selected again, old and
  // dib are one object.
  if (TDib* old = Get<TDib>(t, previous)) old->SelectedInto = 0;
  dc->Bitmap = Object;
  dib->SelectedInto = Dc;
  return previous;
}

win32::BOOL DeleteObject(HGDIOBJ Object) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDib* dib = Get<TDib>(t, Object);
  if (!dib || dib->SelectedInto) return 0;
  t.Objects.erase(Object);
  return 1;
}

int32_t GetDeviceCaps(HDC Dc, int32_t Index) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* dc = Get<TDc>(t, Dc);
  if (!dc) return 0;
  const TDib* dib = Get<TDib>(t, dc->Bitmap);
  switch (Index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case HORZRES:
      return dib ? dib->Width : 1;
    case VERTRES:
      return dib ? dib->Height : 1;
    case BITSPIXEL:
      return dib ? dib->BitCount : 1;
    default:
      return 0;
  }
}

int32_t LiveGdiObjects() {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  return int32_t(t.Objects.size());
}

TDcTarget DcTarget(HDC Dc) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDcTarget r;
  TDc* dc = Get<TDc>(t, Dc);
  // A 24-bit bitmap gives its size but a null Surface.
  const TDib* dib = dc ? Get<TDib>(t, dc->Bitmap) : nullptr;
  if (!dib) return r;
  r.Surface = dib->Surface;
  r.BottomUp = dib->BottomUp;
  r.Width = dib->Width;
  r.Height = dib->Height;
  return r;
}

}  // namespace platform::gdi
