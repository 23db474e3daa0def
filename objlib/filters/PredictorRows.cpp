/*
 * Feeds decoded bytes to the shared row decoder, or copies them unchanged when no rows are framed.
 */
#include "objlib/filters/PredictorRows.h"

namespace objlib {

TvnRowPredictor::TvnRowPredictor(const TvnPredictorParms& Parms, int64_t Limit) : parms_(Parms), limit_(Limit) {
  Restart();
}

void TvnRowPredictor::Restart() {
  active_ = parms_.Predictor != 1 &&
            rows_.Init(parms_.Predictor, parms_.Colors, parms_.BitsPerComponent, parms_.Columns, limit_,
                       [this](const char* Bytes, size_t Count) { out_->append(Bytes, Count); });
}

void TvnRowPredictor::Write(const char* Bytes, size_t Count, std::string& Out) {
  if (!active_) {
    Out.append(Bytes, Count);
    return;
  }
  // The callback given to Init appends through out_, which therefore has to be set while
  // rows_.Write runs.
  out_ = &Out;
  rows_.Write(Bytes, Count);
  out_ = nullptr;
}

}  // namespace objlib
