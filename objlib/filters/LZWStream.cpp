/*
 * Decodes LZW data as it is read and, with an active predictor, gathers the output into whole rows
 * before handing it on.
 */
#include "objlib/filters/LZWStream.h"

namespace objlib {

TvnLZWStream::TvnLZWStream(TvnStream* ASource, const TvnPredictorParms& Parms, int32_t AEarlyChange)
    : TvnPieceDecodeStream(ASource, skLZW),
      earlyChange_(AEarlyChange),
      predictor_(Parms, Limits().MaxDecodedStreamSize) {}

void TvnLZWStream::Restart() {
  decoder_.EarlyChange = earlyChange_ != 0;
  // One byte more than the room lets CutToLimit notice an overflow: with a limit of 100 the
  // decoder may give 101 bytes.
  decoder_.Limit = Room() + 1;
  decoder_.Start(SourceBytes());
  predictor_.Restart();
}

size_t TvnLZWStream::ReadPiece(uint8_t* Buffer, size_t Count) { return decoder_.Read(Buffer, Count); }

bool TvnLZWStream::Produce(std::string& Out) {
  if (!predictor_.Active()) return TvnPieceDecodeStream::Produce(Out);
  // Rows are handed on whole: pieces go through the predictor until one completes a row.
  constexpr size_t kPiece = size_t(64) << 10;
  piece_.resize(kPiece);
  while (Out.empty()) {
    const size_t N = ReadPiece(reinterpret_cast<uint8_t*>(piece_.data()), kPiece);
    if (N == 0) return false;
    predictor_.Write(piece_.data(), N, Out);
  }
  return true;
}

}  // namespace objlib
