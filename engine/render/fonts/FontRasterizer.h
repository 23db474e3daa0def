// Font knowledge of the renderer: the built-in data (predefined CMaps, CID-to-Unicode tables, glyph
// list, standard encodings and widths, the dingbats font), the substitution of installed faces for
// fonts without a program, and the CMap, width and ToUnicode readers of the font collection.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/objects/RefResolver.h"
#include "engine/core/text/Extra.h"
#include "engine/render/fonts/BuiltInResources.h"
#include "engine/render/fonts/CMap.h"
#include "engine/render/fonts/GlyphMaskCache.h"
#include "pdfbase/fonts/FontData.h"

namespace engine {

class TPDFObject;
class TPDFArray;
class TPDFStream;
class TPDFDocument;

// ====================================================================== generated built-in data

// Made at build time from Debian packages; see tools/fontdata.
namespace fontdata = pdfbase::fontdata;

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

// References followed in one look-up of a font's objects.
constexpr int32_t kFontReferenceChain = 32;

class TPDFFontRasterizer;
class TPDFDictionary;
class TPDFIndRef;

// One loaded font: what text showing needs to place and draw its glyphs.
class TPDFFontCollectionData {
 public:
  TPDFFontCollectionData();
  ~TPDFFontCollectionData();
  TPDFFontCollectionData& operator=(const TPDFFontCollectionData&) = delete;
  // A record of the same font for another collection: the rasterizer, widths and maps it read are
  // shared (they are not changed once the font is loaded), the rest copied.
  std::unique_ptr<TPDFFontCollectionData> Clone() const;

  int32_t Key = 0;  // object number of the font's reference, 0 for a direct dictionary
  TGlyphWidths Widths{};
  int32_t DW2Position = 880;
  int32_t DW2Advance = -1000;
  std::vector<TPDFVerticalMetric> W2;
  std::string FaceName;
  std::shared_ptr<TPDFFontRasterizer> Rasterizer;
  TGlyphNames GlyphNames;
  bool IsComposite = false;
  std::shared_ptr<TBriskPDFStringList> CIDWidths;
  double Ascent = 0, Descent = 0;
  int32_t FontBBox[4] = {0, 0, 0, 0};
  std::array<std::u16string, 256> Unicode;
  TPDFToUnicodeRanges ToUnicodeRanges;
  int32_t FirstChar = 0, LastChar = 0;
  // The CIDToGIDMap of a CIDFontType2 (owned, OwnsCodeMap) or the shared CID-to-Unicode table.
  const TVPLWordPairList* CodeMap = nullptr;
  bool OwnsCodeMap = false;
  // A CIDFontType0 whose embedded program is name-keyed (a plain or OpenType CFF without CIDs): its
  // glyphs are found by index, and CodeMap holds its CIDToGIDMap, applied to the CIDs its CMap gives.
  bool GlyphIndexByCID = false;
  bool EmbeddedCMap = false;
  int32_t CMapIndex = -1;
  std::shared_ptr<TVarnettePDFLibraryCMap> ToUnicodeCMap;
  bool OneByteCodes = false;
  std::string CMapName;
  std::string CIDSystemInfo;
  bool IdentityCID = false;
  std::string Panose;
  bool Embedded = false;
  bool Subset = false;
  std::string Subtype;
  // What the font dictionary names and which installed face stands in for a missing program (for
  // the developers' listing of a page's fonts).
  std::string BaseFont;
  std::string InstalledFamily;
  std::string InstalledFile;
  // Names the record in the collection's glyph masks, given on first use; 0 before. Records come
  // and go (direct fonts), so an address could be taken again by another font: a serial is not.
  // In a shared cache a font read whole is named by the digest of its dictionary and all it reaches
  // (MaskContent, made as it loads), so documents holding the same font find each other's masks.
  uint64_t MaskSerial = 0;
  uint64_t MaskCheck = 0;
  std::array<uint64_t, 2> MaskContent{};

  // The width of a CID entry ("CID:" + decimal, or "Default"), the first one listed; false when absent.
  bool FindCIDWidth(int32_t CID, int32_t& Width) const;
  bool DefaultCIDWidth(int32_t& Width) const;
  void IndexCIDWidths();
  // The value CodeMap holds for Key, 0 when absent (a read that shared tables allow).
  uint16_t CodeMapValue(uint16_t AKey) const;
  void SetOwnedCodeMap(std::unique_ptr<TVPLWordPairList> Map);

 private:
  TPDFFontCollectionData(const TPDFFontCollectionData&) = default;

  std::shared_ptr<TVPLWordPairList> ownCodeMap_;
  bool direct_ = false;             // loaded from a direct dictionary: never found by key
  std::vector<int32_t> cidWidths_;  // by CID, -1 where the list has none
  bool hasDefault_ = false;
  int32_t defaultWidth_ = 0;
  friend class TPDFFontCollection;
};

// Fonts read whole, kept by the digest of their dictionary and everything it reaches, for the
// documents one thread renders one after another (thumbnails of pages cut from one file): a font met
// again in a later document is taken from here instead of being read again. Used by one thread at a
// time; keeps at most MaxFonts records and starts afresh past them.
class TPDFSharedFontRecords {
 public:
  explicit TPDFSharedFontRecords(size_t MaxFonts = 96) : maxFonts_(MaxFonts) {}
  struct TEntry {
    std::unique_ptr<TPDFFontCollectionData> Record;
    bool PredefinedCMap = false;  // the record's CMap is a built-in one, found by its name
  };
  const TEntry* Find(const std::array<uint64_t, 2>& Digest) const;
  void Add(const std::array<uint64_t, 2>& Digest, TEntry Entry);
  size_t Count() const { return records_.size(); }
  // The SHA-256 digest of Bytes (a font program), worked out once: the same bytes met again, as
  // every later document holding the font brings them, are only compared with those kept. Keeps up to
  // a bound of bytes and starts afresh past it.
  std::array<uint8_t, 32> BytesDigest(std::string_view Bytes);
  // The content digest of a font by what the caller names it (see TPDFFontCollection::ShareFontRecords);
  // nil when it has not been noted.
  const std::array<uint64_t, 2>* SourceDigest(uint64_t Source) const;
  void NoteSource(uint64_t Source, const std::array<uint64_t, 2>& Digest);

 private:
  struct TKnownBytes {
    std::string Bytes;
    std::array<uint8_t, 32> Digest;
  };
  size_t maxFonts_;
  std::map<std::array<uint64_t, 2>, TEntry> records_;
  std::unordered_multimap<uint64_t, TKnownBytes> known_;  // by a key of their length and ends
  size_t knownBytes_ = 0;
  std::unordered_map<uint64_t, std::array<uint64_t, 2>> sources_;
};

// The fonts of a document: font dictionaries loaded into records once per object number, the CMaps
// they use, shared by name, and the readers that the loader of composite and Unicode-mapped fonts uses.
class TPDFFontCollection {
 public:
  std::vector<int32_t> Keys;      // sorted
  std::vector<int32_t> KeyIndex;  // index into Fonts of the record with that key
  std::vector<std::unique_ptr<TPDFFontCollectionData>> Fonts;
  TPDFRefResolver OnResolve;
  std::function<void(TPDFStream* Stream, TPDFObject* Reference)> OnBeforeDecode;
  std::function<void(TPDFStream* Stream, TPDFObject* Reference)> OnAfterDecode;
  TPDFFontCollectionData* Current = nullptr;
  bool CreateRasterizers = false;
  bool KeepSymbolicDifferences = false;
  bool UseSystemGlyphs = false;
  std::vector<std::unique_ptr<TVarnettePDFLibraryCMap>> CMaps;
  int32_t CMapCount = 0;
  // Where loading records the parts of fonts it could not read; nil records nothing.
  TPDFDiagnostics* Diagnostics = nullptr;
  // Bytes decoded from the streams of the fonts loaded (programs, maps, CMaps): what loading cost.
  int64_t DecodedBytes = 0;

  TPDFFontCollection();
  virtual ~TPDFFontCollection();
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
                              const TPDFRefResolver& Resolve = nullptr);
  static void LoadBuiltInWidths(int32_t DW, TBriskPDFStringList& CIDWidths);
  static void ReadVerticalMetrics(const TPDFObject* DW2, const TPDFObject* W2, int32_t& DW2Position,
                                  int32_t& DW2Advance, std::vector<TPDFVerticalMetric>& Metrics,
                                  const TPDFRefResolver& Resolve = nullptr);
  static TPDFToUnicodeRanges ParseToUnicode(const std::string& Text, bool& OneByte);
  static void ApplyToUnicodeRanges(const TPDFToUnicodeRanges& Ranges, std::array<std::u16string, 256>& Unicode);

  // ---- font records
  void SelectFont(TPDFIndRef* Ref);
  void SelectDirectFont(TPDFDictionary* Dict);
  void SelectFontByKey(int32_t Key);
  // Appends the record of FontObj (for a Type0 font, its descendant's record marked composite).
  // Nothing a damaged font raises leaves it: the record keeps what was read before the damage.
  void LoadFont(TPDFObject* FontObj, TPDFDictionary* Parent);
  int32_t FindFontKey(int32_t Key) const;
  void SplitCodes(const std::string& Text, std::vector<uint16_t>& Codes) const;
  void CodeToUnicode(int32_t Code, std::u16string& Text) const;
  // A direct font dictionary is loaded once: later selections of the same dictionary find its record.
  size_t DirectFontCount() const { return directFonts_.size(); }
  // Drops the records of direct font dictionaries, which only their render can select: a collection
  // kept across renders must not take a later dictionary at a freed one's address for one of them,
  // nor grow by a record per render. Records of indirect fonts stay.
  void ForgetDirectFonts();
  // The coverage masks of glyphs drawn from this collection's fonts, made on first use with
  // EngineLimits().MaxGlyphMaskBytes as its bound; and the names of Font in it (serial, check).
  TPDFGlyphMaskCache& GlyphMasks();
  void NameGlyphMaskFont(TPDFFontCollectionData& Font, TPDFGlyphMaskKey& Key);
  // Draws glyph masks from Cache, shared with the collections of other documents that the same
  // thread renders (a worker making thumbnails of many one-page documents cut from one file); call
  // before the first font loads. Fonts are then named in it by content.
  void ShareGlyphMasks(std::shared_ptr<TPDFGlyphMaskCache> Cache);
  // Takes fonts from Records that earlier documents of the same thread read, and leaves there the
  // ones it reads, fonts being named by their content; call before the first font loads. Where the
  // documents are cut from one file, Sources gives the number in that file of this document's
  // object Number when the document holds it as the file does (0 otherwise): a font met again under
  // the same number is then named by the content found the first time, without reading it again.
  // Every document given the same Records with Sources must be cut from the same file.
  void ShareFontRecords(std::shared_ptr<TPDFSharedFontRecords> Records,
                        std::function<int32_t(int32_t Number)> Sources = nullptr);

 private:
  std::vector<std::pair<const TPDFDictionary*, TPDFFontCollectionData*>> directFonts_;
  std::shared_ptr<TPDFGlyphMaskCache> glyphMasks_;
  bool sharedMasks_ = false;
  std::shared_ptr<TPDFSharedFontRecords> sharedRecords_;
  std::function<int32_t(int32_t Number)> sources_;
  // A record for FontObj from the shared records, appended to Fonts; false when there is none that
  // this collection would read the same way.
  bool TakeSharedRecord(TPDFObject* FontObj, const std::array<uint64_t, 2>& Digest);
  uint64_t lastMaskSerial_ = 0;
  // The digest of FontObj's dictionary and everything it reaches (streams by their bytes) into
  // Target; false, leaving it alone, past a bound of size or depth.
  bool DigestFontContent(TPDFObject* FontObj, std::array<uint64_t, 2>& Target) const;
  TPDFObject* Resolve(TPDFObject* Obj) const;
  // The first Count bytes only when Count is not negative (what a reader uses of a long stream).
  std::string DecodeStream(TPDFObject* Value, int64_t Count = -1);
  void LoadFontRecord(TPDFObject* FontObj, TPDFDictionary* Parent, int32_t Depth);
  void RebuildKeys();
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

// The character of each CID 0..354 of the "Adobe-Identity-0" fonts' standard Latin glyphs, -1 for none.
extern const std::array<int32_t, 355> CIDToUnicodeTable;
// The table's entry, -1 outside 0..354.
int32_t CIDToUnicode(int32_t CID);

// The width a CID entry list gives (the object of its first entry with that key), or -1.
int32_t CIDWidthOf(const TBriskPDFStringList& CIDWidths, const std::string& Key);

}  // namespace engine
