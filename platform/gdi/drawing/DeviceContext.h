// Device contexts of the GDI stand-in: memory DCs that draw on the bitmap selected into them, and
// DIB sections whose pixels the caller reads and writes directly. Drawing goes through cairo image
// surfaces over those pixels (32-bit DIBs), so GDI and the GDI+ stand-in paint the same memory.
// Handles name live objects; stale handles are refused.
#pragma once

#include <cstdint>

#include "platform/gdi/GdiTypes.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform {
class TBitmap;
}

namespace platform::gdi {

// GetDeviceCaps indexes.
constexpr int32_t HORZRES = 8;
constexpr int32_t VERTRES = 10;
constexpr int32_t BITSPIXEL = 12;
constexpr int32_t LOGPIXELSX = 88;
constexpr int32_t LOGPIXELSY = 90;

// A memory DC (Dc is ignored: every DC here is compatible with every other). It draws nowhere until
// a bitmap is selected into it.
HDC CreateCompatibleDC(HDC Dc);
win32::BOOL DeleteDC(HDC Dc);
// A DIB section of 24 or 32 bits (BI_RGB), bottom-up for a positive height and top-down for a
// negative one; *Bits receives the zero-filled pixels. 0 for other formats, sizes over the
// platform's bitmap limit or no memory for the pixels.
HBITMAP CreateDIBSection(HDC Dc, const BITMAPINFO* Info, uint32_t Usage, void** Bits, win32::HANDLE Section,
                         win32::DWORD Offset);
// Selects a bitmap, pen or brush into a DC and returns the one it replaces (0 for the DC's default),
// or 0 when either handle is not live or the bitmap is selected into another DC.
HGDIOBJ SelectObject(HDC Dc, HGDIOBJ Object);
// Deletes a pen or brush, or a bitmap that no DC has selected.
win32::BOOL DeleteObject(HGDIOBJ Object);
// Pens and brushes.
constexpr int32_t PS_SOLID = 0;
constexpr int32_t PS_NULL = 5;
constexpr int32_t BS_SOLID = 0;
constexpr int32_t BS_NULL = 1;
constexpr int32_t WHITE_BRUSH = 0;
constexpr int32_t BLACK_BRUSH = 4;
constexpr int32_t NULL_BRUSH = 5;
constexpr int32_t WHITE_PEN = 6;
constexpr int32_t BLACK_PEN = 7;
constexpr int32_t NULL_PEN = 8;
// A pen of PS_SOLID or PS_NULL (0 for other styles); widths below 1 draw 1 pixel wide.
HPEN CreatePen(int32_t Style, int32_t Width, uint32_t Color);
HBRUSH CreateSolidBrush(uint32_t Color);
// The stock pens and brushes; deleting them does nothing.
HGDIOBJ GetStockObject(int32_t Index);
// A DC drawing on Bitmap's own pixels (no copy): 32-bit bitmaps get a surface, others only the DC's
// other services. The bitmap must outlive the DC and keep its size and format meanwhile.
HDC CreateBitmapDC(TBitmap& Bitmap);
// Deletes a DC of CreateBitmapDC together with its borrowed bitmap object.
win32::BOOL DeleteBitmapDC(HDC Dc);
// Resolution 96 dpi; size and depth of the selected bitmap. Printers answer their own metrics.
int32_t GetDeviceCaps(HDC Dc, int32_t Index);
// How many stand-in DCs and objects are alive.
int32_t LiveGdiObjects();

// cairo keeps coordinates in 24.8 fixed point: everything drawn on a DC's surface is clamped well
// inside that range before it reaches cairo.
constexpr double kCairoCoordinateLimit = double(1 << 22);

// cairo's image surfaces hold at most this many pixels a side.
constexpr int32_t kCairoSurfaceSide = 32767;

// What drawing code needs of a DC: the cairo surface over its selected bitmap (owned by the DC;
// nullptr when it has none that cairo can draw on) and whether its rows lie bottom-up.
struct TDcTarget {
  cairo_surface_t* Surface = nullptr;
  bool BottomUp = false;
  int32_t Width = 0, Height = 0;
  // The bitmap's pixels (first row in memory), the bytes from one row to the next and the bits per
  // pixel, for drawing code that makes a surface of its own over them.
  uint8_t* Bits = nullptr;
  int32_t Stride = 0;
  int32_t BitCount = 0;
  // The DC's clip rectangle in its own (top-down) coordinates, when it has one.
  bool Clipped = false;
  int32_t ClipLeft = 0, ClipTop = 0, ClipRight = 0, ClipBottom = 0;
};
TDcTarget DcTarget(HDC Dc);

}  // namespace platform::gdi
