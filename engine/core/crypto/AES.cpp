/*
 * Implements AES and its CBC mode on lookup tables computed at compile time, so no table data is
 * typed in by hand. The buffer calls check their arguments, expand the key into round keys, run
 * the blocks one after another through a shared round function, then wipe the round keys. The
 * string calls check lengths and forward to the buffer calls, and the padded pair adds a random IV
 * in front and padding behind. Apart from the constant tables no state is shared, so each call
 * stands alone.
 */
#include "engine/core/crypto/AES.h"

#include <array>
#include <cstring>

#include "platform/crypto/Random.h"
#include "platform/rtl/SysUtils.h"

namespace engine {

namespace {

constexpr size_t kBlock = 16;

// ---- Fixed tables, derived at compile time from the cipher's definition --------------------------

constexpr uint8_t XTime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

// Shift-and-add multiplication in GF(2^8): each set bit of b adds, by XOR, the matching doubling
// of a. For a = 0x80, b = 3: r becomes 0x80, a doubles to 0x1b, and r ends as 0x9b.
constexpr uint8_t GMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

constexpr uint8_t Rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }

// S is the S-box and Si its inverse. Te and Td merge the S-box lookup with the column mixing, one
// table per row, so a round is four lookups and XORs per column.
struct Tables {
  uint8_t S[256] = {};
  uint8_t Si[256] = {};
  uint32_t Te[4][256] = {};
  uint32_t Td[4][256] = {};
};

// n = 0 is handled apart because shifting a 32-bit value by 32 is undefined, and a constant
// expression would not compile with it.
constexpr uint32_t Ror32(uint32_t x, int n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }

constexpr Tables MakeTables() {
  Tables t;
  for (int x = 0; x < 256; ++x) {
    // Multiplicative inverse in GF(2^8) as x^254 (0 maps to 0), then the affine transform.
    uint8_t inv = 0;
    if (x != 0) {
      uint8_t p = 1, base = uint8_t(x);
      // Square and multiply: 254 is 11111110 in binary, so the first pass only squares and the
      // later ones gather x^2, x^4 up to x^128, whose product is x^254.
      for (int e = 254; e; e >>= 1) {
        if (e & 1) p = GMul(p, base);
        base = GMul(base, base);
      }
      inv = p;
    }
    uint8_t s = uint8_t(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^ Rotl8(inv, 4) ^ 0x63);
    t.S[x] = s;
    t.Si[s] = uint8_t(x);
  }
  // A second loop is needed: Si is filled in the order of S's values, so it is complete only once
  // the first loop has ended.
  for (int x = 0; x < 256; ++x) {
    uint8_t s = t.S[x];
    // For x = 0, s is 0x63, which gives e = 0xc66363a5; Te[1][0] is then the same word turned by
    // one byte, 0xa5c66363.
    uint32_t e = uint32_t(GMul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | GMul(s, 3);
    uint8_t si = t.Si[x];
    uint32_t d =
        uint32_t(GMul(si, 14)) << 24 | uint32_t(GMul(si, 9)) << 16 | uint32_t(GMul(si, 13)) << 8 | GMul(si, 11);
    for (int r = 0; r < 4; ++r) {
      t.Te[r][x] = Ror32(e, 8 * r);
      t.Td[r][x] = Ror32(d, 8 * r);
    }
  }
  return t;
}

constexpr Tables kT = MakeTables();

// ---- Key schedule -------------------------------------------------------------------------------

struct KeySchedule {
  // Room for the largest case, 4 * (14 + 1) words; 128-bit and 192-bit keys fill only 44 and 52.
  uint32_t rk[60];
  int rounds;
};

inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline uint32_t SubWord(uint32_t w) {
  return uint32_t(kT.S[w >> 24]) << 24 | uint32_t(kT.S[(w >> 16) & 255]) << 16 | uint32_t(kT.S[(w >> 8) & 255]) << 8 |
         kT.S[w & 255];
}

bool ExpandEncryptKey(const uint8_t* key, int32_t keyBits, KeySchedule& ks) {
  int nk;
  switch (keyBits) {
    case 128:
      nk = 4;
      break;
    case 192:
      nk = 6;
      break;
    case 256:
      nk = 8;
      break;
    default:
      return false;
  }
  // Key words of 4, 6 or 8 give 10, 12 or 14 rounds, plus one more round key for the initial XOR.
  ks.rounds = nk + 6;
  const int total = 4 * (ks.rounds + 1);
  for (int i = 0; i < nk; ++i) ks.rk[i] = LoadBE32(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint32_t temp = ks.rk[i - 1];
    if (i % nk == 0) {
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t(rcon) << 24);
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      // Only 256-bit keys get this extra substitution, halfway through each group of eight words.
      temp = SubWord(temp);
    }
    ks.rk[i] = ks.rk[i - nk] ^ temp;
  }
  return true;
}

// Round keys for the equivalent inverse cipher: reversed order, InvMixColumns on the inner ones.
bool ExpandDecryptKey(const uint8_t* key, int32_t keyBits, KeySchedule& ks) {
  KeySchedule enc;
  if (!ExpandEncryptKey(key, keyBits, enc)) return false;
  ks.rounds = enc.rounds;
  for (int r = 0; r <= ks.rounds; ++r)
    for (int c = 0; c < 4; ++c) {
      uint32_t w = enc.rk[4 * (ks.rounds - r) + c];
      // Td begins with the inverse S-box, so looking up S first cancels it and leaves just the
      // inverse column mixing. The first and last round keys stay as they are, since no mixing
      // lies next to them.
      if (r > 0 && r < ks.rounds)
        w = kT.Td[0][kT.S[w >> 24]] ^ kT.Td[1][kT.S[(w >> 16) & 255]] ^ kT.Td[2][kT.S[(w >> 8) & 255]] ^
            kT.Td[3][kT.S[w & 255]];
      ks.rk[4 * r + c] = w;
    }
  std::memset(&enc, 0, sizeof enc);
  return true;
}

void Wipe(KeySchedule& ks) {
  // Stores through a volatile pointer must be carried out, even though the structure is not read
  // again.
  volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(&ks);
  for (size_t i = 0; i < sizeof ks; ++i) p[i] = 0;
}

// ---- One block ----------------------------------------------------------------------------------

// One block through the round function. The inverse cipher has the same structure with the
// inverse tables and the row shifts running the other way.
template <bool Inverse>
void CryptBlock(const KeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
  const auto& T = Inverse ? kT.Td : kT.Te;
  const uint8_t* box = Inverse ? kT.Si : kT.S;
  // Row 1 of column 0 comes from column 1 when encrypting and from column 3 when decrypting; row 3
  // is the reverse, and row 2 moves by two either way.
  constexpr int k1 = Inverse ? 3 : 1, k3 = Inverse ? 1 : 3;
  const uint32_t* rk = ks.rk;
  uint32_t s[4], t[4];
  // The whole input is loaded before any output is stored, so in and out may be the same array, as
  // the CBC encryption loop relies on.
  for (int j = 0; j < 4; ++j) s[j] = LoadBE32(in + 4 * j) ^ rk[j];
  for (int r = 1; r < ks.rounds; ++r) {
    rk += 4;
    for (int j = 0; j < 4; ++j)
      t[j] = T[0][s[j] >> 24] ^ T[1][(s[(j + k1) & 3] >> 16) & 255] ^ T[2][(s[(j + 2) & 3] >> 8) & 255] ^
             T[3][s[(j + k3) & 3] & 255] ^ rk[j];
    // Each new column reads all four old ones, so the results wait in t until the round is done.
    for (int j = 0; j < 4; ++j) s[j] = t[j];
  }
  rk += 4;
  // The last round has no column mixing, hence the plain box instead of T.
  for (int j = 0; j < 4; ++j)
    StoreBE32(out + 4 * j, (uint32_t(box[s[j] >> 24]) << 24 | uint32_t(box[(s[(j + k1) & 3] >> 16) & 255]) << 16 |
                            uint32_t(box[(s[(j + 2) & 3] >> 8) & 255]) << 8 | box[s[(j + k3) & 3] & 255]) ^
                               rk[j]);
}

bool ValidStringKey(const std::string& Key) { return Key.size() == 16 || Key.size() == 24 || Key.size() == 32; }

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

using BufferCall = int32_t (*)(const uint8_t*, size_t, const uint8_t*, int32_t, uint8_t*, const uint8_t*);

std::string StringCall(BufferCall call, const std::string& Key, const std::string& IV, const std::string& Data) {
  // Partial blocks, unusable keys and short IVs would leave the result undefined (or read past the
  // IV): they give an empty result instead.
  if (Data.empty() || Data.size() % kBlock != 0 || !ValidStringKey(Key) || IV.size() != kBlock) return std::string();
  std::string out(Data.size(), '\0');
  if (call(Bytes(Data), Data.size(), Bytes(Key), int32_t(Key.size() * 8), reinterpret_cast<uint8_t*>(out.data()),
           Bytes(IV)) != 0)
    return std::string();
  return out;
}

}  // namespace

int32_t AESEncryptCBCBuffer(const uint8_t* In, size_t Length, const uint8_t* Key, int32_t KeyBits, uint8_t* Out,
                            const uint8_t* IV) {
  // With Length 0, In and Out may be null, but the key and IV are still required.
  if (Length % kBlock != 0 || !Key || !IV || (Length > 0 && (!In || !Out))) return 1;
  KeySchedule ks;
  if (!ExpandEncryptKey(Key, KeyBits, ks)) return 1;
  // Holds the IV first, then the previous cipher block; working on a copy leaves the caller's IV
  // unchanged.
  uint8_t chain[kBlock];
  std::memcpy(chain, IV, kBlock);
  for (size_t pos = 0; pos < Length; pos += kBlock) {
    for (size_t i = 0; i < kBlock; ++i) chain[i] ^= In[pos + i];
    CryptBlock<false>(ks, chain, chain);
    std::memcpy(Out + pos, chain, kBlock);
  }
  Wipe(ks);
  return 0;
}

int32_t AESDecryptCBCBuffer(const uint8_t* In, size_t Length, const uint8_t* Key, int32_t KeyBits, uint8_t* Out,
                            const uint8_t* IV) {
  if (Length % kBlock != 0 || !Key || !IV || (Length > 0 && (!In || !Out))) return 1;
  KeySchedule ks;
  if (!ExpandDecryptKey(Key, KeyBits, ks)) return 1;
  uint8_t chain[kBlock], cipher[kBlock], plain[kBlock];
  std::memcpy(chain, IV, kBlock);
  for (size_t pos = 0; pos < Length; pos += kBlock) {
    std::memcpy(cipher, In + pos, kBlock);  // kept before Out may overwrite it (in-place use)
    CryptBlock<true>(ks, cipher, plain);
    for (size_t i = 0; i < kBlock; ++i) Out[pos + i] = plain[i] ^ chain[i];
    std::memcpy(chain, cipher, kBlock);
  }
  Wipe(ks);
  return 0;
}

std::string AESEncryptCBC(const std::string& Key, const std::string& IV, const std::string& Data) {
  return StringCall(AESEncryptCBCBuffer, Key, IV, Data);
}

std::string AESDecryptCBC(const std::string& Key, const std::string& IV, const std::string& Data) {
  return StringCall(AESDecryptCBCBuffer, Key, IV, Data);
}

std::string AESEncryptPadded(const std::string& Key, const std::string& Data) {
  // Checked first, because a refused key would otherwise yield the bare IV as the result.
  if (!ValidStringKey(Key)) return std::string();
  // The IV must be unpredictable, so it comes from the system's secure source, never a seeded PRNG.
  std::string iv(kBlock, '\0');
  if (!platform::crypto::RandomBytes(iv.data(), iv.size()))
    throw platform::Exception("No secure random source for the encryption IV");
  // Always 1 to 16: 20 bytes of data get 12, while 16 bytes or none get a full block of 16. The
  // padded text is therefore never empty.
  const size_t pad = kBlock - Data.size() % kBlock;
  std::string padded = Data;
  padded.append(pad, char(pad));
  return iv + AESEncryptCBC(Key, iv, padded);
}

std::string AESDecryptPadded(const std::string& Key, const std::string& Data) {
  if (Data.size() <= kBlock) return std::string();
  std::string plain = AESDecryptCBC(Key, Data.substr(0, kBlock), Data.substr(kBlock));
  if (plain.empty()) return std::string();
  // Through uint8_t, since a signed char of 0x80 or more would turn into a huge size.
  const size_t p = uint8_t(plain.back());
  // This range also keeps the subtraction below from wrapping, as plain holds at least one block
  // here.
  if (p < 1 || p > kBlock) return std::string();
  for (size_t i = plain.size() - p; i < plain.size(); ++i)
    if (uint8_t(plain[i]) != p) return std::string();
  plain.resize(plain.size() - p);
  return plain;
}

}  // namespace engine
