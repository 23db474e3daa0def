/*
 * Builds font objects for the standard names from compiled-in tables. A name becomes an index,
 * which picks the row of Metrics; that row gives ascent, descent and box and, for a Latin font,
 * the row of the shared width table, while the two symbolic fonts have tables of their own. The
 * font keeps pointers into those tables, and GetWidth searches them by glyph name.
 */
#include "objlib/model/fonts/BuiltInFonts.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace objlib {

namespace fd = pdfbase::fontdata;

// Metrics is read with the same index, so both lists must keep the same order.
const std::array<const char*, 14> BuiltInFontNames = {
    "Courier",          "Courier-Bold",          "Courier-BoldOblique", "Courier-Oblique", "Helvetica",
    "Helvetica-Bold",   "Helvetica-BoldOblique", "Helvetica-Oblique",   "Symbol",          "Times-Bold",
    "Times-BoldItalic", "Times-Italic",          "Times-Roman",         "ZapfDingbats"};

namespace {

// This library's own metrics of the standard fonts (they differ from the engine's on purpose), and
// the row of each Latin font in the generated width tables (-1: a symbolic font).
struct TBuiltInMetrics {
  int32_t Ascent, Descent;
  int32_t BBox[4];
  // This is not the font's own index: Times-Roman is entry 12 here but row 8 of the widths.
  int32_t LatinRow;
};
constexpr TBuiltInMetrics Metrics[14] = {
    {629, -157, {-23, -250, 715, 805}, 0},      {629, -157, {-113, -250, 749, 801}, 1},
    {629, -157, {-57, -250, 869, 801}, 2},      {629, -157, {-27, -250, 849, 805}, 3},
    {718, -207, {-166, -225, 1000, 931}, 4},    {718, -207, {-170, -228, 1003, 962}, 5},
    {718, -207, {-174, -228, 1114, 962}, 6},    {718, -207, {-170, -225, 1116, 931}, 7},
    {1010, -293, {-180, -293, 1090, 1010}, -1}, {683, -217, {-168, -218, 1000, 935}, 9},
    {683, -217, {-200, -218, 996, 921}, 11},    {683, -217, {-169, -217, 1010, 883}, 10},
    {683, -217, {-168, -218, 1000, 898}, 8},    {820, -143, {-1, -143, 981, 820}, -1},
};

}  // namespace

int32_t BuiltInFontIndex(const std::string& Name) {
  for (size_t i = 0; i < BuiltInFontNames.size(); ++i)
    if (Name == BuiltInFontNames[i]) return static_cast<int32_t>(i);
  return -1;
}

std::array<std::string, 256> EncodingVectorNames(TEncodingVector Vector) {
  std::array<std::string, 256> names;
  for (size_t c = 0; c < 256; ++c) names[c] = fd::EncodingVectors[Vector][c];
  return names;
}

double TvnBuiltInFont::GetWidth(const std::string& GlyphName) const {
  // names_ is null in a font that did not come from CreateBuiltInFont, and such a font knows no
  // glyph.
  if (GlyphName.empty() || names_ == nullptr) return -1;
  // The tables are sorted by byte value: a binary search with the same order finds exact names.
  const auto* end = names_ + WidthCount;
  const auto* it = std::lower_bound(names_, end, GlyphName,
                                    [](const char* a, const std::string& b) { return std::string_view(a) < b; });
  // The search stops at the first name not less than GlyphName, which may be a different glyph or
  // the end, so equality is still tested.
  return it != end && GlyphName == *it ? widths_[it - names_] : -1;
}

std::unique_ptr<TvnBuiltInFont> CreateBuiltInFont(const std::string& Name) {
  const int32_t index = BuiltInFontIndex(Name);
  if (index < 0) return nullptr;
  const TBuiltInMetrics& m = Metrics[index];
  auto font = std::make_unique<TvnBuiltInFont>();
  font->Name = Name;
  font->Ascent = m.Ascent;
  font->Descent = m.Descent;
  font->FontBBox = TvnPDRect::CreateWithValues(m.BBox[0], m.BBox[1], m.BBox[2], m.BBox[3]);
  TEncodingVector encoding = evStandard;
  if (m.LatinRow >= 0) {
    font->names_ = fd::StandardLatinNames;
    font->widths_ = fd::StandardLatinWidths[m.LatinRow];
    // The count must match the table: the binary search covers exactly this many names.
    font->WidthCount = 315;
  } else if (Name == "Symbol") {
    font->names_ = fd::StandardSymbolNames;
    font->widths_ = fd::StandardSymbolWidths;
    font->WidthCount = 190;
    encoding = evSymbol;
  } else {
    font->names_ = fd::StandardDingbatsNames;
    font->widths_ = fd::StandardDingbatsWidths;
    font->WidthCount = 202;
    encoding = evZapfDingbats;
  }
  // The Latin fonts arrive here with the standard vector; the symbolic branches have replaced it
  // with their own.
  font->Encoding = EncodingVectorNames(encoding);
  return font;
}

}  // namespace objlib
