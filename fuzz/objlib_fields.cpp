// Opens arbitrary bytes as an object-level document model, reads every form field of its AcroForm
// (kind, name, value, rectangle, colours, flags, lists), sets a value on each, adds a stamp, a text
// field and a radio group to the first page, saves, opens the result and reads its fields again: whatever the field
// tree holds, the walk ends, nothing grows without bound and nothing is touched after free.
#include <cstdint>
#include <cstdlib>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/model/annotations/Actions.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/forms/FieldReader.h"
#include "objlib/model/pages/Page.h"
#include "platform/rtl/Classes.h"

namespace {

void ReadField(objlib::TvnPDFormField& F) {
  F.GetKind();
  F.GetFieldName();
  F.GetAlternateName();
  F.GetValue();
  F.GetDefaultValue();
  F.GetRect();
  F.GetFlags();
  F.GetFieldFlags();
  F.GetQuadding();
  F.GetRotation();
  F.GetBorderStyle();
  F.GetBorderWidth();
  F.GetBackgroundColor();
  F.GetBorderColor();
  F.GetTransparentColors();
  for (const auto& A : F.GetActions()) A->GetActionType();
  if (auto* C = dynamic_cast<objlib::TvnPDFormCheckBox*>(&F)) C->IsChecked(), C->GetCheckStyle();
  if (auto* R = dynamic_cast<objlib::TvnPDFormRadioButton*>(&F)) R->GetSelectedIndex(), R->GetRadioStyle();
  if (auto* T = dynamic_cast<objlib::TvnPDFormTextField*>(&F)) T->IsComb(), T->IsMultiline();
  if (auto* B = dynamic_cast<objlib::TvnPDFormPushButton*>(&F)) B->GetNormalCaption();
  if (auto* C = dynamic_cast<objlib::TvnPDFormComboBox*>(&F)) C->IsEditable();
}

// A value the field takes: one of its states or options, else a text with characters to escape.
std::string ValueFor(objlib::TvnPDFormField& F) {
  if (auto* C = dynamic_cast<objlib::TvnPDFormCheckBox*>(&F); C != nullptr && C->GetStateCount() > 0)
    return C->GetState(0);
  if (auto* R = dynamic_cast<objlib::TvnPDFormRadioButton*>(&F); R != nullptr && R->GetStateCount() > 0)
    return R->GetState(R->GetStateCount() - 1);
  if (auto* C = dynamic_cast<objlib::TvnPDFormChoiceBox*>(&F); C != nullptr && C->GetItemCount() > 0)
    return C->GetItem(0);
  return "a(b)\\c\r\nd";
}

// A stamp turned a quarter and 40 % transparent, a text field and a radio group of two on page 1,
// whatever AcroForm, Annots and Resources the file already has there.
void AddFields(objlib::TvnPDDocument& Doc) {
  if (Doc.GetPageCount() < 1) return;
  objlib::TvnAdvPDStamp Stamp;
  Stamp.GetRect()->SetRect(10, 200, 60, 20);
  Stamp.SetFieldName("Approved (draft) \\ ok");
  Stamp.SetTransparency(40);
  Stamp.SetRotation(1);
  Doc.AddFormField(Stamp, 1);
  objlib::TvnPDFormTextField Text;
  Text.GetRect()->SetRect(10, 240, 200, 220);
  Text.SetValue("v(1)");
  Doc.AddFormField(Text, 1);
  objlib::TvnPDFormRadioButton Radio;
  for (const char* V : {"a", "b"}) {
    auto Item = std::make_unique<objlib::TvnPDRadioItem>();
    Item->GetRect()->SetRect(10, 280, 30, 260);
    Item->SetValue(V);
    Radio.GetItems().push_back(std::move(Item));
  }
  Radio.SetSelectedIndex(1);
  Doc.AddFormField(Radio, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  objlib::TScopedObjlibLimits Limits;
  objlib::ObjlibLimits().MaxNestingDepth = 64;
  objlib::ObjlibLimits().MaxReferenceChain = 16;
  objlib::ObjlibLimits().MaxObjectStreamSize = int64_t(1) << 20;
  objlib::ObjlibLimits().MaxDecodedStreamSize = int64_t(4) << 20;
  objlib::ObjlibLimits().MaxFunctionSamples = int64_t(1) << 16;
  platform::TMemoryStream File;
  File.Write(Data, static_cast<int32_t>(Size));
  File.Seek(0, platform::TSeekOrigin::soBeginning);
  platform::TMemoryStream Out;
  try {
    objlib::TvnPDDocument Doc;
    Doc.Open(&File);
    std::vector<objlib::TvnReadField> Fields = objlib::ReadFormFields(&Doc);
    size_t Set = 0;
    for (objlib::TvnReadField& R : Fields) {
      ReadField(*R.Field);
      if (++Set <= 64) R.Field->SetValue(ValueFor(*R.Field));
    }
    AddFields(Doc);
    Doc.SaveToStream(&Out);
    if (Out.Size() > int64_t(64) << 20) std::abort();
  } catch (const objlib::EFolioplex&) {
    return 0;
  }
  try {
    Out.Seek(0, platform::TSeekOrigin::soBeginning);
    objlib::TvnPDDocument Again;
    Again.Open(&Out);
    for (objlib::TvnReadField& R : objlib::ReadFormFields(&Again)) ReadField(*R.Field);
  } catch (const objlib::EFolioplex&) {
  }
  return 0;
}
