// Long work of the workspace (saving, exporting, rotating pages) runs on a thread of its own while
// the GUI thread keeps serving the window: the processing panel repaints, Cancel is heard, and no
// GUI-thread stretch waits on the work.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace app {

class TBackgroundTask {
 public:
  // Tells the GUI thread how far the work is; false once the user asked to cancel.
  bool Report(int32_t Position);
  bool Cancelled() const { return cancelled_.load(); }

 private:
  friend void RunInBackground(const std::function<void(TBackgroundTask&)>&, const std::function<bool(int32_t)>&);
  std::function<void(int32_t)> post_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> posted_{false};
  std::atomic<int32_t> position_{0};
};

// Starts the thread the long work runs on; called before any page loads (see BackgroundWork.cpp).
void StartBackgroundWork();
// Ends that thread once its work is done; work run later gets a thread of its own.
void EndBackgroundWork();

// Runs Work on another thread and returns when it has ended. OnReport runs on this thread with the
// latest position the work reported and answers true to cancel. An exception of the work is raised
// here once the thread has ended.
void RunInBackground(const std::function<void(TBackgroundTask&)>& Work, const std::function<bool(int32_t)>& OnReport);

}  // namespace app
