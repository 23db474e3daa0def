// Composite (Type0) fonts: read from a document (the descendant CIDFontType0 or CIDFontType2 font,
// the encoding CMap with its UCS2 companion, the widths, CIDToGIDMap and ToUnicode) to decode and
// measure strings; or new ones with Identity-H encoding whose objects are made from the metrics the
// font factory set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objlib/model/fonts/CMap.h"
#include "objlib/model/fonts/Font.h"

namespace objlib {

// CIDs FirstCID..LastCID have the width Width (text space per unit of font size).
struct TvnCIDWidthRange {
  uint16_t FirstCID = 0;
  uint16_t LastCID = 0;
  double Width = 0;
};

class TvnPDCIDFont : public TvnPDFont {
 public:
  // Reads ADict when it is given; a new font (no dictionary) waits for CreateFontDict.
  TvnPDCIDFont(TvnPDDocument* ADoc, const std::string& ABaseFont, const std::string& AName, TvnPDDictionary* ADict,
               TvnPDResource* AResources);
  ~TvnPDCIDFont() override;

  // Makes the objects of a new font (font, descendant, descriptor, empty ToUnicode); nothing when the
  // font has a dictionary.
  void CreateFontDict();
  void BuildDict() override { CreateFontDict(); }
  bool IsMultiByte() const override { return true; }
  // The CMap writes vertically (Identity-V, or a vertical predefined or embedded CMap).
  bool IsVertical() const override;
  // The code that starts at byte Index of Text: its advance by the CID's width, and as Value the
  // glyph (CIDFontType2 with a CIDToGIDMap: glyph 0 past the map's end), else the Unicode value
  // (ToUnicode of the code, else the UCS2 companion of the CID), else the CID.
  bool DecodeChar(const std::string& Text, size_t Index, TvnCharInfo& Info) override;
  // The horizontal width of a CID: the first range holding it, else DefaultWidth; 0 without a CMap or
  // with a vertical one.
  double GetWidth(uint32_t Code) const override { return GetCharWidth(uint16_t(Code)); }
  double GetCharWidth(uint16_t CID) const;
  // The CID a code maps to (0 when unmapped); the Unicode value of a code and its CID, -1 when
  // neither the font's ToUnicode nor the companion has one.
  uint32_t CIDOfCode(uint32_t Code) const;
  int64_t UnicodeOf(uint32_t Code, uint32_t CID) const;

  uint8_t Kind = 0;  // 7 CIDFontType0, 10 CIDFontType2; 0 when the descendant is unusable
  std::string UCS2Name;
  std::unique_ptr<TvnPDCMapParser> UnicodeMap;
  std::unique_ptr<TvnPDCMap> CMap;
  double DefaultWidth = 1.0;
  // The vertical advance of a CID without a W2 entry (DW2's -w1y / 1000).
  double DefaultWidthV = 1.0;
  std::vector<TvnCIDWidthRange> WidthRanges;
  std::vector<TvnCIDWidthRange> VerticalRanges;  // advances of vertical text, from W2
  std::vector<uint16_t> GlyphMap;

 private:
  void Load(TvnPDDictionary* FontDict);
  // Stride 1: W entries (widths); 3: W2 entries (w1y vx vy).
  static void ReadWidths(TvnPDArray* W, int32_t Stride, std::vector<TvnCIDWidthRange>& Ranges);
  // The width of the first range holding CID; Default when none does.
  static double RangeWidth(const std::vector<TvnCIDWidthRange>& Ranges, uint32_t CID, double Default);
};

// The Type0 font of a dictionary.
std::unique_ptr<TvnPDFont> CreateCIDFont(TvnPDDocument* ADoc, const std::string& ABaseFont, const std::string& AName,
                                         TvnPDDictionary* ADict, TvnPDResource* AResources);

}  // namespace objlib
