/*
 * Turns a PDF form field dictionary into a typed field object and lets that object answer
 * questions about itself. The factory picks the class from FT and Ff, and the constructors then
 * copy states, radio items or options out of the dictionary into lists. Simple properties are
 * instead read on demand: a getter looks in the dictionary, stores what it finds in a member and
 * returns that member, so the same getter works on a new field without a dictionary. The helpers
 * at the top pass null through, which lets lookups be chained without checks in between.
 */
#include "objlib/model/forms/FieldKinds.h"

namespace objlib {

namespace {

// Indexed by TvnCheckStyle, so the order must follow the enum: csDiamond is 3 and picks "u". A new
// style needs an entry here and a new upper bound wherever csStar is used as the last value.
constexpr const char* kStyleCaptions[] = {"4", "l", "8", "u", "n", "H"};

// The keys of a widget's AP N dictionary; none when AP or N is no dictionary.
std::vector<std::string> NormalStates(TvnPDDictionary* Widget) {
  std::vector<std::string> Out;
  if (Widget == nullptr) return Out;
  TvnPDDictionary* AP = AsDict(Widget->Lookup("AP"));
  TvnPDDictionary* N = AP != nullptr ? AsDict(AP->Lookup("N")) : nullptr;
  if (N == nullptr) return Out;
  Out.reserve(size_t(N->GetCount()));
  for (const TvnDictEntry& E : N->Entries()) Out.push_back(E.Key);
  return Out;
}

TvnPDDictionary* FirstKid(TvnPDDictionary* Field) {
  TvnPDArray* Kids = Field != nullptr ? AsArray(Field->Lookup("Kids")) : nullptr;
  if (Kids == nullptr) return nullptr;
  // Entries that are not dictionaries are passed over, so for a null followed by a dictionary the
  // second one is returned.
  for (int32_t I = 0; I < Kids->GetCount(); ++I)
    if (TvnPDDictionary* K = AsDict(Kids->Get(I))) return K;
  return nullptr;
}

// MK CA of a widget as text; false when MK or CA is missing or CA is no string.
bool MKCaption(TvnPDDictionary* Widget, const char* Key, std::string& Text) {
  // Key chooses the MK entry, so push buttons can read RC and AC through here too. Text is written
  // only on success.
  TvnPDDictionary* MK = Widget != nullptr ? AsDict(Widget->Lookup("MK")) : nullptr;
  TvnPDBaseObject* CA = MK != nullptr ? MK->Lookup(Key) : nullptr;
  if (CA == nullptr || !CA->IsString()) return false;
  Text = static_cast<TvnPDString*>(CA)->GetValue();
  return true;
}

}  // namespace

// Style stays untouched when the caption is unknown; GetCheckStyle relies on this to keep its
// stored style. "6" is handled apart because the table holds one caption per style: both "6" and
// "8" read as csCross, while csCross is written back as "8".
bool CheckStyleOfCaption(const std::string& Caption, uint8_t& Style) {
  if (Caption == "6") {
    Style = csCross;
    return true;
  }
  for (uint8_t I = 0; I <= csStar; ++I)
    if (Caption == kStyleCaptions[I]) {
      Style = I;
      return true;
    }
  return false;
}

const char* CaptionOfCheckStyle(uint8_t Style) { return Style <= csStar ? kStyleCaptions[Style] : "l"; }

// ---- text field ----

TvnPDFormTextField::TvnPDFormTextField() { SetKind(fkTextField); }

TvnPDFormTextField::TvnPDFormTextField(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDFormField(ADoc, ADict, AParent) {
  SetKind(fkTextField);
}

// With a dictionary, Ff wins over the member, so a value given to a setter of this class lasts
// only until the next read. Without one, the setter's value is the answer.
bool TvnPDFormTextField::Flag(uint32_t Bit, bool& Stored) {
  if (Dict != nullptr) Stored = (GetFf() & Bit) != 0;
  return Stored;
}

int32_t TvnPDFormTextField::GetMaxLen() {
  if (Dict != nullptr) {
    TvnPDBaseObject* M = InheritedLookup("MaxLen");
    if (M != nullptr && M->IsInteger()) MaxLen = static_cast<TvnPDInteger*>(M)->GetValue();
  }
  return MaxLen;
}

bool TvnPDFormTextField::IsComb() {
  // GetMaxLen runs only when the comb bit is set, and it refreshes the stored MaxLen on the way.
  if ((GetFf() & kFfComb) != 0 && GetMaxLen() > 0) Comb = true;
  return Comb;
}

// ---- check box ----

TvnPDFormCheckBox::TvnPDFormCheckBox() { SetKind(fkCheckBox); }

TvnPDFormCheckBox::TvnPDFormCheckBox(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDFormField(ADoc, ADict, AParent) {
  SetKind(fkCheckBox);
  // A field merged with its widget has its own AP; otherwise the first kid stands for the field.
  // "Off" stays in this list, unlike in the radio button's.
  States = NormalStates(ADict);
  if (States.empty()) States = NormalStates(FirstKid(ADict));
}

bool TvnPDFormCheckBox::IsChecked() {
  if (Dict == nullptr) return Checked;
  const std::string V = GetValue();
  if (!V.empty()) {
    // The value is not compared with States: any text but "Off" counts as checked.
    Checked = V != "Off";
    return Checked;
  }
  TvnPDBaseObject* AS = Dict->Lookup("AS");
  // The kid is asked only when the field has no AS at all. An own AS that is not a name ends the
  // search and leaves Checked as it was.
  if (AS == nullptr)
    if (TvnPDDictionary* K = FirstKid(Dict)) AS = K->Lookup("AS");
  if (AS != nullptr && AS->IsName()) Checked = static_cast<TvnPDName*>(AS)->GetValue() != "Off";
  return Checked;
}

uint8_t TvnPDFormCheckBox::GetCheckStyle() {
  if (Dict == nullptr) return CheckStyle;
  // The mere presence of Kids moves the lookup to the first kid. If Kids holds no dictionary, W is
  // null, MKCaption fails and the stored style is returned.
  TvnPDDictionary* W = Dict->LookupRaw("Kids") != nullptr ? FirstKid(Dict) : Dict;
  std::string CA;
  if (MKCaption(W, "CA", CA)) CheckStyleOfCaption(CA, CheckStyle);
  return CheckStyle;
}

std::string TvnPDFormCheckBox::GetState(int32_t Index) const {
  return Index >= 0 && Index < GetStateCount() ? States[size_t(Index)] : std::string();
}

// ---- radio button ----

TvnPDRadioItem::TvnPDRadioItem() { SetKind(fkRadioButton); }

TvnPDRadioItem::TvnPDRadioItem(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent,
                               const std::string& State)
    : TvnPDFormField(ADoc, ADict, AParent) {
  SetKind(fkRadioButton);
  // Assigned after the base constructor has run, so the on-state name replaces whatever value that
  // left.
  Value = State;
}

TvnPDFormRadioButton::TvnPDFormRadioButton() { SetKind(fkRadioButton); }

TvnPDFormRadioButton::TvnPDFormRadioButton(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDFormField(ADoc, ADict, AParent) {
  SetKind(fkRadioButton);
  TvnPDArray* Kids = ADict != nullptr ? AsArray(ADict->Lookup("Kids")) : nullptr;
  if (Kids == nullptr) return;
  for (int32_t I = 0; I < Kids->GetCount(); ++I) {
    TvnPDDictionary* K = AsDict(Kids->Get(I));
    // A kid that is the group's own dictionary would make the group an item of itself.
    if (K == nullptr || K == ADict) continue;
    std::string On;
    for (std::string& S : NormalStates(K))
      if (S != "Off") {
        // Copy before the move below, which empties S. For kids with the keys Off, A and Off, B,
        // States becomes A, B and the two items get the values A and B. A kid without an on state
        // still becomes an item, with an empty value, so Items and States can differ in length.
        if (On.empty()) On = S;
        States.push_back(std::move(S));
      }
    Items.push_back(std::make_unique<TvnPDRadioItem>(ADoc, K, AParent, On));
  }
}

TvnPDFormRadioButton::~TvnPDFormRadioButton() = default;

bool TvnPDFormRadioButton::IsNoToggleToOff() {
  if (Dict != nullptr) NoToggleToOff = (GetFf() & kFfNoToggleToOff) != 0;
  return NoToggleToOff;
}

std::string TvnPDFormRadioButton::GetState(int32_t Index) const {
  return Index >= 0 && Index < GetStateCount() ? States[size_t(Index)] : std::string();
}

int32_t TvnPDFormRadioButton::GetSelectedIndex() {
  if (Dict == nullptr) return SelectedIndex;
  const std::string V = GetValue();
  // Reset first, so that a value matching no state does not leave an earlier index behind. With
  // states A, B and value B the result is 1; for duplicate names the first wins.
  SelectedIndex = 0;
  for (size_t I = 0; I < States.size(); ++I)
    if (States[I] == V) {
      SelectedIndex = int32_t(I);
      break;
    }
  return SelectedIndex;
}

uint8_t TvnPDFormRadioButton::GetRadioStyle() {
  if (Dict == nullptr) return RadioStyle;
  std::string CA;
  uint8_t Style = csCircle;
  if (MKCaption(FirstKid(Dict), "CA", CA) && CheckStyleOfCaption(CA, Style)) {
    RadioStyle = Style;
  } else {
    // Unlike the check box, an absent or unknown caption discards the stored style.
    RadioStyle = csCircle;
  }
  return RadioStyle;
}

// ---- push button ----

TvnPDFormPushButton::TvnPDFormPushButton() { SetKind(fkPushButton); }

TvnPDFormPushButton::TvnPDFormPushButton(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDFormField(ADoc, ADict, AParent) {
  SetKind(fkPushButton);
}

std::string TvnPDFormPushButton::Caption(const char* Key, std::string& Stored) {
  std::string Text;
  // Only the field's own MK is read, not a kid's. An empty string that is present still replaces
  // the stored caption.
  if (Dict != nullptr && MKCaption(Dict, Key, Text)) Stored = Text;
  return Stored;
}

// ---- choice fields ----

TvnPDFormChoiceBox::TvnPDFormChoiceBox(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDFormField(ADoc, ADict, AParent) {
  // Opt may be inherited from a parent field.
  TvnPDArray* Opt = ADict != nullptr ? AsArray(InheritedLookup("Opt")) : nullptr;
  if (Opt == nullptr) return;
  for (int32_t I = 0; I < Opt->GetCount(); ++I) {
    TvnPDBaseObject* E = Opt->Get(I);
    if (E == nullptr) continue;
    if (E->IsString()) {
      Items.push_back(FieldTextOf(E));
    } else if (TvnPDArray* Pair = AsArray(E); Pair != nullptr && Pair->GetCount() >= 2) {
      Items.push_back(FieldTextOf(Pair->Get(1)));
      ExportValues.push_back(FieldTextOf(Pair->Get(0)));
    }
  }
}

bool TvnPDFormChoiceBox::Flag(uint32_t Bit, bool& Stored) {
  if (Dict != nullptr) Stored = (GetFf() & Bit) != 0;
  return Stored;
}

void TvnPDFormChoiceBox::SetFlag(uint32_t Bit, bool& Stored, bool V) {
  Stored = V;
  if (Dict == nullptr || !V) return;
  // The OR keeps the other flags. The result goes both into the dictionary and to SetFf, so the
  // two hold the same number.
  const uint32_t Value = GetFf() | Bit;
  Dict->SetValue("Ff", std::make_unique<TvnPDInteger>(int32_t(Value)));
  SetFf(Value);
}

std::string TvnPDFormChoiceBox::GetItem(int32_t Index) const {
  return Index >= 0 && Index < GetItemCount() ? Items[size_t(Index)] : std::string();
}

TvnPDFormComboBox::TvnPDFormComboBox() { SetKind(fkComboBox); }

namespace {

// The selected option of a choice field read from a file: I's first index when in range, else the
// option equal to V, else 0.
int32_t ReadSelectedIndex(TvnPDDictionary* Dict, const std::vector<std::string>& Items, const std::string& Value) {
  TvnPDBaseObject* I = Dict->Lookup("I");
  if (TvnPDArray* A = AsArray(I)) I = A->Get(0);
  if (I != nullptr && I->IsInteger()) {
    const int32_t V = static_cast<TvnPDInteger*>(I)->GetValue();
    if (V >= 0 && size_t(V) < Items.size()) return V;
  }
  for (size_t K = 0; K < Items.size(); ++K)
    if (Items[K] == Value) return int32_t(K);
  return 0;
}

}  // namespace

TvnPDFormComboBox::TvnPDFormComboBox(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDFormChoiceBox(ADoc, ADict, AParent) {
  SetKind(fkComboBox);
  // Needs the items, which the base constructor has already filled. The selection is worked out
  // once here; later changes to the value or items do not move it.
  if (ADict != nullptr) SelectedIndex = ReadSelectedIndex(ADict, GetItems(), GetValue());
}

bool TvnPDFormComboBox::IsEditable() {
  const uint32_t F = GetFf();
  if (F & kFfCombo) Editable = (F & kFfEdit) != 0;
  return Editable;
}

TvnPDFormListBox::TvnPDFormListBox() {
  SetKind(fkListBox);
  SetSort(false);
  SetMultiSelect(false);
  SetDoNotSpellCheck(false);
}

TvnPDFormListBox::TvnPDFormListBox(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDFormChoiceBox(ADoc, ADict, AParent) {
  SetKind(fkListBox);
  // Passing false only stores the members, so building a list box leaves Ff in the dictionary
  // unchanged.
  SetSort(false);
  SetMultiSelect(false);
  SetDoNotSpellCheck(false);
}

// ---- stamp ----

TvnAdvPDStamp::TvnAdvPDStamp() { SetKind(fkStamp); }

bool TvnAdvPDStamp::GetMultiline() {
  if (Dict != nullptr) Multiline = (GetFf() & kFfMultiline) != 0;
  return Multiline;
}

// ---- factory ----

std::unique_ptr<TvnPDFormField> CreateFormField(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent) {
  if (ADict == nullptr) return nullptr;
  const std::string FT = NameOf(InheritedFieldEntry(ADict, "FT"));
  TvnPDBaseObject* FfObj = InheritedFieldEntry(ADict, "Ff");
  // An Ff that is missing or no integer counts as 0, which makes a Btn a check box and a Ch a list
  // box.
  const uint32_t Ff =
      FfObj != nullptr && FfObj->IsInteger() ? uint32_t(static_cast<TvnPDInteger*>(FfObj)->GetValue()) : 0;
  if (FT == "Tx") return std::make_unique<TvnPDFormTextField>(ADoc, ADict, AParent);
  if (FT == "Btn") {
    // Tested before the radio bit, so a button with both bits becomes a push button.
    if (Ff & kFfPushButton) return std::make_unique<TvnPDFormPushButton>(ADoc, ADict, AParent);
    if (Ff & kFfRadio) return std::make_unique<TvnPDFormRadioButton>(ADoc, ADict, AParent);
    return std::make_unique<TvnPDFormCheckBox>(ADoc, ADict, AParent);
  }
  if (FT == "Ch") {
    if (Ff & kFfCombo) return std::make_unique<TvnPDFormComboBox>(ADoc, ADict, AParent);
    return std::make_unique<TvnPDFormListBox>(ADoc, ADict, AParent);
  }
  if (FT == "Sig") {
    auto F = std::make_unique<TvnPDFormField>(ADoc, ADict, AParent);
    // Signatures have no class of their own, so the kind is set from outside after construction.
    F->SetKind(fkSignature);
    return F;
  }
  return nullptr;
}

}  // namespace objlib
