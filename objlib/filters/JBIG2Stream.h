// The two image filters the object layer does not turn into samples. JBIG2Decode: the shared JBIG2
// decoder's page saved as a BMP file image (1-bit, or 8-bit when there are global segments), its
// palette reversed when Invert is set (black pixels then show black). JPXDecode: the stored bytes.
// Neither writes anything.
#pragma once

#include "objlib/filters/DecodeStream.h"

namespace objlib {

class TvnJBIG2Stream final : public TvnDecodeStream {
 public:
  // AGlobals: the JBIG2Globals data stream, or null; the stream takes a count on it.
  TvnJBIG2Stream(TvnStream* ASource, TvnStream* AGlobals, bool AInvert);

 protected:
  bool Produce(std::string& Out) override;
  void Restart() override { given_ = false; }

 private:
  TvnStreamRef globals_;
  bool invert_;
  bool decoded_ = false;
  bool given_ = false;
  std::string bmp_;  // decoded once; a reset rewinds it
};

class TvnJPXStream final : public TvnDecodeStream {
 public:
  explicit TvnJPXStream(TvnStream* ASource) : TvnDecodeStream(ASource, skJPX) {}

 protected:
  bool Produce(std::string& Out) override;
};

}  // namespace objlib
