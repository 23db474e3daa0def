// AES in CBC mode for the standard security handler: byte-string calls over a buffer-level core.
// Keys of 16, 24 or 32 bytes select AES-128, AES-192 or AES-256; IVs are 16 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

// CBC over a memory buffer. KeyBits is 128, 192 or 256; Length must be a whole number of 16-byte
// blocks. In and Out may be the same buffer; IV is not changed. 0 on success, 1 on failure (nothing
// is written then).
int32_t AESEncryptCBCBuffer(const uint8_t* In, size_t Length, const uint8_t* Key, int32_t KeyBits, uint8_t* Out,
                            const uint8_t* IV);
int32_t AESDecryptCBCBuffer(const uint8_t* In, size_t Length, const uint8_t* Key, int32_t KeyBits, uint8_t* Out,
                            const uint8_t* IV);

// CBC without padding; a result of Data's length. Empty when Data is empty or not whole blocks, the
// key is not 16, 24 or 32 bytes, or the IV is not 16 bytes.
std::string AESEncryptCBC(const std::string& Key, const std::string& IV, const std::string& Data);
std::string AESDecryptCBC(const std::string& Key, const std::string& IV, const std::string& Data);

// A fresh random 16-byte IV followed by the CBC encryption of Data plus its padding (1 to 16 bytes
// of the padding length). Empty when the key length is unusable.
std::string AESEncryptPadded(const std::string& Key, const std::string& Data);
// The plain text of IV + cipher text with the padding removed; empty for every kind of bad input.
std::string AESDecryptPadded(const std::string& Key, const std::string& Data);

}  // namespace engine
