// The rasterizers of TrueType fonts: one over sfnt data (an embedded program, the built-in dingbats
// font or an installed font's file) that converts quadratic contours into cached shapes, and one
// that draws through the system's outlines of an installed font.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/fonts/GlyphRasterizer.h"
#include "engine/render/fonts/TrueTypeParser.h"
#include "platform/graphics/Graphics.h"

namespace engine {

class TPDFTrueTypeRasterizer2 : public TPDFFontRasterizer {
 public:
  bool Symbolic = false;
  std::unique_ptr<TPDFTrueTypeParser> Parser;
  TPDFGlyphCache GlyphCache;
  // The installed face LoadInstalledFont reads; the font collection names it.
  platform::TFont Font;
  bool HasCFF = false;
  // The installed font's bytes, kept only when they hold CFF outlines (for a CFF decoder).
  std::string FontData;
  bool IsZapfDingbats = false;

  TPDFTrueTypeRasterizer2();

  platform::TFont& GetFont() { return Font; }
  // Reads the installed font named by Font into Parser ("Arial" when it cannot be read).
  void LoadInstalledFont();
  // Widths[i] := the advance (1/1000 em) of the glyph the post table names Names[i], where found.
  void GetWidthsFromNames(const std::array<std::string, 256>& Names, std::array<double, 256>& Widths) const;
  void SetFontFlags(int32_t Flags) { Symbolic = (Flags & 4) == 4; }

  // False only when the font has no glyphs; a key that names no glyph draws nothing.
  bool RenderGlyph(double& X, double& Y, TPDFGenericCanvas& Device, const TPDFMatrix& Matrix,
                   const std::string& GlyphKey, bool Flag) override;
  double GetUnitScale() override { return 1.0; }

  // The glyph index a key names, -1 when none.
  int32_t FindGlyph(const std::string& Key) const;
  // The outline of a glyph in glyph units (1000 per em) appended to Shape.
  void ConvertGlyph(int32_t Glyph, TPDFGenericShape& Shape) const;

 private:
  struct TOutline;
  // A cmap subtable indexed for look-ups: the glyph of each code's first entry and of each low byte's.
  // Codes listed in rising order, as subtables list them, are searched in the record itself; only
  // others are gathered into a map.
  struct TCodeIndex {
    const TPDFTTEncodingRecord* Record = nullptr;
    bool Rising = false;
    std::unordered_map<uint32_t, int32_t> ByCode;
    std::array<int32_t, 256> ByLowByte;
    // The glyph of Code's first entry, -1 when none.
    int32_t GlyphOf(uint32_t Code) const;
  };
  // Built on first use per subtable; LoadInstalledFont empties it, as must any other reload of Parser.
  mutable std::unordered_map<int32_t, std::unique_ptr<TCodeIndex>> codeIndex_;
  const TCodeIndex* Subtable(uint16_t Platform, uint16_t Encoding) const;
  bool AppendGlyph(int32_t Glyph, TOutline& Out, std::vector<int32_t>& Active, int64_t& Budget) const;
};

class TPDFSimpleTrueTypeRasterizer : public TPDFFontRasterizer {
 public:
  platform::TFont Font;
  int32_t ScreenDPI = 96;

  // The device's own font of Font, made for the device PrepareDevice last saw (the device owns it);
  // nil until then.
  void* SystemFont = nullptr;

  TPDFSimpleTrueTypeRasterizer();

  platform::TFont& GetFont() { return Font; }
  // On a device that draws glyphs itself and that PrepareDevice prepared, a one-character key is
  // drawn by the device as that character of the font (other keys draw nothing) and true is returned. Elsewhere: true
  // when the key is "CID:" or "GID:" with a code above 0; the system's outline of that character is drawn at one em =
  // 1000 units.
  bool RenderGlyph(double& X, double& Y, TPDFGenericCanvas& Device, const TPDFMatrix& Matrix,
                   const std::string& GlyphKey, bool Flag) override;
  double GetUnitScale() override { return 1.0; }
  // On a device that draws glyphs itself: makes its font of Font, once per device.
  void PrepareDevice(TPDFGenericCanvas& Device) override;

 private:
  uint64_t systemFontDevice_ = 0;  // serial of the device SystemFont belongs to
};

// The Unicode value of a ZapfDingbats glyph name ("a20" gives 0x2714), 0 for other names.
uint16_t DingbatUnicode(const std::string& Name);

}  // namespace engine
