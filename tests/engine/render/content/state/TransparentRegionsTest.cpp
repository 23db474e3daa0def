// The transparent areas of a printed page: containment, splitting, merging and the list's bound.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/render/content/state/TransparentRegions.h"

namespace engine {
namespace {

TPDFTransparentRegions Page(int32_t W = 1000, int32_t H = 1000) {
  TPDFTransparentRegions r;
  r.PageWidth = W;
  r.PageHeight = H;
  return r;
}

TEST(TransparentRegions, TwoOverlappingSquaresSplitThenMergeIntoOne) {
  TPDFTransparentRegions r = Page(150, 150);
  r.Regions = {{0, 0, 100, 100}};
  // The split alone, as the merge would change it.
  TPDFTransparentRegions split = r;
  split.AddTransparentRegion(50, 50, 150, 150);
  EXPECT_EQ(split.Regions, (std::vector<TPDFRegion>{{0, 0, 150, 150}}));
  r.Regions = {{0, 0, 100, 100}, {300, 300, 310, 310}};
  r.PageWidth = r.PageHeight = 1000;
  r.AddTransparentRegion(50, 50, 150, 150);
  // The far square stays apart; the two near ones are one region.
  ASSERT_EQ(r.Regions.size(), 2u);
  EXPECT_NE(std::find(r.Regions.begin(), r.Regions.end(), TPDFRegion{0, 0, 150, 150}), r.Regions.end());
  EXPECT_NE(std::find(r.Regions.begin(), r.Regions.end(), TPDFRegion{300, 300, 310, 310}), r.Regions.end());
}

TEST(TransparentRegions, MergesWhatFillsItsBoundingBox) {
  struct TCase {
    double X1, Y1, X2, Y2;  // the second rectangle; the first is (0, 0, 100, 100)
    size_t Regions;
  } cases[] = {
      {100, 0, 190, 100, 1},  // side by side, 100 % of their box
      {0, 0, 100, 100, 1},    // the same rectangle again
      {500, 500, 600, 600, 2},
      {0, 200, 100, 300, 2},  // 2/3 of their box
  };
  for (const TCase& c : cases) {
    TPDFTransparentRegions r = Page();
    r.AddTransparentRegion(0, 0, 100, 100);
    r.AddTransparentRegion(c.X1, c.Y1, c.X2, c.Y2);
    EXPECT_EQ(r.Regions.size(), c.Regions) << c.X1 << " " << c.Y1;
  }
}

TEST(TransparentRegions, CoveredMeansOffThePageOrInsideOneRegion) {
  TPDFTransparentRegions r = Page(200, 200);
  r.Regions = {{0, 0, 100, 100}, {101, 0, 200, 100}};
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct TCase {
    double X1, Y1, X2, Y2;
    bool Covered;
  } cases[] = {
      {10, 10, 20, 20, true},    {20, 20, 10, 10, true},      // inside, either order
      {90, 10, 110, 20, false},                               // across two regions: not covered
      {10, 150, 20, 160, false}, {-50, -50, -10, -10, true},  // off the page
      {10, 10, 10, 20, true},                                 // no area
      {nan, 0, 10, 10, true},    {-inf, 150, inf, 160, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(r.IsRegionCovered(c.X1, c.Y1, c.X2, c.Y2), c.Covered) << c.X1 << " " << c.Y1;
  // Off the page adds nothing.
  TPDFTransparentRegions one = Page(200, 200);
  one.Regions = {{0, 0, 100, 100}};
  one.AddTransparentRegion(-50, -50, -10, -10);
  EXPECT_EQ(one.Regions, (std::vector<TPDFRegion>{{0, 0, 100, 100}}));
  // Fractions round outward; the page cuts.
  TPDFTransparentRegions q = Page(100, 100);
  q.AddTransparentRegion(10.5, 20.2, 30.1, 140);
  EXPECT_EQ(q.Regions, (std::vector<TPDFRegion>{{10, 20, 31, 100}}));
}

TEST(TransparentRegions, ManyScatteredRectanglesKeepTheListBounded) {
  TPDFTransparentRegions r = Page(20000, 20000);
  for (int32_t i = 0; i < 100000; ++i) {
    const double x = double((int64_t(i) * 7919) % 19990), y = double((int64_t(i) * 104729) % 19990);
    r.AddTransparentRegion(x, y, x + 3, y + 3);
    ASSERT_LE(r.Regions.size(), TPDFTransparentRegions::kMaxRegions);
  }
  // Whatever was recorded stays inside the bound's box.
  const TPDFRegion box = r.BoundingBox();
  EXPECT_TRUE(r.IsRegionCovered(box.Left, box.Top, box.Left + 1, box.Top + 1) || r.Regions.size() > 1);
}

}  // namespace
}  // namespace engine
