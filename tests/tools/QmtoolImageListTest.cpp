// qmtool imagelist against pdfimages -list: on corpus pages with images, the images each page draws
// (their objects and sizes, image masks included, soft masks and masks not) are the same ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

using qmtest::JsonParser;
using qmtest::JsonValue;
using TImage = std::tuple<int, int, int>;  // object (0 inline), width, height

// The images and stencils of pdfimages -list for one page.
std::vector<TImage> PopplerImages(const std::string& List) {
  std::vector<TImage> r;
  std::istringstream lines(List);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string page, num, type, width, height, color, comp, bpc, enc, interp, object;
    // The row of dashes under the heading has no spaces, so it yields a single word, the
    // extraction fails and the row is skipped, as is an empty line.
    if (!(f >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object)) continue;
    // Drops soft mask and mask rows, and also the heading row, whose third word is "type".
    if (type != "image" && type != "stencil") continue;
    // An inline image has a bracketed word instead of an object number; atoi turns it into 0, the
    // value the tuple keeps for inline images.
    r.emplace_back(std::atoi(object.c_str()), std::atoi(width.c_str()), std::atoi(height.c_str()));
  }
  // Sorted so that the order of listing does not matter. Duplicates stay, so an image listed twice
  // on one side must be listed twice on the other.
  std::sort(r.begin(), r.end());
  return r;
}

std::vector<TImage> OurImages(const JsonValue& Items) {
  std::vector<TImage> r;
  for (const JsonValue& i : Items.items)
    r.emplace_back(int(i["object"].number), int(i["width"].number), int(i["height"].number));
  std::sort(r.begin(), r.end());
  return r;
}

TEST(QmtoolImageList, ItemsOfAPage) {
  qmtest::TempDir dir;
  const std::string file = (dir / "page.pdf").string();
  // The cm matrix maps the unit square to 100 x 50 points at (20, 30), so x runs from 20 to 120
  // and y from 30 to 80. The stream holds 2 x 1 pixels of 3 bytes, hence 6 bytes.
  qmtest::WriteFile(file,
                    rendertest::PageFile("q 100 0 0 50 20 30 cm /Im Do Q", "/Resources << /XObject << /Im 5 0 R >> >>",
                                         {{5, doctest::StreamBody(std::string(6, '\x40'),
                                                                  "/Type /XObject /Subtype /Image /Width 2 "
                                                                  "/Height 1 /ColorSpace /DeviceRGB "
                                                                  "/BitsPerComponent 8")}}));
  const qmtest::RunResult r = qmtest::Qm({"imagelist", file, "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  JsonValue json;
  ASSERT_TRUE(JsonParser(r.out).Parse(json)) << r.out;
  ASSERT_EQ(json["items"].items.size(), 1u);
  const JsonValue& item = json["items"][0];
  EXPECT_EQ(item["width"].number, 2);
  EXPECT_EQ(item["color"].number, 2);
  // Bits of a whole pixel, not of a component: 3 x 8.
  EXPECT_EQ(item["bits"].number, 24);
  EXPECT_EQ(item["filter"].number, 2);
  EXPECT_EQ(item["object"].number, 5);
  EXPECT_GT(item["bytes"].number, 0);
  // Corner 0 is the top left, (20, 30 + 50); corner 3 is the bottom right, (20 + 100, 30).
  EXPECT_EQ(item["corners"][0][0].number, 20);
  EXPECT_EQ(item["corners"][0][1].number, 80);
  EXPECT_EQ(item["corners"][3][0].number, 120);
  EXPECT_EQ(item["corners"][3][1].number, 30);
  // A page past the end exits with 1, a missing page argument with 2.
  EXPECT_EQ(qmtest::Qm({"imagelist", file, "2"}).exitCode, 1);
  EXPECT_EQ(qmtest::Qm({"imagelist", file}).exitCode, 2);
}

TEST(QmtoolImageList, TheImagesPdfimagesLists) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("the corpus is absent");
  if (!qmtest::HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages is not installed";
  std::vector<std::filesystem::path> files = qmtest::CorpusFiles("pdf/images", ".pdf");
  for (const auto& f : qmtest::SampleFiles(qmtest::CorpusFiles("pdf/real", ".pdf"), 3)) files.push_back(f);
  size_t compared = 0, same = 0;
  std::string report;
  for (const auto& f : files) {
    const qmtest::RunResult ref = qmtest::RunCached({"pdfimages", "-f", "1", "-l", "1", "-list", f.string()}, 60);
    if (ref.exitCode != 0) continue;  // no reference
    const qmtest::RunResult our = qmtest::Qm({"imagelist", f.string(), "1"});
    if (our.exitCode == 1) continue;  // a document we do not read is not listed by this test
    ASSERT_EQ(our.exitCode, 0) << f << ": " << our.err;
    JsonValue json;
    ASSERT_TRUE(JsonParser(our.out).Parse(json)) << f;
    // Counted only once both tools have answered, so skipped files do not weigh on the final
    // equality.
    ++compared;
    const std::vector<TImage> theirs = PopplerImages(ref.out), ours = OurImages(json["items"]);
    // A difference is collected instead of failing here, so the remaining files still run. The
    // report gives only counts; equal counts mean that an object number or a size differs.
    if (theirs == ours)
      ++same;
    else
      report += "\n  " + f.filename().string() + ": " + std::to_string(ours.size()) + " items, pdfimages " +
                std::to_string(theirs.size());
  }
  // Without this floor, a run that skipped every file would pass as 0 == 0.
  ASSERT_GT(compared, 20u);
  std::printf("image lists equal to pdfimages on %zu of %zu pages\n", same, compared);
  EXPECT_EQ(same, compared) << report;
}

}  // namespace
