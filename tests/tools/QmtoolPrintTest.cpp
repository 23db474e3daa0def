// qmtool print: a page printed on the virtual printer, its picture checked by pngcheck and identify.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/engine/render/devices/NativeLog.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

using qmtest::JsonParser;
using qmtest::JsonValue;

// The page holds one square filled at half opacity through GS1 and one made opaque again through
// GS0. Only the case with --flatten expects a region and a band.
TEST(QmtoolPrint, PrintsAndFlattensAPage) {
  qmtest::TempDir dir;
  const std::string file = (dir / "page.pdf").string();
  qmtest::WriteFile(file,
                    rendertest::PageFile("/GS1 gs 1 0 0 rg 10 10 50 50 re f /GS0 gs 0 1 0 rg 120 120 30 30 re f",
                                         "/Resources << /ExtGState << /GS1 << /ca 0.5 >> /GS0 << /ca 1 >> >> >>"));
  struct TCase {
    std::vector<std::string> Options;
    int Kind;
    size_t Regions, Bands;
    // Expected pixels. At 144 dpi a paper side of 200 points is 400 pixels, and the offset of 10
    // points takes 20 pixels from both ends, which leaves 360. The last case gives neither paper
    // nor dpi, so its size rests on the tool's defaults.
    const char* Size;
  } cases[] = {
      {{"--paper", "200", "200", "--dpi", "72"}, 4, 0, 0, "200x200"},
      {{"--paper", "200", "200", "--dpi", "144", "--offset", "10", "10"}, 4, 0, 0, "360x360"},
      {{"--paper", "200", "200", "--dpi", "72", "--flatten", qmtest::paths::kNPLRDouble, "--passthrough", "png"},
       14,
       1,
       1,
       "200x200"},
      {{"--scaling", "1", "--autorotate"}, 4, 0, 0, "1240x1754"},
  };
  for (const TCase& c : cases) {
    const std::string out = (dir / "printed.png").string();
    std::vector<std::string> args{"print"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    args.insert(args.end(), {file, "1", out});
    const qmtest::RunResult r = qmtest::Qm(args);
    // Every case writes the same path, so a failed run must end the test here; otherwise the
    // picture of the case before would be checked.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    JsonValue json;
    ASSERT_TRUE(JsonParser(r.out).Parse(json)) << r.out;
    EXPECT_EQ(json["kind"].number, c.Kind);
    EXPECT_EQ(json["regions"].items.size(), c.Regions) << r.out;
    EXPECT_EQ(json["bands"].number, double(c.Bands)) << r.out;
    EXPECT_EQ(json["error"].text, "");
    // The picture tools are optional: a missing one drops only its own check.
    if (qmtest::HaveTool("pngcheck")) {
      EXPECT_EQ(qmtest::Run({"pngcheck", "-q", out}).exitCode, 0);
    }
    if (qmtest::HaveTool("identify")) {
      const qmtest::RunResult id = qmtest::Run({"identify", "-format", "%wx%h", out});
      EXPECT_EQ(id.out, c.Size);
    }
  }
  // Bad option values and a missing input give 2; a page number the file does not have gives 1.
  EXPECT_EQ(qmtest::Qm({"print", "--scaling", "3", file, "1", "x.png"}).exitCode, 2);
  EXPECT_EQ(qmtest::Qm({"print", "--passthrough", "gif", file, "1", "x.png"}).exitCode, 2);
  EXPECT_EQ(qmtest::Qm({"print", (dir / "none.pdf").string(), "1", "x.png"}).exitCode, 2);
  EXPECT_EQ(qmtest::Qm({"print", file, "2", (dir / "x.png").string()}).exitCode, 1);
}

}  // namespace
