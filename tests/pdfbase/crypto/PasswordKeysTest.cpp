// Key derivations and password checks of revisions 2 to 4 against Encrypt dictionaries of files made
// by qpdf (user password "u1", owner password "o1"); the expected file keys are those qpdf reports.
#include <gtest/gtest.h>

#include <string>

#include "pdfbase/crypto/PasswordKeys.h"
#include "tests/support/HexBytes.h"

using namespace pdfbase;

namespace {

std::string Hex(const std::string& h) { return qmtest::FromHex(h); }
std::string ToHex(const std::string& s) { return qmtest::ToHex(s); }

// The cases share this one file ID, which takes part in deriving the file key.
const char* kID0 = "8ebf2018cb18810b2c88bdd4e7324774";

// O, U and key are hex text, while user and owner are the passwords as typed. KeyLength is in
// bits.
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

TPDFSecurityParams Params(const RC4Case& c) {
  TPDFSecurityParams p;
  p.R = c.R;
  p.KeyLength = c.KeyLength;
  p.KeyBytes = c.KeyLength / 8;
  // The extra rounds are left out for a 40-bit key at revision 2 alone, which is the first case of
  // the table.
  p.ExtraRounds = c.R >= 3 || c.KeyLength != 40;
  p.O = Hex(c.O);
  p.U = Hex(c.U);
  // As 32 bits this is FFFFFFFC. The permissions are hashed into the file key, so another value
  // would make the right passwords fail.
  p.P = -4;
  p.ID0 = Hex(kID0);
  p.EncryptMetadata = c.encryptMetadata;
  return p;
}

const RC4Case kRC4Cases[] = {
    {"rc4-40-r2", 2, 40, true, "c6ffd1078f62878bdc0262083006181690ea14eee7431bf2c7beb4c542c4b8fd",
     "aa51213012cd69865b7238f5239e73dada241a7d3d59338771db62d8738efffb", "u1", "o1", "e58c58ed08"},
    {"rc4-128-r3", 3, 128, true, "21509ea971b71b91cc59614bb095626b99a4bab504b598eac62f5febbcb6e41e",
     "436c052a410c8a2175bb631e5e190c880122456a91bae5134273a6db134c87c4", "u1", "o1",
     "096850e3b91233c69697d32f98b7b403"},
    {"aes128-clear-metadata", 4, 128, false, "7cdef848719cdfa522184b1d01399c99b682942dd46b7602d7a3d919711be937",
     "77750a5625546eb71e22b9948cb1fdd10122456a91bae5134273a6db134c87c4", "", "o1", "d033f7964d3bf770f5cd944303fe9423"},
};

TEST(PasswordKeys, RC4AndAES128PasswordsGiveTheFileKey) {
  for (const RC4Case& c : kRC4Cases) {
    SCOPED_TRACE(c.name);
    const TPDFSecurityParams p = Params(c);
    std::string key;
    EXPECT_TRUE(CheckRC4UserPassword(p, c.user, key));
    EXPECT_EQ(ToHex(key), c.key);
    // Cleared so that the owner check has to produce the key itself and cannot pass on what the
    // user check left behind.
    key.clear();
    EXPECT_TRUE(CheckRC4OwnerPassword(p, c.owner, key));
    EXPECT_EQ(ToHex(key), c.key);
    EXPECT_FALSE(CheckRC4UserPassword(p, "wrong", key));
    EXPECT_FALSE(CheckRC4OwnerPassword(p, "wrong", key));
    // The owner password is no user password and the other way round (both differ here).
    EXPECT_FALSE(CheckRC4UserPassword(p, c.owner, key));
  }
}

TEST(PasswordKeys, ShortEntriesFailWithoutReadingPastThem) {
  // O stays empty and U holds 5 bytes, fewer than either check has to compare or decipher, so both
  // must refuse by length.
  TPDFSecurityParams p;
  p.R = 3;
  p.KeyLength = 128;
  p.KeyBytes = 16;
  p.U = "short";
  std::string key;
  EXPECT_FALSE(CheckRC4UserPassword(p, "", key));
  EXPECT_FALSE(CheckRC4OwnerPassword(p, "", key));
}

TEST(PasswordKeys, ObjectKeys) {
  const std::string fileKey = Hex("096850e3b91233c69697d32f98b7b403");
  // An object key is 5 bytes longer than the file key but at most 16, the size of an MD5 digest:
  // 16 + 5 is cut to 16, and the 5-byte key below gives 10.
  EXPECT_EQ(ComputeObjectKey(fileKey, 7, 0, false).size(), 16u);
  EXPECT_NE(ComputeObjectKey(fileKey, 7, 0, false), ComputeObjectKey(fileKey, 7, 0, true));
  EXPECT_EQ(ComputeObjectKey(Hex("e58c58ed08"), 1, 0, false).size(), 10u);
  // Only the low three bytes of the number take part.
  EXPECT_EQ(ComputeObjectKey(fileKey, 0x01000007, 0, false), ComputeObjectKey(fileKey, 7, 0, false));
}

TEST(PasswordKeys, PasswordTexts) {
  // The result has one byte per character: the euro sign has a place at 80 hex, while the Greek
  // letter has none and turns into a question mark.
  EXPECT_EQ(WideToSecurityCodePage(u"h\u00f4tel"), "h\xf4tel");
  EXPECT_EQ(WideToSecurityCodePage(u"\u20ac\u03a9"), "\x80?");
  // Padding yields exactly 32 bytes both ways, cutting a longer password and filling up a shorter
  // one.
  EXPECT_EQ(PadSecurityPassword(std::string(40, 'x')), std::string(32, 'x'));
  EXPECT_EQ(PadSecurityPassword("").size(), 32u);
}

}  // namespace

namespace pdfbase {
namespace {

TEST(OwnerEntry, OpensWithEitherPasswordAtBothRevisions) {
  for (int R : {2, 3}) {
    TPDFSecurityParams P;
    P.R = R;
    SetSecurityKeySize(P, R == 2 ? 40 : 128, false);
    P.P = -3904;
    P.ID0 = std::string(16, '\x11');
    // The order matters: the file key takes in P, ID0 and O, so O must be set before
    // ComputeRC4FileKey runs, and U is then made from that key. Filling O later would leave a U
    // that no password matches.
    P.O = ComputeOwnerEntry(P, "owner", "user");
    P.U = ComputeUserEntry(P, ComputeRC4FileKey(P, "user"));
    std::string Key, OwnerKey;
    EXPECT_TRUE(CheckRC4UserPassword(P, "user", Key)) << R;
    EXPECT_TRUE(CheckRC4OwnerPassword(P, "owner", OwnerKey)) << R;
    // The owner password leads back to the user password and so to the same file key.
    EXPECT_EQ(Key, OwnerKey);
    EXPECT_FALSE(CheckRC4OwnerPassword(P, "user", OwnerKey));
    // An empty owner password stands for the user password.
    EXPECT_EQ(ComputeOwnerEntry(P, "", "user"), ComputeOwnerEntry(P, "user", "user"));
  }
}

}  // namespace
}  // namespace pdfbase
