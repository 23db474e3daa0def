/*
 * Checks CreateFontPackage, which cuts a font down to chosen glyphs, by opening its output with
 * FreeType, in one test beside the source font. Subset makes the call with a counting heap, copies
 * the result into a string, gives the buffer back and expects no block left, on refusal as on
 * success. TFace then reads indexes, outlines, composite parts and character maps, so that kept
 * glyphs can be compared point by point and dropped ones seen to be empty. The live-block count is
 * shared by all calls, so a leak in one also shows in those after it.
 */
#include <ft2build.h>

#include "platform/gdi/fonts/FontPackage.h"
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/gdi/fonts/FontFixtures.h"

namespace platform::gdi {
namespace {

using namespace fixtures;

// The caller's heap, counted, as FontSub's callers hand it over.
int gLiveBlocks = 0;
void* CountedAlloc(size_t Size) {
  ++gLiveBlocks;
  return std::malloc(Size);
}
// Growing a null block is an allocation and counts as one; resizing a live block leaves the count
// alone.
void* CountedRealloc(void* Memory, size_t Size) {
  if (!Memory) ++gLiveBlocks;
  return std::realloc(Memory, Size);
}
// Null is not counted, since Subset also frees a buffer that a refused call may have left null.
void CountedFree(void* Memory) {
  if (Memory) --gLiveBlocks;
  std::free(Memory);
}
// Acts as an exhausted heap; it counts nothing, so the balance still ends at zero.
void* NoMemory(size_t) { return nullptr; }

struct TPackage {
  unsigned long Result = 0;
  std::string Bytes;
};

// Keep lists characters, or glyph indexes when Flags has TTFCFP_FLAGS_GLYPHLIST; Index picks the
// face of a collection. Bytes stays empty unless the call succeeds.
TPackage Subset(const std::string& Font, const std::vector<unsigned short>& Keep, unsigned short Flags = 1,
                unsigned short Index = 0, unsigned short Encoding = TTFCFP_UNICODE_CHAR_SET,
                CFP_ALLOCPROC Alloc = CountedAlloc) {
  unsigned char* buffer = nullptr;
  unsigned long size = 0, written = 0;
  TPackage p;
  p.Result =
      CreateFontPackage(reinterpret_cast<const unsigned char*>(Font.data()), Font.size(), &buffer, &size, &written,
                        Flags, Index, TTFCFP_SUBSET, TTFCFP_LANG_KEEP_ALL, TTFCFP_MS_PLATFORMID, Encoding, Keep.data(),
                        static_cast<unsigned short>(Keep.size()), Alloc, CountedRealloc, CountedFree, nullptr);
  if (p.Result == NO_ERROR) {
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(written, size);
    p.Bytes.assign(reinterpret_cast<const char*>(buffer), written);
  }
  // Outside the success branch, so that refused calls go through the leak check too.
  CountedFree(buffer);
  EXPECT_EQ(gLiveBlocks, 0);
  return p;
}

// A font opened by FreeType for checking glyphs.
class TFace {
 public:
  // FreeType reads a memory face from the caller's bytes without copying them, so the object keeps
  // its own copy for as long as the face is open.
  explicit TFace(const std::string& Bytes, int Index = 0) : bytes_(Bytes) {
    FT_Init_FreeType(&library_);
    if (FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(bytes_.data()), FT_Long(bytes_.size()), Index,
                           &face_) != 0)
      face_ = nullptr;
  }
  ~TFace() {
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  TFace(const TFace&) = delete;
  TFace& operator=(const TFace&) = delete;
  FT_Face Face() const { return face_; }
  // The glyph's outline points in design units, empty for a glyph without outline.
  std::vector<FT_Vector> Points(FT_UInt Glyph) const {
    // Composites arrive resolved into one outline, so comparing points also checks where their
    // parts are placed. A glyph that fails to load comes back empty as well.
    if (FT_Load_Glyph(face_, Glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return {};
    const FT_Outline& o = face_->glyph->outline;
    // Copied out, because the next load reuses the face's glyph slot.
    return std::vector<FT_Vector>(o.points, o.points + o.n_points);
  }
  // The glyphs a composite glyph is made of.
  std::vector<FT_UInt> Components(FT_UInt Glyph) const {
    std::vector<FT_UInt> parts;
    // FT_LOAD_NO_RECURSE keeps a composite as its list of parts, one level deep; a simple glyph
    // yields none.
    if (FT_Load_Glyph(face_, Glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE) != 0 ||
        face_->glyph->format != FT_GLYPH_FORMAT_COMPOSITE)
      return parts;
    for (FT_UInt i = 0; i < face_->glyph->num_subglyphs; ++i) {
      FT_Int index, x, y;
      FT_UInt flags;
      FT_Matrix m;
      if (FT_Get_SubGlyph_Info(face_->glyph, i, &index, &flags, &x, &y, &m) == 0) parts.push_back(FT_UInt(index));
    }
    return parts;
  }
  bool HasCharmap(FT_UShort Platform, FT_UShort Encoding) const {
    for (FT_Int i = 0; i < face_->num_charmaps; ++i)
      if (face_->charmaps[i]->platform_id == Platform && face_->charmaps[i]->encoding_id == Encoding) return true;
    return false;
  }

 private:
  std::string bytes_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

bool SamePoints(const std::vector<FT_Vector>& A, const std::vector<FT_Vector>& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (A[i].x != B[i].x || A[i].y != B[i].y) return false;
  return true;
}

TEST(FontPackage, KeepsGlyphIndexesAndComposites) {
  const std::string font = ReadFile(kLiberationSans);
  const std::u16string keep = u"A\u00C5\u00E9";  // A, and the composites A-ring and e-acute
  const TPackage p = Subset(font, std::vector<unsigned short>(keep.begin(), keep.end()));
  ASSERT_EQ(p.Result, NO_ERROR);
  EXPECT_LT(p.Bytes.size(), font.size() / 4);
  TFace original(font), subset(p.Bytes);
  ASSERT_NE(subset.Face(), nullptr);
  EXPECT_TRUE(subset.HasCharmap(3, 1));
  // Glyph 0 is expected in the subset without being asked for.
  std::set<FT_UInt> kept = {0};
  for (char16_t c : keep) {
    const FT_UInt glyph = FT_Get_Char_Index(original.Face(), c);
    kept.insert(glyph);
    for (FT_UInt part : original.Components(glyph)) kept.insert(part);
    EXPECT_EQ(FT_Get_Char_Index(subset.Face(), c), glyph) << int(c);
  }
  EXPECT_EQ(kept.size(), 7u);  // .notdef, A, Aring, ring, eacute, e, acute
  EXPECT_EQ(FT_Get_Char_Index(subset.Face(), 'B'), 0u);
  // Indexes are not renumbered, so the count runs to the highest kept glyph: if that is 37, there
  // are 38, with empty glyphs in the gaps.
  EXPECT_EQ(subset.Face()->num_glyphs, FT_Long(*kept.rbegin() + 1));
  for (FT_UInt g = 0; g < FT_UInt(subset.Face()->num_glyphs); ++g) {
    if (kept.count(g))
      EXPECT_TRUE(SamePoints(subset.Points(g), original.Points(g))) << g;
    else
      EXPECT_TRUE(subset.Points(g).empty()) << g;
  }
}

TEST(FontPackage, GlyphListsAndSymbolMaps) {
  const std::string font = ReadFile(kLiberationSans);
  const TPackage byGlyph = Subset(font, {36, 37}, TTFCFP_FLAGS_SUBSET | TTFCFP_FLAGS_GLYPHLIST);
  ASSERT_EQ(byGlyph.Result, NO_ERROR);
  TFace glyphs(byGlyph.Bytes);
  // Glyph numbers were given instead of characters, yet the character map still leads from B to
  // 37.
  EXPECT_EQ(FT_Get_Char_Index(glyphs.Face(), 'B'), 37u);
  EXPECT_EQ(glyphs.Face()->num_glyphs, 38);

  // A symbol font keeps its Windows symbol map; its characters are found by byte as well.
  std::string symbol = font;
  const size_t cmap = TableAt(symbol, "cmap");
  for (uint16_t i = 0; i < Get16(symbol, cmap + 2); ++i) {
    const size_t record = cmap + 4 + 8 * size_t(i);
    if (Get16(symbol, record) == 3 && Get16(symbol, record + 2) == 1) Put16(symbol, record + 2, 0);
  }
  const TPackage bySymbol = Subset(symbol, {'A'}, TTFCFP_FLAGS_SUBSET, 0, TTFCFP_SYMBOL_CHAR_SET);
  ASSERT_EQ(bySymbol.Result, NO_ERROR);
  TFace symbols(bySymbol.Bytes);
  ASSERT_NE(symbols.Face(), nullptr);
  EXPECT_TRUE(symbols.HasCharmap(3, 0));
  // Selected explicitly so that the lookup goes through the symbol map and no other.
  ASSERT_EQ(FT_Select_Charmap(symbols.Face(), FT_ENCODING_MS_SYMBOL), 0);
  EXPECT_EQ(FT_Get_Char_Index(symbols.Face(), 'A'), 36u);
  EXPECT_FALSE(symbols.Points(36).empty());
}

TEST(FontPackage, CollectionsAndRefusals) {
  const std::string font = ReadFile(kLiberationSans);
  const std::string collection = InCollection(font);
  const TPackage face = Subset(collection, {'A'}, TTFCFP_FLAGS_SUBSET | TTFCFP_FLAGS_TTC);
  ASSERT_EQ(face.Result, NO_ERROR);
  TFace subset(face.Bytes);
  ASSERT_NE(subset.Face(), nullptr);
  EXPECT_EQ(FT_Get_Char_Index(subset.Face(), 'A'), 36u);

  struct Case {
    const char* what;
    std::string bytes;
    unsigned short flags, index;
    // A parameter error carries the argument's position counted from zero: flags comes after font,
    // size, buffer, buffer size and written size, so it is 5.
    unsigned long result;
  } cases[] = {
      {"face past the count", collection, TTFCFP_FLAGS_SUBSET | TTFCFP_FLAGS_TTC, 1, ERR_INVALID_TTC_INDEX},
      {"collection flag on a font", font, TTFCFP_FLAGS_SUBSET | TTFCFP_FLAGS_TTC, 0, ERR_NOT_TTC},
      {"collection without the flag", collection, TTFCFP_FLAGS_SUBSET, 0, ERR_FORMAT},
      {"CFF outlines", ReadFile("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"), 1, 0, ERR_MISSING_GLYF},
      {"no font", std::string(64, 'x'), 1, 0, ERR_FORMAT},
      {"compression", font, TTFCFP_FLAGS_SUBSET | TTFCFP_FLAGS_COMPRESS, 0, ERR_PARAMETER0 + 5},
  };
  for (const auto& c : cases) EXPECT_EQ(Subset(c.bytes, {'A'}, c.flags, c.index).Result, c.result) << c.what;
  EXPECT_EQ(Subset(font, {'A'}, 1, 0, TTFCFP_UNICODE_CHAR_SET, NoMemory).Result, ERR_MEM);
}

}  // namespace
}  // namespace platform::gdi
