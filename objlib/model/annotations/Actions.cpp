/*
 * Turns PDF action dictionaries into action objects of the class their S entry names, and reads
 * the other entries when a getter asks for them. CreateAction is the way in: it maps the name to a
 * type number and picks the class by it. Several getters look in the dictionary on each call and
 * store what they find in a member, which answers when the entry is missing or of the wrong type.
 * The destination and the file specification are instead made once and owned by the action, so
 * callers get plain pointers they must not free.
 */
#include "objlib/model/annotations/Actions.h"

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/model/document/Document.h"

namespace objlib {

namespace {

// The position of a name is its action type, so the order must match the at... constants: "URI" is
// at 6. The empty entry 0 keeps the place of no action.
constexpr const char* kActionNames[] = {
    "",           "GoTo",        "GoToR",     "GoToE", "Launch",     "Thread",    "URI",
    "Sound",      "Movie",       "Hide",      "Named", "SubmitForm", "ResetForm", "ImportData",
    "JavaScript", "SetOCGState", "Rendition", "Trans", "GoTo3DView"};

// Starts at 1 so that an empty name falls through to atNone; names are compared case-sensitively.
uint8_t ActionTypeOfName(const std::string& Name) {
  for (uint8_t I = 1; I < std::size(kActionNames); ++I)
    if (Name == kActionNames[I]) return I;
  return atNone;
}

// Current comes back when Dict is null or the entry is missing or no boolean, so a caller passes
// in the value to keep.
bool BooleanEntry(TvnPDDictionary* Dict, const char* Key, bool Current) {
  const TvnPDBaseObject* V = Dict != nullptr ? Dict->Lookup(Key) : nullptr;
  return V != nullptr && V->IsBoolean() ? static_cast<const TvnPDBoolean*>(V)->GetValue() : Current;
}

}  // namespace

TvnPDAction::~TvnPDAction() = default;

// The caller owns the result and must expect null.
std::unique_ptr<TvnPDAction> TvnPDAction::CreateAction(TvnPDDocument* Doc, TvnPDElement* Parent,
                                                       TvnPDDictionary* Dict) {
  if (Dict == nullptr) return nullptr;
  switch (ActionTypeOfName(NameOf(Dict->Lookup("S")))) {
    case atGoTo:
      return std::make_unique<TvnPDGoToAction>(Doc, Dict, Parent);
    case atGoToR:
      return std::make_unique<TvnPDGoToRemoteAction>(Doc, Dict, Parent);
    case atGoToE:
      return std::make_unique<TvnPDGoToEmbeddedAction>(Doc, Dict, Parent);
    case atLaunch:
      return std::make_unique<TvnPDLaunchAction>(Doc, Dict, Parent);
    case atThread:
      return std::make_unique<TvnPDThreadAction>();
    case atURI:
      return std::make_unique<TvnPDURIAction>(Doc, Dict, Parent);
    case atSound:
      return std::make_unique<TvnPDSoundAction>();
    case atMovie:
      return std::make_unique<TvnPDMovieAction>();
    case atHide:
      return std::make_unique<TvnPDHideAction>();
    case atNamed:
      return std::make_unique<TvnPDNamedAction>();
    case atSubmitForm:
      return std::make_unique<TvnPDSubmitFormAction>(Doc, Dict, Parent);
    case atResetForm:
      return std::make_unique<TvnPDResetFormAction>(Doc, Dict, Parent);
    case atJavaScript:
      return std::make_unique<TvnPDJavaScriptAction>(Doc, Dict, Parent);
    case atRendition:
      return std::make_unique<TvnPDRenditionAction>();
    case atTrans:
      return std::make_unique<TvnPDTransitionAction>();
    case atGoTo3DView:
      return std::make_unique<TvnPDGoTo3DViewAction>();
    default:
      // Unknown names end here, as do ImportData and SetOCGState, which have a type number but no
      // class to make.
      return nullptr;
  }
}

// S is read only while the type is still atNone; a class whose constructor sets the type never
// gets that far. A missing or unknown S leaves atNone and is looked up again on the next call,
// while an S that is no name raises ExBadAction.
uint8_t TvnPDAction::GetActionType() {
  if (ActionType == atNone && Dict != nullptr) {
    if (const TvnPDBaseObject* S = Dict->Lookup("S")) {
      if (!S->IsName()) throw ExBadAction("Bad Action object");
      ActionType = ActionTypeOfName(NameOf(S));
    }
  }
  return ActionType;
}

// D is either the destination array itself or a name or string to be found among the catalog's
// named destinations. Null means no usable D, and is not remembered: the next call looks again.
TvnPDDestination* TvnPDAction::GetDestination() {
  if (Destination || Dict == nullptr) return Destination.get();
  TvnPDBaseObject* D = Dict->Lookup("D");
  if (D == nullptr) return nullptr;
  TvnPDArray* A = AsArray(D);
  if (A == nullptr && (D->IsName() || D->IsString())) {
    TvnPDCatalog* Catalog = Document != nullptr ? Document->GetCatalog() : nullptr;
    A = Catalog != nullptr ? Catalog->GetNamedDestinations().Find(D) : nullptr;
    if (A == nullptr) {
      // A named destination that can't be found, or a document without a catalog, gives an empty
      // destination rather than null. It is kept, so a name added to the catalog afterwards is not
      // seen by this action.
      Destination = TvnPDDestination::CreateEmpty();
      return Destination.get();
    }
  }
  if (A == nullptr) return nullptr;
  Destination = std::make_unique<TvnPDDestination>(Document, A, this);
  return Destination.get();
}

// Shared by the remote, launch and submit actions. The object is made on the first call that finds
// a usable F; later changes of F are then not seen. Null when F is missing or is neither string
// nor dictionary.
TvnPDFileSpec* TvnPDAction::FileSpecFromF() {
  if (!FileSpec && Dict != nullptr) {
    TvnPDBaseObject* F = Dict->Lookup("F");
    if (F != nullptr && F->IsString()) {
      // A plain string holds just the file name, so the specification starts without an object and
      // is given the name.
      FileSpec = std::make_unique<TvnPDFileSpec>(nullptr);
      FileSpec->SetFileName(static_cast<TvnPDString*>(F)->GetRawValue());
    } else if (F != nullptr && F->IsDict()) {
      FileSpec = std::make_unique<TvnPDFileSpec>(F);
    }
  }
  return FileSpec.get();
}

TvnPDGoToAction::TvnPDGoToAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDAction(ADoc, ADict, AParent) {
  // Set here so that GetActionType answers without reading S; the other constructors below do the
  // same.
  ActionType = atGoTo;
}

TvnPDGoToRemoteAction::TvnPDGoToRemoteAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDAction(ADoc, ADict, AParent) {
  ActionType = atGoToR;
}

std::string TvnPDGoToRemoteAction::GetFileName() {
  TvnPDFileSpec* F = FileSpecFromF();
  return F != nullptr ? F->GetFileName() : std::string();
}

// The value read is stored as well, so it still answers if the entry later goes missing.
bool TvnPDGoToRemoteAction::GetNewWindow() { return newWindow_ = BooleanEntry(Dict, "NewWindow", newWindow_); }

// The destination lies in another file, so its page is given by number, not by a page object of
// this document. 0 also answers when D is no array or its first item is no integer, so it does not
// prove that page 0 was named.
int32_t TvnPDGoToRemoteAction::GetPageNumber() {
  TvnPDArray* D = Dict != nullptr ? AsArray(Dict->Lookup("D")) : nullptr;
  const TvnPDBaseObject* First = D != nullptr ? D->Get(0) : nullptr;
  return First != nullptr && First->IsInteger() ? static_cast<const TvnPDInteger*>(First)->GetValue() : 0;
}

TvnPDGoToEmbeddedAction::TvnPDGoToEmbeddedAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDAction(ADoc, ADict, AParent) {
  ActionType = atGoToE;
}

TvnPDLaunchAction::TvnPDLaunchAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDAction(ADoc, ADict, AParent) {
  ActionType = atLaunch;
}

std::string TvnPDLaunchAction::GetFileName() {
  TvnPDFileSpec* F = FileSpecFromF();
  return F != nullptr ? F->GetFileName() : std::string();
}

bool TvnPDLaunchAction::GetNewWindow() { return newWindow_ = BooleanEntry(Dict, "NewWindow", newWindow_); }

// Only the exact strings "open" (0) and "print" (1) change the value; anything else leaves the one
// held before.
uint8_t TvnPDLaunchAction::GetOperation() {
  TvnPDDictionary* Win = Dict != nullptr ? AsDict(Dict->Lookup("Win")) : nullptr;
  const TvnPDBaseObject* O = Win != nullptr ? Win->Lookup("O") : nullptr;
  if (O != nullptr && O->IsString()) {
    const std::string& T = static_cast<const TvnPDString*>(O)->GetRawValue();
    if (T == "open") operation_ = 0;
    if (T == "print") operation_ = 1;
  }
  return operation_;
}

TvnPDURIAction::TvnPDURIAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDAction(ADoc, ADict, AParent) {
  ActionType = atURI;
}

// The string's raw value is taken, with no decoding here; an entry that is missing or no string
// leaves the last one.
std::string TvnPDURIAction::GetURI() {
  if (const TvnPDBaseObject* U = Dict != nullptr ? Dict->Lookup("URI") : nullptr; U != nullptr && U->IsString())
    uri_ = static_cast<const TvnPDString*>(U)->GetRawValue();
  return uri_;
}

bool TvnPDURIAction::GetIsMap() { return isMap_ = BooleanEntry(Dict, "IsMap", isMap_); }

TvnPDSubmitFormAction::TvnPDSubmitFormAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDAction(ADoc, ADict, AParent) {
  ActionType = atSubmitForm;
  // Only the low eight bits are kept: 292 (0x124) is held as 36 (0x24).
  if (const TvnPDBaseObject* F = ADict != nullptr ? ADict->Lookup("Flags") : nullptr; F != nullptr && F->IsInteger())
    flags_ = static_cast<uint8_t>(static_cast<const TvnPDInteger*>(F)->GetValue() & 0xFF);
}

std::string TvnPDSubmitFormAction::GetURL() {
  // Any file specification replaces the held URL, even one whose name is empty; without one the
  // last URL stays.
  if (TvnPDFileSpec* F = FileSpecFromF()) url_ = F->GetFileName();
  return url_;
}

uint8_t TvnPDSubmitFormAction::GetFormat() {
  const TvnPDBaseObject* F = Dict != nullptr ? Dict->Lookup("Flags") : nullptr;
  if (F == nullptr || !F->IsInteger()) return 0;
  // Bit 32 is tested first and wins over bit 4: flags of 36 give 2, 4 gives 0, and neither bit
  // gives 1.
  if (flags_ & 32) return 2;
  return (flags_ & 4) ? 0 : 1;
}

TvnPDResetFormAction::TvnPDResetFormAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDAction(ADoc, ADict, AParent) {
  ActionType = atResetForm;
}

TvnPDJavaScriptAction::TvnPDJavaScriptAction(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDAction(ADoc, ADict, AParent) {
  ActionType = atJavaScript;
}

// Only a script held as a string is read; a JS entry of another type leaves script_ as it was.
std::string TvnPDJavaScriptAction::GetScript() {
  if (const TvnPDBaseObject* J = Dict != nullptr ? Dict->Lookup("JS") : nullptr; J != nullptr && J->IsString())
    script_ = static_cast<const TvnPDString*>(J)->GetRawValue();
  return script_;
}

}  // namespace objlib
