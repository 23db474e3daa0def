// Key derivations and password checks against Encrypt dictionaries of files made by qpdf
// (user password "u1", owner password "o1"); the expected file keys are those qpdf reports.
#include "engine/core/VarnettePDFLibraryDocumentSecurity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns pairs of hex digits into bytes; an odd last digit is ignored, and std::stoi throws on a
// pair that does not start with a hex digit.
std::string Hex(const std::string& h) {
  std::string r;
  for (size_t i = 0; i + 1 < h.size(); i += 2) r.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return r;
}

std::string ToHex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string r;
  // The bytes are read as unsigned char because a negative char would shift to an index before the
  // digit table.
  for (unsigned char c : s) {
    r.push_back(d[c >> 4]);
    r.push_back(d[c & 15]);
  }
  return r;
}

// The first file identifier, shared by the RC4 and AES-128 cases. It goes into their key
// derivation, so the expected keys hold only together with this value.
const char* kID0 = "8ebf2018cb18810b2c88bdd4e7324774";

struct RC4Case {
  const char* name;
  int R, KeyLength;
  bool encryptMetadata;
  const char* O;
  const char* U;
  const char* user;
  const char* owner;
  const char* key;
};

// Fills the fields the older, MD5-based revisions need. O, U and the identifier are turned from
// hex into raw bytes, as the checks work on bytes.
engine::TPDFSecurityParams Params(const RC4Case& c) {
  engine::TPDFSecurityParams p;
  p.R = c.R;
  p.KeyLength = c.KeyLength;
  // Bits to bytes: 40 gives 5 and 128 gives 16, which matches the 10 and 32 hex digits of the
  // expected keys.
  p.KeyBytes = c.KeyLength / 8;
  // False only for the 40-bit revision 2 case; the other two cases take the extra rounds.
  p.ExtraRounds = c.R >= 3 || c.KeyLength != 40;
  p.O = Hex(c.O);
  p.U = Hex(c.U);
  // The permission bits are part of the key derivation, so another value here would change each
  // key and make the passwords fail.
  p.P = -4;
  p.ID0 = Hex(kID0);
  p.EncryptMetadata = c.encryptMetadata;
  return p;
}

// The third case differs in two ways: its metadata is left unencrypted, which alters the derived
// key at revision 4, and its user password is empty, so the file opens without one.
const RC4Case kRC4Cases[] = {
    {"rc4-40-r2", 2, 40, true, "c6ffd1078f62878bdc0262083006181690ea14eee7431bf2c7beb4c542c4b8fd",
     "aa51213012cd69865b7238f5239e73dada241a7d3d59338771db62d8738efffb", "u1", "o1", "e58c58ed08"},
    {"rc4-128-r3", 3, 128, true, "21509ea971b71b91cc59614bb095626b99a4bab504b598eac62f5febbcb6e41e",
     "436c052a410c8a2175bb631e5e190c880122456a91bae5134273a6db134c87c4", "u1", "o1",
     "096850e3b91233c69697d32f98b7b403"},
    {"aes128-clear-metadata", 4, 128, false, "7cdef848719cdfa522184b1d01399c99b682942dd46b7602d7a3d919711be937",
     "77750a5625546eb71e22b9948cb1fdd10122456a91bae5134273a6db134c87c4", "", "o1",
     "d033f7964d3bf770f5cd944303fe9423"},
};

TEST(DocumentSecurity, RC4AndAES128PasswordsGiveTheFileKey) {
  for (const RC4Case& c : kRC4Cases) {
    SCOPED_TRACE(c.name);
    const engine::TPDFSecurityParams p = Params(c);
    std::string key;
    EXPECT_TRUE(engine::CheckRC4UserPassword(p, c.user, key));
    EXPECT_EQ(ToHex(key), c.key);
    // Emptied so that the owner check has to supply the key itself and cannot pass on the one left
    // by the user check.
    key.clear();
    EXPECT_TRUE(engine::CheckRC4OwnerPassword(p, c.owner, key));
    EXPECT_EQ(ToHex(key), c.key);
    EXPECT_FALSE(engine::CheckRC4UserPassword(p, "wrong", key));
    EXPECT_FALSE(engine::CheckRC4OwnerPassword(p, "wrong", key));
    // The owner password is no user password and the other way round (both differ here).
    EXPECT_FALSE(engine::CheckRC4UserPassword(p, c.owner, key));
  }
}

struct AES256Case {
  const char* name;
  int R;
  const char* O;
  const char* U;
  const char* OE;
  const char* UE;
  const char* key;
};

// O and U are 48 bytes each: a 32-byte hash followed by two 8-byte salts, one for checking the
// password and one for unwrapping the key. OE and UE are 32 bytes and hold the same file key,
// wrapped once for each password.
const AES256Case kAES256Cases[] = {
    {"aes256-r6", 6,
     "4ec07d08aea9975b8af850eb6a6eb7811b2737eebe4e57c21b5404f2a894dbe9b0876a9d8711c24219291ba8b2a75f3b",
     "fd386036a9d503b58c3e0ad679be52954caec2716a12db8af643ab25c201e30ec52926c410a3177bc76b095fedeb5180",
     "07fa89e5cb151dae5fa0e7cb112e845de7910881a13448e073c7c778565a95f0",
     "541f57fc98ba1e2ca2c9fabbe4e886580a63168bbb1698d69a79ee7ff8dab608",
     "3a6b99c137fd17d8630f887cd7e0ea44f930fdc6741e8ee4af0d0dbb2754fb70"},
    {"aes256-r5", 5,
     "1c295d0a6ddbd913a75a04f73a324812a424ff90d0707555d788a05a870e154a18bc36fee718f4ec3ef0e69d488c36da",
     "85f2b488896068379162628582881067b6c83c435ec28056bde5f84851690274f1d53ebc14486326c4253be42a12302d",
     "c23b3b5cd778a4b7b10e8a582c46a18d285706df1c1ab2cfcf575807731b0968",
     "b3d7f11bbf3752ce864ea5459a16943022b1025d2c5445f13df8e365a34d4fbd",
     "c2a08d6157c43d459d771b0494406567368d04f73afed7e7a99645d015563f93"},
};

TEST(DocumentSecurity, AES256PasswordsGiveTheFileKey) {
  for (const AES256Case& c : kAES256Cases) {
    SCOPED_TRACE(c.name);
    // No permissions, identifier or key length are set: here the file key is unwrapped from OE or
    // UE, not derived from those values.
    engine::TPDFSecurityParams p;
    p.R = c.R;
    p.O = Hex(c.O);
    p.U = Hex(c.U);
    p.OE = Hex(c.OE);
    p.UE = Hex(c.UE);
    std::string key;
    EXPECT_TRUE(engine::CheckAES256UserPassword(p, "u1", key));
    EXPECT_EQ(ToHex(key), c.key);
    EXPECT_TRUE(engine::CheckAES256OwnerPassword(p, "o1", key));
    EXPECT_EQ(ToHex(key), c.key);
    // The passwords are swapped on purpose: each check must accept only its own kind, even when
    // the other password is right for the file.
    EXPECT_FALSE(engine::CheckAES256UserPassword(p, "o1", key));
    EXPECT_FALSE(engine::CheckAES256OwnerPassword(p, "u1", key));
    EXPECT_FALSE(engine::CheckAES256UserPassword(p, "", key));
  }
}

TEST(DocumentSecurity, ShortEntriesFailWithoutReadingPastThem) {
  engine::TPDFSecurityParams p;
  p.R = 6;
  // 5 bytes where the AES-256 check expects 48, and an empty O. Both checks must see the length
  // before taking a hash or salt out of the entry. The empty password is used because it is a real
  // candidate, as the third RC4 case shows.
  p.U = "short";
  p.O = "";
  std::string key;
  EXPECT_FALSE(engine::CheckAES256UserPassword(p, "", key));
  EXPECT_FALSE(engine::CheckAES256OwnerPassword(p, "", key));
  // The same short entries now go through the older checks. Params is not used here, so KeyLength
  // and KeyBytes have to be set to agree by hand.
  p.R = 3;
  p.KeyLength = 128;
  p.KeyBytes = 16;
  EXPECT_FALSE(engine::CheckRC4UserPassword(p, "", key));
  EXPECT_FALSE(engine::CheckRC4OwnerPassword(p, "", key));
}

TEST(DocumentSecurity, ObjectKeys) {
  const std::string fileKey = Hex("096850e3b91233c69697d32f98b7b403");
  // An object key is the file key's length plus 5 bytes, at most 16: 16 + 5 is cut to 16, while
  // the 5-byte key below gives 10.
  EXPECT_EQ(engine::ComputeObjectKey(fileKey, 7, 0, false).size(), 16u);
  // The last argument selects the AES form, which mixes in extra bytes, so the same object gets
  // another key than under RC4.
  EXPECT_NE(engine::ComputeObjectKey(fileKey, 7, 0, false), engine::ComputeObjectKey(fileKey, 7, 0, true));
  EXPECT_EQ(engine::ComputeObjectKey(Hex("e58c58ed08"), 1, 0, false).size(), 10u);
  // Only the low three bytes of the number take part.
  EXPECT_EQ(engine::ComputeObjectKey(fileKey, 0x01000007, 0, false), engine::ComputeObjectKey(fileKey, 7, 0, false));
}

TEST(DocumentSecurity, PasswordTexts) {
  EXPECT_EQ(engine::WideToSecurityCodePage(u"h\u00f4tel"), "h\xf4tel");
  // The euro sign has a byte in the code page, 0x80; the Greek omega has none and becomes "?".
  EXPECT_EQ(engine::WideToSecurityCodePage(u"\u20ac\u03a9"), "\x80?");
  EXPECT_EQ(engine::WideToSecurityUTF8(u"\u00e6\u00f8\u00e5"), "\xc3\xa6\xc3\xb8\xc3\xa5");
  // The limit of 127 counts bytes of the UTF-8 result, not characters; with plain "a" the two are
  // the same.
  EXPECT_EQ(engine::WideToSecurityUTF8(std::u16string(200, u'a')).size(), 127u);
  // The result is exactly 32 bytes either way: a longer password is cut, and an empty one is made
  // up of padding alone.
  EXPECT_EQ(engine::PadSecurityPassword(std::string(40, 'x')), std::string(32, 'x'));
  EXPECT_EQ(engine::PadSecurityPassword("").size(), 32u);
}

}  // namespace
