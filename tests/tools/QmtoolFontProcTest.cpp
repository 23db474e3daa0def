/*
 * Runs qmtool fontproc on installed fonts, parses its JSON and compares names, flags, widths and
 * heights with known values, and checks that wrong arguments exit with 2.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace {

qmtest::JsonValue RunFontProc(const std::vector<std::string>& args, int expectExit = 0) {
  std::vector<std::string> argv = {qmtest::QmTool(), "fontproc"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = qmtest::Run(argv, 120);
  EXPECT_EQ(r.exitCode, expectExit) << r.err;
  qmtest::JsonValue v;
  // JSON is parsed just for runs expected to succeed; otherwise the value returned stays empty.
  if (expectExit == 0) {
    EXPECT_TRUE(qmtest::ParseJson(r.out, v)) << r.out;
  }
  return v;
}

TEST(QmtoolFontProc, MeasuresAnInstalledFont) {
  auto v = RunFontProc({"Liberation Sans", "--size", "12", "AV"});
  EXPECT_EQ(v["error"].number, 0);
  EXPECT_EQ(v["postscript"].text, "LiberationSans");
  EXPECT_EQ(v["face"].number, 0);
  EXPECT_EQ(v["flags"].number, 34);
  ASSERT_EQ(v["widths"].items.size(), 224u);
  // The 224 widths belong to codes 32 to 255, so 'A' (65) is at index 33.
  EXPECT_EQ(v["widths"]['A' - 32].number, 667);
  EXPECT_EQ(v["bbox"].items.size(), 4u);
  EXPECT_GT(v["textWidth"].number, 0);
  // 2288 units at size 12, with 2048 to the em, give 13.40625.
  EXPECT_DOUBLE_EQ(v["textHeight"].number, (1854.0 + 434.0) * 12 / 2048);
  v = RunFontProc({"Liberation Mono", "--bold"});
  EXPECT_EQ(v["postscript"].text, "LiberationMono-Bold");
  EXPECT_EQ(v["flags"].number, 35);
  v = RunFontProc({"Noto Sans Mono CJK KR"});
  EXPECT_EQ(v["postscript"].text, "NotoSansMonoCJKkr-Regular");
  EXPECT_GT(v["face"].number, 0);
  RunFontProc({}, 2);
  RunFontProc({"Liberation Sans", "--size", "x"}, 2);
}

}  // namespace
