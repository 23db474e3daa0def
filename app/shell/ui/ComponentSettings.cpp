#include "app/shell/ui/ComponentSettings.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "app/shell/ui/SettingsDialog.h"
#include "objlib/model/component/Component.h"
#include "objlib/model/component/ComponentInformation.h"
#include "platform/rtl/StrUtils.h"

namespace app {

namespace {

TPDFSettingsData DataOf(objlib::TvnCustomPDFDocument& Document) {
  TPDFSettingsData Data;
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

void WriteBack(const TPDFSettingsData& Data, objlib::TvnCustomPDFDocument& Document) {
  Document.SetOpenAfterSave(Data.OpenAfterSave);
  Document.SetEMailAfterSave(Data.EMailAfterSave);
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

int32_t ShowComponentSettings(objlib::TvnCustomPDFDocument& Document, QWidget* Owner) {
  QCoreApplication* App = QCoreApplication::instance();
  if (App == nullptr) return objlib::mrCancel;
  if (QThread::currentThread() != App->thread()) {
    // A window belongs to the GUI thread: a component saving on a worker waits for it there. The wait is
    // a mutex and condition of our own rather than a blocking queued call, whose semaphore the thread
    // checker cannot see: what the window writes into the component must be ordered before the save reads it.
    struct TAnswer {
      std::mutex Lock;
      std::condition_variable Given;
      bool Ready = false;
      int32_t Result = objlib::mrCancel;
      std::exception_ptr Failure;
    };
    auto Answer = std::make_shared<TAnswer>();
    QMetaObject::invokeMethod(
        App,
        [&Document, Answer] {
          int32_t Result = objlib::mrCancel;
          std::exception_ptr Failure;
          try {
            Result = ShowComponentSettings(Document, nullptr);
          } catch (...) {
            Failure = std::current_exception();
          }
          std::lock_guard<std::mutex> Hold(Answer->Lock);
          Answer->Result = Result;
          Answer->Failure = Failure;
          Answer->Ready = true;
          Answer->Given.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> Hold(Answer->Lock);
    Answer->Given.wait(Hold, [&] { return Answer->Ready; });
    // A window that failed fails the save that asked for it, as on the GUI thread.
    if (Answer->Failure) std::rethrow_exception(Answer->Failure);
    return Answer->Result;
  }
  TPDFSettingsData Data = DataOf(Document);
  const int32_t Result = ShowPDFSettingsDialog(Data, Owner);
  if (Result == objlib::mrOk) WriteBack(Data, Document);
  return Result;
}

void InstallComponentSettingsHook() {
  objlib::SetSettingsDialogHook([](objlib::TvnCustomPDFDocument& Document) { return ShowComponentSettings(Document); });
}

}  // namespace app
