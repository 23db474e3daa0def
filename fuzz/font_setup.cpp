// Font bytes that a document or a fixture hands to the GDI stand-in: added from memory, selected at
// the 1000-pixel em that font set-up uses, measured by every metrics call and cut down by the
// subsetter, as characters and as a symbol font, and set up as writing fonts (simple and Type0);
// everything ends without a crash and in bounded memory.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/api/fonts/Font.h"
#include "engine/core/document/Document.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/FontMetrics.h"
#include "platform/gdi/fonts/FontPackage.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/gdi/fonts/MemoryFonts.h"
#include "platform/rtl/StrUtils.h"

namespace {

namespace gdi = platform::gdi;

// The subsetter gets its memory through these three callbacks, so the package it hands back must
// be released with FontSetupFree, its matching partner.
void* FontSetupAlloc(size_t Size) { return std::malloc(Size); }
void* FontSetupRealloc(void* Memory, size_t Size) { return std::realloc(Memory, Size); }
void FontSetupFree(void* Memory) { std::free(Memory); }

// Expects the font to be selected into Dc already. The results are dropped: the calls matter only
// for the font tables they make the metrics code read.
void MeasureSelected(gdi::HDC Dc) {
  // A null buffer asks for the size of the record with its trailing names; 0 means there are no
  // outline metrics. The cap of 64 KB below keeps a font with huge names from driving the
  // allocation.
  const uint32_t size = gdi::GetOutlineTextMetricsW(Dc, 0, nullptr);
  if (size > 0 && size < (1u << 16)) {
    std::vector<uint8_t> record(size);
    auto* m = reinterpret_cast<gdi::OUTLINETEXTMETRICW*>(record.data());
    // Name members such as otmpFullName hold offsets from the start of the record, not pointers,
    // so the record's size goes along with the offset.
    if (gdi::GetOutlineTextMetricsW(Dc, size, m) >= sizeof *m) gdi::OutlineMetricsName(m, size, m->otmpFullName);
  }
  gdi::OUTLINETEXTMETRICA narrow;
  gdi::GetOutlineTextMetricsA(Dc, sizeof narrow, &narrow);
  std::u16string wide(0x300, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = char16_t(i);
  // Adds a Hiragana letter, a private-use code as symbol fonts have, and a noncharacter to codes 0
  // to 0x2FF: 771 in all, so glyphs also has room for the 256 bytes looked up below.
  wide += u"\u3042\uF041\uFFFF";
  std::vector<gdi::WORD> glyphs(wide.size());
  gdi::GetGlyphIndicesW(Dc, wide.data(), int32_t(wide.size()), glyphs.data(), gdi::GGI_MARK_NONEXISTING_GLYPHS);
  std::string bytes(256, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i);
  gdi::GetGlyphIndicesA(Dc, bytes.data(), 256, glyphs.data(), gdi::GGI_MARK_NONEXISTING_GLYPHS);
  std::vector<int32_t> widths(256);
  gdi::GetCharWidth32W(Dc, 0, 255, widths.data());
  gdi::GetCharWidthA(Dc, 0, 255, widths.data());
  std::vector<gdi::KERNINGPAIR> pairs(gdi::GetKerningPairsW(Dc, 0, nullptr));
  gdi::GetKerningPairsW(Dc, gdi::DWORD(pairs.size()), pairs.data());
  // The ANSI call may count other pairs than the wide one, so the buffer is sized anew.
  pairs.resize(gdi::GetKerningPairsA(Dc, 0, nullptr));
  gdi::GetKerningPairsA(Dc, gdi::DWORD(pairs.size()), pairs.data());
  gdi::GetFontData(Dc, gdi::TTCF_TABLE, 0, nullptr, 0);
  gdi::GetFontData(Dc, 0, 0, nullptr, 0);
}

void Subset(const uint8_t* Data, size_t Size, unsigned short Flags, unsigned short Encoding) {
  static const unsigned short keep[] = {'A', 'V', 'a', 0xC5, 0xE9, 0x3042, 0xF041};
  // Stays null if the call fails before it allocates, and freeing null does nothing.
  unsigned char* package = nullptr;
  unsigned long packageSize = 0, written = 0;
  gdi::CreateFontPackage(Data, static_cast<unsigned long>(Size), &package, &packageSize, &written, Flags, 0,
                         gdi::TTFCFP_SUBSET, 0, gdi::TTFCFP_MS_PLATFORMID, Encoding, keep, sizeof keep / sizeof keep[0],
                         FontSetupAlloc, FontSetupRealloc, FontSetupFree, nullptr);
  FontSetupFree(package);
}

// Both writing set-ups of the family, embedded, with kerning, and a Type0 rebuild.
void SetUpWritingFonts(const std::string& Family) {
  engine::TPDFDocument doc;
  doc.NewDocument();
  doc.AddTrueTypeFont(Family, true, true, false);
  doc.AddTrueTypeFont(Family + " [Bold] {1251}", false, true, false);
  if (engine::TPDFFont* font = doc.AddUnicodeFont(Family, u" ", true)) {
    font->MarkUsedCharacters(u"AVa\u00C5\u00E9\u3042\uF041");
    font->FinishUsedCharacters();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bounds the work per input and keeps the size casts below lossless.
  if (size > (1u << 20)) return 0;
  gdi::DWORD faces = 0;
  const auto handle = gdi::AddFontMemResourceEx(data, gdi::DWORD(size), nullptr, &faces);
  const std::vector<std::string> families = gdi::MemoryFontFamilies(handle);
  for (size_t i = 0; i < families.size() && i < 2; ++i) {
    gdi::LOGFONTW lf;
    // A negative height asks for the em height instead of the cell height.
    lf.lfHeight = -1000;
    const std::u16string name = platform::Utf8ToUtf16(families[i]);
    // Stops one short of LF_FACESIZE, leaving room for the terminator; longer names are cut.
    for (size_t k = 0; k < name.size() && k + 1 < size_t(gdi::LF_FACESIZE); ++k) lf.lfFaceName[k] = name[k];
    const gdi::HFONT font = gdi::CreateFontIndirectW(&lf);
    const gdi::HDC dc = gdi::CreateCompatibleDC(0);
    if (font) gdi::SelectObject(dc, font);
    MeasureSelected(dc);
    // The DC goes first, because a font should not be deleted while still selected into one.
    gdi::DeleteDC(dc);
    if (font) gdi::DeleteObject(font);
  }
  // Finds the font by family name, so it must run before the memory font is removed.
  if (!families.empty()) SetUpWritingFonts(families[0]);
  if (handle) gdi::RemoveFontMemResourceEx(handle);
  const bool collection = size >= 4 && data[0] == 't' && data[1] == 't' && data[2] == 'c' && data[3] == 'f';
  const unsigned short flags = gdi::TTFCFP_FLAGS_SUBSET | (collection ? gdi::TTFCFP_FLAGS_TTC : 0);
  // Works on the raw bytes, so it runs even when no family was registered.
  Subset(data, size, flags, gdi::TTFCFP_UNICODE_CHAR_SET);
  Subset(data, size, flags, gdi::TTFCFP_SYMBOL_CHAR_SET);
  return 0;
}
