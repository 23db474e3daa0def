// CCITTFaxDecode over the shared fax decoder: rows of 1-bit samples (0 black unless BlackIs1). Rows
// bounds the image only when EndOfBlock is false; otherwise rows run to the end-of-block code or the
// end of the data. Damaged data gives the rows before the damage. Columns below 1 count as 1, and
// rows wider than 32,767 pixels give no data.
#pragma once

#include "objlib/filters/DecodeStream.h"

namespace objlib {

struct TvnCCITTParms {
  int32_t K = 0;
  bool EndOfLine = false;
  bool EncodedByteAlign = false;
  int32_t Columns = 1728;
  int32_t Rows = 0;
  bool EndOfBlock = true;
  bool BlackIs1 = false;
};

class TvnCCITTStream final : public TvnWholeDecodeStream {
 public:
  static constexpr int32_t MaxColumns = 32767;

  TvnCCITTStream(TvnStream* ASource, const TvnCCITTParms& Parms);

 protected:
  std::string DecodeAll(const std::string& In) override;

 private:
  TvnCCITTParms parms_;
};

}  // namespace objlib
