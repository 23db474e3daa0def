// A PNG picture as a PDF writer wants it: the header, palette and transparency, the colour rows
// at the file's own depth in PNG predictor form (each row led by filter byte 0) and the alpha rows
// apart, or, where a PDF filter reads it so, the file's own image data. Read through the tree's one
// PNG reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace platform {

class TPNGReader;

class TPNGObject : public TGraphic {
 public:
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  // Reads the PNG from the stream's position to its end. Raises EInvalidGraphic for data that is no
  // readable PNG and EGraphicLimit for one past GraphicLimits() (the picture is then empty).
  void LoadFromStream(TStream& Stream) override;
  // The file as it was read.
  void SaveToStream(TStream& Stream) override;
  // 32 bits when the picture has any transparency, else 24.
  void AssignTo(TBitmap& Dest) const override;

  int BitDepth() const { return bitDepth_; }    // of a sample: 1, 2, 4, 8 or 16
  int ColorType() const { return colorType_; }  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  bool Interlaced() const { return interlaced_; }
  // Colour samples per pixel in the colour rows: 3 for RGB, else 1 (grey or a palette index).
  int Colors() const { return colorType_ == 2 || colorType_ == 6 ? 3 : 1; }
  const std::vector<uint8_t>& Palette() const { return palette_; }  // red, green, blue per entry
  // Colour rows: samples as the file holds them (16 bits big-endian, sub-byte samples packed).
  // Decoded when first asked for where the picture has its data as stored.
  const std::string& ColorRows() const;
  // The file's image data (its IDAT chunks joined) where PDF's Flate filter with PNG predictors
  // reads the colour rows from it as stored: a picture not interlaced, without an alpha channel or
  // a palette's partial transparency. Empty otherwise.
  const std::string& StoredData() const { return stored_; }
  // Alpha rows of an alpha channel (at BitDepth) or of a palette's partial transparency (8 bits);
  // empty when the picture has none.
  const std::string& AlphaRows() const { return alphaRows_; }
  int AlphaBitDepth() const { return colorType_ == 3 ? 8 : bitDepth_; }
  // The three above moved out, for a caller that hands them on (a picture's rows are its largest
  // part, not to be held twice); each is empty afterwards.
  std::string TakeColorRows();
  std::string TakeStoredData() { return std::move(stored_); }
  std::string TakeAlphaRows() { return std::move(alphaRows_); }
  // Where the colour and alpha rows of a picture with an alpha channel go, instead of into
  // ColorRows and AlphaRows (which then stay empty): each row in predictor form, led by its filter
  // byte 0, handed over as it is read, so that a caller that compresses them holds neither plane
  // whole; what it holds of them is its own to count.
  class TAlphaRowSink {
   public:
    virtual ~TAlphaRowSink() = default;
    // Before the first row: the picture's size and the bytes of each of its rows.
    virtual void Start(int32_t Width, int32_t Height, size_t ColorRowBytes, size_t AlphaRowBytes) = 0;
    virtual void Row(std::string_view ColorRow, std::string_view AlphaRow) = 0;
  };
  // Set before a load; the sink is the caller's, used only during loads.
  void SetAlphaRowSink(TAlphaRowSink* Sink) { alphaSink_ = Sink; }
  // A colour key: the sample values (one per colour, at BitDepth; a palette index for a palette
  // picture whose only transparency is one fully transparent entry) drawn transparent.
  const std::optional<std::vector<uint16_t>>& TransparentColor() const { return transparent_; }
  float DpiX() const { return dpiX_; }
  float DpiY() const { return dpiY_; }

 private:
  void Clear();
  void TakeHeader(const TPNGReader& R);

  std::string file_;
  int32_t width_ = 0, height_ = 0;
  int bitDepth_ = 0, colorType_ = 0;
  bool interlaced_ = false;
  std::vector<uint8_t> palette_;
  mutable std::string colorRows_;
  std::string alphaRows_, stored_;
  std::optional<std::vector<uint16_t>> transparent_;
  float dpiX_ = 0, dpiY_ = 0;
  TAlphaRowSink* alphaSink_ = nullptr;
};

}  // namespace platform
