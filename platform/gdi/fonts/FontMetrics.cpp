/*
 * Answers GDI's questions about the font selected into a DC (metrics, names, glyph indexes,
 * kerning pairs, widths) from the font's own tables, read through FreeType. The public calls that
 * need the face go through WithFace, which locks it and passes a TFaceUse to a callback; values
 * are read in design units and scaled to pixels there. Measure fills the wide metrics once, and
 * the 8-bit forms are derived from them. Calls that take 8-bit text first turn bytes into
 * characters by the character set the font is realised in.
 */
#include "platform/gdi/fonts/FontMetrics.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "platform/gdi/fonts/FontFaces.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win32/locale/CodePages.h"

namespace platform::gdi {

using namespace detail;

namespace {

// Kerning pairs are made per character of a glyph: a hostile character map may give one glyph
// thousands of characters.
constexpr size_t kMaxKerningPairs = size_t(1) << 18;

// A selected font's face, used under its lock, with the scale from design units to pixels.
struct TFaceUse {
  // Borrowed from the shared pointer WithFace holds, so a TFaceUse must not outlive the callback
  // it is passed to.
  const TFontObject& Font;
  FT_Face Face;
  int32_t Em;
  // Design units to pixels, rounded to nearest: 1000 units at an em of 16 pixels on a 2048-unit
  // face is 7.8, so 8. The clamp comes before the cast because converting an out-of-range double
  // to an integer is undefined.
  int32_t Scale(double V) const {
    const double v = std::round(V * Em / Face->units_per_EM);
    return static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
  }
};

// Runs Fn with the selected font's face locked; false means Fn did not run. The lock is not
// recursive, so Fn must not call WithFace, or a public function here that uses it, for the same
// font: it would wait for itself. The object table's lock is already released when the face's is
// taken.
template <typename F>
bool WithFace(HDC Dc, F&& Fn) {
  std::shared_ptr<TFontObject> font = SelectedFont(Dc);
  if (!font) return false;
  std::lock_guard<std::mutex> hold(font->Face->Lock);
  FT_Face face = LoadFace(*font->Face);
  // The callbacks read sfnt tables and divide by units_per_EM, so bitmap fonts, other formats and
  // a zero em are turned away here.
  if (!face || !(face->face_flags & FT_FACE_FLAG_SFNT) || !(face->face_flags & FT_FACE_FLAG_SCALABLE) ||
      face->units_per_EM == 0)
    return false;
  // Keeps the em between 1 and 1048576 pixels, so a degenerate height still gives a usable scale.
  const TFaceUse use{*font, face, std::clamp(EmPixels(font->Log.lfHeight, face), 1, 1 << 20)};
  Fn(use);
  return true;
}

// FreeType marks a missing OS/2 table with version 0xFFFF, which is turned into nullptr here. The
// table belongs to the face and lasts as long as it is open.
const TT_OS2* Os2(FT_Face Face) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(Face, FT_SFNT_OS2));
  return os2 && os2->version != 0xFFFF ? os2 : nullptr;
}

bool HasCharmap(FT_Face Face, FT_UShort Platform, FT_UShort Encoding) {
  for (FT_Int i = 0; i < Face->num_charmaps; ++i)
    if (Face->charmaps[i]->platform_id == Platform && Face->charmaps[i]->encoding_id == Encoding) return true;
  return false;
}

// The character sets of the code-page bits of OS/2's ulCodePageRange1, by bit.
struct TCodePageBit {
  int Bit;
  BYTE Charset;
};
// Kept in bit order, since RealisedCharset falls back on the first entry whose bit is set.
constexpr TCodePageBit kCodePageBits[] = {
    {0, ANSI_CHARSET},       {1, EASTEUROPE_CHARSET},   {2, RUSSIAN_CHARSET},   {3, GREEK_CHARSET},
    {4, TURKISH_CHARSET},    {5, HEBREW_CHARSET},       {6, ARABIC_CHARSET},    {7, BALTIC_CHARSET},
    {8, VIETNAMESE_CHARSET}, {16, THAI_CHARSET},        {17, SHIFTJIS_CHARSET}, {18, GB2312_CHARSET},
    {19, HANGUL_CHARSET},    {20, CHINESEBIG5_CHARSET}, {21, JOHAB_CHARSET},
};

// A face that has both a symbol and a Unicode map counts as a text font.
bool SymbolFace(FT_Face Face) {
  return HasCharmap(Face, TT_PLATFORM_MICROSOFT, TT_MS_ID_SYMBOL_CS) &&
         !HasCharmap(Face, TT_PLATFORM_MICROSOFT, TT_MS_ID_UNICODE_CS);
}

// The character set the font is realised in: the symbol set for a symbol font, else the one asked
// for when the face covers its code page, else ANSI when it covers Latin 1, else its first.
BYTE RealisedCharset(const TFaceUse& U) {
  if (SymbolFace(U.Face)) return SYMBOL_CHARSET;
  const BYTE asked = U.Font.Log.lfCharSet;
  const TT_OS2* os2 = Os2(U.Face);
  // Without code-page bits there is nothing to check the request against, so a concrete character
  // set is accepted as asked; the default and symbol sets become ANSI.
  if (!os2 || os2->version < 1 || os2->ulCodePageRange1 == 0)
    return asked == DEFAULT_CHARSET || asked == SYMBOL_CHARSET ? ANSI_CHARSET : asked;
  // A character set with no entry in the table counts as not covered.
  const auto covers = [&](BYTE Set) {
    for (const auto& b : kCodePageBits)
      if (b.Charset == Set) return (os2->ulCodePageRange1 >> b.Bit & 1) != 0;
    return false;
  };
  // A request for SHIFTJIS_CHARSET on a face with only bits 0 and 1 set fails here and ends as
  // ANSI_CHARSET on the next line.
  if (asked != DEFAULT_CHARSET && covers(asked)) return asked;
  if (covers(ANSI_CHARSET)) return ANSI_CHARSET;
  for (const auto& b : kCodePageBits)
    if (os2->ulCodePageRange1 >> b.Bit & 1) return b.Charset;
  return ANSI_CHARSET;
}

constexpr char32_t kNoChar = 0xFFFFFFFF;

// The characters of the 256 bytes in a character set (kNoChar where a byte alone is no character).
std::array<char32_t, 256> ByteChars(BYTE Charset) {
  std::array<char32_t, 256> chars;
  const uint32_t page = CharsetCodePage(Charset);
  for (int b = 0; b < 256; ++b) {
    chars[size_t(b)] = char32_t(b);
    // A set without a code page, such as the symbol set, keeps the byte values as characters;
    // GlyphIndexOf then also looks them up at F000 plus the byte.
    if (page == 0) continue;
    const char byte = char(b);
    char16_t wide[2];
    // Just one UTF-16 unit counts as success: a failed conversion or a longer result marks the
    // byte kNoChar.
    chars[size_t(b)] = win32::MultiByteToWideChar(page, win32::MB_ERR_INVALID_CHARS, &byte, 1, wide, 2) == 1
                           ? char32_t(wide[0])
                           : kNoChar;
  }
  return chars;
}

// A name record of the face in UTF-16: US English Windows names first, then any Windows Unicode one.
std::u16string NameOf(FT_Face Face, FT_UShort Id) {
  std::u16string best;
  int bestRank = 0;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(Face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(Face, i, &name) != 0 || name.name_id != Id || name.platform_id != TT_PLATFORM_MICROSOFT)
      continue;
    if (name.encoding_id != TT_MS_ID_UNICODE_CS && name.encoding_id != TT_MS_ID_SYMBOL_CS) continue;
    const int rank = name.language_id == 0x409 ? 2 : 1;
    if (rank <= bestRank) continue;
    std::u16string text;
    // The text is big-endian UTF-16, and an odd last byte is dropped.
    for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) text += char16_t(name.string[k] << 8 | name.string[k + 1]);
    // An empty record leaves bestRank alone, so a lower-ranked name can still be taken later.
    if (text.empty()) continue;
    best = std::move(text);
    bestRank = rank;
  }
  return best;
}

struct TNames {
  std::u16string Family, Face, Style, Full;
};

// The sources are crossed: Face comes from the full-name record and Full from the
// unique-identifier record. Family and Style are settled first because Face may be built from
// them, and Full in turn falls back on Face.
TNames NamesOf(const TFaceUse& U) {
  TNames n;
  n.Family = NameOf(U.Face, TT_NAME_ID_FONT_FAMILY);
  if (n.Family.empty()) n.Family = Utf8ToUtf16(U.Face->family_name ? U.Face->family_name : "");
  n.Style = NameOf(U.Face, TT_NAME_ID_FONT_SUBFAMILY);
  if (n.Style.empty()) n.Style = Utf8ToUtf16(U.Face->style_name ? U.Face->style_name : "");
  n.Face = NameOf(U.Face, TT_NAME_ID_FULL_NAME);
  if (n.Face.empty()) n.Face = n.Family + u" " + n.Style;
  n.Full = NameOf(U.Face, TT_NAME_ID_UNIQUE_ID);
  if (n.Full.empty()) n.Full = n.Face;
  return n;
}

// The top of a glyph's outline in design units, 0 when it has none.
FT_Pos GlyphTop(FT_Face Face, uint32_t Char) {
  const FT_UInt glyph = GlyphIndexOf(Face, Char);
  if (glyph == 0 || FT_Load_Glyph(Face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 ||
      Face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return 0;
  FT_BBox box;
  FT_Outline_Get_CBox(&Face->glyph->outline, &box);
  return box.yMax;
}

BYTE FamilyBits(const TT_OS2* Os2, bool Fixed) {
  // Fixed pitch decides the family before PANOSE is looked at.
  if (Fixed) return FF_MODERN;
  if (!Os2) return FF_DONTCARE;
  switch (Os2->panose[0]) {
    case 2:  // Latin text: the sans serif styles are Swiss, the others Roman
      return Os2->panose[1] >= 11 && Os2->panose[1] <= 13 ? FF_SWISS : FF_ROMAN;
    case 3:
      return FF_SCRIPT;
    case 4:
    case 5:
      return FF_DECORATIVE;
    default:
      return FF_DONTCARE;
  }
}

// The first and last character of the face's Unicode (or symbol) map within the 16-bit range.
void CharRange(FT_Face Face, const TT_OS2* Os2, uint32_t& First, uint32_t& Last) {
  if (Os2 && Os2->usFirstCharIndex <= Os2->usLastCharIndex) {
    First = Os2->usFirstCharIndex;
    Last = Os2->usLastCharIndex;
    return;
  }
  First = 0xFFFF;
  Last = 0;
  if (FT_Select_Charmap(Face, FT_ENCODING_UNICODE) != 0 && FT_Select_Charmap(Face, FT_ENCODING_MS_SYMBOL) != 0) return;
  FT_UInt glyph = 0;
  // FreeType walks the map in ascending order and reports glyph 0 at its end, so the loop can stop
  // at the first character beyond 16 bits.
  for (FT_ULong c = FT_Get_First_Char(Face, &glyph); glyph != 0 && c <= 0xFFFF; c = FT_Get_Next_Char(Face, c, &glyph)) {
    First = std::min<uint32_t>(First, uint32_t(c));
    Last = std::max<uint32_t>(Last, uint32_t(c));
  }
  // A map with no character in the 16-bit range is reported as holding just the space.
  if (First > Last) First = Last = 0x20;
}

// The wide metrics; the 8-bit form is made from them.
struct TMetrics {
  OUTLINETEXTMETRICW Otm;
  TNames Names;
};

// Fills the metrics from the OS/2, hhea, post and head tables, any of which may be missing;
// FreeType's own face fields or fixed values then stand in. It needs the face lock, and its
// helpers change the selected charmap and the glyph slot.
void Measure(const TFaceUse& U, TMetrics& M) {
  FT_Face face = U.Face;
  const TT_OS2* os2 = Os2(face);
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
  OUTLINETEXTMETRICW& o = M.Otm;
  TEXTMETRICW& t = o.otmTextMetrics;
  const double hheaAscent = hhea ? hhea->Ascender : face->ascender;
  const double hheaDescent = hhea ? hhea->Descender : face->descender;
  const double hheaGap = hhea ? hhea->Line_Gap : 0;
  double winAscent = os2 ? os2->usWinAscent : 0, winDescent = os2 ? os2->usWinDescent : 0;
  // The hhea descent is negative below the baseline while the Windows one is positive, hence the
  // sign change: hhea 1854 and -434 become 1854 and 434.
  if (winAscent + winDescent <= 0) {
    winAscent = hheaAscent;
    winDescent = -hheaDescent;
  }
  t.tmAscent = U.Scale(winAscent);
  t.tmDescent = U.Scale(winDescent);
  // Added from the rounded parts so that height is exactly ascent plus descent. At an em of 16 on
  // 2048 units, 1854 and 434 give 14 and 3, so 17, where scaling their sum would give 18; the
  // internal leading is then 1.
  t.tmHeight = t.tmAscent + t.tmDescent;
  t.tmInternalLeading = t.tmHeight - U.Em;
  // The line gap less whatever the Windows cell already adds over the hhea one. With a gap of 67
  // and equal cells of 2288 units, an em of 16 on 2048 units gives 1 pixel; a Windows cell of 2400
  // units uses the gap up and gives 0.
  t.tmExternalLeading = std::max(0, U.Scale(hheaGap - ((winAscent + winDescent) - (hheaAscent - hheaDescent))));
  const bool fixed = FT_IS_FIXED_WIDTH(face) || (post && post->isFixedPitch != 0);
  double average = os2 ? os2->xAvgCharWidth : 0;
  // Without a usable average in OS/2, the advance of 'x' takes its place.
  if (average <= 0) {
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face, GlyphIndexOf(face, 'x'), FT_LOAD_NO_SCALE, &advance) == 0) average = double(advance);
  }
  t.tmAveCharWidth = U.Scale(average);
  t.tmMaxCharWidth = U.Scale(hhea ? hhea->advance_Width_Max : face->max_advance_width);
  // Bit 0 of fsSelection is the italic flag; either source is enough.
  const bool italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) || (os2 && (os2->fsSelection & 1));
  t.tmWeight = os2 && os2->usWeightClass > 0 ? os2->usWeightClass
                                             : ((face->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL);
  t.tmOverhang = 0;
  // A fixed aspect, whatever the resolution of the DC.
  t.tmDigitizedAspectX = t.tmDigitizedAspectY = 96;
  uint32_t first = 0, last = 0;
  CharRange(face, os2, first, last);
  t.tmFirstChar = char16_t(first);
  t.tmLastChar = char16_t(last);
  // When OS/2 names no default character, the one just before the first is used: a first character
  // of 0x20 gives 0x1F.
  t.tmDefaultChar =
      char16_t(os2 && os2->version >= 2 && os2->usDefaultChar ? os2->usDefaultChar : (first > 0 ? first - 1 : 0));
  t.tmBreakChar = char16_t(os2 && os2->version >= 2 && os2->usBreakChar ? os2->usBreakChar : 0x20);
  t.tmItalic = italic ? 255 : 0;
  t.tmUnderlined = U.Font.Log.lfUnderline ? 255 : 0;
  t.tmStruckOut = U.Font.Log.lfStrikeOut ? 255 : 0;
  // Set for variable pitch: GDI's bit reads the other way round from its name.
  t.tmPitchAndFamily = BYTE((fixed ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE | FamilyBits(os2, fixed));
  t.tmCharSet = RealisedCharset(U);

  if (os2) {
    std::memcpy(&o.otmPanoseNumber, os2->panose, sizeof o.otmPanoseNumber);
    o.otmfsSelection = os2->fsSelection;
    o.otmfsType = os2->fsType;
  }
  // Without hhea the caret is upright: a rise of 1 and a run of 0.
  o.otmsCharSlopeRise = hhea ? hhea->caret_Slope_Rise : 1;
  o.otmsCharSlopeRun = hhea ? hhea->caret_Slope_Run : 0;
  // The post table holds degrees in 16.16 fixed point, GDI wants tenths of a degree: -12 degrees
  // is stored as -786432 and comes out as -120.
  o.otmItalicAngle = post ? static_cast<int32_t>(std::lround(double(post->italicAngle) / 65536.0 * 10)) : 0;
  o.otmEMSquare = face->units_per_EM;
  o.otmAscent = U.Scale(os2 ? os2->sTypoAscender : hheaAscent);
  o.otmDescent = U.Scale(os2 ? os2->sTypoDescender : hheaDescent);
  o.otmLineGap = static_cast<uint32_t>(std::max(0, U.Scale(os2 ? os2->sTypoLineGap : hheaGap)));
  // OS/2 has these heights from version 2 on; otherwise they are measured from the outlines of 'H'
  // and 'x'.
  const double capHeight = os2 && os2->version >= 2 && os2->sCapHeight > 0 ? os2->sCapHeight : GlyphTop(face, 'H');
  const double xHeight = os2 && os2->version >= 2 && os2->sxHeight > 0 ? os2->sxHeight : GlyphTop(face, 'x');
  // Negative results are cut to 0 before the unsigned cast, which would turn them into huge
  // values.
  o.otmsCapEmHeight = static_cast<uint32_t>(std::max(0, U.Scale(capHeight)));
  o.otmsXHeight = static_cast<uint32_t>(std::max(0, U.Scale(xHeight)));
  const FT_BBox& box = face->bbox;
  // Font coordinates grow upwards, so yMax is the rectangle's top and yMin its bottom.
  o.otmrcFontBox = RECT{U.Scale(box.xMin), U.Scale(box.yMax), U.Scale(box.xMax), U.Scale(box.yMin)};
  o.otmMacAscent = U.Scale(hheaAscent);
  o.otmMacDescent = U.Scale(hheaDescent);
  o.otmMacLineGap = static_cast<uint32_t>(std::max(0, U.Scale(hheaGap)));
  o.otmusMinimumPPEM = head ? head->Lowest_Rec_PPEM : 0;
  if (os2) {
    o.otmptSubscriptSize = POINT{U.Scale(os2->ySubscriptXSize), U.Scale(os2->ySubscriptYSize)};
    o.otmptSubscriptOffset = POINT{U.Scale(os2->ySubscriptXOffset), U.Scale(os2->ySubscriptYOffset)};
    o.otmptSuperscriptSize = POINT{U.Scale(os2->ySuperscriptXSize), U.Scale(os2->ySuperscriptYSize)};
    o.otmptSuperscriptOffset = POINT{U.Scale(os2->ySuperscriptXOffset), U.Scale(os2->ySuperscriptYOffset)};
    o.otmsStrikeoutSize = static_cast<uint32_t>(std::max(0, U.Scale(os2->yStrikeoutSize)));
    o.otmsStrikeoutPosition = U.Scale(os2->yStrikeoutPosition);
  }
  if (post) {
    o.otmsUnderscoreSize = U.Scale(post->underlineThickness);
    o.otmsUnderscorePosition = U.Scale(post->underlinePosition);
  }
  M.Names = NamesOf(U);
}

// 8-bit character codes of the wide metrics: a symbol font's F0xx range by its low byte, others
// inside 0..255.
BYTE ByteOf(char16_t C, bool Symbol, BYTE Above) {
  if (Symbol && C >= 0xF000 && C <= 0xF0FF) return BYTE(C & 0xFF);
  return C <= 0xFF ? BYTE(C) : Above;
}

TEXTMETRICA Narrow(const TEXTMETRICW& W) {
  TEXTMETRICA a;
  a.tmHeight = W.tmHeight;
  a.tmAscent = W.tmAscent;
  a.tmDescent = W.tmDescent;
  a.tmInternalLeading = W.tmInternalLeading;
  a.tmExternalLeading = W.tmExternalLeading;
  a.tmAveCharWidth = W.tmAveCharWidth;
  a.tmMaxCharWidth = W.tmMaxCharWidth;
  a.tmWeight = W.tmWeight;
  a.tmOverhang = W.tmOverhang;
  a.tmDigitizedAspectX = W.tmDigitizedAspectX;
  a.tmDigitizedAspectY = W.tmDigitizedAspectY;
  const bool symbol = W.tmCharSet == SYMBOL_CHARSET;
  a.tmFirstChar = ByteOf(W.tmFirstChar, symbol, 0x20);
  a.tmLastChar = ByteOf(W.tmLastChar, symbol, 0xFF);
  a.tmDefaultChar = ByteOf(W.tmDefaultChar, symbol, 0x1F);
  a.tmBreakChar = ByteOf(W.tmBreakChar, symbol, 0x20);
  a.tmItalic = W.tmItalic;
  a.tmUnderlined = W.tmUnderlined;
  a.tmStruckOut = W.tmStruckOut;
  a.tmPitchAndFamily = W.tmPitchAndFamily;
  a.tmCharSet = W.tmCharSet;
  return a;
}

template <typename Record>
Record Rebuilt(const OUTLINETEXTMETRICW& W) {
  Record r;
  // Decided at compile time because the 8-bit record needs the narrowed text metrics, which the
  // wide one cannot take. The name fields are left for Serialised to set.
  if constexpr (std::is_same_v<Record, OUTLINETEXTMETRICW>) {
    r = W;
  } else {
    // Every field but the text metrics and the names is the same in both forms.
    r.otmTextMetrics = Narrow(W.otmTextMetrics);
    r.otmFiller = W.otmFiller;
    r.otmPanoseNumber = W.otmPanoseNumber;
    r.otmfsSelection = W.otmfsSelection;
    r.otmfsType = W.otmfsType;
    r.otmsCharSlopeRise = W.otmsCharSlopeRise;
    r.otmsCharSlopeRun = W.otmsCharSlopeRun;
    r.otmItalicAngle = W.otmItalicAngle;
    r.otmEMSquare = W.otmEMSquare;
    r.otmAscent = W.otmAscent;
    r.otmDescent = W.otmDescent;
    r.otmLineGap = W.otmLineGap;
    r.otmsCapEmHeight = W.otmsCapEmHeight;
    r.otmsXHeight = W.otmsXHeight;
    r.otmrcFontBox = W.otmrcFontBox;
    r.otmMacAscent = W.otmMacAscent;
    r.otmMacDescent = W.otmMacDescent;
    r.otmMacLineGap = W.otmMacLineGap;
    r.otmusMinimumPPEM = W.otmusMinimumPPEM;
    r.otmptSubscriptSize = W.otmptSubscriptSize;
    r.otmptSubscriptOffset = W.otmptSubscriptOffset;
    r.otmptSuperscriptSize = W.otmptSuperscriptSize;
    r.otmptSuperscriptOffset = W.otmptSuperscriptOffset;
    r.otmsStrikeoutSize = W.otmsStrikeoutSize;
    r.otmsStrikeoutPosition = W.otmsStrikeoutPosition;
    r.otmsUnderscoreSize = W.otmsUnderscoreSize;
    r.otmsUnderscorePosition = W.otmsUnderscorePosition;
  }
  return r;
}

// The name fields have pointer type but hold byte offsets from the start of the record, so they
// must not be dereferenced; NameAt reads them back.
char* AsOffset(size_t Offset) { return reinterpret_cast<char*>(static_cast<uintptr_t>(Offset)); }

// The record followed by its four names, each ended by a zero.
template <typename Record, typename Char>
std::string Serialised(const TMetrics& M) {
  Record r = Rebuilt<Record>(M.Otm);
  std::string names;
  size_t at = sizeof(Record);
  // Appends one name and returns where it starts, counted from the start of the record. After a
  // family name "Arial" the next name starts 6 bytes further in the 8-bit form and 12 in the wide
  // one.
  const auto put = [&](const std::u16string& Name) {
    const size_t offset = at;
    if constexpr (sizeof(Char) == 1) {
      // The 8-bit names are UTF-8, so the offset advances by encoded bytes and not by characters.
      const std::string text = Utf16ToUtf8(Name);
      names.append(text);
      names += '\0';
      at += text.size() + 1;
    } else {
      for (char16_t c : Name) names.append(reinterpret_cast<const char*>(&c), sizeof c);
      names.append(sizeof(char16_t), '\0');
      at += (Name.size() + 1) * sizeof(char16_t);
    }
    return AsOffset(offset);
  };
  r.otmpFamilyName = put(M.Names.Family);
  r.otmpFaceName = put(M.Names.Face);
  r.otmpStyleName = put(M.Names.Style);
  r.otmpFullName = put(M.Names.Full);
  // The total is known only after the last name, and must be in the record before its bytes are
  // copied out.
  r.otmSize = static_cast<uint32_t>(at);
  std::string out(reinterpret_cast<const char*>(&r), sizeof r);
  return out + names;
}

template <typename Record, typename Char>
uint32_t OutlineMetrics(HDC Dc, uint32_t Size, Record* Metrics) {
  TMetrics m;
  if (!WithFace(Dc, [&](const TFaceUse& U) { Measure(U, m); })) return 0;
  const std::string bytes = Serialised<Record, Char>(m);
  // Without a buffer the answer is the size needed, names included, so the font is measured for
  // this query too.
  if (!Metrics || Size == 0) return static_cast<uint32_t>(bytes.size());
  // A short buffer gets the leading bytes and may cut off names, while otmSize in the record still
  // gives the full size.
  const size_t n = std::min<size_t>(Size, bytes.size());
  std::memcpy(static_cast<void*>(Metrics), bytes.data(), n);
  return static_cast<uint32_t>(n);
}

// Reads a name up to its zero or the end of the Size bytes, whichever comes first, so a name cut
// off by a short buffer gives the part that fits. An offset at or past Size gives an empty name.
template <typename Char>
std::basic_string<Char> NameAt(const void* Record, uint32_t Size, char* Field) {
  const auto offset = static_cast<size_t>(reinterpret_cast<uintptr_t>(Field));
  std::basic_string<Char> name;
  const auto* base = static_cast<const uint8_t*>(Record);
  for (size_t at = offset; at + sizeof(Char) <= Size; at += sizeof(Char)) {
    Char c;
    // Copied bytewise because the offset need not be aligned for Char.
    std::memcpy(&c, base + at, sizeof c);
    if (c == 0) break;
    name += c;
  }
  return name;
}

// The characters that show each glyph: the 8-bit codes of the character set, or the 16-bit
// characters of the Unicode (else symbol) map.
std::map<FT_UInt, std::vector<uint32_t>> CharsOfGlyphs(const TFaceUse& U, bool Bytes) {
  std::map<FT_UInt, std::vector<uint32_t>> chars;
  if (Bytes) {
    const auto byteChars = ByteChars(RealisedCharset(U));
    for (uint32_t b = 0; b < 256; ++b) {
      if (byteChars[b] == kNoChar) continue;
      // Several bytes may share a glyph, so each glyph keeps a list; bytes that lead to glyph 0
      // are left out.
      if (const FT_UInt g = GlyphIndexOf(U.Face, byteChars[b])) chars[g].push_back(b);
    }
    return chars;
  }
  // Selected afresh, since an earlier glyph lookup may have left another charmap current.
  if (FT_Select_Charmap(U.Face, FT_ENCODING_UNICODE) != 0 && FT_Select_Charmap(U.Face, FT_ENCODING_MS_SYMBOL) != 0)
    return chars;
  FT_UInt glyph = 0;
  // The walk stops at 16 bits because a KERNINGPAIR holds its characters as WORDs.
  for (FT_ULong c = FT_Get_First_Char(U.Face, &glyph); glyph != 0 && c <= 0xFFFF;
       c = FT_Get_Next_Char(U.Face, c, &glyph))
    chars[glyph].push_back(uint32_t(c));
  return chars;
}

// The 'kern' table's horizontal format-0 pairs by glyphs, in design units; pairs listed in several
// subtables add up. Both the Windows (version 0) and the Apple (version 1) table layouts are read.
std::map<std::pair<FT_UInt, FT_UInt>, int32_t> KernTable(FT_Face Face) {
  std::map<std::pair<FT_UInt, FT_UInt>, int32_t> pairs;
  FT_ULong length = 0;
  // With no buffer and a length of 0, FreeType reports just the table's size; anything under 4
  // bytes cannot hold the header.
  if (FT_Load_Sfnt_Table(Face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4) return pairs;
  std::string d(length, '\0');
  if (FT_Load_Sfnt_Table(Face, TTAG_kern, 0, reinterpret_cast<FT_Byte*>(d.data()), &length) != 0) return pairs;
  const bool apple = BigEndian16(d, 0) == 1;
  const uint32_t tables = apple ? BigEndian32(d, 4) : BigEndian16(d, 2);
  size_t at = apple ? 8 : 4;
  for (uint32_t t = 0; t < tables && at < d.size(); ++t) {
    // Windows: version, length, coverage (format in the high byte, bit 0 horizontal, bit 1 minimum,
    // bit 2 cross-stream). Apple: length (32 bits), coverage (bit 15 vertical, 14 cross-stream, 13
    // variation; format in the low byte), tuple index.
    size_t header, subtableLength;
    bool usable;
    if (apple) {
      subtableLength = BigEndian32(d, at);
      const uint16_t coverage = BigEndian16(d, at + 4);
      // The top three bits (vertical, cross-stream, variation) must be clear and the format 0.
      usable = (coverage & 0xE000) == 0 && (coverage & 0xFF) == 0;
      header = 8;
    } else {
      subtableLength = BigEndian16(d, at + 2);
      const uint16_t coverage = BigEndian16(d, at + 4);
      // Horizontal must be set, minimum and cross-stream clear, and the format 0: coverage 0001
      // passes, 0003 and 0101 do not.
      usable = (coverage >> 8) == 0 && (coverage & 0x7) == 0x1;
      header = 6;
    }
    const size_t body = at + header;
    if (usable) {
      const size_t count = BigEndian16(d, body);
      // The 16-bit length of a big subtable overflows in real fonts: the pair count bounds it instead.
      for (size_t i = 0; i < count; ++i) {
        // The pair count and three search fields take 8 bytes, and each pair takes 6. In a Windows
        // table's first subtable, at offset 4, the body starts at 10 and pair 2 at 30.
        const size_t p = body + 8 + 6 * i;
        if (p + 6 > d.size()) break;
        // The amount is signed, so FFB6 reads as -74. A pair new to the map starts from 0.
        pairs[{BigEndian16(d, p), BigEndian16(d, p + 2)}] += int16_t(BigEndian16(d, p + 4));
      }
    }
    // A length shorter than the header would leave the walk stuck or inside this same subtable.
    if (subtableLength < header) break;
    at += subtableLength;
  }
  return pairs;
}

// Turns glyph pairs into character pairs: a left glyph shown by 2 characters and a right one shown
// by 3 give 6 pairs of the same amount. A font without kerning and a DC without a usable font both
// return 0.
DWORD KerningPairs(HDC Dc, DWORD Count, KERNINGPAIR* Out, bool Bytes) {
  std::vector<KERNINGPAIR> pairs;
  if (!WithFace(Dc, [&](const TFaceUse& U) {
        const auto table = KernTable(U.Face);
        if (table.empty()) return;
        const auto chars = CharsOfGlyphs(U, Bytes);
        for (const auto& [glyphs, amount] : table) {
          const auto first = chars.find(glyphs.first), second = chars.find(glyphs.second);
          if (first == chars.end() || second == chars.end()) continue;
          for (uint32_t a : first->second)
            for (uint32_t b : second->second) {
              // Leaves just the callback: the pairs gathered up to the limit are still sorted and
              // returned.
              if (pairs.size() >= kMaxKerningPairs) return;
              pairs.push_back(KERNINGPAIR{WORD(a), WORD(b), U.Scale(amount)});
            }
        }
      }))
    return 0;
  // The table is ordered by glyph and the caller gets order by character. Sorting before the cut
  // below means a small Count receives the lowest pairs.
  std::sort(pairs.begin(), pairs.end(), [](const KERNINGPAIR& A, const KERNINGPAIR& B) {
    return A.wFirst != B.wFirst ? A.wFirst < B.wFirst : A.wSecond < B.wSecond;
  });
  if (!Out || Count == 0) return static_cast<DWORD>(pairs.size());
  const size_t n = std::min<size_t>(Count, pairs.size());
  std::copy_n(pairs.begin(), n, Out);
  return static_cast<DWORD>(n);
}

// The advance is unhinted and rounded per character. A character the font lacks gets the width of
// glyph 0, and a failed lookup gives 0.
int32_t AdvanceOf(const TFaceUse& U, uint32_t Char) {
  FT_Fixed advance = 0;
  if (FT_Get_Advance(U.Face, GlyphIndexOf(U.Face, Char), FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return U.Scale(double(advance));
}

}  // namespace

uint32_t CharsetCodePage(BYTE Charset) {
  switch (Charset) {
    case ANSI_CHARSET:
    case DEFAULT_CHARSET:
      return 1252;
    case MAC_CHARSET:
      return 10000;
    case SHIFTJIS_CHARSET:
      return 932;
    case HANGUL_CHARSET:
      return 949;
    case JOHAB_CHARSET:
      return 1361;
    case GB2312_CHARSET:
      return 936;
    case CHINESEBIG5_CHARSET:
      return 950;
    case GREEK_CHARSET:
      return 1253;
    case TURKISH_CHARSET:
      return 1254;
    case VIETNAMESE_CHARSET:
      return 1258;
    case HEBREW_CHARSET:
      return 1255;
    case ARABIC_CHARSET:
      return 1256;
    case BALTIC_CHARSET:
      return 1257;
    case RUSSIAN_CHARSET:
      return 1251;
    case THAI_CHARSET:
      return 874;
    case EASTEUROPE_CHARSET:
      return 1250;
    case OEM_CHARSET:
      return 437;
    default:
      // 0 means no code page, which ByteChars takes as leaving bytes unconverted.
      return 0;
  }
}

uint32_t GetOutlineTextMetricsA(HDC Dc, uint32_t Size, OUTLINETEXTMETRICA* Metrics) {
  return OutlineMetrics<OUTLINETEXTMETRICA, char>(Dc, Size, Metrics);
}

uint32_t GetOutlineTextMetricsW(HDC Dc, uint32_t Size, OUTLINETEXTMETRICW* Metrics) {
  return OutlineMetrics<OUTLINETEXTMETRICW, char16_t>(Dc, Size, Metrics);
}

// The caller's record is written only on success; the whole outline record is measured for the
// part returned here.
win32::BOOL GetTextMetricsW(HDC Dc, TEXTMETRICW* Metrics) {
  if (!Metrics) return 0;
  TMetrics m;
  if (!WithFace(Dc, [&](const TFaceUse& U) { Measure(U, m); })) return 0;
  *Metrics = m.Otm.otmTextMetrics;
  return 1;
}

win32::BOOL GetTextMetricsA(HDC Dc, TEXTMETRICA* Metrics) {
  TEXTMETRICW w;
  if (!Metrics || !GetTextMetricsW(Dc, &w)) return 0;
  *Metrics = Narrow(w);
  return 1;
}

std::string OutlineMetricsName(const OUTLINETEXTMETRICA* Metrics, uint32_t Size, char* Field) {
  return Metrics ? NameAt<char>(Metrics, Size, Field) : std::string();
}

std::u16string OutlineMetricsName(const OUTLINETEXTMETRICW* Metrics, uint32_t Size, char* Field) {
  return Metrics ? NameAt<char16_t>(Metrics, Size, Field) : std::u16string();
}

// Gives the installed family and not the name asked for, so a font made as Arial may answer
// "Liberation Sans". For that name a null Face returns 16, and a Count of 5 writes "Libe" with its
// zero and returns 5. The face itself is not opened or locked.
int32_t GetTextFaceW(HDC Dc, int32_t Count, char16_t* Face) {
  std::shared_ptr<TFontObject> font = SelectedFont(Dc);
  if (!font) return 0;
  const std::u16string name = Utf8ToUtf16(font->Installed.Family);
  if (!Face) return static_cast<int32_t>(name.size() + 1);
  if (Count <= 0) return 0;
  const size_t n = std::min<size_t>(name.size(), size_t(Count - 1));
  std::copy_n(name.begin(), n, Face);
  Face[n] = 0;
  return static_cast<int32_t>(n + 1);
}

DWORD GetGlyphIndicesW(HDC Dc, const char16_t* Text, int32_t Count, WORD* Glyphs, DWORD Flags) {
  if (!Text || !Glyphs || Count < 0) return GDI_ERROR;
  const bool ok = WithFace(Dc, [&](const TFaceUse& U) {
    // Works on single UTF-16 units, so Glyphs[i] belongs to Text[i] throughout; surrogate pairs
    // are not joined here.
    for (int32_t i = 0; i < Count; ++i) {
      const FT_UInt g = GlyphIndexOf(U.Face, Text[i]);
      Glyphs[i] = g == 0 && (Flags & GGI_MARK_NONEXISTING_GLYPHS) ? WORD(0xFFFF) : WORD(g);
    }
  });
  return ok ? static_cast<DWORD>(Count) : GDI_ERROR;
}

DWORD GetGlyphIndicesA(HDC Dc, const char* Text, int32_t Count, WORD* Glyphs, DWORD Flags) {
  if (!Text || !Glyphs || Count < 0) return GDI_ERROR;
  const bool ok = WithFace(Dc, [&](const TFaceUse& U) {
    const auto chars = ByteChars(RealisedCharset(U));
    for (int32_t i = 0; i < Count; ++i) {
      // The cast keeps bytes above 7F from becoming negative indexes where char is signed.
      const char32_t c = chars[uint8_t(Text[i])];
      const FT_UInt g = c == kNoChar ? 0 : GlyphIndexOf(U.Face, c);
      Glyphs[i] = g == 0 && (Flags & GGI_MARK_NONEXISTING_GLYPHS) ? WORD(0xFFFF) : WORD(g);
    }
  });
  return ok ? static_cast<DWORD>(Count) : GDI_ERROR;
}

DWORD GetKerningPairsW(HDC Dc, DWORD Count, KERNINGPAIR* Pairs) { return KerningPairs(Dc, Count, Pairs, false); }

DWORD GetKerningPairsA(HDC Dc, DWORD Count, KERNINGPAIR* Pairs) { return KerningPairs(Dc, Count, Pairs, true); }

win32::BOOL GetCharWidthW(HDC Dc, uint32_t First, uint32_t Last, int32_t* Widths) {
  if (!Widths || Last < First) return 0;
  return WithFace(Dc,
                  [&](const TFaceUse& U) {
                    // Leaving at Last, instead of testing c <= Last, lets the loop end even when
                    // Last is the highest 32-bit value. Widths needs room for Last - First + 1
                    // entries.
                    for (uint32_t c = First;; ++c) {
                      Widths[c - First] = AdvanceOf(U, c);
                      if (c == Last) break;
                    }
                  })
             ? 1
             : 0;
}

win32::BOOL GetCharWidth32W(HDC Dc, uint32_t First, uint32_t Last, int32_t* Widths) {
  return GetCharWidthW(Dc, First, Last, Widths);
}

win32::BOOL GetTextExtentPoint32W(HDC Dc, const char16_t* Text, int32_t Count, SIZE* Size) {
  if (!Size || Count < 0 || (!Text && Count > 0)) return 0;
  SIZE out;
  const bool ok = WithFace(Dc, [&](const TFaceUse& U) {
    TMetrics m;
    // Measured directly, because GetTextMetricsW would try to take the face lock already held
    // here.
    Measure(U, m);
    out.cy = m.Otm.otmTextMetrics.tmHeight;
    // Summed in 64 bits and clamped at the end, since a long text could overflow 32. The width is
    // the plain sum of advances, without kerning; empty text has width 0 but still the font's
    // height.
    int64_t width = 0;
    for (int32_t i = 0; i < Count; ++i) {
      uint32_t c = Text[i];
      // A high surrogate followed by a low one is measured as one character: D83D DE00 becomes
      // 1F600. The second unit is consumed by the increment inside the expression.
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < Count && Text[i + 1] >= 0xDC00 && Text[i + 1] < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (Text[++i] - 0xDC00u);
      else if (c >= 0xD800 && c < 0xE000)
        c = 0xFFFF;  // no character: glyph 0
      width += AdvanceOf(U, c);
    }
    out.cx = static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
  });
  if (!ok) return 0;
  *Size = out;
  return 1;
}

win32::BOOL GetTextExtentPoint32A(HDC Dc, const char* Text, int32_t Count, SIZE* Size) {
  if (!Size || Count < 0 || (!Text && Count > 0)) return 0;
  SIZE out;
  const bool ok = WithFace(Dc, [&](const TFaceUse& U) {
    TMetrics m;
    Measure(U, m);
    out.cy = m.Otm.otmTextMetrics.tmHeight;
    const auto chars = ByteChars(RealisedCharset(U));
    int64_t width = 0;
    for (int32_t i = 0; i < Count; ++i) {
      const char32_t c = chars[uint8_t(Text[i])];
      // Bytes are measured one at a time, and one that is no character by itself takes the width
      // of glyph 0.
      width += AdvanceOf(U, c == kNoChar ? 0xFFFF : uint32_t(c));
    }
    out.cx = static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
  });
  if (!ok) return 0;
  *Size = out;
  return 1;
}

win32::BOOL GetCharWidthA(HDC Dc, uint32_t First, uint32_t Last, int32_t* Widths) {
  // The byte table has 256 entries, so Last may not exceed FF; this also lets the loop below end
  // without wrapping.
  if (!Widths || Last < First || Last > 0xFF) return 0;
  return WithFace(Dc,
                  [&](const TFaceUse& U) {
                    const auto chars = ByteChars(RealisedCharset(U));
                    for (uint32_t c = First; c <= Last; ++c)
                      Widths[c - First] = AdvanceOf(U, chars[c] == kNoChar ? 0xFFFF : uint32_t(chars[c]));
                  })
             ? 1
             : 0;
}

}  // namespace platform::gdi
