/*
 * Reads and writes the entries of a form field's dictionary, with cached members standing in where
 * the dictionary is absent or an entry is unusable. Most getters look at the dictionary on each
 * call, and many store what they find in the member before returning it. The constructor over a
 * dictionary also takes font size and colour from the default appearance string. DA and Ff are
 * looked up through the Parent chain, while the other entries come from the field's own dictionary
 * or from the AcroForm.
 */
#include "objlib/model/forms/FormField.h"

#include <unordered_set>

#include "objlib/cos/objects/TextRoutines.h"
#include "objlib/model/document/Document.h"
#include "pdfbase/text/Windows1252.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/StrUtils.h"

namespace objlib {

namespace {

// Field trees deeper than this are damaged or hostile; inheritance stops there.
constexpr int kMaxFieldDepth = 64;

bool EmptyOrMissingArray(TvnPDBaseObject* Obj) {
  TvnPDArray* A = AsArray(Obj);
  return A == nullptr || A->GetCount() == 0;
}

}  // namespace

std::unique_ptr<TvnPDArray> FieldRealArray(TvnPDObjectResolver* Doc, std::initializer_list<double> Values) {
  auto A = std::make_unique<TvnPDArray>(Doc);
  for (double V : Values) A->Add(std::make_unique<TvnPDReal>(V));
  return A;
}

std::string FieldTextOf(const TvnPDBaseObject* Obj) {
  if (Obj == nullptr) return std::string();
  if (Obj->IsName()) return static_cast<const TvnPDName*>(Obj)->GetValue();
  if (!Obj->IsString()) return std::string();
  const auto* S = static_cast<const TvnPDString*>(Obj);
  if (S->IsHex()) return HexStrToText(S->GetRawValue());
  const std::string& Raw = S->GetRawValue();
  // The bytes FE FF mark UTF-16BE text, which is joined in pairs from index 2: FE FF 00 41 gives
  // "A". An odd byte at the end is dropped.
  if (Raw.size() >= 2 && uint8_t(Raw[0]) == 0xFE && uint8_t(Raw[1]) == 0xFF) {
    std::u16string W;
    W.reserve(Raw.size() / 2);
    for (size_t I = 2; I + 1 < Raw.size(); I += 2) W += char16_t((uint8_t(Raw[I]) << 8) | uint8_t(Raw[I + 1]));
    return pdfbase::WideToWindows1252(W);
  }
  return Raw;
}

// Both constructors make the font, since GetFont dereferences it without a check.
TvnPDFormField::TvnPDFormField() : Font(std::make_unique<TvnFont>()) {}

TvnPDFormField::TvnPDFormField(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDAnnot(ADoc, ADict, AParent), Font(std::make_unique<TvnFont>()) {
  // The qualified name is needed: the field's own SetKind hides the annotation's and would set
  // FieldKind instead. The font must already exist when ReadDefaultAppearance runs.
  TvnPDAnnot::SetKind(kAnnotKindFromDict);
  ReadDefaultAppearance();
}

void TvnPDFormField::ReadDefaultAppearance() {
  TvnPDBaseObject* DA = InheritedLookup("DA");
  // A DA that is not a string counts as missing, so the form-wide one gets its turn.
  if ((DA == nullptr || !DA->IsString()) && Document != nullptr && Document->GetCatalog() != nullptr)
    if (TvnPDDictionary* AF = Document->GetCatalog()->GetAcroForm()) DA = AF->Lookup("DA");
  if (DA == nullptr || !DA->IsString()) return;
  const std::string Text = static_cast<TvnPDString*>(DA)->GetValue();
  // The tokens are views into Text, which therefore has to stay alive and unchanged until the loop
  // below is done.
  std::vector<std::string_view> Tokens;
  for (size_t I = 0; I < Text.size();) {
    while (I < Text.size() && IsPDFWhiteSpace(uint8_t(Text[I]))) ++I;
    const size_t Start = I;
    while (I < Text.size() && !IsPDFWhiteSpace(uint8_t(Text[I]))) ++I;
    if (I > Start) Tokens.emplace_back(Text.data() + Start, I - Start);
  }
  // Accepts a token only when strtod consumes all of it and the result is finite, so "12x" or
  // "inf" leaves the font as it was.
  auto Number = [&](size_t I, double& V) {
    const std::string T(Tokens[I]);
    char* End = nullptr;
    V = std::strtod(T.c_str(), &End);
    return End != T.c_str() && *End == 0 && std::isfinite(V);
  };
  // Clamping first keeps the result within 0..255, so the shifts below cannot spill into a
  // neighbouring component; 0.5 gives 128.
  auto Byte = [](double V) { return uint32_t(std::lround(std::clamp(V, 0.0, 1.0) * 255)); };
  // Operands precede their operator, hence the look back from each one. A later operator overrides
  // an earlier one. Red goes into the low byte, so "0 0 1 rg" sets 0xFF0000.
  for (size_t I = 0; I < Tokens.size(); ++I) {
    double A = 0, B = 0, C = 0;
    // A size of 0 asks for automatic sizing: the field keeps its own size then.
    if (Tokens[I] == "Tf" && I >= 1 && Number(I - 1, A) && A >= 1 && A <= 1000) Font->SetSize(int32_t(std::lround(A)));
    if (Tokens[I] == "g" && I >= 1 && Number(I - 1, A)) Font->SetColor(Byte(A) | Byte(A) << 8 | Byte(A) << 16);
    if (Tokens[I] == "rg" && I >= 3 && Number(I - 3, A) && Number(I - 2, B) && Number(I - 1, C))
      Font->SetColor(Byte(A) | Byte(B) << 8 | Byte(C) << 16);
  }
}

TvnPDFormField::~TvnPDFormField() = default;

// The nearest dictionary wins, so a field's own entry overrides its ancestors'. The set stops a
// Parent loop as soon as a dictionary comes up again, and the depth limit bounds chains that do
// not loop.
TvnPDBaseObject* InheritedFieldEntry(TvnPDDictionary* Field, const char* Key) {
  TvnPDDictionary* D = Field;
  std::unordered_set<const TvnPDDictionary*> Seen;
  for (int Depth = 0; D != nullptr && Depth < kMaxFieldDepth; ++Depth) {
    if (!Seen.insert(D).second) break;
    if (TvnPDBaseObject* V = D->Lookup(Key)) return V;
    D = AsDict(D->Lookup("Parent"));
  }
  return nullptr;
}

// Looks only at the field's own V and, unlike GetDefaultValue, leaves the cached member untouched.
// A V of another type, such as a dictionary, gives the cached value.
std::string TvnPDFormField::GetValue() {
  if (Dict != nullptr) {
    TvnPDBaseObject* V = Dict->Lookup("V");
    if (V != nullptr && (V->IsName() || V->IsString())) return FieldTextOf(V);
  }
  return Value;
}

std::string TvnPDFormField::GetDefaultValue() {
  if (Dict != nullptr) {
    TvnPDBaseObject* V = Dict->Lookup("DV");
    if (V != nullptr && (V->IsName() || V->IsString())) DefaultValue = FieldTextOf(V);
  }
  return DefaultValue;
}

std::string TvnPDFormField::GetFieldName() {
  if (Dict != nullptr) {
    TvnPDBaseObject* T = Dict->Lookup("T");
    if (T != nullptr && T->IsString()) FieldName = FieldTextOf(T);
  }
  return FieldName;
}

std::string TvnPDFormField::GetAlternateName() {
  if (Dict != nullptr) {
    TvnPDBaseObject* T = Dict->Lookup("TU");
    if (T != nullptr && T->IsString()) AlternateName = FieldTextOf(T);
  }
  return AlternateName;
}

uint8_t TvnPDFormField::GetQuadding() {
  if (Dict != nullptr) {
    TvnPDBaseObject* Q = Dict->Lookup("Q");
    if (Q != nullptr && Q->IsInteger()) {
      const int32_t V = static_cast<TvnPDInteger*>(Q)->GetValue();
      if (V >= 0 && V <= 2) Quadding = uint8_t(V);
    }
  }
  return Quadding;
}

// Updates Cached in place, which is why the getters pass their member by reference. An element
// that is not a number keeps the earlier component, and an array length other than 1, 3 or 4 keeps
// the earlier Kind.
TvnPDFormField::TvnColor TvnPDFormField::ReadColor(const char* Key, TvnColor& Cached) {
  if (Dict == nullptr) return Cached;
  TvnPDDictionary* MK = AsDict(Dict->Lookup("MK"));
  TvnPDArray* A = MK != nullptr ? AsArray(MK->Lookup(Key)) : nullptr;
  if (A == nullptr) return Cached;
  const int32_t N = A->GetCount();
  for (int32_t I = 0; I < N && I < 4; ++I) {
    TvnPDBaseObject* E = A->Get(I);
    if (E != nullptr && E->IsNumber()) Cached.C[I] = NumberOr(E, 0);
  }
  if (N == 1) Cached.Kind = 1;
  if (N == 3) Cached.Kind = 2;
  if (N == 4) Cached.Kind = 3;
  return Cached;
}

TvnPDFormField::TvnColor TvnPDFormField::GetBackgroundColor() { return ReadColor("BG", BackgroundColor); }
TvnPDFormField::TvnColor TvnPDFormField::GetBorderColor() { return ReadColor("BC", BorderColor); }

void TvnPDFormField::WriteColor(const char* Key, const TvnColor& Color) {
  if (Dict == nullptr) return;
  TvnPDObjectResolver* Doc = Dict->GetDoc();
  TvnPDDictionary* MK = AsDict(Dict->Lookup("MK"));
  if (MK == nullptr) {
    auto New = std::make_unique<TvnPDDictionary>(Doc);
    New->Add(Key, FieldRealArray(Doc, {Color.C[0], Color.C[1], Color.C[2]}));
    Dict->SetValue("MK", std::move(New));
    return;
  }
  TvnPDArray* A = AsArray(MK->Lookup(Key));
  if (A == nullptr) {
    MK->SetValue(Key, FieldRealArray(Doc, {Color.C[0], Color.C[1], Color.C[2]}));
    return;
  }
  // The array keeps its length: only the elements that have a component change.
  for (int32_t I = 0; I < A->GetCount() && I < 4; ++I) {
    TvnPDBaseObject* E = A->Get(I);
    // Only a real held directly in the array is changed in place. A referenced number may be used
    // elsewhere, so it is replaced by a direct real at the same index, as is an integer or a null.
    if (E != nullptr && E->IsReal() && !A->GetRaw(I)->IsRef()) {
      static_cast<TvnPDReal*>(E)->SetValue(Color.C[I]);
    } else {
      A->Delete(I);
      A->Insert(std::make_unique<TvnPDReal>(Color.C[I]), I);
    }
  }
}

void TvnPDFormField::SetBackgroundColor(const TvnColor& Color) {
  BackgroundColor = Color;
  WriteColor("BG", Color);
}

void TvnPDFormField::SetBorderColor(const TvnColor& Color) {
  BorderColor = Color;
  WriteColor("BC", Color);
}

uint8_t TvnPDFormField::GetTransparentColors() {
  if (Dict != nullptr) {
    // Recomputed from zero on each call, so a value set by hand lasts only while there is no
    // dictionary.
    TransparentColors = 0;
    if (TvnPDDictionary* MK = AsDict(Dict->Lookup("MK")))
      if (EmptyOrMissingArray(MK->Lookup("BG")) && EmptyOrMissingArray(MK->Lookup("BC"))) TransparentColors = 1;
  }
  return TransparentColors;
}

uint32_t TvnPDFormField::GetFf() {
  if (Dict != nullptr) {
    TvnPDBaseObject* F = InheritedLookup("Ff");
    // Going through uint32_t keeps the bit pattern of a negative stored integer.
    if (F != nullptr && F->IsInteger()) Ff = uint32_t(static_cast<TvnPDInteger*>(F)->GetValue());
  }
  return Ff;
}

uint8_t TvnPDFormField::GetFieldFlags() {
  if (Dict != nullptr) {
    const uint32_t F = GetFf();
    if (F & kFfReadOnly) FieldFlags |= ffReadOnly;
    if (F & kFfRequired) FieldFlags |= ffRequired;
    if (F & kFfNoExport) FieldFlags |= ffNoExport;
  }
  return FieldFlags;
}

uint8_t TvnPDFormField::GetRotation() {
  if (Dict == nullptr) return Rotation;
  TvnPDDictionary* MK = AsDict(Dict->Lookup("MK"));
  TvnPDBaseObject* R = MK != nullptr ? MK->Lookup("R") : nullptr;
  if (R == nullptr) return 0;
  if (!R->IsNumber()) return Rotation;
  // The comparisons are exact and nothing is reduced modulo 360: 90 gives 1, while 450 or -90
  // falls through to the cached rotation.
  const double V = NumberOr(R, -1);
  if (V == 0) return 0;
  if (V == 90) return 1;
  if (V == 180) return 2;
  if (V == 270) return 3;
  return Rotation;
}

uint8_t TvnPDFormField::GetNeedAppearances() {
  if (Dict != nullptr && Document != nullptr && Document->GetCatalog() != nullptr)
    if (TvnPDDictionary* AF = Document->GetCatalog()->GetAcroForm()) {
      TvnPDBaseObject* N = AF->Lookup("NeedAppearances");
      // Only a stored true changes the cache; a stored false or a missing entry leaves the member
      // as it is.
      if (N != nullptr && N->IsBoolean() && static_cast<TvnPDBoolean*>(N)->GetValue()) NeedAppearances = 1;
    }
  return NeedAppearances;
}

void TvnPDFormField::SetNeedAppearances(uint8_t V) {
  NeedAppearances = V;
  if (Dict != nullptr && Document != nullptr && Document->GetCatalog() != nullptr)
    if (TvnPDDictionary* AF = Document->GetCatalog()->GetAcroForm())
      AF->SetValue("NeedAppearances", std::make_unique<TvnPDBoolean>(V != 0));
}

void TvnPDFormField::SetFieldName(const std::string& V) {
  FieldName = V;
  if (Dict == nullptr) return;
  Dict->SetValue("T", std::make_unique<TvnPDString>(V, false));
  // The flag asks viewers to build field appearances anew. It is written only when not yet set, so
  // repeated renames leave the AcroForm alone.
  if (GetNeedAppearances() == 0) SetNeedAppearances(1);
}

}  // namespace objlib
