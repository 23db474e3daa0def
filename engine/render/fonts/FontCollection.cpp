// The font collection's records: loading a font dictionary into what text showing needs (glyph
// names, widths, Unicode, the code-to-CID machinery of composite fonts) and choosing the rasterizer
// that draws it: the embedded program, the built-in dingbats font or an installed face.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Encoding.h"
#include "engine/core/text/Extra.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/GlyphRasterizer.h"
#include "engine/render/fonts/RasterizerFactory.h"
#include "pdfbase/crypto/Digest.h"
#include "platform/crypto/Hash.h"

namespace engine {

namespace {

// NaN and infinities become 0. Other values are clamped to the int32_t range before the cast,
// because casting an out-of-range double is undefined behaviour. Under the default rounding mode
// ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
int32_t RoundedInt(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::nearbyint(v), -2147483648.0, 2147483647.0));
}

// A descriptor metric: the rounded number, or the exact value times 1000 when it rounds to at most 1
// in magnitude (fonts that give the ascent in ems).
double MetricValue(double v) {
  // An ascent of 0.75 rounds to 1 and becomes 750, while 718.4 rounds to 718 and is returned as
  // 718. The unrounded value is multiplied, so the fraction of a metric in ems is kept.
  const int32_t r = RoundedInt(v);
  return std::abs(r) <= 1 ? v * 1000 : r;
}

// Outside the valid results of EncodingIndex, where 0 already means StandardEncoding.
constexpr int32_t kEncodingNone = -1;

// The position in this list is the encoding number handed to BaseEncodingNames, so the order of
// the names must not change. Number 5, which the loader also uses, has no name here.
int32_t EncodingIndex(const std::string& Name) {
  static const char* const names[] = {"StandardEncoding", "MacRomanEncoding", "WinAnsiEncoding", "PDFDocEncoding",
                                      "MacExpertEncoding"};
  for (int32_t i = 0; i < 5; ++i)
    if (Name == names[i]) return i;
  return kEncodingNone;
}

// Adobe's Courier faces of the Identity collection go by the installed Courier's names.
void RenameCourierStd(std::string& FaceName) {
  // Names are compared whole and no replacement equals a later entry's left side, so the loop
  // needs no break and the order of the pairs does not matter.
  static const std::pair<const char*, const char*> names[] = {{"CourierStd-Bold", "Courier,Bold"},
                                                              {"CourierStd-BoldOblique", "Courier,BoldItalic"},
                                                              {"CourierStd-Oblique", "Courier,Italic"},
                                                              {"CourierStd", "Courier"}};
  for (const auto& [from, to] : names)
    if (FaceName == from) FaceName = to;
}

// The same "CID:" prefix is parsed back by IndexCIDWidths, so the two must agree on the format.
std::string CIDKeyOf(int32_t Code) { return "CID:" + std::to_string(Code); }

}  // namespace

// ============================================================================== CID to Unicode

namespace {

// The characters of the Adobe standard Latin CIDs that fonts of the "Adobe-Identity-0" collection use,
// as runs of consecutive CIDs and code points; -1 where a CID stands for no character.
struct TCIDRun {
  // Both ends are inclusive.
  int16_t First, Last;
  // The code point of First; later CIDs of the run count up from it.
  int32_t Value;
};
// The runs follow one another without a gap from CID 0 to 354. A CID left out would keep the 0 of
// the zeroed table and pass for a character instead of giving -1.
constexpr TCIDRun kCIDRuns[] = {
    {0, 0, -1},         {1, 7, 0x0020},     {8, 8, 0x2019},     {9, 64, 0x0028},    {65, 65, 0x2018},
    {66, 95, 0x0061},   {96, 98, 0x00A1},   {99, 99, -1},       {100, 100, 0x00A5}, {101, 101, 0x0192},
    {102, 102, 0x00A7}, {103, 103, 0x00A4}, {104, 104, 0x0027}, {105, 105, 0x201C}, {106, 106, -1},
    {107, 108, 0x2039}, {109, 110, -1},     {111, 111, 0x2013}, {112, 113, 0x2020}, {114, 114, 0x00B7},
    {115, 115, 0x00B6}, {116, 116, 0x2022}, {117, 117, 0x201A}, {118, 118, 0x201E}, {119, 119, 0x201D},
    {120, 120, 0x00BB}, {121, 121, 0x2026}, {122, 122, 0x2030}, {123, 123, 0x00BF}, {124, 124, 0x0060},
    {125, 125, 0x00B4}, {126, 126, 0x02C6}, {127, 127, 0x02DC}, {128, 128, 0x00AF}, {129, 130, -1},
    {131, 131, 0x00A8}, {132, 132, -1},     {133, 133, 0x00B8}, {134, 136, -1},     {137, 137, 0x2014},
    {138, 138, 0x00C6}, {139, 139, 0x00AA}, {140, 140, -1},     {141, 141, 0x00D8}, {142, 142, 0x0152},
    {143, 143, 0x00BA}, {144, 144, 0x00E6}, {145, 146, -1},     {147, 147, 0x00F8}, {148, 148, 0x0153},
    {149, 149, 0x00DF}, {150, 150, 0x00B9}, {151, 151, 0x00AC}, {152, 152, 0x00B5}, {153, 153, 0x2122},
    {154, 154, 0x00D0}, {155, 155, 0x00BD}, {156, 156, 0x00B1}, {157, 157, 0x00DE}, {158, 158, 0x00BC},
    {159, 159, 0x00F7}, {160, 160, 0x00A6}, {161, 161, 0x00B0}, {162, 162, 0x00FE}, {163, 163, 0x00BE},
    {164, 164, 0x00B2}, {165, 165, 0x00AE}, {166, 166, -1},     {167, 167, 0x00F0}, {168, 168, 0x00D7},
    {169, 169, 0x00B3}, {170, 170, 0x00A9}, {171, 172, 0x00C1}, {173, 173, 0x00C4}, {174, 174, 0x00C0},
    {175, 175, 0x00C5}, {176, 176, 0x00C3}, {177, 177, 0x00C7}, {178, 180, 0x00C9}, {181, 181, 0x00C8},
    {182, 184, 0x00CD}, {185, 185, 0x00CC}, {186, 186, 0x00D1}, {187, 188, 0x00D3}, {189, 189, 0x00D6},
    {190, 190, 0x00D2}, {191, 191, 0x00D5}, {192, 192, 0x0160}, {193, 195, 0x00DA}, {196, 196, 0x00D9},
    {197, 197, 0x00DD}, {198, 198, 0x0178}, {199, 199, 0x017D}, {200, 201, 0x00E1}, {202, 202, 0x00E4},
    {203, 203, 0x00E0}, {204, 204, 0x00E5}, {205, 205, 0x00E3}, {206, 206, 0x00E7}, {207, 209, 0x00E9},
    {210, 210, 0x00E8}, {211, 213, 0x00ED}, {214, 214, 0x00EC}, {215, 215, 0x00F1}, {216, 217, 0x00F3},
    {218, 218, 0x00F6}, {219, 219, 0x00F2}, {220, 220, 0x00F5}, {221, 221, 0x0161}, {222, 224, 0x00FA},
    {225, 225, 0x00F9}, {226, 226, 0x00FD}, {227, 227, 0x00FF}, {228, 228, 0x017E}, {229, 252, -1},
    {253, 253, 0x20AC}, {254, 329, -1},     {330, 330, 0x00AD}, {331, 353, -1},     {354, 354, 0x0020},
};

// Expands the runs into one slot per CID. In the run {9, 64, 0x0028}, CID 34 lies 25 past the
// start and gets 0x28 + 25 = 0x41, the letter A. A negative run value is copied as -1 and not
// counted up.
std::array<int32_t, 355> BuildCIDToUnicodeTable() {
  std::array<int32_t, 355> t{};
  for (const TCIDRun& run : kCIDRuns)
    for (int32_t cid = run.First; cid <= run.Last; ++cid)
      t[size_t(cid)] = run.Value < 0 ? -1 : run.Value + (cid - run.First);
  return t;
}

}  // namespace

// Filled during static initialization, so static initializers in other translation units cannot
// count on it being ready.
const std::array<int32_t, 355> CIDToUnicodeTable = BuildCIDToUnicodeTable();

// CIDs outside the table give the same -1 as CIDs that stand for no character, so callers test one
// value.
int32_t CIDToUnicode(int32_t CID) { return CID >= 0 && CID < 355 ? CIDToUnicodeTable[size_t(CID)] : -1; }

// ============================================================================== records

TPDFFontCollectionData::TPDFFontCollectionData() = default;
TPDFFontCollectionData::~TPDFFontCollectionData() = default;

// The copy is not ready for another collection as it stands: TakeSharedRecord still sets its key,
// CMap index and glyph mask fields for the document that takes it.
std::unique_ptr<TPDFFontCollectionData> TPDFFontCollectionData::Clone() const {
  return std::unique_ptr<TPDFFontCollectionData>(new TPDFFontCollectionData(*this));
}

// Turns the text-keyed width list into a vector indexed by CID, with -1 in the slots that have no
// entry. The index is a snapshot, so it has to be rebuilt after CIDWidths changes; ReadCIDWidths
// calls this right after filling the list.
void TPDFFontCollectionData::IndexCIDWidths() {
  cidWidths_.clear();
  hasDefault_ = false;
  if (!CIDWidths) return;
  // Look-ups take the first entry of a key, as a linear search of the list would.
  for (int32_t i = CIDWidths->GetCount() - 1; i >= 0; --i) {
    const std::string key = CIDWidths->GetString(i);
    // The list's object slot carries the width itself as an integer, not the address of an object,
    // and must not be dereferenced.
    const int32_t w = static_cast<int32_t>(reinterpret_cast<intptr_t>(CIDWidths->GetObject(i)));
    if (key == "Default") {
      hasDefault_ = true;
      defaultWidth_ = w;
    } else if (TextStartsWith(key, "CID:")) {
      const std::string digits = key.substr(4);
      // With one to five decimal digits std::stoi cannot throw, and its largest result, 99999, is
      // caught by the range check that follows.
      if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      const int32_t cid = std::stoi(digits);
      if (cid > 65535) continue;
      if (cidWidths_.size() <= size_t(cid)) cidWidths_.resize(size_t(cid) + 1, -1);
      // Overwrites what a later list entry stored. With CID:5 listed as 500 and then as 600, the
      // backward walk stores 600 first and 500 last, so 500 stands.
      cidWidths_[size_t(cid)] = w;
    }
  }
}

// Width is written on success and left alone otherwise, so a caller can tell a missing entry from
// a width of 0 and go on to DefaultCIDWidth.
bool TPDFFontCollectionData::FindCIDWidth(int32_t CID, int32_t& Width) const {
  if (CID < 0 || size_t(CID) >= cidWidths_.size() || cidWidths_[size_t(CID)] == -1) return false;
  Width = cidWidths_[size_t(CID)];
  return true;
}

bool TPDFFontCollectionData::DefaultCIDWidth(int32_t& Width) const {
  if (!hasDefault_) return false;
  Width = defaultWidth_;
  return true;
}

// CodeMap is a plain pointer that may refer either to this owned list or to a list held elsewhere,
// as in the branches that take one from CharsetForCMap. Setting all three members together keeps
// them consistent; a null Map clears them.
void TPDFFontCollectionData::SetOwnedCodeMap(std::unique_ptr<TVPLWordPairList> Map) {
  ownCodeMap_ = std::move(Map);
  CodeMap = ownCodeMap_.get();
  OwnsCodeMap = CodeMap != nullptr;
}

// A binary search, so the keys must be sorted in ascending order; ReadCIDWidths sorts its list
// before handing it over. An absent key and a missing map both give 0, the same as a key mapped to
// 0.
uint16_t TPDFFontCollectionData::CodeMapValue(uint16_t AKey) const {
  if (CodeMap == nullptr) return 0;
  const auto* keys = CodeMap->Keys.data();
  const auto* end = keys + CodeMap->Count;
  const auto* at = std::lower_bound(keys, end, AKey);
  return at != end && *at == AKey ? CodeMap->Values[size_t(at - keys)] : 0;
}

// ============================================================================== loader

namespace {

// Records a failure of font loading, naming Named (a reference, or an object that has a number).
void RecordFontFailure(const TPDFFontCollection& Fonts, TPDFFailureKind Kind, const TPDFObject* Named,
                       const std::string& What) {
  if (Fonts.Diagnostics == nullptr) return;
  int32_t number = 0, generation = 0;
  // A reference is named by its target's numbers even when the target itself cannot be resolved.
  // An object with neither a reference nor an ID is reported as 0 0.
  if (Named != nullptr && Named->IsIndRef()) {
    number = static_cast<const TPDFIndRef*>(Named)->RefNumber;
    generation = static_cast<const TPDFIndRef*>(Named)->RefGeneration;
  } else if (Named != nullptr && Named->HasObjectID) {
    number = Named->ObjectNumber;
    generation = Named->Generation;
  }
  Fonts.Diagnostics->AddFailure(Kind, number, generation, -1, What);
}

// The state of one LoadFont: the record being filled and what later steps read from earlier ones.
struct TFontLoader {
  TFontLoader(TPDFFontCollection& AFonts, std::function<TPDFObject*(TPDFObject*)> AResolve,
              std::function<std::string(TPDFObject*, int64_t)> ADecode)
      : Fonts(AFonts), Resolve(std::move(AResolve)), Decode(std::move(ADecode)) {}

  TPDFFontCollection& Fonts;
  std::function<TPDFObject*(TPDFObject*)> Resolve;
  // A stream's decoded bytes, the first Count only when Count is not negative.
  std::function<std::string(TPDFObject*, int64_t)> Decode;
  // Held by pointer, so references taken to the record stay valid when LoadFontRecord moves it
  // into the collection.
  std::unique_ptr<TPDFFontCollectionData> Record = std::make_unique<TPDFFontCollectionData>();
  TPDFDictionary* Dict = nullptr;
  TPDFDictionary* Descriptor = nullptr;
  TPDFArray* Differences = nullptr;
  // True from ReadEncoding until the differences are applied or set aside. They wait because the
  // base names under them can still be replaced by the embedded program's own encoding or by code
  // keys.
  bool DifferencesPending = false;
  bool SetAsideDifferences = false;  // symbolic TrueType: the Unicode step still reads them
  bool CodeKeyed = false;            // glyph names are "CID:" + code (symbolic TrueType)
  bool NameKeyedCIDProgram = false;  // a CIDFontType0 whose program finds glyphs by index
  std::string EncodingName;
  int32_t BaseEncoding = 0;
  int32_t Flags = 0;
  // Above 0 when Type1Branch recognized a standard font that has no descriptor. FallbackAndWidths
  // then takes that font's widths by glyph name.
  int32_t StandardIndex = 0;
  // The width of codes the dictionary gives none for; 0 without a descriptor entry.
  double MissingWidth = 0;

  // Records an embedded program (the descriptor's Entry) that gives no glyphs.
  void ProgramUnreadable(const char* Entry) const {
    if (Fonts.Diagnostics == nullptr) return;
    // Descriptor is used unchecked here, since both branches call this after finding one. The raw
    // entry is read, not the resolved one, because the reference carries the object number to
    // report.
    TPDFObject* raw = Descriptor->GetValue(Entry);
    RecordFontFailure(Fonts, TPDFFailureKind::DamagedInput, raw != nullptr && raw->IsIndRef() ? raw : Dict,
                      "font program " + std::string(Entry) + " of font " + Record->BaseFont +
                          " cannot be read; its text is drawn with a substitute face");
  }
  // A null dictionary gives null, so look-ups through an absent parent need no check.
  // ReadCIDSystem relies on this for a missing descriptor and for a font loaded without a Parent.
  TPDFObject* Value(TPDFDictionary* D, const char* Key) const {
    return D != nullptr ? Resolve(D->GetValue(Key)) : nullptr;
  }
  // A value of the wrong type reads as absent, so damaged entries take the same path as missing
  // ones. ArrayValue and NameValue do likewise, the latter with an empty string.
  TPDFDictionary* DictValue(TPDFDictionary* D, const char* Key) const {
    TPDFObject* o = Value(D, Key);
    return o != nullptr && o->IsDictionary() ? o->AsDictionary() : nullptr;
  }
  TPDFArray* ArrayValue(TPDFDictionary* D, const char* Key) const {
    TPDFObject* o = Value(D, Key);
    return o != nullptr && o->IsArray() ? o->AsArray() : nullptr;
  }
  std::string NameValue(TPDFDictionary* D, const char* Key) const {
    TPDFObject* o = Value(D, Key);
    return o != nullptr && o->IsName() ? o->AsName()->Text : std::string();
  }
  // V keeps its former value when the key is absent or is not a number, so callers preset their
  // default in it. An infinity or NaN gives false, although V has been written by then.
  bool NumberValue(TPDFDictionary* D, const char* Key, double& V) const {
    TPDFObject* o = Value(D, Key);
    if (o == nullptr || !o->IsNumeric()) return false;
    V = o->AsNumeric()->Value;
    return std::isfinite(V);
  }
  // Each corner is stored on its own, and one that is not a number keeps its earlier value.
  // ReadEncoding reads the font dictionary's box first; Type1Branch then reads the descriptor's
  // box over it.
  bool ReadBBox(TPDFDictionary* D) {
    TPDFArray* a = ArrayValue(D, "FontBBox");
    if (a == nullptr || a->GetCount() != 4) return false;
    for (int32_t i = 0; i < 4; ++i) {
      TPDFObject* o = Resolve(a->GetItem(i));
      if (o != nullptr && o->IsNumeric()) Record->FontBBox[i] = RoundedInt(o->AsNumeric()->Value);
    }
    return true;
  }

  // LoadFontRecord runs these steps in order, as later ones read what earlier ones left: defaults,
  // descriptor, encoding, then for CID fonts the CID system, then the branch of the subtype, and
  // the fallback with the widths last. The branches need CMapName and Flags to choose a face, and
  // the last step needs to know whether a rasterizer exists.
  void Defaults();
  void ReadDescriptor();
  void ReadEncoding();
  void ReadCIDSystem(TPDFDictionary* Parent);
  void Type1Branch();
  void TrueTypeBranch();
  // The program of a FontFile2 entry, decoded as far as an sfnt's tables reach.
  std::string DecodeTrueTypeProgram(TPDFObject* Value);
  void FallbackAndWidths();
  void ReadCIDWidths();
  void ReadSimpleWidths();
  void SelectCIDFaceFor(const std::string& Face, uint8_t Charset);
  // A simple font whose dictionary names no base encoding reads its codes through the program's own.
  void UseBuiltInEncoding(const TGlyphNames& BuiltIn) {
    // Replaces the whole name table before the pending Differences are applied, so these still
    // override single codes of the program's encoding.
    if (!EncodingName.empty() || Record->Subtype == "CIDFontType0" || Record->Subtype == "CIDFontType2") return;
    bool any = false;
    // A program that names nothing but .notdef leaves the base encoding in place, since taking its
    // table would lose every character name.
    for (const std::string& name : BuiltIn) any = any || (!name.empty() && name != ".notdef");
    if (any) Record->GlyphNames = BuiltIn;
  }
  void ReadAscentDescent();
};

// Values that hold when the dictionary says nothing. The vertical metrics 880 and -1000 are the
// PDF defaults for DW2, and a CMapIndex of -1 means no CMap, which the sharing of records tests
// for.
void TFontLoader::Defaults() {
  TPDFFontCollectionData& r = *Record;
  r.FaceName = "Arial";
  BaseEncodingNames(0, r.GlyphNames);
  r.DW2Position = 880;
  r.DW2Advance = -1000;
  r.CMapIndex = -1;
}

void TFontLoader::ReadDescriptor() {
  Descriptor = DictValue(Dict, "FontDescriptor");
  if (Descriptor == nullptr) return;
  if (double w = 0; NumberValue(Descriptor, "MissingWidth", w)) MissingWidth = w;
  // Gives all codes a width even if the font has no usable Widths array. ReadSimpleWidths fills
  // the table again when it has one.
  Record->Widths.fill(MissingWidth);
}

void TFontLoader::ReadEncoding() {
  TPDFObject* enc = Value(Dict, "Encoding");
  // An unknown name leaves BaseEncoding at StandardEncoding but is still remembered, and a
  // non-empty EncodingName keeps UseBuiltInEncoding from taking the program's own table.
  auto take = [&](const std::string& name) {
    EncodingName = name;
    if (const int32_t i = EncodingIndex(name); i != kEncodingNone) BaseEncoding = i;
  };
  if (enc != nullptr && enc->IsName()) {
    take(enc->AsName()->Text);
  } else if (enc != nullptr && enc->IsDictionary()) {
    // A dictionary without BaseEncoding leaves EncodingName empty, so its Differences can later
    // apply on top of the embedded program's encoding.
    const std::string base = NameValue(enc->AsDictionary(), "BaseEncoding");
    if (!base.empty()) take(base);
    Differences = ArrayValue(enc->AsDictionary(), "Differences");
    DifferencesPending = Differences != nullptr;
  }
  BaseEncodingNames(BaseEncoding, Record->GlyphNames);
  ReadBBox(Dict);
}

// Parent is the Type0 dictionary, which holds the Encoding of its descendant; when it is null no
// CMap is read.
void TFontLoader::ReadCIDSystem(TPDFDictionary* Parent) {
  TPDFFontCollectionData& r = *Record;
  if (TPDFDictionary* info = DictValue(Dict, "CIDSystemInfo")) {
    auto text = [&](const char* key) {
      TPDFObject* o = Value(info, key);
      return o != nullptr && o->IsString() ? o->AsString()->Value : std::string();
    };
    // The parts join to a string such as "Adobe-Identity-0", which the branches compare whole.
    // Without a Supplement the text ends in a dash and matches no such collection.
    std::string supplement;
    if (double s = 0; NumberValue(info, "Supplement", s)) supplement = std::to_string(RoundedInt(s));
    r.CIDSystemInfo = text("Registry") + "-" + text("Ordering") + "-" + supplement;
  }
  TPDFObject* enc = Value(Parent, "Encoding");
  if (enc != nullptr && enc->IsName()) {
    r.CMapName = enc->AsName()->Text;
  } else if (enc != nullptr && enc->IsStream()) {
    const std::string name = NameValue(enc->AsStream()->Dict, "CMapName");
    // The unresolved value is passed, because DecodeStream calls the collection's decode callbacks
    // for a reference and not for a stream handed over directly.
    const std::string text = Decode(Parent->GetValue("Encoding"), -1);
    r.CMapName = name;
    if (!name.empty()) {
      // The embedded CMap has to be registered before the look-up by name below can find it.
      // EmbeddedCMap also keeps this record from being shared with other documents, where the same
      // name may mean another CMap.
      Fonts.AddCMapFromText(name, text);
      r.EmbeddedCMap = true;
    }
  }
  if (!r.CMapName.empty()) r.CMapIndex = Fonts.LoadPredefinedCMap(r.CMapName);
  if (TPDFDictionary* style = DictValue(Descriptor, "Style")) {
    TPDFObject* p = Value(style, "Panose");
    if (p != nullptr && p->IsString()) r.Panose = p->AsString()->Value;
  }
}

void TFontLoader::ReadAscentDescent() {
  if (double v = 0; NumberValue(Descriptor, "Ascent", v)) Record->Ascent = MetricValue(v);
  if (double v = 0; NumberValue(Descriptor, "Descent", v)) Record->Descent = MetricValue(v);
}

// Replaces any rasterizer chosen before, so the last call of a load decides the face. Flags must
// have been read by then.
void TFontLoader::SelectCIDFaceFor(const std::string& Face, uint8_t Charset) {
  TPDFFontCollectionData& r = *Record;
  const TSubstituteFont font = SelectCIDFace(r.FaceName, Flags, Charset, Face);
  r.Rasterizer = MakeSystemFontRasterizer(font);
  r.InstalledFamily = font.Name;
}

// Without a descriptor the font is looked up among the standard ones by name. With one, the
// metrics and the embedded program come from it, and CID fonts that end up without a rasterizer
// get an installed face chosen from their CMap.
void TFontLoader::Type1Branch() {
  TPDFFontCollectionData& r = *Record;
  if (Descriptor == nullptr) {
    std::string name = r.FaceName;
    // Brings names such as "Arial-BoldMT" to "Arial-Bold" and "ArialMT" to "Arial" for the
    // look-up. Only the local copy is shortened, and FaceName keeps its text.
    if (TextEndsWith(name, "MT")) name.resize(name.size() - 2);
    if (const size_t at = name.find("MT-"); at != std::string::npos) name.erase(at, 3);
    StandardIndex = StandardFontIndex(name);
    if (StandardIndex > 0) {
      r.Ascent = StandardFontMetrics[StandardIndex].Ascent;
      r.Descent = StandardFontMetrics[StandardIndex].Descent;
      if (StandardIndex == 13) {
        // Number 5 cannot come from EncodingIndex, whose results end at 4. ReadUnicode and the
        // width step work from the names and number set here.
        BaseEncoding = 5;
        SymbolUnicodeNames(5, r.GlyphNames);
      }
      if (Fonts.CreateRasterizers) {
        if (StandardIndex == 14) {
          r.FaceName = "VRNDingbats";
          r.Rasterizer = MakeDingbatsRasterizer();
          r.InstalledFamily = "VRNDingbats";
          // The installed file is recorded along with the family, as for the installed faces
          // below.
          r.InstalledFile = DingbatsFontFileName();
        } else {
          r.FaceName = StandardFontSubstitutes[StandardIndex];
          const TSubstituteFont font = SubstituteInstalledFont(r.FaceName, Flags);
          r.Rasterizer = Fonts.UseSystemGlyphs ? MakeSystemFontRasterizer(font) : MakeInstalledRasterizer(font, false);
          r.InstalledFamily = font.Name;
          if (r.Rasterizer) r.InstalledFile = InstalledFontFile(*r.Rasterizer);
          // The result is not needed here: StandardIndex is above 0, so FallbackAndWidths sets
          // this font's widths from the standard tables whichever decoder draws it.
          UseInstalledCFF(r.Rasterizer);
        }
      }
    }
  } else {
    ReadAscentDescent();
    ReadBBox(Descriptor);
    if (double f = 0; NumberValue(Descriptor, "Flags", f)) Flags = RoundedInt(f);
    // A program the decoder rejects leaves the font to an installed face below.
    for (const char* entry : {"FontFile", "FontFile3"}) {
      TPDFObject* file = Value(Descriptor, entry);
      if (file == nullptr || !file->IsStream()) continue;
      // Marks the font as embedded as soon as the stream exists, before knowing whether it can be
      // read. The first program that loads is used; a second entry is then not decoded.
      r.Embedded = true;
      if (!Fonts.CreateRasterizers || r.Rasterizer) continue;
      TGlyphNames builtIn;
      r.Rasterizer = MakeType1Rasterizer(Fonts, file->AsStream(), entry, builtIn);
      if (r.Rasterizer)
        UseBuiltInEncoding(builtIn);
      else
        ProgramUnreadable(entry);
    }
    // ReadCIDWidths needs this to decide whether a CIDToGIDMap applies to a CFF program, so it has
    // to be settled before the widths are read.
    NameKeyedCIDProgram = r.Subtype == "CIDFontType0" && r.Rasterizer && IsNameKeyedProgram(*r.Rasterizer);
  }
  if (!r.Rasterizer && !r.CMapName.empty()) {
    // The local goes into CharsetForCMap and is read back after the call, so a code map chosen
    // there reaches the record. It is stored without SetOwnedCodeMap, since the record does not
    // own it.
    const TVPLWordPairList* codeMap = r.CodeMap;
    const uint8_t charset =
        static_cast<uint8_t>(Fonts.CharsetForCMap(r.CMapName, r.CIDSystemInfo, r.CMapIndex, codeMap));
    r.CodeMap = codeMap;
    SelectCIDFaceFor(CIDFaceTableA(r.FaceName, r.Panose, Flags), charset);
  }
  // An embedded program that loaded draws its own glyphs; only a font without one takes a face.
  if (r.Subtype == "CIDFontType0" && r.CIDSystemInfo == "Adobe-Identity-0" && !r.Rasterizer) {
    // Reached when the step above left no rasterizer, which includes a font without a CMap name.
    // The Courier rename has to come before the face is selected, because the selection goes by
    // FaceName.
    r.IdentityCID = true;
    RenameCourierStd(r.FaceName);
    const TVPLWordPairList* codeMap = r.CodeMap;
    const uint8_t charset =
        static_cast<uint8_t>(Fonts.CharsetForCMap(r.CMapName, r.CIDSystemInfo, r.CMapIndex, codeMap));
    r.CodeMap = codeMap;
    SelectCIDFaceFor(r.FaceName, charset);
  }
}

std::string TFontLoader::DecodeTrueTypeProgram(TPDFObject* Value) {
  // An upper limit on the decoded size that also holds when the table directory claims more.
  const int64_t Most = EngineLimits().MaxFontProgramSize;
  // Reads a big-endian number of up to four bytes. It does not check the range, so callers make
  // sure that the bytes from At on are there.
  const auto Big = [](const std::string& D, size_t At, size_t Bytes) {
    uint32_t V = 0;
    for (size_t I = 0; I < Bytes; ++I) V = V << 8 | uint8_t(D[At + I]);
    return V;
  };
  // An sfnt program ends where its last table does: what follows is never read, so not decoded.
  std::string head = Decode(Value, 12);
  const uint32_t version = head.size() == 12 ? Big(head, 0, 4) : 0;
  // Without a known sfnt version there is no directory to measure by, so the data is decoded up to
  // the limit. A Type 1 program in this slot comes this way, and TrueTypeBranch then recognizes it
  // by its text.
  if (version != 0x00010000 && version != 0x74727565 && version != 0x4F54544F) return Decode(Value, Most);
  // The table count is the two bytes at offset 4, and each directory entry takes 16 bytes after
  // the 12-byte header. Ten tables give 12 + 160 = 172.
  const int64_t directoryEnd = 12 + 16 * int64_t(Big(head, 4, 2));
  head = Decode(Value, directoryEnd);
  // The stream ends inside its own directory, so this is all the data there is.
  if (int64_t(head.size()) < directoryEnd) return head;
  int64_t end = directoryEnd;
  // A table's offset and length sit 8 and 12 bytes into its entry. They are added as 64-bit
  // values, since two large 32-bit ones would wrap. A last table at offset 40000 with length 500
  // sets the end at 40500. The table order in the directory does not matter, because the largest
  // end is kept.
  for (int64_t at = 12; at < directoryEnd; at += 16)
    end = std::max(end, int64_t(Big(head, size_t(at) + 8, 4)) + int64_t(Big(head, size_t(at) + 12, 4)));
  return Decode(Value, std::min(end, Most));
}

void TFontLoader::TrueTypeBranch() {
  TPDFFontCollectionData& r = *Record;
  // With no descriptor there is neither program nor metrics to read, and FallbackAndWidths picks
  // an installed face.
  if (Descriptor == nullptr) return;
  ReadAscentDescent();
  double capHeight = 0;
  NumberValue(Descriptor, "CapHeight", capHeight);
  // Repairs metrics that are absent or reversed by building the ascent from CapHeight. With both
  // at 0 and a CapHeight of 716, the ascent becomes 716 and the descent stays 0.
  if (r.Ascent < r.Descent || (r.Ascent == 0 && r.Descent == 0)) {
    r.Ascent = MetricValue(capHeight) - r.Ascent;
    r.Descent = -r.Descent;
  }
  if (double f = 0; NumberValue(Descriptor, "Flags", f)) Flags = RoundedInt(f);
  std::string tagFree = r.FaceName;
  // Drops a subset tag, so "ABCDEF+DFKaiShu" becomes "DFKaiShu". The size test keeps index 6 in
  // range and makes sure that a name remains after the plus sign.
  if (tagFree.size() > 7 && tagFree[6] == '+') tagFree = tagFree.substr(7, 99);

  std::string data;
  TPDFObject* file = Value(Descriptor, "FontFile2");
  if (file != nullptr && file->IsStream()) {
    // A load that creates no rasterizers has no use for the program, so the cost of decoding it is
    // avoided.
    if (!Fonts.CreateRasterizers) return;
    data = DecodeTrueTypeProgram(Descriptor->GetValue("FontFile2"));
    r.Embedded = true;
    if (data.empty()) ProgramUnreadable("FontFile2");
  }
  if (!data.empty()) {
    // A Type 1 program in a TrueType slot, or CFF outlines in sfnt data, go to the Type 1 decoder.
    bool hasCFF = data.substr(0, 100).find("!PS-AdobeFont") != std::string::npos;
    // The data is moved away here and must not be read afterwards, which is why the Type 1 path
    // below goes back to the stream. hasCFF is tested again after the call, because CFF outlines
    // found inside sfnt data also belong to the Type 1 decoder.
    if (!hasCFF) r.Rasterizer = MakeEmbeddedTrueTypeRasterizer(std::move(data), Flags, hasCFF);
    // A program without tables or glyphs would draw nothing: the font takes a substitute face below.
    if (!hasCFF && r.Rasterizer &&
        !EmbeddedTrueTypeReadable(*r.Rasterizer, r.Subtype != "CIDFontType2", (Flags & pfSymbolic) != 0))
      r.Rasterizer.reset();
    if (hasCFF) {
      TGlyphNames builtIn;
      r.Rasterizer = MakeType1Rasterizer(Fonts, file->AsStream(), "FontFile2", builtIn);
      if (r.Rasterizer) UseBuiltInEncoding(builtIn);
    } else if (r.Rasterizer && (Flags & pfSymbolic) != 0) {
      // A symbolic font selects glyphs by code, not by character name, so each code gets its own
      // key, such as "CID:65" for code 65.
      for (int32_t i = 0; i < 256; ++i) r.GlyphNames[size_t(i)] = CIDKeyOf(i);
      CodeKeyed = true;
      SetAsideDifferences = Differences != nullptr;
      // CodeKeyed stays set either way, so ReadUnicode still takes the characters from the
      // differences that were set aside.
      if (Fonts.KeepSymbolicDifferences && Differences != nullptr) ApplyDifferences(r.GlyphNames, Differences);
      // Otherwise FallbackAndWidths would write the differences over the code keys.
      DifferencesPending = false;
    }
    // Also reports a Type 1 or CFF program that failed to load. Empty data was reported above and
    // does not get here, so a program is reported once.
    if (!r.Rasterizer) ProgramUnreadable("FontFile2");
  }
  if (!r.Rasterizer && !r.CMapName.empty()) {
    bool charset128 = false;
    const std::string face = CIDFaceTableB(r.FaceName, r.Panose, Flags, charset128);
    const TVPLWordPairList* codeMap = r.CodeMap;
    const uint8_t charset =
        static_cast<uint8_t>(Fonts.CharsetForCMap(r.CMapName, r.CIDSystemInfo, r.CMapIndex, codeMap));
    r.CodeMap = codeMap;
    // The face table can ask for charset 128 itself, which then takes precedence over the charset
    // of the CMap.
    SelectCIDFaceFor(face, charset128 ? uint8_t(128) : charset);
    // The Identity collection chooses once more under the renamed face and replaces the rasterizer
    // made just above. The tag-free name is tested because FaceName may still carry a subset tag.
    if (r.Subtype == "CIDFontType2" && r.CIDSystemInfo == "Adobe-Identity-0") {
      r.IdentityCID = true;
      RenameCourierStd(r.FaceName);
      if (TextStartsWith(tagFree, "DFKaiShu")) r.FaceName = "DFKai-SB";
      SelectCIDFaceFor(r.FaceName, charset);
    }
  }
}

void TFontLoader::ReadCIDWidths() {
  TPDFFontCollectionData& r = *Record;
  // The default width that holds when DW is absent.
  double dw = 1000;
  NumberValue(Dict, "DW", dw);
  r.CIDWidths = std::make_unique<TBriskPDFStringList>();
  // Adapts the loader's resolver to the type that the array parsers take, so references inside W,
  // DW2 and W2 are followed too.
  const TPDFRefResolver resolve = [this](TPDFIndRef* Ref) { return Resolve(Ref); };
  if (r.Subtype == "CIDFontType0" && TextStartsWith(r.BaseFont, "HeiseiKakuGo-W5"))
    TPDFFontCollection::LoadBuiltInWidths(RoundedInt(dw), *r.CIDWidths);
  else
    TPDFFontCollection::ParseWidthArray(Dict->GetValue("W"), RoundedInt(dw), *r.CIDWidths, resolve);
  r.IndexCIDWidths();
  TPDFFontCollection::ReadVerticalMetrics(Dict->GetValue("DW2"), Dict->GetValue("W2"), r.DW2Position, r.DW2Advance,
                                          r.W2, resolve);
  // A CIDToGIDMap belongs to TrueType CID fonts; a CFF one carries it too when its program names its
  // glyphs instead of keying them by CID, and the map is then the only way from CID to glyph.
  if (r.Subtype != "CIDFontType2" && !NameKeyedCIDProgram) return;
  // From here on the subtype is CIDFontType2, or CIDFontType0 with a program that names its
  // glyphs.
  TPDFObject* map = Value(Dict, "CIDToGIDMap");
  if (map != nullptr && map->IsStream()) {
    // Two bytes for each of the 65,536 CIDs: anything beyond is never read.
    const std::string data = Decode(Dict->GetValue("CIDToGIDMap"), 2 * 65536);
    auto list = std::make_unique<TVPLWordPairList>();
    // Each glyph index is a big-endian pair at twice its CID: bytes 00 2A at offset 10 map CID 5
    // to glyph 42. An odd last byte is dropped. The decode limit keeps i within 16 bits, so the
    // cast loses nothing.
    const size_t n = data.size() / 2;
    for (size_t i = 0; i < n; ++i)
      list->Add(static_cast<uint16_t>(i), static_cast<uint16_t>(uint8_t(data[2 * i]) << 8 | uint8_t(data[2 * i + 1])));
    // CodeMapValue searches by halving and needs the keys in order.
    list->Sort();
    r.SetOwnedCodeMap(std::move(list));
    // For a CFF program the mapped value is a glyph index and not a CID, and the record has to say
    // so.
    r.GlyphIndexByCID = r.Subtype == "CIDFontType0";
  } else if (map != nullptr && map->IsName() && r.CMapName.empty() && r.Subtype == "CIDFontType2") {
    // Runs after the face was chosen and fills in the name alone: CMapIndex keeps the value it got
    // in ReadCIDSystem.
    r.CMapName = map->AsName()->Text;
  }
}

// Needs FirstChar, LastChar and Widths together. If one is missing, the widths set earlier remain,
// from the installed face, the standard tables or MissingWidth.
void TFontLoader::ReadSimpleWidths() {
  TPDFFontCollectionData& r = *Record;
  double first = 0, last = 0;
  const bool hasFirst = NumberValue(Dict, "FirstChar", first);
  const bool hasLast = NumberValue(Dict, "LastChar", last);
  if (hasFirst) r.FirstChar = RoundedInt(first);
  if (hasLast) r.LastChar = RoundedInt(last);
  TPDFArray* widths = ArrayValue(Dict, "Widths");
  if (!hasFirst || !hasLast || widths == nullptr) return;
  // Clears widths left by an earlier step, so codes outside the array get MissingWidth and not a
  // substitute face's width.
  r.Widths.fill(MissingWidth);
  // The table has 256 slots, whatever LastChar claims.
  const int32_t lastCode = std::min(r.LastChar, 255);
  for (int32_t i = 0; i < widths->GetCount(); ++i) {
    // Added in 64 bits, since FirstChar may be close to the largest int32_t. With FirstChar 32,
    // item 33 is the width of code 65. Codes below 0 are skipped, not treated as the end, because
    // later items may still reach 0.
    const int64_t code = int64_t(r.FirstChar) + i;
    if (code > lastCode) break;
    if (code < 0) continue;
    TPDFObject* o = Resolve(widths->GetItem(i));
    // An item that is not a finite number gives 0, not MissingWidth.
    const double w = o != nullptr && o->IsNumeric() ? o->AsNumeric()->Value : 0;
    r.Widths[size_t(code)] = std::isfinite(w) ? w : 0;
  }
}

// The order sets which width wins: those of an installed face come first, then the standard
// tables, then the dictionary's own. Differences go in before any look-up by glyph name.
void TFontLoader::FallbackAndWidths() {
  TPDFFontCollectionData& r = *Record;
  if (Fonts.CreateRasterizers && !r.Rasterizer && r.Subtype != "Type0") {
    const bool zapf = r.BaseFont == "ZapfDingbats";
    TSubstituteFont font = SubstituteInstalledFont(r.FaceName, Flags);
    if (zapf) font.Name = "Symbol";
    r.Rasterizer = MakeInstalledRasterizer(font, zapf);
    r.InstalledFamily = font.Name;
    if (r.Rasterizer) r.InstalledFile = InstalledFontFile(*r.Rasterizer);
    // A CFF face draws through the Type 1 decoder; its widths stay those the dictionary gives.
    if (r.Rasterizer && !UseInstalledCFF(r.Rasterizer)) {
      // The installed face is asked for widths by glyph name, so the names have to be final first.
      if (DifferencesPending) ApplyDifferences(r.GlyphNames, Differences);
      DifferencesPending = false;
      WidthsFromInstalledFont(*r.Rasterizer, r.GlyphNames, r.Widths);
    }
  }
  if (DifferencesPending) ApplyDifferences(r.GlyphNames, Differences);
  DifferencesPending = false;
  if (StandardIndex > 0) {
    if (StandardIndex == 13) {
      // The record's names for this font come from SymbolUnicodeNames, so the width table gets its
      // own list in encoding 5, with the same differences applied to it.
      TGlyphNames names;
      BaseEncodingNames(5, names);
      if (Differences != nullptr) ApplyDifferences(names, Differences);
      StandardWidthsByName(13, names, r.Widths);
    } else {
      StandardWidthsByName(StandardIndex, r.GlyphNames, r.Widths);
    }
  }
  if (r.Subtype == "CIDFontType0" || r.Subtype == "CIDFontType2")
    ReadCIDWidths();
  else
    ReadSimpleWidths();
}

// The Unicode step, for the record Target of the dictionary D (a Type0 font's or a simple font's).
void ReadUnicode(TFontLoader& L, TPDFDictionary* D, TPDFFontCollectionData& Target, bool CodeKeyed) {
  // Both forms are kept: the resolved value tells a stream from a name, and the raw one lets
  // DecodeStream see the reference.
  TPDFObject* raw = D->GetValue("ToUnicode");
  TPDFObject* value = L.Resolve(raw);
  std::string text;
  bool fromStream = false;
  if (value != nullptr && value->IsStream()) {
    text = L.Decode(raw, -1);
    fromStream = true;
  } else if (value != nullptr && value->IsName()) {
    text = value->AsName()->Text;
  }
  if (!text.empty()) {
    if (CodeKeyed && !fromStream) {
      // A ToUnicode given as a name on a font keyed by codes is treated as the identity: each code
      // is its own character.
      Target.ToUnicodeCMap = std::make_unique<TVarnettePDFLibraryCMap>();
      Target.ToUnicodeCMap->SetIdentity();
    } else {
      Target.ToUnicodeCMap = ParseCMapText("", text);
    }
    bool oneByte = false;
    Target.ToUnicodeRanges = TPDFFontCollection::ParseToUnicode(text, oneByte);
    // The flag is raised here but not lowered, so one already set from the font's CMap survives a
    // ToUnicode map without one-byte codes.
    if (!Target.OneByteCodes) Target.OneByteCodes = oneByte;
    // Glyph names give the first answer and the ranges then overwrite the codes they cover, so
    // codes missing from the map keep the character of their name.
    GlyphNamesToUnicode(Target.GlyphNames, Target.Unicode);
    TPDFFontCollection::ApplyToUnicodeRanges(Target.ToUnicodeRanges, Target.Unicode);
  } else if (CodeKeyed && L.SetAsideDifferences) {
    // The record's own names are code keys such as "CID:65" and tell nothing about characters, so
    // a second table is built from the base encoding and the differences set aside.
    TGlyphNames names;
    BaseEncodingNames(L.BaseEncoding, names);
    ApplyDifferences(names, L.Differences);
    GlyphNamesToUnicode(names, Target.Unicode);
  } else {
    GlyphNamesToUnicode(Target.GlyphNames, Target.Unicode);
  }
}

}  // namespace

TPDFFontCollection::TPDFFontCollection() = default;
TPDFFontCollection::~TPDFFontCollection() = default;

// Creates a private cache on first use unless one was shared before, so the size limit in force at
// that moment applies.
TPDFGlyphMaskCache& TPDFFontCollection::GlyphMasks() {
  if (!glyphMasks_) glyphMasks_ = std::make_shared<TPDFGlyphMaskCache>(EngineLimits().MaxGlyphMaskBytes);
  return *glyphMasks_;
}

// Meant to be set before fonts are loaded: content digests go into records while sharing is on,
// and a font that already has a mask serial keeps it. Passing null returns to a private cache made
// on demand.
void TPDFFontCollection::ShareGlyphMasks(std::shared_ptr<TPDFGlyphMaskCache> Cache) {
  glyphMasks_ = std::move(Cache);
  sharedMasks_ = glyphMasks_ != nullptr;
}

// Sources turns an object number into an identifier of the font's source. LoadFontRecord treats
// results of 0 or less as no identifier and digests the content instead.
void TPDFFontCollection::ShareFontRecords(std::shared_ptr<TPDFSharedFontRecords> Records,
                                          std::function<int32_t(int32_t Number)> Sources) {
  sharedRecords_ = std::move(Records);
  sources_ = std::move(Sources);
}

// Returns a pointer into the map, which NoteSource may clear, so the caller copies the digest at
// once.
const std::array<uint64_t, 2>* TPDFSharedFontRecords::SourceDigest(uint64_t Source) const {
  const auto found = sources_.find(Source);
  return found != sources_.end() ? &found->second : nullptr;
}

void TPDFSharedFontRecords::NoteSource(uint64_t Source, const std::array<uint64_t, 2>& Digest) {
  // A file's fonts are a few hundred at the most; a bound all the same.
  if (sources_.size() >= 65536) sources_.clear();
  sources_[Source] = Digest;
}

// The entry belongs to this store and may go with the next Add, so TakeSharedRecord clones what it
// needs before returning.
const TPDFSharedFontRecords::TEntry* TPDFSharedFontRecords::Find(const std::array<uint64_t, 2>& Digest) const {
  const auto found = records_.find(Digest);
  return found != records_.end() ? &found->second : nullptr;
}

// At the limit all records are dropped together, with no tracking of which were used last. Dropped
// fonts are simply read again.
void TPDFSharedFontRecords::Add(const std::array<uint64_t, 2>& Digest, TEntry Entry) {
  if (records_.size() >= maxFonts_) records_.clear();
  records_[Digest] = std::move(Entry);
}

// Remembers the digests of byte runs it has seen, so that a repeated font program is compared
// instead of hashed in full.
std::array<uint8_t, 32> TPDFSharedFontRecords::BytesDigest(std::string_view Bytes) {
  // Font programs of a few dozen fonts; past this the kept ones go and the next are kept anew.
  constexpr size_t kKeptBytes = size_t(32) << 20;
  constexpr size_t kEnd = 64;
  const size_t ends = std::min(kEnd, Bytes.size());
  // The key mixes the first and last 64 bytes with the length and is cheap for large programs. It
  // merely narrows the search: runs with equal keys are told apart by the full comparison below.
  // For runs shorter than 64 bytes both ends are the whole run.
  const uint64_t key = std::hash<std::string_view>()(Bytes.substr(0, ends)) ^
                       std::hash<std::string_view>()(Bytes.substr(Bytes.size() - ends)) * 31 ^ uint64_t(Bytes.size());
  for (auto [at, end] = known_.equal_range(key); at != end; ++at)
    if (at->second.Bytes == Bytes) return at->second.Digest;
  pdfbase::TSHA256Digest digest;
  pdfbase::SHA256Digest(Bytes.data(), Bytes.size(), digest);
  if (Bytes.size() <= kKeptBytes) {
    // With 30 MB kept, a new run of 5 MB would make 35, above the 32 MB bound, so the store is
    // emptied and starts again with those 5. A run larger than the bound itself is digested but
    // not kept.
    if (knownBytes_ + Bytes.size() > kKeptBytes) {
      known_.clear();
      knownBytes_ = 0;
    }
    known_.emplace(key, TKnownBytes{std::string(Bytes), digest});
    knownBytes_ += Bytes.size();
  }
  return digest;
}

// The caller must have checked that sharedRecords_ is set. A false result changes no record and
// lets the normal load go on.
bool TPDFFontCollection::TakeSharedRecord(TPDFObject* FontObj, const std::array<uint64_t, 2>& Digest) {
  const TPDFSharedFontRecords::TEntry* entry = sharedRecords_->Find(Digest);
  if (entry == nullptr) return false;
  const TPDFFontCollectionData& kept = *entry->Record;
  // The CMap a load would find here by the record's name must be the one the record was read with:
  // a built-in one, or none (a CMap another font of this document embedded under that name is not).
  const int32_t cmap = kept.CMapName.empty() ? -1 : LoadPredefinedCMap(kept.CMapName);
  if (cmap >= 0 ? !(entry->PredefinedCMap && CMaps[size_t(cmap)]->Predefined) : kept.CMapIndex != -1) return false;
  std::unique_ptr<TPDFFontCollectionData> record = kept.Clone();
  // A CMap's index is its place in one collection's list, so the kept record's index is replaced
  // by the one found here.
  record->CMapIndex = cmap;
  // Object numbers belong to a document, and a font dictionary passed directly has none.
  record->Key = FontObj != nullptr && FontObj->IsIndRef() ? FontObj->AsIndRef()->RefNumber : 0;
  // A serial of 0 makes NameGlyphMaskFont name the font afresh for the cache this collection uses.
  record->MaskSerial = 0;
  record->MaskCheck = 0;
  record->MaskContent = sharedMasks_ ? Digest : std::array<uint64_t, 2>{};
  Fonts.push_back(std::move(record));
  return true;
}

void TPDFFontCollection::NameGlyphMaskFont(TPDFFontCollectionData& Font, TPDFGlyphMaskKey& Key) {
  // A font is named once and keeps its name, so its masks are found again. A private cache numbers
  // its fonts with a counter; a shared one uses the content digest, which lets equal fonts of
  // different documents share masks.
  if (Font.MaskSerial == 0) {
    if (!sharedMasks_) {
      Font.MaskSerial = ++lastMaskSerial_;
    } else if (Font.MaskContent[1] != 0) {
      Font.MaskSerial = Font.MaskContent[0];
      Font.MaskCheck = Font.MaskContent[1];
    } else {
      // No digest is at hand, as for Type 3 fonts, so the shared cache gives out a serial.
      // MaskCheck stays 0 then, while a digest's check half is odd, which keeps the two kinds of
      // name apart.
      Font.MaskSerial = GlyphMasks().NewFontSerial();
    }
  }
  Key.Font = Font.MaskSerial;
  Key.FontCheck = Font.MaskCheck;
}

namespace {

// Digests an object and everything it reaches, written as a text: kinds, values, every stream's
// bytes; references followed, an object met again named by its place in the walk. The text goes to
// the digest as it is written; a long run of bytes (a font program) goes as its own digest, which
// Known gives when it holds those bytes already.
class TFontContentWriter {
 public:
  TFontContentWriter(const std::function<TPDFObject*(TPDFObject*)>& Resolve, TPDFSharedFontRecords* Known)
      : resolve_(Resolve), known_(Known) {}

  bool Write(TPDFObject* Obj, int32_t Depth) {
    // Returns false for content nested too deeply or too large. The font then stays without a
    // digest and is loaded in the ordinary way, unshared.
    if (Depth > kDepth || written_ + out_.size() > kBytes) return false;
    if (Obj == nullptr) {
      out_ += 'z';
      return true;
    }
    if (Obj->IsIndRef()) {
      Obj = resolve_(Obj);
      // A reference that leads nowhere is written like a null, as it has the same effect on
      // loading.
      if (Obj == nullptr || Obj->IsIndRef()) {
        out_ += 'z';
        return true;
      }
    }
    if (Obj->IsArray() || Obj->IsDictionary() || Obj->IsStream()) {
      // Containers are numbered from 0 in the order they are met, so a repeat of the third is
      // written as v and 2. This ends cycles and lets two documents with different object numbers
      // give the same text.
      const auto [at, added] = seen_.emplace(Obj, seen_.size());
      if (!added) {
        out_ += 'v';
        Number(uint64_t(at->second));
        return true;
      }
    }
    // The kind goes first, so a name and a string with the same bytes differ in the digest.
    out_ += Obj->Kind;
    switch (Obj->Kind) {
      case 'B':
        out_ += Obj->AsBoolean()->Value ? '1' : '0';
        return true;
      case 'n':
        // The exact bit pattern is written, so no two distinct values merge through formatting.
        Number(std::bit_cast<uint64_t>(Obj->AsNumeric()->Value));
        return true;
      case 's':
        Bytes(Obj->AsString()->Value);
        return true;
      case 'N':
        Bytes(Obj->AsName()->Text);
        return true;
      case 'A': {
        TPDFArray* a = Obj->AsArray();
        // The count ahead of the items shows where the array ends; without it, nested and flat
        // arrays could give the same text.
        Number(uint64_t(a->GetCount()));
        for (int32_t i = 0; i < a->GetCount(); ++i)
          if (!Write(a->GetItem(i), Depth + 1)) return false;
        return true;
      }
      case 'D':
        return Entries(Obj->AsDictionary(), Depth);
      case 'S': {
        TPDFStream* s = Obj->AsStream();
        if (!Entries(s->Dict, Depth)) return false;
        // Checked before the bytes are digested, so an oversized stream costs no hashing.
        if (s->Data.size() > kBytes) return false;
        Bytes(s->Data, kDigested);
        return true;
      }
      default:
        return true;
    }
  }

  void Put(char C) { out_ += C; }

  // Sends the gathered rest to the hash before closing it, so nothing may be written afterwards.
  void Finish(pdfbase::TSHA256Digest& Digest) {
    Flush();
    hash_.Final(Digest.data());
  }

 private:
  static constexpr int32_t kDepth = 32;
  static constexpr size_t kBytes = size_t(64) << 20;
  // Short items gather here between updates of the digest.
  static constexpr size_t kGather = 4096;
  // A stream's bytes from this size on (a font program, a ToUnicode map) go as their digest, which a
  // later document holding the same stream finds without digesting them again.
  static constexpr size_t kDigested = 256;

  // Entries are written in the dictionary's own order. The same entries in another order give
  // another digest, which costs a missed match but cannot cause a wrong one.
  bool Entries(TPDFDictionary* D, int32_t Depth) {
    if (D == nullptr) {
      out_ += 'z';
      return true;
    }
    Number(uint64_t(D->GetCount()));
    for (int32_t i = 0; i < D->GetCount(); ++i) {
      const TPDFDictEntry e = D->GetEntry(i);
      Bytes(e.Key != nullptr ? e.Key->Text : std::string());
      if (!Write(e.Value, Depth + 1)) return false;
    }
    return true;
  }
  // Written in the machine's byte order, which is enough as long as digests are compared on the
  // same kind of machine.
  void Number(uint64_t V) {
    char b[8];
    std::memcpy(b, &V, 8);
    out_.append(b, 8);
  }
  // Text of Digested bytes or more goes as its digest.
  void Bytes(const std::string& Text, size_t Digested = kGather) {
    // The length comes first so that neighbouring texts cannot run together: "ab" and "c" differ
    // from "a" and "bc".
    Number(uint64_t(Text.size()));
    if (Text.size() < Digested) {
      out_ += Text;
      if (out_.size() >= kGather) Flush();
      return;
    }
    pdfbase::TSHA256Digest digest;
    if (known_ != nullptr)
      digest = known_->BytesDigest(Text);
    else
      pdfbase::SHA256Digest(Text.data(), Text.size(), digest);
    out_.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    // Counts the full size and not the 32 bytes of the digest, so that large streams use up the
    // limit checked in Write.
    written_ += Text.size();
    if (out_.size() >= kGather) Flush();
  }
  void Flush() {
    hash_.Update(out_.data(), out_.size());
    written_ += out_.size();
    out_.clear();
  }

  // Held by reference, so the function passed to the constructor must outlive the writer;
  // DigestFontContent keeps it in a local variable for this.
  const std::function<TPDFObject*(TPDFObject*)>& resolve_;
  TPDFSharedFontRecords* known_;
  platform::crypto::TDCP_sha256 hash_;
  std::string out_;
  size_t written_ = 0;
  std::unordered_map<const TPDFObject*, size_t> seen_;
};

}  // namespace

bool TPDFFontCollection::DigestFontContent(TPDFObject* FontObj, std::array<uint64_t, 2>& Target) const {
  const std::function<TPDFObject*(TPDFObject*)> resolve = [this](TPDFObject* o) { return Resolve(o); };
  TFontContentWriter writer(resolve, sharedRecords_.get());
  // What else shapes a record besides its dictionary.
  writer.Put(KeepSymbolicDifferences ? '1' : '0');
  writer.Put(UseSystemGlyphs ? '1' : '0');
  if (!writer.Write(FontObj, 0)) return false;
  pdfbase::TSHA256Digest digest;
  writer.Finish(digest);
  // The first half of the 32-byte digest fills the two 64-bit words.
  std::memcpy(Target.data(), digest.data(), 16);
  // The check half is never 0: that marks a serial.
  Target[1] |= 1;
  return true;
}

TPDFObject* TPDFFontCollection::Resolve(TPDFObject* Obj) const {
  return DereferenceChain(Obj, OnResolve, kFontReferenceChain);
}

// Count below 0 decodes the whole stream, otherwise at most that many bytes. A value that does not
// lead to a stream gives an empty string, so callers treat it like an empty stream.
std::string TPDFFontCollection::DecodeStream(TPDFObject* Value, int64_t Count) {
  TPDFObject* target = Resolve(Value);
  if (target == nullptr || !target->IsStream()) return {};
  TPDFStream* stream = target->AsStream();
  TPDFObject* ref = Value != nullptr && Value->IsIndRef() ? Value : nullptr;
  // The callbacks get the reference, so they are skipped for a stream passed directly.
  if (ref != nullptr && OnBeforeDecode) OnBeforeDecode(stream, ref);
  std::string data;
  TPDFRefResolver resolver;
  if (OnResolve) resolver = [this](TPDFIndRef* R) { return Resolve(R); };
  if (Count < 0)
    stream->DecodeWith(data, resolver);
  else
    data = stream->DecodeUpTo(resolver, Count).Data;
  DecodedBytes += int64_t(data.size());
  if (ref != nullptr && OnAfterDecode) OnAfterDecode(stream, ref);
  return data;
}

void TPDFFontCollection::LoadFont(TPDFObject* FontObj, TPDFDictionary* Parent) { LoadFontRecord(FontObj, Parent, 0); }

// Appends the loaded font to Fonts, where the callers pick it up as the last element. For a Type0
// font the recursive call for the descendant appends the record, and the outer call then completes
// it with the Type0's own data.
void TPDFFontCollection::LoadFontRecord(TPDFObject* FontObj, TPDFDictionary* Parent, int32_t Depth) {
  // A font read whole by an earlier document of this thread is taken as it was read. Type 3 fonts
  // draw through their document's own procedures, so they are always read here.
  std::array<uint64_t, 2> content{};
  bool named = false;
  // Descendants are left out because the digest of the Type0 font already follows the references
  // into them.
  const bool shared = (sharedMasks_ || sharedRecords_) && Depth == 0 && Parent == nullptr;
  if (shared) {
    TPDFObject* dictObj = Resolve(FontObj);
    TPDFDictionary* dict = dictObj != nullptr ? dictObj->AsDictionary() : nullptr;
    TPDFObject* subtype = dict != nullptr ? Resolve(dict->GetValue("Subtype")) : nullptr;
    const bool type3 = subtype != nullptr && subtype->IsName() && subtype->AsName()->Text == "Type3";
    if (dict != nullptr && !type3) {
      // What the digest takes in besides the font's objects goes into the name too.
      const int32_t source = sharedRecords_ && sources_ && FontObj != nullptr && FontObj->IsIndRef()
                                 ? sources_(FontObj->AsIndRef()->RefNumber)
                                 : 0;
      // The two settings take the low bits and the source the rest: source 5 with UseSystemGlyphs
      // alone gives 5 * 4 + 1 = 21. The same font read under other settings thus gets another
      // name.
      const uint64_t name =
          uint64_t(std::max(source, 0)) << 2 | (KeepSymbolicDifferences ? 2 : 0) | (UseSystemGlyphs ? 1 : 0);
      if (const std::array<uint64_t, 2>* known = source > 0 ? sharedRecords_->SourceDigest(name) : nullptr) {
        content = *known;
        named = true;
      } else {
        named = DigestFontContent(FontObj, content);
        if (named && source > 0) sharedRecords_->NoteSource(name, content);
      }
    }
    // Kept records hold a rasterizer setup, so a collection that creates none reads the font
    // itself.
    if (named && sharedRecords_ && CreateRasterizers && TakeSharedRecord(FontObj, content)) return;
  }
  // Dropped failures count as well, so a new one is noticed even when the list is full.
  const int64_t failuresBefore = Diagnostics != nullptr ? int64_t(Diagnostics->Count()) + Diagnostics->Dropped() : 0;
  TFontLoader L{*this, [this](TPDFObject* o) { return Resolve(o); },
                [this](TPDFObject* o, int64_t Count) { return DecodeStream(o, Count); }};
  // Stays valid after the record is moved into Fonts, since the move passes on the pointer and not
  // the object.
  TPDFFontCollectionData& r = *L.Record;
  L.Defaults();
  TPDFObject* resolved = Resolve(FontObj);
  L.Dict = resolved != nullptr ? resolved->AsDictionary() : nullptr;
  if (FontObj != nullptr && FontObj->IsIndRef()) r.Key = FontObj->AsIndRef()->RefNumber;
  // A growth in size is how the code below sees that the descendant was loaded.
  const size_t before = Fonts.size();
  if (L.Dict != nullptr) {
    try {
      L.ReadDescriptor();
      r.BaseFont = L.NameValue(L.Dict, "BaseFont");
      if (!r.BaseFont.empty()) r.FaceName = r.BaseFont;
      r.Subset = r.BaseFont.size() > 7 && r.BaseFont[6] == '+';
      L.ReadEncoding();
      r.Subtype = L.NameValue(L.Dict, "Subtype");
      if (r.Subtype == "Type0") {
        // A descendant is never a Type0 of its own: that would recurse (a Type0 naming itself, or
        // Type0 fonts naming each other).
        if (Parent != nullptr || Depth > 0) return;
        TPDFArray* descendants = L.ArrayValue(L.Dict, "DescendantFonts");
        // One descendant is required. The Type0 dictionary goes along as Parent, because the
        // Encoding that the descendant needs is there.
        if (descendants != nullptr && descendants->GetCount() == 1)
          LoadFontRecord(descendants->GetItem(0), L.Dict, Depth + 1);
      } else if (!r.Subtype.empty()) {
        // Has to run before the branches, which choose a face by CMapName and CIDSystemInfo.
        if (r.Subtype == "CIDFontType0" || r.Subtype == "CIDFontType2") L.ReadCIDSystem(Parent);
        if (r.Subtype == "Type1" || r.Subtype == "MMType1" || r.Subtype == "CIDFontType0") L.Type1Branch();
        if (r.Subtype == "TrueType" || r.Subtype == "CIDFontType2") L.TrueTypeBranch();
        if (r.Subtype == "Type3" && CreateRasterizers) r.Rasterizer = MakeType3Rasterizer(*this, L.Dict);
        L.FallbackAndWidths();
      } else {
        L.FallbackAndWidths();
      }
    } catch (const std::bad_alloc&) {
      // Running out of memory is no damage in the font, so it goes on to the caller and is not
      // recorded as a font failure.
      throw;
    } catch (const std::exception&) {
      // A damaged part of the font ends its loading; the record keeps what was read before it.
      RecordFontFailure(
          *this, CurrentFailureKind(), FontObj,
          "font cannot be read past a damaged part (" + CurrentFailureMessage() + "); what was read before it is used");
    }
  }
  const bool composite = r.Subtype == "Type0";
  // Type 3 glyphs are drawn by their procedures, never kept as masks.
  const bool digest = named && sharedMasks_ && L.Dict != nullptr && r.Subtype != "Type3";
  if (composite) {
    // A malformed Type0 (no single descendant, or one refused) gets a composite record of its own
    // with the defaults, so that it never marks another font's record.
    if (Fonts.size() == before) Fonts.push_back(std::move(L.Record));
  } else {
    Fonts.push_back(std::move(L.Record));
  }
  // Without a dictionary the default record has been added, but there is no ToUnicode to read.
  if (L.Dict == nullptr) return;
  // For a composite font this is the descendant's record, or the default one added just above.
  TPDFFontCollectionData& target = *Fonts.back();
  // Names the masks by the content of the whole font, which for a composite one includes its Type0
  // dictionary.
  if (digest) target.MaskContent = content;
  if (composite) {
    target.IsComposite = true;
    // Set before the Unicode step, which may raise the flag further but leaves it standing.
    if (target.CMapIndex >= 0 && target.CMapIndex < CMapCount && CMaps[size_t(target.CMapIndex)]->HasOneByteCodes)
      target.OneByteCodes = true;
  }
  try {
    ReadUnicode(L, L.Dict, target, composite || L.CodeKeyed);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    RecordFontFailure(*this, CurrentFailureKind(), FontObj,
                      "the font's text mapping cannot be read (" + CurrentFailureMessage() +
                          "); its text maps as far as it was read");
  }
  // Kept for later documents when it was read without a failure (a failure is recorded once, in the
  // document that met it), with a CMap a later collection finds the same by its name, and with a
  // rasterizer that reads nothing of its document once loaded.
  const int64_t failuresAfter = Diagnostics != nullptr ? int64_t(Diagnostics->Count()) + Diagnostics->Dropped() : 0;
  if (named && sharedRecords_ && CreateRasterizers && Fonts.size() == before + 1 && failuresAfter == failuresBefore &&
      !target.EmbeddedCMap && std::string_view(RasterizerKind(target.Rasterizer.get())) != "type3") {
    // A CMap that is not predefined exists in this collection alone, so a record that depends on
    // it is not kept.
    const bool predefined =
        target.CMapIndex >= 0 && target.CMapIndex < CMapCount && CMaps[size_t(target.CMapIndex)]->Predefined;
    if (target.CMapIndex == -1 || predefined) sharedRecords_->Add(content, {target.Clone(), predefined});
  }
}

// Builds two parallel lists, the sorted keys and the position of each record in Fonts. Records
// with keys 12, 7, 12 give Keys 7, 12, 12 and KeyIndex 1, 0, 2, so looking up 12 finds record 0.
// It must run again after Fonts gains keyed records or loses entries. Direct fonts stay out, since
// they all share key 0.
void TPDFFontCollection::RebuildKeys() {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  pairs.reserve(Fonts.size());
  for (size_t i = 0; i < Fonts.size(); ++i)
    if (!Fonts[i]->direct_) pairs.emplace_back(Fonts[i]->Key, static_cast<int32_t>(i));
  // Stable, so that of records with the same key the first loaded is found, as the insertion sort keeps it.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Keys.resize(pairs.size());
  KeyIndex.resize(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    Keys[i] = pairs[i].first;
    KeyIndex[i] = pairs[i].second;
  }
}

// Finds the first of equal keys and returns its position in Fonts, or -1 when the key is absent.
int32_t TPDFFontCollection::FindFontKey(int32_t Key) const {
  const auto at = std::lower_bound(Keys.begin(), Keys.end(), Key);
  if (at == Keys.end() || *at != Key) return -1;
  return KeyIndex[size_t(at - Keys.begin())];
}

void TPDFFontCollection::SelectFont(TPDFIndRef* Ref) {
  if (Ref == nullptr) return;
  const int32_t found = FindFontKey(Ref->RefNumber);
  if (found >= 0 && size_t(found) < Fonts.size()) {
    Current = Fonts[size_t(found)].get();
    return;
  }
  const size_t before = Fonts.size();
  LoadFont(Ref, nullptr);
  if (Fonts.size() == before) return;
  // A composite font's record was loaded under its descendant's object number. Text refers to the
  // Type0 font, so the key has to become that number, or each selection would load the font again.
  Fonts.back()->Key = Ref->RefNumber;
  RebuildKeys();
  Current = Fonts.back().get();
}

// A direct font has no object number, so it is recognized by the address of its dictionary. This
// holds while the dictionary exists; ForgetDirectFonts drops the entries before such an address
// can be reused.
void TPDFFontCollection::SelectDirectFont(TPDFDictionary* Dict) {
  if (Dict == nullptr) return;
  for (const auto& [dict, record] : directFonts_)
    if (dict == Dict) {
      Current = record;
      return;
    }
  const size_t before = Fonts.size();
  LoadFont(Dict, nullptr);
  if (Fonts.size() == before) return;
  Fonts.back()->Key = 0;
  // Keeps the record out of the key lists, so no rebuild is needed here, and marks it for
  // ForgetDirectFonts.
  Fonts.back()->direct_ = true;
  Current = Fonts.back().get();
  directFonts_.emplace_back(Dict, Current);
}

void TPDFFontCollection::ForgetDirectFonts() {
  if (directFonts_.empty()) return;
  directFonts_.clear();
  // Tested before the records are erased, since Current would otherwise point to a freed record.
  if (Current != nullptr && Current->direct_) Current = nullptr;
  std::erase_if(Fonts, [](const std::unique_ptr<TPDFFontCollectionData>& f) { return f->direct_; });
  // Erasing shifts the positions in Fonts that KeyIndex holds.
  RebuildKeys();
}

// Selects among loaded fonts and loads nothing; an unknown key leaves Current as it was.
void TPDFFontCollection::SelectFontByKey(int32_t Key) {
  const int32_t found = FindFontKey(Key);
  if (found >= 0 && size_t(found) < Fonts.size()) Current = Fonts[size_t(found)].get();
}

void TPDFFontCollection::SplitCodes(const std::string& Text, std::vector<uint16_t>& Codes) const {
  Codes.clear();
  if (Current == nullptr || Current->CIDSystemInfo.empty()) {
    // Without a CID system the text is read as big-endian pairs: bytes 00 41 00 42 give codes 0x41
    // and 0x42. An odd last byte is ignored.
    for (size_t i = 0; i + 1 < Text.size(); i += 2)
      Codes.push_back(static_cast<uint16_t>(uint8_t(Text[i]) << 8 | uint8_t(Text[i + 1])));
    return;
  }
  SplitCodesByCMap(Current->CMapIndex, Text, Codes);
}

void TPDFFontCollection::CodeToUnicode(int32_t Code, std::u16string& Text) const {
  Text.clear();
  if (Current == nullptr) return;
  if (Current->IsComposite) {
    if (Current->ToUnicodeRanges.empty()) {
      // With no ToUnicode ranges the code itself stands as the character, provided the font names
      // a CID system; otherwise the text stays empty.
      if (!Current->CIDSystemInfo.empty()) Text = std::u16string(1, char16_t(Code));
      return;
    }
    for (const TPDFToUnicodeRange& range : Current->ToUnicodeRanges)
      if (range.Low <= Code && Code <= range.High) {
        // Each value of the range moves by the code's distance from Low: with Low 3 and value
        // 0x20, code 5 gives 0x22. The mask keeps the result in one UTF-16 unit. The first range
        // that holds the code decides.
        for (int32_t v : range.Values) Text += char16_t((v + (Code - range.Low)) & 0xFFFF);
        return;
      }
    return;
  }
  if (Code < 0 || Code > 255) return;
  Text = Current->Unicode[size_t(Code)];
  // A single zero character stands for no known mapping, and the code takes its place.
  if (Text.size() == 1 && Text[0] == 0) Text[0] = char16_t(Code);
}

}  // namespace engine
