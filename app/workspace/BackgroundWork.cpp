#include "app/workspace/BackgroundWork.h"

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <thread>

namespace app {

namespace {

constexpr std::chrono::milliseconds kReportInterval{20};

}  // namespace

bool TBackgroundTask::Report(int32_t Position) {
  position_.store(Position);
  // One wake-up at a time: the GUI thread reads the newest position when it gets there.
  if (!posted_.exchange(true) && post_) post_(Position);
  return !cancelled_.load();
}

void RunInBackground(const std::function<void(TBackgroundTask&)>& Work, const std::function<bool(int32_t)>& OnReport) {
  QEventLoop Loop;
  TBackgroundTask Task;
  std::exception_ptr Failure;
  // The panel is drawn again at most once a frame: work that reports a thousand pages a second would
  // otherwise spend a good share of its time on the GUI thread's repaints. A position reported
  // within the frame is shown when it ends.
  int32_t Shown = 0;
  std::function<void()> Show = [&] {
    Shown = Task.position_.load();
    if (OnReport && OnReport(Shown)) Task.cancelled_.store(true);
    QTimer::singleShot(kReportInterval, &Loop, [&] {
      Task.posted_.store(false);
      if (Task.position_.load() != Shown && !Task.posted_.exchange(true)) Show();
    });
  };
  Task.post_ = [&Loop, &Show](int32_t) {
    QMetaObject::invokeMethod(
        &Loop, [&Show] { Show(); }, Qt::QueuedConnection);
  };
  std::thread Worker([&] {
    try {
      Work(Task);
    } catch (...) {
      Failure = std::current_exception();
    }
    QMetaObject::invokeMethod(
        &Loop, [&Loop] { Loop.quit(); }, Qt::QueuedConnection);
  });
  Loop.exec();
  Worker.join();
  if (Failure) std::rethrow_exception(Failure);
}

}  // namespace app
