// Font objects of the GDI stand-in: logical fonts resolved to installed faces through fontconfig,
// the raw sfnt data of the selected face, and glyph outlines in the system's native record format,
// read from FreeType without hinting at the font's em size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gdi/GdiTypes.h"
#include "platform/gdi/fonts/FontFamilies.h"

namespace platform {
class TFont;
}

namespace platform::gdi {

using HFONT = intptr_t;
using WORD = uint16_t;

constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;

// A logical font of a family (UTF-8 inside; a Windows face name goes through its alias), in the weight
// (600 and above is bold) and slant asked for: a family added from memory first, then an installed
// one, else fontconfig's substitute (for a CJK lfCharSet one covering its language); 0 when the name
// is empty or no font at all is found. lfHeight negative is the em size in pixels, positive the cell
// height, 0 a default of 16 pixels.
HFONT CreateFontIndirectW(const LOGFONTW* LogFont);
// The same with the face name in UTF-8.
HFONT CreateFontIndirectA(const LOGFONTA* LogFont);
// The same from a TFont's properties.
HFONT CreateFontOf(const TFont& Font);
// The installed file and face index a font handle resolved to (false for a stale handle).
bool GetFontFile(HFONT Font, std::string& File, int32_t& Index);
// The face a font handle resolved to: its family, file (empty for a font added from memory) and face
// index; false for a stale handle.
bool GetFontFace(HFONT Font, TInstalledFont& Face);

// Table tags as the system passes them: the tag's first character in the low byte.
constexpr DWORD MakeTableTag(char A, char B, char C, char D) {
  return DWORD(uint8_t(A)) | DWORD(uint8_t(B)) << 8 | DWORD(uint8_t(C)) << 16 | DWORD(uint8_t(D)) << 24;
}
constexpr DWORD TTCF_TABLE = MakeTableTag('t', 't', 'c', 'f');

// Data of the font selected into Dc, from Offset, into Buffer (Size bytes at most; with no buffer or
// size 0 the number of bytes available is returned). Table 0: the face from its offset table to the
// end of the file, so that for a face in a collection the whole-file size less this size is the
// face's offset. TTCF_TABLE: the whole collection file (GDI_ERROR when the file is no collection).
// Any other tag: that table of the face. GDI_ERROR for a DC without a font, a font that is not
// sfnt data, a missing table or an offset past the end.
DWORD GetFontData(HDC Dc, DWORD Table, DWORD Offset, void* Buffer, DWORD Size);
// The same bytes, all of them from Offset, into Data (sized to them without being filled first);
// answers their count, or GDI_ERROR with Data left as it was.
DWORD GetFontData(HDC Dc, DWORD Table, DWORD Offset, std::string& Data);
// Not a system function: the same bytes lent instead of copied (a font file is hundreds of KiB, of
// which a page reads a few tables and glyphs). The view stays valid while Keep is held; an empty
// view, with Keep as it was, where GetFontData answers GDI_ERROR.
std::string_view ShareFontData(HDC Dc, DWORD Table, DWORD Offset, std::shared_ptr<const void>& Keep);

// Outline records of GetGlyphOutlineW's native format.
struct FIXED {
  WORD fract = 0;
  int16_t value = 0;
};
struct POINTFX {
  FIXED x, y;
};
struct MAT2 {
  FIXED eM11, eM12, eM21, eM22;
};
struct GLYPHMETRICS {
  uint32_t gmBlackBoxX = 0, gmBlackBoxY = 0;
  POINT gmptGlyphOrigin;
  int16_t gmCellIncX = 0, gmCellIncY = 0;
};
// Byte layouts as they lie in the buffer: a polygon header of 16 bytes (cb, dwType, pfxStart)
// followed by curve records of 4 + 8 x cpfx bytes (wType, cpfx, the points).
struct TTPOLYGONHEADER {
  DWORD cb = 0;
  DWORD dwType = 0;
  POINTFX pfxStart;
};
struct TTPOLYCURVE {
  WORD wType = 0;
  WORD cpfx = 0;
  POINTFX apfx[1];
};
static_assert(sizeof(FIXED) == 4 && sizeof(POINTFX) == 8 && sizeof(TTPOLYGONHEADER) == 16);

constexpr uint32_t GGO_METRICS = 0;
constexpr uint32_t GGO_NATIVE = 2;
constexpr uint32_t GGO_GLYPH_INDEX = 0x80;
constexpr DWORD TT_POLYGON_TYPE = 24;
constexpr WORD TT_PRIM_LINE = 1;
constexpr WORD TT_PRIM_QSPLINE = 2;
constexpr WORD TT_PRIM_CSPLINE = 3;

// The outline of character Char (a glyph index with GGO_GLYPH_INDEX) of the font selected into Dc,
// unhinted at the font's em size, transformed by Matrix (16.16 fixed point, identity when nil):
// GGO_NATIVE writes one polygon per contour, lines as TT_PRIM_LINE, quadratic splines as
// TT_PRIM_QSPLINE and cubic ones as TT_PRIM_CSPLINE, y growing upward. Returns the bytes needed
// (with Size 0 or no buffer) or written, 0 for a glyph without outline, GDI_ERROR for a failure or
// a buffer too small; GGO_METRICS returns 1 and fills Metrics only. Metrics are filled whenever the
// glyph was found.
DWORD GetGlyphOutlineW(HDC Dc, uint32_t Char, uint32_t Format, GLYPHMETRICS* Metrics, DWORD Size, void* Buffer,
                       const MAT2* Matrix);

// The contours of a native outline buffer (polygon headers with their curve records), as
// WalkNativeOutline reports them. Each contour begins with Start; the consumer closes it.
class TNativeOutlineSink {
 public:
  virtual ~TNativeOutlineSink() = default;
  virtual void Start(double X, double Y) = 0;
  virtual void Line(double X, double Y) = 0;
  virtual void Cubic(double X1, double Y1, double X2, double Y2, double X3, double Y3) = 0;
};
// Quadratic B-splines arrive as their exact cubic pieces. A record that runs past its polygon, or a
// polygon shorter than its header, ends the walk.
void WalkNativeOutline(const uint8_t* Buffer, size_t Size, TNativeOutlineSink& Sink);

// The logical font selected into Dc; false when it has none.
bool GetSelectedLogFont(HDC Dc, LOGFONTW& LogFont);
// The em size in pixels of the font selected into Dc (the size GetGlyphOutlineW draws at); 0 when
// Dc has no font or its face cannot be read.
int32_t GetFontEmPixels(HDC Dc);

// A memory DC with a font made from a TFont selected into it; both are released at the end of the
// scope. Dc() is 0 when the font names nothing installed.
class TScopedFontDC {
 public:
  explicit TScopedFontDC(const TFont& Font);
  ~TScopedFontDC();
  TScopedFontDC(const TScopedFontDC&) = delete;
  TScopedFontDC& operator=(const TScopedFontDC&) = delete;
  HDC Dc() const { return font_ != 0 ? dc_ : 0; }
  HFONT Font() const { return font_; }

 private:
  HFONT font_ = 0;
  HDC dc_ = 0;
  HGDIOBJ old_ = 0;
};

// FIXED to double: the signed integer part plus the fraction over 65536.
double FixedToDouble(FIXED Value);
FIXED DoubleToFixed(double Value);

}  // namespace platform::gdi
