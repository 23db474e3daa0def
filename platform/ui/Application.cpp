#include "platform/ui/Application.h"

#include <QEvent>
#include <QEventLoop>
#include <QStandardPaths>
#include <QThread>

#include "platform/rtl/Processors.h"
#include "platform/ui/LinkWatcher.h"
#include "platform/win32/messages/Messages.h"

namespace platform::ui {

namespace {

namespace win32 = platform::win32;

// A posted window message on its way through Qt's queue; destroying it undelivered frees its text.
class TMessageEvent : public QEvent {
 public:
  explicit TMessageEvent(std::unique_ptr<win32::TQueuedMessage> Message)
      : QEvent(static_cast<QEvent::Type>(QEvent::User + static_cast<int>(Message->Msg % 64536))),
        message_(std::move(Message)) {}
  win32::TQueuedMessage& Message() { return *message_; }

 private:
  std::unique_ptr<win32::TQueuedMessage> message_;
};

// Lives on the GUI thread; delivers each message event there.
class TMessageDispatcher : public QObject {
 public:
  bool event(QEvent* Event) override {
    if (auto* M = dynamic_cast<TMessageEvent*>(Event)) {
      win32::DeliverMessage(M->Message());
      return true;
    }
    return QObject::event(Event);
  }
};

class TQtBackEnd : public win32::TMessageBackEnd {
 public:
  TQtBackEnd() : dispatcher_(std::make_unique<TMessageDispatcher>()) {}
  void Post(std::unique_ptr<win32::TQueuedMessage> Message) override {
    QCoreApplication::postEvent(dispatcher_.get(), new TMessageEvent(std::move(Message)));
  }
  void ProcessMessages() override { TApplication::ProcessMessages(); }
  ~TQtBackEnd() override { QCoreApplication::removePostedEvents(dispatcher_.get()); }

 private:
  std::unique_ptr<TMessageDispatcher> dispatcher_;
};

TQtBackEnd* gBackEnd = nullptr;

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The GUI thread: on a machine busy with other work its timers and repaints waited 20-90 ms for a
  // processor between two of its short wake-ups.
  AskForShortTurns();
  gBackEnd = new TQtBackEnd();
  win32::SetMessageBackEnd(gBackEnd);
  InstallLinkWatcher();
}

TApplication::~TApplication() {
  RemoveLinkWatcher();
  win32::SetMessageBackEnd(nullptr);
  delete gBackEnd;
  gBackEnd = nullptr;
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    if (OnException) {
      try {
        OnException(std::current_exception());
      } catch (...) {
        // the handler's own failure has nowhere left to go
      }
    }
    return false;
  }
}

std::string TApplication::Title() const { return applicationDisplayName().toStdString(); }

void TApplication::SetTitle(const std::string& Title) { setApplicationDisplayName(QString::fromStdString(Title)); }

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::ProcessMessagesWithoutInput() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

std::string ExceptionText(const std::exception_ptr& Error) {
  try {
    if (Error) std::rethrow_exception(Error);
  } catch (const std::exception& E) {
    return E.what();
  } catch (...) {
  }
  return "unknown exception";
}

void TApplication::KeepQtSettingsApart() { QStandardPaths::setTestModeEnabled(true); }

}  // namespace platform::ui
