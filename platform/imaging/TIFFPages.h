// The image-view platform's TIFF pages over libtiff: a page of 1-bit or 8-bit samples written as a
// little-endian single-image TIFF in one strip. libtiff's messages go nowhere; failures answer false
// with the reason. (Pages are read by the TIFF reader both PDF libraries share, in pdfbase.)
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Rows of samples as the platform keeps a page: 1-bit bilevel rows (0 and 1 as Photometric says),
// or 8-bit grey, RGB or CMYK pixels.
struct TTIFFPixels {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint16_t BitsPerSample = 8;
  uint16_t SamplesPerPixel = 1;
  uint16_t Photometric = 1;   // 0 white is zero, 1 black is zero, 2 RGB, 5 CMYK
  uint16_t ExtraSamples = 0;  // the last sample's kind when it is not a colour (libtiff's EXTRASAMPLE_*)
  std::string Rows;           // Height rows of RowBytes() bytes
  size_t RowBytes() const { return (size_t(Width) * SamplesPerPixel * BitsPerSample + 7) / 8; }
};

struct TTIFFWriteOptions {
  uint16_t Compression = 1;  // libtiff's codes: 1, 2, 3, 4, 5, 7, 8, 32773
  uint32_t T4Options = 0;
  int JPEGQuality = 100;
  double XResolution = 72;
  double YResolution = 72;
  uint16_t ResolutionUnit = 2;
};

// Pixels as a single-image TIFF of one strip into Out.
bool WriteTIFFPage(const TTIFFPixels& Pixels, const TTIFFWriteOptions& Options, std::string& Out, std::string& Error);

}  // namespace platform
