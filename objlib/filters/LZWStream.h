// LZWDecode over the shared LZW decoder (EarlyChange as given, codes never past 12 bits and 4,096
// table entries), decoded as it is read, then the predictor. Its encoder writes nothing.
#pragma once

#include <string>

#include "objlib/filters/DecodeStream.h"
#include "objlib/filters/PredictorRows.h"
#include "pdfbase/codecs/LZW.h"

namespace objlib {

class TvnLZWStream final : public TvnPieceDecodeStream {
 public:
  TvnLZWStream(TvnStream* ASource, const TvnPredictorParms& Parms = {}, int32_t AEarlyChange = 1);

 protected:
  void Restart() override;
  size_t ReadPiece(uint8_t* Buffer, size_t Count) override;
  bool Produce(std::string& Out) override;

 private:
  int32_t earlyChange_;
  pdfbase::TPDFLZWDecompressor decoder_;
  std::string piece_;  // the decoder's output before the predictor, kept between pieces
  TvnRowPredictor predictor_;
};

}  // namespace objlib
