// The 14 standard Type 1 fonts from built-in data, without any font file: widths by glyph name,
// ascent, descent, bounding box and built-in encoding; and the seven encoding vectors.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "objlib/model/document/Rect.h"
#include "pdfbase/fonts/FontData.h"

namespace objlib {

// The standard names, in the order the font factory consults them.
extern const std::array<const char*, 14> BuiltInFontNames;
// The index of an exact (case-sensitive) standard name in BuiltInFontNames; -1 for any other.
int32_t BuiltInFontIndex(const std::string& Name);

using pdfbase::fontdata::evExpert;
using pdfbase::fontdata::evMacExpert;
using pdfbase::fontdata::evMacRoman;
using pdfbase::fontdata::evStandard;
using pdfbase::fontdata::evSymbol;
using pdfbase::fontdata::evWinAnsi;
using pdfbase::fontdata::evZapfDingbats;
using pdfbase::fontdata::TEncodingVector;

// The glyph name of Code in an encoding vector; "" where the code has none.
inline const char* EncodingGlyphName(TEncodingVector Vector, uint8_t Code) {
  return pdfbase::fontdata::EncodingVectors[Vector][Code];
}
// All 256 names of an encoding vector.
std::array<std::string, 256> EncodingVectorNames(TEncodingVector Vector);

class TvnBuiltInFont : public TvnObject {
 public:
  // The font's width of a glyph in 1/1000 em; -1 for an empty name or one the font does not have.
  double GetWidth(const std::string& GlyphName) const;
  // Entry Index (0 .. WidthCount - 1) of the width table, ordered by glyph name.
  const char* GetWidthName(int32_t Index) const { return names_[Index]; }
  int32_t GetWidthValue(int32_t Index) const { return widths_[Index]; }

  std::string Name;
  double Ascent = 0;
  double Descent = 0;
  std::unique_ptr<TvnPDRect> FontBBox;
  int32_t WidthCount = 0;
  std::string EncodingName = "StandardEncoding";
  std::array<std::string, 256> Encoding;

 private:
  friend std::unique_ptr<TvnBuiltInFont> CreateBuiltInFont(const std::string& Name);
  const char* const* names_ = nullptr;
  const int16_t* widths_ = nullptr;
};

// The built-in font of an exact standard name; null for any other name. The caller owns it.
std::unique_ptr<TvnBuiltInFont> CreateBuiltInFont(const std::string& Name);

}  // namespace objlib
