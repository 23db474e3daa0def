#include "pdfbase/crypto/Encrypt.h"

#include <cstdint>
#include <utility>

namespace pdfbase {

std::string RC4Crypt(const std::string& Key, const std::string& Data) {
  // A key without bytes has no key stream; without this check the key array would divide by zero.
  if (Data.empty() || Key.empty()) return std::string();
  uint8_t S[256];
  for (int n = 0; n < 256; ++n) S[n] = uint8_t(n);
  const size_t keyLength = Key.size();
  uint8_t j = 0;
  size_t k = 0;
  for (int n = 0; n < 256; ++n) {
    j = uint8_t(j + S[n] + uint8_t(Key[k]));
    std::swap(S[n], S[j]);
    if (++k == keyLength) k = 0;
  }
  std::string out(Data.size(), '\0');
  uint8_t i = 0;
  j = 0;
  for (size_t n = 0; n < Data.size(); ++n) {
    i = uint8_t(i + 1);
    j = uint8_t(j + S[i]);
    std::swap(S[i], S[j]);
    out[n] = char(uint8_t(Data[n]) ^ S[uint8_t(S[i] + S[j])]);
  }
  return out;
}

}  // namespace pdfbase
