/*
 * Joins runs of shown text into blocks by looking up where earlier blocks of the same font, colour
 * and matrix ended. AddText maps a run to device space, has Gather collect nearby candidates, and
 * either extends the first one that fits or starts a new block. A block's number in Blocks is also
 * its number in places_ and in the index, so the three must change together. An extended block is
 * taken out of the index and entered again, because its end has moved.
 */
#include "engine/render/devices/outputs/TextFunnel.h"

#include <algorithm>
#include <cmath>

#include "pdfbase/text/NumberText.h"

namespace engine {

namespace {

// The side of a grid cell in device units: about a letter at text sizes.
constexpr double kCell = 8.0;

// Clamping keeps the conversion to 32 bits defined for far-off coordinates; those share the
// outermost cell.
int32_t CellCoordinate(double V) {
  const double c = std::floor(V / kCell);
  return static_cast<int32_t>(std::clamp(c, -2147483648.0, 2147483647.0));
}

// Y goes through uint32_t so that a negative value does not spread its sign into the half that
// holds X: (1, -1) gives 0x00000001FFFFFFFF.
uint64_t CellKey(int32_t X, int32_t Y) { return (uint64_t(uint32_t(X)) << 32) | uint32_t(Y); }

bool IsFinitePoint(const TPDFPoint& P) { return std::isfinite(P.x) && std::isfinite(P.y); }

TPDFPoint Apply(const TPDFMatrix& M, double U, double V) { return {M.a * U + M.c * V + M.e, M.b * U + M.d * V + M.f}; }

}  // namespace

void TPDFTextFunnel::Clear() {
  Blocks.clear();
  Images.clear();
  // The places point into index_, so the two are emptied together.
  index_.clear();
  places_.clear();
}

double TPDFTextFunnel::PointDistance(const TPDFPoint& P, const TPDFPoint& Q) {
  return std::hypot(P.x - Q.x, P.y - Q.y);
}

void TPDFTextFunnel::IndexBlock(int32_t Block) {
  TBlockPlace& place = places_[size_t(Block)];
  const TPDFTextFunnelBlock& b = Blocks[size_t(Block)];
  // A block that is not finite stays out of the cells and lines but remains in its key's All list.
  place.Indexed = IsFinitePoint(b.End) && IsFinitePoint(b.Start);
  if (!place.Indexed) return;
  place.Cell = CellKey(CellCoordinate(b.End.x), CellCoordinate(b.End.y));
  place.Key->Cells[place.Cell].push_back(Block);
  place.LineY = b.End.y;
  place.Left = std::min(b.Start.x, b.End.x);
  TLine& line = place.Key->Lines[place.LineY];
  line.ByLeft.emplace(place.Left, Block);
  // MaxSpan only grows while the line exists. A value left too large makes Gather scan further but
  // loses no block.
  line.MaxSpan = std::max(line.MaxSpan, std::abs(b.End.x - b.Start.x));
}

// Works from the cell, line and left edge saved in places_, not from the block, so it must run
// before IndexBlock overwrites them.
void TPDFTextFunnel::UnindexBlock(int32_t Block) {
  TBlockPlace& place = places_[size_t(Block)];
  if (!place.Indexed) return;
  place.Indexed = false;
  if (auto cell = place.Key->Cells.find(place.Cell); cell != place.Key->Cells.end()) {
    std::erase(cell->second, Block);
    if (cell->second.empty()) place.Key->Cells.erase(cell);
  }
  if (auto line = place.Key->Lines.find(place.LineY); line != place.Key->Lines.end()) {
    // Several blocks may share one left edge, so the entry is picked by block number.
    auto [first, last] = line->second.ByLeft.equal_range(place.Left);
    for (auto it = first; it != last; ++it)
      if (it->second == Block) {
        line->second.ByLeft.erase(it);
        break;
      }
    if (line->second.ByLeft.empty()) place.Key->Lines.erase(line);
  }
}

void TPDFTextFunnel::Gather(const TKeyIndex& Key, const TPDFPoint& P, double Radius, double YRadius, bool OnLine) {
  candidates_.clear();
  // The negated comparisons also turn away a NaN radius.
  if (!IsFinitePoint(P) || !(Radius >= 0) || !(YRadius >= 0)) return;
  const double x0 = std::floor((P.x - Radius) / kCell), x1 = std::floor((P.x + Radius) / kCell);
  const double y0 = std::floor((P.y - YRadius) / kCell), y1 = std::floor((P.y + YRadius) / kCell);
  const double cells = (x1 - x0 + 1) * (y1 - y0 + 1);
  // The count stays a double, so a huge or NaN value takes this branch instead of overflowing. For
  // a point at (100, 50) with radii 12 and 2 the cells are columns 11 to 14 of row 6, four in all;
  // a key with fewer blocks is returned whole.
  if (!(cells <= double(Key.All.size()))) {
    candidates_ = Key.All;
    return;
  }
  for (double cy = y0; cy <= y1; ++cy)
    for (double cx = x0; cx <= x1; ++cx) {
      auto it = Key.Cells.find(CellKey(int32_t(cx), int32_t(cy)));
      if (it != Key.Cells.end()) candidates_.insert(candidates_.end(), it->second.begin(), it->second.end());
    }
  if (OnLine) {
    if (auto line = Key.Lines.find(P.y); line != Key.Lines.end()) {
      const TLine& l = line->second;
      // A block that covers P.x starts at most MaxSpan to its left, which bounds the scan. Blocks
      // that end before P.x can still come along; AddText tests the extent itself.
      for (auto it = l.ByLeft.lower_bound(P.x - l.MaxSpan); it != l.ByLeft.end() && it->first < P.x; ++it)
        candidates_.push_back(it->second);
    }
  }
  // Block numbers rise with creation, so sorting restores that order after the cell by cell visit,
  // and a block found by both cell and line is kept once.
  std::sort(candidates_.begin(), candidates_.end());
  candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
}

void TPDFTextFunnel::AddText(const TPDFMatrix& M, const std::u16string& Text, const TPDFTextColor& Colour,
                             const std::string& FontName, double EmHeight, double X, double Y, double Width,
                             double Height, std::span<const double> Positions) {
  const TPDFPoint S = Apply(M, X, Y), E = Apply(M, X + Width, Y), TR = Apply(M, X + Width, Y + Height),
                  TL = Apply(M, X, Y + Height);
  // Only the horizontal scale applies to the characters' offsets from the first one.
  std::vector<double> xs(Positions.size());
  // With M.a 2, a start at 100 and positions 10 and 15, the result is 100 and 110. Empty Positions
  // skip the loop, so the first element is not touched.
  for (size_t i = 0; i < Positions.size(); ++i) xs[i] = S.x + M.a * (Positions[i] - Positions[0]);
  // The translation is left out, so runs at different places on the page can share a key.
  const std::string matrixKey = pdfbase::FormatPDFNumber(M.a, 4) + pdfbase::FormatPDFNumber(M.b, 4) +
                                pdfbase::FormatPDFNumber(M.c, 4) + pdfbase::FormatPDFNumber(M.d, 4);
  const std::string key = FontName + '\n' + Colour.Text + '\n' + matrixKey;
  // The default Tolerance of 0.7 gives 1; only the second pass is scaled by it.
  const double scale = Tolerance / 0.7;

  int32_t joined = -1;
  bool withSpace = false;
  auto found = index_.find(key);
  // When SeparatorPending is false the run starts a new block whatever lies nearby; the flag is
  // set again at the end, so this holds for one run.
  if (SeparatorPending && found != index_.end()) {
    TKeyIndex& k = found->second;
    // First pass: a run that starts at a block's end, or inside it on its line.
    Gather(k, S, EmHeight / 10, EmHeight / 10, true);
    for (const int32_t i : candidates_) {
      const TPDFTextFunnelBlock& b = Blocks[size_t(i)];
      const bool inside = S.x > std::min(b.Start.x, b.End.x) && S.x < std::max(b.Start.x, b.End.x) && S.y == b.End.y;
      const double d = inside ? 0 : PointDistance(b.End, S);
      // The first fit wins, not the nearest. For an em of 12 the gap must be below 1.2.
      if (d < EmHeight / 10) {
        joined = i;
        break;
      }
    }
    // Second pass: the same baseline, within an em.
    if (joined < 0) {
      Gather(k, S, EmHeight * scale, 2.0, false);
      for (const int32_t i : candidates_) {
        const TPDFTextFunnelBlock& b = Blocks[size_t(i)];
        const double d = PointDistance(b.End, S);
        if (std::abs(b.End.y - S.y) < 2.0 && d < EmHeight * scale) {
          joined = i;
          // At an em of 12 and scale 1, a gap from 1.8 up to 12 adds a space and a smaller one
          // does not.
          withSpace = !(d < 0.15 * EmHeight * scale);
          break;
        }
      }
    }
  }

  if (joined >= 0) {
    UnindexBlock(joined);
    TPDFTextFunnelBlock& b = Blocks[size_t(joined)];
    if (withSpace) {
      // The space takes the old end as its x, so this must come before End is replaced; it keeps
      // Positions in step with Text.
      b.Positions.push_back(b.End.x);
      b.Text += u' ';
    }
    b.Positions.insert(b.Positions.end(), xs.begin(), xs.end());
    b.Text += Text;
    b.End = E;
    b.TopRight = TR;
    IndexBlock(joined);
  } else {
    TPDFTextFunnelBlock b;
    b.Start = S;
    b.End = E;
    b.TopRight = TR;
    b.TopLeft = TL;
    b.Text = Text;
    b.Positions = std::move(xs);
    b.FontName = FontName;
    b.MatrixKey = matrixKey;
    b.ColorText = Colour.Text;
    b.EmHeight = EmHeight;
    b.ColorComponents = Colour.Components;
    Blocks.push_back(std::move(b));
    const int32_t block = int32_t(Blocks.size() - 1);
    TKeyIndex& k = index_[key];
    k.All.push_back(block);
    // Elements of an unordered_map keep their address when it grows, so the pointer stays valid
    // until Clear. The place must exist before IndexBlock reads it.
    places_.push_back({&k});
    IndexBlock(block);
  }
  SeparatorPending = true;
}

}  // namespace engine
