// DCTDecode over the platform's libjpeg: interleaved 8-bit samples, rows top to bottom, chroma
// repeated (no smoothing) and the integer transform. Whether YCbCr (or YCCK) data is turned into RGB
// (or CMYK) follows the object layer's rule: an Adobe marker's flag, else DecodeParms' ColorTransform,
// else 3 components with a JFIF marker or ids other than R, G, B. Arithmetic, lossless, hierarchical
// and 12-bit frames, an APP14 marker without "Adobe" and frames over the pixel limit give no data;
// damage ends the data.
#pragma once

#include <memory>

#include "objlib/filters/DecodeStream.h"

namespace platform {
class TJPEGDecompressor;
}

namespace objlib {

class TvnDCTStream final : public TvnDecodeStream {
 public:
  // AColorTransform: DecodeParms' ColorTransform, -1 when not given.
  TvnDCTStream(TvnStream* ASource, int32_t AColorTransform = -1);
  ~TvnDCTStream() override;

 protected:
  bool Produce(std::string& Out) override;
  void Restart() override;

 private:
  bool Start();

  int32_t colorTransform_;
  std::string data_;
  std::unique_ptr<platform::TJPEGDecompressor> jpeg_;
  int64_t rowsLeft_ = 0;
  size_t rowBytes_ = 0;
  bool headerRead_ = false;
};

}  // namespace objlib
