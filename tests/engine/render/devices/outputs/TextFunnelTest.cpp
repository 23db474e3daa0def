// The text funnel: when a run joins a block (directly or with a space), when it starts a new one,
// and what a block keeps of its runs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/render/devices/outputs/TextFunnel.h"

namespace engine {
namespace {

const TPDFMatrix kIdentity{1, 0, 0, 1, 0, 0};
const TPDFTextColor kBlack{"#000000", {0, 0, 0}};

// A run of one character per unit, 10 units wide and tall, em 10, at (X, Y).
void Add(TPDFTextFunnel& F, const std::u16string& Text, double X, double Y, const TPDFTextColor& Colour = kBlack,
         const std::string& Font = "F", const TPDFMatrix& M = kIdentity) {
  // The characters share the run's 10 units evenly, so "AB" at 0 gets positions 0 and 5. An empty
  // text gives no positions, and the loop's division is never reached.
  std::vector<double> positions;
  for (size_t i = 0; i < Text.size(); ++i) positions.push_back(X + 10.0 * double(i) / double(Text.size()));
  F.AddText(M, Text, Colour, Font, 10, X, Y, 10, 10, positions);
}

TEST(TextFunnel, SecondRunOnTheBaselineJoinsByItsDistance) {
  const struct {
    double Gap;  // from the first run's end, in em
    std::vector<std::u16string> Blocks;
  } kCases[] = {
      {0, {u"AB"}}, {0.05, {u"AB"}}, {0.1, {u"AB"}}, {0.5, {u"A B"}}, {0.99, {u"A B"}}, {1.5, {u"A", u"B"}},
  };
  for (const auto& c : kCases) {
    TPDFTextFunnel f;
    Add(f, u"A", 0, 0);
    // The first run ends at 10 and the em is 10, so a gap of 0.5 puts the second run at 15.
    Add(f, u"B", 10 + 10 * c.Gap, 0);
    std::vector<std::u16string> texts;
    for (const TPDFTextFunnelBlock& b : f.Blocks) texts.push_back(b.Text);
    EXPECT_EQ(texts, c.Blocks) << "gap " << c.Gap;
  }
}

TEST(TextFunnel, AJoinedSpaceTakesThePreviousEndAndTheBlockGrows) {
  TPDFTextFunnel f;
  Add(f, u"AB", 0, 0);
  Add(f, u"C", 15, 0);
  ASSERT_EQ(f.Blocks.size(), 1u);
  const TPDFTextFunnelBlock& b = f.Blocks[0];
  EXPECT_EQ(b.Text, u"AB C");
  // The inserted space needs a position of its own, or Positions would fall out of step with Text;
  // it gets 10, where "AB" ended.
  EXPECT_EQ(b.Positions, (std::vector<double>{0, 5, 10, 15}));
  EXPECT_EQ(b.End.x, 25);
  EXPECT_EQ(b.TopRight.y, 10);
  EXPECT_EQ(b.TopLeft.x, 0);
}

TEST(TextFunnel, ABaselineTwoUnitsAwayStartsANewBlock) {
  TPDFTextFunnel f;
  Add(f, u"A", 0, 0);
  // B lies only 0.05 em past A's end, so the baseline distance alone keeps it apart.
  Add(f, u"B", 10.5, 2.0);
  Add(f, u"C", 25.5, 1.9);  // half an em past the end of B, 0.1 off its line
  ASSERT_EQ(f.Blocks.size(), 2u);
  EXPECT_EQ(f.Blocks[1].Text, u"B C");
}

TEST(TextFunnel, RunsOfAnotherColourFontOrOrientationNeverJoin) {
  TPDFTextFunnel f;
  Add(f, u"A", 0, 0);
  Add(f, u"B", 10, 0, {"#FF0000", {1, 0, 0}});
  Add(f, u"C", 10, 0, kBlack, "G");
  Add(f, u"D", 10, 0, kBlack, "F", {1, 0.5, 0, 1, 0, 0});
  EXPECT_EQ(f.Blocks.size(), 4u);
  // The key is the matrix's first four numbers written one after another: 1, 0.5, 0 and 1. The
  // offsets are not part of it.
  EXPECT_EQ(f.Blocks[3].MatrixKey, "10.501");
  EXPECT_EQ(f.Blocks[1].ColorText, "#FF0000");
  EXPECT_EQ(f.Blocks[1].ColorComponents, (std::vector<double>{1, 0, 0}));
}

TEST(TextFunnel, ASeparatorStartsOneNewBlock) {
  TPDFTextFunnel f;
  Add(f, u"A", 0, 0);
  // False is the value that asks for a separator. It holds for one run: B opens a block although
  // it touches A's end, C joins B again, and the flag reads true at the end.
  f.SetSeparatorPending(false);
  Add(f, u"B", 10, 0);
  Add(f, u"C", 20, 0);
  ASSERT_EQ(f.Blocks.size(), 2u);
  EXPECT_EQ(f.Blocks[1].Text, u"BC");
  EXPECT_TRUE(f.SeparatorPending);
}

TEST(TextFunnel, ARunStartingInsideABlockOnItsLineJoinsIt) {
  TPDFTextFunnel f;
  Add(f, u"ABCD", 0, 0);
  Add(f, u"x", 4, 0);
  ASSERT_EQ(f.Blocks.size(), 1u);
  EXPECT_EQ(f.Blocks[0].Text, u"ABCDx");
  // The text is appended, not inserted, and the end follows the newest run: 4 + 10 = 14.
  EXPECT_EQ(f.Blocks[0].End.x, 14);
}

TEST(TextFunnel, TheFirstFittingBlockInCreationOrderTakesTheRun) {
  TPDFTextFunnel f;
  Add(f, u"A", 0, 0);
  Add(f, u"B", 0, 1);  // its own block: 1 below A's start, not near A's end
  // A ends at (10, 0) and B at (10, 1), so C is equally near to both and only the order of
  // creation decides.
  Add(f, u"C", 10.5, 0.5);
  ASSERT_EQ(f.Blocks.size(), 2u);
  EXPECT_EQ(f.Blocks[0].Text, u"AC");
  EXPECT_EQ(f.Blocks[1].Text, u"B");
}

TEST(TextFunnel, AnEmptyRunMovesTheEndOrMakesAnEmptyBlock) {
  TPDFTextFunnel f;
  Add(f, u"A", 0, 0);
  Add(f, u"", 10, 0);
  ASSERT_EQ(f.Blocks.size(), 1u);
  EXPECT_EQ(f.Blocks[0].End.x, 20);
  Add(f, u"", 100, 50);
  ASSERT_EQ(f.Blocks.size(), 2u);
  EXPECT_EQ(f.Blocks[1].Text, u"");
}

TEST(TextFunnel, PositionsTakeOnlyTheHorizontalScale) {
  TPDFTextFunnel f;
  const double positions[] = {100, 110};
  f.AddText({2, 0, 0, 3, 5, 7}, u"AB", kBlack, "F", 10, 100, 0, 20, 10, positions);
  ASSERT_EQ(f.Blocks.size(), 1u);
  EXPECT_EQ(f.Blocks[0].Start.x, 205);
  // 2 x 100 + 5 = 205 and 2 x 110 + 5 = 225; the top left corner's height is 3 x 10 + 7 = 37.
  EXPECT_EQ(f.Blocks[0].Positions, (std::vector<double>{205, 225}));
  EXPECT_EQ(f.Blocks[0].TopLeft.y, 37);
}

TEST(TextFunnel, PointsNotFiniteNeverJoinAndClearForgetsEverything) {
  TPDFTextFunnel f;
  // The product overflows to infinity. Two equal infinite places still have no distance, since
  // infinity minus infinity is NaN.
  Add(f, u"A", 1e308 * 10, 0);
  Add(f, u"B", 1e308 * 10, 0);
  Add(f, u"C", 0, std::nan(""));
  EXPECT_EQ(f.Blocks.size(), 3u);
  f.Clear();
  EXPECT_TRUE(f.Blocks.empty());
  Add(f, u"A", 0, 0);
  Add(f, u"B", 10, 0);
  ASSERT_EQ(f.Blocks.size(), 1u);
  EXPECT_EQ(f.Blocks[0].Text, u"AB");
}

}  // namespace
}  // namespace engine
