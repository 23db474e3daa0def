// The object layer's text routines over arbitrary text: dates, hexadecimal and UTF-16 strings,
// escapes, tokens, and numbers from the input's bytes, which must come out as plain decimals.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "objlib/cos/objects/TextRoutines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string T(reinterpret_cast<const char*>(Data), Size);
  objlib::TvnPDFDate D;
  objlib::DecodePDFDate(T, D);
  (void)objlib::EncodePDFDate(D);
  (void)objlib::HexStrToText(T);
  (void)objlib::HexToWideStr(T);
  (void)objlib::UnescapePDFString(T);
  (void)objlib::PDFStringToWideStr(T);
  (void)objlib::ExtractPDFToken(T, Size > 0 ? Data[0] : 1);
  (void)objlib::StrToIntSafe(T);
  (void)objlib::HexColorByteToPDFStr(T.substr(0, 2));
  if (Size >= 8) {
    double V;
    std::memcpy(&V, Data, sizeof V);
    const std::string N = objlib::FloatToPDFStr(V);
    if (N.find_first_not_of("-0123456789.") != std::string::npos) {
      std::fprintf(stderr, "cos_text: \"%s\" is no plain decimal\n", N.c_str());
      std::abort();
    }
  }
  return 0;
}
