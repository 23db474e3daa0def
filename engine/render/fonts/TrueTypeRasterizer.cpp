/*
 * Finds the glyph a key stands for, turns its outline into a path and draws it on a canvas. In the
 * first rasterizer a key is tried against cmap subtables, post names and dingbat names; the glyph
 * found is flattened with its components, converted to quadratic curves at 1000 units per em and
 * cached under the key. The code indexes it builds point into the parser's cmap records, so they
 * have to be dropped before another font is loaded. The second rasterizer lets the device draw
 * system glyphs when it can, and otherwise sends contours from the system font converter straight
 * to the canvas.
 */
#include "engine/render/fonts/TrueTypeRasterizer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "engine/core/EngineLimits.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/TTFToVector.h"
#include "platform/gdi/fonts/Fonts.h"

namespace engine {

// ====================================================================== dingbat names

namespace {

struct TDingbat {
  const char* Name;
  uint16_t Unicode;
};

// The ZapfDingbats glyph names with their Unicode values, in the order of the font's encoding.
const TDingbat kDingbats[] = {
    {"a1", 0x2701},   {"a2", 0x2702},   {"a202", 0x2703}, {"a3", 0x2704},   {"a4", 0x260E},   {"a5", 0x2706},
    {"a119", 0x2707}, {"a118", 0x2708}, {"a117", 0x2709}, {"a11", 0x261B},  {"a12", 0x261E},  {"a13", 0x270C},
    {"a14", 0x270D},  {"a15", 0x270E},  {"a16", 0x270F},  {"a105", 0x2710}, {"a17", 0x2711},  {"a18", 0x2712},
    {"a19", 0x2713},  {"a20", 0x2714},  {"a21", 0x2715},  {"a22", 0x2716},  {"a23", 0x2717},  {"a24", 0x2718},
    {"a25", 0x2719},  {"a26", 0x271A},  {"a27", 0x271B},  {"a28", 0x271C},  {"a6", 0x271D},   {"a7", 0x271E},
    {"a8", 0x271F},   {"a9", 0x2720},   {"a10", 0x2721},  {"a29", 0x2722},  {"a30", 0x2723},  {"a31", 0x2724},
    {"a32", 0x2725},  {"a33", 0x2726},  {"a34", 0x2727},  {"a35", 0x2605},  {"a36", 0x2729},  {"a37", 0x272A},
    {"a38", 0x272B},  {"a39", 0x272C},  {"a40", 0x272D},  {"a41", 0x272E},  {"a42", 0x272F},  {"a43", 0x2730},
    {"a44", 0x2731},  {"a45", 0x2732},  {"a46", 0x2733},  {"a47", 0x2734},  {"a48", 0x2735},  {"a49", 0x2736},
    {"a50", 0x2737},  {"a51", 0x2738},  {"a52", 0x2739},  {"a53", 0x273A},  {"a54", 0x273B},  {"a55", 0x273C},
    {"a56", 0x273D},  {"a57", 0x273E},  {"a58", 0x273F},  {"a59", 0x2740},  {"a60", 0x2741},  {"a61", 0x2742},
    {"a62", 0x2743},  {"a63", 0x2744},  {"a64", 0x2745},  {"a65", 0x2746},  {"a66", 0x2747},  {"a67", 0x2748},
    {"a68", 0x2749},  {"a69", 0x274A},  {"a70", 0x274B},  {"a71", 0x25CF},  {"a72", 0x274D},  {"a73", 0x25A0},
    {"a74", 0x274F},  {"a203", 0x2750}, {"a75", 0x2751},  {"a204", 0x2752}, {"a76", 0x25B2},  {"a77", 0x25BC},
    {"a78", 0x25C6},  {"a79", 0x2756},  {"a81", 0x25D7},  {"a82", 0x2758},  {"a83", 0x2759},  {"a84", 0x275A},
    {"a97", 0x275B},  {"a98", 0x275C},  {"a99", 0x275D},  {"a100", 0x275E}, {"a101", 0x2761}, {"a102", 0x2762},
    {"a103", 0x2763}, {"a104", 0x2764}, {"a106", 0x2765}, {"a107", 0x2766}, {"a108", 0x2767}, {"a112", 0x2663},
    {"a111", 0x2666}, {"a110", 0x2665}, {"a109", 0x2660}, {"a120", 0x2460}, {"a121", 0x2461}, {"a122", 0x2462},
    {"a123", 0x2463}, {"a124", 0x2464}, {"a125", 0x2465}, {"a126", 0x2466}, {"a127", 0x2467}, {"a128", 0x2468},
    {"a129", 0x2469}, {"a130", 0x2776}, {"a131", 0x2777}, {"a132", 0x2778}, {"a133", 0x2779}, {"a134", 0x277A},
    {"a135", 0x277B}, {"a136", 0x277C}, {"a137", 0x277D}, {"a138", 0x277E}, {"a139", 0x277F}, {"a140", 0x2780},
    {"a141", 0x2781}, {"a142", 0x2782}, {"a143", 0x2783}, {"a144", 0x2784}, {"a145", 0x2785}, {"a146", 0x2786},
    {"a147", 0x2787}, {"a148", 0x2788}, {"a149", 0x2789}, {"a150", 0x278A}, {"a151", 0x278B}, {"a152", 0x278C},
    {"a153", 0x278D}, {"a154", 0x278E}, {"a155", 0x278F}, {"a156", 0x2790}, {"a157", 0x2791}, {"a158", 0x2792},
    {"a160", 0x2794}, {"a161", 0x2192}, {"a163", 0x2194}, {"a164", 0x2195}, {"a196", 0x2798}, {"a165", 0x2799},
    {"a192", 0x279A}, {"a166", 0x279B}, {"a167", 0x279C}, {"a168", 0x279D}, {"a169", 0x279E}, {"a170", 0x279F},
    {"a171", 0x27A0}, {"a172", 0x27A1}, {"a173", 0x27A2}, {"a162", 0x27A3}, {"a174", 0x27A4}, {"a175", 0x27A5},
    {"a176", 0x27A6}, {"a177", 0x27A7}, {"a178", 0x27A8}, {"a179", 0x27A9}, {"a193", 0x27AA}, {"a180", 0x27AB},
    {"a199", 0x27AC}, {"a181", 0x27AD}, {"a200", 0x27AE}, {"a182", 0x27AF}, {"a201", 0x27B1}, {"a183", 0x27B2},
    {"a184", 0x27B3}, {"a197", 0x27B4}, {"a185", 0x27B5}, {"a194", 0x27B6}, {"a198", 0x27B7}, {"a186", 0x27B8},
    {"a195", 0x27B9}, {"a187", 0x27BA}, {"a188", 0x27BB}, {"a189", 0x27BC}, {"a190", 0x27BD}, {"a191", 0x27BE},
    {"a89", 0xF8D7},  {"a90", 0xF8D8},  {"a93", 0xF8D9},  {"a94", 0xF8DA},  {"a91", 0xF8DB},  {"a92", 0xF8DC},
    {"a205", 0xF8DD}, {"a85", 0xF8DE},  {"a206", 0xF8DF}, {"a86", 0xF8E0},  {"a87", 0xF8E1},  {"a88", 0xF8E2},
    {"a95", 0xF8E3},  {"a96", 0xF8E4},
};

}  // namespace

// Gives 0 for a name outside the table, which callers take as "no value"; "a4" gives 260E. The map
// is built on the first call, and its keys are views of the string literals above, which live as
// long as the program.
uint16_t DingbatUnicode(const std::string& Name) {
  static const std::unordered_map<std::string_view, uint16_t> table = [] {
    std::unordered_map<std::string_view, uint16_t> t;
    for (const TDingbat& d : kDingbats) t.emplace(d.Name, d.Unicode);
    return t;
  }();
  auto it = table.find(Name);
  return it == table.end() ? 0 : it->second;
}

// ====================================================================== sfnt rasterizer

// Points of a glyph in font units, composites flattened; contour ends index Points.
struct TPDFTrueTypeRasterizer2::TOutline {
  std::vector<TPDFPoint> Points;
  // Runs parallel to Points: 1 for a point on the curve, 0 for a control point. Both must grow
  // together.
  std::vector<uint8_t> OnCurve;
  // Each end is the index of the contour's last point, itself included, so the next contour starts
  // at end + 1.
  std::vector<int32_t> Ends;
};

namespace {

// How many points and components one glyph may expand to: far above any real glyph (a few
// thousand points), low enough that components repeating a large glyph cannot exhaust memory.
constexpr int64_t kGlyphBudget = int64_t(1) << 20;

constexpr uint32_t kArgsAreXY = 0x02;
constexpr uint32_t kHaveScale = 0x08;
constexpr uint32_t kHaveXYScale = 0x40;
constexpr uint32_t kHaveTwoByTwo = 0x80;
constexpr uint32_t kScaledOffset = 0x800;
constexpr uint32_t kUnscaledOffset = 0x1000;

// Adds the contours of a flattened outline to Shape, scaled by S. Each contour starts at its first
// on-curve point as it lies: a contour that starts off curve begins at its last point when that is on
// curve, else at the midpoint of its first and last points; runs of off-curve points meet at their
// midpoints.
void AddContours(const std::vector<TPDFPoint>& Pts, const std::vector<uint8_t>& On, const std::vector<int32_t>& Ends,
                 double S, TPDFGenericShape& Shape) {
  // Points are indexed without checks here: the ends must rise and stay inside Pts, which
  // AppendGlyph makes sure of before it hands them on.
  int32_t first = 0;
  for (const int32_t last : Ends) {
    const auto P = [&](int32_t i) { return TPDFPoint{Pts[size_t(i)].x * S, Pts[size_t(i)].y * S}; };
    const auto Mid = [](TPDFPoint a, TPDFPoint b) { return TPDFPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    // The loop below steps before it reads, so it draws points i + 1 to limit. With an on-curve
    // start, i stays at first and that point is not drawn twice.
    int32_t limit = last;
    int32_t i = first;
    TPDFPoint start = P(first);
    if (!On[size_t(first)]) {
      if (On[size_t(last)]) {
        start = P(last);
        // The last point already serves as the start, so the loop must stop one short of it.
        --limit;
      } else {
        start = Mid(P(first), P(last));
      }
      --i;  // the first point is read again as a control point
    }
    Shape.AddMoveTo(start.x, start.y);
    bool haveControl = false;
    TPDFPoint control{0, 0};
    while (i < limit) {
      ++i;
      const TPDFPoint p = P(i);
      if (On[size_t(i)]) {
        if (haveControl)
          Shape.AddQuadCurveTo(control.x, control.y, p.x, p.y);
        else
          Shape.AddLineTo(p.x, p.y);
        haveControl = false;
      } else {
        if (haveControl) {
          // Two control points in a row imply an on-curve point halfway: controls at (0,0) and
          // (10,0) end this curve at (5,0), and the second one then bends the next curve.
          const TPDFPoint m = Mid(control, p);
          Shape.AddQuadCurveTo(control.x, control.y, m.x, m.y);
        }
        control = p;
        haveControl = true;
      }
    }
    // A control point still waiting bends the way back to the start; without this the contour
    // would close with a straight line. Four points all off curve thus give four curves: three
    // ending at midpoints inside the loop and this one.
    if (haveControl) Shape.AddQuadCurveTo(control.x, control.y, start.x, start.y);
    Shape.AddClosePath();
    first = last + 1;
  }
}

}  // namespace

TPDFTrueTypeRasterizer2::TPDFTrueTypeRasterizer2() : Parser(std::make_unique<TPDFTrueTypeParser>()) {}

// Appends the glyph to Out in font units, calling itself for components. False means nothing was
// added: no description, unsound contours, budget spent or nesting too deep. An empty glyph is a
// success. Active lists the composites now being expanded, outermost first, and Budget is shared
// by the whole recursion.
bool TPDFTrueTypeRasterizer2::AppendGlyph(int32_t Glyph, TOutline& Out, std::vector<int32_t>& Active,
                                          int64_t& Budget) const {
  const TPDFTTglyfTable* outline = Parser->GetOutline(Glyph);
  if (outline == nullptr) return false;
  const TPDFTTglyfTable& g = *outline;
  if (g.NumberOfContours > 0) {
    const size_t n = g.Points.size();
    // Flags are read by point index below, so there must be exactly one for each point.
    if (g.EndPtsOfContours.empty() || g.Flags.size() != n) return false;
    // Contour ends must rise and stay inside the points, or the glyph has no sound outline.
    int32_t previous = -1;
    for (uint16_t e : g.EndPtsOfContours) {
      // With 8 points, ends 3 and 7 pass; 3 and 3, or 3 and 8, fail the glyph.
      if (int32_t(e) <= previous || size_t(e) >= n) return false;
      previous = e;
    }
    // Charged before anything is appended, so a refused glyph leaves Out as it was. The budget
    // then stays below zero, which also ends the component loops of the composites around it.
    Budget -= static_cast<int64_t>(n);
    if (Budget < 0) return false;
    const int32_t base = static_cast<int32_t>(Out.Points.size());
    for (size_t i = 0; i < n; ++i) {
      Out.Points.push_back(TPDFPoint{double(g.Points[i].X), double(g.Points[i].Y)});
      // Bit 0 of a TrueType point flag marks a point on the curve.
      Out.OnCurve.push_back(g.Flags[i] & 1);
    }
    for (uint16_t e : g.EndPtsOfContours) Out.Ends.push_back(base + e);
    return true;
  }
  // Neither contours nor components: a blank glyph such as a space, which succeeds with no points.
  if (g.Components.empty()) return true;
  // Components nest a level or two in real fonts; deeper nesting and a component that names a glyph
  // being expanded are skipped, so hostile fonts end.
  if (static_cast<int32_t>(Active.size()) >= std::max(EngineLimits().MaxCompositeGlyphDepth, 0)) return false;
  Active.push_back(Glyph);
  // Where this composite's own points begin in Out; point matching counts from here.
  const size_t base = Out.Points.size();
  for (const TPDFTTComponent& c : g.Components) {
    // Each component costs one even when its glyph is empty, so a long list of blanks uses up the
    // budget too. Leaving by break keeps the parts laid so far and still reaches the pop below.
    if (--Budget < 0) break;
    const int32_t child = static_cast<int32_t>(c.GlyphIndex);
    // Looks only at the glyphs on the current path, so a composite may still use the same
    // component twice side by side.
    if (std::find(Active.begin(), Active.end(), child) != Active.end()) continue;
    // Kept apart from Out so that the scale and offset touch this component's points alone.
    TOutline part;
    if (!AppendGlyph(child, part, Active, Budget)) continue;
    double a = 1, b = 0, cc = 0, d = 1;
    const bool scaled = (c.Flags & (kHaveScale | kHaveXYScale | kHaveTwoByTwo)) != 0;
    if (c.Flags & kHaveTwoByTwo) {
      a = c.XScale;
      b = c.Scale01;
      cc = c.Scale10;
      d = c.YScale;
    } else if (c.Flags & (kHaveScale | kHaveXYScale)) {
      // Both factors are taken for the single-scale form too, so the component must carry the one
      // scale in XScale and YScale alike.
      a = c.XScale;
      d = c.YScale;
    }
    // With a = 0, b = 1, cc = -1, d = 0 the point (10,0) becomes (0,10), a quarter turn. The new
    // point is built whole before it replaces p, so the second sum still sees the old x.
    for (TPDFPoint& p : part.Points) p = TPDFPoint{a * p.x + cc * p.y, b * p.x + d * p.y};
    double dx = 0, dy = 0;
    if (c.Flags & kArgsAreXY) {
      dx = c.Arg1;
      dy = c.Arg2;
      // Offsets count in the parent's units unless the component asks for scaled ones: with a
      // scale of 0.5 and that flag, 100 becomes 50. When both flags are set, the unscaled one
      // wins.
      if (scaled && (c.Flags & kScaledOffset) && !(c.Flags & kUnscaledOffset)) {
        dx *= std::hypot(a, cc);
        dy *= std::hypot(d, b);
      }
    } else {
      // Point matching: the component's point Arg2 is laid on the glyph's point Arg1.
      const size_t parent = base + size_t(uint32_t(c.Arg1));
      const size_t own = size_t(uint32_t(c.Arg2));
      // The component's points are already scaled here, so the match holds for the size they are
      // drawn at: a parent point at (300,700) and an own point at (20,0) shift the part by
      // (280,700). An index outside either list leaves the part unshifted.
      if (c.Arg1 >= 0 && c.Arg2 >= 0 && parent < Out.Points.size() && own < part.Points.size()) {
        dx = Out.Points[parent].x - part.Points[own].x;
        dy = Out.Points[parent].y - part.Points[own].y;
      }
    }
    // Taken before the points are appended, as the part's ends count from its own first point:
    // with 8 points already in Out, end 3 becomes 11.
    const int32_t offset = static_cast<int32_t>(Out.Points.size());
    for (const TPDFPoint& p : part.Points) Out.Points.push_back(TPDFPoint{p.x + dx, p.y + dy});
    Out.OnCurve.insert(Out.OnCurve.end(), part.OnCurve.begin(), part.OnCurve.end());
    for (int32_t e : part.Ends) Out.Ends.push_back(offset + e);
  }
  Active.pop_back();
  return true;
}

// Each call starts with a full budget and leaves Shape untouched when the glyph cannot be
// expanded. With 2048 units per em, a coordinate of 1024 comes out as 500; an em of 0 in the font
// is read as 2048.
void TPDFTrueTypeRasterizer2::ConvertGlyph(int32_t Glyph, TPDFGenericShape& Shape) const {
  TOutline outline;
  std::vector<int32_t> active;
  int64_t budget = kGlyphBudget;
  if (!AppendGlyph(Glyph, outline, active, budget)) return;
  const double upem = Parser->Head.UnitsPerEm > 0 ? Parser->Head.UnitsPerEm : 2048;
  AddContours(outline.Points, outline.OnCurve, outline.Ends, 1000.0 / upem, Shape);
}

// Builds the lookup for a cmap subtable on first use and keeps it in codeIndex_, which owns what
// is returned; nil when the font has no such subtable. The lookup holds the address of the
// parser's record, so it must not outlive that record.
const TPDFTrueTypeRasterizer2::TCodeIndex* TPDFTrueTypeRasterizer2::Subtable(uint16_t Platform,
                                                                             uint16_t Encoding) const {
  const int32_t i = Parser->FindEncodingRecord(Platform, Encoding);
  if (i < 0) return nullptr;
  auto& slot = codeIndex_[i];
  if (!slot) {
    // The first entry of a code wins, as a walk in subtable order would find it.
    slot = std::make_unique<TCodeIndex>();
    const TPDFTTEncodingRecord& rec = Parser->Cmap.EncodingRecords[size_t(i)];
    slot->Record = &rec;
    slot->ByLowByte.fill(-1);
    const size_t n = std::min(rec.Codes.size(), rec.Glyphs.size());
    // Rising means strictly: codes 32, 33, 33 do not qualify. Rising codes are searched in the
    // record's own arrays by halving, and only other subtables pay for a map.
    slot->Rising =
        rec.Codes.size() == rec.Glyphs.size() &&
        std::adjacent_find(rec.Codes.begin(), rec.Codes.end(), std::greater_equal<uint16_t>()) == rec.Codes.end();
    if (!slot->Rising) slot->ByCode.reserve(n);
    for (size_t k = 0; k < n; ++k) {
      if (!slot->Rising) slot->ByCode.emplace(rec.Codes[k], rec.Glyphs[k]);
      // Codes 0041 and F041 share slot 41; the first one listed keeps it. A stored glyph 0 counts
      // as taken, since only -1 means free.
      int32_t& low = slot->ByLowByte[rec.Codes[k] & 0xFF];
      if (low == -1) low = rec.Glyphs[k];
    }
  }
  return slot.get();
}

// Gives -1 for a code the subtable does not list, which differs from a code listed with glyph 0.
int32_t TPDFTrueTypeRasterizer2::TCodeIndex::GlyphOf(uint32_t Code) const {
  if (Rising) {
    const auto& codes = Record->Codes;
    const auto at = std::lower_bound(codes.begin(), codes.end(), Code);
    return at == codes.end() || *at != Code ? -1 : Record->Glyphs[size_t(at - codes.begin())];
  }
  const auto it = ByCode.find(Code);
  return it == ByCode.end() ? -1 : it->second;
}

// Tries the sources in turn, each later one only while the glyph is still -1. Glyph 0 from a
// subtable counts as found and ends the search, so the order of the steps decides which glyph a
// key gets.
int32_t TPDFTrueTypeRasterizer2::FindGlyph(const std::string& Key) const {
  const TPDFTrueTypeParser& p = *Parser;
  const bool postNames = p.GetGlyphNameCount() > 0;
  const TCodeIndex* unicode = Subtable(3, 1);
  const auto GlyphOfCode = [](const TCodeIndex* Index, uint32_t Code) -> int32_t {
    return Index ? Index->GlyphOf(Code) : -1;
  };
  // When the font has a (3,1) subtable its answer is final, even -1; post names stand in only for
  // fonts without one.
  const auto byUnicode = [&](uint32_t U) -> int32_t {
    if (unicode) return GlyphOfCode(unicode, U);
    if (!postNames) return -1;
    std::string name;
    GlyphNameOfUnicode(static_cast<uint16_t>(U), name);
    return name.empty() ? -1 : p.FindGlyphName(name);
  };
  int32_t glyph = -1;
  const TPDFGlyphKeyKind kind = GlyphKeyKind(Key);
  if (kind == TPDFGlyphKeyKind::gkUnicode) glyph = byUnicode(GlyphKeyHex(Key, 2, 4));
  if (glyph == -1 && kind == TPDFGlyphKeyKind::gkPost && postNames) glyph = p.FindGlyphName(Key.substr(3));
  // A glyph index is taken as it stands, even where a cmap would say otherwise.
  if (kind == TPDFGlyphKeyKind::gkGID) return GlyphKeyNumber(Key) < 0 ? -1 : GlyphKeyNumber(Key);
  if (glyph == -1 && Symbolic) {
    // Symbolic fonts are keyed by code; their subtables may list the code at F000 + code.
    const int32_t n = GlyphKeyNumber(Key);
    if (n >= 0 && n <= 255)
      for (const auto& [pl, en] : {std::pair{3, 0}, std::pair{1, 0}, std::pair{3, 1}}) {
        // The low-byte table makes code 65 find an entry listed as F041 as well as one listed as
        // 0041. The range check above keeps n inside its 256 slots.
        if (const TCodeIndex* index = Subtable(uint16_t(pl), uint16_t(en))) glyph = index->ByLowByte[size_t(n)];
        if (glyph != -1) break;
      }
  }
  if (glyph == -1 && unicode) {
    // An unknown name gives no Unicode value; it must not find whatever code 0 maps to.
    const uint16_t u = GlyphNameToUnicode(Key);
    if (u != 0) glyph = GlyphOfCode(unicode, u);
  }
  if (glyph == -1) {
    if (const TCodeIndex* macIndex = Subtable(1, 0)) {
      const TPDFTTEncodingRecord* mac = macIndex->Record;
      const int32_t i = LatinGlyphIndex(Key);
      if (i >= 1) {
        const int32_t m = fontdata::LatinCodes[1][i - 1];
        // Glyphs is indexed by the code itself, which fits a subtable listing codes 0 to 255 in
        // order; one of any other size is passed over.
        if (m >= 1 && m <= 255 && mac->Glyphs.size() == 256) glyph = mac->Glyphs[size_t(m)];
      }
    }
  }
  if (glyph == -1 && postNames) glyph = p.FindGlyphName(Key);
  // Any name starting with "a" is looked up as a dingbat; one that is not in that table, such as
  // "acute", gives 0 and stays unfound.
  if (glyph == -1 && (kind == TPDFGlyphKeyKind::gkUni || (!Key.empty() && Key[0] == 'a'))) {
    const uint32_t u = Key[0] == 'a' ? DingbatUnicode(Key) : GlyphKeyHex(Key, 3);
    if (u != 0) glyph = byUnicode(u);
  }
  return glyph;
}

// Shapes are cached by key, free of position and matrix, so one entry serves every placement. The
// entry is added before the search: a key without a glyph keeps an empty shape, is not searched
// again, draws nothing and still returns true. False means the font has no glyphs at all.
bool TPDFTrueTypeRasterizer2::RenderGlyph(double& X, double& Y, TPDFGenericCanvas& Device, const TPDFMatrix& Matrix,
                                          const std::string& GlyphKey, bool Flag) {
  (void)Flag;
  if (Parser->GetGlyphCount() < 1) return false;
  const TPDFGenericShape* shape = GlyphCache.Find(GlyphKey);
  if (shape == nullptr) {
    TPDFGenericShape& added = GlyphCache.Add(GlyphKey);
    const int32_t glyph = FindGlyph(GlyphKey);
    if (glyph != -1) ConvertGlyph(glyph, added);
    shape = &added;
  }
  shape->Draw(Device, GlyphPlacement(X, Y, Matrix));
  return true;
}

void TPDFTrueTypeRasterizer2::LoadInstalledFont() {
  using namespace platform::gdi;
  constexpr DWORD kLargest = 104857600;  // fonts above 100 MiB are not read
  auto scoped = std::make_unique<TScopedFontDC>(Font);
  // With no buffer GetFontData only reports sizes: cs for a whole collection file, fs from this
  // font's start to the end of the file.
  DWORD cs = GetFontData(scoped->Dc(), TTCF_TABLE, 0, nullptr, 0);
  DWORD fs = GetFontData(scoped->Dc(), 0, 0, nullptr, 0);
  // GDI_ERROR is the largest DWORD, so a failed query lands here too and falls back to Arial. The
  // collection size belonged to the former font, hence cs is reset below.
  if (fs > kLargest) {
    Font.Name = "Arial";
    scoped = std::make_unique<TScopedFontDC>(Font);
    fs = GetFontData(scoped->Dc(), 0, 0, nullptr, 0);
    cs = 0;
  }
  FontData.clear();
  // The indexes point at cmap records that the load below replaces.
  codeIndex_.clear();
  // The parser reads the installed file's bytes where they are, not a copy of them.
  std::shared_ptr<const void> keep;
  std::string_view bytes;
  if (fs > 0 && fs < kLargest) {
    // Table offsets in a collection count from the start of the file, while the bytes fetched
    // start at the font. For a file of 5,000,000 bytes with 4,200,000 from the font on, the base
    // is 800,000.
    Parser->OffsetBase = (cs != 0 && cs != GDI_ERROR && cs >= fs) ? cs - fs : 0;
    bytes = ShareFontData(scoped->Dc(), 0, 0, keep);
    // A length other than the one reported counts as a failed read, and the parser is given no
    // bytes.
    if (bytes.size() != fs) bytes = {};
  }
  const bool read = !bytes.empty();
  Parser->LoadShared(bytes, std::move(keep));
  HasCFF = Parser->GetCFFOffset() > 0 && read;
  // The CFF decoder takes its own copy of the outlines.
  FontData = HasCFF ? std::string(Parser->GetFontBytes()) : std::string();
}

// Names missing from the post table leave their entry in Widths as the caller set it, so Widths
// must be filled beforehand. The widths are stored as the parser returns them, without scaling to
// 1000 units.
void TPDFTrueTypeRasterizer2::GetWidthsFromNames(const std::array<std::string, 256>& Names,
                                                 std::array<double, 256>& Widths) const {
  for (size_t i = 0; i < 256; ++i) {
    const int32_t index = Parser->FindGlyphName(Names[i]);
    if (index >= 0) Widths[i] = Parser->GetAdvanceWidth(index);
  }
}

// ====================================================================== system outlines

TPDFSimpleTrueTypeRasterizer::TPDFSimpleTrueTypeRasterizer() { ScreenDPI = Font.PixelsPerInch; }

// Makes the system font once per device, told apart by serial number. The serial is noted before
// the font is made, so a device that yields none is not asked again and RenderGlyph draws outlines
// on it.
void TPDFSimpleTrueTypeRasterizer::PrepareDevice(TPDFGenericCanvas& Device) {
  TPDFFontRasterizer::PrepareDevice(Device);
  auto* device = dynamic_cast<TPDFVantrel*>(&Device);
  if (device == nullptr || !device->DrawsSystemGlyphs()) return;
  if (systemFontDevice_ == device->Serial) return;
  systemFontDevice_ = device->Serial;
  SystemFont = device->MakeSystemFont(Font);
}

bool TPDFSimpleTrueTypeRasterizer::RenderGlyph(double& X, double& Y, TPDFGenericCanvas& Device,
                                               const TPDFMatrix& Matrix, const std::string& GlyphKey, bool Flag) {
  (void)Flag;
  const TPDFMatrix m = GlyphPlacement(X, Y, Matrix);
  if (SystemFont != nullptr) {
    auto* device = dynamic_cast<TPDFVantrel*>(&Device);
    // The font belongs to the device it was made for; any other device draws outlines.
    if (device != nullptr && device->Serial == systemFontDevice_) {
      // Only one-byte keys name a system glyph; longer keys draw nothing here, yet the call still
      // reports true.
      if (GlyphKey.size() == 1) device->DrawSystemGlyph(SystemFont, uint8_t(GlyphKey[0]), m);
      return true;
    }
  }
  TTTFToVectorConverter converter;
  converter.SetFont(Font);
  // One em of the converter's font is 1000 device units of the screen.
  converter.Font.PixelsPerInch = ScreenDPI > 0 ? ScreenDPI : 96;
  // Points times dots per inch over 72 gives pixels: at 96 dpi the size is 750, at 120 dpi it is
  // 600, and both come to 1000 pixels.
  converter.Font.SetSize(ScreenDPI > 0 ? static_cast<int32_t>(std::nearbyint(72000.0 / ScreenDPI)) : 750);
  const TPDFGlyphKeyKind kind = GlyphKeyKind(GlyphKey);
  const int32_t code =
      kind == TPDFGlyphKeyKind::gkCID || kind == TPDFGlyphKeyKind::gkGID ? GlyphKeyNumber(GlyphKey) : 0;
  // Keys other than CID and GID ones load glyph 0, and a negative number is raised to 0 before the
  // unsigned cast.
  converter.LoadGlyph(static_cast<uint32_t>(std::max(code, 0)));
  const auto tx = [&m](double x, double y) { return m.a * x + m.c * y + m.e; };
  const auto ty = [&m](double x, double y) { return m.b * x + m.d * y + m.f; };
  const TFontCurveCollection& curves = converter.Curves;
  for (size_t c = 0; c < curves.Contours.size(); ++c) {
    // StartPoints runs parallel to Contours, as a contour's segments hold only the points they
    // lead to.
    const auto& start = curves.StartPoints[c];
    Device.MoveTo(tx(start.X, start.Y), ty(start.X, start.Y));
    for (const TFontSegment& s : curves.Contours[c]) {
      if (s.IsSpline) {
        const TFontSpline& p = s.Spline;
        Device.CurveTo(tx(p.X1, p.Y1), ty(p.X1, p.Y1), tx(p.X2, p.Y2), ty(p.X2, p.Y2), tx(p.X3, p.Y3), ty(p.X3, p.Y3));
      } else {
        Device.LineTo(tx(s.Line.X, s.Line.Y), ty(s.Line.X, s.Line.Y));
      }
    }
    Device.ClosePath();
  }
  // Glyph 0 is drawn like any other but reported as false, so the caller can tell that the key
  // named no glyph above 0.
  return code > 0;
}

}  // namespace engine
