#include "app/workspace/BackgroundWork.h"

#include <QEventLoop>
#include <exception>
#include <thread>

namespace app {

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
  Task.post_ = [&Loop, &Task, &OnReport](int32_t) {
    QMetaObject::invokeMethod(
        &Loop,
        [&Task, &OnReport] {
          Task.posted_.store(false);
          if (OnReport && OnReport(Task.position_.load())) Task.cancelled_.store(true);
        },
        Qt::QueuedConnection);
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
