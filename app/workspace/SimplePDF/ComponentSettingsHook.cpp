/*
 * Connects the component's settings hook to a window that sees plain data alone. When the hook
 * fires, the document's details are copied into a TPDFSettingsData, the window works on that copy,
 * and an OK result copies the editable part back. The window's result goes back to the component
 * unchanged.
 */
#include "app/workspace/SimplePDF/ComponentSettingsHook.h"

#include <utility>

#include "objlib/model/component/Component.h"
#include "objlib/model/component/ComponentInformation.h"
#include "platform/rtl/StrUtils.h"

namespace app {

namespace {

TPDFSettingsData DataOf(objlib::TvnCustomPDFDocument& Document) {
  TPDFSettingsData Data;
  // The information and the viewer preferences may both be null; their fields then keep the
  // defaults of TPDFSettingsData.
  if (const objlib::TvnPDFInfo* Info = Document.GetDocInfo()) {
    Data.Title = platform::Utf16ToUtf8(Info->GetTitle());
    Data.Subject = platform::Utf16ToUtf8(Info->GetSubject());
    Data.Author = platform::Utf16ToUtf8(Info->GetAuthor());
    Data.Creator = platform::Utf16ToUtf8(Info->GetCreator());
    Data.Keywords = platform::Utf16ToUtf8(Info->GetKeywords());
  }
  Data.About = Document.GetAbout();
  Data.PageCount = Document.GetPageCount();
  Data.IsOwner = Document.IsOwner();
  if (const objlib::TvnPDFViewerPreferences* V = Document.GetViewerPreferences())
    Data.ViewerPreferences = {V->GetHideToolbar(), V->GetHideMenubar(),  V->GetHideWindowUI(),
                              V->GetFitWindow(),   V->GetCenterWindow(), V->GetDisplayDocTitle()};
  Data.OpenAfterSave = Document.GetOpenAfterSave();
  Data.EMailAfterSave = Document.GetEMailAfterSave();
  return Data;
}

// Changes the window makes to the title, the other information or the viewer preferences are
// dropped here.
void WriteBack(const TPDFSettingsData& Data, objlib::TvnCustomPDFDocument& Document) {
  Document.SetOpenAfterSave(Data.OpenAfterSave);
  Document.SetEMailAfterSave(Data.EMailAfterSave);
  // With mailing off, the document keeps the mail data it had.
  if (!Data.EMailAfterSave) return;
  objlib::TvnEMailInfo& M = Document.GetEMailInfo();
  M.Host = Data.EMailInfo.Host;
  M.UserID = Data.EMailInfo.UserID;
  M.Password = Data.EMailInfo.Password;
  M.Body = Data.EMailInfo.Body;
  M.FromAddress = Data.EMailInfo.FromAddress;
  M.Subject = Data.EMailInfo.Subject;
  M.RecipientList = Data.EMailInfo.RecipientList;
  M.CCList = Data.EMailInfo.CCList;
  M.BCCList = Data.EMailInfo.BCCList;
}

}  // namespace

void SetComponentSettingsWindow(TComponentSettingsWindow Window) {
  // An empty function must not be wrapped in the lambda below: the hook would then be set, and
  // calling it would throw std::bad_function_call.
  if (!Window) {
    objlib::SetSettingsDialogHook(nullptr);
    return;
  }
  objlib::SetSettingsDialogHook([Window = std::move(Window)](objlib::TvnCustomPDFDocument& Document) {
    TPDFSettingsData Data = DataOf(Document);
    const int32_t Result = Window(Data);
    if (Result == objlib::mrOk) WriteBack(Data, Document);
    return Result;
  });
}

}  // namespace app
