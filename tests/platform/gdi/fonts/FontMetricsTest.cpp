/*
 * Checks the GDI calls that report outline metrics, glyph indexes, widths, text extents, kerning
 * pairs and face names, largely against FreeType reading the same font file. A test selects a
 * logical font into a DC, asks which file realised it and opens that file as the oracle, so
 * expected numbers follow the installed font. Most comparisons are made in whole pixels at an em
 * of 1000. Tests that need unusual font data patch a renamed copy, add it from memory and then ask
 * for its family.
 */
#include <ft2build.h>

#include "platform/gdi/fonts/FontMetrics.h"
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "tests/platform/gdi/fonts/FontFixtures.h"

namespace platform::gdi {
namespace {

using namespace fixtures;

// The installed file a DC's font came from, opened with FreeType as the oracle.
class TOracle {
 public:
  // Takes the face index along with the path, since one file can hold several faces. At1000 and
  // Advance need the face opened here.
  explicit TOracle(HFONT Font) {
    int32_t index = 0;
    EXPECT_TRUE(GetFontFile(Font, file_, index));
    FT_Init_FreeType(&library_);
    if (FT_New_Face(library_, file_.c_str(), index, &face_) != 0) face_ = nullptr;
    EXPECT_NE(face_, nullptr) << file_;
  }
  // The face goes first because closing the library destroys the faces still open in it.
  ~TOracle() {
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  TOracle(const TOracle&) = delete;
  TOracle& operator=(const TOracle&) = delete;
  FT_Face Face() const { return face_; }
  // Rounds halves away from zero, so ascents and descents are treated alike. With 2048 units to
  // the em, 1854 units are 905.27 and give 905; -434 are -211.9 and give -212.
  int32_t At1000(double Units) const { return int32_t(std::lround(Units * 1000 / face_->units_per_EM)); }
  // FT_LOAD_NO_SCALE makes FreeType answer in design units, which At1000 then rounds. A character
  // the font lacks has glyph index 0, so this returns the advance of glyph 0, as the extent tests
  // expect for unmapped text.
  int32_t Advance(uint32_t Char) const {
    FT_Fixed advance = 0;
    FT_Get_Advance(face_, FT_Get_Char_Index(face_, Char), FT_LOAD_NO_SCALE, &advance);
    return At1000(double(advance));
  }
  const std::string& File() const { return file_; }

 private:
  std::string file_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Asks for the fixed record alone, without the names. The check is an EXPECT because gtest's
// ASSERT macros return without a value and cannot be used in a function that returns one.
OUTLINETEXTMETRICW OutlineMetrics(HDC Dc) {
  OUTLINETEXTMETRICW m;
  EXPECT_GT(GetOutlineTextMetricsW(Dc, sizeof m, &m), 0u);
  return m;
}

TEST(FontMetrics, CanvasFontHasAThousandPixelEm) {
  TFont font;
  font.Name = "Arial";
  // At 96 pixels to the inch, 750 points are 750 * 96 / 72 = 1000 pixels, the scale At1000 works
  // in.
  font.SetSize(750);  // 72000 / 96 points
  TScopedFontDC dc(font);
  ASSERT_NE(dc.Dc(), 0);
  EXPECT_EQ(GetFontEmPixels(dc.Dc()), 1000);
  TOracle oracle(dc.Font());
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(oracle.Face(), FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  const OUTLINETEXTMETRICW m = OutlineMetrics(dc.Dc());
  const TEXTMETRICW& t = m.otmTextMetrics;
  EXPECT_EQ(m.otmEMSquare, oracle.Face()->units_per_EM);
  // The cell uses the OS/2 Win pair, where the descent is a positive distance below the baseline;
  // otmAscent and otmDescent use the typographic pair, where it is signed and so negative.
  EXPECT_EQ(t.tmAscent, oracle.At1000(os2->usWinAscent));
  EXPECT_EQ(t.tmDescent, oracle.At1000(os2->usWinDescent));
  EXPECT_EQ(t.tmHeight, t.tmAscent + t.tmDescent);
  // What the cell has beyond the em: a height of 1117 leaves 117.
  EXPECT_EQ(t.tmInternalLeading, t.tmHeight - 1000);
  EXPECT_EQ(t.tmAveCharWidth, oracle.At1000(os2->xAvgCharWidth));
  EXPECT_EQ(t.tmWeight, os2->usWeightClass);
  EXPECT_EQ(m.otmAscent, oracle.At1000(os2->sTypoAscender));
  EXPECT_EQ(m.otmDescent, oracle.At1000(os2->sTypoDescender));
  EXPECT_LT(m.otmDescent, 0);
  EXPECT_EQ(m.otmsCapEmHeight, uint32_t(oracle.At1000(os2->sCapHeight)));
  EXPECT_EQ(m.otmsXHeight, uint32_t(oracle.At1000(os2->sxHeight)));
  const FT_BBox& box = oracle.Face()->bbox;
  EXPECT_EQ(m.otmrcFontBox.left, oracle.At1000(box.xMin));
  EXPECT_EQ(m.otmrcFontBox.top, oracle.At1000(box.yMax));
  EXPECT_EQ(m.otmrcFontBox.right, oracle.At1000(box.xMax));
  EXPECT_EQ(m.otmrcFontBox.bottom, oracle.At1000(box.yMin));
  EXPECT_EQ(m.otmPanoseNumber.bFamilyType, os2->panose[0]);
  EXPECT_EQ(m.otmPanoseNumber.bXHeight, os2->panose[9]);
  EXPECT_EQ(t.tmCharSet, ANSI_CHARSET);
  EXPECT_EQ(t.tmFirstChar, os2->usFirstCharIndex);

  // The names follow the record; a buffer of the record's size gets the record without them.
  const uint32_t size = GetOutlineTextMetricsW(dc.Dc(), 0, nullptr);
  ASSERT_GT(size, sizeof(OUTLINETEXTMETRICW));
  std::vector<uint8_t> buffer(size);
  auto* full = reinterpret_cast<OUTLINETEXTMETRICW*>(buffer.data());
  ASSERT_EQ(GetOutlineTextMetricsW(dc.Dc(), size, full), size);
  EXPECT_EQ(full->otmSize, size);
  // The family reported is the one that serves the request, not the Arial asked for.
  EXPECT_EQ(OutlineMetricsName(full, size, full->otmpFamilyName), u"Liberation Sans");
  EXPECT_EQ(OutlineMetricsName(full, size, full->otmpStyleName), u"Regular");
  OUTLINETEXTMETRICA narrow;
  ASSERT_EQ(GetOutlineTextMetricsA(dc.Dc(), sizeof narrow, &narrow), sizeof narrow);
  EXPECT_EQ(narrow.otmTextMetrics.tmAscent, t.tmAscent);
  EXPECT_EQ(narrow.otmTextMetrics.tmLastChar, 0xFF);
  EXPECT_EQ(OutlineMetricsName(&narrow, sizeof narrow, narrow.otmpFamilyName), "");
}

TEST(FontMetrics, FlagsAngleAndPitch) {
  struct Case {
    const char* family;
    bool italic;
    // Counterclockwise from the vertical, so a right-leaning italic is negative: -120 is 12
    // degrees to the right.
    int32_t angle;  // tenths of a degree
    bool variable;
    BYTE family_bits;
  } cases[] = {
      {"Liberation Sans", false, 0, true, FF_SWISS},  {"Liberation Sans", true, -120, true, FF_SWISS},
      {"Liberation Serif", false, 0, true, FF_ROMAN}, {"Liberation Mono", false, 0, false, FF_MODERN},
      {"DejaVu Sans", false, 0, true, FF_SWISS},
  };
  for (const auto& c : cases) {
    TFontDc dc(c.family, DEFAULT_CHARSET, false, c.italic);
    ASSERT_NE(dc.Dc(), 0) << c.family;
    const OUTLINETEXTMETRICW m = OutlineMetrics(dc.Dc());
    const BYTE pitch = m.otmTextMetrics.tmPitchAndFamily;
    EXPECT_EQ(m.otmItalicAngle, c.angle) << c.family;
    // Despite its name, TMPF_FIXED_PITCH is set for variable pitch and clear for fixed, hence the
    // comparison with variable.
    EXPECT_EQ((pitch & TMPF_FIXED_PITCH) != 0, c.variable) << c.family;
    EXPECT_EQ(pitch & 0xF0, c.family_bits) << c.family;
    EXPECT_TRUE(pitch & TMPF_TRUETYPE) << c.family;
    EXPECT_EQ(m.otmTextMetrics.tmItalic != 0, c.italic) << c.family;
  }
}

TEST(FontMetrics, LicenceBitsAsTheFontHasThem) {
  const std::string sans = TestSans();
  for (uint16_t bits : {0x0000, 0x0002, 0x0004, 0x0008, 0x0102}) {
    std::string font = sans;
    // fsType, the embedding permissions, sits 8 bytes into the OS/2 table. It is patched in place,
    // so no table moves and the directory offsets still hold.
    Put16(font, TableAt(font, "OS/2") + 8, bits);
    // Declared before the DC, so on each pass the DC and its font go first and the memory font is
    // removed after them, before the next copy of the same family is added.
    TMemoryFont added(font);
    ASSERT_NE(added.Handle(), 0);
    TFontDc dc("Quillmark Tests");
    ASSERT_NE(dc.Dc(), 0);
    EXPECT_EQ(OutlineMetrics(dc.Dc()).otmfsType, bits);
    EXPECT_EQ((OutlineMetrics(dc.Dc()).otmfsType & LICENSE_NOEMBEDDING) != 0, bits == 0x0002 || bits == 0x0102);
  }
}

TEST(FontMetrics, AdvancesAndGlyphIndexesMatchFreeType) {
  for (const char* family : {"Liberation Sans", "DejaVu Sans", "IPAGothic", "Liberation Serif"}) {
    TFontDc dc(family);
    ASSERT_NE(dc.Dc(), 0) << family;
    TOracle oracle(dc.Font());
    std::u16string text;
    for (char16_t c = 0x20; c < 0x250; ++c) text += c;
    text += u"\u0410\u03A9\u3042\u65E5\u20AC\uE000\uFFFF";
    std::vector<int32_t> widths(1);
    std::vector<WORD> marked(text.size()), plain(text.size());
    ASSERT_EQ(GetGlyphIndicesW(dc.Dc(), text.data(), int32_t(text.size()), marked.data(), GGI_MARK_NONEXISTING_GLYPHS),
              text.size());
    ASSERT_EQ(GetGlyphIndicesW(dc.Dc(), text.data(), int32_t(text.size()), plain.data(), 0), text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const FT_UInt glyph = FT_Get_Char_Index(oracle.Face(), text[i]);
      // An absent glyph is 0xFFFF when marking is asked for and 0 otherwise, so the same text is
      // read both ways.
      EXPECT_EQ(marked[i], glyph == 0 ? 0xFFFF : glyph) << family << " U+" << std::hex << int(text[i]);
      EXPECT_EQ(plain[i], glyph) << family;
      ASSERT_TRUE(GetCharWidth32W(dc.Dc(), text[i], text[i], widths.data()));
      EXPECT_EQ(widths[0], oracle.Advance(text[i])) << family << " U+" << std::hex << int(text[i]);
    }
    // The range includes both ends: 0x7E - 0x20 + 1 = 95 widths, with the width of c at c - 0x20.
    std::vector<int32_t> run(95);
    ASSERT_TRUE(GetCharWidthW(dc.Dc(), 0x20, 0x7E, run.data()));
    for (uint32_t c = 0x20; c <= 0x7E; ++c) EXPECT_EQ(run[c - 0x20], oracle.Advance(c)) << family;
  }
}

TEST(FontMetrics, WidthsFollowTheEm) {
  // A negative height asks for the em, not the cell. Liberation Sans has 2048 units to the em, so
  // here a pixel is one unit and the results are the design values themselves, free of rounding.
  TFontDc dc("Liberation Sans", DEFAULT_CHARSET, false, false, -2048);
  int32_t width = 0;
  ASSERT_TRUE(GetCharWidth32W(dc.Dc(), 'W', 'W', &width));
  EXPECT_EQ(width, 1933);  // the design advance of W at an em of its units
  EXPECT_EQ(OutlineMetrics(dc.Dc()).otmTextMetrics.tmAscent, 1854);
}

// Expected widths add advances already rounded one by one; rounding the sum instead could differ
// by a pixel. The height is the cell height whatever the text, even for none.
TEST(FontMetrics, TextExtentSumsTheAdvances) {
  TFontDc dc("Liberation Sans");  // an em of 1000 pixels, the oracle's scale
  TOracle oracle(dc.Font());
  const int32_t height = OutlineMetrics(dc.Dc()).otmTextMetrics.tmHeight;
  struct TCase {
    std::u16string Text;
    int32_t Width;
  } cases[] = {
      {u"", 0},
      {u"W", oracle.Advance('W')},
      {u"AV", oracle.Advance('A') + oracle.Advance('V')},  // no kerning, as GDI
      {u"\u00E9\u20AC", oracle.Advance(0xE9) + oracle.Advance(0x20AC)},
      // a pair outside the basic plane is one character; a lone surrogate measures as glyph 0
      {u"\U0001F600", oracle.Advance(0x1F600)},
      {std::u16string(1, char16_t(0xD800)), oracle.Advance(0)},
  };
  for (const auto& c : cases) {
    SIZE size;
    // The count is in UTF-16 units: the pair outside the basic plane passes 2 and must still
    // measure as one advance.
    ASSERT_TRUE(GetTextExtentPoint32W(dc.Dc(), c.Text.data(), int32_t(c.Text.size()), &size));
    EXPECT_EQ(size.cx, c.Width) << c.Text.size();
    EXPECT_EQ(size.cy, height);
  }
  SIZE size;
  EXPECT_FALSE(GetTextExtentPoint32W(dc.Dc(), u"A", -1, &size));
  EXPECT_FALSE(GetTextExtentPoint32W(dc.Dc(), nullptr, 2, &size));
}

// The font is asked for with the default character set, so bytes are read as Windows-1252 before
// being measured. A byte with no character there is not dropped: it adds the advance of glyph 0.
TEST(FontMetrics, NarrowTextExtentReadsWindows1252) {
  TFontDc dc("Liberation Sans");
  TOracle oracle(dc.Font());
  const int32_t height = OutlineMetrics(dc.Dc()).otmTextMetrics.tmHeight;
  struct TCase {
    std::string Text;
    int32_t Width;
  } cases[] = {
      {"", 0},
      {"AV", oracle.Advance('A') + oracle.Advance('V')},
      {"\x80\xE9", oracle.Advance(0x20AC) + oracle.Advance(0xE9)},  // the euro of 1252, e acute
      {"\x81", oracle.Advance(0)},                                  // no character in 1252: glyph 0
  };
  for (const auto& c : cases) {
    SIZE size;
    ASSERT_TRUE(GetTextExtentPoint32A(dc.Dc(), c.Text.data(), int32_t(c.Text.size()), &size));
    EXPECT_EQ(size.cx, c.Width) << c.Text;
    EXPECT_EQ(size.cy, height);
  }
  SIZE size;
  EXPECT_FALSE(GetTextExtentPoint32A(dc.Dc(), "A", -1, &size));
  EXPECT_FALSE(GetTextExtentPoint32A(dc.Dc(), nullptr, 2, &size));
}

TEST(FontMetrics, KerningPairsMatchTheKernTable) {
  for (const char* family : {"DejaVu Sans", "Liberation Sans"}) {
    TFontDc dc(family);
    ASSERT_NE(dc.Dc(), 0);
    TOracle oracle(dc.Font());
    const DWORD count = GetKerningPairsW(dc.Dc(), 0, nullptr);
    ASSERT_GT(count, 100u) << family;
    std::vector<KERNINGPAIR> pairs(count);
    ASSERT_EQ(GetKerningPairsW(dc.Dc(), count, pairs.data()), count);
    bool av = false;
    for (size_t i = 0; i < pairs.size(); ++i) {
      const KERNINGPAIR& p = pairs[i];
      if (i > 0) {
        const KERNINGPAIR& q = pairs[i - 1];
        // Strict order by first and then second character: (A, V), (A, W), (B, A) passes, and a
        // repeated pair fails.
        EXPECT_TRUE(q.wFirst < p.wFirst || (q.wFirst == p.wFirst && q.wSecond < p.wSecond)) << family << " " << i;
      }
      FT_Vector k{};
      FT_Get_Kerning(oracle.Face(), FT_Get_Char_Index(oracle.Face(), p.wFirst),
                     FT_Get_Char_Index(oracle.Face(), p.wSecond), FT_KERNING_UNSCALED, &k);
      EXPECT_EQ(p.iKernAmount, oracle.At1000(k.x)) << family << " " << p.wFirst << "," << p.wSecond;
      // A and V must be drawn together, so a list whose amounts are all zero cannot pass.
      if (p.wFirst == 'A' && p.wSecond == 'V') av = p.iKernAmount < 0;
    }
    EXPECT_TRUE(av) << family;
    // The 8-bit form lists the pairs between Windows-1252 codes only.
    const DWORD narrow = GetKerningPairsA(dc.Dc(), 0, nullptr);
    std::vector<KERNINGPAIR> bytes(narrow);
    ASSERT_EQ(GetKerningPairsA(dc.Dc(), narrow, bytes.data()), narrow);
    for (const KERNINGPAIR& p : bytes) EXPECT_TRUE(p.wFirst < 256 && p.wSecond < 256);
  }
  TFontDc mono("Liberation Mono");
  EXPECT_EQ(GetKerningPairsW(mono.Dc(), 0, nullptr), 0u);
}

// The character set the font is realised in decides what a byte means: 0xC0 is U+00C0 under
// ANSI_CHARSET and U+0410 under RUSSIAN_CHARSET. Each byte must give the glyph and width of its
// Unicode character.
TEST(FontMetrics, CharacterSetChoosesTheCodePageOfBytes) {
  struct Case {
    BYTE asked, realised;
    uint8_t byte;
    char16_t character;
  } cases[] = {
      {DEFAULT_CHARSET, ANSI_CHARSET, 0xC0, u'\u00C0'},          {ANSI_CHARSET, ANSI_CHARSET, 0x80, u'\u20AC'},
      {RUSSIAN_CHARSET, RUSSIAN_CHARSET, 0xC0, u'\u0410'},       {GREEK_CHARSET, GREEK_CHARSET, 0xD9, u'\u03A9'},
      {EASTEUROPE_CHARSET, EASTEUROPE_CHARSET, 0x8A, u'\u0160'},
  };
  for (const auto& c : cases) {
    TFontDc dc("Arial", c.asked);
    ASSERT_NE(dc.Dc(), 0);
    EXPECT_EQ(OutlineMetrics(dc.Dc()).otmTextMetrics.tmCharSet, c.realised);
    const char byte = char(c.byte);
    WORD fromByte = 0, fromChar = 0;
    ASSERT_EQ(GetGlyphIndicesA(dc.Dc(), &byte, 1, &fromByte, GGI_MARK_NONEXISTING_GLYPHS), 1u);
    ASSERT_EQ(GetGlyphIndicesW(dc.Dc(), &c.character, 1, &fromChar, GGI_MARK_NONEXISTING_GLYPHS), 1u);
    EXPECT_EQ(fromByte, fromChar) << int(c.asked);
    // Two absent glyphs would compare equal above, so the glyph must also exist.
    EXPECT_NE(fromByte, 0xFFFF);
    int32_t narrow = 0, wide = 0;
    ASSERT_TRUE(GetCharWidthA(dc.Dc(), c.byte, c.byte, &narrow));
    ASSERT_TRUE(GetCharWidthW(dc.Dc(), c.character, c.character, &wide));
    EXPECT_EQ(narrow, wide);
  }
  // The 256 codes in one call, as font set-up asks for them: the unassigned 1252 bytes keep glyphs
  // only where the font maps their control characters.
  TFontDc dc("Arial");
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  std::vector<WORD> glyphs(256);
  ASSERT_EQ(GetGlyphIndicesA(dc.Dc(), all.data(), 256, glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS), 256u);
  EXPECT_NE(glyphs['A'], 0xFFFF);
  EXPECT_NE(glyphs[0x80], 0xFFFF);  // the euro sign
}

TEST(FontMetrics, SymbolFontsAreRealisedInTheSymbolSet) {
  // Liberation Sans with its Windows Unicode map relabelled as a symbol map.
  std::string font = TestSans();
  // The cmap table has its record count at offset 2 and 8-byte records from offset 4, each
  // starting with platform and encoding. Turning (3, 1) into (3, 0) changes the label alone; the
  // map still lists A at its plain code.
  const size_t cmap = TableAt(font, "cmap");
  for (uint16_t i = 0; i < Get16(font, cmap + 2); ++i) {
    const size_t record = cmap + 4 + 8 * size_t(i);
    if (Get16(font, record) == 3 && Get16(font, record + 2) == 1) Put16(font, record + 2, 0);
  }
  TMemoryFont added(font);
  ASSERT_NE(added.Handle(), 0);
  // ANSI_CHARSET is asked for, yet the font's symbol map decides the set that is reported.
  TFontDc dc("Quillmark Tests", ANSI_CHARSET);
  ASSERT_NE(dc.Dc(), 0);
  const OUTLINETEXTMETRICA m = [&] {
    OUTLINETEXTMETRICA r;
    EXPECT_GT(GetOutlineTextMetricsA(dc.Dc(), sizeof r, &r), 0u);
    return r;
  }();
  EXPECT_EQ(m.otmTextMetrics.tmCharSet, SYMBOL_CHARSET);
  const char a = 'A';
  WORD glyph = 0;
  ASSERT_EQ(GetGlyphIndicesA(dc.Dc(), &a, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS), 1u);
  EXPECT_EQ(glyph, 36);
}

TEST(FontMetrics, SubstitutesAndTheFaceReallyUsed) {
  // A missing family still yields a font: a substitute is realised, and GetFontFace and
  // GetTextFaceW must agree on which.
  TFontDc missing("No Such Family Anywhere");
  ASSERT_NE(missing.Dc(), 0);
  TInstalledFont face;
  ASSERT_TRUE(GetFontFace(missing.Font(), face));
  EXPECT_FALSE(face.Family.empty());
  EXPECT_FALSE(face.File.empty());
  char16_t name[LF_FACESIZE] = {};
  // The length returned counts the terminating null: DejaVu Sans would give 11 + 1 = 12.
  ASSERT_EQ(GetTextFaceW(missing.Dc(), LF_FACESIZE, name), int32_t(Utf8ToUtf16(face.Family).size() + 1));
  EXPECT_EQ(Utf16ToUtf8(name), face.Family);

  // A Japanese request for a missing family falls on a face with Japanese characters; a named
  // installed family stays itself whatever the character set.
  TFontDc japanese("No Such Family Anywhere", SHIFTJIS_CHARSET);
  const char16_t hiragana = u'\u3042';
  WORD glyph = 0;
  ASSERT_EQ(GetGlyphIndicesW(japanese.Dc(), &hiragana, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS), 1u);
  EXPECT_NE(glyph, 0xFFFF);
  TFontDc sans("Liberation Sans", SHIFTJIS_CHARSET);
  ASSERT_TRUE(GetFontFace(sans.Font(), face));
  EXPECT_EQ(face.Family, "Liberation Sans");

  // Styles pick their faces; the names are UTF-8.
  TFontDc boldItalic("Arial", DEFAULT_CHARSET, true, true);
  ASSERT_TRUE(GetFontFace(boldItalic.Font(), face));
  EXPECT_NE(face.File.find("LiberationSans-BoldItalic"), std::string::npos) << face.File;
  TFontDc mincho("IPA明朝");
  ASSERT_TRUE(GetFontFace(mincho.Font(), face));
  EXPECT_EQ(face.Family, "IPAMincho") << face.File;
}

// A new memory DC here has no font until one is selected, and each call reports that with its own
// failure value: GDI_ERROR for glyph indexes, 0 for the others.
TEST(FontMetrics, NoFontNoMetrics) {
  const HDC dc = CreateCompatibleDC(0);
  OUTLINETEXTMETRICW m;
  EXPECT_EQ(GetOutlineTextMetricsW(dc, sizeof m, &m), 0u);
  WORD glyph = 0;
  EXPECT_EQ(GetGlyphIndicesW(dc, u"A", 1, &glyph, 0), GDI_ERROR);
  int32_t width = 0;
  EXPECT_EQ(GetCharWidth32W(dc, 'A', 'A', &width), 0);
  SIZE size;
  EXPECT_EQ(GetTextExtentPoint32W(dc, u"A", 1, &size), 0);
  EXPECT_EQ(GetKerningPairsW(dc, 0, nullptr), 0u);
  EXPECT_EQ(GetTextFaceW(dc, 0, nullptr), 0);
  DeleteDC(dc);
}

}  // namespace
}  // namespace platform::gdi
