/*
 * Checks the engine's AES functions at three levels: CBC on strings, CBC on raw buffers, and a
 * padded form that carries its own IV. The string calls are compared with published vectors, which
 * lets later tests use them to build or open padded messages by hand. Failure shows up as an empty
 * string from the string calls and as 1 from the buffer calls. The shared plain text, IV and
 * example table are constants that several tests read, so changing one affects more than the
 * vector test.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/core/crypto/AES.h"
#include "tests/support/HexBytes.h"

namespace engine {
namespace {

using qmtest::FromHex;

// NIST SP 800-38A, F.2: the four plain blocks and the IV shared by every CBC example.
const std::string kPlain = FromHex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const std::string kIV = FromHex("000102030405060708090a0b0c0d0e0f");

struct CBCExample {
  const char* name;
  std::string key;
  std::string cipher;
};

// The 128-bit entry must stay first: later tests take kExamples[0].key and pass 128 as its size.
const CBCExample kExamples[] = {
    {"CBC-AES128 (F.2.1/F.2.2)", FromHex("2b7e151628aed2a6abf7158809cf4f3c"),
     FromHex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
             "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7")},
    {"CBC-AES192 (F.2.3/F.2.4)", FromHex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b"),
     FromHex("4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
             "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd")},
    {"CBC-AES256 (F.2.5/F.2.6)", FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"),
     FromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
             "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b")},
};

TEST(AESTest, CBCExamplesOfSP800_38A) {
  for (const auto& e : kExamples) {
    EXPECT_EQ(AESEncryptCBC(e.key, kIV, kPlain), e.cipher) << e.name;
    EXPECT_EQ(AESDecryptCBC(e.key, kIV, e.cipher), kPlain) << e.name;
  }
}

// CBC XORs the first block with the IV, so an all-zero IV leaves it unchanged and the result is
// the bare block cipher's output.
TEST(AESTest, SingleBlockWithZeroIVIsTheFIPS197CipherBlock) {
  const std::string plain = FromHex("00112233445566778899aabbccddeeff");
  const std::string zero(16, '\0');
  const std::string key128 = FromHex("000102030405060708090a0b0c0d0e0f");
  const std::string key256 = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  EXPECT_EQ(AESEncryptCBC(key128, zero, plain), FromHex("69c4e0d86a7b0430d8cdb78070b4c55a"));
  EXPECT_EQ(AESEncryptCBC(key256, zero, plain), FromHex("8ea2b7ca516745bfeafc49904b496089"));
  EXPECT_EQ(AESDecryptCBC(key256, zero, FromHex("8ea2b7ca516745bfeafc49904b496089")), plain);
}

TEST(AESTest, UnusableInputGivesEmptyResult) {
  const std::string key = kExamples[0].key;
  EXPECT_EQ(AESEncryptCBC(key, kIV, ""), "");
  EXPECT_EQ(AESDecryptCBC(key, kIV, ""), "");
  // Not a whole number of blocks: no undefined bytes, just nothing.
  EXPECT_EQ(AESEncryptCBC(key, kIV, kPlain.substr(0, 17)), "");
  // Plain text serves as cipher text here because only its length matters: 15 bytes is not a whole
  // block.
  EXPECT_EQ(AESDecryptCBC(key, kIV, kPlain.substr(0, 15)), "");
  for (size_t keyLength : {0u, 5u, 15u, 17u, 31u, 33u})
    EXPECT_EQ(AESEncryptCBC(std::string(keyLength, 'k'), kIV, kPlain), "") << keyLength;
  EXPECT_EQ(AESEncryptCBC(key, kIV.substr(0, 15), kPlain), "");
  // The IV is 17 bytes while key and data have usable lengths, so the IV alone can cause the
  // refusal.
  EXPECT_EQ(AESDecryptCBC(key, kIV + "x", kPlain), "");
  EXPECT_EQ(AESEncryptPadded("short", "data"), "");
}

TEST(AESTest, BufferCallsReportFailureWithoutWritingAndWorkInPlace) {
  const auto* key = reinterpret_cast<const uint8_t*>(kExamples[0].key.data());
  const auto* iv = reinterpret_cast<const uint8_t*>(kIV.data());
  // The '#' filler makes any write by the two failing calls below visible.
  std::string out(32, '#');
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  const auto* in = reinterpret_cast<const uint8_t*>(kPlain.data());
  // 20 bytes is not a multiple of 16; the next call has a whole block but a key size of 100 bits.
  EXPECT_EQ(AESEncryptCBCBuffer(in, 20, key, 128, o, iv), 1);
  EXPECT_EQ(AESDecryptCBCBuffer(in, 16, key, 100, o, iv), 1);
  EXPECT_EQ(out, std::string(32, '#'));

  std::string buffer = kPlain;
  auto* b = reinterpret_cast<uint8_t*>(buffer.data());
  ASSERT_EQ(AESEncryptCBCBuffer(b, buffer.size(), key, 128, b, iv), 0);
  EXPECT_EQ(buffer, kExamples[0].cipher);
  // In-place decryption overwrites each cipher block that the following block still needs for its
  // XOR, so four blocks exercise the chaining.
  ASSERT_EQ(AESDecryptCBCBuffer(b, buffer.size(), key, 128, b, iv), 0);
  EXPECT_EQ(buffer, kPlain);
  // The buffer calls received a pointer into kIV itself, so chaining state written back through it
  // would show here.
  EXPECT_EQ(kIV, FromHex("000102030405060708090a0b0c0d0e0f"));
}

TEST(AESTest, PaddedLengthsAndRoundTrips) {
  const std::string key16(16, 'K'), key32(32, 'L');
  // The size is a 16-byte IV plus the padded data: empty text gives 16 + 16 = 32, while 16 and 17
  // bytes both pad to 32 and give 48.
  EXPECT_EQ(AESEncryptPadded(key16, "").size(), 32u);
  EXPECT_EQ(AESEncryptPadded(key16, std::string(16, 'a')).size(), 48u);
  EXPECT_EQ(AESEncryptPadded(key16, std::string(17, 'a')).size(), 48u);
  for (const auto& key : {key16, key32})
    for (size_t n = 0; n <= 48; ++n) {
      std::string data;
      // Bytes vary with position and length, so shifted or misplaced data would not compare equal.
      for (size_t i = 0; i < n; ++i) data += char(i * 31 + n);
      EXPECT_EQ(AESDecryptPadded(key, AESEncryptPadded(key, data)), data) << n;
    }
}

TEST(AESTest, PaddedIVsAreFreshAndPaddingIsWholeBlockForAlignedData) {
  const std::string key(16, 'K');
  std::set<std::string> ivs;
  // The first 16 bytes of a sealed message are its IV; the set drops duplicates, so 50 entries
  // mean no repeat.
  for (int i = 0; i < 50; ++i) ivs.insert(AESEncryptPadded(key, "same data").substr(0, 16));
  EXPECT_EQ(ivs.size(), 50u);

  const std::string sealed = AESEncryptPadded(key, std::string(16, 'a'));
  // Plain CBC decryption leaves the padding in place, so it can be inspected.
  const std::string plain = AESDecryptCBC(key, sealed.substr(0, 16), sealed.substr(16));
  EXPECT_EQ(plain.substr(16), std::string(16, '\x10'));
}

TEST(AESTest, PaddedDecryptionRejectsBadInput) {
  const std::string key(16, 'K');
  EXPECT_EQ(AESDecryptPadded(key, ""), "");
  // An IV with no cipher block after it.
  EXPECT_EQ(AESDecryptPadded(key, std::string(16, 'x')), "");
  EXPECT_EQ(AESDecryptPadded(key, std::string(40, 'x')), "");  // not whole blocks after the IV

  // Padding bytes of 0, 17 or mixed values are refused.
  for (const std::string& block : {std::string(16, '\0'), std::string(16, '\x11'), std::string(15, 'a') + "\x02"}) {
    // Sealed by hand, because AESEncryptPadded would append valid padding of its own. In the mixed
    // block the last byte claims two padding bytes, but the one before it is 'a'.
    const std::string sealed = kIV + AESEncryptCBC(key, kIV, block);
    EXPECT_EQ(AESDecryptPadded(key, sealed), "");
  }
  // A padding that fills the whole block gives an empty text; a valid short one is removed.
  EXPECT_EQ(AESDecryptPadded(key, kIV + AESEncryptCBC(key, kIV, std::string(16, '\x10'))), "");
  EXPECT_EQ(AESDecryptPadded(key, kIV + AESEncryptCBC(key, kIV, std::string(13, 'z') + "\x03\x03\x03")),
            std::string(13, 'z'));

  // A wrong key almost always leaves garbage that fails the padding check.
  int accepted = 0;
  for (int i = 0; i < 20; ++i) {
    // Built with a fixed IV so the outcome does not depend on the random source.
    const std::string text = "confidential text " + std::to_string(i);
    // "confidential text 0" has 19 bytes, so pad is 16 - 3 = 13 and the total is 32.
    const size_t pad = 16 - text.size() % 16;
    const std::string sealed = kIV + AESEncryptCBC(key, kIV, text + std::string(pad, char(pad)));
    ASSERT_EQ(AESDecryptPadded(key, sealed), text);
    if (!AESDecryptPadded(std::string(16, 'W'), sealed).empty()) ++accepted;
  }
  // Garbage can end in valid padding by chance, about 1 time in 256 through a final byte of 1, so
  // a few acceptances are tolerated.
  EXPECT_LE(accepted, 2);
}

}  // namespace
}  // namespace engine
