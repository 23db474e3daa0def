/*
 * Opens a font program with FreeType and derives descriptor values, a width table and text
 * measurements from it. The bytes come from a platform font's device context or from the caller;
 * both constructors then go through Open, which clears the old figures, opens the face and has
 * ReadFaceInfo fill in the new ones. The face reads FontData in place, so those bytes must stay
 * unchanged while it is open. Text measurement falls back to the platform when there is no face or
 * Scale is 0.
 */
#include "objlib/model/fonts/FontProcessor.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>

#include "platform/gdi/fonts/FontMetrics.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/graphics/Graphics.h"

namespace objlib {

// Several Windows names share one standard name, and the search stops at the first row that
// matches either column, so row order matters: "Helvetica" finds row 0 and "Helvetica-Bold" row 1.
// Adding rows means raising kStdFontMapCount.
const std::array<TvnStdFontMapEntry, kStdFontMapCount> StdFontMap = {{
    {"Arial", "Helvetica"},
    {"Arial,Bold", "Helvetica-Bold"},
    {"Arial,BoldItalic", "Helvetica-BoldOblique"},
    {"Arial,Italic", "Helvetica-Oblique"},
    {"Arial-Bold", "Helvetica-Bold"},
    {"Arial-BoldItalic", "Helvetica-BoldOblique"},
    {"Arial-BoldItalicMT", "Helvetica-BoldOblique"},
    {"Arial-BoldMT", "Helvetica-Bold"},
    {"Arial-Italic", "Helvetica-Oblique"},
    {"Arial-ItalicMT", "Helvetica-Oblique"},
    {"Helvetica-Compressed", "Helvetica"},
    {"ArialMT", "Helvetica"},
    {"CourierNew", "Courier"},
    {"CourierNew,Bold", "Courier-Bold"},
    {"CourierNew,BoldItalic", "Courier-BoldOblique"},
    {"CourierNew,Italic", "Courier-Oblique"},
    {"CourierNew-Bold", "Courier-Bold"},
    {"CourierNew-BoldItalic", "Courier-BoldOblique"},
    {"CourierNew-Italic", "Courier-Oblique"},
    {"CourierNewPS-BoldItalicMT", "Courier-BoldOblique"},
    {"CourierNewPS-BoldMT", "Courier-Bold"},
    {"CourierNewPS-ItalicMT", "Courier-Oblique"},
    {"CourierNewPSMT", "Courier"},
    {"Helvetica,Bold", "Helvetica-Bold"},
    {"Helvetica,BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica,Italic", "Helvetica-Oblique"},
    {"Helvetica-BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica-Italic", "Helvetica-Oblique"},
    {"Symbol,Bold", "Symbol"},
    {"Symbol,BoldItalic", "Symbol"},
    {"Symbol,Italic", "Symbol"},
    {"TimesNewRoman", "Times-Roman"},
    {"TimesNewRoman,Bold", "Times-Bold"},
    {"TimesNewRoman,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman,Italic", "Times-Italic"},
    {"TimesNewRoman-Bold", "Times-Bold"},
    {"TimesNewRoman-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman-Italic", "Times-Italic"},
    {"TimesNewRomanPS", "Times-Roman"},
    {"TimesNewRomanPS-Bold", "Times-Bold"},
    {"TimesNewRomanPS-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldMT", "Times-Bold"},
    {"TimesNewRomanPS-Italic", "Times-Italic"},
    {"TimesNewRomanPS-ItalicMT", "Times-Italic"},
    {"TimesNewRomanPSMT", "Times-Roman"},
    {"TimesNewRomanPSMT,Bold", "Times-Bold"},
    {"TimesNewRomanPSMT,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPSMT,Italic", "Times-Italic"},
}};

// The comparison is exact, including case and punctuation; -1 means that neither column holds the
// name.
int32_t FindStdFontMapRow(std::string_view Name) {
  for (int32_t I = 0; I < kStdFontMapCount; ++I)
    if (Name == StdFontMap[size_t(I)].WindowsName || Name == StdFontMap[size_t(I)].StandardName) return I;
  return -1;
}

namespace font_processor_detail {

// Round half to even, as the descriptor values have always been rounded.
double RoundEven(double V) { return std::nearbyint(V); }

// Sizes beyond this are no text size; FreeType's scaler refuses them anyway.
constexpr int32_t kMaxPointSize = 16384;

// Zero and negative sizes become 1, and 20000 becomes 16384. Only the FreeType scaler gets the
// clamped value; Size itself is unchanged.
int32_t ScalerSize(int32_t Size) { return std::clamp(Size, 1, kMaxPointSize); }

// Whole bytes a font handle's DC gives for a table, or nothing.
bool ReadTable(platform::gdi::HDC Dc, platform::gdi::DWORD Table, std::string& Out) {
  using namespace platform::gdi;
  // The first call, without a buffer, asks for the size; the second must deliver exactly that many
  // bytes. Out is assigned only on success, so a failed collection read leaves FontData empty for
  // the next attempt.
  const DWORD Size = GetFontData(Dc, Table, 0, nullptr, 0);
  if (Size == GDI_ERROR || Size == 0) return false;
  std::string Data(Size, '\0');
  if (GetFontData(Dc, Table, 0, Data.data(), Size) != Size) return false;
  Out = std::move(Data);
  return true;
}

}  // namespace font_processor_detail

using namespace font_processor_detail;

TvnFontProcessor::TvnFontProcessor(const platform::TFont& Font, uint8_t& Error) : Size(Font.GetSize()) {
  style_ = Font.Style;
  int32_t Index = 0;
  {
    platform::gdi::TScopedFontDC Dc(Font);
    if (Dc.Dc() != 0) {
      // The whole collection when the face lies in one, measured on the face's own index.
      if (ReadTable(Dc.Dc(), platform::gdi::TTCF_TABLE, FontData)) {
        std::string File;
        if (!platform::gdi::GetFontFile(Dc.Font(), File, Index)) Index = 0;
      } else {
        // Table 0 stands for the whole font file. The result can be ignored because the test for
        // empty FontData below catches a failure.
        ReadTable(Dc.Dc(), 0, FontData);
      }
    }
  }
  if (FontData.empty()) {
    // Kept for MeasureWithPlatform, which has to build the platform font again by name.
    FontName = Font.Name;
    error_ = fpeNoFontData;
  } else {
    error_ = Open(Index);
  }
  Error = error_;
}

TvnFontProcessor::TvnFontProcessor(std::string Data, int32_t FaceIndex, int32_t ASize, uint8_t& Error)
    : FontData(std::move(Data)), Size(ASize) {
  // Size is already set by the initializer list, as Open needs it to scale the face. Empty data
  // never reaches FreeType.
  error_ = FontData.empty() ? uint8_t(fpeNoFontData) : Open(FaceIndex);
  Error = error_;
}

TvnFontProcessor::~TvnFontProcessor() {
  // The face goes before its library, since closing the library also destroys its faces. FontData
  // outlives both, because members are destroyed after this body.
  if (face_ != nullptr) FT_Done_Face(face_);
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

uint8_t TvnFontProcessor::Open(int32_t Index) {
  if (FT_Init_FreeType(&library_) != 0) {
    library_ = nullptr;
    return fpeNoLibrary;
  }
  Reset();
  // FreeType takes a negative index as a query about the file, not as a face to load.
  if (Index < 0) return fpeBadFace;
  FT_Face Face = nullptr;
  // FreeType does not copy this buffer; changing or reallocating FontData would leave the open
  // face reading stale memory.
  if (FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(FontData.data()), FT_Long(FontData.size()), Index,
                         &Face) != 0)
    return fpeBadFace;
  face_ = Face;
  faceIndex_ = Index;
  ReadFaceInfo();
  return fpeNone;
}

// Runs before the face is opened, so a failure leaves zeros. Scale at 0 is also what sends the
// text measurements to the platform.
void TvnFontProcessor::Reset() {
  PostScriptName.clear();
  StyleName.clear();
  FamilyName.clear();
  Ascent = Descent = Height = Scale = 0;
  UnderlinePosition = UnderlineThickness = 0;
  FontBBox = {};
  MaxWidth = NumGlyphs = 0;
  CapHeight = StemV = 0;
  Flags = ItalicAngle = 0;
  CharmapEncoding = 0;
  Widths.clear();
}

void TvnFontProcessor::ReadFaceInfo() {
  FT_Face F = face_;
  if (const char* Name = FT_Get_Postscript_Name(F)) PostScriptName = Name;
  if (F->style_name != nullptr) StyleName = F->style_name;
  if (F->family_name != nullptr) FamilyName = F->family_name;
  FaceCount = int32_t(F->num_faces);
  // Bitmap-only faces have no usable em size; Scale stays 0 for them, and every division by it is
  // skipped.
  const bool Scalable = FT_IS_SCALABLE(F) && F->units_per_EM > 0;
  if (Scalable) {
    // Font units per thousandth of an em. With 2048 units per em Scale is 2.048, so an ascender of
    // 1854 becomes 905.
    Scale = F->units_per_EM / 1000.0;
    Ascent = RoundEven(F->ascender / Scale);
    Descent = RoundEven(F->descender / Scale);
    MaxWidth = int32_t(RoundEven(F->max_advance_width / Scale));
    FontBBox = {RoundEven(F->bbox.xMin / Scale), RoundEven(F->bbox.yMin / Scale), RoundEven(F->bbox.xMax / Scale),
                RoundEven(F->bbox.yMax / Scale)};
    Height = F->height;
    UnderlinePosition = F->underline_position / 64.0;
    UnderlineThickness = F->underline_thickness / 64.0;
    const auto* Os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(F, FT_SFNT_OS2));
    // Version 0xFFFF is FreeType's mark for an absent OS/2 table. Windows ascent and descent are
    // both positive and are added, say 1854 + 434 = 2288 font units; the fallback subtracts
    // because a descender is normally negative.
    cellHeight_ = Os2 != nullptr && Os2->version != 0xFFFF && Os2->usWinAscent + Os2->usWinDescent > 0
                      ? double(Os2->usWinAscent) + Os2->usWinDescent
                      : double(F->ascender) - F->descender;
    // Sizes are in 64ths of a point, and at 72 dpi a point is one pixel, so size 12 is passed as
    // 768.
    FT_Set_Char_Size(F, ScalerSize(Size) * 64, ScalerSize(Size) * 64, 72, 72);
  }
  if (F->charmap == nullptr && F->num_charmaps > 0) FT_Set_Charmap(F, F->charmaps[0]);
  // Remembered because FindGlyph later changes the selected charmap; GetCharBox uses this value to
  // stay with the same encoding.
  CharmapEncoding = F->charmap != nullptr ? uint32_t(F->charmap->encoding) : 0;
  NumGlyphs = int32_t(F->num_glyphs);
  if (!Scalable) return;

  // Each GetCharBox call overwrites GlyphBox, so the height of 'H' is taken before '1' is
  // measured. A face without a usable 'H' gives 0.
  CapHeight = GetCharBox('H') == fpeNone ? GlyphBox[3] - GlyphBox[1] : 0;
  StemV = GetCharBox('1') == fpeNone ? RoundEven(GlyphBox[2] / Scale - GlyphBox[0] / Scale)
                                     : RoundEven(0.15 * F->bbox.xMax / Scale);
  // The values match the descriptor flag bits in Font.h: 34 for a proportional face, 35 for a
  // fixed-width one.
  Flags = (FT_IS_FIXED_WIDTH(F) ? 1 : 0) + 2 + 32;
  ItalicAngle = 0;
  // Glyph 0 is the one drawn for missing characters; its unscaled advance is in font units and is
  // brought to thousandths of an em.
  if (FT_Load_Glyph(F, 0, FT_LOAD_NO_SCALE) == 0)
    missingWidth_ = int32_t(RoundEven(F->glyph->metrics.horiAdvance / Scale));
  BuildWidthTable();
}

// Tries the charmaps in file order and stops at the first that knows the code, leaving that map
// selected. On failure Glyph is 0, which BuildWidthTable uses as the missing glyph. The face must
// be open.
uint8_t TvnFontProcessor::FindGlyph(uint32_t Code, uint32_t& Glyph) {
  Glyph = 0;
  for (FT_Int I = 0; I < face_->num_charmaps; ++I) {
    // FreeType refuses to select a variation-sequence map: it maps no single character anyway.
    if (FT_Set_Charmap(face_, face_->charmaps[I]) != 0) continue;
    if ((Glyph = FT_Get_Char_Index(face_, Code)) != 0) return fpeNone;
  }
  return fpeNoGlyph;
}

uint8_t TvnFontProcessor::GetCharAdvance(uint32_t Code, int32_t& AdvanceX, int32_t& AdvanceY) {
  uint32_t Glyph = 0;
  if (const uint8_t E = FindGlyph(Code, Glyph)) return E;
  if (const FT_Error E = FT_Load_Glyph(face_, Glyph, FT_LOAD_DEFAULT)) return uint8_t(E);
  // Advances come in 64ths of a pixel and are rounded to whole pixels: 427 is about 6.67 and gives
  // 7. On an error the outputs are left untouched.
  AdvanceX = int32_t(RoundEven(face_->glyph->advance.x / 64.0));
  AdvanceY = int32_t(RoundEven(face_->glyph->advance.y / 64.0));
  return fpeNone;
}

uint8_t TvnFontProcessor::GetCharBox(uint32_t Code) {
  FT_UInt Glyph = 0;
  for (FT_Int I = 0; I < face_->num_charmaps && Glyph == 0; ++I) {
    FT_CharMap Map = face_->charmaps[I];
    // Unlike FindGlyph, only maps with the remembered encoding are searched; with an encoding of 0
    // every map qualifies.
    if (CharmapEncoding != 0 && uint32_t(Map->encoding) != CharmapEncoding) continue;
    if (FT_Set_Charmap(face_, Map) == 0) Glyph = FT_Get_Char_Index(face_, Code);
  }
  if (Glyph == 0) return fpeNoGlyph;
  if (const FT_Error E = FT_Load_Glyph(face_, Glyph, FT_LOAD_DEFAULT)) return uint8_t(E);
  // Bitmap glyphs have no outline to measure. On this and the earlier error returns GlyphBox keeps
  // its former contents.
  if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return fpeNotOutline;
  FT_BBox Box;
  // The control box also encloses off-curve points, so it can be larger than the drawn shape.
  // Edges are rounded outwards: xMin 70 gives 1 and xMax 400 gives 7.
  FT_Outline_Get_CBox(&face_->glyph->outline, &Box);
  // Whole pixels around the outline, as a grid-fitted control box.
  GlyphBox = {int32_t(std::floor(Box.xMin / 64.0)), int32_t(std::floor(Box.yMin / 64.0)),
              int32_t(std::ceil(Box.xMax / 64.0)), int32_t(std::ceil(Box.yMax / 64.0))};
  return fpeNone;
}

void TvnFontProcessor::BuildWidthTable() {
  FirstChar = 32;
  LastChar = 255;
  Widths.clear();
  for (uint32_t C = 32; C <= 255; ++C) {
    uint32_t Glyph = 0;
    FindGlyph(C, Glyph);
    if (FT_Load_Glyph(face_, Glyph, FT_LOAD_NO_SCALE) != 0) continue;
    // Widths is indexed by the character code itself, so entries 0 to 31 are zero. A glyph that
    // fails to load leaves a zero gap, or a shorter table when no later code loads, so the size
    // must be checked before indexing up to LastChar.
    Widths.resize(C + 1, 0.0);
    // An advance of 1139 units at 2048 per em gives 556. Codes without a glyph get the width of
    // glyph 0.
    Widths[C] = RoundEven(face_->glyph->metrics.horiAdvance / Scale);
  }
}

// Used when no scalable face is open. Returns pixels, or 0 when the platform cannot measure the
// text.
double TvnFontProcessor::MeasureWithPlatform(const std::u16string& Text, bool AHeight) {
  platform::TFont Font;
  Font.Name = FontName;
  Font.Style = style_;
  Font.SetSize(Size);
  platform::gdi::TScopedFontDC Dc(Font);
  platform::gdi::SIZE Extent;
  if (Dc.Dc() == 0 || !platform::gdi::GetTextExtentPoint32W(Dc.Dc(), Text.data(), int32_t(Text.size()), &Extent))
    return 0;
  return AHeight ? Extent.cy : Extent.cx;
}

double TvnFontProcessor::GetTextWidthW(const std::u16string& Text) {
  if (face_ == nullptr || Scale == 0) return MeasureWithPlatform(Text, false);
  double Width = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    uint32_t C = Text[I];
    // A valid surrogate pair becomes one code point and consumes both units: D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate is looked up as it stands.
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000)
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[++I] - 0xDC00u);
    int32_t X = 0, Y = 0;
    // Characters without a glyph add nothing. Each advance is already a whole number of pixels, so
    // the sum carries the rounding of each character, and no kerning is applied.
    if (GetCharAdvance(C, X, Y) == fpeNone) Width += X;
  }
  return Width;
}

double TvnFontProcessor::GetTextWidth(const std::string& Text) {
  std::u16string Wide;
  Wide.reserve(Text.size());
  // The cast to uint8_t prevents sign extension: byte 0xE9 becomes U+00E9, not U+FFE9.
  for (char C : Text) Wide += char16_t(uint8_t(C));
  return GetTextWidthW(Wide);
}

double TvnFontProcessor::GetTextHeight() {
  if (face_ == nullptr || Scale == 0) return MeasureWithPlatform(u"H", true);
  // Scales the cell height from font units to the text size without rounding: 2288 units at size
  // 12 and 2048 per em give about 13.41. The divisor cannot be 0 here, because Scale is nonzero
  // only when units_per_EM is positive.
  return cellHeight_ * Size / face_->units_per_EM;
}

}  // namespace objlib
