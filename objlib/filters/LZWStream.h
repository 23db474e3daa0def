// LZWDecode over the shared LZW decoder (EarlyChange as given, codes never past 12 bits and 4,096
// table entries), then the predictor. Its encoder writes nothing.
#pragma once

#include "objlib/filters/DecodeStream.h"
#include "objlib/filters/PredictorRows.h"

namespace objlib {

class TvnLZWStream final : public TvnWholeDecodeStream {
 public:
  TvnLZWStream(TvnStream* ASource, const TvnPredictorParms& Parms = {}, int32_t AEarlyChange = 1);

 protected:
  std::string DecodeAll(const std::string& In) override;

 private:
  TvnPredictorParms parms_;
  int32_t earlyChange_;
};

}  // namespace objlib
