// qmtool sign: a key made here with the openssl command signs a page of a real manual; pdfsig and
// qpdf read the result, and a wrong password or a missing file writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace {

// qmtool sign with the PFX password on standard input.
qmtest::RunResult Sign(const qmtest::TempDir& Dir, const std::vector<std::string>& Args, const std::string& Password) {
  qmtest::WriteFile(Dir / "password.txt", Password + "\n");
  std::vector<std::string> Argv = {
      "sh", "-c", "exec \"$@\" < \"$0\"", (Dir / "password.txt").string(), qmtest::QmTool(), "sign"};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return qmtest::Run(Argv, 300);
}

TEST(QmtoolSignTest, SignsAPageAndRefusesAWrongPassword) {
  for (const char* Tool : {"openssl", "pdfsig", "qpdf"})
    if (!qmtest::HaveTool(Tool)) GTEST_SKIP() << Tool << " is not installed";
  const std::string Source = (qmtest::CorpusDir() / "pdf/real/debian-gnu-standards.pdf").string();
  if (!std::filesystem::exists(Source)) QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
  qmtest::TempDir Dir;
  const auto P = [&](const char* Name) { return (Dir / Name).string(); };
  ASSERT_EQ(qmtest::Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", P("key.pem"), "-out",
                         P("cert.pem"), "-days", "2", "-subj", "/CN=Test Signer"},
                        120)
                .exitCode,
            0);
  ASSERT_EQ(qmtest::Run({"openssl", "pkcs12", "-export", "-in", P("cert.pem"), "-inkey", P("key.pem"), "-out",
                         P("id.pfx"), "-passout", "pass:s3cret"},
                        120)
                .exitCode,
            0);
  for (const char* SubFilter : {"sha1", "detached"}) {
    SCOPED_TRACE(SubFilter);
    const auto R =
        Sign(Dir, {"--subfilter", SubFilter, "--reason", "ok (1)", Source, "3", P("id.pfx"), P("out.pdf")}, "s3cret");
    ASSERT_EQ(R.exitCode, 0) << R.err;
    qmtest::JsonValue V;
    ASSERT_TRUE(qmtest::ParseJson(R.out, V)) << R.out;
    EXPECT_EQ(V["signed"].number, 1);
    EXPECT_EQ(V["subfilter"].text, std::string("adbe.pkcs7.") + SubFilter);
    EXPECT_EQ(V["signer"].text, "Test Signer");
    EXPECT_GT(V["signature_bytes"].number, 500);
    const auto Check = qmtest::Run({"pdfsig", P("out.pdf")}, 120);
    EXPECT_NE(Check.out.find("Signature is Valid."), std::string::npos) << Check.out << Check.err;
    EXPECT_NE(Check.out.find("Total document signed"), std::string::npos) << Check.out;
    EXPECT_EQ(qmtest::Run({"qpdf", "--check", P("out.pdf")}, 120).exitCode, 0);
  }
  std::filesystem::remove(P("out.pdf"));
  auto R = Sign(Dir, {Source, "3", P("id.pfx"), P("out.pdf")}, "wrong");
  EXPECT_EQ(R.exitCode, 1) << R.err;
  EXPECT_NE(R.err.find("password does not open"), std::string::npos) << R.err;
  EXPECT_EQ(R.err.find("wrong"), std::string::npos) << R.err;
  EXPECT_FALSE(std::filesystem::exists(P("out.pdf")));
  R = Sign(Dir, {Source, "3", P("none.pfx"), P("out.pdf")}, "s3cret");
  EXPECT_EQ(R.exitCode, 2) << R.err;
  EXPECT_FALSE(std::filesystem::exists(P("out.pdf")));
}

}  // namespace
