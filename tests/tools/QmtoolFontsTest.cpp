#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace {

qmtest::JsonValue RunJson(const std::vector<std::string>& args, int expectExit = 0) {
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

TEST(QmtoolFonts, CMapAnswersCodes) {
  auto v = RunJson({"cmap", "90ms-RKSJ-H", "8140", "41", "FFFF"});
  EXPECT_EQ(v["kind"].number, 2);
  EXPECT_TRUE(v["oneByte"].boolean);
  EXPECT_EQ(v["map"]["8140"][0].number, 633);
  EXPECT_EQ(v["map"]["FFFF"].items.size(), 0u);
  v = RunJson({"cmap", "UniJIS-UCS2-V", "3001"});
  EXPECT_EQ(v["parent"].text, "UniJIS-UCS2-H");
  EXPECT_EQ(v["map"]["3001"][0].number, 7887);
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "tu.txt", "begincmap 1 beginbfrange <20> <22> <0041> endbfrange endcmap ");
  v = RunJson({"cmap", (dir / "tu.txt").string(), "21"});
  EXPECT_EQ(v["map"]["21"][0].number, 0x42);
  RunJson({"cmap", "NoSuchCMap"}, 2);
}

TEST(QmtoolFonts, TtfReadsAnInstalledFont) {
  const auto v = RunJson({"ttf", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"});
  EXPECT_EQ(v["unitsPerEm"].number, 2048);
  EXPECT_GT(v["glyphs"].number, 2000);
  EXPECT_EQ(v["cff"].number, 0);
  EXPECT_FALSE(v["cmaps"].items.empty());
  EXPECT_GT(RunJson({"ttf", "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"})["cff"].number, 0);
}

// The face chosen for each standard name and each alias is the file fc-match gives for its family.
TEST(QmtoolFonts, FontSubAgreesWithFcMatch) {
  if (!qmtest::HaveTool("fc-match")) GTEST_SKIP() << "no fc-match";
  std::vector<std::string> names = {"Courier",     "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
                                    "Helvetica",   "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
                                    "Times-Roman", "Times-Bold",     "Times-Italic",          "Times-BoldItalic",
                                    "Symbol",      "Arial",          "TimesNewRoman",         "CourierNew",
                                    "Calibri",     "Cambria-Italic"};
  for (const auto& name : names) {
    const auto v = RunJson({"fontsub", name});
    std::string pattern = v["family"].text;
    if (v["bold"].boolean) pattern += ":bold";
    if (v["italic"].boolean) pattern += ":italic";
    const auto fc = qmtest::Run({"fc-match", "-f", "%{file}", pattern});
    EXPECT_EQ(v["file"].text, fc.out) << name;
  }
  const auto dingbats = RunJson({"fontsub", "ZapfDingbats"});
  EXPECT_EQ(dingbats["face"].text, "Arial");  // the name reaches no installed family: the fallback
  EXPECT_EQ(RunJson({"fontsub", "Unknown", "--flags", "3"})["face"].text, "Times New Roman");
}

TEST(QmtoolFonts, FontFilesListsAndExtractsPrograms) {
  const auto pdf = qmtest::CorpusDir() / "pdf/fonts/pdfjs-complex_ttf_font.pdf";
  if (!std::filesystem::exists(pdf)) GTEST_SKIP() << "no corpus";
  const auto v = RunJson({"fontfiles", pdf.string()});
  ASSERT_FALSE(v["fontfiles"].items.empty());
  const auto& first = v["fontfiles"][0];
  EXPECT_EQ(first["entry"].text, "FontFile2");
  qmtest::TempDir dir;
  const std::string out = (dir / "font.ttf").string();
  const auto written =
      qmtest::Run({qmtest::QmTool(), "fontfiles", pdf.string(), std::to_string(int(first["object"].number)), out});
  EXPECT_EQ(written.exitCode, 0) << written.err;
  EXPECT_EQ(qmtest::ReadFile(out).size(), size_t(first["length"].number));
  const auto font = RunJson({"ttf", out});
  EXPECT_GT(font["glyphs"].number, 0);
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "fontfiles", pdf.string(), "1", out}).exitCode, 1);
}

TEST(QmtoolGlyphProg, RawFontFiles) {
  struct Case {
    const char* file;
    const char* first;  // the first operation of "A"
    size_t missing;     // entries of a glyph that is not there
  };
  const Case cases[] = {{"/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", "hsbw(17,667)", 0},
                        {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "hsbw(0,0)", 1}};
  for (const Case& c : cases) {
    if (!std::filesystem::exists(c.file)) continue;
    const auto v = RunJson({"glyphprog", "--raw", c.file, "A", "nothing"});
    EXPECT_EQ(v["unitScale"].number, 1) << c.file;
    EXPECT_GT(v["glyphs"].number, 800) << c.file;
    const auto& a = v["programs"]["A"].items;
    ASSERT_FALSE(a.empty()) << c.file;
    EXPECT_EQ(a.front().text, c.first) << c.file;
    EXPECT_EQ(a.back().text, "endchar") << c.file;
    EXPECT_EQ(v["programs"]["nothing"].items.size(), c.missing) << c.file;
  }
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "junk.bin", "not a font");
  RunJson({"glyphprog", "--raw", (dir / "junk.bin").string(), "A"}, 1);
  RunJson({"glyphprog", "--raw"}, 2);
}

TEST(QmtoolGlyphProg, EmbeddedProgram) {
  const auto pdf = qmtest::CorpusDir() / "pdf" / "fonts" / "pdfjs-glyph_accent.pdf";
  if (!std::filesystem::exists(pdf)) GTEST_SKIP() << "no corpus";
  const auto v = RunJson({"glyphprog", pdf.string(), "139", "Aacute"});
  const auto& p = v["programs"]["Aacute"].items;
  ASSERT_GT(p.size(), 4u);
  EXPECT_EQ(p.front().text, "hsbw(0,0)");
  bool seac = false;
  for (const auto& e : p) seac = seac || e.text == "seac(0,213,93)";
  EXPECT_TRUE(seac);
  RunJson({"glyphprog", pdf.string(), "1", "A"}, 1);
}

}  // namespace
