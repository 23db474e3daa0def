#include "platform/ui/Application.h"

#include <QEvent>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTranslator>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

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

// Qt splits the drawing of a long run of spans (a scroll bar's lines, a large fill) over the threads
// of its global pool and the GUI thread waits for them: a repaint is as quick as the slowest of them
// gets a processor. Each pool thread is started now and asks for the GUI thread's short turns, and
// kept for the whole run, so that none started later takes the ordinary ones. The tasks wait for one
// another so that each runs on a thread of its own; a pool that cannot start them all at once lets
// them go after a second.
void ShortTurnsForQtPool() {
  QThreadPool* Pool = QThreadPool::globalInstance();
  if (!Pool) return;
  Pool->setExpiryTimeout(-1);
  struct TMeeting {
    std::mutex Mutex;
    std::condition_variable Arrived;
    int Missing = 0;
  };
  auto Meeting = std::make_shared<TMeeting>();
  Meeting->Missing = Pool->maxThreadCount();
  for (int i = 0, n = Meeting->Missing; i < n; ++i)
    Pool->start([Meeting] {
      AskForShortTurns();
      std::unique_lock Lock(Meeting->Mutex);
      if (--Meeting->Missing <= 0) Meeting->Arrived.notify_all();
      Meeting->Arrived.wait_for(Lock, std::chrono::seconds(1), [&] { return Meeting->Missing <= 0; });
    });
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The GUI thread: on a machine busy with other work its timers and repaints waited 20-90 ms for a
  // processor between two of its short wake-ups.
  if (AskForShortTurns()) ShortTurnsForQtPool();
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

void UseQtLanguage(const std::string& Code) {
  // Owned by the application, so it goes with it; its name is the language it holds.
  static QPointer<QTranslator> Installed;
  QCoreApplication* App = QCoreApplication::instance();
  if (!App) return;
  const QString Language = QString::fromStdString(Code).toLower();
  if (Installed && Installed->objectName() == Language) return;
  auto* Next = new QTranslator(App);
  Next->setObjectName(Language);
  const bool Letters = !Language.isEmpty() &&
                       std::all_of(Language.begin(), Language.end(), [](QChar C) { return C >= u'a' && C <= u'z'; });
  if (Installed) {
    QCoreApplication::removeTranslator(Installed);
    delete Installed;
  }
  if (Letters && Next->load(QStringLiteral("qtbase_") + Language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(Next)) {
    Installed = Next;
  } else {
    delete Next;
  }
}

void TApplication::KeepQtSettingsApart() { QStandardPaths::setTestModeEnabled(true); }

}  // namespace platform::ui
