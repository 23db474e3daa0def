// Simple (single-byte) fonts of the model: read from a font dictionary (Type1, MMType1, Type1C,
// Type3, TrueType and unknown subtypes) with their encoding, glyph names, widths and Unicode values;
// or made from a font description to write text, with the standard fonts' built-in metrics or an
// installed font's measured through the font processor. Also the glyph list look-ups.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "objlib/model/fonts/Font.h"
#include "objlib/model/fonts/FontProcessor.h"

namespace platform {
class TFont;
}

namespace objlib {

class TvnFont;

// The Unicode value of a glyph name in the glyph list (Dingbats: the ITC Zapf Dingbats list, where
// the names "four" and "l" also give U+2714 and U+25CF); 0 when the list has no such name.
int32_t GlyphListLookup(const std::string& Name, bool Dingbats);
// The Symbol font's code of a Unicode value (through its glyph's name); 0 when it has none.
uint16_t UnicodeToSymbolCode(uint16_t Value);
// The platform font of Font's name, style and size: what its text is measured and embedded with.
platform::TFont PlatformFontOf(const TvnFont& Font);

// The platform face each standard font is shown with, in the order of the standard names.
extern const std::array<const char*, 14> StandardFontPlatformNames;

class TvnPD8bitFont : public TvnPDFont {
 public:
  // A simple font read from ADict.
  TvnPD8bitFont(TvnPDDocument* ADoc, uint8_t AFontType, const std::string& ABaseFont, const std::string& AName,
                TvnPDDictionary* ADict, TvnPDResource* AResources);
  // A font to write text with AFont in: a standard font's built-in metrics, or the installed font's
  // through a font processor (whose error becomes the document's).
  static std::unique_ptr<TvnPD8bitFont> CreateFromFont(TvnPDDocument* ADoc, const TvnFont& AFont,
                                                       TvnPDResource* AResources);
  ~TvnPD8bitFont() override;

  // Writes the descriptor and font dictionaries of a font made for writing (once).
  void BuildDict() override;
  void EmbedFontFile2(TvnPDDictionary* Descriptor, const std::string& Data);
  double GetWidth(uint32_t Code) const override { return Code < 256 ? Widths[Code] : 0; }
  bool DecodeChar(const std::string& Text, size_t Index, TvnCharInfo& Info) override;

  // Descriptor flags from the platform's text metrics of the font.
  static int32_t GetFontFlags(const platform::TFont& Font);
  // Points: a standard font's built-in widths (what readers draw it with), else through the font
  // processor when it has no error, else the platform's extent x 0.75.
  double GetTextWidth(const std::string& Text, const platform::TFont& Font);
  double GetTextHeight(const std::string& Text, const platform::TFont& Font);
  double GetCharSpacing(const std::string& Text, const platform::TFont& Font);
  // The codes Text is shown with, unescaped: Windows-1252 bytes, or for Symbol and ZapfDingbats the
  // code of each character's glyph in their built-in encoding (a character without one keeps its
  // Windows-1252 byte). Every writer of text in this font goes through it.
  std::string EncodeText(const std::u16string& Text) const;
  // The same for text held in Windows-1252 (field values, stamp titles, signature lines): the bytes
  // as they are unless the font has its own encoding.
  std::string EncodeAnsiText(std::string_view Text) const;

  std::array<std::string, 256> GlyphNames;
  bool HasEncodingTable = false;
  bool HasDifferences = false;
  bool IsMacRoman = false;
  std::array<double, 256> Widths{};
  std::array<double, 256> WriteWidths{};
  double UnderlinePosition = 0;
  double UnderlineThickness = 0;
  std::string WriteEncodingName;
  // A standard font made for writing: measured by its built-in widths.
  bool BuiltInWidths = false;
  // Symbol or ZapfDingbats, written as Type 1 in its own encoding.
  bool BuiltInEncoding = false;
  // With BuiltInEncoding: the code of each character the encoding has a glyph for.
  std::unordered_map<char16_t, uint8_t> OwnCodes;
  std::unique_ptr<TvnFontProcessor> FontProcessor;
  int32_t FirstChar = 0;
  int32_t LastChar = 255;

 private:
  TvnPD8bitFont(TvnPDDocument* ADoc, TvnPDResource* AResources);
  bool ProcessorUsable() const;
};

}  // namespace objlib
