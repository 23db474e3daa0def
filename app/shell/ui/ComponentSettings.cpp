#include "app/shell/ui/ComponentSettings.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "app/shell/ui/SettingsDialog.h"
#include "platform/ui/StandardControls.h"

namespace app {

int32_t ShowComponentSettings(TPDFSettingsData& Data, QWidget* Owner) {
  QCoreApplication* App = QCoreApplication::instance();
  if (App == nullptr) return platform::ui::mrCancel;
  if (QThread::currentThread() != App->thread()) {
    // A window belongs to the GUI thread: a component saving on a worker waits for it there. The wait is
    // a mutex and condition of our own rather than a blocking queued call, whose semaphore the thread
    // checker cannot see: what the window writes into the data must be ordered before the save reads it.
    struct TAnswer {
      std::mutex Lock;
      std::condition_variable Given;
      bool Ready = false;
      int32_t Result = platform::ui::mrCancel;
      std::exception_ptr Failure;
    };
    auto Answer = std::make_shared<TAnswer>();
    QMetaObject::invokeMethod(
        App,
        [&Data, Answer] {
          int32_t Result = platform::ui::mrCancel;
          std::exception_ptr Failure;
          try {
            Result = ShowComponentSettings(Data, nullptr);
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
  return ShowPDFSettingsDialog(Data, Owner);
}

}  // namespace app
