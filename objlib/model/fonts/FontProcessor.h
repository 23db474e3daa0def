// An installed font as the model writes it: its program bytes from the platform, and its metrics,
// descriptor flags and advance widths read through FreeType. One FreeType library and one face per
// processor, opened once on the font's own face (a face inside a collection keeps its index) and kept
// until the processor goes; nothing is shared between processors, so documents on different threads
// never meet here. Also the table of Windows and PostScript names of the standard fonts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class TFont;
}

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace objlib {

// A Windows or PostScript name and the standard Type 1 font it stands for.
struct TvnStdFontMapEntry {
  const char* WindowsName;
  const char* StandardName;
};

inline constexpr int32_t kStdFontMapCount = 49;
extern const std::array<TvnStdFontMapEntry, kStdFontMapCount> StdFontMap;

// The first row whose either column equals Name exactly (letter case counts); -1 when none.
int32_t FindStdFontMapRow(std::string_view Name);

// Error codes of a processor: FreeType's own codes pass through as they are.
enum : uint8_t {
  fpeNone = 0,
  fpeNoFontData = 24,  // the platform gave no font bytes
  fpeNoGlyph = 25,     // no glyph for a character
  fpeNotOutline = 26,  // the glyph is no outline
  fpeBadFace = 27,     // the face cannot be opened, or its index is past the faces of the data
  fpeNoLibrary = 33,   // FreeType cannot be initialised
};

class TvnFontProcessor {
 public:
  // The installed font that Font names, at Font's size in points. Error is 0 when the face is open;
  // 24 leaves the processor measuring through the platform's text extent.
  TvnFontProcessor(const platform::TFont& Font, uint8_t& Error);
  // Font bytes given directly (a file's whole content), face FaceIndex of them, at Size points.
  TvnFontProcessor(std::string Data, int32_t FaceIndex, int32_t Size, uint8_t& Error);
  ~TvnFontProcessor();
  TvnFontProcessor(const TvnFontProcessor&) = delete;
  TvnFontProcessor& operator=(const TvnFontProcessor&) = delete;

  // Points at Size: each character's hinted advance in whole points, summed; characters without a
  // glyph add nothing. Without a face, the platform's extent in screen pixels. The 8-bit form takes
  // each byte as its Unicode value.
  double GetTextWidth(const std::string& Text);
  double GetTextWidthW(const std::u16string& Text);
  // The cell height the platform gives at Size, in points: OS/2 winAscent + winDescent, else ascender
  // less descender. Without a face, the platform's cell height in screen pixels.
  double GetTextHeight();
  // The advance of glyph 0 in 1/1000 em.
  int32_t MissingWidth() const { return missingWidth_; }

  uint8_t GetError() const { return error_; }
  int32_t GetFaceIndex() const { return faceIndex_; }
  const std::string& GetFontData() const { return FontData; }

  double Ascent = 0;
  double Descent = 0;
  int32_t FaceCount = 0;
  std::string FontName;
  std::string FamilyName;
  std::string FontData;
  std::array<double, 4> FontBBox{};
  int32_t NumGlyphs = 0;
  double Height = 0;
  std::string PostScriptName;
  std::string StyleName;
  double UnderlinePosition = 0;
  double UnderlineThickness = 0;
  double Scale = 0;
  uint32_t CharmapEncoding = 0;
  std::vector<double> Widths;
  int32_t FirstChar = 32;
  int32_t LastChar = 255;
  double CapHeight = 0;
  double StemV = 0;
  int32_t MaxWidth = 0;
  int32_t ItalicAngle = 0;
  int32_t Flags = 0;
  int32_t Size = 0;
  std::array<int32_t, 4> GlyphBox{};

 private:
  uint8_t Open(int32_t Index);
  void Reset();
  void ReadFaceInfo();
  uint8_t FindGlyph(uint32_t Code, uint32_t& Glyph);
  uint8_t GetCharAdvance(uint32_t Code, int32_t& AdvanceX, int32_t& AdvanceY);
  uint8_t GetCharBox(uint32_t Code);
  void BuildWidthTable();
  double MeasureWithPlatform(const std::u16string& Text, bool Height);

  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
  uint8_t error_ = 0;
  int32_t faceIndex_ = 0;
  int32_t missingWidth_ = 0;
  double cellHeight_ = 0;  // in font units
  uint8_t style_ = 0;
};

}  // namespace objlib
