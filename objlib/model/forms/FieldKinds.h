// The kinds of form field: text field, check box, radio button with its items, push button, the two
// choice fields (combo box, list box) and the object-level text stamp. Each keeps what a writer of its
// widget needs and reads its flags from Ff. A kind made over a dictionary read from a file fills its
// lists (check box and radio states, radio items, choice items and export values) from it; a new
// kind keeps them empty for the page model to fill.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objlib/model/forms/FormField.h"

namespace objlib {

// Check styles: the ZapfDingbats caption of MK CA.
enum TvnCheckStyle : uint8_t { csCheck = 0, csCircle, csCross, csDiamond, csSquare, csStar };

// The style of a caption character: "4" check, "l" circle, "6"/"8" cross, "u" diamond, "n" square,
// "H" star; false for any other text.
bool CheckStyleOfCaption(const std::string& Caption, uint8_t& Style);
// The caption character of a check style; "l" for styles outside the table.
const char* CaptionOfCheckStyle(uint8_t Style);

class TvnPDFormTextField : public TvnPDFormField {
 public:
  TvnPDFormTextField();
  TvnPDFormTextField(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  std::unique_ptr<TvnPDFormField> CreateNew() const override { return std::make_unique<TvnPDFormTextField>(); }

  bool IsMultiline() { return Flag(kFfMultiline, Multiline); }
  bool IsPassword() { return Flag(kFfPassword, Password); }
  bool IsFileSelect() { return Flag(kFfFileSelect, FileSelect); }
  bool IsDoNotSpellCheck() { return Flag(kFfDoNotSpellCheck, DoNotSpellCheck); }
  bool IsDoNotScroll() { return Flag(kFfDoNotScroll, DoNotScroll); }
  // MaxLen when it is an integer (stored), else the stored value.
  int32_t GetMaxLen();
  // True once the comb bit is set with MaxLen above 0 (never reset by reading).
  bool IsComb();
  void SetMultiline(bool V) { Multiline = V; }
  void SetPassword(bool V) { Password = V; }
  void SetFileSelect(bool V) { FileSelect = V; }
  void SetDoNotSpellCheck(bool V) { DoNotSpellCheck = V; }
  void SetDoNotScroll(bool V) { DoNotScroll = V; }
  void SetComb(bool V) { Comb = V; }
  void SetMaxLen(int32_t V) { MaxLen = V; }

 private:
  bool Flag(uint32_t Bit, bool& Stored);
  bool Password = false, Multiline = false, Comb = false;
  int32_t MaxLen = 0;
  bool FileSelect = false, DoNotSpellCheck = false, DoNotScroll = false;
};

class TvnPDFormCheckBox : public TvnPDFormField {
 public:
  TvnPDFormCheckBox();
  // States: the keys of AP N (own, else the first kid's).
  TvnPDFormCheckBox(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  std::unique_ptr<TvnPDFormField> CreateNew() const override { return std::make_unique<TvnPDFormCheckBox>(); }

  // A non-empty value other than "Off" checks; an empty value lets AS decide; the stored flag otherwise.
  bool IsChecked();
  void SetChecked(bool V) { Checked = V; }
  // MK CA of the first kid (own MK without Kids) through the style table; the stored style otherwise.
  uint8_t GetCheckStyle();
  void SetCheckStyle(uint8_t V) { CheckStyle = V; }
  int32_t GetStateCount() const { return int32_t(States.size()); }
  // Empty outside the list.
  std::string GetState(int32_t Index) const;
  std::vector<std::string>& GetStates() { return States; }

 private:
  uint8_t CheckStyle = csCheck;
  bool Checked = false;
  std::vector<std::string> States;
};

// One widget of a radio group; its value is its on-state name.
class TvnPDRadioItem : public TvnPDFormField {
 public:
  TvnPDRadioItem();
  TvnPDRadioItem(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent, const std::string& State);
  std::unique_ptr<TvnPDFormField> CreateNew() const override { return std::make_unique<TvnPDRadioItem>(); }
};

class TvnPDFormRadioButton : public TvnPDFormField {
 public:
  TvnPDFormRadioButton();
  // One item per kid that is a dictionary; the kids' AP N keys other than Off as states.
  TvnPDFormRadioButton(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  ~TvnPDFormRadioButton() override;
  std::unique_ptr<TvnPDFormField> CreateNew() const override { return std::make_unique<TvnPDFormRadioButton>(); }

  bool IsNoToggleToOff();
  void SetNoToggleToOff(bool V) { NoToggleToOff = V; }
  int32_t GetStateCount() const { return int32_t(States.size()); }
  std::string GetState(int32_t Index) const;
  std::vector<std::string>& GetStates() { return States; }
  // The first state equal to the value; 0 when none (the set index without a dictionary).
  int32_t GetSelectedIndex();
  void SetSelectedIndex(int32_t V) { SelectedIndex = V; }
  // The first kid's MK CA through the style table; circle when there is none.
  uint8_t GetRadioStyle();
  void SetRadioStyle(uint8_t V) { RadioStyle = V; }
  std::vector<std::unique_ptr<TvnPDRadioItem>>& GetItems() { return Items; }

 private:
  std::vector<std::string> States;
  int32_t SelectedIndex = 0;
  bool NoToggleToOff = false;
  uint8_t RadioStyle = csCircle;
  std::vector<std::unique_ptr<TvnPDRadioItem>> Items;
};

class TvnPDFormPushButton : public TvnPDFormField {
 public:
  TvnPDFormPushButton();
  TvnPDFormPushButton(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  std::unique_ptr<TvnPDFormField> CreateNew() const override { return std::make_unique<TvnPDFormPushButton>(); }

  // MK CA, RC, AC as raw text, each replacing the stored caption when present.
  std::string GetNormalCaption() { return Caption("CA", NormalCaption); }
  std::string GetRolloverCaption() { return Caption("RC", RolloverCaption); }
  std::string GetAlternateCaption() { return Caption("AC", AlternateCaption); }
  void SetNormalCaption(const std::string& V) { NormalCaption = V; }
  void SetRolloverCaption(const std::string& V) { RolloverCaption = V; }
  void SetAlternateCaption(const std::string& V) { AlternateCaption = V; }

 private:
  std::string Caption(const char* Key, std::string& Stored);
  std::string NormalCaption = "Button", RolloverCaption, AlternateCaption = "Button";
};

class TvnPDFormChoiceBox : public TvnPDFormField {
 public:
  bool IsSort() { return Flag(kFfSort, Sort); }
  bool IsMultiSelect() { return Flag(kFfMultiSelect, MultiSelect); }
  bool IsDoNotSpellCheck() { return Flag(kFfDoNotSpellCheck, DoNotSpellCheck); }
  // Store the value; with a dictionary a true value also sets the bit (false never clears it).
  void SetSort(bool V) { SetFlag(kFfSort, Sort, V); }
  void SetMultiSelect(bool V) { SetFlag(kFfMultiSelect, MultiSelect, V); }
  void SetDoNotSpellCheck(bool V) { SetFlag(kFfDoNotSpellCheck, DoNotSpellCheck, V); }
  int32_t GetItemCount() const { return int32_t(Items.size()); }
  std::string GetItem(int32_t Index) const;
  std::vector<std::string>& GetItems() { return Items; }
  std::vector<std::string>& GetExportValues() { return ExportValues; }

 protected:
  TvnPDFormChoiceBox() = default;
  // Items and export values from Opt: a string is an item; an array gives element 1 to the items and
  // element 0 to the export values; other elements are skipped.
  TvnPDFormChoiceBox(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);

 private:
  bool Flag(uint32_t Bit, bool& Stored);
  void SetFlag(uint32_t Bit, bool& Stored, bool V);
  bool Sort = false, MultiSelect = false, DoNotSpellCheck = false;
  std::vector<std::string> ExportValues;
  std::vector<std::string> Items;
};

class TvnPDFormComboBox : public TvnPDFormChoiceBox {
 public:
  TvnPDFormComboBox();
  TvnPDFormComboBox(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  std::unique_ptr<TvnPDFormField> CreateNew() const override { return std::make_unique<TvnPDFormComboBox>(); }

  // With the combo bit set, the edit bit; the stored value otherwise.
  bool IsEditable();
  void SetEditable(bool V) { Editable = V; }
  int32_t GetSelectedIndex() const { return SelectedIndex; }
  void SetSelectedIndex(int32_t V) { SelectedIndex = V; }

 private:
  int32_t SelectedIndex = 0;
  bool Editable = false;
};

class TvnPDFormListBox : public TvnPDFormChoiceBox {
 public:
  TvnPDFormListBox();
  TvnPDFormListBox(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  std::unique_ptr<TvnPDFormField> CreateNew() const override { return std::make_unique<TvnPDFormListBox>(); }
};

// The object-level text stamp (kind 7): its text is the field name; the page draws it with fill and
// stroke opacity (100 - Transparency) / 100.
class TvnAdvPDStamp : public TvnPDFormField {
 public:
  TvnAdvPDStamp();
  std::unique_ptr<TvnPDFormField> CreateNew() const override { return std::make_unique<TvnAdvPDStamp>(); }

  // With a dictionary refreshed from Ff bit 4096.
  bool GetMultiline();
  void SetMultiline(bool V) { Multiline = V; }
  // Percent 0..99; 0 opaque.
  uint8_t GetTransparency() const { return Transparency; }
  void SetTransparency(uint8_t Percent) { Transparency = Percent; }

 private:
  [[maybe_unused]] bool Flag1 = false;
  bool Multiline = false;
  [[maybe_unused]] bool Flag3 = false;
  [[maybe_unused]] int32_t Reserved = 0;
  uint8_t Transparency = 0;
};

// The field object of a field dictionary read from a file, by FT (inherited) and Ff: Tx text, Btn
// push button / radio / check box, Ch combo / list box, Sig the base with kind 4; null for a
// dictionary without a known FT.
std::unique_ptr<TvnPDFormField> CreateFormField(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);

}  // namespace objlib
