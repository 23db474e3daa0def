/*
 * Serves the entries of a Resources dictionary as model objects, by kind and by name. Each kind
 * has its own list behind a pointer: null means not loaded yet, and the first lookup fills the
 * list from the matching sub-dictionary. The Add methods put objects in the lists alone, so the
 * name checks look at both the dictionary and the lists. UpdateDict writes fonts and colour spaces
 * back and drops their lists, after which the next lookup builds new objects from the dictionary.
 */
#include "objlib/model/pages/Resources.h"

#include <algorithm>

#include "objlib/cos/objects/Diagnostics.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjectResolver.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/Font.h"
#include "objlib/model/graphics/ColorSpaces.h"
#include "objlib/model/pages/XObjects.h"

namespace objlib {

// The index is the TvnResourceKind value, so this table, the enum and the prefixes in
// NewResourceName must keep one order.
const char* ResourceKindKey(uint8_t Kind) {
  static const char* const Keys[] = {"ExtGState", "ColorSpace", "Pattern", "Shading",
                                     "XObject",   "Font",       "ProcSet", "Properties"};
  return Kind < std::size(Keys) ? Keys[Kind] : nullptr;
}

TvnPDResource::TvnPDResource(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AOwner)
    : TvnPDElement(ADoc, ADict, AOwner) {}

TvnPDResource::~TvnPDResource() = default;

// The call that loads the list prefers the entry whose key is Name; later calls, and a load
// without such a key, go by the fonts' own NameIs.
TvnPDFont* TvnPDResource::GetFont(const std::string& Name) {
  if (!fonts_ && Dict != nullptr) {
    // A missing Font entry is looked for again next time.
    if (TvnPDDictionary* D = AsDict(Dict->Lookup("Font"))) {
      fonts_ = std::make_unique<std::vector<std::unique_ptr<TvnPDFont>>>();
      TvnPDFont* Found = nullptr;
      for (int32_t I = 0; I < D->GetCount(); ++I) {
        auto F = TvnPDFont::CreateFont(Document, this, AsDict(D->GetValueAt(I)), D->GetKey(I));
        // Entries that make no font are skipped, so a position in fonts_ need not be the entry's
        // position in the dictionary.
        if (!F) continue;
        // The first match is kept as a raw pointer before F is moved into the list; the move
        // passes on ownership only, so the pointer stays good.
        if (Found == nullptr && D->GetKey(I) == Name) Found = F.get();
        fonts_->push_back(std::move(F));
      }
      if (Found != nullptr) return Found;
    }
  }
  if (fonts_)
    for (const auto& F : *fonts_)
      if (F->NameIs(Name)) return F.get();
  return nullptr;
}

// GetFont is called here only for its loading; what it finds is dropped.
int32_t TvnPDResource::GetFontCount() {
  if (!fonts_) GetFont(std::string());
  if (fonts_) fontCount_ = static_cast<int32_t>(fonts_->size());
  return fontCount_;
}

// Takes ownership and changes the model's list only; no Font entry is written to the dictionary
// here.
void TvnPDResource::AddFont(std::unique_ptr<TvnPDFont> Font) {
  if (!Font) return;
  if (!fonts_) fonts_ = std::make_unique<std::vector<std::unique_ptr<TvnPDFont>>>();
  fonts_->push_back(std::move(Font));
}

TvnPDGState* TvnPDResource::GetExtGState(const std::string& Name) {
  if (!extGStates_ && Dict != nullptr) {
    // A sub-dictionary that is missing is asked for again next time; one of another kind is none.
    if (TvnPDBaseObject* Sub = Dict->Lookup("ExtGState")) {
      extGStates_ = std::make_unique<std::vector<std::unique_ptr<TvnPDGState>>>();
      if (TvnPDDictionary* D = AsDict(Sub))
        for (int32_t I = 0; I < D->GetCount(); ++I)
          if (TvnPDDictionary* S = AsDict(D->GetValueAt(I)))
            extGStates_->push_back(std::make_unique<TvnPDGState>(Document, D->GetKey(I), S, this));
    }
  }
  if (extGStates_)
    for (const auto& S : *extGStates_)
      if (S->IsNamed(Name)) return S.get();
  return nullptr;
}

TvnPDXObject* TvnPDResource::GetXObject(const std::string& Name) {
  // Unlike fonts and graphics states, the list is made even when the sub-dictionary is missing, so
  // that lookup is not repeated and later calls search the list as it stands.
  if (!xObjects_) {
    xObjects_ = std::make_unique<std::vector<std::unique_ptr<TvnPDXObject>>>();
    if (TvnPDDictionary* D = Dict != nullptr ? AsDict(Dict->Lookup("XObject")) : nullptr)
      for (int32_t I = 0; I < D->GetCount(); ++I)
        if (auto X = TvnPDXObject::CreateXObject(Document, this, D->GetKey(I), D->GetValueAt(I)))
          xObjects_->push_back(std::move(X));
  }
  for (const auto& X : *xObjects_)
    if (X->NameIs(Name)) return X.get();
  return nullptr;
}

// The list is set before the dictionary is checked, so a missing ColorSpace entry is remembered as
// an empty list until UpdateDict. The reference returned is good only until then, since UpdateDict
// destroys the vector behind it.
const std::vector<std::unique_ptr<TvnPDColorSpace>>& TvnPDResource::GetColorSpaces() {
  if (colorSpaces_) return *colorSpaces_;
  colorSpaces_ = std::make_unique<std::vector<std::unique_ptr<TvnPDColorSpace>>>();
  TvnPDDictionary* D = Dict != nullptr ? AsDict(Dict->Lookup("ColorSpace")) : nullptr;
  if (D == nullptr) return *colorSpaces_;
  const int32_t Most = ObjlibLimits().MaxFunctionParts;
  // One budget is handed to every entry, so the cost of the whole dictionary is bounded and not
  // just that of each space.
  TvnFunctionBudget Budget;
  for (int32_t I = 0; I < D->GetCount(); ++I) {
    // The test comes before an entry is read, so spaces already made are kept. With Most at 3 and
    // five entries, the loop stops at I = 3: entries 1 to 3 have been read and the note says that
    // those from 4 on are left out.
    if (I == Most || Budget.Parts > Most) {
      // Named after the dictionary, or the resources holding it when it is written there directly.
      const TvnPDBaseObject& At = D->ObjNum != 0 ? static_cast<const TvnPDBaseObject&>(*D) : *Dict;
      if (TvnPDDiagnostics* Notes = D->GetDoc() != nullptr ? D->GetDoc()->Diagnostics() : nullptr)
        Notes->Add(TvnPDDiagnosticKind::LimitReached, At.ObjNum, At.GenNum, -1,
                   TvnPDDiagnostics::Where(At.ObjNum, At.GenNum, -1) + ": a ColorSpace dictionary of " +
                       std::to_string(D->GetCount()) + " entries makes more than " + std::to_string(Most) +
                       " colour spaces and functions; the entries from " + std::to_string(I + 1) + " on are left out");
      break;
    }
    if (auto S = TvnPDColorSpace::CreateFromObject(D->GetValueAt(I), D->GetKey(I), Budget))
      colorSpaces_->push_back(std::move(S));
  }
  return *colorSpaces_;
}

TvnPDColorSpace* TvnPDResource::GetColorSpace(const std::string& Name) {
  for (const auto& S : GetColorSpaces())
    if (S->IsNamed(Name)) return S.get();
  return nullptr;
}

void TvnPDResource::AddColorSpace(std::unique_ptr<TvnPDColorSpace> Space) {
  if (!Space) return;
  if (!colorSpaces_) colorSpaces_ = std::make_unique<std::vector<std::unique_ptr<TvnPDColorSpace>>>();
  colorSpaces_->push_back(std::move(Space));
}

void TvnPDResource::AddExtGState(std::unique_ptr<TvnPDGState> State) {
  if (!State) return;
  if (!extGStates_) extGStates_ = std::make_unique<std::vector<std::unique_ptr<TvnPDGState>>>();
  extGStates_->push_back(std::move(State));
}

void TvnPDResource::AddXObject(std::unique_ptr<TvnPDXObject> XObject) {
  if (!XObject) return;
  if (!xObjects_) xObjects_ = std::make_unique<std::vector<std::unique_ptr<TvnPDXObject>>>();
  if (std::any_of(xObjects_->begin(), xObjects_->end(), [&](const auto& X) { return X.get() == XObject.get(); }))
    return;
  xObjects_->push_back(std::move(XObject));
}

// Each list is written back before it is reset, because the reset destroys its objects; font and
// colour space pointers handed out earlier are dead after this call. The lists of graphics states
// and external objects are left alone, so pointers into them stay good.
void TvnPDResource::UpdateDict() {
  // Fonts write themselves back and are read again from the dictionary on next use.
  if (fonts_) {
    for (auto& F : *fonts_) F->UpdateDict();
    fonts_.reset();
  }
  // Colour spaces are read again from the dictionary after a write-back.
  if (colorSpaces_) {
    for (auto& S : *colorSpaces_) S->UpdateDict();
    colorSpaces_.reset();
  }
}

// Kind 4 with the number 17 gives "FXXbj17". Name is also left as it was when there is no document
// to draw a number from.
void TvnPDResource::NewResourceName(uint8_t Kind, std::string& Name) {
  static const char* const Prefixes[] = {"FXGS", "FXCS", "FXPtrn", "FXShd", "FXXbj", "FXFnt", "FXProS", "FXProp"};
  if (Kind >= std::size(Prefixes) || Document == nullptr) return;
  Name = std::string(Prefixes[Kind]) + std::to_string(Document->NextResourceNumber());
}

// The dictionary is asked first, which finds names whose list is not loaded yet; this check loads
// no list itself. The lists then add objects that were put in the model but have no entry in the
// dictionary.
bool TvnPDResource::HasResourceName(uint8_t Kind, const std::string& Name) {
  if (const char* Key = ResourceKindKey(Kind); Key != nullptr && Dict != nullptr)
    if (TvnPDDictionary* Sub = AsDict(Dict->Lookup(Key)); Sub != nullptr && Sub->LookupRaw(Name) != nullptr)
      return true;
  // Serves the lists whose objects answer NameIs; graphics states and colour spaces answer IsNamed
  // instead and have their own branches below. A null list holds no names.
  auto Named = [&](const auto& List) {
    return List && std::any_of(List->begin(), List->end(), [&](const auto& O) { return O && O->NameIs(Name); });
  };
  switch (Kind) {
    case rkExtGState:
      return extGStates_ &&
             std::any_of(extGStates_->begin(), extGStates_->end(), [&](const auto& S) { return S->IsNamed(Name); });
    case rkColorSpace:
      return colorSpaces_ && std::any_of(colorSpaces_->begin(), colorSpaces_->end(),
                                         [&](const auto& S) { return S && S->IsNamed(Name); });
    case rkXObject:
      return Named(xObjects_);
    case rkFont:
      return Named(fonts_);
    // Patterns, shadings, procedure sets and properties have no model list, so for them the
    // dictionary alone decides.
    default:
      return false;
  }
}

std::string TvnPDResource::NewUnusedResourceName(uint8_t Kind) {
  // Numbers come from 2^31 values: a run this long only comes from a generator stuck on used ones.
  constexpr int kDraws = 64;
  std::string Name;
  for (int I = 0; I < kDraws; ++I) {
    NewResourceName(Kind, Name);
    // Name stays empty when NewResourceName refuses the kind or has no document, so such a call
    // ends in the exception and never returns an empty name.
    if (!Name.empty() && !HasResourceName(Kind, Name)) return Name;
  }
  throw EFolioplex("No unused resource name");
}

}  // namespace objlib
