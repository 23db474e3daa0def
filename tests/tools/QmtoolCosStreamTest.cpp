// qmtool cosstream and tiffstream: stream data as qpdf decodes it (decrypted too), the exit codes,
// and the TIFF stream data with its parameters as one JSON object.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Each object is read by both programs and the two standard outputs must match byte for byte, so
// no expected stream data is kept here.
TEST(QmtoolCosStream, StreamsAsQpdfDecodesThemAndTheExitCodes) {
  const fs::path Plain = qmtest::CorpusDir() / "pdf/basic/pdfjs-tracemonkey.pdf";
  const fs::path Encrypted = qmtest::CorpusDir() / "pdf/encrypted/pdfium-encrypted_hello_world_r3.pdf";
  if (!fs::exists(Plain) || !fs::exists(Encrypted)) QM_SKIP_CORPUS("pdf/basic, pdf/encrypted");
  // HaveTool itself fails the running test when CI is set, so the skip passes quietly only on
  // other machines.
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  struct TCase {
    fs::path File;
    // Both passwords spell the same word: ô is the two bytes C3 B4 in UTF-8, given to qmtool, and
    // the single byte F4 in Latin-1, given to qpdf. The hex escapes end at the "t", which is no
    // hex digit. An empty Ours leaves the password option out for both programs.
    std::string Object, Ours, Theirs;
  } Cases[] = {{Plain, "5", "", ""}, {Plain, "8", "", ""}, {Encrypted, "6", "h\xc3\xb4tel", "h\xf4tel"}};
  for (const auto& C : Cases) {
    std::vector<std::string> Ours{qmtest::QmTool(), "cosstream"}, Theirs{"qpdf"};
    if (!C.Ours.empty()) {
      Ours.insert(Ours.end(), {"--password", C.Ours});
      Theirs.push_back("--password=" + C.Theirs);
    }
    Ours.insert(Ours.end(), {C.File.string(), C.Object});
    Theirs.insert(Theirs.end(), {"--show-object=" + C.Object, "--filtered-stream-data", C.File.string()});
    const auto A = qmtest::Run(Ours), B = qmtest::Run(Theirs);
    EXPECT_EQ(A.exitCode, 0) << A.err;
    EXPECT_EQ(A.out, B.out) << C.File << " " << C.Object;
  }
  // --raw: the stored bytes, decrypted.
  const auto Raw =
      qmtest::Run({qmtest::QmTool(), "cosstream", "--raw", "--password", "h\xc3\xb4tel", Encrypted.string(), "6"});
  const auto QpdfRaw =
      qmtest::Run({"qpdf", "--password=h\xf4tel", "--show-object=6", "--raw-stream-data", Encrypted.string()});
  EXPECT_EQ(Raw.out, QpdfRaw.out);
  // An object without stream data gives 1, while a file that does not exist or a missing object
  // number gives 2.
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "cosstream", Plain.string(), "1"}).exitCode, 1);  // the catalog
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "cosstream", "no-such-file.pdf", "1"}).exitCode, 2);
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "cosstream", Plain.string()}).exitCode, 2);
}

TEST(QmtoolTiffStream, WritesOneStreamAndPrintsItsParameters) {
  const fs::path In = qmtest::CorpusDir() / "img/tiff/libtiffpic-quad-lzw.tif";
  if (!fs::exists(In)) QM_SKIP_CORPUS("img/tiff");
  qmtest::TempDir Dir;
  const auto R = qmtest::Run({qmtest::QmTool(), "tiffstream", In.string(), (Dir / "out.bin").string()});
  // Stops the test here on failure, since the checks below need the printed JSON and the written
  // file.
  ASSERT_EQ(R.exitCode, 0) << R.err;
  qmtest::JsonValue J;
  ASSERT_TRUE(qmtest::JsonParser(R.out).Parse(J)) << R.out;
  EXPECT_EQ(J["filter"].text, "LZWDecode");
  EXPECT_EQ(J["width"].number, 512);
  EXPECT_EQ(J["predictor"].number, 0);
  EXPECT_EQ(J["stripOffsets"].items.size(), 1u);
  // The size reported in the JSON must be that of the file really written.
  EXPECT_EQ(double(fs::file_size(Dir / "out.bin")), J["pdfSize"].number);
  // The index 3 lies past the images of this file, which gives exit code 1 and a message on
  // standard error.
  const auto Bad = qmtest::Run({qmtest::QmTool(), "tiffstream", "--image", "3", In.string(), (Dir / "x.bin").string()});
  EXPECT_EQ(Bad.exitCode, 1);
  EXPECT_NE(Bad.err.find("Image index is out of bounds."), std::string::npos);
}

}  // namespace
