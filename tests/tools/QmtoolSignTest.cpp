// qmtool sign: keys made here with the openssl command (none is kept in the tree) sign a blank page
// and a page of a real manual with both SubFilters; pdfsig, openssl cms and qpdf read the results.
// A key whose signature does not fit, a wrong password or a missing file write nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace qmtool_sign_test {

namespace fs = std::filesystem;

// Signs PDFs with qmtool and has independent tools judge the results. The suite's setup makes one
// shared folder with the keys and a blank page, and the tests of this fixture work in it, so files
// such as out.pdf, target.pdf and password.txt are overwritten from one signing to the next. Sign
// runs the tool, CheckSignedFile takes the signed file apart and verifies it, and TempFiles looks
// for leftovers beside the target. Dir stays null when a needed tool is absent, and SetUp then
// skips the test before its body can use P or Sign.
class QmtoolSignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* Tool : {"openssl", "pdfsig", "qpdf"})
      if (!qmtest::HaveTool(Tool)) return;
    Dir = new qmtest::TempDir();
    const auto Ok = [](const std::vector<std::string>& Argv) {
      const auto R = qmtest::Run(Argv, 300);
      EXPECT_EQ(R.exitCode, 0) << Argv[1] << " " << R.err;
    };
    // The certificate is self-signed, so CheckSignedFile can pass the same PEM as the CA file.
    // -nodes leaves the key unencrypted for the pkcs12 step; only the PFX carries the password.
    const auto Make = [&](const std::string& Stem, const char* Bits) {
      Ok({"openssl", "req", "-x509", "-newkey", std::string("rsa:") + Bits, "-nodes", "-keyout", P(Stem + ".key"),
          "-out", P(Stem + ".pem"), "-days", "2", "-subj", "/CN=Test Signer/O=Quillmark Tests"});
      Ok({"openssl", "pkcs12", "-export", "-in", P(Stem + ".pem"), "-inkey", P(Stem + ".key"), "-out", P(Stem + ".pfx"),
          "-passout", "pass:s3cret"});
    };
    Make("id", "2048");
    // Its larger certificate and 512-byte RSA signature exceed the room reserved in the file,
    // which the "does not fit" case relies on.
    Make("big", "4096");
    qmtest::WriteFile(*Dir / "blank.pdf",
                      qmtest::PdfFromObjects({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                              "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>"}));
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override {
    if (!Dir) GTEST_SKIP() << "openssl, pdfsig or qpdf is not installed";
  }
  static std::string P(const std::string& Name) { return (*Dir / Name).string(); }

  // qmtool sign with the PFX password on standard input.
  static qmtest::RunResult Sign(const std::vector<std::string>& Args, const std::string& Password) {
    // The shell takes password.txt as $0 and the tool with its arguments as $@, so the password
    // stays off the command line and paths with spaces need no quoting. With exec the exit code is
    // the tool's own.
    qmtest::WriteFile(*Dir / "password.txt", Password + "\n");
    std::vector<std::string> Argv = {"sh", "-c", "exec \"$@\" < \"$0\"", P("password.txt"), qmtest::QmTool(), "sign"};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return qmtest::Run(Argv, 300);
  }

  static size_t TempFiles() {
    size_t N = 0;
    for (const auto& E : fs::directory_iterator(Dir->path())) N += E.path().extension() == ".tmp";
    return N;
  }

  static qmtest::TempDir* Dir;
};
qmtest::TempDir* QmtoolSignTest::Dir = nullptr;

// Overlapping matches count too, since the search resumes one character on: "aa" is found twice in
// "aaa".
size_t Count(const std::string& Text, const std::string& What) {
  size_t N = 0;
  for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1)) ++N;
  return N;
}

// The signature of a signed file as openssl and pdfsig see it: the byte range's shape, the Contents
// verified against the certificate (detached over the two ranges; sha1 carrying their digest), and
// the SignedData's parts.
void CheckSignedFile(const std::string& File, const std::string& SubFilter, const std::string& Work) {
  const std::string Bytes = qmtest::ReadFile(File);
  std::smatch M;
  // The range reads [0 A B C]: A bytes from the start, then C bytes from offset B. The gap between
  // them holds the Contents string.
  ASSERT_TRUE(std::regex_search(Bytes, M, std::regex("/ByteRange \\[0 (\\d+) (\\d+) (\\d+)\\]")));
  const size_t A = std::stoul(M[1]), B = std::stoul(M[2]), C = std::stoul(M[3]);
  // 3002 is '<', 3000 hex digits and '>', which leaves room for 1500 bytes of DER.
  EXPECT_EQ(B, A + 3002);
  EXPECT_EQ(B + C, Bytes.size());
  // Asserted, not expected: the decoding below takes its bounds from these two brackets.
  ASSERT_EQ(Bytes[A], '<');
  ASSERT_EQ(Bytes[B - 1], '>');
  std::string Der;
  for (size_t I = A + 1; I + 1 < B - 1; I += 2) Der += char(std::stoi(Bytes.substr(I, 2), nullptr, 16));
  // The DER element's own length ends it; the rest is the padding of the reserved digits.
  ASSERT_EQ(uint8_t(Der[0]), 0x30);
  // 0x82 says that two length bytes follow, so the header is 4 bytes long. For 30 82 04 B0 the
  // body is 1200 bytes and Der is cut to 1204.
  ASSERT_EQ(uint8_t(Der[1]), 0x82);
  Der.resize(4 + (size_t(uint8_t(Der[2])) << 8 | uint8_t(Der[3])));
  const std::string Sig = Work + "/sig.der", Signed = Work + "/signed.bin";
  qmtest::WriteFile(Sig, Der);
  qmtest::WriteFile(Signed, Bytes.substr(0, A) + Bytes.substr(B, C));

  std::vector<std::string> Verify = {"openssl", "cms", "-verify", "-binary",        "-inform", "DER",
                                     "-in",     Sig,   "-CAfile", Work + "/id.pem", "-out",    Work + "/content.bin"};
  // A detached SignedData holds no content, so openssl must be given the signed bytes.
  if (SubFilter == "detached") Verify.insert(Verify.end(), {"-content", Signed});
  const auto V = qmtest::Run(Verify, 120);
  EXPECT_EQ(V.exitCode, 0) << V.err;
  // Here the verified content is only the digest embedded in the signature, so verification alone
  // does not tie it to this file. Comparing it with a fresh SHA-1 of the two ranges does.
  if (SubFilter == "sha1") {
    const auto Digest = qmtest::Run({"openssl", "dgst", "-sha1", "-binary", Signed}, 60);
    EXPECT_EQ(qmtest::ReadFile(Work + "/content.bin"), Digest.out);
    EXPECT_EQ(Digest.out.size(), 20u);
  }
  const auto Print = qmtest::Run({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", Sig}, 60);
  EXPECT_EQ(Count(Print.out, "d.issuerAndSerialNumber:"), 1u) << "one signer";
  EXPECT_EQ(Count(Print.out, "d.certificate:"), 1u) << "the signer's certificate only";
  EXPECT_NE(Print.out.find("subject: CN=Test Signer"), std::string::npos);
  EXPECT_TRUE(std::regex_search(Print.out, std::regex("digestAlgorithm: *\\n *algorithm: sha1 ")));
  // Without signed attributes the signature covers the content directly.
  EXPECT_TRUE(std::regex_search(Print.out, std::regex("signedAttrs:\\s*<ABSENT>")));
  EXPECT_TRUE(std::regex_search(Print.out, std::regex(SubFilter == "sha1" ? "eContent: *\\n" : "eContent: <ABSENT>")));

  const auto Pdfsig = qmtest::Run({"pdfsig", File}, 120);
  EXPECT_NE(Pdfsig.out.find("Signature Validation: Signature is Valid."), std::string::npos)
      << Pdfsig.out << Pdfsig.err;
  EXPECT_NE(Pdfsig.out.find("Total document signed"), std::string::npos) << Pdfsig.out;
  EXPECT_NE(Pdfsig.out.find("Signer Certificate Common Name: Test Signer"), std::string::npos) << Pdfsig.out;
  EXPECT_NE(Pdfsig.out.find("adbe.pkcs7." + SubFilter), std::string::npos) << Pdfsig.out;
  EXPECT_EQ(qmtest::QpdfFileComplaint(File), "");
}

TEST_F(QmtoolSignTest, BlankAndRealPagesWithBothSubFilters) {
  const std::string Real = (qmtest::CorpusDir() / "pdf/real/debian-gnu-standards.pdf").string();
  if (!fs::exists(Real)) QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
  // The unmatched parenthesis and the single backslash would break a PDF literal string if they
  // were written unescaped.
  const std::string Reason = "checked (twice) \\ (ok";
  for (const auto& [Source, Page] : {std::pair{P("blank.pdf"), "1"}, std::pair{Real, "3"}})
    for (const char* SubFilter : {"sha1", "detached"}) {
      SCOPED_TRACE(Source + " " + SubFilter);
      const auto R = Sign(
          {"--subfilter", SubFilter, "--reason", Reason, "--location", "Lab", Source, Page, P("id.pfx"), P("out.pdf")},
          "s3cret");
      ASSERT_EQ(R.exitCode, 0) << R.err;
      qmtest::JsonValue V;
      ASSERT_TRUE(qmtest::ParseJson(R.out, V)) << R.out;
      EXPECT_EQ(V["signed"].number, 1);
      EXPECT_EQ(V["subfilter"].text, std::string("adbe.pkcs7.") + SubFilter);
      EXPECT_EQ(V["signer"].text, "Test Signer");
      EXPECT_GT(V["signature_bytes"].number, 500);
      // An ASSERT failing in there leaves only that function; the checks below still run.
      CheckSignedFile(P("out.pdf"), SubFilter, Dir->path().string());
      // The reason's parentheses and backslash come back as they were given.
      const auto Json = qmtest::Run({"qpdf", "--json", "--json-key=qpdf", P("out.pdf")}, 120);
      // The doubled backslash is JSON's escape for one, and "u:" is qpdf's mark for a Unicode
      // string.
      EXPECT_NE(Json.out.find(R"("/Reason": "u:checked (twice) \\ (ok")"), std::string::npos);
      EXPECT_EQ(TempFiles(), 0u);
    }
}

TEST_F(QmtoolSignTest, FailuresWriteNothing) {
  struct TCase {
    const char* Pfx;
    const char* Password;
    int Exit;
    const char* Says;
  } const Cases[] = {{"id.pfx", "wrong", 1, "password does not open"},
                     {"big.pfx", "s3cret", 1, "does not fit"},
                     {"none.pfx", "s3cret", 2, "no such file"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Pfx);
    // Written anew for each case, so one that damaged the target cannot affect the next.
    qmtest::WriteFile(*Dir / "target.pdf", "old contents");
    const auto R = Sign({P("blank.pdf"), "1", P(C.Pfx), P("target.pdf")}, C.Password);
    EXPECT_EQ(R.exitCode, C.Exit) << R.err;
    EXPECT_NE(R.err.find(C.Says), std::string::npos) << R.err;
    // The error message must not repeat the password it was given.
    EXPECT_EQ(R.err.find(C.Password), std::string::npos) << R.err;
    EXPECT_EQ(qmtest::ReadFile(*Dir / "target.pdf"), "old contents");
    EXPECT_EQ(TempFiles(), 0u);
  }
  // Page 2 of a one-page document parses but does not exist, which is a failure (1); "x" is no
  // number, which is a usage error (2).
  EXPECT_EQ(Sign({P("blank.pdf"), "2", P("id.pfx"), P("target.pdf")}, "s3cret").exitCode, 1);
  EXPECT_EQ(Sign({P("blank.pdf"), "x", P("id.pfx"), P("target.pdf")}, "s3cret").exitCode, 2);
  EXPECT_EQ(qmtest::ReadFile(*Dir / "target.pdf"), "old contents");
}

}  // namespace qmtool_sign_test
