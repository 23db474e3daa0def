// ASCII85 decoding of arbitrary text, whole and a piece at a time by either set of rules (which must
// agree), and encoding of arbitrary bytes, which must decode back.
#include "pdfbase/codecs/Ascii85.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/PieceSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string decoded = pdfbase::DecodeASCII85(input);
  if (decoded.size() > 4 * size) std::abort();  // "z" gives four bytes, all else fewer
  if (pdfbase::DecodeASCII85(pdfbase::EncodeASCII85(input)) != input) std::abort();
  pdfbase::TASCII85EndFinder end;
  end.Add(input.data(), input.size());
  if (end.End() >= 0) {
    pdfbase::TASCII85Reader strict(fuzzsupport::PiecesOf(input), pdfbase::TASCII85Rules(), size_t(1) << 30, end.End());
    if (fuzzsupport::ReadAll(strict) != decoded) std::abort();
  } else if (!decoded.empty()) {
    std::abort();
  }
  pdfbase::TASCII85Rules loose;
  loose.EndOptional = loose.StrayCharactersCount = true;
  pdfbase::TASCII85Reader pieces(fuzzsupport::PiecesOf(input), loose, size_t(1) << 30);
  if (fuzzsupport::ReadAll(pieces) != pdfbase::DecodeASCII85(input, loose)) std::abort();
  return 0;
}
