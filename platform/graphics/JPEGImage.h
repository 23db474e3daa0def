// A JPEG picture kept as its file: what its header says (size, components, greyscale, Adobe's
// inverted CMYK) for writers that store the bytes unchanged, and the pixels on demand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/graphics/Graphics.h"

namespace platform {

class TJPEGImage : public TGraphic {
 public:
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  // Reads the JPEG from the stream's position to its end and its header. Raises EInvalidGraphic
  // for data without a readable header and EGraphicLimit for a picture past GraphicLimits() (the
  // picture is then empty).
  void LoadFromStream(TStream& Stream) override;
  // Reads only the header of a JPEG file held elsewhere, which the caller keeps: the picture holds
  // no bytes after (Bytes and TakeBytes give nothing). Raises as LoadFromStream does.
  void LoadHeader(std::string_view File);
  // The file as it was read.
  void SaveToStream(TStream& Stream) override;
  // 24 bits; rows a damaged file does not hold are black.
  void AssignTo(TBitmap& Dest) const override;

  const std::string& Bytes() const { return file_; }
  // The file handed over; the picture is empty after.
  std::string TakeBytes();
  int Components() const { return components_; }  // 1, 3 or 4
  bool Grayscale() const { return components_ == 1; }
  // A CMYK picture from Adobe's writers, whose samples are stored inverted.
  bool InvertedCMYK() const { return invertedCMYK_; }
  // The libjpeg message when the header could not be read.
  const std::string& Error() const { return error_; }

 private:
  void Clear();

  std::string file_, error_;
  int32_t width_ = 0, height_ = 0;
  int components_ = 0;
  bool invertedCMYK_ = false;
};

}  // namespace platform
