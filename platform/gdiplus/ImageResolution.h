// Image resolutions as GDI+ reports them, read from the headers alone: a JPEG's JFIF density in
// inches or centimetres, else its Exif XResolution and YResolution, a PNG's pHYs in metres, a
// bitmap's pixels per metre, a TIFF's first page's resolution; 96 where a file says nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "platform/gdiplus/GdiPlus.h"

namespace platform::gdiplus {

// The resolution an Exif block (APP1 data from "Exif\0\0") gives in pixels per inch; false when it
// gives none or its unit is not inches or centimetres.
bool ExifResolution(const uint8_t* Data, size_t Size, float& DpiX, float& DpiY);
// A JPEG's resolution from a header read with the APP1 markers kept: JFIF density first, then
// Exif; false when neither gives one.
bool JPEGResolution(const jpeg_decompress_struct& Info, float& DpiX, float& DpiY);

// An entry of our own beside the flat API: the resolution of the image at the stream's position,
// from its header without decoding its pixels (the stream's position is restored). Statuses as
// GdipLoadImageFromStream's: UnknownImageFormat for data no decoder here reads.
GpStatus QmGdipGetImageResolutionFromStream(TStream* Stream, float* DpiX, float* DpiY);

}  // namespace platform::gdiplus
