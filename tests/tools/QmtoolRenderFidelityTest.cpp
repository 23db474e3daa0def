// qmtool render against pdftoppm and mutool draw on vector pages, by the fidelity metric: our share
// of pages passing against pdftoppm must be at least mutool's on the same pages in the same run.
// The pages are corpus pages that hold nothing but paths, and pages built here that stress what
// vector drawing gets wrong: rotation, dashes, caps and joins, nested clips, both fill rules, CMYK.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Corpus pages (below the corpus's pdf/) whose `qmtool trace` counts only path construction and
// painting, clipping, q/Q/cm, line style (w J j M d i ri), device colour (g G rg RG k K) and marked
// content operators: no text, BI, Do, sh, gs, Pattern or cs/CS/sc/SC/scn/SCN, and at least one
// painting operator; and whose page has no Annots. Chosen by one run over every page of the corpus:
// these are all such pages there are (the real manuals have text on every page).
const struct {
  const char* file;
  int page;
} kCorpusPages[] = {
    {"basic/pdfium-clip_path.pdf", 1},
    {"basic/pdfium-dashed_lines.pdf", 1},
    {"basic/pdfium-rectangles.pdf", 1},
    {"encrypted/verapdf-PDFA-4-6-1-3-t02-fail-a.pdf", 1},
    {"fonts/pdfjs-vertical.pdf", 2},
    {"fonts/pdfjs-vertical.pdf", 3},
    {"images/qpdf-fax-decode-parms.pdf", 2},
    {"structure/pdfcpu-testRot.pdf", 1},
    {"structure/pdfium-rectangles_multi_pages.pdf", 1},
    {"structure/pdfium-rectangles_multi_pages.pdf", 2},
    {"structure/pdfium-rectangles_multi_pages.pdf", 3},
    {"structure/pdfium-rectangles_multi_pages.pdf", 4},
    {"structure/pdfium-rectangles_multi_pages.pdf", 5},
};

// Lines with each cap, polylines with each join, and dashes (the [3 2] at width 2 pattern, a phase,
// round-capped dashes, dashes under a scaled and a rotated CTM), on a page 300 x 200 wide.
const char* const kStrokes =
    "0 0 0 RG 12 w\n"
    "0 J 30 175 m 110 175 l S\n"
    "1 J 30 150 m 110 150 l S\n"
    "2 J 30 125 m 110 125 l S\n"
    "0 J 0.8 0 0 RG 8 w 10 M\n"
    "0 j 140 130 m 160 180 l 180 130 l S\n"
    "1 j 200 130 m 220 180 l 240 130 l S\n"
    "2 j 250 130 m 265 180 l 280 130 l S\n"
    "0 0 1 RG 2 w [3 2] 0 d 30 100 m 270 100 l S\n"
    "4 w [12 6] 3 d 1 J 30 85 m 270 85 l S\n"
    "0 J 3 w [10 5 2 5] 0 d 30 20 60 50 re S\n"
    "q 2 0 0 2 100 20 cm 0 0.5 0 RG 1.5 w [4 2] 0 d 0 0 m 20 20 40 -5 60 15 c S Q\n"
    "q 0.7071 0.7071 -0.7071 0.7071 240 20 cm 0.5 0 0.5 RG 3 w [6 3] 0 d 0 0 m 50 0 l S Q\n"
    "[] 0 d 0 0 0 RG 1 w 5 5 290 190 re S\n";

// A rectangle clip holding a circle clip holding an even-odd clip of two crossing bars; each level
// paints, then the outer levels paint again after the inner ones are restored.
const char* const kNestedClips =
    "q 20 20 260 260 re W n 0.9 0.9 0.9 rg 0 0 300 300 re f\n"
    "q 260 150 m 260 210.75 210.75 260 150 260 c 89.25 260 40 210.75 40 150 c\n"
    "40 89.25 89.25 40 150 40 c 210.75 40 260 89.25 260 150 c h W n\n"
    "1 0.8 0 rg 0 0 300 300 re f\n"
    "q 60 120 180 60 re 120 60 60 180 re W* n 0 0.5 1 rg 0 0 300 300 re f Q\n"
    "0.6 0 0 rg 0 0 90 300 re f Q\n"
    "0.2 0.6 0.2 rg 0 0 300 45 re f Q\n"
    "1 0 0 RG 2 w 20 20 260 260 re S\n";

// A five-pointed star and two nested squares (same and opposite winding), each filled by the
// non-zero rule on the left and the even-odd rule on the right, then B and B*.
const char* const kFillRules =
    "0 0 0.7 rg 0 0 0 RG 2 w\n"
    "75 290 m 101 210 l 33 260 l 117 260 l 49 210 l h f\n"
    "225 290 m 251 210 l 183 260 l 267 260 l 199 210 l h f*\n"
    "0.7 0.2 0 rg\n"
    "20 110 m 130 110 l 130 190 l 20 190 l h 45 135 m 105 135 l 105 165 l 45 165 l h f\n"
    "170 110 m 280 110 l 280 190 l 170 190 l h 195 135 m 255 135 l 255 165 l 195 165 l h f*\n"
    "0 0.6 0.3 rg\n"
    "20 10 m 130 10 l 130 90 l 20 90 l h 45 35 m 45 65 l 105 65 l 105 35 l h f\n"
    "170 10 m 280 10 l 280 90 l 170 90 l h 195 35 m 255 35 l 255 65 l 195 65 l h B*\n"
    "0.9 0.9 0 rg 140 40 m 160 90 l 150 20 l 135 75 l 165 70 l h B\n";

// CMYK fills and strokes: the process colours, mixes and black at several tints.
const char* const kCmyk =
    "1 0 0 0 k 10 150 60 40 re f 0 1 0 0 k 80 150 60 40 re f\n"
    "0 0 1 0 k 150 150 60 40 re f 0 0 0 1 k 220 150 60 40 re f\n"
    "0.5 0.5 0 0 k 10 100 60 40 re f 0.2 0.3 0.4 0.1 k 80 100 60 40 re f\n"
    "0 0 0 0.5 k 150 100 60 40 re f 1 1 1 1 k 220 100 60 40 re f\n"
    "0.1 0.9 0.9 0.2 k 10 50 130 40 re f 0.7 0.1 0.05 0 k 150 50 130 40 re f\n"
    "6 w 0 0.8 0.1 0 K 10 25 m 280 25 l S 0.9 0.5 0 0.3 K 10 10 m 280 10 l S\n";

// Curves by c, v and y, closed by h, s, b and b*, on a page whose CropBox lies inside its MediaBox.
const char* const kCroppedCurves =
    "0.1 0.3 0.8 rg 0.8 0.1 0.1 RG 5 w\n"
    "60 300 m 100 380 160 380 200 300 c 240 220 300 220 340 300 c S\n"
    "80 120 m 120 240 200 200 v 300 160 240 90 y h b\n"
    "200 80 m 360 80 200 260 360 260 c 200 260 l 360 80 200 80 200 170 c b*\n"
    "0 0 0 RG 2 w 70 60 m 140 110 l 90 100 l s\n";

// Nested transformations: a rotation, a skew, a non-uniform scale that makes the pen elliptical,
// and sharp joins past and within the miter limit.
const char* const kTransforms =
    "q 0.866 0.5 -0.5 0.866 150 40 cm 0 0.4 0.8 rg 0 0 100 40 re f\n"
    "q 1 0 0.5 1 0 60 cm 0.8 0.4 0 rg 0 0 80 40 re f Q Q\n"
    "q 3 0 0 1 20 200 cm 0 0 0 RG 4 w 0 0 m 20 50 l 40 0 l S Q\n"
    "0.5 0 0.5 RG 10 w 2 M 160 200 m 200 260 l 240 200 l S\n"
    "10 M 200 120 m 240 180 l 280 120 l S\n";

// Fills in the special colour spaces: Separation over CMYK through a stitching transform and over grey, DeviceN over
// CMYK through a calculator, Indexed over RGB, grey and CMYK, and Lab.
const char* const kColourSpaces =
    "/Gold cs 0.3 sc 10 150 60 40 re f 1 sc 80 150 60 40 re f /Spot cs 0.4 sc 150 150 60 40 re f\n"
    "/CM cs 0.2 0.7 sc 220 150 60 40 re f 1 1 sc 10 100 60 40 re f /Pal cs 2 sc 80 100 60 40 re f\n"
    "/GreyPal cs 1 sc 150 100 60 40 re f /CMYKPal cs 1 sc 220 100 60 40 re f\n"
    "/L cs 60 20 -30 sc 10 50 60 40 re f 30 -40 50 sc 80 50 60 40 re f\n"
    "/CMYKPal cs 0 sc 150 50 60 40 re f /Gold cs 0.75 scn 220 50 60 40 re f\n"
    "6 w /CM CS 0 1 SC 10 25 m 280 25 l S /Spot CS 0.8 SCN 10 10 m 280 10 l S\n";
const char* const kColourSpaceResources =
    "/MediaBox [0 0 290 200] /Resources << /ColorSpace << /Gold [/Separation /Gold /DeviceCMYK 5 0 R] "
    "/Spot [/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] "
    "/CM [/DeviceN [/Cyan /Magenta] /DeviceCMYK 6 0 R] /Pal [/Indexed /DeviceRGB 2 <FF0000 00FF00 3060C0>] "
    "/GreyPal [/Indexed /DeviceGray 1 <20A0>] /CMYKPal [/Indexed /DeviceCMYK 1 <00000000 10C0A000>] "
    "/L [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>] >> >>";

struct Page {
  std::string name;
  fs::path file;
  int page = 1;
  bool built = false;  // written here: pdftoppm must read it without a complaint
};

// The pages built here, written into dir; an empty name in the list where qmtool draw failed.
std::vector<Page> BuiltPages(const fs::path& dir, std::string& problems) {
  std::vector<Page> pages;
  const auto add = [&](const std::string& name, const std::string& bytes) {
    const fs::path file = dir / (name + ".pdf");
    qmtest::WriteFile(file, bytes);
    pages.push_back({name, file, 1, true});
  };
  for (const int rotate : {0, 90, 180, 270})
    add("strokes-rotate-" + std::to_string(rotate),
        rendertest::PageFile(kStrokes, "/MediaBox [0 0 300 200] /Rotate " + std::to_string(rotate)));
  add("nested-clips", rendertest::PageFile(kNestedClips, "/MediaBox [0 0 300 300]"));
  add("fill-rules", rendertest::PageFile(kFillRules, "/MediaBox [0 0 300 300]"));
  add("cmyk", rendertest::PageFile(kCmyk, "/MediaBox [0 0 290 200]"));
  add("cropped-curves", rendertest::PageFile(kCroppedCurves, "/MediaBox [0 0 400 400] /CropBox [40 40 360 340]"));
  add("transforms", rendertest::PageFile(kTransforms, "/MediaBox [0 0 300 300]"));
  add("colour-spaces",
      rendertest::PageFile(
          kColourSpaces, kColourSpaceResources,
          {{5,
            "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [<< /FunctionType 2 "
            "/Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [0 0.5 1 0] "
            "/C1 [0 1 1 0.3] /N 1 >>] >>"},
           {6, doctest::StreamBody("{ 0 0 }", "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]")}}));
  // qmtool draw's figure on blank pages, as the painter writes it, upright and turned.
  for (const auto& [name, box] : {std::pair<std::string, std::string>{"draw-figure", "/MediaBox [0 0 300 300]"},
                                  {"draw-figure-rotate-90", "/MediaBox [0 0 300 200] /Rotate 90"}}) {
    const fs::path blank = dir / (name + "-blank.pdf"), figure = dir / (name + ".pdf");
    qmtest::WriteFile(blank, rendertest::PageFile("", box));
    const auto draw = qmtest::Run({qmtest::QmTool(), "draw", blank.string(), "1", figure.string()}, 60);
    if (draw.exitCode == 0)
      pages.push_back({name, figure, 1, true});
    else
      problems += "qmtool draw failed on " + name + ": " + draw.err + "\n";
  }
  for (const Page& p : pages)
    if (const std::string complaint = qmtest::QpdfFileComplaint(p.file); !complaint.empty())
      problems += p.name + " fails " + complaint + "\n";
  return pages;
}

struct Outcome {
  bool reference = false;  // pdftoppm rendered the page
  std::string referenceError;
  std::string complaints;  // pdftoppm's messages about a page built here
  qmtest::FidelityResult mutool, ours;
  std::string mutoolError, oursError;
};

using qmtest::Percent;

// Compares one renderer's answer with the reference; a renderer that gave no image fails the page.
qmtest::FidelityResult Against(const qmtest::RgbImage& reference, const qmtest::Rendering& r, std::string& error) {
  if (!r.image) {
    error = r.error;
    return {};
  }
  qmtest::FidelityResult result = qmtest::CompareRenderings(*r.image, reference);
  error = result.why;
  return result;
}

struct Measured {
  qmtest::FidelityTally tally;
  std::string summary;
  bool haveOurs = false;
};

// Every page against pdftoppm, ours and mutool's, three pages at a time.
Measured Measure(const std::vector<Page>& pages, const fs::path& scratch) {
  Measured m;
  m.haveOurs = qmtest::HaveQmtoolRender();
  std::vector<Outcome> outcomes(pages.size());
  qmtest::ForEachInParallel(
      pages.size(),
      [&](size_t i) {
        Outcome& o = outcomes[i];
        const qmtest::Rendering reference = qmtest::RenderWithPdftoppm(pages[i].file, pages[i].page);
        if (!reference.image) {
          o.referenceError = reference.error;
          // A page built here is one pdftoppm draws; a corpus page may be no reference.
          if (pages[i].built) qmtest::OracleGaveNoAnswer("pdftoppm", reference.error + " on " + pages[i].name);
          return;
        }
        o.reference = true;
        if (pages[i].built) o.complaints = reference.messages;
        o.mutool = Against(*reference.image, qmtest::RenderWithMutool(pages[i].file, pages[i].page), o.mutoolError);
        if (m.haveOurs)
          o.ours =
              Against(*reference.image, qmtest::RenderWithQmtool(pages[i].file, pages[i].page, scratch), o.oursError);
      },
      3);

  std::string report;
  for (size_t i = 0; i < pages.size(); ++i) {
    const Outcome& o = outcomes[i];
    if (!o.reference) {
      report += "  no reference for " + pages[i].name + ": " + o.referenceError + "\n";
      continue;
    }
    EXPECT_EQ(o.complaints, "") << "pdftoppm complains about " << pages[i].name;
    ++m.tally.pages;
    m.tally.mutoolPassing += o.mutool.passes;
    m.tally.oursPassing += m.haveOurs && o.ours.passes;
    if (!o.mutool.passes)
      report += "  mutool fails " + pages[i].name + ": " + Percent(o.mutool.share) +
                (o.mutoolError.empty() ? "" : " (" + o.mutoolError + ")") + "\n";
    if (m.haveOurs && !o.ours.passes)
      report += "  ours fails " + pages[i].name + ": " + Percent(o.ours.share) +
                (o.oursError.empty() ? "" : " (" + o.oursError + ")") + "\n";
  }
  m.summary = "pages with a pdftoppm reference: " + std::to_string(m.tally.pages) + "; passing against pdftoppm at " +
              std::to_string(qmtest::kFidelityDpi) + " dpi: mutool " + std::to_string(m.tally.mutoolPassing) + " (" +
              Percent(m.tally.MutoolShare()) + ")" +
              (m.haveOurs ? ", ours " + std::to_string(m.tally.oursPassing) + " (" + Percent(m.tally.OursShare()) + ")"
                          : std::string(", ours not measured")) +
              "\n" + report;
  std::printf("%s", m.summary.c_str());
  return m;
}

TEST(QmtoolRenderFidelity, VectorPagesAgainstPdftoppm) {
  for (const char* tool : {"pdftoppm", "mutool", "qpdf"})
    if (!qmtest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  qmtest::TempDir dir;
  std::string problems;
  std::vector<Page> pages = BuiltPages(dir.path(), problems);
  EXPECT_TRUE(problems.empty()) << problems;
  const fs::path corpus = qmtest::CorpusDir();
  if (!corpus.empty())
    for (const auto& c : kCorpusPages)
      pages.push_back({std::string(c.file) + " page " + std::to_string(c.page), corpus / "pdf" / c.file, c.page});

  const Measured m = Measure(pages, dir.path());
  EXPECT_GT(m.tally.pages, 0) << m.summary;
  if (!m.haveOurs) GTEST_SKIP() << "qmtool has no render command yet: our column is skipped";
  EXPECT_TRUE(m.tally.Passes()) << "our share of pages passing against pdftoppm is below mutool's\n" << m.summary;
  if (corpus.empty()) QM_SKIP_CORPUS("the corpus's vector pages were not measured");
}

// Image pages built here: each kind of image the decoder draws, with its masks, on a 200 x 200 page.
std::vector<Page> BuiltImagePages(const fs::path& dir, std::string& problems) {
  std::string gradient, grey, cmyk, indexes, key;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      gradient += {char(x * 16), char(y * 16), char(128)};
      grey += char((x + y) * 8);
      cmyk += {char(x * 16), char(y * 16), char(0), char(x == y ? 200 : 0)};
      indexes += char((x / 4 + y / 4) % 4);
      key += {char(x < 8 ? 255 : 0), char(0), char(y < 8 ? 255 : 0)};
    }
  std::string bits;  // 16 x 16 checkerboard of 4-pixel squares, one bit a pixel
  for (int y = 0; y < 16; ++y) bits += (y / 4) % 2 ? "\x0F\x0F" : "\xF0\xF0";
  const auto image = [](int number, const std::string& dict, const std::string& data) {
    return doctest::TExtra{number, doctest::StreamBody(data, "/Type /XObject /Subtype /Image " + dict)};
  };
  const std::string rgb16 = "/Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8";
  const std::string grey16 = "/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string xobjects = "/Resources << /XObject << /Im1 5 0 R >> >>";
  const std::string place = "q 160 0 0 160 20 20 cm /Im1 Do Q";
  struct Built {
    std::string name, content, pageExtra;
    std::vector<doctest::TExtra> extra;
  };
  const std::vector<Built> built = {
      {"image-rgb", place, xobjects, {image(5, rgb16, gradient)}},
      {"image-rotated", "q 0 120 -160 0 180 40 cm /Im1 Do Q", xobjects, {image(5, rgb16, gradient)}},
      {"image-skewed-flipped", "q 120 40 30 -140 30 170 cm /Im1 Do Q", xobjects, {image(5, rgb16, gradient)}},
      {"image-grey-decode", place, xobjects, {image(5, grey16 + " /Decode [1 0]", grey)}},
      {"image-cmyk",
       place,
       xobjects,
       {image(5, "/Width 16 /Height 16 /ColorSpace /DeviceCMYK /BitsPerComponent 8", cmyk)}},
      {"image-indexed-2bit",
       place,
       xobjects,
       {image(5,
              "/Width 16 /Height 16 /ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFF00>] /BitsPerComponent 8",
              indexes)}},
      {"image-1bit-grey",
       place,
       xobjects,
       {image(5, "/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 1", bits)}},
      {"image-stencil", "0.2 0.4 0.9 rg " + place, xobjects, {image(5, "/Width 16 /Height 16 /ImageMask true", bits)}},
      {"image-smask",
       "0 0.6 0 rg 0 0 200 100 re f " + place,
       xobjects,
       {image(5, rgb16 + " /SMask 6 0 R", gradient), image(6, grey16, grey)}},
      {"image-stencil-mask",
       "1 0 0 rg 0 0 100 200 re f " + place,
       xobjects,
       {image(5, rgb16 + " /Mask 6 0 R", gradient), image(6, "/Width 16 /Height 16 /ImageMask true", bits)}},
      {"image-colour-key",
       "0 0 0 rg 0 90 200 20 re f " + place,
       xobjects,
       {image(5, rgb16 + " /Mask [250 255 0 0 250 255]", key)}},
      {"inline-images",
       "q 80 0 0 80 10 110 cm BI /W 16 /H 16 /CS /RGB /BPC 8 ID " + gradient +
           " EI Q q 80 0 0 80 110 110 cm 0.8 0 0 rg BI /W 16 /H 16 /IM true ID " + bits +
           " EI Q q 80 0 0 80 10 10 cm BI /W 16 /H 16 /CS /G /BPC 8 /D [1 0] ID " + grey + " EI Q",
       "",
       {}},
  };
  std::vector<Page> pages;
  for (const Built& b : built) {
    const fs::path file = dir / (b.name + ".pdf");
    qmtest::WriteFile(file, rendertest::PageFile(b.content, b.pageExtra, b.extra));
    pages.push_back({b.name, file, 1, true});
    if (const std::string complaint = qmtest::QpdfFileComplaint(file); !complaint.empty())
      problems += b.name + " fails " + complaint + "\n";
  }
  return pages;
}

// Lab with the D50 white point that ICC-minded producers write, as fills and as the base of an
// Indexed image: pdftoppm shows it adapted to sRGB's D65 white, so must we.
TEST(QmtoolRenderFidelity, LabColoursAgainstPdftoppm) {
  for (const char* tool : {"pdftoppm", "mutool", "qpdf"})
    if (!qmtest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  if (!qmtest::HaveQmtoolRender()) GTEST_SKIP() << "qmtool has no render command";
  qmtest::TempDir dir;
  const std::string lab =
      "[/Lab << /WhitePoint [0.964203 1 0.824905] /Range [-128 127 -128 127] /BlackPoint [0 0 0] >>]";
  std::string content = "/L cs";
  const double fills[][3] = {{46.7, -18, -35}, {85.5, -3, -7}, {60, 60, 40}, {40, 10, -60}, {90, -40, 70}};
  for (int i = 0; i < 5; ++i) {
    char fill[96];
    std::snprintf(fill, sizeof fill, " %g %g %g sc %d 110 36 80 re f", fills[i][0], fills[i][1], fills[i][2],
                  10 + 38 * i);
    content += fill;
  }
  std::string indexes, palette;
  for (int i = 0; i < 64; ++i) indexes += char(i / 8 * 32 + i % 8 * 4);
  for (int i = 0; i < 256; ++i) palette += {char(40 + i * 215 / 255), char(100 + i % 56), char(60 + i / 2)};
  content += " q 190 0 0 90 10 10 cm /Im1 Do Q";
  const fs::path file = dir.path() / "lab.pdf";
  qmtest::WriteFile(
      file, rendertest::PageFile(
                content,
                "/MediaBox [0 0 210 200] /Resources << /ColorSpace << /L " + lab + " >> /XObject << /Im1 5 0 R >> >>",
                {{5, doctest::StreamBody(indexes,
                                         "/Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 "
                                         "/ColorSpace [/Indexed " +
                                             lab + " 255 6 0 R]")},
                 {6, doctest::StreamBody(palette, "")}}));
  EXPECT_EQ(qmtest::QpdfFileComplaint(file), "");
  const Measured m = Measure({{"lab", file, 1, true}}, dir.path());
  EXPECT_EQ(m.tally.pages, 1) << m.summary;
  EXPECT_EQ(m.tally.oursPassing, 1) << m.summary;
}

TEST(QmtoolRenderFidelity, ImagePagesAgainstPdftoppm) {
  for (const char* tool : {"pdftoppm", "mutool", "qpdf"})
    if (!qmtest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  qmtest::TempDir dir;
  std::string problems;
  const std::vector<Page> built = BuiltImagePages(dir.path(), problems);
  EXPECT_TRUE(problems.empty()) << problems;
  const Measured m = Measure(built, dir.path());
  EXPECT_GT(m.tally.pages, 0) << m.summary;
  if (!m.haveOurs) GTEST_SKIP() << "qmtool has no render command yet: our column is skipped";
  EXPECT_TRUE(m.tally.Passes()) << "our share of image pages passing against pdftoppm is below mutool's\n" << m.summary;
  // The first page of files of the corpus's image folder, measured and reported only: text,
  // Separation, DeviceN and Lab images are drawn by parts still to come, so mutool's share is not
  // yet a bound there. `make test` takes a sample of kImageFilesSampled files spread over the
  // folder, leaving out opf-balloon_a1b_jp2k.pdf: its JPX page takes the oracles seconds of CPU
  // each, enough to time out on a loaded machine, and an answer that timed out is asked again on
  // every run. QM_FULL_CORPUS=1 measures every file, that one included.
  constexpr size_t kImageFilesSampled = 16;
  std::vector<fs::path> files = qmtest::CorpusFiles("pdf/images", ".pdf");
  if (!qmtest::FullCorpusRun())
    std::erase_if(files, [](const fs::path& f) { return f.filename() == "opf-balloon_a1b_jp2k.pdf"; });
  std::vector<Page> corpus;
  for (const fs::path& file : qmtest::SampleFiles(files, kImageFilesSampled))
    corpus.push_back({"images/" + file.filename().string() + " page 1", file, 1});
  if (corpus.empty()) QM_SKIP_CORPUS("the corpus's image pages were not measured");
  const Measured c = Measure(corpus, dir.path());
  EXPECT_GT(c.tally.pages, 0) << c.summary;
}

// Corpus pages of text whose fonts are TrueType, CID TrueType, Type 3 or not embedded (pdffonts).
// Not yet in the list, failing against pdftoppm at 100 dpi: the Type 3 pages pdfjs-Type3WordSpacing
// (4.04 %), pdfjs-bug1011159 (2.24 %) and pdfjs-issue5421 (17.73 %), whose glyph procedures draw
// what the renderer does not draw yet.
const struct {
  const char* file;
  int page;
} kTextPages[] = {
    {"fonts/opf-test_fontArialNotEmbedded.pdf", 1},
    {"fonts/opf-text_only_fontsEmbeddedSubset.pdf", 1},
    {"fonts/opf-text_only_fontsNotEmbedded.pdf", 1},
    {"fonts/pdfium-vertical_text.pdf", 1},
    {"fonts/pdfjs-90ms_rksj_h_sample.pdf", 1},
    {"fonts/pdfjs-ArabicCIDTrueType.pdf", 1},
    {"fonts/pdfjs-ContentStreamCycleType3insideType3.pdf", 1},
    {"fonts/pdfjs-TrueType_without_cmap.pdf", 1},
    {"fonts/pdfjs-bug946506.pdf", 1},
    {"fonts/pdfjs-complex_ttf_font.pdf", 1},
    {"fonts/pdfjs-franz.pdf", 1},
    {"fonts/pdfjs-issue4684.pdf", 1},
    {"fonts/pdfjs-issue4800.pdf", 1},
    {"fonts/pdfjs-issue7696.pdf", 1},
    {"fonts/pdfjs-noembed-eucjp.pdf", 1},
    {"fonts/pdfjs-noembed-sjis.pdf", 1},
};

TEST(QmtoolRenderFidelity, TextPagesAgainstPdftoppm) {
  for (const char* tool : {"pdftoppm", "mutool"})
    if (!qmtest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  if (!qmtest::HaveQmtoolRender()) GTEST_SKIP() << "qmtool has no render command";
  const fs::path corpus = qmtest::CorpusDir();
  if (corpus.empty()) QM_SKIP_CORPUS("the text pages are corpus pages");
  qmtest::TempDir dir;
  std::vector<Page> pages;
  for (const auto& c : kTextPages)
    pages.push_back({std::string(c.file) + " page " + std::to_string(c.page), corpus / "pdf" / c.file, c.page});
  const Measured m = Measure(pages, dir.path());
  EXPECT_GT(m.tally.pages, 0) << m.summary;
  EXPECT_TRUE(m.tally.Passes()) << "our share of text pages passing against pdftoppm is below mutool's\n" << m.summary;
}

// Symbol without a program draws with the installed Symbol stand-in, an OpenType face with CFF
// outlines, as pdftoppm draws it: Greek, operators, arrows and the pieces of large braces, filled and
// stroked, upright and turned.
TEST(QmtoolRenderFidelity, InstalledSymbolFaceAgainstPdftoppm) {
  for (const char* tool : {"pdftoppm", "mutool", "qpdf"})
    if (!qmtest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  if (!qmtest::HaveQmtoolRender()) GTEST_SKIP() << "qmtool has no render command";
  if (!qmtest::HavePackageFile("/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf", "fonts-urw-base35"))
    GTEST_SKIP() << "the Symbol stand-in is not installed";
  qmtest::TempDir dir;
  const std::string content =
      "BT /F1 28 Tf 20 240 Td (ABGDEQLPSFYW) Tj 0 -40 Td (abgdeqlpsfyw) Tj 0 -40 Td (\"$\245\272\345\362\326\336) Tj "
      "0 -40 Td (\253\254\255\256\257\333\334\335\336\340) Tj "
      "2 Tr 0.8 w 0 0 1 RG 0 -40 Td (\354\355\356\357\360\374\375\376) Tj 0 Tr ET "
      "q 0.866 0.5 -0.5 0.866 200 20 cm BT /F1 20 Tf 0 0 Td (\245\245 \326 \345) Tj ET Q";
  const fs::path file = dir.path() / "symbol.pdf";
  qmtest::WriteFile(file,
                    rendertest::PageFile(content, "/MediaBox [0 0 320 290] /Resources << /Font << /F1 5 0 R >> >>",
                                         {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"}}));
  EXPECT_EQ(qmtest::QpdfFileComplaint(file), "");
  const Measured m = Measure({{"symbol", file, 1, true}}, dir.path());
  EXPECT_EQ(m.tally.pages, 1) << m.summary;
  EXPECT_EQ(m.tally.oursPassing, 1) << m.summary;
}

}  // namespace

// Transparency on the cairo back end (qmtool render --kind 11): corpus pages with soft masks, page
// groups, groups nested in knockout groups and blend modes, each of which must pass against pdftoppm
// by itself. Pages where pdftoppm and the transparency rules part (an alpha mask's backdrop colour,
// a soft mask inside a knockout group) are left out.
TEST(QmtoolRenderFidelity, CairoTransparencyPagesAgainstPdftoppm) {
  if (!qmtest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  if (!qmtest::HaveQmtoolRender()) GTEST_SKIP() << "qmtool has no render command";
  const fs::path corpus = qmtest::CorpusDir();
  if (corpus.empty()) QM_SKIP_CORPUS("the cairo transparency pages were not measured");
  const struct {
    const char* file;
    int page;
  } pages[] = {
      {"shading/qpdf-i3.pdf", 1},
      {"transparency/pdfjs-transparency_group.pdf", 1},
      {"transparency/pdfjs-smask_luminosity_oob_transfer.pdf", 1},
      {"transparency/pdfjs-knockout_groups_test.pdf", 3},
      {"transparency/pdfjs-knockout_blend_multiply.pdf", 1},
      {"transparency/pdfjs-nonisolated_blend_smask.pdf", 1},
      {"transparency/pdfjs-blendmode.pdf", 1},
      {"transparency/pdfjs-alphatrans.pdf", 1},
  };
  qmtest::TempDir dir;
  std::vector<std::string> failures(std::size(pages));
  qmtest::ForEachInParallel(
      std::size(pages),
      [&](size_t i) {
        const fs::path file = corpus / "pdf" / pages[i].file;
        const qmtest::Rendering reference = qmtest::RenderWithPdftoppm(file, pages[i].page);
        // Pages chosen for what they show, which pdftoppm draws.
        if (!reference.image) return qmtest::OracleGaveNoAnswer("pdftoppm", reference.error + " on " + pages[i].file);
        const fs::path scratch = dir.path() / std::to_string(i);
        fs::create_directories(scratch);
        const qmtest::Rendering ours =
            qmtest::RenderWithQmtool(file, pages[i].page, scratch, qmtest::kFidelityDpi, 120, {"--kind", "11"});
        std::string error;
        const qmtest::FidelityResult r = Against(*reference.image, ours, error);
        if (!r.passes) failures[i] = std::string(pages[i].file) + ": " + Percent(r.share) + " " + error;
      },
      3);
  for (const std::string& f : failures) EXPECT_EQ(f, "");
}
