// The device areas of a printed page that hold transparent objects. A printer that cannot draw
// transparency gets the page as vectors outside these areas and as a raster inside them, so an
// object wholly inside one of them is left to the raster. Regions never overlap; pairs that fill
// most of their bounding box are merged, and past kMaxRegions the list becomes its bounding box, so
// a page of many scattered transparent objects costs a bounded list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

struct TPDFRegion {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TPDFRegion&) const = default;
};

class TPDFTransparentRegions {
 public:
  static constexpr size_t kMaxRegions = 64;

  // The page in device pixels; regions stay inside 0..PageWidth x 0..PageHeight.
  int32_t PageWidth = 0, PageHeight = 0;
  std::vector<TPDFRegion> Regions;

  void Clear() { Regions.clear(); }
  // True when an object with this device rectangle is not to be painted now: it lies off the page
  // (or is no rectangle), or wholly inside one region.
  bool IsRegionCovered(double X1, double Y1, double X2, double Y2) const;
  // Records an object's device rectangle as transparent.
  void AddTransparentRegion(double X1, double Y1, double X2, double Y2);
  // Orders, rounds outward to whole pixels and cuts the rectangle to the page; false when nothing of
  // it is left.
  bool ClipRectToPage(double& X1, double& Y1, double& X2, double& Y2) const;
  // The smallest rectangle holding every region (all zero without regions).
  TPDFRegion BoundingBox() const;

 private:
  void AddRegionSplit(double X1, double Y1, double X2, double Y2);
  void MergeRegions();
  void RemoveRegionRow(size_t Index);
};

}  // namespace engine
