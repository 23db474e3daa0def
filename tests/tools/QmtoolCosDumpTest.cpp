#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfbase/codecs/Flate.h"
#include "pdfbase/crypto/Digest.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

std::string Hex(const pdfbase::TSHA256Digest& D) {
  static const char* H = "0123456789abcdef";
  std::string S;
  for (const uint8_t C : D) S += {H[C >> 4], H[C & 15]};
  return S;
}

}  // namespace

// A stream that inflates to 64 MB is digested as it decodes, by the object layer and the engine
// alike: no block of the decoded data is held whole (the run is held to blocks of 16 MB), and the
// digest is that of the whole data.
TEST(QmtoolCosDump, StreamsAreDigestedAsTheyDecode) {
  std::string data(size_t(64) << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i % 251);
  pdfbase::TSHA256Digest digest;
  pdfbase::SHA256Digest(data.data(), data.size(), digest);
  const std::string deflated = pdfbase::FlateCompress(data);
  std::string().swap(data);
  const std::string pdf =
      qmtest::PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ ] /Count 0 >>",
                              "<< /Filter /FlateDecode /Length " + std::to_string(deflated.size()) + " >>\nstream\n" +
                                  deflated + "\nendstream"});
  EXPECT_EQ(qmtest::QpdfComplaint(pdf), "");
  qmtest::TempDir dir;
  const auto file = dir / "inflates.pdf";
  qmtest::WriteFile(file, pdf);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"cosdump", file.string()}, {"cosdump", "--engine", file.string()}}) {
    SCOPED_TRACE(args[1]);
    const auto r = qmtest::QmInBlocksWithinBudget(16, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("<</Filter /FlateDecode>> stream sha256:" + Hex(digest)), std::string::npos)
        << r.out.substr(0, 2000);
  }
}
