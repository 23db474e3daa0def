// The RC4 stream cipher of the standard security handler.
#pragma once

#include <string>

namespace pdfbase {

// Data XORed with the RC4 key stream of Key (the same call encrypts and decrypts). Only the first
// 256 bytes of Key take part. Empty Data or an empty Key give an empty result.
std::string RC4Crypt(const std::string& Key, const std::string& Data);

}  // namespace pdfbase
