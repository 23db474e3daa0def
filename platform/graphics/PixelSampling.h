// Pictures sampled for drawing: the rows of a bitmap (or of memory laid out as one) copied or
// averaged down into premultiplied 32-bit pixels, the form cairo draws from. The GDI+ stand-in and
// the engine's cairo back end both draw pictures through it, so a picture drawn smaller than it is
// keeps the same share of every pixel on both.
#pragma once

#include <cstdint>

#include "platform/graphics/Graphics.h"

namespace platform {

// Rows of pixels as drawing reads them: a bitmap's, or the caller's memory a bitmap was made over.
struct TPixelRows {
  const uint8_t* First = nullptr;
  int64_t Stride = 0;
  int32_t Width = 0, Height = 0;
  TPixelFormat Format = TPixelFormat::pf24bit;
  const TBitmap* Bitmap = nullptr;  // for palettes and pixels of other formats; nil for the caller's rows
  const uint8_t* Row(int32_t Y) const { return First + Y * Stride; }
};

TPixelRows RowsOf(const TBitmap& B);

// What is done to every source pixel (straight red, green, blue and alpha) before it is sampled.
class TPixelChange {
 public:
  virtual ~TPixelChange() = default;
  virtual void Apply(uint8_t& R, uint8_t& G, uint8_t& B, uint8_t& A) const = 0;
};

// The pixels a side of N pixels is averaged down to where it is drawn Drawn device pixels long: Drawn
// rounded, at least 1, where that shrinks it; N where it is not shrunk (or Drawn is no number).
int32_t CoveredPixels(int32_t N, double Drawn);

// The SrcW x SrcH rectangle of B at (X, Y) into the OutW x OutH rows at Data (Stride bytes apart), each
// a 32-bit word of alpha, red, green and blue from the high byte down, premultiplied; OutW and OutH
// at most SrcW and SrcH. B holds 24-bit pixels, 32-bit ones (alpha straight, or premultiplied when
// Premultiplied), palette indices of 1, 4 or 8 bits, or any other format its bitmap reads. Each
// output pixel is the mean of the source pixels that fall on it: output column x takes the source
// columns from x * SrcW / OutW up to the next one's, rounded down, and rows alike. Change, when
// given, applies to every source pixel first.
void SamplePixels(const TPixelRows& B, bool Premultiplied, int32_t X, int32_t Y, int32_t SrcW, int32_t SrcH,
                  int32_t OutW, int32_t OutH, const TPixelChange* Change, uint8_t* Data, int Stride);

}  // namespace platform
