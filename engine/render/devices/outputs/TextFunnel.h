// The sink of text collection: runs of shown characters are assembled into blocks (words and lines)
// with their place on the page, font, colour, orientation and one x per character. It neither draws
// nor writes; the blocks are the result. Blocks keep the order of their first runs and a run joins
// the first block, in that order, that it fits.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/objects/Matrix.h"

namespace engine {

// The colour of a run: its text form ("#RRGGBB", or four hexadecimal CMYK bytes) and components.
struct TPDFTextColor {
  std::string Text;
  std::vector<double> Components;
};

struct TPDFTextFunnelBlock {
  TPDFPoint Start{};  // the first run's origin
  TPDFPoint End{};    // the last run's end
  TPDFPoint TopRight{};
  TPDFPoint TopLeft{};
  std::u16string Text;
  std::vector<double> Positions;  // one device x per unit of Text
  std::string FontName;
  std::string MatrixKey;
  std::string ColorText;
  double EmHeight = 0;
  std::vector<double> ColorComponents;
};

struct TPDFTextFunnelImage {
  std::string Name;
  std::string Key;
  std::array<TPDFPoint, 4> Corners{};  // images of (0, 1), (1, 1), (1, 0), (0, 0)
};

class TPDFTextFunnel {
 public:
  std::vector<TPDFTextFunnelBlock> Blocks;
  std::vector<TPDFTextFunnelImage> Images;
  bool SeparatorPending = true;
  double Tolerance = 0.7;
  bool SplitAtSpace = false, SplitAtDoubleSpace = false, KeepControlChars = false, CMYKColors = false;

  void Clear();
  void SetSeparatorPending(bool Value) { SeparatorPending = Value; }
  void AddImage(const TPDFTextFunnelImage& Image) { Images.push_back(Image); }
  // One run: Matrix maps the run's units to the device; X, Y its baseline origin, Width and Height
  // its extent and Positions the x of each character's origin, all in those units.
  void AddText(const TPDFMatrix& Matrix, const std::u16string& Text, const TPDFTextColor& Colour,
               const std::string& FontName, double EmHeight, double X, double Y, double Width, double Height,
               std::span<const double> Positions);

  static double PointDistance(const TPDFPoint& P, const TPDFPoint& Q);

 private:
  // Blocks of one font, colour and orientation, by the grid cell of their end point and by the exact
  // baseline of their end (a run that starts inside a block on that line joins it): a run looks only
  // at blocks near where it starts, so a page of many runs costs about one look per run.
  struct TLine {
    std::multimap<double, int32_t> ByLeft;  // blocks by the smaller x of their start and end
    double MaxSpan = 0;                     // the widest block the line has held
  };
  struct TKeyIndex {
    std::unordered_map<uint64_t, std::vector<int32_t>> Cells;
    std::map<double, TLine> Lines;
    std::vector<int32_t> All;  // every block of the key, in creation order
  };
  struct TBlockPlace {
    TKeyIndex* Key = nullptr;
    bool Indexed = false;  // blocks with a point not finite are never near anything
    uint64_t Cell = 0;
    double LineY = 0, Left = 0;
  };
  std::unordered_map<std::string, TKeyIndex> index_;
  std::vector<TBlockPlace> places_;
  std::vector<int32_t> candidates_;

  void IndexBlock(int32_t Block);
  void UnindexBlock(int32_t Block);
  // Into candidates_, in creation order: the blocks of Key whose end may lie within Radius of P
  // across and YRadius up or down (by cells), or every block of the key when the cells to visit
  // outnumber them; with OnLine also those whose line is P's and whose extent holds P.x.
  void Gather(const TKeyIndex& Key, const TPDFPoint& P, double Radius, double YRadius, bool OnLine);
};

}  // namespace engine
