// Signed saves through TvnPKCS7: keys and PFX files are made here with the openssl command (none is
// kept in the tree); pdfsig and qpdf check what the component, its document's signature field and the
// writer make of a real document.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "objlib/model/component/Component.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/document/Rect.h"
#include "objlib/model/forms/PKCS7.h"
#include "objlib/model/forms/SignatureField.h"
#include "objlib/model/pages/Page.h"
#include "tests/support/TestSupport.h"

namespace objlib {
namespace {

// The keys and PFX files are made once for the suite, because generating RSA keys is slow. Dir
// doubles as the sign that openssl exists: it stays null without it, and SetUp then skips each
// test before Path can dereference it.
class PKCS7Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!qmtest::HaveTool("openssl")) return;
    Dir = new qmtest::TempDir();
    // A failing command is recorded but does not stop the set-up, so one bad openssl call can show
    // up again as later failures in the tests that use its file.
    const auto Ok = [](const std::vector<std::string>& Argv) {
      const auto R = qmtest::Run(Argv, 300);
      EXPECT_EQ(R.exitCode, 0) << Argv[1] << " " << R.err;
    };
    // Writes Stem.key, a self-signed Stem.pem and Stem.pfx. Without WithKey the PFX carries the
    // certificate alone, which gives the tests a file that opens but cannot sign. The certificates
    // last two days, enough for files made anew in each run.
    const auto Make = [&](const std::string& Stem, const char* Bits, const char* Subject, bool WithKey) {
      Ok({"openssl", "req", "-x509", "-newkey", std::string("rsa:") + Bits, "-nodes", "-keyout", Path(Stem + ".key"),
          "-out", Path(Stem + ".pem"), "-days", "2", "-subj", Subject});
      // The export password is spelled out here and must stay equal to kPassword. The parentheses
      // and backslash need no quoting, as the arguments are passed as a list.
      std::vector<std::string> A = {"openssl",           "pkcs12",   "-export",    "-in", Path(Stem + ".pem"), "-out",
                                    Path(Stem + ".pfx"), "-passout", "pass:p(w)\\"};
      if (WithKey)
        A.insert(A.end(), {"-inkey", Path(Stem + ".key")});
      else
        A.push_back("-nokeys");
      Ok(A);
    };
    // Each subject serves a case: "unit" has no common name, so the signer's name must come from
    // its OU, and "big" has a 4096-bit key whose signature is too large for the space kept in the
    // file.
    Make("signer", "2048", "/CN=Test Signer/O=Org", true);
    Make("unit", "2048", "/OU=Only Unit/O=Org", true);
    Make("nokey", "2048", "/CN=No Key", false);
    Make("big", "4096", "/CN=Big Key", true);
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override {
    if (!Dir) GTEST_SKIP() << "the openssl command is not installed";
  }
  static std::string Path(const std::string& Name) { return (*Dir / Name).string(); }
  static qmtest::TempDir* Dir;
};
qmtest::TempDir* PKCS7Test::Dir = nullptr;
const std::string kPassword = "p(w)\\";

// The strings start as "kept" to tell an untouched output from a written one. With a null
// certificate GetSignerName leaves its output alone, whereas SignDetached empties it, so callers
// see failure as an empty result.
TEST_F(PKCS7Test, AnswersWithoutExceptions) {
  const TvnPKCS7 P;
  std::string Digest = "kept";
  P.HashSHA1("abc", 3, Digest);
  // This is the published SHA-1 digest of "abc", in the upper-case hex the helper gives.
  EXPECT_EQ(BytesToHexStr(Digest), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  qmtest::WriteFile(Path("empty.pfx"), "");
  qmtest::WriteFile(Path("text.pfx"), "no PKCS#12 here");
  // No certificate comes back for a PFX without a key, a wrong password, an empty file, a file of
  // another format or a path that does not exist. The answer is null in each case, not an
  // exception.
  for (const auto& [File, Password] : std::vector<std::pair<std::string, std::string>>{
           {"nokey.pfx", kPassword}, {"signer.pfx", "wrong"}, {"empty.pfx", ""}, {"text.pfx", ""}, {"none.pfx", ""}})
    EXPECT_EQ(P.GetCertificate(Path(File), Password), nullptr) << File;
  std::string Name = "kept";
  P.GetSignerName(nullptr, Name);
  EXPECT_EQ(Name, "kept");
  P.GetSignerName(P.GetCertificate(Path("signer.pfx"), kPassword), Name);
  EXPECT_EQ(Name, "Test Signer");
  P.GetSignerName(P.GetCertificate(Path("unit.pfx"), kPassword), Name);
  EXPECT_EQ(Name, "Only Unit");
  std::string Der = "kept";
  P.SignDetached(nullptr, "abc", 3, true, Der);
  EXPECT_TRUE(Der.empty());
  P.SignDetached(P.GetCertificate(Path("signer.pfx"), kPassword), "abc", 3, true, Der);
  // The keys differ from run to run, so the signature has no fixed bytes to compare, and only a
  // lower bound on its size is checked.
  EXPECT_GT(Der.size(), 500u);
}

// A real document loaded by the component, given a 200 x 60 pt signature field on its first page
// through the component's document, and saved by the component into Target (a replacing file).
void SignedSave(const std::string& Source, const std::string& Target, const std::string& Pfx,
                const std::string& Password, uint8_t SubFilter, const std::string& Reason) {
  TvnPDFDocument Component;
  // Set before the page height is read and the rectangle placed, so that 200 and 60 mean points.
  Component.SetMeasurementUnit(muPoints);
  ASSERT_TRUE(Component.LoadFromFile(Source));
  TvnPDDocument* Doc = Component.GetDocument();
  TvnPDSignatureField Field;
  Field.SetFieldName("Signature1");
  const double H = Doc->GetPage(1)->GetHeight();
  // The rectangle is top-down and given as left, bottom, right, top. Bottom is the page height H
  // and top is H - 60, so the field sits in the page's lower left corner.
  Field.GetRect()->SetRect(0, H, 200, H - 60);
  TvnPDSignature& Sig = Field.GetSignature();
  // The signature must be filled in before AddFormField, because adding a field with a certificate
  // file is what turns on SignOnSave. The signing itself takes place in SaveToFile, so that is
  // where a bad PFX raises.
  Sig.CertificateFile = Pfx;
  Sig.Password = Password;
  Sig.SubFilter = SubFilter;
  Sig.Reason = Reason;
  ASSERT_TRUE(Doc->AddFormField(Field, 1));
  EXPECT_TRUE(Doc->GetBaseDoc()->SignOnSave);
  Component.SaveToFile(Target);
}

std::string RealDocument() { return (qmtest::CorpusDir() / "pdf/real/debian-gnu-standards.pdf").string(); }

TEST_F(PKCS7Test, SignedSavesVerifyInPdfsig) {
  if (!std::filesystem::exists(RealDocument())) QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
  if (!qmtest::HaveTool("pdfsig") || !qmtest::HaveTool("qpdf")) GTEST_SKIP() << "pdfsig or qpdf missing";
  for (const uint8_t SubFilter : {ssfPKCS7Detached, ssfPKCS7Sha1}) {
    const std::string Name = TvnPDSignature::SubFilterName(SubFilter);
    SCOPED_TRACE(Name);
    const std::string Target = Path(Name + ".pdf");
    SignedSave(RealDocument(), Target, Path("signer.pfx"), kPassword, SubFilter, "a (b) \\ c");
    // The match results point into this string, so it has to stay a named variable for as long as
    // M is used.
    const std::string Bytes = qmtest::ReadFile(Target);
    std::smatch M;
    ASSERT_TRUE(std::regex_search(Bytes, M, std::regex("/ByteRange \\[0 (\\d+) (\\d+) (\\d+)\\]")));
    // The two signed ranges leave a gap of 3002 bytes for the signature's own Contents, which
    // cannot be part of what it signs. A first range of 1000 bytes would put the second at 4002.
    // The next check makes the second range end on the file's last byte.
    EXPECT_EQ(std::stoul(M[2]), std::stoul(M[1]) + 3002);
    EXPECT_EQ(std::stoul(M[2]) + std::stoul(M[3]), Bytes.size());
    const auto Sig = qmtest::Run({"pdfsig", Target}, 120);
    EXPECT_NE(Sig.out.find("Signature Validation: Signature is Valid."), std::string::npos) << Sig.out << Sig.err;
    EXPECT_NE(Sig.out.find("Total document signed"), std::string::npos) << Sig.out;
    EXPECT_NE(Sig.out.find("Signer Certificate Common Name: Test Signer"), std::string::npos) << Sig.out;
    EXPECT_NE(Sig.out.find(Name), std::string::npos) << Sig.out;
    EXPECT_EQ(qmtest::QpdfFileComplaint(Target), "");
    const auto Json = qmtest::Run({"qpdf", "--json", "--json-key=qpdf", Target}, 120);
    const size_t Reason = Json.out.find("\"/Reason\"");
    ASSERT_NE(Reason, std::string::npos) << Json.err;
    // In qpdf's JSON a text string starts with "u:", and JSON doubles the backslash. The wanted
    // text therefore stands for a reason with a single backslash, the same as was given to
    // SignedSave.
    const std::string Want = R"("/Reason": "u:a (b) \\ c")";
    EXPECT_EQ(Json.out.substr(Reason, Want.size()), Want);
  }
}

// Three ways to fail: a password that does not open the file, a PFX without its key, and a
// signature larger than its space. The last shows only once the signature has been made, so the
// save must be able to give up late without harm to the target.
TEST_F(PKCS7Test, FailedSigningRaisesAndLeavesTheTargetUnchanged) {
  if (!std::filesystem::exists(RealDocument())) QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
  struct TCase {
    const char* Pfx;
    std::string Password;
    const char* Says;
  } Cases[] = {{"signer.pfx", "wrong", "password does not open"},
               {"nokey.pfx", kPassword, "no certificate with its private key"},
               {"big.pfx", kPassword, "does not fit"}};
  const std::string Target = Path("target.pdf");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Pfx);
    // Rewritten for each case, so that damage done by one case cannot hide in the next.
    qmtest::WriteFile(Target, "old contents");
    try {
      SignedSave(RealDocument(), Target, Path(C.Pfx), C.Password, ssfPKCS7Detached, "");
      ADD_FAILURE() << "the save went through";
    } catch (const ExSignatureFailed& E) {
      const std::string What = E.what();
      EXPECT_NE(What.find(C.Says), std::string::npos) << What;
      // The message must say what went wrong without repeating the password.
      EXPECT_EQ(What.find(C.Password), std::string::npos) << What;
    }
    EXPECT_EQ(qmtest::ReadFile(Target), "old contents");
    size_t Files = 0;
    // Temporary files would lie beside the target, so its directory is searched for them. The
    // comparison adds 1 for each .tmp file found.
    for (const auto& E : std::filesystem::directory_iterator(Dir->path())) Files += E.path().extension() == ".tmp";
    EXPECT_EQ(Files, 0u);
  }
}

}  // namespace
}  // namespace objlib
