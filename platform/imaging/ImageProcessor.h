// The image-processing platform's picture: 8-bit RGB pixels with an alpha channel, loaded from a BMP,
// PNG, JPEG or GIF file through the tree's own decoders (or handed over as pixels: TIFF pages come
// from the reader both PDF libraries share, above this layer), turned grey, resampled with a smooth
// (triangle) filter, cropped, put on a larger canvas, made transparent over a colour range and saved
// as PNG. Every file is outside input: a file that no decoder reads, or one too big, raises
// EInvalidGraphic (EGraphicLimit for the size) and leaves the picture as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace platform {

class TImageProcessor {
 public:
  // Files larger than this are refused before they are read.
  static constexpr int64_t kMaxFileBytes = int64_t(256) << 20;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  void LoadFromFile(const std::string& FileName);
  // The decoders by the data's signature; Source names the data in messages.
  void LoadFromData(const std::string& Data, const std::string& Source);
  // W x H pixels of R, G, B and alpha, taken as they are.
  void LoadFromRGBA(int32_t W, int32_t H, std::vector<uint8_t> RGBA, const std::string& Source);
  // Grey as luminance (0.299 R + 0.587 G + 0.114 B), alpha kept.
  void ConvertToGray();
  // To W x H (each at least 1) through a triangle filter whose support widens when shrinking, so
  // every source pixel counts.
  void Resample(int32_t W, int32_t H);
  // Keeps the rectangle from (X1, Y1) to (X2, Y2), both corners included, clipped to the picture.
  void Crop(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  // A W x H canvas of Background (opaque) with the picture centred on it, not scaled.
  void EnlargeCanvas(int32_t W, int32_t H, TColor Background);
  // Pixels whose every component, as shown over white paper, lies within Low to High (0x00BBGGRR)
  // become fully transparent; the others keep their colour and alpha.
  void MakeRangeTransparent(TColor Low, TColor High);
  // 8 bits per sample, RGB with alpha (or without: the alpha is dropped); written beside FileName
  // and renamed over it.
  void SavePNG(const std::string& FileName, bool WithAlpha = true) const;
  // 24-bit BMP, written the same way.
  void SaveBMP(const std::string& FileName) const;

  TColor Pixel(int32_t X, int32_t Y) const;
  uint8_t Alpha(int32_t X, int32_t Y) const;
  // The pixel as it shows over white paper: its colour blended with white by its alpha. A
  // transparent pixel shows white whatever colour it stores.
  TColor SeenPixel(int32_t X, int32_t Y) const;
  // Some pixel is not fully opaque.
  bool HasTransparency() const;

 private:
  TBitmap ToBitmap(bool WithAlpha) const;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint8_t> rgba_;  // rows of R, G, B, A
};

}  // namespace platform
