// The engine's plain pixel raster: packed samples of 1 to 16 bits, rows top down and padded to bytes,
// read and written a row of unpacked samples at a time, with the whole-image transforms the image
// decoder's pixel arrays need.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

using TNPLImageByteArray = std::vector<uint8_t>;
using TNPLImageIntegerArray = std::vector<int32_t>;

class TNPLImage {
 public:
  // Width, Height and Components of at least 1 and 1, 2, 4, 8 or 16 bits give a zero-filled image;
  // anything else (a size past the image limit included) the 1 x 1 image of one 8-bit zero sample.
  TNPLImage(int32_t AWidth, int32_t AHeight, int32_t AComponents, int32_t ABitsPerComponent);

  TNPLImageByteArray Data;
  int32_t Width = 1;
  int32_t Height = 1;
  int32_t RowBytes = 1;
  int32_t Components = 1;
  int32_t BitsPerComponent = 8;

  int64_t GetDataSize() const { return int64_t(RowBytes) * Height; }
  // The array itself: valid until the next transform or the image's end.
  TNPLImageByteArray& GetData() { return Data; }
  // The first byte of Row; nil outside the image.
  uint8_t* GetRow(int32_t Row);
  // Copies GetDataSize bytes from Buffer.
  void LoadData(const uint8_t* Buffer);
  // Width x Components samples of Row, pixel by pixel; empty for a row outside the image.
  void ReadRow(int32_t Row, TNPLImageIntegerArray& Samples) const;
  // Packs Samples into Row (bits past the last sample cleared); nothing unless Row is inside the
  // image and Samples holds exactly Width x Components values. Values are not clamped.
  void WriteRow(int32_t Row, const TNPLImageIntegerArray& Samples);

  // Every sample s becomes 2^bits - 1 - s (every byte complemented at one bit).
  void Invert();
  // Adds Alpha's one component after each pixel's; nothing unless Alpha has this image's width,
  // height and bits and exactly one component.
  void AppendChannel(const TNPLImage& Alpha);
  // New sample depth; Scale maps the full range onto the new one (rounded half to even), otherwise
  // samples are limited to the new maximum. Nothing for the same or an unknown depth.
  void ConvertBitsPerComponent(int32_t NewBits, bool Scale);
  // Each pixel's first sample indexes Palette (red, green, blue bytes): three 8-bit components;
  // indexes past the palette give black. Nothing unless the palette's length is a multiple of 3.
  void ExpandPalette(const TNPLImageByteArray& Palette);
  // Nearest-neighbour resizing; nothing unless both sizes are above 0 (or past the image limit).
  void Resize(int32_t NewWidth, int32_t NewHeight);

 private:
  // Takes over the layout and the data of Other.
  void Take(TNPLImage& Other);
};

}  // namespace engine
