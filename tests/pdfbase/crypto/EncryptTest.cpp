/*
 * Runs RC4 over published vectors and over the limits of its key. One function both enciphers and
 * deciphers, since RC4 XORs the data with a key stream that depends on the key alone. Keys and
 * data are strings that may hold zero bytes, so their length counts and not a terminator.
 */
#include <gtest/gtest.h>

#include "pdfbase/crypto/Encrypt.h"
#include "tests/support/HexBytes.h"

namespace pdfbase {
namespace {

using qmtest::FromHex;

TEST(RC4Test, PublishedVectors) {
  struct Case {
    std::string key, plain, cipherHex;
  };
  const Case cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
      // RFC 6229, key stream at offset 0 for a 40-bit and a 128-bit key (zero plain text).
      {FromHex("0102030405"), std::string(32, '\0'),
       "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
      {FromHex("0102030405060708090a0b0c0d0e0f10"), std::string(32, '\0'),
       "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RC4Crypt(c.key, c.plain), FromHex(c.cipherHex)) << c.key;
    EXPECT_EQ(RC4Crypt(c.key, FromHex(c.cipherHex)), c.plain) << c.key;
  }
}

TEST(RC4Test, EmptyDataOrKeyGiveEmptyResult) {
  EXPECT_EQ(RC4Crypt("key", ""), "");
  EXPECT_EQ(RC4Crypt("", "data"), "");  // no key stream exists for an empty key
}

TEST(RC4Test, OnlyFirst256KeyBytesCount) {
  std::string key(256, '\0');
  // The key starts with a zero byte, and as 13 is odd its 256 bytes are all different.
  for (int i = 0; i < 256; ++i) key[i] = char(i * 13);
  const std::string data(300, 'x');
  EXPECT_EQ(RC4Crypt(key, data), RC4Crypt(key + "tail bytes", data));
  EXPECT_EQ(RC4Crypt(key, RC4Crypt(key, data)), data);
}

}  // namespace
}  // namespace pdfbase
