// Content on the EPS output (kind 3): state, paths, paints, clips, forms and images become the EPS
// writer's lines in the page's user space, and what PostScript cannot hold never reaches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/render/Renderer.h"
#include "pdfbase/codecs/Flate.h"
#include "tests/engine/render/RenderTestFiles.h"

namespace engine {
namespace {

using namespace std::string_literals;

struct TEPS {
  std::vector<std::string> Body;  // between the procedure set and %%EOF
  std::vector<std::string> Lines;
  int32_t Width = 0, Height = 0;
  std::string Error;
};

TEPS RenderEPS(const std::string& Content, const std::string& PageExtra = "",
               const std::vector<doctest::TExtra>& Extra = {}) {
  TEPS e;
  TPDFDocument doc;
  if (doctest::LoadBytes(doc, rendertest::PageFile(Content, PageExtra, Extra)) != 0) {
    e.Error = "not loaded";
    return e;
  }
  TPDFRenderer r;
  r.Page = doc.PageTree->FindPage(1);
  r.PageTree = doc.PageTree.get();
  r.OutputKind = 3;
  r.Resolution = 100;
  r.Render();
  e.Lines = r.EPSExport->Lines();
  const auto start = std::find(e.Lines.begin(), e.Lines.end(), "%%VarnettePDFLibrary-End");
  if (start != e.Lines.end() && e.Lines.back() == "%%EOF") e.Body.assign(start + 1, e.Lines.end() - 1);
  e.Width = r.PixelWidth;
  e.Height = r.PixelHeight;
  e.Error = r.ErrorText;
  return e;
}

using TLines = std::vector<std::string>;

TEST(EPSContent, StatePathsAndPaints) {
  const TEPS e = RenderEPS(
      "q 1 0 0 rg 1 0 0 1 10 20 cm 0 0 50 50 re f Q 0 0 1 RG 2 w 1 J 0 j 4 M [3] 0 d 0 0 m 10 10 l S "
      "0.5 g 0 0 m 5 5 10 0 v h B* 1 0 0 RG 0 0 m 1 1 l s");
  // A path's lines go out when it is painted, after the colour it is painted in.
  EXPECT_EQ(e.Body, (TLines{"q",
                            "[ 1 0 0 1 10 20 ] cm",
                            "1 0 0 setrgbcolor",
                            "n",
                            "0 0 m",
                            "50 0 l",
                            "50 50 l",
                            "0 50 l",
                            "h",
                            "f",
                            "Q",
                            "2 w",
                            "1 J",
                            "0 j",
                            "4 M",
                            "0 0 1 setrgbcolor",
                            "n",
                            "0 0 m",
                            "10 10 l",
                            "s",
                            "0.5 setgray",
                            "q",
                            "n",
                            "0 0 m",
                            "0 0 5 5 10 0 c",
                            "h",
                            "f*",
                            "Q",
                            "0 0 1 setrgbcolor",
                            "s",
                            "1 0 0 setrgbcolor",
                            "n",
                            "0 0 m",
                            "1 1 l",
                            "h",
                            "s"}))
      << e.Error;
}

TEST(EPSContent, ThePageBoxSizesTheDocument) {
  const TEPS e = RenderEPS("", "/MediaBox [0 0 595.3 841.9]");
  EXPECT_EQ(e.Width, 596);
  EXPECT_EQ(e.Height, 843);
  ASSERT_GE(e.Lines.size(), 2u);
  EXPECT_EQ(e.Lines[1], "%%BoundingBox: 0 0 595 842");
}

TEST(EPSContent, ClipsFormsAndHiddenContent) {
  const std::string form = doctest::StreamBody("0 0 10 10 re f",
                                               "/Type /XObject /Subtype /Form /BBox [0 0 20 20] "
                                               "/Matrix [2 0 0 2 5 5]");
  const TEPS e = RenderEPS("0 0 100 100 re W n /Fm Do /OC /Off BDC 1 0 0 rg 0 0 5 5 re f EMC q q",
                           "/Resources << /XObject << /Fm 5 0 R >> /Properties << /Off 6 0 R >> >>",
                           {{5, form}, {6, "<< /Type /OCG /Name (Off) >>"}});
  // The hidden fill keeps its colour but paints nothing; the open q's are closed at the end.
  const TLines expected{
      "n",     "0 0 m",  "100 0 l", "100 100 l", "0 100 l", "h", "W", "q",         "[ 2 0 0 2 5 5 ] cm",
      "n",     "0 0 m",  "0 20 l",  "20 20 l",   "20 0 l",  "h", "W", "0 setgray", "n",
      "0 0 m", "10 0 l", "10 10 l", "0 10 l",    "h",       "f", "Q", "q",         "q",
      "Q",     "Q"};
  // Without the document's optional-content states the marked fill is visible; either way the
  // colour is written.
  ASSERT_GE(e.Body.size(), 25u) << e.Error;
  EXPECT_EQ(TLines(e.Body.begin(), e.Body.begin() + 25), TLines(expected.begin(), expected.begin() + 25));
  EXPECT_NE(std::find(e.Body.begin(), e.Body.end(), "1 0 0 setrgbcolor"), e.Body.end());
  EXPECT_EQ(TLines(e.Body.end() - 4, e.Body.end()), (TLines{"q", "q", "Q", "Q"}));
}

TEST(EPSContent, CoordinatesPostScriptCannotHoldDropThePath) {
  // Glyphs under a text matrix of 10^17 at a size of 10^17 lie past what the number text holds: the
  // outlines are dropped with their fill; the paths before and after are written.
  const std::string big = "1" + std::string(17, '0');
  const TEPS e = RenderEPS(
      "0 0 m 5 5 l S BT /F1 " + big + " Tf " + big + " 0 0 " + big + " 0 0 Tm (AB) Tj ET 1 1 m 2 2 l S",
      "/Resources << /Font << /F1 5 0 R >> >>", {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
  EXPECT_EQ(e.Body, (TLines{"0 setgray", "n", "0 0 m", "5 5 l", "s", "n", "1 1 m", "2 2 l", "s"})) << e.Error;
  // The same text at a sane size is written.
  const TEPS fine = RenderEPS("BT /F1 10 Tf 0 0 Td (AB) Tj ET", "/Resources << /Font << /F1 5 0 R >> >>",
                              {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
  EXPECT_GT(fine.Body.size(), 10u);
  EXPECT_EQ(fine.Body.back(), "f");
}

TEST(EPSContent, ImagesAndAHugeStencil) {
  // A 16,000 x 16,000 stencil is written as its bits, not as a picture.
  const std::string bits = pdfbase::FlateCompress(std::string(16000u * 2000u, '\0'));
  const std::string rgb = "\xFF\x00\x00\x00\xFF\x00"s;
  const TEPS e =
      RenderEPS("q 100 0 0 100 0 0 cm 0 0 1 rg /M Do Q q 10 0 0 10 0 0 cm /I Do Q",
                "/Resources << /XObject << /M 5 0 R /I 6 0 R >> >>",
                {{5, doctest::StreamBody(bits,
                                         "/Type /XObject /Subtype /Image /Width 16000 /Height 16000 /ImageMask true "
                                         "/Filter /FlateDecode")},
                 {6, doctest::StreamBody(rgb,
                                         "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                                         "/BitsPerComponent 8")}});
  auto has = [&](const std::string& l) { return std::find(e.Body.begin(), e.Body.end(), l) != e.Body.end(); };
  EXPECT_TRUE(has("0 0 1 setrgbcolor")) << e.Error;
  EXPECT_TRUE(has("ImageDataDictionaryforIm5.0.R imagemask"));
  EXPECT_TRUE(has("/Width 16000 def"));
  EXPECT_TRUE(has("ImageDataDictionaryforIm6.0.R image"));
  EXPECT_TRUE(has("/DeviceRGB setcolorspace"));
}

}  // namespace
}  // namespace engine
