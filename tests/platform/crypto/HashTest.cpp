/*
 * Feeds the hash classes known messages, in one piece, in several and with empty pieces, and
 * compares the digests with published values. Update gathers the message, Final writes the digest
 * and starts over, and Init drops what was gathered.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/Hash.h"
#include "tests/support/HexBytes.h"

namespace platform::crypto {
namespace {

using qmtest::ToHex;

TEST(HashTest, SizesAndKnownAnswerFedInPieces) {
  TDCP_sha256 h256;
  TDCP_sha384 h384;
  TDCP_sha512 h512;
  EXPECT_EQ(h256.HashSize(), 256);
  EXPECT_EQ(h384.HashSize(), 384);
  EXPECT_EQ(h512.HashSize(), 512);
  // HashSize counts bits, so 512 means 64 bytes, room for the largest digest here.
  uint8_t d[64];
  h256.Update("a", 1);
  h256.Update("", 0);
  h256.Update("bc", 2);
  h256.Final(d);
  EXPECT_EQ(ToHex(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Final starts a new message, so the object is reusable.
  h256.Final(d);
  // Nothing was fed since the last Final, so this is the SHA-256 of the empty message.
  EXPECT_EQ(ToHex(d, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  h512.Update("abc", 3);
  h512.Init();  // discards what was fed
  h512.Update("abc", 3);
  h512.Final(d);
  EXPECT_EQ(
      ToHex(d, 64),
      "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643c"
      "e80e2a9ac94fa54ca49f");
  const std::string million(1000000, 'a');
  // Makes 244 pieces of 4096 bytes and a last one of 576, which ends in the middle of a 128-byte
  // block.
  for (size_t pos = 0; pos < million.size(); pos += 4096)
    h384.Update(million.data() + pos, std::min<size_t>(4096, million.size() - pos));
  h384.Final(d);
  EXPECT_EQ(ToHex(d, 48),
            "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985");
}

TEST(HashTest, Sha1OfAbc) {
  TDCP_hash h(THashAlgorithm::SHA1);
  EXPECT_EQ(h.HashSize(), 160);
  uint8_t d[20];
  h.Update("abc", 3);
  h.Final(d);
  EXPECT_EQ(ToHex(d, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace platform::crypto
