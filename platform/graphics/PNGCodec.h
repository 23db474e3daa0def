// libpng for the whole tree: one reader (header, palette, transparency, then rows in the form the
// caller asks for), a PNG from memory into 32-bit rows, and a bitmap into a PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace platform {

enum class TPNGResult : uint8_t { Ok, Damaged, OutOfMemory };

// The one PNG reader every picture class goes through. A failing call answers false and leaves the
// reader unusable.
class TPNGReader {
 public:
  // Row forms asked for before the rows are read; none gives the samples as the file holds them
  // (1 to 16 bits, 16-bit samples big-endian, palette indexes packed).
  enum : uint32_t {
    Expand = 1,        // palette and sub-byte grey to 8 bits, tRNS to an alpha channel
    Strip16 = 2,       // 16-bit samples to 8
    GreyToRGB = 4,     //
    BGR = 8,           // colour samples in blue, green, red order
    OpaqueFiller = 16  // a fourth byte of 255 after each pixel without alpha
  };

  // Data stays the caller's while the reader lives.
  explicit TPNGReader(const std::string& Data);
  ~TPNGReader();
  TPNGReader(const TPNGReader&) = delete;
  TPNGReader& operator=(const TPNGReader&) = delete;

  // The chunks before the image data; false for damage, a side of 0 and more than MaxPixels pixels.
  bool ReadHeader(int64_t MaxPixels);
  // After ReadHeader: the row forms; Channels and RowBytes then describe one output row.
  bool Start(uint32_t Forms);
  // After Start: Height rows of RowBytes each, all passes of an interlaced file included.
  bool ReadImage(uint8_t* const* Rows);
  // After Start, for a picture that is not interlaced: the next Count rows, top to bottom, so that a
  // caller that keeps its rows in another form needs no buffer of them all. Rows past Height fail.
  bool ReadRows(uint8_t* const* Rows, uint32_t Count);
  // No memory for libpng's own structures.
  bool OutOfMemory() const { return outOfMemory_; }

  uint32_t Width = 0, Height = 0;
  int BitDepth = 0;   // per sample: 1, 2, 4, 8 or 16
  int ColorType = 0;  // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  bool Interlaced = false;
  bool HasTRNS = false;               // a tRNS chunk libpng took
  std::vector<uint8_t> Palette;       // red, green, blue per entry
  std::vector<uint8_t> PaletteAlpha;  // tRNS of a palette image: alpha of the first entries
  bool HasTransparentColor = false;   // tRNS of a grey or RGB image
  uint16_t TransparentGrey = 0, TransparentRed = 0, TransparentGreen = 0, TransparentBlue = 0;
  float DpiX = 0, DpiY = 0;  // from pHYs in pixels per metre; 0 when it has none
  int Channels = 0;
  size_t RowBytes = 0;

 private:
  struct TState;
  std::unique_ptr<TState> s_;
  bool outOfMemory_ = false;
};

// Width pixels of a row with an alpha channel, each ColorBytes colour bytes and then its alpha
// sample (AlphaBytes: ColorBytes for grey, a third of it for RGB), into a row of colour samples and
// one of alpha samples; Alpha may be null.
void SplitAlphaSamples(const uint8_t* In, size_t Width, size_t ColorBytes, uint8_t* Color, uint8_t* Alpha);

// What a PNG holds besides its pixels.
struct TPNGInfo {
  bool Alpha = false;  // an alpha channel or a transparent colour
  float DpiX = 0;      // from a pHYs chunk in pixels per metre; 0 when it has none
  float DpiY = 0;
};

// The PNG in Data into Bitmap as 32-bit rows of B, G, R and alpha (255 for an image without alpha,
// the layout cairo draws from); Damaged for broken data and for an image of more than MaxPixels
// pixels.
TPNGResult ReadPNG(const std::string& Data, int64_t MaxPixels, TBitmap& Bitmap, TPNGInfo& Info);

// Bitmap as a PNG appended to Out: 32-bit bitmaps with alpha, others as 24-bit RGB; the resolution
// in a pHYs chunk.
TPNGResult WritePNG(TBitmap Bitmap, float DpiX, float DpiY, std::string& Out);

}  // namespace platform
