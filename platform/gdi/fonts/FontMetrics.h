// Metrics of the font selected into a DC, as GDI reports them for TrueType and OpenType faces: text and
// outline metrics, glyph indexes, kerning pairs and advance widths. Values are the font's unhinted
// design values scaled to the font's em in pixels and rounded (at an lfHeight of -1000, thousandths
// of the em). 8-bit characters are in the code page of the font's character set (ANSI: Windows-1252).
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/fonts/FontFamilies.h"
#include "platform/gdi/fonts/Fonts.h"

namespace platform::gdi {

constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE MAC_CHARSET = 77;
constexpr BYTE JOHAB_CHARSET = 130;
constexpr BYTE GREEK_CHARSET = 161;
constexpr BYTE TURKISH_CHARSET = 162;
constexpr BYTE VIETNAMESE_CHARSET = 163;
constexpr BYTE HEBREW_CHARSET = 177;
constexpr BYTE ARABIC_CHARSET = 178;
constexpr BYTE BALTIC_CHARSET = 186;
constexpr BYTE RUSSIAN_CHARSET = 204;
constexpr BYTE THAI_CHARSET = 222;
constexpr BYTE EASTEUROPE_CHARSET = 238;
constexpr BYTE OEM_CHARSET = 255;

// tmPitchAndFamily: TMPF_FIXED_PITCH set means a VARIABLE-pitch font (GDI's inverted meaning).
constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;
constexpr BYTE TMPF_DEVICE = 0x08;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr BYTE FF_SCRIPT = 0x40;
constexpr BYTE FF_DECORATIVE = 0x50;

// otmfsType: the embedding licence bits of the font (OS/2 fsType).
constexpr uint32_t LICENSE_NOEMBEDDING = 0x0002;
constexpr uint32_t LICENSE_PREVIEWPRINT = 0x0004;
constexpr uint32_t LICENSE_EDITABLE = 0x0008;

struct RECT {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct TEXTMETRICA {
  int32_t tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0, tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0, tmMaxCharWidth = 0, tmWeight = 0, tmOverhang = 0;
  int32_t tmDigitizedAspectX = 0, tmDigitizedAspectY = 0;
  BYTE tmFirstChar = 0, tmLastChar = 0, tmDefaultChar = 0, tmBreakChar = 0;
  BYTE tmItalic = 0, tmUnderlined = 0, tmStruckOut = 0, tmPitchAndFamily = 0, tmCharSet = 0;
};

struct TEXTMETRICW {
  int32_t tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0, tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0, tmMaxCharWidth = 0, tmWeight = 0, tmOverhang = 0;
  int32_t tmDigitizedAspectX = 0, tmDigitizedAspectY = 0;
  char16_t tmFirstChar = 0, tmLastChar = 0, tmDefaultChar = 0, tmBreakChar = 0;
  BYTE tmItalic = 0, tmUnderlined = 0, tmStruckOut = 0, tmPitchAndFamily = 0, tmCharSet = 0;
};

struct PANOSE {
  BYTE bFamilyType = 0, bSerifStyle = 0, bWeight = 0, bProportion = 0, bContrast = 0;
  BYTE bStrokeVariation = 0, bArmStyle = 0, bLetterform = 0, bMidline = 0, bXHeight = 0;
};

// The four name fields hold byte offsets from the start of the record to the strings, which follow
// the record in the caller's buffer (8-bit strings in UTF-8 for the A form, UTF-16 for the W form);
// OutlineMetricsName reads them.
template <typename TEXTMETRIC>
struct OUTLINETEXTMETRIC_T {
  uint32_t otmSize = 0;
  TEXTMETRIC otmTextMetrics;
  BYTE otmFiller = 0;
  PANOSE otmPanoseNumber;
  uint32_t otmfsSelection = 0;
  uint32_t otmfsType = 0;  // embedding licence bits, LICENSE_*
  int32_t otmsCharSlopeRise = 0;
  int32_t otmsCharSlopeRun = 0;
  int32_t otmItalicAngle = 0;  // tenths of a degree, negative for a slant to the right
  uint32_t otmEMSquare = 0;    // design units per em
  int32_t otmAscent = 0;       // typographic ascent
  int32_t otmDescent = 0;      // typographic descent, negative below the baseline
  uint32_t otmLineGap = 0;
  uint32_t otmsCapEmHeight = 0;
  uint32_t otmsXHeight = 0;
  RECT otmrcFontBox;  // left, top (the highest point), right, bottom (the lowest)
  int32_t otmMacAscent = 0;
  int32_t otmMacDescent = 0;
  uint32_t otmMacLineGap = 0;
  uint32_t otmusMinimumPPEM = 0;
  POINT otmptSubscriptSize;
  POINT otmptSubscriptOffset;
  POINT otmptSuperscriptSize;
  POINT otmptSuperscriptOffset;
  uint32_t otmsStrikeoutSize = 0;
  int32_t otmsStrikeoutPosition = 0;
  int32_t otmsUnderscoreSize = 0;
  int32_t otmsUnderscorePosition = 0;
  char* otmpFamilyName = nullptr;
  char* otmpFaceName = nullptr;
  char* otmpStyleName = nullptr;
  char* otmpFullName = nullptr;
};
using OUTLINETEXTMETRICA = OUTLINETEXTMETRIC_T<TEXTMETRICA>;
using OUTLINETEXTMETRICW = OUTLINETEXTMETRIC_T<TEXTMETRICW>;

// The outline metrics of the font selected into Dc. With no buffer (or Size 0) the size the record
// and its names need; otherwise the record and names are written (cut at Size bytes) and the size
// written is returned. 0 for a DC without a font or a face that is not an sfnt font.
uint32_t GetOutlineTextMetricsA(HDC Dc, uint32_t Size, OUTLINETEXTMETRICA* Metrics);
uint32_t GetOutlineTextMetricsW(HDC Dc, uint32_t Size, OUTLINETEXTMETRICW* Metrics);
// The text metrics alone; zero on failure.
win32::BOOL GetTextMetricsA(HDC Dc, TEXTMETRICA* Metrics);
win32::BOOL GetTextMetricsW(HDC Dc, TEXTMETRICW* Metrics);
// A name of a record that GetOutlineTextMetricsA/W wrote (Field one of its otmp* fields); empty
// when the offset lies outside the Size bytes written.
std::string OutlineMetricsName(const OUTLINETEXTMETRICA* Metrics, uint32_t Size, char* Field);
std::u16string OutlineMetricsName(const OUTLINETEXTMETRICW* Metrics, uint32_t Size, char* Field);

// The family of the face selected into Dc (what was really found, not what was asked for), with its
// terminating zero cut to Count characters; returns the characters copied with the zero, or the
// length the name needs with its zero when Face is nil. 0 for a DC without a font.
int32_t GetTextFaceW(HDC Dc, int32_t Count, char16_t* Face);

constexpr uint32_t GGI_MARK_NONEXISTING_GLYPHS = 0x0001;
// The glyph indexes of Count characters; a character the font lacks gives 0xFFFF with
// GGI_MARK_NONEXISTING_GLYPHS, glyph 0 without. Returns Count, or GDI_ERROR.
DWORD GetGlyphIndicesW(HDC Dc, const char16_t* Text, int32_t Count, WORD* Glyphs, DWORD Flags);
// The same for bytes in the code page of the font's character set, one character per byte (a lead
// byte of a double-byte code page alone has no glyph).
DWORD GetGlyphIndicesA(HDC Dc, const char* Text, int32_t Count, WORD* Glyphs, DWORD Flags);

struct KERNINGPAIR {
  WORD wFirst = 0;
  WORD wSecond = 0;
  int32_t iKernAmount = 0;
};
// The pairs of the font's 'kern' table (horizontal format-0 subtables, summed) between characters of
// its character map, in pixels at the font's em (negative brings the pair closer), ascending by first
// and second character. With no buffer (or Count 0) the number of pairs; otherwise at most Count
// pairs written and their number. 0 when the font has no kerning or Dc no font.
DWORD GetKerningPairsW(HDC Dc, DWORD Count, KERNINGPAIR* Pairs);
// The same between 8-bit characters of the font's character set.
DWORD GetKerningPairsA(HDC Dc, DWORD Count, KERNINGPAIR* Pairs);
inline DWORD GetKerningPairs(HDC Dc, DWORD Count, KERNINGPAIR* Pairs) { return GetKerningPairsW(Dc, Count, Pairs); }

// Advance widths of the characters First..Last (inclusive) in pixels at the font's em: the unhinted
// advance times the em over the units per em, rounded; a character the font lacks measures as glyph
// 0. Zero when Dc has no font, Last < First or Widths is nil.
win32::BOOL GetCharWidthW(HDC Dc, uint32_t First, uint32_t Last, int32_t* Widths);
win32::BOOL GetCharWidth32W(HDC Dc, uint32_t First, uint32_t Last, int32_t* Widths);
// The same for 8-bit characters 0..255 of the font's character set.
win32::BOOL GetCharWidthA(HDC Dc, uint32_t First, uint32_t Last, int32_t* Widths);

// The extent of Count UTF-16 units of Text in the font selected into Dc: the advance widths summed
// (a surrogate pair measures as its one character, an unpaired surrogate as glyph 0) and the font's
// cell height. Zero when Dc has no font, Count is negative or Text and Size are nil with Count > 0.
win32::BOOL GetTextExtentPoint32W(HDC Dc, const char16_t* Text, int32_t Count, SIZE* Size);
// The same for Count bytes in the code page of the font's character set (ANSI: Windows-1252), one
// character per byte; a byte that is no character there measures as glyph 0.
win32::BOOL GetTextExtentPoint32A(HDC Dc, const char* Text, int32_t Count, SIZE* Size);

// The code page of a character set (ANSI and DEFAULT_CHARSET: 1252); 0 for SYMBOL_CHARSET and
// unknown sets, whose bytes are their own characters.
uint32_t CharsetCodePage(BYTE Charset);

}  // namespace platform::gdi
