// The object layer's CCITT filter with K, Columns, Rows and the flags chosen by the first bytes.
#include "fuzz/support/CosFilterInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  cosfuzz::TParmBytes P(Data, Size);
  const int K = int(P.Next() % 3) - 1;
  const int Columns = (P.Next() << 8 | P.Next()) - 64;
  const int Rows = P.Next();
  const uint8_t Flags = P.Next();
  auto Parms = cosfuzz::IntParms({{"K", K}, {"Columns", Columns}, {"Rows", Rows}});
  Parms->Add("EndOfBlock", std::make_unique<objlib::TvnPDBoolean>((Flags & 1) != 0));
  Parms->Add("EndOfLine", std::make_unique<objlib::TvnPDBoolean>((Flags & 2) != 0));
  Parms->Add("EncodedByteAlign", std::make_unique<objlib::TvnPDBoolean>((Flags & 4) != 0));
  Parms->Add("BlackIs1", std::make_unique<objlib::TvnPDBoolean>((Flags & 8) != 0));
  cosfuzz::DecodeTwice("CCITTFaxDecode", std::move(Parms), Data, Size);
  return 0;
}
