/*
 * Decodes a whole CCITT fax stream at once through the shared decoder. DecodeAll refuses rows that
 * are too wide, hands over the parameters and limits, then chooses between a decode of a fixed
 * number of rows and one that runs to the end.
 */
#include "objlib/filters/CCITTStream.h"

#include <algorithm>

#include "pdfbase/codecs/CCITT.h"

namespace objlib {

TvnCCITTStream::TvnCCITTStream(TvnStream* ASource, const TvnCCITTParms& Parms)
    : TvnWholeDecodeStream(ASource, skCCITTFax), parms_(Parms) {
  parms_.Columns = std::max(1, parms_.Columns);
}

std::string TvnCCITTStream::DecodeAll(const std::string& In) {
  if (parms_.Columns > MaxColumns) {
    NoteProblem("CCITT rows of " + std::to_string(parms_.Columns) + " columns are wider than " +
                std::to_string(MaxColumns));
    return std::string();
  }
  pdfbase::TCCITTFaxParams P;
  P.K = parms_.K;
  P.Columns = parms_.Columns;
  P.Rows = parms_.Rows;
  P.EndOfLine = parms_.EndOfLine;
  P.EncodedByteAlign = parms_.EncodedByteAlign;
  P.EndOfBlock = parms_.EndOfBlock;
  P.BlackIs1 = parms_.BlackIs1;
  pdfbase::TCCITTLimits L;
  L.MaxImagePixels = Limits().MaxImagePixels;
  L.MaxDecodedSize = Room();
  const pdfbase::TCCITTByteArray Data(In.begin(), In.end());
  pdfbase::TCCITTByteArray Samples;
  pdfbase::TCCITTFaxResult R;
  if (!parms_.EndOfBlock && parms_.Rows > 0) {
    R = pdfbase::DecodeCCITTFax(Data, P, 0, Samples, L);
    if (R.Rows == 0 && !R.Error.empty())
      NoteProblem("CCITT image of " + std::to_string(parms_.Rows) + " rows: " + R.Error);
    // After a failure only rows really decoded are kept: with 100 rows reported, 40 decoded and
    // 216 bytes a row, the samples are cut to 8640 bytes.
    const int32_t Rows = R.Ok ? R.Rows : std::min(R.Rows, R.DecodedRows);
    Samples.resize(size_t(int64_t(Rows) * R.RowBytes));
  } else {
    bool AtLimit = false;
    R = pdfbase::DecodeCCITTFaxToEnd(Data, P, Samples, L, &AtLimit);
    // Reaching the pixel limit is noted, but the rows decoded up to it are still returned.
    if (AtLimit) NoteProblem("CCITT rows cut at the image limit of " + std::to_string(L.MaxImagePixels) + " pixels");
  }
  return std::string(Samples.begin(), Samples.end());
}

}  // namespace objlib
