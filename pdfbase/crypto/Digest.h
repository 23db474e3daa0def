// Message digests of the standard security handler: MD5 (our own code) and one-shot SHA-256,
// SHA-384 and SHA-512 (the platform's SHA-2 hash objects), and the SHA-1 of signatures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace pdfbase {

// The MD5 result: state word A first, each word least significant byte first.
using TMD5Digest = std::array<uint8_t, 16>;

// The running MD5 state. Count is the number of message bits so far, low word first.
struct TMD5Context {
  uint32_t State[4];
  uint32_t Count[2];
  uint8_t Buffer[64];
};

using TSHA1Digest = std::array<uint8_t, 20>;
using TSHA256Digest = std::array<uint8_t, 32>;
using TSHA384Digest = std::array<uint8_t, 48>;
using TSHA512Digest = std::array<uint8_t, 64>;

void MD5Init(TMD5Context& Context);
void MD5Update(TMD5Context& Context, const void* Buffer, uint32_t Length);
// Produces the digest and wipes the context.
void MD5Final(TMD5Context& Context, TMD5Digest& Digest);
// One compression of a 64-byte block into State.
void MD5Transform(uint32_t (&State)[4], const uint8_t* Block);

void MD5OfString(const std::string& Data, TMD5Digest& Digest);
void MD5Digest(const std::string& Data, TMD5Digest& Digest);
// 32 lower-case hexadecimal digits.
std::string MD5DigestToHex(const TMD5Digest& Digest);
// The 16 digest bytes.
std::string MD5DigestToString(const TMD5Digest& Digest);
// MD5 of the whole stream from position 0 as 16 bytes; empty for an empty stream.
std::string MD5OfStream(platform::TStream& Stream);

void SHA256Digest(const std::vector<uint8_t>& Data, TSHA256Digest& Digest);
void SHA384Digest(const std::vector<uint8_t>& Data, TSHA384Digest& Digest);
void SHA512Digest(const std::vector<uint8_t>& Data, TSHA512Digest& Digest);
// The same over a memory range, for callers that hold byte strings. SHA-1 only for the digest that a
// pkcs7.sha1 signature carries.
void SHA1Digest(const void* Data, size_t Length, TSHA1Digest& Digest);
void SHA256Digest(const void* Data, size_t Length, TSHA256Digest& Digest);
void SHA384Digest(const void* Data, size_t Length, TSHA384Digest& Digest);
void SHA512Digest(const void* Data, size_t Length, TSHA512Digest& Digest);

}  // namespace pdfbase
