/*
 * Reads a composite font from its dictionaries and turns the bytes of a string into codes,
 * advances and glyph or Unicode values; for a new font it makes the PDF objects instead. Load runs
 * from the constructor and fills the CMap, width ranges, glyph map and Unicode map that the
 * measuring and decoding methods rely on. It may stop early, and a font left without a CMap
 * decodes nothing and measures 0. CreateFontDict acts only while the font has no dictionary and
 * hands the objects it makes to the base document.
 */
#include "objlib/model/fonts/CIDFont.h"

#include <algorithm>
#include <cmath>

#include "objlib/cos/file/StreamDecode.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/FontValues.h"

namespace objlib {

namespace {

// A CIDToGIDMap holds two bytes per CID and CIDs end at 65535: anything past that maps nothing.
constexpr int64_t MaxGlyphMapBytes = int64_t(2) * 65536;
// A CMap or ToUnicode program past this is no program a font needs.
constexpr int64_t MaxCMapProgram = int64_t(64) << 20;

// A string's text; UTF-16 (with its byte order mark) as the 8-bit text of its units.
std::string TextOf(TvnPDBaseObject* Obj) {
  if (Obj == nullptr) return {};
  if (Obj->IsName()) return NameOf(Obj);
  if (Obj->IsInteger()) return std::to_string(static_cast<TvnPDInteger*>(Obj)->GetValue());
  if (!Obj->IsString()) return {};
  const std::string bytes = static_cast<TvnPDString*>(Obj)->GetValue();
  if (bytes.size() < 2 || uint8_t(bytes[0]) != 0xFE || uint8_t(bytes[1]) != 0xFF) return bytes;
  std::string text;
  // Keeps the low byte of each big-endian unit: FE FF 00 41 00 64 gives "Ad". An odd last byte is
  // dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(bytes[i + 1]);
  return text;
}

// A number as written: integers beyond 32 bits keep their value.
double WideNumber(TvnPDBaseObject* Obj) {
  if (Obj != nullptr && Obj->IsInteger()) return double(static_cast<TvnPDInteger*>(Obj)->GetValue64());
  return NumberOr(Obj, 0);
}

// A CID as a W array gives it: clamped to 0..65535.
uint16_t ClampCID(double Value) {
  // NaN would pass through the clamp, and converting it to an integer is undefined, so non-finite
  // values are settled first: plus infinity gives 65535, NaN and minus infinity give 0.
  if (!std::isfinite(Value)) return Value > 0 ? 65535 : 0;
  return uint16_t(std::clamp(std::floor(Value), 0.0, 65535.0));
}

// Decodes a stream up to the smaller of the general limit and the caller's. True may still mean
// partial data; false means no stream or one that cannot be decoded.
bool DecodedProgram(TvnPDBaseObject* Obj, int64_t Limit, std::string& Data) {
  if (Obj == nullptr || !Obj->IsStream()) return false;
  const TvnDecodeStatus status =
      DecodeStreamData(*static_cast<TvnPDStream*>(Obj), std::min(ObjlibLimits().MaxDecodedStreamSize, Limit), Data);
  // What decoded before damage (or up to the bound) still maps what it holds.
  return status != TvnDecodeStatus::Unsupported;
}

}  // namespace

std::unique_ptr<TvnPDFont> CreateCIDFont(TvnPDDocument* ADoc, const std::string& ABaseFont, const std::string& AName,
                                         TvnPDDictionary* ADict, TvnPDResource* AResources) {
  return std::make_unique<TvnPDCIDFont>(ADoc, ABaseFont, AName, ADict, AResources);
}

TvnPDCIDFont::TvnPDCIDFont(TvnPDDocument* ADoc, const std::string& ABaseFont, const std::string& AName,
                           TvnPDDictionary* ADict, TvnPDResource* AResources)
    : TvnPDFont(ADoc, ADict, AResources) {
  BaseFont = ABaseFont;
  ResourceName = AName;
  Ascent = 0.95;
  Descent = -0.35;
  if (ADict != nullptr) Load(ADict);
}

TvnPDCIDFont::~TvnPDCIDFont() = default;

void TvnPDCIDFont::Load(TvnPDDictionary* FontDict) {
  TvnPDArray* descendants = AsArray(FontDict->Lookup("DescendantFonts"));
  TvnPDDictionary* descendant =
      descendants != nullptr && descendants->GetCount() > 0 ? AsDict(descendants->Get(0)) : nullptr;
  // Returning here or at the checks below leaves CMap null, the state the other methods test for.
  if (descendant == nullptr) return;
  const std::string subtype = NameOf(descendant->Lookup("Subtype"));
  if (subtype == "CIDFontType0") {
    Kind = 7;
    FontType = ftCIDType0;
  } else if (subtype == "CIDFontType2") {
    Kind = 10;
    FontType = ftCIDTrueType;
  } else {
    return;
  }
  ReadFontDescriptor(descendant);

  TvnPDDictionary* info = AsDict(descendant->Lookup("CIDSystemInfo"));
  if (info == nullptr) return;
  // Registry "Adobe" and Ordering "Japan1" give "Adobe-Japan1-UCS2". The name must be ready before
  // the CMap is made, since both ways of making one take it.
  UCS2Name = TextOf(info->Lookup("Registry")) + "-" + TextOf(info->Lookup("Ordering")) + "-UCS2";

  TvnPDBaseObject* encoding = FontDict->Lookup("Encoding");
  if (encoding != nullptr && encoding->IsStream()) {
    EncodingName = "Custom";
    std::string program;
    if (DecodedProgram(encoding, MaxCMapProgram, program)) CMap = TvnPDCMap::CreateFromStream(program, UCS2Name);
  } else if (encoding != nullptr && encoding->IsName()) {
    // Only the built-in set: a name from the file never becomes a path.
    EncodingName = NameOf(encoding);
    CMap = TvnPDCMap::Load(EncodingName, UCS2Name);
  }
  // Without a CMap no code can be mapped to a CID, so the widths and maps below would have no use.
  if (!CMap) return;

  TvnPDBaseObject* dw = descendant->Lookup("DW");
  if (dw == nullptr) dw = descendant->Lookup("DW2");
  // Widths are given in thousandths of an em: 500 becomes 0.5. A value that is no number leaves
  // the field's 1.0.
  if (dw != nullptr && dw->IsNumber()) DefaultWidth = NumberOr(dw, 1000) / 1000;
  TvnPDBaseObject* w = descendant->Lookup("W");
  ReadWidths(AsArray(w != nullptr ? w : descendant->Lookup("W2")), 1, WidthRanges);

  // Vertical text advances by the vertical metrics (DW2 [vy w1y], W2 entries of w1y vx vy), which
  // the format gives downwards: their negated value, one em by default.
  if (TvnPDArray* dw2 = AsArray(descendant->Lookup("DW2")); dw2 != nullptr && dw2->GetCount() >= 2) {
    // For [880 -1000] the second entry gives -(-1000) / 1000 = 1, a positive advance.
    TvnPDBaseObject* w1y = dw2->Get(1);
    if (w1y != nullptr && w1y->IsNumber()) DefaultWidthV = -WideNumber(w1y) / 1000;
  }
  ReadWidths(AsArray(descendant->Lookup("W2")), 3, VerticalRanges);

  if (Kind == 10) {
    std::string map;
    if (DecodedProgram(descendant->Lookup("CIDToGIDMap"), MaxGlyphMapBytes, map)) {
      GlyphMap.reserve(map.size() / 2);
      // Each pair is one big-endian glyph number, and its position is the CID: bytes 01 2C at
      // offset 6 map CID 3 to glyph 300. An odd last byte is ignored.
      for (size_t i = 0; i + 1 < map.size(); i += 2)
        GlyphMap.push_back(uint16_t(uint8_t(map[i]) << 8 | uint8_t(map[i + 1])));
    }
  }

  if (const std::string* toUnicode = GetToUnicodeData()) UnicodeMap = std::make_unique<TvnPDCMapParser>(*toUnicode);
}

// Turns a width array into ranges, kept in array order because RangeWidth takes the first match.
// With Stride 1, [1 [500 600] 10 20 700] gives CID 1 a width of 0.5, CID 2 a width of 0.6 and CIDs
// 10 to 20 a width of 0.7.
void TvnPDCIDFont::ReadWidths(TvnPDArray* W, int32_t Stride, std::vector<TvnCIDWidthRange>& Ranges) {
  if (W == nullptr) return;
  // c_first c_last w ... gives one range; c [w ...] one CID per entry. Vertical entries are
  // w1y vx vy, of which the advance is -w1y.
  const double sign = Stride == 1 ? 1 : -1;
  const int32_t n = W->GetCount();
  // Null stands both for an index past the end and for an element that is no number, so a cut-off
  // entry fails the tests below.
  const auto number = [&](int32_t i) {
    TvnPDBaseObject* o = i < n ? W->Get(i) : nullptr;
    return o != nullptr && o->IsNumber() ? o : nullptr;
  };
  for (int32_t i = 0; i < n;) {
    TvnPDBaseObject* first = number(i);
    TvnPDBaseObject* second = i + 1 < n ? W->Get(i + 1) : nullptr;
    bool all = first != nullptr && second != nullptr && second->IsNumber();
    // The range form needs two CIDs and then Stride numbers: three numbers in a row for W, five
    // for W2.
    for (int32_t k = 2; all && k < 2 + Stride; ++k) all = number(i + k) != nullptr;
    if (all) {
      // Only the first number after the CIDs is used. For W2, 1 5 -1000 500 880 gives CIDs 1 to 5
      // an advance of 1.
      Ranges.push_back(
          {ClampCID(WideNumber(first)), ClampCID(WideNumber(second)), sign * WideNumber(number(i + 2)) / 1000});
      i += 2 + Stride;
    } else if (first != nullptr && second != nullptr && second->IsArray()) {
      TvnPDArray* widths = static_cast<TvnPDArray*>(second);
      // As a double the counter can step past 65535 and end the loop, where a 16-bit one would
      // wrap to 0. A negative start counts from 0.
      double cid = std::max(0.0, std::floor(WideNumber(first)));
      for (int32_t k = 0; k + Stride <= widths->GetCount() && cid <= 65535; k += Stride, ++cid) {
        TvnPDBaseObject* width = widths->Get(k);
        // An entry that is no number adds no range, but its CID is still counted, so the widths
        // after it stay with their own CIDs.
        if (width != nullptr && width->IsNumber())
          Ranges.push_back({ClampCID(cid), ClampCID(cid), sign * WideNumber(width) / 1000});
      }
      i += 2;
    } else {
      // Neither form fits here, so the scan moves on by one element and tries again, which lets it
      // pick up the entries after a malformed one.
      ++i;
    }
  }
}

bool TvnPDCIDFont::IsVertical() const { return CMap ? CMap->WMode == 1 : EncodingName == "Identity-V"; }

double TvnPDCIDFont::RangeWidth(const std::vector<TvnCIDWidthRange>& Ranges, uint32_t CID, double Default) {
  // Where ranges overlap, the one read first wins.
  for (const TvnCIDWidthRange& r : Ranges)
    if (r.FirstCID <= CID && CID <= r.LastCID) return r.Width;
  return Default;
}

double TvnPDCIDFont::GetCharWidth(uint16_t CID) const {
  if (!CMap || IsVertical()) return 0;
  return RangeWidth(WidthRanges, CID, DefaultWidth);
}

uint32_t TvnPDCIDFont::CIDOfCode(uint32_t Code) const {
  if (!CMap) return 0;
  // An identity CMap has no tables to search; the code is the CID.
  if (CMap->IsIdentity()) return Code;
  const int64_t cid = CMap->LookupCID(Code);
  return cid >= 0 && cid <= UINT32_MAX ? uint32_t(cid) : 0;
}

// The two sources have different keys: the font's own map is asked by code, the companion by CID.
// A code that the first does not hold still gets its chance in the second.
int64_t TvnPDCIDFont::UnicodeOf(uint32_t Code, uint32_t CID) const {
  if (UnicodeMap) {
    const int64_t value = UnicodeMap->Lookup(Code);
    if (value >= 0) return value;
  }
  if (CMap && CMap->GetUnicode() != nullptr) return CMap->GetUnicode()->Lookup(CID & 0xFFFF);
  return -1;
}

bool TvnPDCIDFont::DecodeChar(const std::string& Text, size_t Index, TvnCharInfo& Info) {
  // Clearing Info first keeps values of an earlier character from surviving a false return.
  Info = TvnCharInfo();
  if (!CMap || Index >= Text.size()) return false;
  const TvnCMapCode code = CMap->DecodeCode(Text, Index);
  Info.Code = code.Code;
  Info.BytesUsed = code.BytesUsed;
  // Widths follow the CID, whatever the value handed on.
  if (IsVertical()) {
    Info.AdvanceY = RangeWidth(VerticalRanges, code.CID, DefaultWidthV);
  } else {
    Info.AdvanceX = RangeWidth(WidthRanges, code.CID, DefaultWidth);
  }
  // A CIDToGIDMap given as a name is no stream, so GlyphMap stays empty and the value comes from
  // the Unicode lookup instead.
  if (Kind == 10 && !GlyphMap.empty()) {
    // A CID the map does not reach draws the missing glyph.
    Info.Value = code.CID < GlyphMap.size() ? GlyphMap[code.CID] : 0;
  } else {
    const int64_t unicode = UnicodeOf(code.Code, code.CID);
    Info.Value = unicode >= 0 ? uint32_t(unicode) : code.CID;
  }
  return true;
}

void TvnPDCIDFont::CreateFontDict() {
  if (Dict != nullptr || Document == nullptr || Document->GetBaseDoc() == nullptr) return;
  TvnPDBaseDoc* base = Document->GetBaseDoc();
  // All four numbers are taken before any object is built, because the objects refer to one
  // another by number.
  const int32_t fontNum = base->NewObjectNumber();
  const int32_t descendantNum = base->NewObjectNumber();
  const int32_t descriptorNum = base->NewObjectNumber();
  const int32_t toUnicodeNum = base->NewObjectNumber();

  auto font = std::make_unique<TvnPDDictionary>(base, fontNum, 0);
  font->Add("Type", NameValue("Font"));
  font->Add("Subtype", NameValue("Type0"));
  if (!ResourceName.empty()) font->Add("Name", NameValue(ResourceName));
  font->Add("BaseFont", NameValue(BaseFont));
  font->Add("Encoding", NameValue("Identity-H"));
  auto descendants = std::make_unique<TvnPDArray>(base);
  descendants->Add(std::make_unique<TvnPDIndirectRef>(descendantNum, 0));
  font->Add("DescendantFonts", std::move(descendants));
  font->Add("ToUnicode", std::make_unique<TvnPDIndirectRef>(toUnicodeNum, 0));

  auto descendant = std::make_unique<TvnPDDictionary>(base, descendantNum, 0);
  descendant->Add("Type", NameValue("Font"));
  descendant->Add("Subtype", NameValue("CIDFontType2"));
  descendant->Add("BaseFont", NameValue(BaseFont));
  // The width array is empty, so every CID takes the width in DW.
  descendant->Add("W", std::make_unique<TvnPDArray>(base));
  // One em, the default the format gives: an advance of 3.24 em would spread every glyph apart.
  descendant->Add("DW", IntegerValue(1000));
  descendant->Add("CIDToGIDMap", NameValue("Identity"));
  auto info = std::make_unique<TvnPDDictionary>(base);
  info->Add("Registry", std::make_unique<TvnPDString>("Adobe", false));
  info->Add("Ordering", std::make_unique<TvnPDString>("Identity", false));
  info->Add("Supplement", IntegerValue(0));
  descendant->Add("CIDSystemInfo", std::move(info));
  descendant->Add("FontDescriptor", std::make_unique<TvnPDIndirectRef>(descriptorNum, 0));

  auto descriptor = std::make_unique<TvnPDDictionary>(base, descriptorNum, 0);
  descriptor->Add("Type", NameValue("FontDescriptor"));
  descriptor->Add("FontName", NameValue(BaseFont));
  descriptor->Add("Flags", IntegerValue(Flags));
  descriptor->Add("Ascent", RealValue(Ascent));
  descriptor->Add("Descent", RealValue(Descent));
  descriptor->Add("MissingWidth", IntegerValue(MissingWidth));
  descriptor->Add("StemV", RealValue(StemV));
  descriptor->Add("ItalicAngle", IntegerValue(ItalicAngle));
  auto box = std::make_unique<TvnPDArray>(base);
  // FontBBox must not be null by this point.
  for (double v : {FontBBox->Left, FontBBox->Bottom, FontBBox->Right, FontBBox->Top}) box->Add(RealValue(v));
  descriptor->Add("FontBBox", std::move(box));

  // The ToUnicode stream starts without content; it is created now so that the font's reference to
  // it has a target.
  auto* bytes = new TvnMemoryStream;
  auto toUnicode =
      TvnPDStream::Create(TvnStreamRef::Adopt(bytes), std::make_shared<TvnPDDictionary>(base), toUnicodeNum, 0, false);

  // The pointer has to be taken before the move, after which font is null. Once Dict is set, a
  // second call returns at the top.
  Dict = font.get();
  base->AddNewObject(std::move(font));
  base->AddNewObject(std::move(descendant));
  base->AddNewObject(std::move(descriptor));
  base->AddNewObject(std::move(toUnicode));
}

}  // namespace objlib
