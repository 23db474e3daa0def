// PKCS#12 files made here with the openssl command (no key or certificate is kept in the tree) are
// read in memory; what they cannot give comes back as a reason, never an exception; signatures are
// checked by `openssl cms` as the oracle.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/crypto/Pkcs7.h"
#include "tests/support/TestSupport.h"

namespace platform::crypto {
namespace {

using qmtest::ReadFile;

using qmtest::WriteFile;

// Holds characters that take two and three bytes in UTF-8. The same text in a single-byte encoding
// is another password, which FilesThatDoNotOpenGiveAReason checks.
const std::string kNonAscii = "P\u00e4ssw\u00f6rd \u20ac";

// Keys, certificates and PFX files for the whole suite, made once.
class Pkcs7Test : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the first test of the suite. Without the openssl command Dir
  // stays null, and SetUp then skips each test.
  static void SetUpTestSuite() {
    if (!qmtest::HaveTool("openssl")) return;
    Dir = new qmtest::TempDir();
    const auto P = [](const char* Name) { return (*Dir / Name).string(); };
    const auto Ok = [](const std::vector<std::string>& Argv) {
      const auto R = qmtest::Run(Argv, 120);
      // A failed command is reported but does not stop the setup; Argv[1] names the openssl
      // subcommand that failed.
      EXPECT_EQ(R.exitCode, 0) << Argv[1] << " " << R.err;
    };
    // The certificate is self-signed, so it can later serve as its own authority in -CAfile. With
    // -nodes the key is stored unencrypted, and the exports below need no passphrase for it.
    Ok({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", P("key.pem"), "-out", P("cert.pem"),
        "-days", "2", "-subj", "/CN=Test Signer/OU=Unit/O=Org"});
    // Has no common name, so the display name must fall back to the unit, "Only Unit", and not to
    // the organisation.
    Ok({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", P("key2.pem"), "-out", P("nocn.pem"),
        "-days", "2", "-subj", "/OU=Only Unit/O=Org"});
    const auto Export = [&](const char* Out, const char* Cert, const char* Key, const std::string& Password,
                            std::vector<std::string> Extra) {
      std::vector<std::string> A = {"openssl", "pkcs12",   "-export",         "-in", P(Cert), "-out",
                                    P(Out),    "-passout", "pass:" + Password};
      // A null Key leaves out -inkey; such a call has to pass -nokeys as well, or the export fails
      // for want of a private key.
      if (Key) A.insert(A.end(), {"-inkey", P(Key)});
      A.insert(A.end(), Extra.begin(), Extra.end());
      Ok(A);
    };
    Export("good.pfx", "cert.pem", "key.pem", "secret", {});
    // The -legacy switch picks the old encryption algorithms, which OpenSSL 3 keeps in a separate
    // provider.
    Export("legacy.pfx", "cert.pem", "key.pem", "secret", {"-legacy"});
    Export("nonascii.pfx", "cert.pem", "key.pem", kNonAscii, {});
    Export("empty.pfx", "cert.pem", "key.pem", "", {});
    Export("nokey.pfx", "cert.pem", nullptr, "secret", {"-nokeys"});
    Export("nocn.pfx", "nocn.pem", "key2.pem", "secret", {});
    // A second certificate without its key: the one with the key is chosen.
    Export("iter.pfx", "cert.pem", "key.pem", "secret", {"-iter", "65536"});
    // Without a MAC there is no MAC count to stop at, so the limit must also hold for the count of
    // the encrypted parts.
    Export("iternomac.pfx", "cert.pem", "key.pem", "secret", {"-iter", "65536", "-nomac"});
    Export("two.pfx", "cert.pem", "key.pem", "secret", {"-certfile", P("nocn.pem")});
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override {
    if (!Dir) GTEST_SKIP() << "the openssl command is not installed";
  }
  static std::string Path(const char* Name) { return (*Dir / Name).string(); }
  // Gives null both when the file does not open and when no certificate in it has a key, so a test
  // asserts on the result before using it.
  static PCertificate Signer(const char* File = "good.pfx", const std::string& Password = "secret") {
    auto Store = TCertificateStore::OpenPfxFile(Path(File), Password);
    return Store ? Store->FirstWithPrivateKey() : nullptr;
  }

  // A pointer, so that null can tell SetUp that nothing was made.
  static qmtest::TempDir* Dir;
};
qmtest::TempDir* Pkcs7Test::Dir = nullptr;

TEST_F(Pkcs7Test, FilesThatOpen) {
  struct TCase {
    const char* File;
    std::string Password;
    const char* Name;
    size_t Certificates;
  } Cases[] = {
      {"good.pfx", "secret", "Test Signer", 1},      {"legacy.pfx", "secret", "Test Signer", 1},
      {"nonascii.pfx", kNonAscii, "Test Signer", 1}, {"empty.pfx", "", "Test Signer", 1},
      {"nocn.pfx", "secret", "Only Unit", 1},        {"two.pfx", "secret", "Test Signer", 2},
  };
  for (const auto& C : Cases) {
    // Starts as a failure so that the check for Ok below passes only if the call itself wrote it.
    TPfxResult R = TPfxResult::Damaged;
    const auto Store = TCertificateStore::OpenPfxFile(Path(C.File), C.Password, &R);
    ASSERT_NE(Store, nullptr) << C.File << ": " << PfxResultText(R);
    EXPECT_EQ(R, TPfxResult::Ok);
    EXPECT_EQ(Store->Certificates().size(), C.Certificates) << C.File;
    const PCertificate S = Store->FirstWithPrivateKey();
    ASSERT_NE(S, nullptr) << C.File;
    EXPECT_EQ(S->SimpleDisplayName(), C.Name) << C.File;
    EXPECT_FALSE(S->Der().empty());
  }
}

TEST_F(Pkcs7Test, LegacyAlgorithmsStayOutOfTheProcessDefault) {
  // Opening the legacy file first makes sure that whatever it needs has been loaded before the
  // default context is asked.
  ASSERT_NE(Signer("legacy.pfx"), nullptr);
  // The null first argument means the process-wide default library context. RC2-40 must not be
  // found there, or opening one old file would change what the rest of the process accepts.
  EVP_CIPHER* Rc2 = EVP_CIPHER_fetch(nullptr, "RC2-40-CBC", nullptr);
  EXPECT_EQ(Rc2, nullptr);
  EVP_CIPHER_free(Rc2);
}

TEST_F(Pkcs7Test, FilesThatDoNotOpenGiveAReason) {
  const std::string Good = ReadFile(Path("good.pfx"));
  std::string Flipped = Good;
  // Changes one byte in the middle. What it hits depends on the freshly made file, so the case
  // accepts any of three reasons.
  Flipped[Flipped.size() / 2] ^= 0x5A;
  WriteFile(*Dir / "empty.bin", "");
  WriteFile(*Dir / "text.bin", "%PDF-1.4 this is no PKCS#12 file");
  // Begins with a good file, so only its size can be the ground for refusal.
  WriteFile(*Dir / "big.pfx", Good + std::string(2 * kMaxPfxBytes, '\0'));
  WriteFile(*Dir / "flipped.pfx", Flipped);
  struct TCase {
    const char* File;
    std::string Password;
    std::vector<TPfxResult> Want;
  } Cases[] = {
      {"good.pfx", "wrong", {TPfxResult::WrongPassword}},
      {"nonascii.pfx", "P\xe4ssw\xf6rd \x80", {TPfxResult::WrongPassword}},  // the Latin-1 bytes are not the text
      {"empty.bin", "secret", {TPfxResult::NotPfx}},
      {"text.bin", "secret", {TPfxResult::NotPfx}},
      {"big.pfx", "secret", {TPfxResult::TooLarge}},
      {"missing.pfx", "secret", {TPfxResult::Unreadable}},
      {"flipped.pfx", "secret", {TPfxResult::NotPfx, TPfxResult::WrongPassword, TPfxResult::Damaged}},
  };
  for (const auto& C : Cases) {
    TPfxResult R = TPfxResult::Ok;
    EXPECT_EQ(TCertificateStore::OpenPfxFile(Path(C.File), C.Password, &R), nullptr) << C.File;
    EXPECT_NE(std::find(C.Want.begin(), C.Want.end(), R), C.Want.end()) << C.File << ": " << PfxResultText(R);
    // The reason must not repeat the password. This also binds the wording: for the first case the
    // text may not contain "wrong" in lower case.
    EXPECT_EQ(std::string(PfxResultText(R)).find(C.Password), std::string::npos);
  }
  // No key: the store opens, no certificate can sign.
  const auto NoKey = TCertificateStore::OpenPfxFile(Path("nokey.pfx"), "secret");
  ASSERT_NE(NoKey, nullptr);
  EXPECT_EQ(NoKey->Certificates().size(), 1u);
  EXPECT_EQ(NoKey->FirstWithPrivateKey(), nullptr);
  // Signing with a certificate that has no key gives an empty result, not an exception.
  EXPECT_TRUE(SignPkcs7(*NoKey->Certificates()[0], "abc", 3, true).empty());
  // Every cut of the file is refused cleanly.
  for (size_t Cut = 0; Cut < Good.size(); Cut += 61) {
    TPfxResult R = TPfxResult::Ok;
    EXPECT_EQ(TCertificateStore::ImportPfx(Good.data(), Cut, "secret", &R), nullptr) << Cut;
    EXPECT_NE(R, TPfxResult::Ok);
  }
}

// Counts of 65,536 (02 03 01 00 00) raised in place to 8,388,607: refused before any key derivation.
TEST_F(Pkcs7Test, IterationCountsAreBounded) {
  // The length is given because the bytes include zeros, which would end a C string. Both are DER
  // integers of three content bytes, so swapping them leaves the lengths around them valid.
  const std::string Count("\x02\x03\x01\x00\x00", 5), Huge("\x02\x03\x7f\xff\xff", 5);
  for (const char* File : {"iter.pfx", "iternomac.pfx"}) {
    std::string Bytes = ReadFile(Path(File));
    // The untouched file must open first, so that the refusal below can come only from the raised
    // count.
    ASSERT_NE(TCertificateStore::ImportPfx(Bytes.data(), Bytes.size(), "secret"), nullptr) << File;
    // the MAC's count is the last in the file; without a MAC the first encrypted part's is the first
    const size_t At = std::string(File) == "iter.pfx" ? Bytes.rfind(Count) : Bytes.find(Count);
    ASSERT_NE(At, std::string::npos) << File;
    Bytes.replace(At, Count.size(), Huge);
    TPfxResult R = TPfxResult::Ok;
    EXPECT_EQ(TCertificateStore::ImportPfx(Bytes.data(), Bytes.size(), "secret", &R), nullptr) << File;
    // The new count would also make the password check or the decryption fail; getting
    // LimitReached shows that the bound is tested before either.
    EXPECT_EQ(R, TPfxResult::LimitReached) << File << ": " << PfxResultText(R);
  }
}

TEST_F(Pkcs7Test, SignaturesVerifyWithOpenssl) {
  const PCertificate S = Signer();
  ASSERT_NE(S, nullptr);
  std::string Data = "%PDF-1.7 bytes to sign\r\n\n";
  // Together with the line ends above, all 256 byte values show up any text conversion or a stop
  // at a zero byte.
  for (int I = 0; I < 256; ++I) Data += char(I);
  WriteFile(*Dir / "data.bin", Data);
  for (const bool Detached : {true, false}) {
    const std::string Der = SignPkcs7(*S, Data.data(), Data.size(), Detached);
    ASSERT_FALSE(Der.empty());
    const std::string Sig = Path(Detached ? "detached.der" : "attached.der");
    WriteFile(Sig, Der);
    // Here -binary keeps openssl from translating line ends, which would change the signed bytes.
    std::vector<std::string> Verify = {"openssl", "cms", "-verify", "-binary",        "-inform", "DER",
                                       "-in",     Sig,   "-CAfile", Path("cert.pem"), "-out",    Path("out.bin")};
    // A detached signature carries no content, so openssl has to be given the data.
    if (Detached) Verify.insert(Verify.end(), {"-content", Path("data.bin")});
    const auto V = qmtest::Run(Verify);
    EXPECT_EQ(V.exitCode, 0) << V.err;
    // For the attached form this output comes out of the signature itself, so it proves that the
    // embedded copy is complete.
    EXPECT_EQ(ReadFile(Path("out.bin")), Data);
    const auto Print = qmtest::Run({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", Sig});
    ASSERT_EQ(Print.exitCode, 0) << Print.err;
    const std::string& T = Print.out;
    EXPECT_NE(T.find("algorithm: sha1 "), std::string::npos) << T;
    // Without signed attributes the signature is made directly over the content, so there is no
    // signing time or separate digest attribute in it.
    EXPECT_NE(T.find("signedAttrs:\n          <ABSENT>"), std::string::npos) << T;
    const size_t Sid = T.find("d.issuerAndSerialNumber:");
    EXPECT_TRUE(Sid != std::string::npos && T.find("d.issuerAndSerialNumber:", Sid + 1) == std::string::npos)
        << "one signer";
    EXPECT_NE(T.find("CN=Test Signer"), std::string::npos);
    EXPECT_EQ(T.find("eContent: <ABSENT>") != std::string::npos, Detached) << T;
  }
  // Changed bytes no longer verify.
  std::string Other = Data;
  // Same length, one byte different, checked against the detached signature that the loop left on
  // disk.
  Other[0] = 'X';
  WriteFile(*Dir / "other.bin", Other);
  const auto Bad = qmtest::Run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", Path("detached.der"),
                                "-CAfile", Path("cert.pem"), "-content", Path("other.bin"), "-out", Path("out.bin")});
  EXPECT_NE(Bad.exitCode, 0);
}

TEST_F(Pkcs7Test, ThreadsImportAndSignAtOnce) {
  const std::string Bytes = ReadFile(Path("legacy.pfx"));
  std::atomic<int> Signed{0};
  qmtest::ForEachInParallel(8, [&](size_t I) {
    auto Store = TCertificateStore::ImportPfx(Bytes.data(), Bytes.size(), "secret");
    if (Store && Store->FirstWithPrivateKey() &&
        !SignPkcs7(*Store->FirstWithPrivateKey(), &I, sizeof I, I % 2 == 0).empty())
      ++Signed;
  });
  EXPECT_EQ(Signed, 8);
}

}  // namespace
}  // namespace platform::crypto
