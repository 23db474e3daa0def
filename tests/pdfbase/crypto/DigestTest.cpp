/*
 * Checks the MD5, SHA-1 and SHA-2 functions against published digests, written in hex so that a
 * failure is readable. MD5 gets further tests because it is also offered in steps: MD5Init sets up
 * a context, MD5Update adds data in pieces of any size, and MD5Final gives the digest and clears
 * the context. The whole-string and stream forms must agree with each other for data that is not
 * empty.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pdfbase/crypto/Digest.h"
#include "platform/rtl/Classes.h"
#include "tests/support/HexBytes.h"

namespace pdfbase {
namespace {

using qmtest::ToHex;

std::string MD5Hex(const std::string& data) {
  TMD5Digest d;
  MD5Digest(data, d);
  return MD5DigestToHex(d);
}

struct Known {
  std::string message;
  const char* hex;
};

TEST(MD5Test, RFC1321TestSuite) {
  const Known cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Each message goes through both one-call forms, so the two cannot drift apart.
  for (const auto& c : cases) {
    EXPECT_EQ(MD5Hex(c.message), c.hex) << c.message;
    TMD5Digest d;
    MD5OfString(c.message, d);
    EXPECT_EQ(MD5DigestToHex(d), c.hex) << c.message;
  }
}

// MD5 works on 64-byte blocks and appends one marker byte and an 8-byte count: 55 + 1 + 8 = 64
// just fits, 56 does not. The same edge comes back one block later, where 119 bytes still end in
// the second block and 120 need a third.
TEST(MD5Test, PaddingBoundaries) {
  // 55 bytes fit the count into the last block; 56 to 63 need a second one.
  const std::pair<size_t, const char*> cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
      {63, "b06521f39153d618550606be297466d5"},  {64, "014842d480b571495a4a0363793f7367"},
      {65, "c743a45e0d2e6a95cb859adae0248435"},  {119, "8a7bd0732ed6a28ce75f6dabc90e1613"},
      {120, "5f61c0ccad4cac44c75ff505e1f1e537"}, {1000000, "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& [n, hex] : cases) EXPECT_EQ(MD5Hex(std::string(n, 'a')), hex) << n;
}

TEST(MD5Test, IncrementalUpdatesMatchOneShot) {
  std::string data;
  // The cast wraps at 256, and since 7 is odd any 256 bytes in a row hold each value once, zero
  // and the high ones included.
  for (int i = 0; i < 1000; ++i) data += char(i * 7 + 3);
  const std::string expected = MD5Hex(data);
  // Steps of 63 and 65 shift the place in the block a little with each call, 64 hits the block
  // edge exactly, and 127 and 500 mix whole blocks with leftovers. The last piece is cut to what
  // remains.
  for (size_t step : {1u, 3u, 63u, 64u, 65u, 127u, 500u}) {
    TMD5Context c;
    MD5Init(c);
    for (size_t pos = 0; pos < data.size(); pos += step)
      MD5Update(c, data.data() + pos, uint32_t(std::min(step, data.size() - pos)));
    TMD5Digest d;
    MD5Final(c, d);
    EXPECT_EQ(MD5DigestToHex(d), expected) << step;
  }
}

TEST(MD5Test, InitStateAndFinalWipesContext) {
  TMD5Context c;
  MD5Init(c);
  EXPECT_EQ(c.State[0], 0x67452301u);
  EXPECT_EQ(c.State[1], 0xEFCDAB89u);
  EXPECT_EQ(c.State[2], 0x98BADCFEu);
  EXPECT_EQ(c.State[3], 0x10325476u);
  MD5Update(c, "secret", 6);
  // The count is kept in bits, so 6 bytes give 48.
  EXPECT_EQ(c.Count[0], 48u);
  TMD5Digest d;
  MD5Final(c, d);
  TMD5Context zero;
  // Clearing by memset sets any padding bytes too, which the byte comparison below relies on. The
  // context must come out of MD5Final zeroed because its buffer held part of the message.
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);
}

TEST(MD5Test, DigestToStringKeepsZeroBytes) {
  TMD5Digest d{};
  d[3] = 0xAB;
  // The digest is binary, so the string has to be built by length; stopping at the first zero byte
  // would leave it empty here.
  const std::string s = MD5DigestToString(d);
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s[0], '\0');
  EXPECT_EQ(uint8_t(s[3]), 0xAB);
  EXPECT_EQ(MD5DigestToHex(d), "000000ab000000000000000000000000");
}

TEST(MD5Test, OfStreamReadsFromStartAndIsEmptyForEmptyStream) {
  platform::TMemoryStream empty;
  // An empty stream gives an empty string, not the MD5 of an empty message, so callers can tell
  // the two results apart by length.
  EXPECT_EQ(MD5OfStream(empty), "");

  platform::TMemoryStream s;
  const std::string data(200000, 'q');
  s.WriteString(data);
  s.SetPosition(5);  // the digest covers the whole stream, not just the rest
  TMD5Digest d;
  MD5Digest(data, d);
  EXPECT_EQ(MD5OfStream(s), MD5DigestToString(d));
}

TEST(SHA1Test, KnownAnswers) {
  // The last message is 56 bytes long, so its padding spills into a second block, which the two
  // shorter ones do not reach.
  const std::pair<std::string, const char*> cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"}};
  for (const auto& [text, want] : cases) {
    TSHA1Digest d;
    SHA1Digest(text.data(), text.size(), d);
    EXPECT_EQ(ToHex(d.data(), 20), want) << text;
  }
}

TEST(SHA2Test, KnownAnswers) {
  // Both long messages are sized to need a second block. 56 bytes leave no room for the 8-byte
  // count in a 64-byte block, and 112 bytes leave none for the 16-byte count in the 128-byte
  // blocks of SHA-384 and SHA-512.
  const std::string two256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string two512 =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
      "u";
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  TSHA256Digest d256;
  SHA256Digest(std::vector<uint8_t>{}, d256);
  EXPECT_EQ(ToHex(d256.data(), 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  SHA256Digest(bytes("abc"), d256);
  EXPECT_EQ(ToHex(d256.data(), 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  SHA256Digest(bytes(two256), d256);
  EXPECT_EQ(ToHex(d256.data(), 32), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

  TSHA384Digest d384;
  SHA384Digest(std::vector<uint8_t>{}, d384);
  EXPECT_EQ(ToHex(d384.data(), 48),
            "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b");
  SHA384Digest(bytes("abc"), d384);
  EXPECT_EQ(ToHex(d384.data(), 48),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
  // This call takes a pointer and a length, unlike the vector form used around it.
  SHA384Digest(two512.data(), two512.size(), d384);
  EXPECT_EQ(ToHex(d384.data(), 48),
            "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039");

  TSHA512Digest d512;
  SHA512Digest(std::vector<uint8_t>{}, d512);
  EXPECT_EQ(
      ToHex(d512.data(), 64),
      "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd4741"
      "7a81a538327af927da3e");
  SHA512Digest(bytes("abc"), d512);
  EXPECT_EQ(
      ToHex(d512.data(), 64),
      "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643c"
      "e80e2a9ac94fa54ca49f");
  SHA512Digest(bytes(two512), d512);
  EXPECT_EQ(
      ToHex(d512.data(), 64),
      "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd"
      "26545e96e55b874be909");
}

}  // namespace
}  // namespace pdfbase
