// qmtool modelfields [--password P] FILE: the form fields the object-level model reads from the
// document's AcroForm, as {"fields":[{"name":"…","kind":1,"value":"…","flags":3,"rect":[l,b,r,t],
// "rotation":0,"checked":true,"style":2,"items":[…],"actions":[…]}]}. name is the full name, flags
// the stored Ff, rect the widget's rectangle in PDF page coordinates; checked only for check boxes
// and radio buttons (a radio button is checked when its value is one of its states); style the check
// or radio style for those, else the border style; items the options of choice fields and the states
// of buttons; actions the kinds of the widget's A. Texts are Windows-1252 given as Unicode.
#include <cstdio>
#include <memory>
#include <string>

#include "objlib/model/annotations/Actions.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/forms/FieldReader.h"
#include "objlib/model/pages/Page.h"
#include "pdfbase/text/Windows1252.h"
#include "platform/rtl/Classes.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/CosArgs.h"
#include "tools/qmtool/Json.h"

namespace model_fields_cmd {

using namespace objlib;

constexpr const char* kUsage = "usage: modelfields [--password P] FILE";

std::string Text(const std::string& Bytes) { return qmtool::JsonWide(pdfbase::Windows1252ToWide(Bytes)); }

std::string TextList(const std::vector<std::string>& Items) {
  std::string Out = "[";
  for (size_t I = 0; I < Items.size(); ++I) Out += (I ? "," : "") + Text(Items[I]);
  return Out + "]";
}

std::string FieldJson(const TvnReadField& R) {
  TvnPDFormField& F = *R.Field;
  std::string J = "{\"name\":" + Text(R.FullName) + ",\"kind\":" + std::to_string(F.GetKind()) +
                  ",\"value\":" + Text(F.GetValue()) + ",\"flags\":" + std::to_string(F.GetFf());
  const TvnPDRect* Rect = F.GetRect();
  TvnPDPage* Page = F.GetPage();
  const double H = Page != nullptr ? Page->GetHeight() : 0;
  J += ",\"rect\":[" + qmtool::JsonNumber(Rect->Left) + "," + qmtool::JsonNumber(H - Rect->Bottom) + "," +
       qmtool::JsonNumber(Rect->Right) + "," + qmtool::JsonNumber(H - Rect->Top) + "]";
  J += ",\"rotation\":" + std::to_string(F.GetRotation());
  std::vector<std::string> Items;
  if (auto* Box = dynamic_cast<TvnPDFormCheckBox*>(&F)) {
    J += std::string(",\"checked\":") + (Box->IsChecked() ? "true" : "false");
    J += ",\"style\":" + std::to_string(Box->GetCheckStyle());
    Items = Box->GetStates();
  } else if (auto* Radio = dynamic_cast<TvnPDFormRadioButton*>(&F)) {
    bool On = false;
    const std::string V = F.GetValue();
    for (const std::string& S : Radio->GetStates()) On = On || S == V;
    J += std::string(",\"checked\":") + (On ? "true" : "false");
    J += ",\"style\":" + std::to_string(Radio->GetRadioStyle());
    Items = Radio->GetStates();
  } else {
    J += ",\"style\":" + std::to_string(F.GetBorderStyle());
    if (auto* Choice = dynamic_cast<TvnPDFormChoiceBox*>(&F)) Items = Choice->GetItems();
  }
  J += ",\"items\":" + TextList(Items) + ",\"actions\":[";
  bool First = true;
  for (const auto& A : F.GetActions()) {
    J += (First ? "" : ",") + std::to_string(A->GetActionType());
    First = false;
  }
  return J + "]}";
}

int Run(const qmtool::Args& A) {
  qmtool::CosArgs Args;
  if (!qmtool::ParseCosArgs(A, Args, true) || Args.engine || Args.files.size() != 1) return qmtool::Fail(2, kUsage);
  std::unique_ptr<platform::TFileStream> In;
  try {
    In = std::make_unique<platform::TFileStream>(Args.files[0], platform::fmOpenRead | platform::fmShareDenyWrite);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& E) {
    return qmtool::Fail(2, Args.files[0] + ": " + E.what());
  }
  try {
    TvnPDDocument Doc;
    Doc.SetPassword(qmtool::SecurityPassword(Args.password));
    Doc.Open(In.get());
    std::vector<TvnReadField> Fields = ReadFormFields(&Doc);
    std::string Out = "{\"fields\":[";
    for (size_t I = 0; I < Fields.size(); ++I) Out += (I ? "," : "") + FieldJson(Fields[I]);
    Out += "]}\n";
    std::fwrite(Out.data(), 1, Out.size(), stdout);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& E) {
    return qmtool::Fail(1, Args.files[0] + ": " + E.what());
  }
  return 0;
}

}  // namespace model_fields_cmd

QMTOOL_COMMAND(modelfields, "modelfields", "[--password P] FILE", model_fields_cmd::Run);
