// Text collection (output kind 5): the runs a text-showing operator hands the funnel, as the
// blocks they make, for hand-made pages with a font of known widths.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/render/Renderer.h"
#include "tests/engine/render/RenderTestFiles.h"

namespace engine {
namespace {

// Widths 500 for codes 32..122, with the font descriptor's entries Descriptor (none when empty).
std::string Font(const std::string& Descriptor = "/Ascent 800 /Descent -200", const std::string& Extra = "") {
  std::string widths;
  for (int c = 32; c <= 122; ++c) widths += "500 ";
  std::string d = Descriptor.empty()
                      ? ""
                      : "/FontDescriptor << /Type /FontDescriptor /FontName /Probe /Flags 32 " + Descriptor + " >>";
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Probe /FirstChar 32 /LastChar 122 /Widths [" + widths + "] " + d +
         " " + Extra + " >>";
}

struct TCollected {
  std::vector<TPDFTextFunnelBlock> Blocks;
  std::string Error;
};

TCollected Collect(const std::string& Content, const std::string& F1 = Font(),
                   const std::function<void(TPDFTextFunnel&)>& Options = nullptr,
                   const std::vector<doctest::TExtra>& More = {}) {
  std::vector<doctest::TExtra> extra = {{5, F1}};
  extra.insert(extra.end(), More.begin(), More.end());
  const std::string file = rendertest::PageFile(Content, "/Resources << /Font << /F1 5 0 R >> >>", extra);
  TCollected c;
  TPDFDocument doc;
  if (doctest::LoadBytes(doc, file) != 0) {
    c.Error = "not loaded";
    return c;
  }
  TPDFRenderer r;
  r.Page = doc.PageTree->FindPage(1);
  r.PageTree = doc.PageTree.get();
  r.OutputKind = 5;
  r.Resolution = 300;  // kind 5 always works at 72
  if (Options) Options(*r.TextFunnel);
  r.Render();
  c.Blocks = r.TextFunnel->Blocks;
  c.Error = r.ErrorText;
  return c;
}

std::vector<std::u16string> Texts(const TCollected& C) {
  std::vector<std::u16string> r;
  for (const TPDFTextFunnelBlock& b : C.Blocks) r.push_back(b.Text);
  return r;
}

TEST(TextCollection, HelloWorldSplitAtTheSpace) {
  const TCollected c =
      Collect("BT /F1 10 Tf 20 100 Td (Hello World) Tj ET", Font(), [](TPDFTextFunnel& f) { f.SplitAtSpace = true; });
  ASSERT_EQ(Texts(c), (std::vector<std::u16string>{u"Hello", u"World"})) << c.Error;
  // The second run starts after the space's advance: 6 glyphs of 5 points.
  EXPECT_DOUBLE_EQ(c.Blocks[1].Start.x, 50);
  EXPECT_DOUBLE_EQ(c.Blocks[1].Positions[1], 55);
  EXPECT_DOUBLE_EQ(c.Blocks[0].End.x, 45);
  EXPECT_DOUBLE_EQ(c.Blocks[0].EmHeight, 10);
  EXPECT_EQ(c.Blocks[0].FontName, "Probe");
  // Without the option the space stays in one run.
  EXPECT_EQ(Texts(Collect("BT /F1 10 Tf 20 100 Td (Hello World) Tj ET")),
            (std::vector<std::u16string>{u"Hello World"}));
}

TEST(TextCollection, WideCharacterSpacingSendsEachCharacterAlone) {
  // Tc 2: runs of one glyph (5 points wide) 2 points apart, joined by the funnel with spaces.
  const TCollected c = Collect("BT /F1 10 Tf 2 Tc 20 100 Td (Hey) Tj ET");
  ASSERT_EQ(Texts(c), (std::vector<std::u16string>{u"H e y"})) << c.Error;
  EXPECT_EQ(c.Blocks[0].Positions, (std::vector<double>{20, 25, 27, 32, 34}));
  EXPECT_DOUBLE_EQ(c.Blocks[0].End.x, 39);
}

TEST(TextCollection, AnAdjustmentEndsTheRun) {
  // A small kerning keeps the block whole; the run after it starts where the pen went.
  const TCollected c = Collect("BT /F1 10 Tf 20 100 Td [(AB) -30 (CD)] TJ ET");
  ASSERT_EQ(Texts(c), (std::vector<std::u16string>{u"ABCD"})) << c.Error;
  EXPECT_EQ(c.Blocks[0].Positions, (std::vector<double>{20, 25, 30.3, 35.3}));
  // A wide one leaves a space, a wider one a new block.
  EXPECT_EQ(Texts(Collect("BT /F1 10 Tf 20 100 Td [(AB) -500 (CD)] TJ ET")), (std::vector<std::u16string>{u"AB CD"}));
  EXPECT_EQ(Texts(Collect("BT /F1 10 Tf 20 100 Td [(AB) -1500 (CD)] TJ ET")),
            (std::vector<std::u16string>{u"AB", u"CD"}));
}

TEST(TextCollection, TheBoxComesFromTheFontOrFromItsSize) {
  const struct {
    const char* Name;
    std::string Descriptor;
    double Below, Above;  // start and top-left y from the baseline
  } kCases[] = {
      {"ascent and descent", "/Ascent 800 /Descent -200", -2, 8},
      {"bounding box", "/FontBBox [0 -300 1000 900]", -3, 9},
      {"no metrics", "", -0.05, 0.25},  // 2.5 x Tfs and Tfs / 2 glyph units
      {"over 1500", "/Ascent 1800 /Descent -600", -2.5, 7.5},
  };
  for (const auto& k : kCases) {
    const TCollected c = Collect("BT /F1 10 Tf 20 100 Td (A) Tj ET", Font(k.Descriptor));
    ASSERT_EQ(c.Blocks.size(), 1u) << k.Name;
    EXPECT_NEAR(c.Blocks[0].Start.y, 100 + k.Below, 1e-9) << k.Name;
    EXPECT_NEAR(c.Blocks[0].TopLeft.y, 100 + k.Above, 1e-9) << k.Name;
  }
}

TEST(TextCollection, ColoursAsTextAndComponents) {
  const TCollected red = Collect("BT 1 0 0 rg /F1 10 Tf 20 100 Td (A) Tj ET");
  ASSERT_EQ(red.Blocks.size(), 1u);
  EXPECT_EQ(red.Blocks[0].ColorText, "#FF0000");
  EXPECT_EQ(red.Blocks[0].ColorComponents, (std::vector<double>{1, 0, 0}));
  const TCollected cmyk =
      Collect("BT 0 1 0.5 0 k /F1 10 Tf 20 100 Td (A) Tj ET", Font(), [](TPDFTextFunnel& f) { f.CMYKColors = true; });
  ASSERT_EQ(cmyk.Blocks.size(), 1u);
  EXPECT_EQ(cmyk.Blocks[0].ColorText, "00FF8000");
  EXPECT_EQ(cmyk.Blocks[0].ColorComponents, (std::vector<double>{0, 1, 0.5, 0}));
}

TEST(TextCollection, ACharacterOfSeveralUnitsSpreadsOverItsAdvance) {
  // The code A maps to "fi": in a run and alone (Tc 2) both units get a place of their own.
  const std::vector<doctest::TExtra> cmap = {
      {6, doctest::StreamBody("/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                              "<00> <FF> endcodespacerange 1 beginbfchar <41> <00660069> endbfchar endcmap "
                              "CMapName currentdict /CMap defineresource pop end end")}};
  const std::string font = Font("/Ascent 800 /Descent -200", "/ToUnicode 6 0 R");
  const TCollected run = Collect("BT /F1 10 Tf 20 100 Td (xA) Tj ET", font, nullptr, cmap);
  ASSERT_EQ(Texts(run), (std::vector<std::u16string>{u"xfi"})) << run.Error;
  EXPECT_EQ(run.Blocks[0].Positions, (std::vector<double>{20, 25, 27.5}));
  const TCollected alone = Collect("BT /F1 10 Tf 3 Tc 20 100 Td (A) Tj ET", font, nullptr, cmap);
  ASSERT_EQ(Texts(alone), (std::vector<std::u16string>{u"fi"}));
  EXPECT_EQ(alone.Blocks[0].Positions, (std::vector<double>{20, 22.5}));
}

TEST(TextCollection, TheTextMatrixMovesAsWhenDrawnAndHiddenTextIsCollected) {
  const TCollected c =
      Collect("/OC /Hidden BDC BT /F1 10 Tf 50 Tz 20 100 Td (AB) Tj (C) Tj 1 0 0 1 0 0 Tm 3 Ts (D) Tj ET EMC");
  ASSERT_EQ(Texts(c), (std::vector<std::u16string>{u"ABC", u"D"})) << c.Error;
  EXPECT_EQ(c.Blocks[0].Positions, (std::vector<double>{20, 22.5, 25}));
  EXPECT_DOUBLE_EQ(c.Blocks[1].Start.y, 3 - 2);
}

TEST(TextCollection, NoFontOrSizeCollectsNothing) {
  EXPECT_TRUE(Collect("BT 20 100 Td (A) Tj ET").Blocks.empty());
  EXPECT_TRUE(Collect("BT /F1 0 Tf 20 100 Td (A) Tj ET").Blocks.empty());
}

TEST(TextCollection, AHundredThousandSeparateRunsStayCheap) {
  // Each letter far from the others on one line: every run is a block of its own, and each looks
  // only at the blocks near it.
  std::string content = "BT /F1 10 Tf ";
  for (int i = 0; i < 100000; ++i) content += "(a) Tj 20 0 Td ";
  const TCollected c = Collect(content + "ET");
  ASSERT_EQ(c.Blocks.size(), 100000u) << c.Error;
  EXPECT_DOUBLE_EQ(c.Blocks.back().Start.x, 20 * 99999.0);
}

}  // namespace
}  // namespace engine
