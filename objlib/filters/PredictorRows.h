// The predictors that follow Flate and LZW data, with the object layer's rules over the shared row
// decoder: parameters that give no usable row leave the data as it is, and a last row the data does
// not fill is dropped (a row of which no byte came ends the data).
#pragma once

#include <cstdint>
#include <string>

#include "pdfbase/codecs/Flate.h"

namespace objlib {

struct TvnPredictorParms {
  int32_t Predictor = 1;
  int32_t Colors = 1;
  int32_t BitsPerComponent = 8;
  int32_t Columns = 1;
};

class TvnRowPredictor {
 public:
  // Limit: the most bytes a row may have (the stream's decoded-size limit).
  TvnRowPredictor(const TvnPredictorParms& Parms, int64_t Limit);
  TvnRowPredictor(const TvnRowPredictor&) = delete;
  TvnRowPredictor& operator=(const TvnRowPredictor&) = delete;
  // Whether rows are framed at all (Predictor not 1 and usable parameters).
  bool Active() const { return active_; }
  // Appends to Out the rows the bytes complete.
  void Write(const char* Bytes, size_t Count, std::string& Out);
  // Back to the first row.
  void Restart();

 private:
  TvnPredictorParms parms_;
  int64_t limit_;
  bool active_ = false;
  std::string* out_ = nullptr;
  pdfbase::TPredictorRows rows_;
};

}  // namespace objlib
