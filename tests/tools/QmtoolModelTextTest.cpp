/*
 * Runs qmtool's modelfonts and modeltext commands on corpus files and checks the JSON they print.
 * One test compares the fonts and the first glyph of a page with fixed values and checks two
 * failing exit codes. The other sets the advance of each glyph on a list of pages against the
 * advances that mutool trace reports. Both go through RunModelTool, which checks the exit code and
 * parses the output, while TraceAdvances turns mutool's trace into a comparable flat list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace {

// Its checks are non-fatal, so a failed run still returns a value. With a non-zero expectExit the
// output is not parsed and the result stays a default JsonValue, so callers check sizes before
// they index.
qmtest::JsonValue RunModelTool(const std::vector<std::string>& args, int expectExit = 0) {
  std::vector<std::string> argv = {qmtest::QmTool()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = qmtest::Run(argv, 120);
  EXPECT_EQ(r.exitCode, expectExit) << r.err;
  qmtest::JsonValue v;
  if (expectExit == 0) {
    EXPECT_TRUE(qmtest::ParseJson(r.out, v)) << r.out;
  }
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
  // Advances are in units of the font size: the T of Times New Roman is 611 thousandths of an em
  // wide.
  EXPECT_DOUBLE_EQ(g["advance"].number, 0.611);
  // The exit codes differ: 1 for a page the tool cannot give, 2 for a command line without its
  // page number.
  RunModelTool({"modeltext", file, "2"}, 1);
  RunModelTool({"modelfonts", file}, 2);
}

}  // namespace

namespace {

// The advances mutool trace gives the glyphs of a page's text, in order; a string drawn again at once
// in another render mode counts once.
std::vector<double> TraceAdvances(const std::string& file, int page) {
  const auto r = qmtest::Run({"mutool", "trace", file, std::to_string(page)}, 120);
  std::vector<double> all;
  // A failed trace gives an empty list, which the caller refuses.
  if (r.exitCode != 0) return all;
  std::vector<double> block, last;
  std::string lastKind, kind;
  std::istringstream lines(r.out);
  std::string line;
  static const std::regex open(R"(^\s*<(fill|stroke|clip|ignore|clip_stroke)_text)");
  static const std::regex close(R"(^\s*</(fill|stroke|clip|ignore|clip_stroke)_text)");
  static const std::regex glyph(R"re(<g unicode="[^"]*" glyph="[^"]*" x="[^"]*" y="[^"]*" adv="([^"]*)")re");
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, open)) {
      kind = m[1];
      block.clear();
    } else if (std::regex_search(line, m, close)) {
      // A block is dropped only if its kind differs from the previous block's and its advances are
      // equal. Fill [0.5, 0.6] then stroke [0.5, 0.6] adds two advances; two such fills in a row
      // add four.
      if (!(kind != lastKind && block == last)) all.insert(all.end(), block.begin(), block.end());
      // Remembered even when the block was dropped, so fill, stroke, clip of one string still
      // counts once.
      last = block;
      lastKind = kind;
    } else if (std::regex_search(line, m, glyph)) {
      block.push_back(std::stod(m[1]));
    }
  }
  return all;
}

// Pages whose fonts are all simple, shown directly (no forms): the model's advances are mutool's.
// bench/modeltext_trace.sh sweeps every page and lists the ones that differ, with reasons.
TEST(QmtoolModelTextOracle, AdvancesMatchMutoolTrace) {
  if (!qmtest::HaveTool("mutool")) GTEST_SKIP() << "no mutool";
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("pdf/fonts");
  const struct {
    const char* File;
    int Page;
  } pages[] = {
      {"pdf/fonts/opf-text_only_fontsNotEmbedded.pdf", 1},
      {"pdf/fonts/opf-text_only_fontsEmbeddedSubset.pdf", 1},
      {"pdf/fonts/opf-test_fontArialNotEmbedded.pdf", 1},
      {"pdf/fonts/pdfjs-glyph_accent.pdf", 1},
      {"pdf/fonts/pdfjs-simpletype3font.pdf", 1},
      {"pdf/fonts/pdfjs-Type3WordSpacing.pdf", 1},
      {"pdf/fonts/pdfjs-TrueType_without_cmap.pdf", 1},
      {"pdf/fonts/pdfjs-franz.pdf", 1},
      {"pdf/real/debian-gnu-standards.pdf", 1},
      {"pdf/real/debian-gs9-color-management.pdf", 2},
  };
  for (const auto& p : pages) {
    const auto path = qmtest::CorpusDir() / p.File;
    if (!std::filesystem::exists(path)) QM_SKIP_CORPUS(p.File);
    SCOPED_TRACE(std::string(p.File) + " page " + std::to_string(p.Page));
    const auto theirs = TraceAdvances(path.string(), p.Page);
    const auto ours = RunModelTool({"modeltext", path.string(), std::to_string(p.Page)});
    // Equal counts keep the indexing below in range, and the next check stops two empty lists from
    // passing as a match.
    ASSERT_EQ(ours["glyphs"].items.size(), theirs.size());
    ASSERT_FALSE(theirs.empty());
    for (size_t i = 0; i < theirs.size(); ++i)
      ASSERT_NEAR(ours["glyphs"][i]["advance"].number, theirs[i], 0.001 + 1e-9) << i;
  }
}

}  // namespace
