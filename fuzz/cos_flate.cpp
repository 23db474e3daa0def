// The object layer's Flate filter with a predictor chosen by the first bytes.
#include "fuzz/support/CosFilterInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  cosfuzz::TParmBytes P(Data, Size);
  const int Predictor = P.Next() % 16, Colors = P.Next() % 5, Bits = 1 << (P.Next() % 5), Columns = P.Next();
  cosfuzz::DecodeTwice(
      "FlateDecode",
      cosfuzz::IntParms(
          {{"Predictor", Predictor}, {"Colors", Colors}, {"BitsPerComponent", Bits}, {"Columns", Columns}}),
      Data, Size);
  return 0;
}
