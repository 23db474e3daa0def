// The two roads a TIFF takes to a page, qmtool imagepdf (the engine's image resource) and qmtool
// imagepage (the simple PDF interface over the object layer's TIFF picture), read samples through
// one reader: over every corpus TIFF they take or refuse the same files, and a page both decode
// shows the same pixels.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "tests/support/Fidelity.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

// Files whose answers still differ, by a rule of one road that the other does not share: samples
// deeper than 8 bits, which the engine keeps (PDF's 16-bit images) and the object layer's picture
// refuses; and Group 4 data the engine copies as stored while the object layer decodes it first.
const std::set<std::string> kOwnRules = {
    "libtiff-rgb-3c-16b.tiff",
    "libtiffpic-flower-rgb-contig-16.tif",
    "libtiffpic-ladoga.tif",
    "pillow-tiff_16bit_RGBa.tiff",
    "pillow-crash-74d2a78403a5a59db1fb0a2b8735ac068a75f6e3.tif",
};

// The first image of a PDF as pdfimages decodes it.
std::optional<qmtest::RgbImage> FirstImage(const std::filesystem::path& Pdf, const qmtest::TempDir& Dir,
                                           const std::string& Name) {
  const auto R = qmtest::Run({"pdfimages", "-f", "1", "-l", "1", Pdf.string(), (Dir / Name).string()});
  if (R.exitCode != 0) return std::nullopt;
  for (const char* Ext : {"-000.ppm", "-000.pgm", "-000.pbm"}) {
    const auto File = Dir / (Name + Ext);
    if (std::filesystem::exists(File)) return qmtest::ReadPnm(qmtest::ReadFile(File));
  }
  return std::nullopt;
}

}  // namespace

TEST(QmtoolTIFFRoadsCorpus, BothRoadsTakeTheSameFiles) {
  const auto Files = qmtest::CorpusFiles("img/tiff", "");
  if (Files.empty()) QM_SKIP_CORPUS("img/tiff");
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "needs qpdf";
  qmtest::TempDir Dir;
  std::mutex Lock;
  std::map<std::string, std::pair<bool, bool>> Answers;
  qmtest::ForEachInParallel(Files.size(), [&](size_t I) {
    const std::string Name = Files[I].filename().string();
    const auto Engine = Dir / (Name + ".engine.pdf"), Objects = Dir / (Name + ".objects.pdf");
    const auto A = qmtest::Qm({"imagepdf", Files[I].string(), Engine.string()});
    const auto B = qmtest::Qm({"imagepage", Objects.string(), Files[I].string()});
    // Either road fails by saying so, never by a crash.
    EXPECT_TRUE(A.exitCode == 0 || A.exitCode == 1) << Name << ": " << A.err;
    EXPECT_TRUE(B.exitCode == 0 || B.exitCode == 1) << Name << ": " << B.err;
    for (const auto& [Code, Pdf] : {std::pair{A.exitCode, Engine}, std::pair{B.exitCode, Objects}})
      if (Code == 0) EXPECT_EQ(qmtest::QpdfFileComplaint(Pdf), "") << Pdf;
    const std::lock_guard<std::mutex> Guard(Lock);
    Answers[Name] = {A.exitCode == 0, B.exitCode == 0};
  });
  int Taken = 0;
  for (const auto& [Name, Answer] : Answers) {
    Taken += Answer.first ? 1 : 0;
    if (kOwnRules.count(Name) != 0) continue;
    EXPECT_EQ(Answer.first, Answer.second) << Name << ": imagepdf " << (Answer.first ? "takes" : "refuses")
                                           << " it, imagepage " << (Answer.second ? "takes" : "refuses") << " it";
  }
  EXPECT_GT(Taken, int(Answers.size()) / 2);
}

// Pages the engine copies no strip of (uncompressed YCbCr, subsampled YCbCr in LZW, colour planes
// apart, BigTIFF, grey with alpha in planes) come out of the shared reader: the same pixels both ways.
TEST(QmtoolTIFFRoadsCorpus, DecodedPagesShowTheSamePixelsBothWays) {
  if (!qmtest::HaveTool("qpdf") || !qmtest::HaveTool("pdfimages")) GTEST_SKIP() << "needs qpdf and pdfimages";
  const std::vector<std::string> Cases = {
      "img/tiff/libtiffpic-dscf0013.tif",
      "img/tiff/libtiffpic-ycbcr-cat.tif",
      "img/tiff/libtiffpic-oxford.tif",
      "img/tiff/pillow-tiff_strip_planar_lzw.tiff",
      "img/tiff/commons-imaging-BigTIFF.tif",
      "img/tiff/libtiff-minisblack-2c-8b-alpha.tiff",
      "img/tiff/libtiffpic-flower-minisblack-06.tif",
      "img/tiff/commons-imaging-1pagefax.tif",
  };
  qmtest::TempDir Dir;
  int Seen = 0;
  for (const std::string& Rel : Cases) {
    const std::string File = qmtest::Corpus(Rel);
    if (!std::filesystem::exists(File)) continue;
    ++Seen;
    const auto Engine = Dir / "engine.pdf", Objects = Dir / "objects.pdf";
    ASSERT_EQ(qmtest::Qm({"imagepdf", File, Engine.string()}).exitCode, 0) << Rel;
    ASSERT_EQ(qmtest::Qm({"imagepage", Objects.string(), File}).exitCode, 0) << Rel;
    EXPECT_EQ(qmtest::QpdfFileComplaint(Engine), "") << Rel;
    const auto A = FirstImage(Engine, Dir, "a"), B = FirstImage(Objects, Dir, "b");
    ASSERT_TRUE(A && B) << Rel;
    EXPECT_EQ(A->width, B->width) << Rel;
    EXPECT_EQ(A->height, B->height) << Rel;
    EXPECT_TRUE(A->rgb == B->rgb) << Rel << ": the two roads show different pixels";
    for (const auto& Entry : std::filesystem::directory_iterator(Dir.path())) std::filesystem::remove(Entry.path());
  }
  if (Seen == 0) QM_SKIP_CORPUS("img/tiff");
}
