/*
 * Starts qmtool's font commands as processes of their own and checks the JSON they print, their
 * exit codes and the font file one of them extracts. RunJson carries the calls whose answer is
 * JSON; calls judged by raw output or by a written file start the tool directly. The expected
 * values come from installed fonts, corpus PDFs, small files made on the spot and other programs:
 * fc-match for substitution, mutool with pdfinfo for glyph origins. The tests share no state, and
 * several skip when their tool or corpus file is absent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs qmtool with the arguments and returns its parsed output. If a failure is expected, just the
// exit code is checked and the value returned stays empty. The checks are EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value, so after a failed run the
// caller goes on with an unfilled value.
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
  // Codes are given in hexadecimal and are the keys of "map" in the answer. The three cover a
  // two-byte code, a one-byte code and a code without a mapping, whose list is empty.
  auto v = RunJson({"cmap", "90ms-RKSJ-H", "8140", "41", "FFFF"});
  EXPECT_EQ(v["kind"].number, 2);
  EXPECT_TRUE(v["oneByte"].boolean);
  EXPECT_EQ(v["map"]["8140"][0].number, 633);
  EXPECT_EQ(v["map"]["FFFF"].items.size(), 0u);
  v = RunJson({"cmap", "UniJIS-UCS2-V", "3001"});
  EXPECT_EQ(v["parent"].text, "UniJIS-UCS2-H");
  EXPECT_EQ(v["map"]["3001"][0].number, 7887);
  qmtest::TempDir dir;
  // The range sends 20 to 0041, 21 to 0042 and 22 to 0043. Asking for 21 therefore checks the step
  // inside the range and not just its start, and the path shows that a file can stand in for a
  // CMap name.
  qmtest::WriteFile(dir / "tu.txt", "begincmap 1 beginbfrange <20> <22> <0041> endbfrange endcmap ");
  v = RunJson({"cmap", (dir / "tu.txt").string(), "21"});
  EXPECT_EQ(v["map"]["21"][0].number, 0x42);
  RunJson({"cmap", "NoSuchCMap"}, 2);
}

TEST(QmtoolFonts, TtfReadsAnInstalledFont) {
  const auto v = RunJson({"ttf", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"});
  EXPECT_EQ(v["unitsPerEm"].number, 2048);
  EXPECT_GT(v["glyphs"].number, 2000);
  // 0 means that the font has no CFF outlines; the OpenType font below, which has them, must
  // report more than 0.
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
    // Builds the fontconfig pattern from the family and style that fontsub reports, for example a
    // family followed by ":bold:italic". Both sides then look for the same face, and the files
    // must be equal.
    std::string pattern = v["family"].text;
    if (v["bold"].boolean) pattern += ":bold";
    if (v["italic"].boolean) pattern += ":italic";
    // The format prints the path alone, without a line end, so it can be compared as it is.
    const auto fc = qmtest::Run({"fc-match", "-f", "%{file}", pattern});
    EXPECT_EQ(v["file"].text, fc.out) << name;
  }
  const auto dingbats = RunJson({"fontsub", "ZapfDingbats"});
  EXPECT_EQ(dingbats["face"].text, "Arial");  // the name reaches no installed family: the fallback
  // With these flags an unknown name ends at Times New Roman, not at the Arial of the line above.
  EXPECT_EQ(RunJson({"fontsub", "Unknown", "--flags", "3"})["face"].text, "Times New Roman");
}

// fontconfig's start (its configuration and caches) costs more than a small page: a page in standard
// fonts and the commands that draw nothing leave it unstarted, a page naming a face outside the faces
// known by their files starts it. FC_DEBUG=1024 has fontconfig say when it reads its configuration.
TEST(QmtoolFonts, FontconfigStartsOnlyForFacesItMustFind) {
  const auto book = qmtest::CorpusDir() / "pdf/real/debian-maximabook-2004.pdf";
  const auto tahoma = qmtest::CorpusDir() / "pdf/xref-stream/pdfium-feature_linearized_loading.pdf";
  for (const auto& f : {book, tahoma})
    if (!std::filesystem::exists(f)) QM_SKIP_CORPUS("no " + f.filename().string());
  qmtest::TempDir dir;
  const std::string out = (dir / "page.ppm").string();
  // Runs qmtool under env, which sets FC_DEBUG for that process alone, and tells whether
  // fontconfig announced on standard output that it was loading its configuration. A failed run
  // would print no such line either, so the exit code is checked too.
  auto startsFontconfig = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/env", "FC_DEBUG=1024", qmtest::QmTool()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = qmtest::Run(argv, 120);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.find("Loading config file") != std::string::npos;
  };
  // Page 39: Times in four styles, Helvetica-Bold and Courier-BoldOblique, none of them embedded.
  for (const char* kind : {"0", "11"})
    EXPECT_FALSE(startsFontconfig({"render", "--kind", kind, book.string(), "39", "40", out})) << kind;
  EXPECT_FALSE(startsFontconfig({"fonts", book.string(), "39"}));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"info", book.string()}, {"pages", book.string()}, {"digest", "md5", book.string()}})
    EXPECT_FALSE(startsFontconfig(args)) << args[0];
  // The one case that must start fontconfig also guards the others: if the message were worded
  // differently or not printed, this line would fail while the negative checks went on passing.
  EXPECT_TRUE(startsFontconfig({"render", tahoma.string(), "2", "40", out}));
}

TEST(QmtoolFonts, FontFilesListsAndExtractsPrograms) {
  const auto pdf = qmtest::CorpusDir() / "pdf/fonts/pdfjs-complex_ttf_font.pdf";
  if (!std::filesystem::exists(pdf)) QM_SKIP_CORPUS("no " + pdf.filename().string());
  const auto v = RunJson({"fontfiles", pdf.string()});
  ASSERT_FALSE(v["fontfiles"].items.empty());
  // Refers into v, which therefore has to stay alive and unchanged to the end of the test.
  const auto& first = v["fontfiles"][0];
  EXPECT_EQ(first["entry"].text, "FontFile2");
  qmtest::TempDir dir;
  const std::string out = (dir / "font.ttf").string();
  // JSON numbers are held as floating point; without the cast to int the object number would be
  // passed with decimals, as in "12.000000".
  const auto written =
      qmtest::Run({qmtest::QmTool(), "fontfiles", pdf.string(), std::to_string(int(first["object"].number)), out});
  EXPECT_EQ(written.exitCode, 0) << written.err;
  // The listed length must be that of the program as written out, and the ttf command below must
  // be able to read the file.
  EXPECT_EQ(qmtest::ReadFile(out).size(), size_t(first["length"].number));
  const auto font = RunJson({"ttf", out});
  EXPECT_GT(font["glyphs"].number, 0);
  // Object 1 is no font program, and asking for it exits with 1.
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "fontfiles", pdf.string(), "1", out}).exitCode, 1);
}

// Reads a Type 1 and an OpenType font of the same family without a PDF around them. The two differ
// in the first operation of "A" and in how a glyph that is not there is reported: no entries for
// the first, one for the second.
TEST(QmtoolGlyphProg, RawFontFiles) {
  struct Case {
    const char* file;
    const char* first;  // the first operation of "A"
    size_t missing;     // entries of a glyph that is not there
  };
  const Case cases[] = {{"/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", "hsbw(17,667)", 0},
                        {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "hsbw(0,0)", 1}};
  for (const Case& c : cases) {
    if (!qmtest::HavePackageFile(c.file, "fonts-urw-base35")) continue;
    const auto v = RunJson({"glyphprog", "--raw", c.file, "A", "nothing"});
    EXPECT_EQ(v["unitScale"].number, 1) << c.file;
    EXPECT_GT(v["glyphs"].number, 800) << c.file;
    const auto& a = v["programs"]["A"].items;
    ASSERT_FALSE(a.empty()) << c.file;
    EXPECT_EQ(a.front().text, c.first) << c.file;
    // A complete program ends with endchar, so a program cut short is noticed here.
    EXPECT_EQ(a.back().text, "endchar") << c.file;
    EXPECT_EQ(v["programs"]["nothing"].items.size(), c.missing) << c.file;
  }
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "junk.bin", "not a font");
  // A file that is no font exits with 1, a call without a file with 2.
  RunJson({"glyphprog", "--raw", (dir / "junk.bin").string(), "A"}, 1);
  RunJson({"glyphprog", "--raw"}, 2);
}

// Takes the glyph program from a font inside a PDF, named by its object number. Aacute is put
// together from a base letter and an accent, and the seac operation that does so must appear among
// the entries, at whatever position.
TEST(QmtoolGlyphProg, EmbeddedProgram) {
  const auto pdf = qmtest::CorpusDir() / "pdf" / "fonts" / "pdfjs-glyph_accent.pdf";
  if (!std::filesystem::exists(pdf)) QM_SKIP_CORPUS("no " + pdf.filename().string());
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

namespace {

// One page of text in a standard font without program and a composite font.
std::string TextPage() {
  // Objects are numbered from 1 in the order given, so the fonts are 5 and 6 and the descendant
  // font is 7; inserting one shifts the references. /Length 57 is the exact byte count of the
  // content line and must change with it. The /W array gives CID 65 the width 500 and CID 66 the
  // width 600.
  return qmtest::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
       "<< /Length 57 >>\nstream\nBT /F1 10 Tf 20 100 Td (AV) Tj /F2 10 Tf <00410042> Tj ET\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-H /DescendantFonts [7 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /C /CIDSystemInfo << /Registry (Adobe) /Ordering "
       "(Identity) /Supplement 0 >> /W [65 [500 600]] >>"});
}

}  // namespace

TEST(QmtoolFonts, PageFontsAndGlyphs) {
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "t.pdf", TextPage());
  const auto fonts = RunJson({"fonts", (dir / "t.pdf").string(), "1"});
  ASSERT_EQ(fonts["fonts"].items.size(), 2u);
  // The key of a font is its object number in TextPage.
  EXPECT_EQ(fonts["fonts"][0]["key"].number, 5);
  EXPECT_EQ(fonts["fonts"][0]["basefont"].text, "Helvetica");
  EXPECT_EQ(fonts["fonts"][0]["face"].text, "Arial");
  EXPECT_EQ(fonts["fonts"][0]["rasterizer"].text, "truetype");
  EXPECT_FALSE(fonts["fonts"][0]["file"].text.empty());
  EXPECT_FALSE(fonts["fonts"][0]["composite"].boolean);
  EXPECT_EQ(fonts["fonts"][1]["key"].number, 6);
  EXPECT_EQ(fonts["fonts"][1]["cmap"].text, "Identity-H");
  EXPECT_TRUE(fonts["fonts"][1]["composite"].boolean);

  const auto glyphs = RunJson({"glyphs", (dir / "t.pdf").string(), "1"});
  ASSERT_EQ(glyphs["glyphs"].items.size(), 4u);
  // Each glyph starts where the one before ends, and an advance is width / 1000 * 10 points. A and
  // V are 667 wide, so from 20 the origins run to 26.67 and 33.34. The composite font adds 5 and
  // 6, which puts its second glyph at 38.34. Its glyphs have no names and are keyed by number:
  // 0x41 is 65.
  struct TExpected {
    const char* Key;
    double X, Advance;
  } expected[] = {{"A", 20, 6.67}, {"V", 26.67, 6.67}, {"GID:65", 33.34, 5}, {"GID:66", 38.34, 6}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& g = glyphs["glyphs"][i];
    EXPECT_EQ(g["key"].text, expected[i].Key);
    EXPECT_NEAR(g["x"].number, expected[i].X, 1e-9);
    EXPECT_NEAR(g["y"].number, 100, 1e-9);
    EXPECT_NEAR(g["advance"].number, expected[i].Advance, 1e-9);
  }
  // The document has one page, so page 2 exits with 1.
  RunJson({"glyphs", (dir / "t.pdf").string(), "2"}, 1);
}

// Glyph origins against the character origins mutool's structured text gives, on corpus pages of
// text: every character mutool places (spaces aside, which it may make up) has one of ours within
// 0.5 pt, in the same order. Pages where the two differ by design are listed with the reason.
TEST(QmtoolFonts, GlyphOriginsAgreeWithMutool) {
  if (!qmtest::HaveTool("mutool")) GTEST_SKIP() << "mutool is not installed";
  struct TPage {
    const char* File;
    int Page;
  } pages[] = {
      {"pdf/fonts/opf-test_fontArialNotEmbedded.pdf", 1},
      {"pdf/fonts/opf-text_only_fontsEmbeddedSubset.pdf", 1},
      {"pdf/fonts/pdfjs-ArabicCIDTrueType.pdf", 1},
      {"pdf/fonts/pdfjs-noembed-identity.pdf", 1},
      {"pdf/fonts/pdfjs-noembed-sjis.pdf", 1},
      {"pdf/fonts/pdfjs-simpletype3font.pdf", 1},
      {"pdf/fonts/pdfjs-pattern_text_embedded_font.pdf", 1},
      {"pdf/fonts/pikepdf-outlines.pdf", 1},
      {"pdf/basic/opf-lorem-ipsum.oo3.2.export.pdf", 1},
      {"pdf/real/debian-gnu-standards.pdf", 3},
      {"pdf/real/debian-lilypond-internals.pdf", 10},
  };
  // Left out: pdfjs-vertical.pdf and pdfium-vertical_text.pdf (mutool places vertical glyphs by its
  // substitute font's metrics, we by the font's DW2); pdfjs-90ms_rksj_h_sample.pdf (mutool splits the
  // 90ms-RKSJ-H codes into single bytes); Type 1 manual pages with ligatures (mutool splits a ligature
  // into characters with origins of their own).
  const std::filesystem::path corpus = qmtest::CorpusDir();
  if (corpus.empty()) QM_SKIP_CORPUS("glyph origins need the corpus");
  for (const TPage& p : pages) {
    const std::string file = (corpus / p.File).string();
    if (!std::filesystem::exists(file)) QM_SKIP_CORPUS(std::string(p.File) + " is missing");
    const auto stext =
        qmtest::RunCached({"mutool", "draw", "-F", "stext", "-o", "-", file, std::to_string(p.Page)}, 60);
    if (!qmtest::OracleAnswered("mutool", stext)) continue;  // pages chosen for what they show, which it reads
    const auto info =
        qmtest::RunCached({"pdfinfo", "-f", std::to_string(p.Page), "-l", std::to_string(p.Page), "-box", file}, 60);
    // Glyph origins are in the page's own coordinates, while mutool counts from the corner of the
    // visible page, so the crop box is needed to bring them together.
    const size_t at = info.out.find("CropBox:");
    ASSERT_NE(at, std::string::npos) << p.File;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The 8 skips "CropBox:" itself; sscanf passes over the spaces before each number.
    ASSERT_EQ(std::sscanf(info.out.c_str() + at + 8, "%lf %lf %lf %lf", &x1, &y1, &x2, &y2), 4);
    const auto ours = RunJson({"glyphs", file, std::to_string(p.Page)});
    std::vector<std::pair<double, double>> placed;
    // Moves the origin to the top left corner of the crop box and turns y downwards. With a box of
    // 0 0 612 792, a glyph at (72, 700) goes to (72, 92).
    for (const auto& g : ours["glyphs"].items) placed.emplace_back(g["x"].number - x1, y2 - g["y"].number);
    size_t next = 0, checked = 0, missed = 0;
    // The char tags are picked out by plain search, without an XML parser; each runs up to the
    // next "/>".
    for (size_t pos = stext.out.find("<char "); pos != std::string::npos; pos = stext.out.find("<char ", pos + 1)) {
      const size_t end = stext.out.find("/>", pos);
      const std::string tag = stext.out.substr(pos, end - pos);
      if (tag.find("c=\" \"") != std::string::npos) continue;
      double x = 0, y = 0;
      // The space before the name keeps the search from hitting the end of a longer attribute
      // name. The 4 added below skips the space, the letter, the equals sign and the quote, and
      // atof stops at the closing quote.
      const size_t xa = tag.find(" x=\""), ya = tag.find(" y=\"");
      if (xa == std::string::npos || ya == std::string::npos) continue;
      x = std::atof(tag.c_str() + xa + 4);
      y = std::atof(tag.c_str() + ya + 4);
      ++checked;
      // Looks at no more than 60 glyphs from next on, which allows for glyphs that mutool does not
      // list, such as the spaces skipped above. A match sets next behind it, so the order is kept
      // and no glyph serves twice: with next at 10, a match at 12 makes it 13.
      size_t k = next;
      for (; k < placed.size() && k < next + 60; ++k)
        if (std::abs(placed[k].first - x) <= 0.5 && std::abs(placed[k].second - y) <= 0.5) break;
      // The same bounds as in the loop tell a match from a search that ran out. After a miss next
      // stays where it was, so one lost character does not make the following ones fail.
      if (k < placed.size() && k < next + 60)
        next = k + 1;
      else
        ++missed;
    }
    // A page from which no character was read would otherwise pass with nothing missed.
    EXPECT_GT(checked, 0u) << p.File;
    EXPECT_EQ(missed, 0u) << p.File << " page " << p.Page << ": " << missed << " of " << checked
                          << " characters have no glyph of ours within 0.5 pt";
  }
}
