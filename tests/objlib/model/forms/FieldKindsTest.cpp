/*
 * Checks how a form field dictionary turns into a typed field object, and what that object then
 * reports. Each test writes a small document with the dictionary as object 6, opens it, and casts
 * the result to the class it expects. The cases cover the choice of class from FT and Ff, the
 * states and lists taken from widgets and options, and the flag bits. The last test builds fields
 * without any document to pin their defaults.
 */
#include <gtest/gtest.h>

#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/pages/Page.h"
#include "tests/objlib/model/FieldTestFiles.h"

namespace objlib::test {
namespace {

TEST(ModelFieldKinds, KindsOfTypesAndFlags) {
  // FT picks the family and Ff bits narrow it: for Btn, 32768 makes a radio button and 65536 a
  // push button, and with neither it is a check box. An unknown or absent FT makes no field, which
  // the test records as -1.
  struct Case {
    const char* Dict;
    int Kind;
  } Cases[] = {{"<< /FT /Tx >>", fkTextField},
               {"<< /FT /Btn >>", fkCheckBox},
               {"<< /FT /Btn /Ff 32768 >>", fkRadioButton},
               {"<< /FT /Btn /Ff 65536 >>", fkPushButton},
               {"<< /FT /Ch >>", fkListBox},
               {"<< /FT /Ch /Ff 131072 >>", fkComboBox},
               {"<< /FT /Sig >>", fkSignature},
               {"<< /Parent 7 0 R >>", fkComboBox},  // FT and Ff inherited
               {"<< /FT /Xx >>", -1},
               {"<< >>", -1}};
  for (const Case& C : Cases) {
    // Object 7 is in every file, but it matters only to the case whose Parent names it.
    auto M = OpenModel(FieldFile("6 0 R", {{6, C.Dict}, {7, "<< /FT /Ch /Ff 131072 /Kids [6 0 R] >>"}}));
    auto F = Field(M->Doc, 6);
    EXPECT_EQ(F ? int(F->GetKind()) : -1, C.Kind) << C.Dict;
  }
}

TEST(ModelFieldKinds, CheckBoxStateAndStyle) {
  // V decides when it has a value, so /V /Off wins over /AS /Yes; an absent or empty V leaves the
  // choice to AS. The style comes from the CA character, with a check for unknown ones, and from
  // the first kid when the field has no MK itself.
  struct Case {
    const char* Dict;
    bool Checked;
    uint8_t Style;
  } Cases[] = {{"/V /Off /AS /Yes", false, csCheck},  {"/AS /Yes", true, csCheck},
               {"/V () /AS /Yes", true, csCheck},     {"/MK << /CA (8) >>", false, csCross},
               {"/MK << /CA (6) >>", false, csCross}, {"/MK << /CA (x) >>", false, csCheck},
               {"/MK << /CA (H) >>", false, csStar},  {"/Kids [7 0 R]", false, csCross}};
  for (const Case& C : Cases) {
    auto M = OpenModel(FieldFile("6 0 R", {{6, std::string("<< /FT /Btn /T (c) ") + C.Dict + " >>"},
                                           {7, "<< /Parent 6 0 R /MK << /CA (8) >> >>"}}));
    auto* F = dynamic_cast<TvnPDFormCheckBox*>(Field(M->Doc, 6).release());
    ASSERT_NE(F, nullptr);
    // Takes over the pointer released above, so the field is deleted before M, the document it
    // belongs to.
    std::unique_ptr<TvnPDFormCheckBox> Own(F);
    EXPECT_EQ(F->IsChecked(), C.Checked) << C.Dict;
    EXPECT_EQ(F->GetCheckStyle(), C.Style) << C.Dict;
  }
}

TEST(ModelFieldKinds, ListsFilledFromTheDictionary) {
  auto M = OpenModel(FieldFile("6 0 R 9 0 R 10 0 R",
                               {{6, "<< /FT /Btn /Ff 49152 /T (r) /V /c /Kids [7 0 R 8 0 R 11 0 R] >>"},
                                {7, "<< /Parent 6 0 R /MK << /CA (u) >> /AP << /N << /a 12 0 R /Off 12 0 R >> >> >>"},
                                {8, "<< /Parent 6 0 R /AP << /N << /Off 12 0 R /b 12 0 R >> >> >>"},
                                {11, "<< /Parent 6 0 R /AP << /N << /c 12 0 R >> >> >>"},
                                {9, "<< /FT /Btn /T (c) /AP << /N << /On 12 0 R /Off 12 0 R >> >> >>"},
                                {10, "<< /FT /Ch /T (l) /Opt [(x) [(ex) (shown)] 5 [(one)] /n] >>"},
                                {12, "<< /Length 0 >>\nstream\n\nendstream"}}));
  auto R = Field(M->Doc, 6);
  auto* Radio = dynamic_cast<TvnPDFormRadioButton*>(R.get());
  ASSERT_NE(Radio, nullptr);
  // One state per widget, in Kids order. Off is skipped wherever it stands in the N dictionary:
  // last in object 7, first in object 8.
  EXPECT_EQ(Radio->GetStates(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(Radio->GetItems().size(), 3u);
  EXPECT_EQ(Radio->GetItems()[1]->GetValue(), "b");
  // V is /c, the third state, hence index 2.
  EXPECT_EQ(Radio->GetSelectedIndex(), 2);
  EXPECT_EQ(Radio->GetRadioStyle(), csDiamond);
  // Ff 49152 is 32768 (radio) + 16384 (no toggle to off).
  EXPECT_TRUE(Radio->IsNoToggleToOff());

  auto C = Field(M->Doc, 9);
  // Unlike the radio button, a check box keeps Off among its states.
  EXPECT_EQ(dynamic_cast<TvnPDFormCheckBox*>(C.get())->GetStates(), (std::vector<std::string>{"On", "Off"}));

  auto L = Field(M->Doc, 10);
  auto* List = dynamic_cast<TvnPDFormListBox*>(L.get());
  ASSERT_NE(List, nullptr);
  // A plain string is an item; a pair adds its second string to the items and its first to the
  // export values. The number, the name and the one-element array are dropped.
  EXPECT_EQ(List->GetItems(), (std::vector<std::string>{"x", "shown"}));
  // Only pairs add an export value, so the two lists do not run in parallel: shown is item 1, but
  // its export value ex is entry 0.
  EXPECT_EQ(List->GetExportValues(), (std::vector<std::string>{"ex"}));
  // New kinds keep empty lists.
  TvnPDFormRadioButton Fresh;
  EXPECT_TRUE(Fresh.GetStates().empty());
  EXPECT_TRUE(Fresh.GetItems().empty());
  EXPECT_EQ(Fresh.GetRadioStyle(), csCircle);
}

TEST(ModelFieldKinds, RadioWithoutMatchSelectsZero) {
  auto M = OpenModel(FieldFile("6 0 R", {{6, "<< /FT /Btn /Ff 32768 /T (r) /V /zz /Kids [7 0 R] >>"},
                                         {7, "<< /Parent 6 0 R /AP << /N << /a 8 0 R >> >> >>"},
                                         {8, "<< /Length 0 >>\nstream\n\nendstream"}}));
  auto R = Field(M->Doc, 6);
  // An unmatched V gives 0, the same as a match on the first state, so the index alone does not
  // prove that a button is selected.
  EXPECT_EQ(dynamic_cast<TvnPDFormRadioButton*>(R.get())->GetSelectedIndex(), 0);
  EXPECT_FALSE(dynamic_cast<TvnPDFormRadioButton*>(R.get())->IsNoToggleToOff());
}

TEST(ModelFieldKinds, TextFlagsAndComb) {
  // The comb bit 16777216 counts only with a positive MaxLen. 12288 is 4096 (multiline) + 8192
  // (password). A MaxLen that is no number reads as 0.
  struct Case {
    const char* Dict;
    bool Comb, Multiline, Password;
    int32_t MaxLen;
  } Cases[] = {{"/Ff 16777216 /MaxLen 0", false, false, false, 0},
               {"/Ff 16777216 /MaxLen 5", true, false, false, 5},
               {"/Ff 12288", false, true, true, 0},
               {"/MaxLen (x)", false, false, false, 0}};
  for (const Case& C : Cases) {
    auto M = OpenModel(FieldFile("6 0 R", {{6, std::string("<< /FT /Tx /T (t) ") + C.Dict + " >>"}}));
    auto F = Field(M->Doc, 6);
    auto* T = dynamic_cast<TvnPDFormTextField*>(F.get());
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(T->IsComb(), C.Comb) << C.Dict;
    EXPECT_EQ(T->IsMultiline(), C.Multiline) << C.Dict;
    EXPECT_EQ(T->IsPassword(), C.Password) << C.Dict;
    EXPECT_EQ(T->GetMaxLen(), C.MaxLen) << C.Dict;
  }
}

TEST(ModelFieldKinds, ChoiceFlagSettersOnlySet) {
  auto M = OpenModel(FieldFile("6 0 R", {{6, "<< /FT /Ch /Ff 917504 /T (c) >>"}}));  // combo, edit, sort
  auto F = Field(M->Doc, 6);
  auto* C = dynamic_cast<TvnPDFormComboBox*>(F.get());
  ASSERT_NE(C, nullptr);
  EXPECT_TRUE(C->IsSort());
  EXPECT_TRUE(C->IsEditable());
  C->SetSort(false);
  // Passing false does not clear the bit; callers cannot use this setter to switch sorting off.
  EXPECT_TRUE(C->IsSort());
  C->SetMultiSelect(true);
  EXPECT_TRUE(C->IsMultiSelect());
  // The new bit is added to the dictionary's Ff, and the earlier 131072 + 262144 + 524288 = 917504
  // stays as it was.
  EXPECT_EQ(NumberOr(ObjectDict(M->Doc, 6)->Lookup("Ff"), 0), 917504 | kFfMultiSelect);
}

TEST(ModelFieldKinds, NewKindsAndTheStamp) {
  TvnPDFormPushButton B;
  EXPECT_EQ(B.GetNormalCaption(), "Button");
  EXPECT_EQ(B.GetRolloverCaption(), "");
  EXPECT_EQ(B.GetAlternateCaption(), "Button");
  TvnPDFormListBox L;
  EXPECT_FALSE(L.IsSort());
  TvnAdvPDStamp S;
  EXPECT_EQ(S.GetKind(), fkStamp);
  EXPECT_EQ(S.GetTransparency(), 0);
  S.SetTransparency(40);
  EXPECT_EQ(S.GetTransparency(), 40);
  EXPECT_FALSE(S.GetMultiline());
  // CreateNew gives a fresh object of the same class for a stamp, while the base class has nothing
  // to make and returns null, as the last check shows.
  auto Copy = S.CreateNew();
  ASSERT_NE(dynamic_cast<TvnAdvPDStamp*>(Copy.get()), nullptr);
  EXPECT_EQ(S.GetFont().GetName(), "Arial");
  EXPECT_EQ(S.GetFont().GetSize(), 8);
  EXPECT_EQ(TvnPDFormField().CreateNew(), nullptr);
}

}  // namespace
}  // namespace objlib::test
