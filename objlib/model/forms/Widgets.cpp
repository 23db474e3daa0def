// What a page writes when a form field, a radio group, a signature field or a stamp is added to it:
// the field and widget dictionaries by kind, their action dictionaries, and the registration in
// AcroForm, Annots and the catalog's list of field objects.
#include <algorithm>
#include <cmath>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "objlib/model/annotations/Actions.h"
#include "objlib/model/annotations/Destinations.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/forms/Appearances.h"
#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/forms/PKCS7.h"
#include "objlib/model/forms/SignatureField.h"
#include "objlib/model/pages/Page.h"
#include "platform/rtl/DateUtils.h"

namespace objlib {

namespace {

// Indexed by the trigger byte of an action, so the order is fixed: trigger 0 gives E, 3 gives U, 9
// gives C. Moving an entry would file existing actions under another event.
constexpr const char* kWidgetTriggerKeys[] = {"E", "X", "D", "U", "Fo", "Bl", "K", "F", "V", "C"};
// The index of C in the table above; the two have to move together, because this trigger is what
// makes a text field enter the calculation order.
constexpr uint8_t kWidgetCalculateTrigger = 9;

TvnPDObjectPtr WName(const std::string& Text) { return std::make_unique<TvnPDName>(Text); }
TvnPDObjectPtr WStr(const std::string& Text) { return std::make_unique<TvnPDString>(Text, false); }
TvnPDObjectPtr WInt(int32_t V) { return std::make_unique<TvnPDInteger>(V); }
TvnPDObjectPtr WReal(double V) { return std::make_unique<TvnPDReal>(V); }
TvnPDObjectPtr WBool(bool V) { return std::make_unique<TvnPDBoolean>(V); }
// Obj must already have its object number, as the dictionaries from NewDict do; the reference is
// built from the numbers alone and keeps no pointer to Obj.
TvnPDObjectPtr WRefTo(const TvnPDBaseObject* Obj) {
  return std::make_unique<TvnPDIndirectRef>(Obj->ObjNum, Obj->GenNum);
}

// The components of a colour as an MK array (its own count of them); null for a colour not set.
TvnPDObjectPtr WColorArray(TvnPDObjectResolver* Doc, const TvnPDFormField::TvnColor& C) {
  // The number of components tells a reader the colour space of an MK colour: 1 is gray, 3 RGB, 4
  // CMYK. A Kind outside 1 to 3 gives 0 and so no entry.
  const int32_t Count = C.Kind == 1 ? 1 : C.Kind == 2 ? 3 : C.Kind == 3 ? 4 : 0;
  if (Count == 0) return nullptr;
  auto A = std::make_unique<TvnPDArray>(Doc);
  for (int32_t I = 0; I < Count; ++I) A->Add(WReal(C.C[I]));
  return A;
}

// The dictionary entry Key as an array, made (direct) when missing or of another kind.
TvnPDArray* WArrayEntry(TvnPDDictionary* Dict, const char* Key) {
  // An existing array is returned without touching Modified, so a caller that adds to it has to
  // set the flag itself, as is done for Annots and Fields.
  if (TvnPDArray* A = AsArray(Dict->Lookup(Key))) return A;
  Dict->SetValue(Key, std::make_unique<TvnPDArray>(Dict->GetDoc()));
  Dict->Modified = true;
  // The entry was set as a direct array just above, so the cast holds. The pointer is borrowed;
  // the dictionary owns the array.
  return static_cast<TvnPDArray*>(Dict->LookupRaw(Key));
}

// The same for a dictionary: an entry of another kind is replaced by an empty one. AddFormField
// uses it to walk down from AcroForm to DR and its Font.
TvnPDDictionary* WDictEntry(TvnPDDictionary* Dict, const char* Key) {
  if (TvnPDDictionary* D = AsDict(Dict->Lookup(Key))) return D;
  Dict->SetValue(Key, std::make_unique<TvnPDDictionary>(Dict->GetDoc()));
  Dict->Modified = true;
  return static_cast<TvnPDDictionary*>(Dict->LookupRaw(Key));
}

}  // namespace

// ---- the page's field writer ----

// One call of TvnPDPage::AddFormField: the page, its document and the AcroForm in use.
class TvnPDWidgetWriter {
 public:
  // AAcroForm is null for a stamp, which is no form field, so the code that uses it tests it
  // first.
  TvnPDWidgetWriter(TvnPDPage& APage, TvnPDDictionary* AAcroForm)
      : Page(APage), Base(APage.GetDocument()->GetBaseDoc()), AcroForm(AAcroForm) {}

  // Returns a reference to the object made, which is the group for radio buttons and the widget
  // for the other kinds, or null when nothing was written. FontName is an output: building the
  // appearance gives the resource name of the font, which the default appearance and then
  // AddFormField use.
  TvnPDObjectPtr Write(TvnPDFormField& Field, std::string& FontName);

  // Raise the object count, make the dictionary and register it.
  TvnPDDictionary* NewDict() {
    // The pointer is taken before the move because the document owns the dictionary afterwards.
    // Callers go on filling it through that pointer, and its number is already valid for
    // references.
    const int32_t Num = Base->NewObjectNumber();
    auto D = std::make_unique<TvnPDDictionary>(Base, Num, 0);
    TvnPDDictionary* Made = D.get();
    Base->AddNewObject(std::move(D));
    return Made;
  }

  // A /Rect from coordinates measured on a page whose box starts at 0,0: a page whose box starts
  // elsewhere takes it at the same place from its own lower-left corner.
  std::unique_ptr<TvnPDArray> RectOnPage(double Left, double Bottom, double Right, double Top) {
    double X0 = 0, Y0 = 0;
    // The box may name its corners in either order, so the smaller values are the lower-left
    // corner. With a box starting at 10,20 a Left of 100 becomes 110 and a Bottom of 50 becomes
    // 70; without a box nothing is added.
    if (const TvnPDRect* Box = Page.GetBox()) {
      X0 = std::min(Box->Left, Box->Right);
      Y0 = std::min(Box->Bottom, Box->Top);
    }
    auto Rect = std::make_unique<TvnPDArray>(Base);
    for (double V : {X0 + Left, Y0 + Bottom, X0 + Right, Y0 + Top}) Rect->Add(WReal(V));
    return Rect;
  }
  // With Item set, the widget is one button of a radio group: rectangle and border come from the
  // item, and the names stay with the group.
  void WriteWidgetBase(TvnPDFormField& Field, TvnPDDictionary* D, TvnPDFormField* Item = nullptr);
  void WriteBorderStyle(TvnPDFormField& Field, TvnPDDictionary* D);
  static void ComputeFieldFlags(TvnPDFormField& Field, uint32_t& Ff, int32_t& F);
  void WriteAppearanceCharacteristics(TvnPDFormField& Field, TvnPDDictionary* MK);
  void WriteDefaultAppearance(TvnPDFormField& Field, TvnPDDictionary* D, const std::string& FontName);
  void WriteFlags(TvnPDFormField& Field, TvnPDDictionary* D);
  void WriteMK(TvnPDFormField& Field, TvnPDDictionary* D) {
    auto MK = std::make_unique<TvnPDDictionary>(Base);
    WriteAppearanceCharacteristics(Field, MK.get());
    D->SetValue("MK", std::move(MK));
  }
  // Has a side effect beyond the entry: an action with the calculate trigger sets
  // Page.CalculateOrderPending, so WriteTextFieldWidget must call this before it tests that flag.
  void WriteAA(TvnPDFormField& Field, TvnPDDictionary* D) {
    D->SetValue("AA", Page.WriteAdditionalActions(Field.GetActions(), Field.GetTriggers()));
  }
  // Must run before WriteDefaultAppearance, which puts the FontName received here into DA. Item
  // picks the radio button whose appearance is built.
  void WriteAP(TvnPDFormField& Field, TvnPDDictionary* D, std::string& FontName, TvnPDRadioItem* Item = nullptr) {
    D->SetValue("AP", Page.BuildAppearanceDict(Field, FontName, Item));
  }
  void WriteOptions(TvnPDFormChoiceBox& Field, TvnPDDictionary* D, std::vector<std::string>& Options);

  TvnPDObjectPtr WriteCheckBoxWidget(TvnPDFormCheckBox& Field, std::string& FontName);
  TvnPDObjectPtr WriteComboBoxWidget(TvnPDFormComboBox& Field, std::string& FontName);
  TvnPDObjectPtr WriteListBoxWidget(TvnPDFormListBox& Field, std::string& FontName);
  TvnPDObjectPtr WritePushButtonWidget(TvnPDFormPushButton& Field, std::string& FontName);
  TvnPDObjectPtr WriteTextFieldWidget(TvnPDFormTextField& Field, std::string& FontName);
  TvnPDObjectPtr WriteRadioGroup(TvnPDFormRadioButton& Field, std::string& FontName);
  TvnPDObjectPtr WriteStampWidget(TvnAdvPDStamp& Field, std::string& FontName);
  TvnPDObjectPtr WriteSignatureWidget(TvnPDSignatureField& Field, std::string& FontName);
  TvnPDObjectPtr WriteSignatureValue(TvnPDSignature& Signature);

 private:
  TvnPDPage& Page;
  TvnPDBaseDoc* Base;
  TvnPDDictionary* AcroForm;
};

void TvnPDPage::RotateRect(const TvnPDRect& In, uint8_t Rotation, TvnPDRect& Out) {
  TvnPDFormField::RotateRect(In, Rotation, Out);
}

void TvnPDWidgetWriter::WriteBorderStyle(TvnPDFormField& Field, TvnPDDictionary* D) {
  auto BS = std::make_unique<TvnPDDictionary>(Base);
  BS->Add("Type", WName("Border"));
  BS->Add("S", WName(BorderStyleName(Field.GetBorderStyle())));
  BS->Add("W", WReal(Field.GetBorderWidth()));
  D->SetValue("BS", std::move(BS));
}

void TvnPDWidgetWriter::WriteWidgetBase(TvnPDFormField& Field, TvnPDDictionary* D, TvnPDFormField* Item) {
  D->SetValue("Type", WName("Annot"));
  D->SetValue("Subtype", WName("Widget"));
  TvnPDFormField& Source = Item != nullptr ? *Item : Field;
  TvnPDRect R;
  TvnPDPage::RotateRect(*Source.GetRect(), Field.GetRotation(), R);
  // Field rectangles count y downwards from the top of the page and PDF counts upwards, so both y
  // values are turned over before the box offset is added.
  D->SetValue("Rect", RectOnPage(R.Left, Page.TransformY(R.Bottom), R.Right, Page.TransformY(R.Top)));
  WriteBorderStyle(Source, D);
  // A radio item gets no T, because a kid with its own partial name would be a field of its own
  // instead of one more widget of the group.
  if (Item == nullptr) {
    D->SetValue("T", WStr(Field.GetFieldName()));
    D->SetValue("TU", WStr(Field.GetAlternateName()));
  }
}

void TvnPDWidgetWriter::ComputeFieldFlags(TvnPDFormField& Field, uint32_t& Ff, int32_t& F) {
  // Print (4) is forced on so that the widget appears on paper, and the mask keeps the low nine
  // bits. Flags of 0x202 give 0x202 & 0x1FF = 2, then 2 | 4 = 6.
  F = 4 | (Field.GetFlags() & 0x1FF);
  // Just the three bits common to all field types are taken from the stored flags. The bits that
  // depend on the type are worked out again below from the field's class and properties, so a
  // stale one cannot turn a list box into a combo box.
  Ff = Field.GetFieldFlags() & (kFfReadOnly | kFfRequired | kFfNoExport);
  auto Put = [&](uint32_t Bit, bool On) { Ff = On ? (Ff | Bit) : (Ff & ~Bit); };
  if (auto* T = dynamic_cast<TvnPDFormTextField*>(&Field)) {
    Put(kFfPassword, T->IsPassword());
    Put(kFfMultiline, T->IsMultiline());
    Put(kFfFileSelect, T->IsFileSelect());
    Put(kFfDoNotSpellCheck, T->IsDoNotSpellCheck());
    Put(kFfDoNotScroll, T->IsDoNotScroll());
    if (!T->IsComb()) {
      Put(kFfComb, false);
    } else if (T->GetMaxLen() > 0) {
      // PDF allows Comb only with a MaxLen and with Multiline, Password and FileSelect clear, so
      // those three give way: a multiline comb field with a MaxLen of 8 is written as a
      // single-line comb. With no MaxLen the Comb bit stays off, as Ff started without it.
      Ff &= ~(kFfMultiline | kFfPassword | kFfFileSelect);
      Ff |= kFfComb;
    }
  } else if (dynamic_cast<TvnPDFormPushButton*>(&Field) != nullptr) {
    // Push buttons, check boxes and radio buttons share the type Btn and are told apart by these
    // bits. A check box has neither bit, and WriteRadioGroup adds the radio bit itself.
    Ff |= kFfPushButton;
  } else if (auto* C = dynamic_cast<TvnPDFormComboBox*>(&Field)) {
    // Combo and list boxes share the type Ch; this bit is what makes the choice field a drop-down.
    Ff |= kFfCombo;
    if (C->IsSort()) Ff |= kFfSort;
    if (C->IsEditable()) Ff |= kFfEdit;
  } else if (auto* L = dynamic_cast<TvnPDFormListBox*>(&Field)) {
    Ff &= ~kFfCombo;
    if (L->IsSort()) Ff |= kFfSort;
    if (L->IsMultiSelect()) Ff |= kFfMultiSelect;
  }
}

void TvnPDWidgetWriter::WriteFlags(TvnPDFormField& Field, TvnPDDictionary* D) {
  uint32_t Ff = 0;
  int32_t F = 0;
  ComputeFieldFlags(Field, Ff, F);
  D->SetValue("Ff", WInt(int32_t(Ff)));
  D->SetValue("F", WInt(F));
}

void TvnPDWidgetWriter::WriteAppearanceCharacteristics(TvnPDFormField& Field, TvnPDDictionary* MK) {
  if (Field.GetTransparentColors() == 1) {
    // An empty array means a transparent background in MK. The branch also wins over a background
    // colour that is set, which is then not written.
    MK->SetValue("BG", std::make_unique<TvnPDArray>(Base));
    if (AcroForm != nullptr) AcroForm->SetValue("NeedAppearances", WBool(true));
  } else if (TvnPDObjectPtr BG = WColorArray(Base, Field.GetBackgroundColor())) {
    MK->SetValue("BG", std::move(BG));
  }
  if (TvnPDObjectPtr BC = WColorArray(Base, Field.GetBorderColor())) MK->SetValue("BC", std::move(BC));
  // Rotation counts quarter turns and the mask keeps it in 0 to 3, so the entry is 0, 90, 180 or
  // 270; a rotation of 5 gives 5 & 3 = 1, hence 90.
  MK->SetValue("R", WInt(int32_t(Field.GetRotation() & 3) * 90));
  if (auto* B = dynamic_cast<TvnPDFormPushButton*>(&Field)) {
    // AC is the caption while the button is pressed, RC while the pointer is over it, CA the
    // normal one.
    MK->SetValue("AC", WStr(B->GetAlternateCaption()));
    MK->SetValue("RC", WStr(B->GetRolloverCaption()));
    MK->SetValue("CA", WStr(B->GetNormalCaption()));
  } else if (auto* C = dynamic_cast<TvnPDFormCheckBox*>(&Field)) {
    // The caption of a check box is the character that draws its mark. Radio items get theirs from
    // WriteRadioGroup.
    MK->SetValue("CA", WStr(CaptionOfCheckStyle(C->GetCheckStyle())));
  }
}

void TvnPDWidgetWriter::WriteDefaultAppearance(TvnPDFormField& Field, TvnPDDictionary* D, const std::string& FontName) {
  const TvnFont& F = Field.GetFont();
  const uint32_t C = F.GetColor();
  // The colour holds red in its low byte, then green, then blue: 0x00FF8000 gives red 0, green
  // 128, blue 255. The font name must be the one registered in the AcroForm's DR, since readers
  // resolve the name in DA there.
  D->SetValue("DA", WStr("/" + FontName + " " + std::to_string(PointSizeOf(F.GetSize())) + " Tf " +
                         RGBToPDFColorStr(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF) + " rg"));
}

void TvnPDWidgetWriter::WriteOptions(TvnPDFormChoiceBox& Field, TvnPDDictionary* D, std::vector<std::string>& Options) {
  // Works on a copy, so sorting does not disturb the field's own items; the caller gets the list
  // in the order written. The sort compares bytes, which puts "Zoo" before "apple".
  Options = Field.GetItems();
  if (Field.IsSort()) std::stable_sort(Options.begin(), Options.end());
  auto Opt = std::make_unique<TvnPDArray>(Base);
  for (const std::string& O : Options) Opt->Add(WStr(O));
  D->SetValue("Opt", std::move(Opt));
}

TvnPDObjectPtr TvnPDWidgetWriter::WriteCheckBoxWidget(TvnPDFormCheckBox& Field, std::string& FontName) {
  TvnPDDictionary* D = NewDict();
  WriteWidgetBase(Field, D);
  D->SetValue("Q", WInt(Field.GetQuadding()));
  WriteFlags(Field, D);
  D->SetValue("FT", WName("Btn"));
  WriteAA(Field, D);
  D->SetValue("H", WName("N"));
  // One name serves all three entries: V is the value, AS picks the appearance to show and DV is
  // what a form reset returns to. AS has to be a state name in the AP dictionary, or the reader
  // finds nothing to draw.
  const char* State = Field.IsChecked() ? "Yes" : "Off";
  D->SetValue("V", WName(State));
  D->SetValue("AS", WName(State));
  D->SetValue("DV", WName(State));
  WriteAP(Field, D, FontName);
  WriteMK(Field, D);
  WriteDefaultAppearance(Field, D, FontName);
  return WRefTo(D);
}

TvnPDObjectPtr TvnPDWidgetWriter::WriteComboBoxWidget(TvnPDFormComboBox& Field, std::string& FontName) {
  TvnPDDictionary* D = NewDict();
  WriteWidgetBase(Field, D);
  D->SetValue("Q", WInt(Field.GetQuadding()));
  WriteAA(Field, D);
  std::vector<std::string> Options;
  WriteOptions(Field, D, Options);
  D->SetValue("FT", WName("Ch"));
  WriteMK(Field, D);
  WriteAP(Field, D, FontName);
  WriteDefaultAppearance(Field, D, FontName);
  const int32_t I = Field.GetSelectedIndex();
  // An index outside the list, such as -1 for no selection, falls back to the field's own text, so
  // a value that is not among the options is kept. Testing I >= 0 first keeps the unsigned cast
  // from seeing a negative number.
  D->SetValue("V", WStr(I >= 0 && size_t(I) < Options.size() ? Options[size_t(I)] : Field.GetValue()));
  D->SetValue("DV", WStr(Field.GetDefaultValue()));
  WriteFlags(Field, D);
  return WRefTo(D);
}

TvnPDObjectPtr TvnPDWidgetWriter::WriteListBoxWidget(TvnPDFormListBox& Field, std::string& FontName) {
  TvnPDDictionary* D = NewDict();
  WriteWidgetBase(Field, D);
  D->SetValue("Q", WInt(Field.GetQuadding()));
  WriteAA(Field, D);
  std::vector<std::string> Options;
  WriteOptions(Field, D, Options);
  D->SetValue("FT", WName("Ch"));
  WriteMK(Field, D);
  WriteAP(Field, D, FontName);
  WriteDefaultAppearance(Field, D, FontName);
  // Unlike in the combo box, the selected index is not consulted; V is the field's value text as
  // it stands.
  D->SetValue("V", WStr(Field.GetValue()));
  D->SetValue("DV", WStr(Field.GetDefaultValue()));
  WriteFlags(Field, D);
  return WRefTo(D);
}

TvnPDObjectPtr TvnPDWidgetWriter::WritePushButtonWidget(TvnPDFormPushButton& Field, std::string& FontName) {
  TvnPDDictionary* D = NewDict();
  WriteWidgetBase(Field, D);
  D->SetValue("Q", WInt(Field.GetQuadding()));
  D->SetValue("FT", WName("Btn"));
  WriteFlags(Field, D);
  // The first action goes to A, which runs when the button is activated, whatever its trigger. No
  // AA is written for a push button, and an empty list or a null first action leaves A out.
  if (!Field.GetActions().empty() && Field.GetActions().front())
    D->SetValue("A", Page.WriteAction(*Field.GetActions().front()));
  WriteMK(Field, D);
  D->SetValue("H", WName("P"));
  WriteAP(Field, D, FontName);
  WriteDefaultAppearance(Field, D, FontName);
  return WRefTo(D);
}

TvnPDObjectPtr TvnPDWidgetWriter::WriteTextFieldWidget(TvnPDFormTextField& Field, std::string& FontName) {
  TvnPDDictionary* D = NewDict();
  WriteWidgetBase(Field, D);
  D->SetValue("Q", WInt(Field.GetQuadding()));
  WriteAA(Field, D);
  WriteMK(Field, D);
  WriteAP(Field, D, FontName);
  D->SetValue("FT", WName("Tx"));
  WriteDefaultAppearance(Field, D, FontName);
  D->SetValue("V", WStr(Field.GetValue()));
  D->SetValue("DV", WStr(Field.GetDefaultValue()));
  // A MaxLen of 0 or less means no limit and is left out, as a written 0 would allow no
  // characters.
  if (Field.GetMaxLen() > 0) D->SetValue("MaxLen", WInt(Field.GetMaxLen()));
  WriteFlags(Field, D);
  if (Page.CalculateOrderPending) {
    // The flag was set by WriteAA above and is cleared as it is read, so the next text field on
    // this page does not enter the order because of this one.
    Page.CalculateOrderPending = false;
    if (AcroForm != nullptr) {
      // CO lists the fields in the order in which readers recalculate them. New ones go to the
      // end, so fields are calculated in the order they were added.
      WArrayEntry(AcroForm, "CO")->Add(WRefTo(D));
      AcroForm->Modified = true;
    }
  }
  return WRefTo(D);
}

TvnPDObjectPtr TvnPDWidgetWriter::WriteRadioGroup(TvnPDFormRadioButton& Field, std::string& FontName) {
  // The group is a field without a place on the page; each item becomes a widget of its own with
  // Parent pointing here. The reference returned is the group's, while the items are put into
  // Annots in the loop.
  TvnPDDictionary* Group = NewDict();
  auto& Items = Field.GetItems();
  const int32_t Selected = Field.GetSelectedIndex();
  // Guards the access to Items below. With 3 items and a Selected of 5 this is false, V becomes
  // Off, and since no index equals 5 every AS in the loop is Off as well.
  const bool InRange = Selected >= 0 && size_t(Selected) < Items.size();
  Group->SetValue("DV", WName(Field.GetDefaultValue()));
  // V names the item whose AS is on, so readers that redraw the group (NeedAppearances) show it too.
  Group->SetValue("V", WName(InRange ? Items[size_t(Selected)]->GetValue() : "Off"));
  Group->SetValue("FT", WName("Btn"));
  Group->SetValue("T", WStr(Field.GetFieldName()));
  Group->SetValue("TU", WStr(Field.GetAlternateName()));
  TvnPDArray* Kids = WArrayEntry(Group, "Kids");
  Group->SetValue("F", WInt(4));
  Group->SetValue("Ff", WInt(int32_t(Field.IsNoToggleToOff() ? kFfRadio | kFfNoToggleToOff : kFfRadio)));

  uint32_t Ff = 0;
  int32_t F = 0;
  // The flags are computed once from the group and written to each widget, with the radio bits
  // added because ComputeFieldFlags has no case for this class.
  ComputeFieldFlags(Field, Ff, F);
  Ff |= kFfRadio;
  if (Field.IsNoToggleToOff()) Ff |= kFfNoToggleToOff;
  TvnPDArray* Annots = WArrayEntry(Page.GetDict(), "Annots");
  const char Ch = CaptionOfCheckStyle(Field.GetRadioStyle())[0];
  for (size_t I = 0; I < Items.size(); ++I) {
    TvnPDRadioItem& Item = *Items[I];
    TvnPDDictionary* D = NewDict();
    WriteWidgetBase(Field, D, &Item);
    D->SetValue("Ff", WInt(int32_t(Ff)));
    D->SetValue("F", WInt(F));
    D->SetValue("Parent", WRefTo(Group));
    auto MK = std::make_unique<TvnPDDictionary>(Base);
    // Colours and rotation are the item's own, while the mark is the same for the whole group. CA
    // is set after this call because a radio item gets no caption from it.
    WriteAppearanceCharacteristics(Item, MK.get());
    MK->SetValue("CA", WStr(std::string(1, Ch)));
    D->SetValue("MK", std::move(MK));
    WriteAA(Field, D);
    // The on state of each button is named by the item's value, which must therefore match the
    // state name in its AP and the V of the group.
    D->SetValue("AS", WName(int32_t(I) == Selected ? Item.GetValue() : "Off"));
    D->SetValue("H", WName("P"));
    WriteAP(Field, D, FontName, &Item);
    WriteDefaultAppearance(Field, D, FontName);
    // The widget is listed twice for two purposes: Kids makes it part of the field, Annots makes
    // the page show it.
    Kids->Add(WRefTo(D));
    Annots->Add(WRefTo(D));
  }
  Annots->Modified = true;
  return WRefTo(Group);
}

TvnPDObjectPtr TvnPDWidgetWriter::WriteStampWidget(TvnAdvPDStamp& Field, std::string& FontName) {
  TvnPDDictionary* D = NewDict();
  D->SetValue("Type", WName("Annot"));
  D->SetValue("Subtype", WName("Stamp"));
  const TvnPDRect& R = *Field.GetRect();
  const double H = Page.GetHeight();
  // The rectangle is turned over against the page height without any rotation: at a height of 800,
  // a stamp from 100 to 150 below the top gets y values 650 and 700.
  D->SetValue("Rect", RectOnPage(R.Left, H - R.Bottom, R.Right, H - R.Top));
  // Name is a name in a stamp annotation; a string there would be no icon name at all.
  D->SetValue("Name", WName("Draft"));
  const platform::TDateTimeParts Now = platform::DecodeDateTime(platform::Now());
  D->SetValue("M", WStr(EncodePDFDate({uint16_t(Now.Year), uint16_t(Now.Month), uint16_t(Now.Day), uint16_t(Now.Hour),
                                       uint16_t(Now.Minute), uint16_t(Now.Second)})));
  // In a stamp annotation T is the title shown for the note, not the name of a form field, and
  // Contents is its text.
  D->SetValue("T", WStr(Field.GetFieldName()));
  D->SetValue("Contents", WStr(Field.GetValue()));
  WriteAP(Field, D, FontName);
  uint32_t Ff = 0;
  int32_t F = 0;
  ComputeFieldFlags(Field, Ff, F);
  // Ff is dropped because a stamp is not a form field; only the annotation flags apply.
  D->SetValue("F", WInt(F));
  return WRefTo(D);
}

TvnPDObjectPtr TvnPDWidgetWriter::WriteSignatureValue(TvnPDSignature& Sig) {
  TvnPDDictionary* D = NewDict();
  // The signer's texts, certificate file and password go to the document's signing parameters, not
  // into the dictionary made here. That dictionary gets nothing but the placeholder until the
  // document is signed.
  TvnSignature& Params = Base->GetSignature();
  Params.Name = Sig.Name;
  Params.ContactInfo = Sig.ContactInfo;
  Params.Location = Sig.Location;
  Params.Reason = Sig.Reason;
  Params.Filter = Sig.Filter;
  Params.CertFile = Sig.CertificateFile;
  Params.CertPassword = Sig.Password;
  Params.SubFilter = TvnPDSignature::SubFilterName(Sig.SubFilter);
  Params.SigningTime = Sig.Date;
  // The spaces reserve the room the signature will fill. Key and length are shared constants
  // because the writer has to find this entry and replace it in place, without moving the bytes
  // around it.
  D->SetValue(kSignaturePlaceholderKey, WName(std::string(kSignaturePlaceholderLength, ' ')));
  return WRefTo(D);
}

TvnPDObjectPtr TvnPDWidgetWriter::WriteSignatureWidget(TvnPDSignatureField& Field, std::string& FontName) {
  TvnPDDictionary* D = NewDict();
  WriteWidgetBase(Field, D);
  WriteMK(Field, D);
  WriteAP(Field, D, FontName);
  D->SetValue("FT", WName("Sig"));
  D->SetValue("P", WRefTo(Page.GetDict()));
  TvnPDSignature& Sig = Field.GetSignature();
  // Without a certificate file the field is written unsigned, with no V.
  // TvnPDDocument::AddFormField tests the same condition before it turns signing on; if the two
  // drifted apart, a placeholder could be saved with nothing to fill it.
  if (!Sig.CertificateFile.empty()) D->SetValue("V", WriteSignatureValue(Sig));
  WriteFlags(Field, D);
  return WRefTo(D);
}

TvnPDObjectPtr TvnPDWidgetWriter::Write(TvnPDFormField& Field, std::string& FontName) {
  // The kind chooses the writer and the cast confirms the class. When they disagree the result is
  // null, no dictionary is made, and the page registers nothing.
  switch (Field.GetKind()) {
    case fkPushButton:
      if (auto* B = dynamic_cast<TvnPDFormPushButton*>(&Field)) return WritePushButtonWidget(*B, FontName);
      break;
    case fkCheckBox:
      if (auto* C = dynamic_cast<TvnPDFormCheckBox*>(&Field)) return WriteCheckBoxWidget(*C, FontName);
      break;
    case fkRadioButton:
      if (auto* R = dynamic_cast<TvnPDFormRadioButton*>(&Field)) return WriteRadioGroup(*R, FontName);
      break;
    case fkTextField:
      if (auto* T = dynamic_cast<TvnPDFormTextField*>(&Field)) return WriteTextFieldWidget(*T, FontName);
      break;
    case fkComboBox:
      if (auto* C = dynamic_cast<TvnPDFormComboBox*>(&Field)) return WriteComboBoxWidget(*C, FontName);
      break;
    case fkListBox:
      if (auto* L = dynamic_cast<TvnPDFormListBox*>(&Field)) return WriteListBoxWidget(*L, FontName);
      break;
    case fkSignature:
      if (auto* S = dynamic_cast<TvnPDSignatureField*>(&Field)) return WriteSignatureWidget(*S, FontName);
      break;
    case fkStamp:
      if (auto* S = dynamic_cast<TvnAdvPDStamp*>(&Field)) return WriteStampWidget(*S, FontName);
      break;
  }
  return nullptr;
}

void TvnPDPage::AddFormField(TvnPDFormField& Field) {
  const bool Stamp = Field.GetKind() == fkStamp;
  const bool Radio = Field.GetKind() == fkRadioButton;
  TvnPDCatalog* Catalog = Document->GetCatalog();
  TvnPDDictionary* AcroForm = nullptr;
  TvnPDArray* Fields = nullptr;
  if (!Stamp) {
    AcroForm = Catalog->GetOrMakeAcroForm();
    Fields = WArrayEntry(AcroForm, "Fields");
    // Asks readers to build the appearances again from DA, MK and the value, which is why DR must
    // hold the fonts that DA names.
    AcroForm->SetValue("NeedAppearances", WBool(true));
    AcroForm->Modified = true;
  }
  TvnPDWidgetWriter Writer(*this, AcroForm);
  std::string FontName;
  TvnPDObjectPtr Ref = Writer.Write(Field, FontName);
  if (!Ref) return;
  // Read here because Ref is moved into Annots further down. For radio buttons it is the number of
  // the group.
  const int32_t WidgetNum = Ref->ObjNum;
  if (!Stamp) {
    // A clone, as the same reference is still needed for Annots.
    Fields->Add(Ref->Clone());
    Fields->Modified = true;
    TvnPDDictionary* DR = WDictEntry(AcroForm, "DR");
    TvnPDDictionary* DRFont = WDictEntry(DR, "Font");
    TvnPDDictionary* PageResources = AsDict(Dict->Lookup("Resources"));
    // The appearance's font is looked up in the page's resources and its reference copied to DR
    // under the same name, so page and form share one font object. A font held directly, or an
    // empty name, is passed over.
    TvnPDDictionary* PageFonts = PageResources != nullptr ? AsDict(PageResources->Lookup("Font")) : nullptr;
    if (PageFonts != nullptr && !FontName.empty())
      if (TvnPDBaseObject* FontRef = PageFonts->LookupRaw(FontName); FontRef != nullptr && FontRef->IsRef()) {
        DRFont->SetValue(FontName, FontRef->Clone());
        // Readers that redraw check marks (NeedAppearances) look for ZapfDingbats under this name.
        if (Field.GetKind() == fkCheckBox || Radio) DRFont->SetValue("ZaDb", FontRef->Clone());
      }
  }
  // The group is no annotation and its widgets are already in Annots, so adding it here would give
  // the page an entry without a rectangle.
  if (!Radio) {
    TvnPDArray* Annots = WArrayEntry(Dict, "Annots");
    Annots->Add(std::move(Ref));
    Annots->Modified = true;
  }
  Dict->Modified = true;
  if (Stamp) return;
  // The caller's Field is not kept. A new object of its class is set over the dictionary just
  // written, found by its number, and the catalog owns it; Listed is taken before the move because
  // Made is empty afterwards.
  std::unique_ptr<TvnPDFormField> Made = Field.CreateNew();
  if (!Made) return;
  Made->SetDict(AsDict(Document->GetBaseDoc()->FetchObject(WidgetNum)));
  Made->SetParent(this);
  Made->SetDocument(Document);
  TvnPDFormField* Listed = Made.get();
  Catalog->GetFieldObjects().push_back(std::move(Made));
  ++AnnotationCount;
  ListAnnotation(Listed);
}

// ---- actions ----

std::unique_ptr<TvnPDDictionary> TvnPDPage::WriteAdditionalActions(std::vector<std::unique_ptr<TvnPDAction>>& Actions,
                                                                   const std::vector<uint8_t>& Triggers) {
  auto AA = std::make_unique<TvnPDDictionary>(Dict->GetDoc());
  for (size_t I = 0; I < Actions.size(); ++I) {
    if (!Actions[I]) continue;
    // Triggers runs parallel to Actions and may be shorter: an action without an entry counts as
    // trigger 0, the E event. Values past the key table are dropped, as are null actions.
    const uint8_t Trigger = I < Triggers.size() ? Triggers[I] : 0;
    if (Trigger >= std::size(kWidgetTriggerKeys)) continue;
    AA->SetValue(kWidgetTriggerKeys[Trigger], WriteAction(*Actions[I]));
    // Tells the field writer that called this that the field calculates; WriteTextFieldWidget acts
    // on it once the widget is complete.
    if (Trigger == kWidgetCalculateTrigger) CalculateOrderPending = true;
  }
  return AA;
}

std::unique_ptr<TvnPDDictionary> TvnPDPage::WriteAction(TvnPDAction& Action) {
  TvnPDObjectResolver* Doc = Dict->GetDoc();
  auto A = std::make_unique<TvnPDDictionary>(Doc);
  A->Add("Type", WName("Action"));
  // The numbers of a destination in PDF coordinates, from a copy: the action keeps its own.
  auto Numbers = [&](TvnPDDestination* Dest, TvnPDArray& D) {
    TvnPDRect R;
    R.Assign(Dest->GetRect());
    const double H = GetHeight();
    // Destinations also count y from the top: at a page height of 800, a Bottom of 100 is written
    // as 700.
    R.Bottom = H - R.Bottom;
    R.Top = H - R.Top;
    switch (Dest->GetFitType()) {
      case ftXYZ:
        // XYZ takes left, top and zoom, so the rectangle's Bottom supplies the vertical position
        // and its Right is the zoom factor, not a coordinate.
        D.Add(WReal(R.Left));
        D.Add(WReal(R.Bottom));
        D.Add(WReal(R.Right));
        break;
      case ftFitH:
      case ftFitBH:
        D.Add(WReal(R.Bottom));
        break;
      case ftFitV:
      case ftFitBV:
        D.Add(WReal(R.Left));
        break;
      case ftFitR:
        D.Add(WReal(R.Left));
        D.Add(WReal(R.Bottom));
        D.Add(WReal(R.Right));
        D.Add(WReal(R.Top));
        break;
      // The fits for a whole page or its bounding box take no numbers.
      default:
        break;
    }
  };
  // Indexed by the fit type, so the order must follow its values.
  static constexpr const char* kFitNames[] = {"", "XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};
  auto Destination = [&](TvnPDObjectPtr First) {
    auto D = std::make_unique<TvnPDArray>(Doc);
    TvnPDDestination* Dest = Action.GetDestination();
    const uint8_t Fit = Dest != nullptr ? Dest->GetFitType() : uint8_t(ftNone);
    // Without a target page or a usable fit type, D is still written, as an empty array.
    if (First && Fit != ftNone && Fit < std::size(kFitNames)) {
      D->Add(std::move(First));
      D->Add(WName(kFitNames[Fit]));
      Numbers(Dest, *D);
    }
    A->SetValue("D", std::move(D));
  };
  switch (Action.GetActionType()) {
    case atGoTo: {
      A->Add("S", WName("GoTo"));
      TvnPDDestination* Dest = Action.GetDestination();
      TvnPDPage* Target = Dest != nullptr ? Dest->GetPage() : nullptr;
      Destination(Target != nullptr ? WRefTo(Target->GetDict()) : nullptr);
      break;
    }
    case atGoToR: {
      // The casts in this switch are unchecked and rely on the action type matching the class of
      // the object; a new type needs its own class to agree with it.
      auto& R = static_cast<TvnPDGoToRemoteAction&>(Action);
      A->Add("S", WName("GoToR"));
      // A page of another file cannot be referenced as an object, so the destination starts with
      // the page number, written as the action holds it.
      Destination(WInt(R.GetPageNumber()));
      A->Add("F", WStr(R.GetFileName()));
      A->Add("NewWindow", WBool(R.GetNewWindow()));
      break;
    }
    case atLaunch: {
      auto& L = static_cast<TvnPDLaunchAction&>(Action);
      A->Add("S", WName("Launch"));
      A->Add("NewWindow", WBool(L.GetNewWindow()));
      auto Win = std::make_unique<TvnPDDictionary>(Doc);
      Win->Add("F", WStr(L.GetFileName()));
      // Operations other than 0 and 1 leave O out, and the reader then uses its default, open.
      if (L.GetOperation() == 0) Win->Add("O", WStr("Open"));
      if (L.GetOperation() == 1) Win->Add("O", WStr("print"));
      A->Add("Win", std::move(Win));
      break;
    }
    case atURI: {
      auto& U = static_cast<TvnPDURIAction&>(Action);
      A->Add("S", WName("URI"));
      A->Add("URI", WStr(U.GetURI()));
      A->Add("IsMap", WBool(U.GetIsMap()));
      break;
    }
    case atSubmitForm: {
      auto& S = static_cast<TvnPDSubmitFormAction&>(Action);
      A->Add("S", WName("SubmitForm"));
      A->Add("F", WStr(S.GetURL()));
      const uint8_t Format = S.GetFormat();
      // The flag bits choose the export format: 4 sends HTML form data, 32 sends XFDF, and 0
      // leaves the default, FDF.
      A->Add("Flags", WInt(Format == 0 ? 4 : Format == 2 ? 32 : 0));
      break;
    }
    case atResetForm:
      A->Add("S", WName("ResetForm"));
      // With no Fields entry and flags of 0, the action resets every field of the form.
      A->Add("Flags", WInt(0));
      break;
    case atJavaScript:
      A->Add("S", WName("JavaScript"));
      A->Add("JS", WStr(static_cast<TvnPDJavaScriptAction&>(Action).GetScript()));
      break;
    // An unknown type yields a dictionary with Type but no S, and readers have no action to run
    // for it.
    default:
      break;
  }
  return A;
}

// ---- the document's entry ----

bool TvnPDDocument::AddFormField(TvnPDFormField& Field, int32_t PageNumber) {
  // Page numbers start at 1, so 0 is refused like a number past the last page.
  if (PageNumber < 1 || PageNumber > GetPageCount()) return false;
  TvnPDPage* P = GetPage(PageNumber);
  if (P == nullptr) return false;
  if (auto* S = dynamic_cast<TvnPDSignatureField*>(&Field);
      S != nullptr && !S->GetSignature().CertificateFile.empty()) {
    // Signing happens when the document is saved, so adding the field only arms it. A hook that is
    // already set is kept, which lets a caller supply its own signer before adding the field.
    baseDoc_->SignOnSave = true;
    if (!baseDoc_->SignHook) baseDoc_->SignHook = PKCS7SignHook();
  }
  P->AddFormField(Field);
  return true;
}

}  // namespace objlib
