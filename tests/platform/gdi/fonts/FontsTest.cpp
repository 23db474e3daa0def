/*
 * Checks how named fonts resolve to installed font files and what can then be read from them: raw
 * bytes, single tables, glyph outlines, metrics and fixed-point numbers. A test describes a font
 * with FontNamed and hands it to a TScopedFontDC, which holds a device context and a font for the
 * length of its scope; the queries then go through that context. Expected file names are those of
 * the Liberation and Standard Symbols fonts, so the results depend on what the machine has
 * installed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/graphics/Graphics.h"
#include "tests/support/TestSupport.h"

namespace platform::gdi {
namespace {

// A negative height asks for the em size rather than the cell height, so the default of -1000
// makes advances come out in thousandths of an em.
TFont FontNamed(const std::string& Name, uint8_t Style = 0, int32_t Height = -1000) {
  TFont f;
  f.Name = Name;
  f.Style = Style;
  f.SetHeight(Height);
  return f;
}

// A failed lookup marks the test as failed but does not stop it; the caller then sees whatever is
// in the string, which starts empty. The face index is dropped here, so collection tests call
// GetFontFile themselves.
std::string FileOf(const TScopedFontDC& Dc) {
  std::string file;
  int32_t index = -1;
  EXPECT_TRUE(GetFontFile(Dc.Font(), file, index));
  return file;
}

uint32_t BigEndian32(std::string_view D, size_t At) {
  // Each byte goes through uint8_t before it is widened. Where char is signed, 0xF5 would
  // otherwise extend to 0xFFFFFFF5 and the OR would overwrite the higher bytes.
  return uint32_t(uint8_t(D[At])) << 24 | uint32_t(uint8_t(D[At + 1])) << 16 | uint32_t(uint8_t(D[At + 2])) << 8 |
         uint32_t(uint8_t(D[At + 3]));
}

// The kinds of curve records in a native outline, one letter each (L, Q, C), polygons split by "|".
std::string RecordKinds(const std::string& Buffer) {
  std::string kinds;
  size_t at = 0;
  while (at + sizeof(TTPOLYGONHEADER) <= Buffer.size()) {
    TTPOLYGONHEADER h;
    // Copied out rather than cast, since the string's bytes carry no alignment promise for the
    // header type.
    std::memcpy(&h, Buffer.data() + at, sizeof h);
    EXPECT_EQ(h.dwType, TT_POLYGON_TYPE);
    // A size below the header's own would leave the walk standing still (0 would loop for ever),
    // and one past the buffer would read outside it, so either ends the walk.
    if (h.cb < sizeof h || at + h.cb > Buffer.size()) {
      ADD_FAILURE() << "polygon size " << h.cb;
      break;
    }
    if (!kinds.empty()) kinds += '|';
    for (size_t p = at + sizeof h; p + 4 <= at + h.cb;) {
      WORD type, count;
      std::memcpy(&type, Buffer.data() + p, 2);
      std::memcpy(&count, Buffer.data() + p + 2, 2);
      kinds += type == TT_PRIM_LINE ? 'L' : type == TT_PRIM_QSPLINE ? 'Q' : type == TT_PRIM_CSPLINE ? 'C' : '?';
      // A curve record is two 16-bit words, type and count, followed by points of two 4-byte FIXED
      // values. Three points therefore take 4 + 8 * 3 = 28 bytes.
      p += 4 + 8 * size_t(count);
    }
    at += h.cb;
  }
  // The polygons must fill the buffer exactly; leftover bytes fail here, as does a walk broken off
  // above.
  EXPECT_EQ(at, Buffer.size());
  return kinds;
}

TEST(Fonts, CreateAndSelect) {
  LOGFONTW none;
  EXPECT_EQ(CreateFontIndirectW(&none), 0);
  EXPECT_EQ(CreateFontIndirectW(nullptr), 0);
  struct Case {
    const char* name;
    uint8_t style;
    // Part of the expected path. The dot that ends "LiberationSans-Bold." keeps the BoldItalic
    // file from passing as the bold one.
    const char* file;
  } cases[] = {
      {"Arial", 0, "LiberationSans-Regular"},
      {"arial", TFont::fsBold, "LiberationSans-Bold."},
      {"Arial", TFont::fsBold | TFont::fsItalic, "LiberationSans-BoldItalic"},
      {"Times New Roman", TFont::fsItalic, "LiberationSerif-Italic"},
      {"Symbol", 0, "StandardSymbolsPS"},
  };
  for (const auto& c : cases) {
    TScopedFontDC dc(FontNamed(c.name, c.style));
    ASSERT_NE(dc.Dc(), 0) << c.name;
    EXPECT_NE(FileOf(dc).find(c.file), std::string::npos) << c.name << ": " << FileOf(dc);
  }
  const int32_t live = LiveGdiObjects();
  {
    TScopedFontDC dc(FontNamed("Arial"));
    // Two objects: the context and the font. Both must be gone once the scope closes, which the
    // next check outside it confirms.
    EXPECT_EQ(LiveGdiObjects(), live + 2);
  }
  EXPECT_EQ(LiveGdiObjects(), live);
  // A deleted font leaves its DC without data.
  const HDC dc = CreateCompatibleDC(0);
  const HFONT font = CreateFontOf(FontNamed("Arial"));
  // The new context had no earlier font to hand back, so 0 is the expected result here; the data
  // query that follows shows the selection took effect.
  EXPECT_EQ(SelectObject(dc, font), 0);
  EXPECT_NE(GetFontData(dc, 0, 0, nullptr, 0), GDI_ERROR);
  EXPECT_EQ(DeleteObject(font), 1);
  EXPECT_EQ(GetFontData(dc, 0, 0, nullptr, 0), GDI_ERROR);
  EXPECT_EQ(DeleteDC(dc), 1);
}

// Shared font data is the bytes GetFontData copies, the installed file's own, and stays readable
// after the DC and the font are gone; what GetFontData refuses gives an empty view and keeps nothing.
TEST(Fonts, SharedFontDataIsTheFileAndOutlivesItsDc) {
  std::shared_ptr<const void> keep;
  std::string_view whole, head;
  std::string copied, file;
  {
    TScopedFontDC arial(FontNamed("Arial"));
    file = FileOf(arial);
    // The view does not own its bytes; keep does. It is declared outside the block so that the
    // bytes can still be read after the context and font have gone.
    whole = ShareFontData(arial.Dc(), 0, 0, keep);
    ASSERT_NE(keep, nullptr);
    ASSERT_EQ(GetFontData(arial.Dc(), 0, 0, copied), whole.size());
    std::shared_ptr<const void> keepHead;
    head = ShareFontData(arial.Dc(), MakeTableTag('h', 'e', 'a', 'd'), 12, keepHead);
    // The head table is 54 bytes long, so a view from offset 12 has 42 left.
    EXPECT_EQ(head.size(), 54u - 12);
    EXPECT_EQ(keepHead, keep);  // one file, held once
    std::shared_ptr<const void> none;
    EXPECT_TRUE(ShareFontData(arial.Dc(), MakeTableTag('z', 'z', 'z', 'z'), 0, none).empty());
    // One byte past the file's length is refused instead of being cut down to an empty but valid
    // range, and none must still be null after all three refusals.
    EXPECT_TRUE(ShareFontData(arial.Dc(), 0, DWORD(whole.size()) + 1, none).empty());
    EXPECT_TRUE(ShareFontData(0, 0, 0, none).empty());
    EXPECT_EQ(none, nullptr);
  }
  // Read only after the block has ended, so the comparisons below touch the shared bytes when keep
  // is their only holder in this test.
  std::ifstream in(file, std::ios::binary);
  const std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(whole, onDisk);
  EXPECT_EQ(whole, copied);
  EXPECT_EQ(BigEndian32(head, 0), 0x5F0F3CF5u);
}

TEST(Fonts, FontDataOfFacesAndCollections) {
  TScopedFontDC arial(FontNamed("Arial"));
  const std::string file = FileOf(arial);
  const auto size = static_cast<DWORD>(std::filesystem::file_size(file));
  EXPECT_EQ(GetFontData(arial.Dc(), 0, 0, nullptr, 0), size);
  // Asking for the whole collection fails on a file that holds a single font.
  EXPECT_EQ(GetFontData(arial.Dc(), TTCF_TABLE, 0, nullptr, 0), GDI_ERROR);
  EXPECT_EQ(GetFontData(arial.Dc(), MakeTableTag('h', 'e', 'a', 'd'), 0, nullptr, 0), 54u);
  EXPECT_EQ(GetFontData(arial.Dc(), MakeTableTag('z', 'z', 'z', 'z'), 0, nullptr, 0), GDI_ERROR);
  EXPECT_EQ(GetFontData(arial.Dc(), 0, size + 1, nullptr, 0), GDI_ERROR);
  std::string head(4, '\0');
  EXPECT_EQ(GetFontData(arial.Dc(), MakeTableTag('h', 'e', 'a', 'd'), 12, head.data(), 4), 4u);
  EXPECT_EQ(BigEndian32(head, 0), 0x5F0F3CF5u);  // the magic number at offset 12 of head
  EXPECT_EQ(GetFontData(0, 0, 0, nullptr, 0), GDI_ERROR);

  // A face inside a collection: the whole file for "ttcf", the face's offset table onwards for 0.
  TFont cjk = FontNamed("Dotum");
  // The charset goes along with the family name so that the mapper looks for a Korean face.
  cjk.Charset = HANGUL_CHARSET;
  TScopedFontDC face(cjk);
  if (face.Dc() == 0 || FileOf(face).find(".ttc") == std::string::npos)
    QM_SKIP_CHECK("oracle-skipped.txt", "no font collection for Dotum (fonts-noto-cjk installs one)");
  std::string path;
  int32_t index = 0;
  ASSERT_TRUE(GetFontFile(face.Font(), path, index));
  std::ifstream in(path, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const DWORD cs = GetFontData(face.Dc(), TTCF_TABLE, 0, nullptr, 0);
  const DWORD fs = GetFontData(face.Dc(), 0, 0, nullptr, 0);
  EXPECT_EQ(cs, whole.size());
  // A collection starts with a 12-byte header followed by one 4-byte offset per face, so face 1
  // has its offset at byte 16. Whole size minus face size must equal that offset, because the
  // face's data run from there to the end of the file.
  EXPECT_EQ(cs - fs, BigEndian32(whole, 12 + 4 * size_t(index)));
  std::string start(4, '\0');
  ASSERT_EQ(GetFontData(face.Dc(), 0, 0, start.data(), 4), 4u);
  EXPECT_EQ(start, whole.substr(cs - fs, 4));
}

TEST(Fonts, NativeOutlines) {
  struct Case {
    const char* font;
    uint32_t ch;
    const char* kinds;  // the record kinds, or empty for no outline
  } cases[] = {
      {"Arial", 'l', "L"},
      {"Arial", 'I', "L"},
      {"Arial", 'o', "Q|Q"},
      {"Arial", ' ', ""},
      // A CFF face gives cubic records.
      {"Symbol", 0x61, "LC|LC"},
  };
  for (const auto& c : cases) {
    TScopedFontDC dc(FontNamed(c.font));
    ASSERT_NE(dc.Dc(), 0);
    GLYPHMETRICS m;
    const DWORD size = GetGlyphOutlineW(dc.Dc(), c.ch, GGO_NATIVE, &m, 0, nullptr, nullptr);
    // The advance is filled in even for the space, which has no outline and returns size 0.
    EXPECT_GT(m.gmCellIncX, 0) << c.ch;
    if (*c.kinds == 0) {
      EXPECT_EQ(size, 0u) << c.ch;
      continue;
    }
    ASSERT_NE(size, GDI_ERROR);
    ASSERT_GT(size, 0u) << c.font << " " << c.ch;
    std::string buffer(size, '\0');
    // A buffer one byte too small is refused outright; there is no partial outline.
    EXPECT_EQ(GetGlyphOutlineW(dc.Dc(), c.ch, GGO_NATIVE, &m, size - 1, buffer.data(), nullptr), GDI_ERROR);
    ASSERT_EQ(GetGlyphOutlineW(dc.Dc(), c.ch, GGO_NATIVE, &m, size, buffer.data(), nullptr), size);
    const std::string kinds = RecordKinds(buffer);
    // Lines and splines may alternate; compare the set of kinds per polygon count.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), '|'), std::count(c.kinds, c.kinds + strlen(c.kinds), '|'))
        << c.font << " " << c.ch << ": " << kinds;
    // Each letter must be present in both strings or absent from both; how often it occurs does
    // not matter.
    for (char k : std::string("LQC"))
      EXPECT_EQ(kinds.find(k) != std::string::npos, strchr(c.kinds, k) != nullptr)
          << c.font << " " << c.ch << ": " << kinds;
  }
  // The em is the font's height: Arial's advance of "l" is 0.222 em.
  TScopedFontDC dc(FontNamed("Arial", 0, -2048));
  GLYPHMETRICS m;
  EXPECT_EQ(GetGlyphOutlineW(dc.Dc(), 'l', GGO_METRICS, &m, 0, nullptr, nullptr), 1u);
  // 0.222 * 2048 is about 454.7, which gives 455 whole pixels.
  EXPECT_EQ(m.gmCellIncX, 455);
  EXPECT_EQ(GetGlyphOutlineW(0, 'l', GGO_NATIVE, &m, 0, nullptr, nullptr), GDI_ERROR);
}

TEST(Fonts, FixedPoint) {
  // The whole part is rounded down and the fraction counts up from it in 65536ths. So -1.5 is -2 +
  // 0x8000/65536, and -0.25 is -1 + 0xC000/65536, not 0 with a negative fraction.
  struct Case {
    double value;
    int16_t whole;
    WORD fract;
  } cases[] = {{1.5, 1, 0x8000}, {-1.5, -2, 0x8000}, {0, 0, 0}, {1 + 1 / 65536.0, 1, 1}, {-0.25, -1, 0xC000}};
  for (const auto& c : cases) {
    const FIXED f = DoubleToFixed(c.value);
    EXPECT_EQ(f.value, c.whole) << c.value;
    EXPECT_EQ(f.fract, c.fract) << c.value;
    // Compared exactly, which works because each value in the table is a whole number of 65536ths.
    EXPECT_EQ(FixedToDouble(f), c.value);
  }
  TFont font;
  font.SetSize(750);
  // 750 points at 96 pixels to the inch are 750 * 96 / 72 = 1000 pixels, negative because the size
  // measures the em.
  EXPECT_EQ(font.GetHeight(), -1000);
  EXPECT_EQ(font.GetSize(), 750);
}

}  // namespace
}  // namespace platform::gdi
