/*
 * Collects the page areas marked as transparent as a short list of whole-pixel rectangles.
 * AddTransparentRegion clips a rectangle to the page, cuts the older regions around it, merges
 * pairs that nearly fill their common box and finally caps the list. Merging and capping may cover
 * more than was added. IsRegionCovered clips its query the same way, so both work on the same
 * pixel grid.
 */
#include "engine/render/content/state/TransparentRegions.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine {

namespace {

// Widened before multiplying, so that large sides do not overflow 32 bits.
int64_t Area(const TPDFRegion& R) { return int64_t(R.Right - R.Left) * int64_t(R.Bottom - R.Top); }

TPDFRegion Union(const TPDFRegion& A, const TPDFRegion& B) {
  return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom)};
}

}  // namespace

// Orders the corners and rounds outwards, so 10.2 to 20.5 becomes 10 to 21. The arguments are
// changed in place, possibly even when the result is false.
bool TPDFTransparentRegions::ClipRectToPage(double& X1, double& Y1, double& X2, double& Y2) const {
  if (std::isnan(X1) || std::isnan(Y1) || std::isnan(X2) || std::isnan(Y2)) return false;
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  // Tested before rounding, which would otherwise widen an empty span such as 10.3 to 10.3 into a
  // whole pixel.
  if (X2 - X1 <= 0 || Y2 - Y1 <= 0) return false;
  X1 = std::floor(X1), Y1 = std::floor(Y1), X2 = std::ceil(X2), Y2 = std::ceil(Y2);
  if (X2 < 0 || X1 > PageWidth || Y2 < 0 || Y1 > PageHeight) return false;
  X1 = std::clamp<double>(X1, 0, PageWidth), X2 = std::clamp<double>(X2, 0, PageWidth);
  Y1 = std::clamp<double>(Y1, 0, PageHeight), Y2 = std::clamp<double>(Y2, 0, PageHeight);
  // A rectangle that only touches the page's edge passes the test above but is clamped to nothing
  // here.
  return X2 - X1 > 0 && Y2 - Y1 > 0;
}

bool TPDFTransparentRegions::IsRegionCovered(double X1, double Y1, double X2, double Y2) const {
  // What is empty, NaN or off the page counts as covered, as there is nothing to add for it.
  if (!ClipRectToPage(X1, Y1, X2, Y2)) return true;
  // Containment in one region only: two adjacent regions together do not cover.
  return std::any_of(Regions.begin(), Regions.end(), [&](const TPDFRegion& R) {
    return R.Left <= X1 && R.Right >= X2 && R.Top <= Y1 && R.Bottom >= Y2;
  });
}

void TPDFTransparentRegions::AddTransparentRegion(double X1, double Y1, double X2, double Y2) {
  AddRegionSplit(X1, Y1, X2, Y2);
  MergeRegions();
  if (Regions.size() > kMaxRegions) Regions = {BoundingBox()};
}

TPDFRegion TPDFTransparentRegions::BoundingBox() const {
  if (Regions.empty()) return {};
  TPDFRegion box = Regions.front();
  for (const TPDFRegion& r : Regions) box = Union(box, r);
  return box;
}

void TPDFTransparentRegions::AddRegionSplit(double X1, double Y1, double X2, double Y2) {
  if (!ClipRectToPage(X1, Y1, X2, Y2)) return;
  const TPDFRegion n{int32_t(X1), int32_t(Y1), int32_t(X2), int32_t(Y2)};
  std::vector<TPDFRegion> list{n};
  list.reserve(Regions.size() * 2 + 1);
  // An old region of 0,0,100,100 around a new one of 40,40,60,60 leaves 0,0,100,39 above,
  // 0,40,39,60 left, 61,40,100,60 right and 0,61,100,100 below. One wholly inside the new region
  // disappears.
  for (const TPDFRegion& o : Regions) {
    const TPDFRegion i{std::max(o.Left, n.Left), std::max(o.Top, n.Top), std::min(o.Right, n.Right),
                       std::min(o.Bottom, n.Bottom)};
    if (i.Right - i.Left <= 0 || i.Bottom - i.Top <= 0) {
      list.push_back(o);
      continue;
    }
    // The parts of O outside N, one pixel apart from it as the coordinates are inclusive.
    if (o.Top < i.Top && i.Top - 1 - o.Top > 0) list.push_back({o.Left, o.Top, o.Right, i.Top - 1});
    if (o.Left < i.Left && i.Left - 1 - o.Left > 0) list.push_back({o.Left, i.Top, i.Left - 1, i.Bottom});
    if (o.Right > i.Right && o.Right - i.Right - 1 > 0) list.push_back({i.Right + 1, i.Top, o.Right, i.Bottom});
    if (o.Bottom > i.Bottom && o.Bottom - i.Bottom - 1 > 0) list.push_back({o.Left, i.Bottom + 1, o.Right, o.Bottom});
  }
  Regions = std::move(list);
}

void TPDFTransparentRegions::MergeRegions() {
  // Each pass merges one pair at most; the passes are bounded by the regions on entry, which the
  // list's own cap bounds in turn.
  const size_t passes = Regions.size() + 1;
  bool merged = true;
  for (size_t pass = 0; merged && pass < passes; ++pass) {
    merged = false;
    for (size_t i = Regions.size(); i-- > 1 && !merged;) {
      for (size_t j = i; j-- > 0;) {
        const TPDFRegion box = Union(Regions[i], Regions[j]);
        const double area = double(Area(box));
        // Two 10 by 10 squares with a gap of 4 between them fill 200 of 240 and merge; with a gap
        // of 5 they fill exactly 0.8 of the box and stay apart.
        if (area > 0 && double(Area(Regions[i]) + Area(Regions[j])) / area > 0.8) {
          RemoveRegionRow(i);
          RemoveRegionRow(j);
          AddRegionSplit(box.Left, box.Top, box.Right, box.Bottom);
          // AddRegionSplit has rebuilt the list, so both loops must end and the next pass start
          // afresh. It may also have cut other regions into more pieces, which is why the passes
          // need a bound.
          merged = true;
          break;
        }
      }
    }
  }
}

void TPDFTransparentRegions::RemoveRegionRow(size_t Index) {
  if (Index < Regions.size()) Regions.erase(Regions.begin() + std::ptrdiff_t(Index));
}

}  // namespace engine
