#include "app/workspace/BackgroundWork.h"

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/rtl/Processors.h"

namespace app {

namespace {

constexpr std::chrono::milliseconds kReportInterval{20};

// The thread the long work runs on, one for the whole run, started with the workspace before any page
// loads. The C library gives each thread an allocation arena and hands a new thread the arena of one
// that ended: a thread made for each save took over a page loader's arena, full of the thumbnails'
// memory, and a 2,195-page save spent twice the allocator time of the same save alone in a process
// (1.2-1.5x its CPU) while the GUI thread waited longer too. This thread's arena stays its own.
class TWorkThread {
 public:
  TWorkThread() : thread_([this] { Serve(); }) {}

  // Starts Job; false while another job runs (work begun from inside the wait for earlier work).
  bool Start(std::function<void()> Job) {
    std::lock_guard<std::mutex> Lock(mutex_);
    if (job_ || running_) return false;
    job_ = std::move(Job);
    done_ = false;
    wake_.notify_all();
    return true;
  }

  // Waits until the job Start took has ended and let go of what it held.
  void WaitDone() {
    std::unique_lock<std::mutex> Lock(mutex_);
    wake_.wait(Lock, [this] { return done_; });
  }

  TWorkThread(const TWorkThread&) = delete;
  TWorkThread& operator=(const TWorkThread&) = delete;
  ~TWorkThread() {
    {
      std::lock_guard<std::mutex> Lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Serve() {
    platform::RunAsBatchWork();
    // The arena is the one of the thread's first allocation: taken now, while no loader has ended.
    void* volatile First = std::malloc(1);
    std::free(First);
    std::unique_lock<std::mutex> Lock(mutex_);
    for (;;) {
      wake_.wait(Lock, [this] { return stop_ || job_; });
      if (!job_) return;
      std::function<void()> Job = std::move(job_);
      job_ = nullptr;
      running_ = true;
      Lock.unlock();
      Job();
      Job = nullptr;
      Lock.lock();
      running_ = false;
      done_ = true;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> job_;
  bool running_ = false;
  bool done_ = true;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest exists
};

// The workspace's thread; it ends with the workspace, while the libraries it used (the crypto
// library keeps state per thread) are still there to let go of what it held: ended at exit instead,
// after their own clean-up, it left that state behind.
std::mutex gThreadMutex;
std::shared_ptr<TWorkThread> gThread;  // shared with the work running on it

}  // namespace

void StartBackgroundWork() {
  std::lock_guard<std::mutex> Lock(gThreadMutex);
  if (!gThread) gThread = std::make_shared<TWorkThread>();
}

void EndBackgroundWork() {
  std::shared_ptr<TWorkThread> Ending;  // joined here, or by the work that still holds it
  {
    std::lock_guard<std::mutex> Lock(gThreadMutex);
    Ending = std::move(gThread);
  }
}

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
  const auto Job = [&] {
    try {
      Work(Task);
    } catch (...) {
      Failure = std::current_exception();
    }
    QMetaObject::invokeMethod(
        &Loop, [&Loop] { Loop.quit(); }, Qt::QueuedConnection);
  };
  std::shared_ptr<TWorkThread> Thread;
  {
    std::lock_guard<std::mutex> Lock(gThreadMutex);
    Thread = gThread;
  }
  if (Thread && Thread->Start(Job)) {
    Loop.exec();
    Thread->WaitDone();
  } else {
    std::thread Worker(Job);
    Loop.exec();
    Worker.join();
  }
  if (Failure) std::rethrow_exception(Failure);
}

}  // namespace app
