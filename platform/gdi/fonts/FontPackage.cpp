/*
 * Validates a TrueType font, hands it to HarfBuzz's subsetter with sets of glyphs and characters
 * to keep, and copies the result into memory from the caller's allocator. CreateFontPackage drives
 * the path: argument checks, then the table directory, then the function table loaded on demand,
 * then the keep sets, and for symbol fonts kept by character a rebuilt cmap. The big-endian
 * readers answer 0 outside the buffer, so a truncated font fails on a value test instead of an
 * overrun. HarfBuzz objects sit in owning pointers, so each early return releases them.
 */
#include "platform/gdi/fonts/FontPackage.h"

#include <hb-subset.h>
#include <hb.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/rtl/SharedLibrary.h"

namespace platform::gdi {

namespace {

// HarfBuzz is loaded when a font is first subset: most processes never subset one, and the
// library with what it pulls in (GLib, Graphite, PCRE) is a good share of every start-up.
// clang-format off
#define QM_HB_FUNCTIONS(X) \
  X(hb_blob_create_or_fail) \
  X(hb_blob_destroy) \
  X(hb_blob_get_data) \
  X(hb_face_create) \
  X(hb_face_destroy) \
  X(hb_face_get_glyph_count) \
  X(hb_face_reference_blob) \
  X(hb_face_collect_unicodes) \
  X(hb_font_create) \
  X(hb_font_destroy) \
  X(hb_font_get_nominal_glyph) \
  X(hb_set_add) \
  X(hb_set_create) \
  X(hb_set_destroy) \
  X(hb_set_has) \
  X(hb_set_next) \
  X(hb_subset_input_create_or_fail) \
  X(hb_subset_input_destroy) \
  X(hb_subset_input_glyph_set) \
  X(hb_subset_input_unicode_set) \
  X(hb_subset_input_set) \
  X(hb_subset_input_set_flags) \
  X(hb_subset_or_fail) \
  X(hb_tag_from_string)
// clang-format on

struct THarfBuzz {
  // The same list is expanded here and in HarfBuzz(), so a function added to QM_HB_FUNCTIONS is
  // declared and bound together.
  QM_HB_FUNCTIONS(QM_LIBRARY_MEMBER)
};

// The functions, loaded once; nil when the library or one of them is missing.
const THarfBuzz* HarfBuzz() {
  // The static is initialised once even when threads meet here. A nil result is kept too, so a
  // failed load is not tried again in this process.
  static const THarfBuzz* const Loaded = LoadLibraryTable<THarfBuzz>(
      "libharfbuzz-subset.so.0", [](THarfBuzz& T, TLibraryEntries& E) { QM_HB_FUNCTIONS(QM_LIBRARY_BIND) });
  return Loaded;
}

// The destroy functions are known only after the library is loaded, so the deleter carries a
// pointer instead of naming one. unique_ptr skips the deleter for nil, so a failed create needs no
// cleanup.
template <typename T>
struct THbDeleter {
  void (*Destroy)(T*) = nullptr;
  void operator()(T* P) const { Destroy(P); }
};
template <typename T>
using THb = std::unique_ptr<T, THbDeleter<T>>;
using THbBlob = THb<hb_blob_t>;
using THbFace = THb<hb_face_t>;
using THbFont = THb<hb_font_t>;
using THbInput = THb<hb_subset_input_t>;
using THbSet = THb<hb_set_t>;

uint32_t PackageRead32(const unsigned char* D, unsigned long Size, unsigned long At) {
  // Subtracting after the first test keeps At + 4 from wrapping. With Size 10, At 6 is read and At
  // 7 gives 0.
  if (At > Size || Size - At < 4) return 0;
  return uint32_t(D[At]) << 24 | uint32_t(D[At + 1]) << 16 | uint32_t(D[At + 2]) << 8 | D[At + 3];
}

uint16_t PackageRead16(const unsigned char* D, unsigned long Size, unsigned long At) {
  if (At > Size || Size - At < 2) return 0;
  return uint16_t(D[At] << 8 | D[At + 1]);
}

// Gives the value PackageRead32 reads for the same four letters, so tags compare as integers:
// "glyf" is 0x676C7966. The array type refuses literals of another length.
constexpr uint32_t Tag(const char (&T)[5]) {
  return uint32_t(uint8_t(T[0])) << 24 | uint32_t(uint8_t(T[1])) << 16 | uint32_t(uint8_t(T[2])) << 8 |
         uint32_t(uint8_t(T[3]));
}

// Checks the face's table directory the way the subsetter needs it; NO_ERROR or the error to give.
unsigned long CheckDirectory(const unsigned char* D, unsigned long Size, unsigned long At, bool Glyphs) {
  const uint32_t version = PackageRead32(D, Size, At);
  // OTTO is told apart from unknown versions because its outlines are not in 'glyf', which
  // deserves a clearer error than ERR_FORMAT.
  if (version == Tag("OTTO")) return ERR_MISSING_GLYF;
  if (version != 0x00010000 && version != Tag("true")) return ERR_FORMAT;
  const uint16_t tables = PackageRead16(D, Size, At + 4);
  // The directory is a 12-byte header and 16 bytes per table: ten tables at offset 0 need 172
  // bytes.
  if (At + 12 + 16 * static_cast<unsigned long>(tables) > Size) return ERR_READOUTOFBOUNDS;
  bool glyf = false, loca = false, head = false, maxp = false, hmtx = false, cmap = false;
  for (uint16_t i = 0; i < tables; ++i) {
    const unsigned long record = At + 12 + 16 * static_cast<unsigned long>(i);
    const uint32_t tag = PackageRead32(D, Size, record);
    const uint32_t offset = PackageRead32(D, Size, record + 8);
    // One record that starts past the end refuses the whole font, even when its table is not among
    // the required ones.
    if (offset >= Size) return ERR_READOUTOFBOUNDS;
    glyf |= tag == Tag("glyf");
    loca |= tag == Tag("loca");
    head |= tag == Tag("head");
    maxp |= tag == Tag("maxp");
    hmtx |= tag == Tag("hmtx");
    cmap |= tag == Tag("cmap");
  }
  if (!glyf) return ERR_MISSING_GLYF;
  if (!loca) return ERR_MISSING_LOCA;
  if (!head) return ERR_MISSING_HEAD;
  if (!maxp) return ERR_MISSING_MAXP;
  if (!hmtx) return ERR_MISSING_HMTX;
  // A cmap is needed only to turn characters into glyphs, so a list of glyph indexes does without
  // it.
  if (!cmap && !Glyphs) return ERR_MISSING_CMAP;
  return NO_ERROR;
}

// Adds big-endian 32-bit words modulo 2^32, as sfnt checksums are defined. A tail shorter than
// four bytes is filled with zeros, so five bytes make two words, the second holding its byte at
// the top.
uint32_t Checksum(const std::string& D, size_t At, size_t Length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < Length; i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k)
      word = word << 8 | (i + k < Length && At + i + k < D.size() ? uint8_t(D[At + i + k]) : 0);
    sum += word;
  }
  return sum;
}

// Overwrites in place, high byte first; D must already reach At + 4, since nothing here grows it.
void Put32(std::string& D, size_t At, uint32_t V) {
  for (size_t i = 0; i < 4; ++i) D[At + i] = char(V >> (24 - 8 * i));
}

void Put16(std::string& D, size_t At, uint16_t V) {
  D[At] = char(V >> 8);
  D[At + 1] = char(V);
}

// The subsetter writes the characters it keeps only into Unicode maps: a symbol font's package gets a
// Windows symbol map (3,0) of its kept codes instead, appended as a new 'cmap' table (format 4, one
// segment per run of codes whose glyphs follow them), and the checksums are made again. False when
// the codes need more segments than a format-4 subtable holds.
bool MakeSymbolCmap(std::string& D, const std::map<uint32_t, uint16_t>& Codes) {
  struct TSegment {
    uint16_t Start, End, Delta;
  };
  std::vector<TSegment> segments;
  for (const auto& [code, glyph] : Codes) {
    // 0xFFFF is reserved for the closing segment, and format 4 cannot express higher codes.
    if (code >= 0xFFFF) continue;
    // The delta works modulo 65536: code 0xF041 with glyph 36 gives 0x0FE3, and 0xF041 + 0x0FE3
    // wraps back to 36.
    const uint16_t delta = uint16_t(glyph - code);
    // The map runs in ascending order, so the segments come out sorted and apart, as format-4
    // lookup requires.
    if (!segments.empty() && segments.back().End + 1u == code && segments.back().Delta == delta)
      segments.back().End = uint16_t(code);
    else
      segments.push_back({uint16_t(code), uint16_t(code), delta});
  }
  // Format 4 must end with a segment at 0xFFFF. Delta 1 wraps it to glyph 0, the missing glyph.
  segments.push_back({0xFFFF, 0xFFFF, 1});
  const size_t count = segments.size();
  // 14 header bytes, 2 of padding and four 16-bit arrays: three segments take 40 bytes.
  const size_t subtable = 16 + 8 * count;
  // The subtable's length field has 16 bits, so 8189 segments still fit (65528 bytes) and 8190 do
  // not.
  if (subtable > 0xFFFF) return false;
  // Fields not written below rely on these zeros: the version, the language, the padding and the
  // range offsets, where 0 means that the delta alone gives the glyph.
  std::string cmap(12 + subtable, '\0');
  Put16(cmap, 2, 1);   // one encoding record
  Put16(cmap, 4, 3);   // Windows
  Put32(cmap, 8, 12);  // encoding 0 (symbol), subtable after the record
  Put16(cmap, 12, 4);  // format
  Put16(cmap, 14, uint16_t(subtable));
  // The search fields need the largest power of two within 2 * count. Three segments give range 4,
  // selector 1 and shift 2.
  uint16_t range = 2, selector = 0;
  while (range * 2u <= 2 * count) range = uint16_t(range * 2), ++selector;
  Put16(cmap, 18, uint16_t(2 * count));
  Put16(cmap, 20, range);
  Put16(cmap, 22, selector);
  Put16(cmap, 24, uint16_t(2 * count - range));
  // Offsets count from the start of the table, so 26 is the 12 bytes before the subtable plus its
  // 14-byte header. The extra 2 after the end codes is the padding word.
  const size_t ends = 26, starts = ends + 2 * count + 2, deltas = starts + 2 * count;
  for (size_t i = 0; i < count; ++i) {
    Put16(cmap, ends + 2 * i, segments[i].End);
    Put16(cmap, starts + 2 * i, segments[i].Start);
    Put16(cmap, deltas + 2 * i, segments[i].Delta);
  }
  // Growing D may move its storage, so the pointer is fetched again for each read.
  const auto bytes = [&] { return reinterpret_cast<const unsigned char*>(D.data()); };
  const uint16_t tables = PackageRead16(bytes(), D.size(), 4);
  size_t record = 0, headRecord = 0;
  for (uint16_t i = 0; i < tables; ++i) {
    const uint32_t tag = PackageRead32(bytes(), D.size(), 12 + 16 * size_t(i));
    if (tag == Tag("cmap")) record = 12 + 16 * size_t(i);
    if (tag == Tag("head")) headRecord = 12 + 16 * size_t(i);
  }
  // Zero can stand for "not found", because the first record begins at 12.
  if (record == 0 || headRecord == 0) return false;
  // Tables start on 4-byte boundaries: a package of 1001 bytes is filled up to 1004 first.
  D.resize((D.size() + 3) & ~size_t(3), '\0');
  const size_t at = D.size();
  D += cmap;
  D.resize((D.size() + 3) & ~size_t(3), '\0');
  // Only the record is redirected. The old map's bytes stay in the package unreferenced, so no
  // other table has to move.
  Put32(D, record + 4, Checksum(D, at, cmap.size()));
  Put32(D, record + 8, uint32_t(at));
  Put32(D, record + 12, uint32_t(cmap.size()));
  const size_t head = PackageRead32(bytes(), D.size(), headRecord + 8);
  if (head + 12 > D.size()) return true;
  // The adjustment field must be zero while both the table's and the file's checksums are taken.
  Put32(D, head + 8, 0);
  Put32(D, headRecord + 4, Checksum(D, head, PackageRead32(bytes(), D.size(), headRecord + 12)));
  // The whole-file sum covers the directory too, so it comes after both records have their new
  // checksums.
  Put32(D, head + 8, 0xB1B0AFBAu - Checksum(D, 0, D.size()));
  return true;
}

// Tables whose closure would add glyphs that were not asked for (ligatures, alternates, colour
// layers); a PDF font program reaches its glyphs by index alone.
constexpr const char* kDroppedTables[] = {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "COLR",
                                          "CPAL", "SVG ", "morx", "mort", "kerx", "kern"};

}  // namespace

unsigned long CreateFontPackage(const unsigned char* puchSrcBuffer, unsigned long ulSrcBufferSize,
                                unsigned char** ppuchFontPackageBuffer, unsigned long* pulFontPackageBufferSize,
                                unsigned long* pulBytesWritten, unsigned short usFlag, unsigned short usTTCIndex,
                                unsigned short usSubsetFormat, unsigned short, unsigned short usSubsetPlatform,
                                unsigned short usSubsetEncoding, const unsigned short* pusSubsetKeepList,
                                unsigned short usSubsetListCount, CFP_ALLOCPROC lpfnAllocate,
                                CFP_REALLOCPROC lpfnReAllocate, CFP_FREEPROC lpfnFree, void*) {
  if (!puchSrcBuffer) return ERR_PARAMETER0;
  // 12 bytes is the smallest sfnt header, and the upper limit keeps the cast to unsigned int below
  // lossless.
  if (ulSrcBufferSize < 12 || ulSrcBufferSize > 0x7FFFFFFFul) return ERR_PARAMETER0 + 1;
  if (!ppuchFontPackageBuffer) return ERR_PARAMETER0 + 2;
  if (!pulFontPackageBufferSize) return ERR_PARAMETER0 + 3;
  if (!pulBytesWritten) return ERR_PARAMETER0 + 4;
  if (usFlag & TTFCFP_FLAGS_COMPRESS) return ERR_PARAMETER0 + 5;
  if (usSubsetFormat != TTFCFP_SUBSET && usSubsetFormat != TTFCFP_SUBSET1) return ERR_PARAMETER0 + 7;
  if (usSubsetListCount > 0 && !pusSubsetKeepList) return ERR_PARAMETER0 + 11;
  if (!lpfnAllocate) return ERR_PARAMETER0 + 13;
  if (!lpfnReAllocate) return ERR_PARAMETER0 + 14;
  if (!lpfnFree) return ERR_PARAMETER0 + 15;
  *pulBytesWritten = 0;
  const bool glyphList = (usFlag & TTFCFP_FLAGS_GLYPHLIST) != 0;

  unsigned long faceAt = 0;
  unsigned int index = 0;
  const bool collection = PackageRead32(puchSrcBuffer, ulSrcBufferSize, 0) == Tag("ttcf");
  if (usFlag & TTFCFP_FLAGS_TTC) {
    if (!collection) return ERR_NOT_TTC;
    if (usTTCIndex >= PackageRead32(puchSrcBuffer, ulSrcBufferSize, 8)) return ERR_INVALID_TTC_INDEX;
    index = usTTCIndex;
    // Face offsets follow the 12-byte collection header, so face 2's is at 20. One past the end
    // needs no test here: CheckDirectory reads version 0 there and answers ERR_FORMAT.
    faceAt = PackageRead32(puchSrcBuffer, ulSrcBufferSize, 12 + 4 * static_cast<unsigned long>(usTTCIndex));
  } else if (collection) {
    return ERR_FORMAT;
  }
  if (const unsigned long error = CheckDirectory(puchSrcBuffer, ulSrcBufferSize, faceAt, glyphList)) return error;

  const THarfBuzz* Hb = HarfBuzz();
  if (Hb == nullptr) return ERR_GENERIC;
  // The blob refers to the caller's bytes without copying them, so the source buffer must stay
  // unchanged until this call returns.
  THbBlob blob(
      Hb->hb_blob_create_or_fail(reinterpret_cast<const char*>(puchSrcBuffer),
                                 static_cast<unsigned int>(ulSrcBufferSize), HB_MEMORY_MODE_READONLY, nullptr, nullptr),
      {Hb->hb_blob_destroy});
  // HarfBuzz's own allocation failures leave as an exception; ERR_MEM is kept for the caller's
  // allocator.
  if (!blob) throw std::bad_alloc();
  THbFace face(Hb->hb_face_create(blob.get(), index), {Hb->hb_face_destroy});
  const unsigned int glyphCount = Hb->hb_face_get_glyph_count(face.get());
  if (glyphCount == 0) return ERR_NO_GLYPHS;
  THbFont font(Hb->hb_font_create(face.get()), {Hb->hb_font_destroy});
  THbInput input(Hb->hb_subset_input_create_or_fail(), {Hb->hb_subset_input_destroy});
  if (!input) throw std::bad_alloc();
  // Both sets belong to the input and must not be destroyed separately.
  hb_set_t* glyphs = Hb->hb_subset_input_glyph_set(input.get());
  hb_set_t* unicodes = Hb->hb_subset_input_unicode_set(input.get());
  const bool symbol = usSubsetPlatform == TTFCFP_MS_PLATFORMID && usSubsetEncoding == TTFCFP_SYMBOL_CHAR_SET;
  std::map<uint32_t, uint16_t> codes;  // what the symbol map of the package will hold
  for (unsigned short i = 0; i < usSubsetListCount; ++i) {
    const hb_codepoint_t keep = pusSubsetKeepList[i];
    if (glyphList) {
      // Indexes past the font's last glyph are dropped silently, as are characters without a glyph
      // below. Duplicates do no harm in a set.
      if (keep < glyphCount) Hb->hb_set_add(glyphs, keep);
      continue;
    }
    hb_codepoint_t glyph = 0;
    if (Hb->hb_font_get_nominal_glyph(font.get(), keep, &glyph)) {
      Hb->hb_set_add(unicodes, keep);
      Hb->hb_set_add(glyphs, glyph);
      codes[keep] = uint16_t(glyph);
    } else if (symbol && keep <= 0xFF && Hb->hb_font_get_nominal_glyph(font.get(), 0xF000 | keep, &glyph)) {
      // The code that was found is stored, not the one asked for: 0x41 is kept as 0xF041.
      Hb->hb_set_add(unicodes, 0xF000 | keep);
      Hb->hb_set_add(glyphs, glyph);
      codes[0xF000 | keep] = uint16_t(glyph);
    }
  }
  if (glyphList) {
    // The characters of the kept glyphs stay mapped.
    THbSet all(Hb->hb_set_create(), {Hb->hb_set_destroy});
    Hb->hb_face_collect_unicodes(face.get(), all.get());
    for (hb_codepoint_t c = HB_SET_VALUE_INVALID; Hb->hb_set_next(all.get(), &c);) {
      hb_codepoint_t glyph = 0;
      // Several characters may lead to one kept glyph, and each of them stays mapped.
      if (Hb->hb_font_get_nominal_glyph(font.get(), c, &glyph) && Hb->hb_set_has(glyphs, glyph))
        Hb->hb_set_add(unicodes, c);
    }
  }
  hb_set_t* dropped = Hb->hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* t : kDroppedTables) Hb->hb_set_add(dropped, Hb->hb_tag_from_string(t, 4));
  // RETAIN_GIDS is what keeps glyph indexes stable; NOTDEF_OUTLINE keeps the drawing of glyph 0,
  // which would otherwise be emptied.
  Hb->hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);

  THbFace subset(Hb->hb_subset_or_fail(face.get(), input.get()), {Hb->hb_face_destroy});
  if (!subset) return ERR_FORMAT;
  THbBlob out(Hb->hb_face_reference_blob(subset.get()), {Hb->hb_blob_destroy});
  unsigned int length = 0;
  const char* data = Hb->hb_blob_get_data(out.get(), &length);
  if (!data || length == 0) return ERR_FORMAT;
  std::string package(data, length);
  if (symbol && !glyphList && !MakeSymbolCmap(package, codes)) return ERR_GENERIC;
  length = static_cast<unsigned int>(package.size());
  // When the allocator fails, the caller's pointer is still the old one, so its buffer is not lost
  // track of.
  void* buffer = *ppuchFontPackageBuffer ? lpfnReAllocate(*ppuchFontPackageBuffer, length) : lpfnAllocate(length);
  if (!buffer) return ERR_MEM;
  std::memcpy(buffer, package.data(), length);
  *ppuchFontPackageBuffer = static_cast<unsigned char*>(buffer);
  *pulFontPackageBufferSize = length;
  *pulBytesWritten = length;
  return NO_ERROR;
}

}  // namespace platform::gdi
