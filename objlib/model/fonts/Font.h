// The base of the model's fonts: what every font of a resource dictionary has (its dictionary,
// resource name, program type, font descriptor values, embedded program) and the factory that makes
// the right font class of a font dictionary. Simple fonts and Type0 fonts derive from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objlib/model/document/Element.h"
#include "objlib/model/document/Rect.h"
#include "objlib/model/fonts/CMap.h"

namespace objlib {

class TvnPDMatrix;
class TvnPDResource;
class TvnPDStream;

// The font program kind; the Subtype a written font dictionary takes follows it.
enum TvnFontType : uint8_t {
  ftUnknown = 0,
  ftType1 = 1,
  ftType1C = 2,
  ftType1COT = 3,
  ftType3 = 4,
  ftTrueType = 5,
  ftTrueTypeOT = 6,
  ftCIDType0 = 7,
  ftCIDType0C = 8,
  ftCIDType0COT = 9,
  ftCIDTrueType = 10,
  ftCIDTrueTypeOT = 11,
};

// The Subtype written for a font type; empty for the kinds that have none.
const char* FontTypeSubtype(uint8_t FontType);

enum TvnEmbedState : uint8_t { esNotEmbedded = 0, esEmbedded = 1, esSubset = 2 };

// Font descriptor flag bits.
enum : int32_t {
  pdfFixedPitch = 1,
  pdfSerif = 2,
  pdfSymbolic = 4,
  pdfScript = 8,
  pdfNonsymbolic = 32,
  pdfItalic = 64,
  pdfForceBold = 262144,
};

// One character of a string as a font reads it. Advances are in text space per unit of font size.
struct TvnCharInfo {
  double AdvanceX = 0;
  double AdvanceY = 0;
  std::string GlyphName;  // simple fonts: the code's glyph name, when it has one
  uint32_t Code = 0;      // the code the bytes form (a byte, or a CMap code of one to four bytes)
  uint32_t Value = 0;     // simple fonts: the Unicode value (or the code); Type0: glyph, Unicode or CID
  int32_t BytesUsed = 1;
};

class TvnPDFont : public TvnPDElement {
 public:
  TvnPDFont(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDResource* AResources);
  ~TvnPDFont() override;

  // The font of a font dictionary: null for no dictionary or one without a Subtype name. Defined
  // in FontFactory.cpp, above the font classes it chooses among.
  static std::unique_ptr<TvnPDFont> CreateFont(TvnPDDocument* ADoc, TvnPDResource* AResources, TvnPDDictionary* ADict,
                                               const std::string& AName);

  // Writes the dictionaries of a font made for writing; nothing in the base.
  virtual void BuildDict() {}
  virtual bool IsMultiByte() const { return false; }
  virtual bool IsVertical() const { return false; }
  // The character that starts at byte Index (from 0) of Text; false when nothing could be read
  // there (Info.BytesUsed still says how far to move on).
  virtual bool DecodeChar(const std::string& Text, size_t Index, TvnCharInfo& Info);
  virtual double GetWidth(uint32_t Code) const;

  // Fills the descriptor fields from Dict's FontDescriptor (a Type0 font passes its descendant).
  void ReadFontDescriptor(TvnPDDictionary* FontDict);
  // The embedded program's decoded bytes, read once; null when nothing is embedded (or it cannot be
  // read) and nothing was set.
  const std::string* GetFontFileStream();
  void SetFontData(const std::string& Data);
  // The bytes of the ToUnicode stream, read once; null when the font has none.
  const std::string* GetToUnicodeData();
  void SetResourceName(const std::string& AName) { ResourceName = AName; }

  bool IsFixedPitch() const { return (Flags & pdfFixedPitch) != 0; }
  bool IsSerif() const { return (Flags & pdfSerif) != 0; }
  bool IsSymbolic() const { return (Flags & pdfSymbolic) != 0; }
  bool IsBold() const { return BoldOverride || (Flags & pdfForceBold) != 0; }
  bool IsItalic() const { return ItalicOverride || (Flags & pdfItalic) != 0; }
  // The extent of an 8-bit text (Windows-1252) in screen pixels, in a platform font of that name,
  // size (points) and style.
  static void GetTextExtent(const std::string& Text, const std::string& FaceName, int32_t Size, uint8_t Style,
                            double& Width, double& Height);
  bool NameIs(const std::string& Text) const { return ResourceName == Text; }
  bool HasFontFile() const { return FontFileNum > 0 || FontFileDirect != nullptr; }

  TvnPDResource* Resources;
  std::string BaseEncodingName;
  std::string ResourceName;
  uint8_t FontType = ftUnknown;
  std::unique_ptr<TvnPDMatrix> FontMatrix;
  double Descent = 0;
  std::unique_ptr<TvnPDRect> FontBBox;
  std::string FontName;
  std::unique_ptr<std::string> FontData;
  double Ascent = 0;
  int32_t Flags = pdfSerif;
  std::string BaseFont;
  int32_t MissingWidth = 0;
  // The embedded program: an indirect reference's number (0 when none), or a stream held directly.
  int32_t FontFileNum = 0;
  int32_t FontFileGen = 0;
  TvnPDStream* FontFileDirect = nullptr;
  bool BoldOverride = false;
  bool ItalicOverride = false;
  int32_t ItalicAngle = 0;
  double StemV = 0;
  std::string EncodingName;
  std::string SubstituteFace = "Arial Unicode MS";
  uint8_t EmbedState = esNotEmbedded;
  // The ToUnicode stream parsed (simple fonts parse it when they are read); null without one.
  std::unique_ptr<TvnPDCMapParser> ToUnicode;

 private:
  std::unique_ptr<std::string> toUnicode_;
  bool toUnicodeRead_ = false;
};

}  // namespace objlib
