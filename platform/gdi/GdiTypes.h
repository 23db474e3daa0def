// Handle and record types of the GDI stand-in. Handles are numbers that name live stand-in objects,
// so a stale or forged handle is refused instead of followed.
#pragma once

#include <cstdint>

#include "platform/win32/WinTypes.h"

namespace platform::gdi {

using HDC = intptr_t;
using HGDIOBJ = intptr_t;
using HBITMAP = intptr_t;
using HPALETTE = intptr_t;
using HBRUSH = intptr_t;
using HPEN = intptr_t;
using HRGN = intptr_t;

struct POINT {
  int32_t x = 0, y = 0;
};

struct SIZE {
  int32_t cx = 0, cy = 0;
};

struct BITMAPINFOHEADER {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // negative for rows stored top-down
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

struct RGBQUAD {
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// What calls answering a count give for failure (-1 where they answer an int).
constexpr win32::DWORD GDI_ERROR = 0xFFFFFFFF;

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t DIB_RGB_COLORS = 0;

}  // namespace platform::gdi
