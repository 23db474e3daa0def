/*
 * Reads what fonts share from their dictionaries: descriptor values, the kind and place of the
 * embedded program, and the ToUnicode bytes. ReadFontDescriptor only records where the program
 * lies; GetFontFileStream decodes it on demand and keeps the result in FontData, where SetFontData
 * can also put one. BaseFont and FontType must be set before ReadFontDescriptor runs, since the
 * subset test reads the first and the choice of program kind starts from the second. The base
 * DecodeChar and GetWidth are neutral defaults for derived classes to override.
 */
#include "objlib/model/fonts/Font.h"

#include <algorithm>
#include <cmath>

#include "objlib/cos/file/StreamDecode.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/graphics/Matrix.h"
#include "platform/gdi/fonts/FontMetrics.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/graphics/Graphics.h"

namespace objlib {

namespace font_base_detail {

// A font program past this is no font a page could use; real CJK programs stay far below.
constexpr int64_t kMaxFontProgram = int64_t(64) << 20;

// An entry of the descriptor that names an embedded program: an indirect reference gives its
// number, a stream held directly is the program itself; anything else is no program.
struct TFontFileEntry {
  int32_t Num = 0, Gen = 0;
  TvnPDStream* Direct = nullptr;
  bool Valid() const { return Num > 0 || Direct != nullptr; }
};

// The raw entry is read because the object number itself is kept, so the stream can be fetched
// later. Num and Direct are never both set; a missing entry leaves both empty.
TFontFileEntry FontFileEntry(TvnPDDictionary* Descriptor, const char* Key) {
  TFontFileEntry E;
  TvnPDBaseObject* Raw = Descriptor->LookupRaw(Key);
  if (Raw == nullptr) return E;
  if (Raw->IsRef()) {
    E.Num = Raw->GetObjNum();
    E.Gen = Raw->GetGenNum();
  } else if (Raw->IsStream()) {
    E.Direct = static_cast<TvnPDStream*>(Raw);
  }
  return E;
}

// The kind an OpenType wrapper makes of a program kind; other kinds stay.
uint8_t OpenTypeKind(uint8_t Kind) {
  // The result depends on the kind known so far: ftCIDType0 becomes ftCIDType0COT, while ftType1C
  // or ftUnknown passes through unchanged.
  switch (Kind) {
    case ftTrueType:
      return ftTrueTypeOT;
    case ftType1:
      return ftType1COT;
    case ftCIDType0:
      return ftCIDType0COT;
    case ftCIDTrueType:
      return ftCIDTrueTypeOT;
    default:
      return Kind;
  }
}

}  // namespace font_base_detail

using namespace font_base_detail;

const char* FontTypeSubtype(uint8_t FontType) {
  // Indexed by TvnFontType, so the order must follow that enum. Slots 9 and 11 are empty, and a
  // value past the table also gives an empty string.
  static const char* const Names[] = {
      "",           "Type1",        "Type1C",        "Type1COT", "Type3",        "TrueType",
      "TrueTypeOT", "CIDFontType0", "CIDFontType0C", "",         "CIDFontType2", ""};
  return FontType < std::size(Names) ? Names[FontType] : "";
}

TvnPDFont::TvnPDFont(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDResource* AResources)
    : TvnPDElement(ADoc, ADict, nullptr), Resources(AResources), FontBBox(std::make_unique<TvnPDRect>(0, 0, 0, 0)) {}

// Defined here, where Matrix.h makes TvnPDMatrix complete; the header only declares it, and its
// unique_ptr cannot be destroyed without the full type.
TvnPDFont::~TvnPDFont() = default;

bool TvnPDFont::DecodeChar(const std::string& Text, size_t Index, TvnCharInfo& Info) {
  // The reset leaves BytesUsed at 1 even when false is returned, so a caller's loop still moves
  // on.
  Info = TvnCharInfo();
  return Index < Text.size();
}

double TvnPDFont::GetWidth(uint32_t) const { return 0; }

void TvnPDFont::ReadFontDescriptor(TvnPDDictionary* FontDict) {
  Flags = pdfSerif;
  MissingWidth = 0;
  // A subset name carries a six-character tag and a plus sign, as in "ABCDEF+Arial", where the
  // plus is at index 6. The characters of the tag are not checked.
  const bool Subset = BaseFont.size() > 6 && BaseFont[6] == '+';
  TvnPDDictionary* D = FontDict != nullptr ? AsDict(FontDict->Lookup("FontDescriptor")) : nullptr;
  if (D == nullptr) {
    EmbedState = esNotEmbedded;
    return;
  }
  if (TvnPDBaseObject* F = D->Lookup("Flags"); F != nullptr && F->IsInteger())
    Flags = static_cast<TvnPDInteger*>(F)->GetValue();
  if (TvnPDBaseObject* N = D->Lookup("FontName"); N != nullptr && N->IsName()) FontName = NameOf(N);

  bool Embedded = false;
  // The first valid entry wins, in the order FontFile, FontFile2, FontFile3. For the first two a
  // positive reference number is enough; the stream is not looked at until GetFontFileStream.
  TFontFileEntry Program = FontFileEntry(D, "FontFile");
  if (Program.Valid()) {
    Embedded = true;
    FontType = ftType1;
  } else if ((Program = FontFileEntry(D, "FontFile2")).Valid()) {
    Embedded = true;
    // The font dictionary's CID or simple nature survives: ftCIDType0 turns into ftCIDTrueType,
    // while a simple kind such as ftType1 turns into ftTrueType.
    if (FontType == ftCIDType0)
      FontType = ftCIDTrueType;
    else if (FontType != ftTrueType && FontType != ftCIDTrueType)
      FontType = ftTrueType;
  } else {
    // Unlike the other two keys, this one needs its stream now, because the stream's own Subtype
    // decides the kind.
    const TFontFileEntry Three = FontFileEntry(D, "FontFile3");
    TvnPDStream* S = Three.Direct;
    if (Three.Num > 0)
      if (TvnPDBaseObject* Obj = D->Lookup("FontFile3"); Obj != nullptr && Obj->IsStream())
        S = static_cast<TvnPDStream*>(Obj);
    if (S != nullptr) {
      Embedded = true;
      const std::string Sub = NameOf(S->GetDict() != nullptr ? S->GetDict()->Lookup("Subtype") : nullptr);
      bool Known = true;
      if (Sub == "Type1")
        FontType = ftType1;
      else if (Sub == "Type1C")
        FontType = ftType1C;
      else if (Sub == "TrueType")
        FontType = ftTrueType;
      else if (Sub == "CIDFontType0C")
        FontType = ftCIDType0C;
      else if (Sub == "OpenType")
        FontType = OpenTypeKind(FontType);
      else
        Known = false;
      // With an unknown Subtype, Program stays empty: EmbedState still says embedded, but
      // HasFontFile is false.
      if (Known) Program = Three;
    }
  }
  FontFileNum = Program.Num;
  FontFileGen = Program.Gen;
  FontFileDirect = Program.Direct;
  EmbedState = !Embedded ? esNotEmbedded : Subset ? esSubset : esEmbedded;

  if (TvnPDBaseObject* M = D->Lookup("MissingWidth"); M != nullptr && M->IsNumber()) {
    const double V = NumberOr(M, 0);
    // The clamp comes before the cast because converting a double outside the int32_t range is
    // undefined. Infinities and NaN give 0.
    MissingWidth = std::isfinite(V) ? int32_t(std::clamp(std::nearbyint(V), -1e9, 1e9)) : 0;
  }
  if (TvnPDBaseObject* A = D->Lookup("Ascent"); A != nullptr && A->IsNumber()) {
    const double V = NumberOr(A, 0);
    // Thousandths of an em become em units, so 905 gives 0.905. A zero leaves the earlier value in
    // place.
    if (V != 0) Ascent = V * 0.001;
  }
  if (TvnPDBaseObject* A = D->Lookup("Descent"); A != nullptr && A->IsNumber()) {
    const double V = NumberOr(A, 0);
    // The sign is forced, so both 212 and -212 give -0.212.
    if (V != 0) Descent = -std::fabs(V) * 0.001;
  }
  if (TvnPDArray* Box = AsArray(D->Lookup("FontBBox"))) FontBBox = TvnPDRect::CreateFromArray(Box);
}

const std::string* TvnPDFont::GetFontFileStream() {
  // Data from SetFontData or an earlier read takes precedence over the descriptor's program. A
  // failed read is not remembered, so the next call tries again.
  if (FontData) return FontData.get();
  TvnPDStream* S = FontFileDirect;
  if (S == nullptr && FontFileNum > 0 && Document != nullptr && Document->GetBaseDoc() != nullptr) {
    TvnPDBaseObject* Obj = Document->GetBaseDoc()->FetchObject(FontFileNum);
    if (Obj != nullptr && Obj->IsStream()) S = static_cast<TvnPDStream*>(Obj);
  }
  if (S == nullptr) return nullptr;
  std::string Data;
  const TvnDecodeStatus St = DecodeStreamData(*S, std::min(ObjlibLimits().MaxDecodedStreamSize, kMaxFontProgram), Data);
  // A program cut short or past the bound is no program: embedding half of one writes a broken font.
  if (St != TvnDecodeStatus::Decoded) return nullptr;
  Data.shrink_to_fit();
  FontData = std::make_unique<std::string>(std::move(Data));
  return FontData.get();
}

// Frees the previous bytes, so pointers obtained earlier from GetFontFileStream become invalid.
void TvnPDFont::SetFontData(const std::string& Data) { FontData = std::make_unique<std::string>(Data); }

const std::string* TvnPDFont::GetToUnicodeData() {
  if (!toUnicodeRead_) {
    // Set before the read, so an absent or unreadable stream is not tried again on later calls.
    toUnicodeRead_ = true;
    TvnPDBaseObject* T = Dict != nullptr ? Dict->Lookup("ToUnicode") : nullptr;
    if (T != nullptr && T->IsStream()) {
      std::string Data;
      const TvnDecodeStatus St = DecodeStreamData(*static_cast<TvnPDStream*>(T),
                                                  std::min(ObjlibLimits().MaxDecodedStreamSize, kMaxFontProgram), Data);
      // What decoded before damage still maps the codes it holds.
      if ((St == TvnDecodeStatus::Decoded || St == TvnDecodeStatus::Damaged) && !Data.empty()) {
        // The decoder reads in large blocks: kept for the font's life, the data gives back the rest.
        Data.shrink_to_fit();
        toUnicode_ = std::make_unique<std::string>(std::move(Data));
      }
    }
  }
  return toUnicode_.get();
}

void TvnPDFont::GetTextExtent(const std::string& Text, const std::string& FaceName, int32_t Size, uint8_t Style,
                              double& Width, double& Height) {
  // Zeroed first, so a missing device context or a failed measurement reports an extent of 0 by 0.
  Width = Height = 0;
  platform::TFont Font;
  Font.Name = FaceName;
  Font.Style = Style;
  Font.SetSize(Size);
  platform::gdi::TScopedFontDC Dc(Font);
  platform::gdi::SIZE Extent;
  if (Dc.Dc() == 0 || !platform::gdi::GetTextExtentPoint32A(Dc.Dc(), Text.data(), int32_t(Text.size()), &Extent))
    return;
  Width = Extent.cx;
  Height = Extent.cy;
}

}  // namespace objlib
