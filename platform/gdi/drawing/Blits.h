// Pictures copied onto DCs: StretchDIBits from DIB bits (and, on printers that take them, JPEG or
// PNG data decoded as a driver would) and BitBlt between DCs. Copies are opaque, nearest-pixel when
// scaled, and stay inside the target's clip and bitmap.
#pragma once

#include <cstdint>

#include "platform/gdi/GdiTypes.h"

namespace platform::gdi {

constexpr uint32_t BI_JPEG = 4;
constexpr uint32_t BI_PNG = 5;
constexpr uint32_t SRCCOPY = 0x00CC0020;

// Draws the source rectangle (XSrc, YSrc, SrcWidth, SrcHeight; from the picture's top-left corner)
// of the picture in Bits scaled into the destination rectangle. BI_RGB takes 24- and 32-bit rows
// (bottom-up for a positive height), padded to four bytes; BI_JPEG and BI_PNG take the file's bytes
// (biSizeImage of them) on a printer that accepts the format. Answers the rows drawn, or GDI_ERROR
// for anything else (other formats or operations, negative sizes, unreadable data, a refusing driver).
int32_t StretchDIBits(HDC Dc, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                      int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits, const BITMAPINFO* Info,
                      uint32_t Usage, uint32_t Rop);
// Copies Width x Height pixels at (XSrc, YSrc) of Source's bitmap to (X, Y) of Dest (SRCCOPY only).
win32::BOOL BitBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Source, int32_t XSrc,
                   int32_t YSrc, uint32_t Rop);

}  // namespace platform::gdi
