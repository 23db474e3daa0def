#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace {

qmtest::JsonValue RunModelTool(const std::vector<std::string>& args, int expectExit = 0) {
  std::vector<std::string> argv = {qmtest::QmTool()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = qmtest::Run(argv, 120);
  EXPECT_EQ(r.exitCode, expectExit) << r.err;
  qmtest::JsonValue v;
  if (expectExit == 0) EXPECT_TRUE(qmtest::ParseJson(r.out, v)) << r.out;
  return v;
}

TEST(QmtoolModelText, FontsAndGlyphsOfAPage) {
  const auto path = qmtest::CorpusDir() / "pdf/fonts/opf-text_only_fontsNotEmbedded.pdf";
  if (qmtest::CorpusDir().empty() || !std::filesystem::exists(path)) QM_SKIP_CORPUS("pdf/fonts");
  const std::string file = path.string();
  auto fonts = RunModelTool({"modelfonts", file, "1"});
  ASSERT_EQ(fonts["fonts"].items.size(), 1u);
  const auto& f = fonts["fonts"][0];
  EXPECT_EQ(f["name"].text, "TT0");
  EXPECT_EQ(f["subtype"].text, "TrueType");
  EXPECT_EQ(f["type"].number, 5);
  EXPECT_EQ(f["basefont"].text, "TimesNewRomanPSMT");
  EXPECT_EQ(f["embed"].number, 0);
  EXPECT_EQ(f["encoding"].text, "WinAnsiEncoding");
  EXPECT_EQ(f["cmap"].kind, qmtest::JsonValue::Null);
  auto text = RunModelTool({"modeltext", file, "1"});
  ASSERT_GT(text["glyphs"].items.size(), 4u);
  const auto& g = text["glyphs"][0];
  EXPECT_EQ(g["font"].text, "TT0");
  EXPECT_EQ(g["code"].number, 84);
  EXPECT_EQ(g["unicode"].text, "T");
  EXPECT_DOUBLE_EQ(g["advance"].number, 0.611);
  RunModelTool({"modeltext", file, "2"}, 1);
  RunModelTool({"modelfonts", file}, 2);
}

}  // namespace
