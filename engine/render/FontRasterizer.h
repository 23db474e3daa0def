// Font knowledge of the renderer: the built-in data (predefined CMaps, CID-to-Unicode tables, glyph
// list, standard encodings and widths, the dingbats font), the substitution of installed faces for
// fonts without a program, and the CMap, width and ToUnicode readers of the font collection.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Extra.h"
#include "engine/render/CMap.h"

namespace engine {

class TPDFObject;
class TPDFArray;
class TPDFStream;
class TPDFDocument;

// ====================================================================== generated built-in data

namespace fontdata {

struct TBuiltInResource {
  int32_t Id;
  int32_t Offset;
  int32_t Size;
};

// Made at build time from Debian packages; see tools/fontdata.
extern const unsigned char* const ResourceBlob;
extern const TBuiltInResource Resources[];
extern const int32_t ResourceCount;
extern const char* const LatinNames[229];
extern const uint16_t LatinUnicode[229];
extern const int16_t LatinCodes[4][229];  // Standard, MacRoman, WinAnsi, PDFDoc; -1 where absent
extern const int16_t LatinWidths[12][229];
extern const char* const SymbolNames[189];
extern const int16_t SymbolCodes[189];
extern const uint16_t SymbolUnicode[189];
extern const int16_t SymbolWidths[189];
extern const char* const MacExpertNames[165];  // the expert set, sorted
extern const uint8_t MacExpertCodes[165];
extern const int16_t DingbatsWidths[223];  // codes 32..254
extern const unsigned char HeiseiKakuGoWidthsData[];
extern const int32_t HeiseiKakuGoWidthsSize;

}  // namespace fontdata

// Resource numbers of the built-in data.
constexpr int32_t GlyphListResource = 15902;
constexpr int32_t DingbatsFontResource = 15903;

// Registers the built-in resources with the resource stand-in (once per process; later calls do
// nothing). The dingbats font is read from its data file beside the program on first use.
void RegisterBuiltInFontResources();
// The inflated bytes of a built-in RCDATA resource; empty when it is missing or does not inflate.
std::string ReadBuiltInResource(int32_t Id);
// Where the dingbats font file is looked for: beside the program, then in the build's data folder.
std::string DingbatsFontFileName();

// ====================================================================== glyph names and encodings

using TGlyphNames = std::array<std::string, 256>;
using TGlyphWidths = std::array<double, 256>;

struct TStandardFontMetrics {
  int32_t FontBBox[4];
  int32_t Ascent;
  int32_t Descent;
};
// Index 1..14 in the order of StandardFontNames; entry 0 is unused.
extern const TStandardFontMetrics StandardFontMetrics[15];
extern const char* const StandardFontNames[15];

// Unicode of a glyph name by the glyph list; "C" + decimal digits gives the number's low 16 bits; 0 else.
uint16_t GlyphNameToUnicode(const std::string& Name);
// 0 Standard, 1 MacRoman, 2 WinAnsi, 3 PDFDoc, 4 MacExpert, 5 Symbol; others give ".notdef".
void BaseEncodingNames(int32_t Encoding, TGlyphNames& Names);
void SymbolUnicodeNames(int32_t Encoding, TGlyphNames& Names);
void GlyphNamesToUnicode(const TGlyphNames& Names, std::array<std::u16string, 256>& Unicode);
// A number sets the code (rounded); a name is stored at the code when it is 0..255; the code advances.
void ApplyDifferences(TGlyphNames& Names, const TPDFArray* Differences);
void StandardWidthsByName(int32_t StandardFont, const TGlyphNames& Names, TGlyphWidths& Widths);
int32_t LatinGlyphIndex(const std::string& Name);  // 1..229, 0 when not Latin
void GlyphNameOfUnicode(uint16_t Unicode, std::string& Name);
// The inflated dingbats font program; empty when its data file is missing.
std::string GetDingbatsFontData();
// 932 Adobe-Japan1, 936 Adobe-GB1, 949 Adobe-Korea1, 950 Adobe-CNS1; nullptr for any other code page.
const TVPLWordPairList* LoadCIDToUnicodeTable(int32_t CodePage);

// Installed font families per Windows character set, sorted without case. The enumerator gives the
// face names of one character set in enumeration order; without one, the GDI stand-in enumerates them.
using TFontFamilyEnumerator = std::function<std::vector<std::string>(uint8_t Charset)>;
void SetFontFamilyEnumerator(TFontFamilyEnumerator Enumerator);  // also empties the cache
const TBriskPDFStringList& InstalledFontFamilies(uint8_t Charset);

// ====================================================================== substitution

// Descriptor flags read by the substitution.
constexpr int32_t pfFixedPitch = 1;
constexpr int32_t pfSerif = 2;
constexpr int32_t pfSymbolic = 4;
constexpr int32_t pfScript = 8;
constexpr int32_t pfItalic = 64;

// The system font the rasterizer of a substituted font is set up with.
struct TSubstituteFont {
  std::string Name;
  bool Bold = false;
  bool Italic = false;
  uint8_t Charset = 1;
};

// The last of the 14 standard name lists that holds Name followed by "*", 0 when none.
int32_t StandardFontIndex(const std::string& Name);
extern const char* const StandardFontSubstitutes[15];
// Face for a CID font without program: table A (Type 1 flavour) and table B (TrueType flavour).
std::string CIDFaceTableA(const std::string& FaceName, const std::string& Panose, int32_t Flags);
std::string CIDFaceTableB(const std::string& FaceName, const std::string& Panose, int32_t Flags, bool& Charset128);
// Installed face for FaceName (after cleaning and table S), with its style; Arial, Courier New or Times
// New Roman when no installed family fits.
TSubstituteFont SubstituteInstalledFont(const std::string& FaceName, int32_t Flags);
// The face of a CID font: Face or its native spellings when installed for Charset, else the general
// substitution when the charset has any family, else Face as it stands.
TSubstituteFont SelectCIDFace(const std::string& FaceName, int32_t Flags, uint8_t Charset, const std::string& Face);

// ====================================================================== font collection readers

struct TPDFToUnicodeRange {
  uint16_t Low = 0;
  uint16_t High = 0;
  std::vector<int32_t> Values;  // UTF-16 units
};
using TPDFToUnicodeRanges = std::vector<TPDFToUnicodeRange>;

struct TPDFVerticalMetric {
  int32_t First, Last, W1Y, VX, VY;
};

using TPDFResolveFunc = std::function<TPDFObject*(TPDFObject*)>;

// The CMap half of the font collection: the CMaps it keeps, shared by name, and the readers that the
// loader of composite and Unicode-mapped fonts uses.
class TPDFFontCollection {
 public:
  std::vector<std::unique_ptr<TVarnettePDFLibraryCMap>> CMaps;
  int32_t CMapCount = 0;

  TPDFFontCollection() = default;
  virtual ~TPDFFontCollection() = default;
  TPDFFontCollection(const TPDFFontCollection&) = delete;
  TPDFFontCollection& operator=(const TPDFFontCollection&) = delete;

  int32_t LoadPredefinedCMap(const std::string& Name);
  int32_t AddCMapFromText(const std::string& Name, const std::string& Text);
  int32_t MapCodeToCID(int32_t CMapIndex, int32_t Code) const;
  bool SplitCodesByCMap(int32_t CMapIndex, const std::string& Text, std::vector<uint16_t>& Codes) const;
  // Sets the collection's CMap for the name and the CID-to-Unicode table of its collection.
  int32_t CharsetForCMap(const std::string& CMapName, const std::string& CIDSystemInfo, int32_t& CMapIndex,
                         const TVPLWordPairList*& CodeMap);

  // Width entries "Default" and "CID:" + decimal, each with the width as its object.
  static void ParseWidthArray(const TPDFObject* W, int32_t DW, TBriskPDFStringList& CIDWidths,
                              const TPDFResolveFunc& Resolve = nullptr);
  static void LoadBuiltInWidths(int32_t DW, TBriskPDFStringList& CIDWidths);
  static void ReadVerticalMetrics(const TPDFObject* DW2, const TPDFObject* W2, int32_t& DW2Position,
                                  int32_t& DW2Advance, std::vector<TPDFVerticalMetric>& Metrics,
                                  const TPDFResolveFunc& Resolve = nullptr);
  static TPDFToUnicodeRanges ParseToUnicode(const std::string& Text, bool& OneByte);
  static void ApplyToUnicodeRanges(const TPDFToUnicodeRanges& Ranges, std::array<std::u16string, 256>& Unicode);
};

// An embedded font program of a loaded document, found through a font's descriptor.
struct TEmbeddedFontProgram {
  int32_t Object = 0;   // the program stream's object number
  std::string Entry;    // FontFile, FontFile2 or FontFile3
  std::string Subtype;  // of the font dictionary
  std::string BaseFont;
  TPDFStream* Stream = nullptr;  // owned by the document
};
// Every program once, by object number.
std::vector<TEmbeddedFontProgram> FindEmbeddedFontPrograms(TPDFDocument& Doc);

// The width a CID entry list gives (the object of its first entry with that key), or -1.
int32_t CIDWidthOf(const TBriskPDFStringList& CIDWidths, const std::string& Key);

}  // namespace engine
