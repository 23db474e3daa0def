#include "objlib/filters/LZWStream.h"

#include "pdfbase/codecs/LZW.h"

namespace objlib {

TvnLZWStream::TvnLZWStream(TvnStream* ASource, const TvnPredictorParms& Parms, int32_t AEarlyChange)
    : TvnWholeDecodeStream(ASource, skLZW), parms_(Parms), earlyChange_(AEarlyChange) {}

std::string TvnLZWStream::DecodeAll(const std::string& In) {
  pdfbase::TPDFLZWDecompressor Decoder;
  Decoder.EarlyChange = earlyChange_ != 0;
  Decoder.Limit = Room() + 1;
  std::string Plain = Decoder.Decode(In);
  TvnRowPredictor Predictor(parms_, Limits().MaxDecodedStreamSize);
  if (!Predictor.Active()) return Plain;
  std::string Out;
  Out.reserve(Plain.size());
  Predictor.Write(Plain.data(), Plain.size(), Out);
  return Out;
}

}  // namespace objlib
