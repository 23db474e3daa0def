// The object layer's LZW filter with EarlyChange and a predictor chosen by the first bytes.
#include "fuzz/support/CosFilterInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  cosfuzz::TParmBytes P(Data, Size);
  const int Early = P.Next() % 2, Predictor = P.Next() % 16, Colors = P.Next() % 5, Columns = P.Next();
  cosfuzz::DecodeTwice(
      "LZWDecode",
      cosfuzz::IntParms({{"EarlyChange", Early}, {"Predictor", Predictor}, {"Colors", Colors}, {"Columns", Columns}}),
      Data, Size);
  return 0;
}
