/*
 * Computes MD5 with its own block transform, and SHA-1 and SHA-2 through the platform's hash
 * objects. An MD5 run is MD5Init, then MD5Update as often as there is data, then MD5Final once;
 * between calls the TMD5Context carries the chaining state, the bit count and the bytes of a block
 * not yet full. MD5Final wipes the context, so MD5Init has to run again before it is reused. The
 * string and stream functions wrap that sequence, while the SHA functions hash one memory range
 * per call.
 */
#include "pdfbase/crypto/Digest.h"

#include <cstring>

#include "platform/crypto/Hash.h"
#include "platform/rtl/Classes.h"

namespace pdfbase {

namespace {

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: bytes 01 02
// 03 04 give 0x04030201. The casts come before the shifts because a plain byte would be promoted
// to a signed int.
inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// n has to stay within 1 to 31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The four auxiliary functions; F and G in the forms that need one operation less.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// Takes the bits of x where z is 1 and those of y where z is 0.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Expands to two statements and reads X from the function around it, so it cannot be the body of
// an if without braces. Only the first variable changes; the calls rotate the argument order
// instead of moving values between a, b, c and d.
#define QM_MD5_STEP(f, a, b, c, d, k, s, t) \
  a += f(b, c, d) + X[k] + t;               \
  a = RotateLeft(a, s) + b

// Has to equal what MD5Init followed directly by MD5Final gives, because MD5OfString takes that
// path for empty data.
const TMD5Digest kEmptyMessageDigest = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                        0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};

}  // namespace

// Block needs 64 readable bytes at any alignment. The rounds work on copies of the state, which is
// written only at the end.
void MD5Transform(uint32_t (&State)[4], const uint8_t* Block) {
  uint32_t X[16];
  for (int i = 0; i < 16; ++i) X[i] = LoadLE32(Block + 4 * i);
  uint32_t a = State[0], b = State[1], c = State[2], d = State[3];

  QM_MD5_STEP(F, a, b, c, d, 0, 7, 0xd76aa478);
  QM_MD5_STEP(F, d, a, b, c, 1, 12, 0xe8c7b756);
  QM_MD5_STEP(F, c, d, a, b, 2, 17, 0x242070db);
  QM_MD5_STEP(F, b, c, d, a, 3, 22, 0xc1bdceee);
  QM_MD5_STEP(F, a, b, c, d, 4, 7, 0xf57c0faf);
  QM_MD5_STEP(F, d, a, b, c, 5, 12, 0x4787c62a);
  QM_MD5_STEP(F, c, d, a, b, 6, 17, 0xa8304613);
  QM_MD5_STEP(F, b, c, d, a, 7, 22, 0xfd469501);
  QM_MD5_STEP(F, a, b, c, d, 8, 7, 0x698098d8);
  QM_MD5_STEP(F, d, a, b, c, 9, 12, 0x8b44f7af);
  QM_MD5_STEP(F, c, d, a, b, 10, 17, 0xffff5bb1);
  QM_MD5_STEP(F, b, c, d, a, 11, 22, 0x895cd7be);
  QM_MD5_STEP(F, a, b, c, d, 12, 7, 0x6b901122);
  QM_MD5_STEP(F, d, a, b, c, 13, 12, 0xfd987193);
  QM_MD5_STEP(F, c, d, a, b, 14, 17, 0xa679438e);
  QM_MD5_STEP(F, b, c, d, a, 15, 22, 0x49b40821);

  // The second round starts at word 1 and steps by 5 modulo 16: 1, 6, 11, 0, 5 and so on.
  QM_MD5_STEP(G, a, b, c, d, 1, 5, 0xf61e2562);
  QM_MD5_STEP(G, d, a, b, c, 6, 9, 0xc040b340);
  QM_MD5_STEP(G, c, d, a, b, 11, 14, 0x265e5a51);
  QM_MD5_STEP(G, b, c, d, a, 0, 20, 0xe9b6c7aa);
  QM_MD5_STEP(G, a, b, c, d, 5, 5, 0xd62f105d);
  QM_MD5_STEP(G, d, a, b, c, 10, 9, 0x02441453);
  QM_MD5_STEP(G, c, d, a, b, 15, 14, 0xd8a1e681);
  QM_MD5_STEP(G, b, c, d, a, 4, 20, 0xe7d3fbc8);
  QM_MD5_STEP(G, a, b, c, d, 9, 5, 0x21e1cde6);
  QM_MD5_STEP(G, d, a, b, c, 14, 9, 0xc33707d6);
  QM_MD5_STEP(G, c, d, a, b, 3, 14, 0xf4d50d87);
  QM_MD5_STEP(G, b, c, d, a, 8, 20, 0x455a14ed);
  QM_MD5_STEP(G, a, b, c, d, 13, 5, 0xa9e3e905);
  QM_MD5_STEP(G, d, a, b, c, 2, 9, 0xfcefa3f8);
  QM_MD5_STEP(G, c, d, a, b, 7, 14, 0x676f02d9);
  QM_MD5_STEP(G, b, c, d, a, 12, 20, 0x8d2a4c8a);

  // The third round starts at word 5 and steps by 3 modulo 16: 5, 8, 11, 14, 1.
  QM_MD5_STEP(H, a, b, c, d, 5, 4, 0xfffa3942);
  QM_MD5_STEP(H, d, a, b, c, 8, 11, 0x8771f681);
  QM_MD5_STEP(H, c, d, a, b, 11, 16, 0x6d9d6122);
  QM_MD5_STEP(H, b, c, d, a, 14, 23, 0xfde5380c);
  QM_MD5_STEP(H, a, b, c, d, 1, 4, 0xa4beea44);
  QM_MD5_STEP(H, d, a, b, c, 4, 11, 0x4bdecfa9);
  QM_MD5_STEP(H, c, d, a, b, 7, 16, 0xf6bb4b60);
  QM_MD5_STEP(H, b, c, d, a, 10, 23, 0xbebfbc70);
  QM_MD5_STEP(H, a, b, c, d, 13, 4, 0x289b7ec6);
  QM_MD5_STEP(H, d, a, b, c, 0, 11, 0xeaa127fa);
  QM_MD5_STEP(H, c, d, a, b, 3, 16, 0xd4ef3085);
  QM_MD5_STEP(H, b, c, d, a, 6, 23, 0x04881d05);
  QM_MD5_STEP(H, a, b, c, d, 9, 4, 0xd9d4d039);
  QM_MD5_STEP(H, d, a, b, c, 12, 11, 0xe6db99e5);
  QM_MD5_STEP(H, c, d, a, b, 15, 16, 0x1fa27cf8);
  QM_MD5_STEP(H, b, c, d, a, 2, 23, 0xc4ac5665);

  // The fourth round starts at word 0 and steps by 7 modulo 16: 0, 7, 14, 5, 12.
  QM_MD5_STEP(I, a, b, c, d, 0, 6, 0xf4292244);
  QM_MD5_STEP(I, d, a, b, c, 7, 10, 0x432aff97);
  QM_MD5_STEP(I, c, d, a, b, 14, 15, 0xab9423a7);
  QM_MD5_STEP(I, b, c, d, a, 5, 21, 0xfc93a039);
  QM_MD5_STEP(I, a, b, c, d, 12, 6, 0x655b59c3);
  QM_MD5_STEP(I, d, a, b, c, 3, 10, 0x8f0ccc92);
  QM_MD5_STEP(I, c, d, a, b, 10, 15, 0xffeff47d);
  QM_MD5_STEP(I, b, c, d, a, 1, 21, 0x85845dd1);
  QM_MD5_STEP(I, a, b, c, d, 8, 6, 0x6fa87e4f);
  QM_MD5_STEP(I, d, a, b, c, 15, 10, 0xfe2ce6e0);
  QM_MD5_STEP(I, c, d, a, b, 6, 15, 0xa3014314);
  QM_MD5_STEP(I, b, c, d, a, 13, 21, 0x4e0811a1);
  QM_MD5_STEP(I, a, b, c, d, 4, 6, 0xf7537e82);
  QM_MD5_STEP(I, d, a, b, c, 11, 10, 0xbd3af235);
  QM_MD5_STEP(I, c, d, a, b, 2, 15, 0x2ad7d2bb);
  QM_MD5_STEP(I, b, c, d, a, 9, 21, 0xeb86d391);

  // Adding to the old state, rather than replacing it, chains this block to those before it.
  State[0] += a;
  State[1] += b;
  State[2] += c;
  State[3] += d;
}

#undef QM_MD5_STEP

// Has to come before the first MD5Update, as the context's fields have no initial values of their
// own.
void MD5Init(TMD5Context& Context) {
  Context.State[0] = 0x67452301;
  Context.State[1] = 0xefcdab89;
  Context.State[2] = 0x98badcfe;
  Context.State[3] = 0x10325476;
  Context.Count[0] = 0;
  Context.Count[1] = 0;
  std::memset(Context.Buffer, 0, sizeof Context.Buffer);
}

// Tops up the partial block first, then transforms whole blocks straight from the input and keeps
// the rest for the next call. How the data is cut into calls does not change the digest.
void MD5Update(TMD5Context& Context, const void* Buffer, uint32_t Length) {
  const auto* input = static_cast<const uint8_t*>(Buffer);
  // Bytes already waiting in the buffer: after 70 bytes the count is 560 bits, and 70 & 63 is 6.
  uint32_t index = (Context.Count[0] >> 3) & 63;
  uint32_t bits = Length << 3;
  Context.Count[0] += bits;
  // An unsigned sum smaller than what was added has wrapped, so a carry goes into the high word.
  if (Context.Count[0] < bits) ++Context.Count[1];
  // The three bits that Length << 3 pushes out: 0x20000000 bytes are 2^32 bits, so the low word
  // gains 0 and the high word 1.
  Context.Count[1] += Length >> 29;

  uint32_t done = 0;
  uint32_t fill = 64 - index;
  // With 60 bytes waiting and 100 arriving, 4 complete the buffered block, 64 are transformed from
  // the input and 32 stay behind.
  if (Length >= fill) {
    std::memcpy(Context.Buffer + index, input, fill);
    MD5Transform(Context.State, Context.Buffer);
    for (done = fill; Length - done >= 64; done += 64) MD5Transform(Context.State, input + done);
    index = 0;
  }
  if (Length > done) std::memcpy(Context.Buffer + index, input + done, Length - done);
}

void MD5Final(TMD5Context& Context, TMD5Digest& Digest) {
  // The length is saved before padding, because the MD5Update calls below count the padding too.
  uint8_t bits[8];
  StoreLE32(bits, Context.Count[0]);
  StoreLE32(bits + 4, Context.Count[1]);
  static const uint8_t kPadding[64] = {0x80};
  uint32_t index = (Context.Count[0] >> 3) & 63;
  // Pads to 56 modulo 64, leaving room for the 8 length bytes, and adds at least one byte: 55
  // waiting bytes get 1, 56 get 64. The table's 64 bytes therefore suffice.
  uint32_t padLength = index < 56 ? 56 - index : 120 - index;
  MD5Update(Context, kPadding, padLength);
  MD5Update(Context, bits, 8);
  for (int i = 0; i < 4; ++i) StoreLE32(Digest.data() + 4 * i, Context.State[i]);
  // Key material passes through here; leave nothing of it behind.
  volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(&Context);
  // Writes through a volatile pointer are kept even when the context goes out of scope right
  // afterwards, as in MD5OfString; a plain memset could be optimised away there.
  for (size_t i = 0; i < sizeof Context; ++i) p[i] = 0;
}

void MD5OfString(const std::string& Data, TMD5Digest& Digest) {
  TMD5Context context;
  MD5Init(context);
  // Strings may exceed what one 32-bit update takes.
  const char* p = Data.data();
  size_t left = Data.size();
  while (left > 0) {
    // Slices of at most 2^30 bytes fit the 32-bit length, and MD5Update joins them seamlessly.
    uint32_t n = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
    MD5Update(context, p, n);
    p += n;
    left -= n;
  }
  MD5Final(context, Digest);
}

void MD5Digest(const std::string& Data, TMD5Digest& Digest) {
  if (Data.empty()) {
    Digest = kEmptyMessageDigest;
    return;
  }
  MD5OfString(Data, Digest);
}

std::string MD5DigestToHex(const TMD5Digest& Digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string s(32, '0');
  for (size_t i = 0; i < Digest.size(); ++i) {
    // High half first, so the byte 0xd4 becomes "d4".
    s[2 * i] = kHex[Digest[i] >> 4];
    s[2 * i + 1] = kHex[Digest[i] & 15];
  }
  return s;
}

// The length is passed explicitly because a digest may contain zero bytes.
std::string MD5DigestToString(const TMD5Digest& Digest) {
  return std::string(reinterpret_cast<const char*>(Digest.data()), Digest.size());
}

std::string MD5OfStream(platform::TStream& Stream) {
  // Digested in slices rather than read whole: same digest, memory independent of the stream's size.
  Stream.SetPosition(0);
  TMD5Context context;
  MD5Init(context);
  std::vector<uint8_t> slice(1 << 16);
  bool any = false;
  for (;;) {
    int32_t got = Stream.Read(slice.data(), static_cast<int32_t>(slice.size()));
    // Read may deliver less than a full slice; only a count of zero or below ends the loop.
    if (got <= 0) break;
    any = true;
    MD5Update(context, slice.data(), static_cast<uint32_t>(got));
  }
  TMD5Digest digest;
  MD5Final(context, digest);
  // No data gives an empty string here, whereas MD5Digest gives the digest of the empty message.
  // MD5Final has run by then, so the context is wiped either way.
  if (!any) return std::string();
  return MD5DigestToString(digest);
}

namespace {

// Final gets only a pointer, so Hash has to be paired with an array of its own digest size. Update
// is skipped for zero length, which lets Data be null then.
template <typename Hash, size_t N>
void OneShot(const void* Data, size_t Length, std::array<uint8_t, N>& Digest) {
  Hash hash;
  if (Length > 0) hash.Update(Data, Length);
  hash.Final(Digest.data());
}

}  // namespace

// Does not go through OneShot because this hash object takes its algorithm as a constructor
// argument, while OneShot default-constructs its own.
void SHA1Digest(const void* Data, size_t Length, TSHA1Digest& Digest) {
  platform::crypto::TDCP_hash hash(platform::crypto::THashAlgorithm::SHA1);
  if (Length > 0) hash.Update(Data, Length);
  hash.Final(Digest.data());
}
void SHA256Digest(const void* Data, size_t Length, TSHA256Digest& Digest) {
  OneShot<platform::crypto::TDCP_sha256>(Data, Length, Digest);
}
void SHA384Digest(const void* Data, size_t Length, TSHA384Digest& Digest) {
  OneShot<platform::crypto::TDCP_sha384>(Data, Length, Digest);
}
void SHA512Digest(const void* Data, size_t Length, TSHA512Digest& Digest) {
  OneShot<platform::crypto::TDCP_sha512>(Data, Length, Digest);
}
// An empty vector may hand over a null pointer; the zero length keeps it from being read.
void SHA256Digest(const std::vector<uint8_t>& Data, TSHA256Digest& Digest) {
  SHA256Digest(Data.data(), Data.size(), Digest);
}
void SHA384Digest(const std::vector<uint8_t>& Data, TSHA384Digest& Digest) {
  SHA384Digest(Data.data(), Data.size(), Digest);
}
void SHA512Digest(const std::vector<uint8_t>& Data, TSHA512Digest& Digest) {
  SHA512Digest(Data.data(), Data.size(), Digest);
}

}  // namespace pdfbase
