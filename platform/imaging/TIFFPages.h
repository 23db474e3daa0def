// The image-view platform's TIFF pages over libtiff: the pages of a TIFF held in memory, one page
// read into rows of 1-bit or 8-bit samples, and a page written as a little-endian single-image TIFF
// in one strip. libtiff's messages go nowhere; failures answer false with the reason.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// What a page's directory says.
struct TTIFFPageInfo {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint16_t BitsPerSample = 1;
  uint16_t SamplesPerPixel = 1;
  uint16_t Photometric = 0;
  uint16_t Compression = 1;
  uint16_t FillOrder = 1;
  uint16_t Planar = 1;
  uint16_t Predictor = 1;
  uint32_t T4Options = 0;
  double XResolution = 0;  // 0 when the page gives none
  double YResolution = 0;
  uint16_t ResolutionUnit = 2;
  bool Tiled = false;
};

// Rows of samples as the platform keeps a page: 1-bit bilevel rows (0 and 1 as Photometric says),
// or 8-bit grey, RGB or CMYK pixels.
struct TTIFFPixels {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint16_t BitsPerSample = 8;
  uint16_t SamplesPerPixel = 1;
  uint16_t Photometric = 1;  // 0 white is zero, 1 black is zero, 2 RGB, 5 CMYK
  std::string Rows;          // Height rows of RowBytes() bytes
  size_t RowBytes() const { return (size_t(Width) * SamplesPerPixel * BitsPerSample + 7) / 8; }
};

class TTIFFFile {
 public:
  TTIFFFile();
  ~TTIFFFile();
  TTIFFFile(const TTIFFFile&) = delete;
  TTIFFFile& operator=(const TTIFFFile&) = delete;

  // False when Data is no TIFF libtiff opens.
  bool Open(std::string Data);
  int32_t PageCount() const { return pages_; }
  bool ReadInfo(int32_t Index, TTIFFPageInfo& Info);
  // Page Index's samples: bilevel and 8-bit grey, RGB and CMYK pages as they are; palettes, other
  // depths up to 8 bits, tiles, planes and other colour models as 8-bit grey or RGB. Pages above 8
  // bits per sample and pages over MaxPixels are refused.
  bool ReadPage(int32_t Index, int64_t MaxPixels, TTIFFPixels& Pixels, std::string& Error);

 private:
  struct TState;
  TState* state_;
  int32_t pages_ = 0;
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
