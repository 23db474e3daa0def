/*
 * Checks fonts that are added from memory instead of from installed files: how they are found by
 * family, what data and metrics they give, and how damaged ones are met. Bytes from TestSans,
 * wrapped by InCollection or altered with Put16 and Put32, are registered through
 * AddFontMemResourceEx or a TMemoryFont, then selected by family name in a TFontDc and queried.
 * Registration has to come before the font is made, since that is when the name is matched to a
 * face.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/fonts/FontMetrics.h"
#include "platform/gdi/fonts/FontPackage.h"
#include "platform/gdi/fonts/MemoryFonts.h"
#include "tests/platform/gdi/fonts/FontFixtures.h"

namespace platform::gdi {
namespace {

using namespace fixtures;

// The subsetter takes its memory through these callbacks, so a package it returns has to go back
// through PackageFree and not through delete.
void* PackageAlloc(size_t Size) { return std::malloc(Size); }
void* PackageRealloc(void* Memory, size_t Size) { return std::realloc(Memory, Size); }
void PackageFree(void* Memory) { std::free(Memory); }

// Every metrics call and the subsetter on the selected font; none may fail uncleanly.
void UseEverything(HDC Dc, const std::string& Bytes) {
  const uint32_t size = GetOutlineTextMetricsW(Dc, 0, nullptr);
  // Never smaller than the fixed structure, so the cast below points at a full one even when the
  // size query gave 0.
  std::vector<uint8_t> otm(std::max<size_t>(size, sizeof(OUTLINETEXTMETRICW)));
  GetOutlineTextMetricsW(Dc, size, reinterpret_cast<OUTLINETEXTMETRICW*>(otm.data()));
  OUTLINETEXTMETRICA narrow;
  GetOutlineTextMetricsA(Dc, sizeof narrow, &narrow);
  // The characters U+0000 to U+02FF, mapped or not, so that lookups also meet characters the font
  // lacks.
  std::u16string all(0x300, u'\0');
  for (size_t i = 0; i < all.size(); ++i) all[i] = char16_t(i);
  std::vector<WORD> glyphs(all.size());
  GetGlyphIndicesW(Dc, all.data(), int32_t(all.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  std::vector<int32_t> widths(all.size());
  // The last character is included in the range, hence size - 1 to match the 768 entries of
  // widths.
  GetCharWidth32W(Dc, 0, uint32_t(all.size() - 1), widths.data());
  std::vector<KERNINGPAIR> pairs(GetKerningPairsW(Dc, 0, nullptr));
  GetKerningPairsW(Dc, DWORD(pairs.size()), pairs.data());
  GetKerningPairsA(Dc, 0, nullptr);
  // GDI_ERROR is the largest DWORD; taken as a length it would ask for about 4 GB, so it is turned
  // into 0 and the read is skipped.
  std::string data(GetFontData(Dc, 0, 0, nullptr, 0) == GDI_ERROR ? 0 : GetFontData(Dc, 0, 0, nullptr, 0), '\0');
  if (!data.empty()) GetFontData(Dc, 0, 0, data.data(), DWORD(data.size()));
  GLYPHMETRICS gm;
  GetGlyphOutlineW(Dc, 'A', GGO_NATIVE, &gm, 0, nullptr, nullptr);
  const std::vector<unsigned short> keep = {'A', 'B', 0xE9};
  unsigned char* package = nullptr;
  unsigned long packageSize = 0, written = 0;
  CreateFontPackage(reinterpret_cast<const unsigned char*>(Bytes.data()), Bytes.size(), &package, &packageSize,
                    &written, TTFCFP_FLAGS_SUBSET, 0, TTFCFP_SUBSET, 0, TTFCFP_MS_PLATFORMID, TTFCFP_UNICODE_CHAR_SET,
                    keep.data(), 3, PackageAlloc, PackageRealloc, PackageFree, nullptr);
  // free accepts null, so this also holds when package is still null.
  PackageFree(package);
}

TEST(MemoryFonts, AddedFontsAreFoundByFamilyUntilRemoved) {
  const std::string sans = TestSans();
  // Starts at 7 so that the 0 expected below shows the refused call wrote to it.
  DWORD count = 7;
  EXPECT_EQ(AddFontMemResourceEx(sans.data(), DWORD(sans.size()), nullptr, nullptr), 0);
  // The third argument is reserved and must be null; passing a pointer there is refused.
  EXPECT_EQ(AddFontMemResourceEx(sans.data(), DWORD(sans.size()), &count, &count), 0);
  EXPECT_EQ(count, 0u);
  win32::HANDLE handle = AddFontMemResourceEx(sans.data(), DWORD(sans.size()), nullptr, &count);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(MemoryFontFamilies(handle), std::vector<std::string>{"Quillmark Tests"});
  {
    TFontDc dc("quillmark tests", DEFAULT_CHARSET, true);  // any letter case; no bold face, so the regular
    ASSERT_NE(dc.Dc(), 0);
    TInstalledFont face;
    ASSERT_TRUE(GetFontFace(dc.Font(), face));
    EXPECT_EQ(face.Family, "Quillmark Tests");
    // A face from memory has no path, which sets it apart from an installed one.
    EXPECT_TRUE(face.File.empty());
    EXPECT_EQ(GetFontData(dc.Dc(), 0, 0, nullptr, 0), sans.size());
    int32_t width = 0;
    ASSERT_TRUE(GetCharWidth32W(dc.Dc(), 'W', 'W', &width));
    EXPECT_EQ(width, 944);  // round(1933 * 1000 / 2048)
    // A font made before the removal keeps its face.
    TFontDc kept("Quillmark Tests");
    EXPECT_EQ(RemoveFontMemResourceEx(handle), 1);
    // A handle works once: the second removal finds nothing and reports 0.
    EXPECT_EQ(RemoveFontMemResourceEx(handle), 0);
    ASSERT_TRUE(GetCharWidth32W(kept.Dc(), 'W', 'W', &width));
    EXPECT_EQ(width, 944);
  }
  TFontDc after("Quillmark Tests");
  TInstalledFont face;
  ASSERT_TRUE(GetFontFace(after.Font(), face));
  // The name still resolves to some face after the removal, but to a fallback of another family.
  EXPECT_NE(face.Family, "Quillmark Tests");
}

TEST(MemoryFonts, CollectionsGiveEveryFaceAndTheirData) {
  const std::string sans = TestSans();
  const std::string collection = InCollection(sans);
  TMemoryFont added(collection);
  ASSERT_NE(added.Handle(), 0);
  EXPECT_EQ(added.Count(), 1u);
  TFontDc dc("Quillmark Tests");
  ASSERT_NE(dc.Dc(), 0);
  EXPECT_EQ(GetFontData(dc.Dc(), TTCF_TABLE, 0, nullptr, 0), collection.size());
  // The face's data start at its offset table, after the collection header, so the count is that
  // of the plain font and not of the collection.
  EXPECT_EQ(GetFontData(dc.Dc(), 0, 0, nullptr, 0), sans.size());
  const DWORD head = MakeTableTag('h', 'e', 'a', 'd');
  std::string table(54, '\0');
  ASSERT_EQ(GetFontData(dc.Dc(), head, 0, table.data(), 54), 54u);
  EXPECT_EQ(table, sans.substr(TableAt(sans, "head"), 54));
  // Into a string: every byte from the offset, or nothing at all.
  std::string whole = "kept";
  EXPECT_EQ(GetFontData(dc.Dc(), TTCF_TABLE, 0, whole), collection.size());
  EXPECT_EQ(whole, collection);
  EXPECT_EQ(GetFontData(dc.Dc(), head, 4, table), 50u);
  EXPECT_EQ(table, sans.substr(TableAt(sans, "head") + 4, 50));
  table = "kept";
  // The table has 54 bytes, so offset 55 lies outside it. The string must come through this and
  // the missing table unchanged.
  EXPECT_EQ(GetFontData(dc.Dc(), head, 55, table), GDI_ERROR);
  EXPECT_EQ(GetFontData(dc.Dc(), MakeTableTag('n', 'o', 'n', 'e'), 0, table), GDI_ERROR);
  EXPECT_EQ(table, "kept");
}

// Each case damages one thing in a working font. Nearly all results are ignored: the test is that
// the calls return at all, whether or not the bytes were accepted as a face.
TEST(MemoryFonts, HostileFontsEndCleanly) {
  const std::string sans = TestSans();
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  std::string noHmtx = sans;
  // Only the tag in the directory changes, so the table's bytes are still there but cannot be
  // found by name.
  noHmtx.replace(TableRecord(noHmtx, "hmtx"), 4, "hmtq");
  cases.push_back({"no hmtx", noHmtx});
  std::string shortLoca = sans;
  // A directory record is tag, checksum, offset and length, 4 bytes each. Byte 12 is the length,
  // cut here to 6 bytes, room for three short entries or one long one.
  Put32(shortLoca, TableRecord(shortLoca, "loca") + 12, 6);
  cases.push_back({"short loca", shortLoca});
  std::string locaPastEnd = sans;
  // Byte 8 is the offset; the table now starts 4 bytes before the end of the data and its stated
  // length runs beyond it.
  Put32(locaPastEnd, TableRecord(locaPastEnd, "loca") + 8, uint32_t(sans.size() - 4));
  cases.push_back({"loca past the end", locaPastEnd});
  cases.push_back({"collection index past its count", InCollection(sans, 40)});
  std::string farFace = InCollection(sans, 2);
  cases.push_back({"collection face offset past the end", farFace + std::string("\xFF\xFF\xFF\xF0", 4)});
  cases.push_back({"truncated", sans.substr(0, sans.size() / 2)});
  // 300 bytes are the 12-byte header and 18 records of 16 bytes.
  cases.push_back({"directory only", sans.substr(0, 300)});
  std::string hugeTables = sans;
  // The table count sits at byte 4. 65535 records would need a directory of 12 + 16 * 65535 =
  // 1,048,572 bytes.
  Put16(hugeTables, 4, 0xFFFF);
  cases.push_back({"table count past the end", hugeTables});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryFont added(c.bytes);
    // Bytes that were not accepted give no families, and the body is then skipped.
    for (const std::string& family : MemoryFontFamilies(added.Handle())) {
      TFontDc dc(family);
      ASSERT_NE(dc.Dc(), 0);
      UseEverything(dc.Dc(), c.bytes);
    }
    // The subsetter meets the bytes whether or not they became a face.
    const std::vector<unsigned short> keep = {'A', 0xC5};
    unsigned char* package = nullptr;
    unsigned long size = 0, written = 0;
    for (unsigned short flags : {TTFCFP_FLAGS_SUBSET, uint16_t(TTFCFP_FLAGS_SUBSET | TTFCFP_FLAGS_TTC)}) {
      CreateFontPackage(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &package, &size,
                        &written, flags, 1, TTFCFP_SUBSET, 0, TTFCFP_MS_PLATFORMID, TTFCFP_UNICODE_CHAR_SET,
                        keep.data(), 2, PackageAlloc, PackageRealloc, PackageFree, nullptr);
      // Freed and cleared in each round, so a round that makes no package does not free the
      // previous round's block again.
      PackageFree(package);
      package = nullptr;
    }
  }
}

}  // namespace
}  // namespace platform::gdi
