// Work on a thread of its own while the GUI thread serves the window: the positions it reports reach
// the GUI thread (the newest one always, however fast they come), a cancel answered there stops the
// work, a failure of the work is raised on the GUI thread, and the work runs on the one thread kept
// for it, or on a thread of its own when begun while earlier work is still running.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/workspace/BackgroundWork.h"

namespace qmtest {

namespace {

// Lets the work wait until the GUI thread has shown a position; false when it never does (a
// bounded wait against a hang, not a measure of time).
class TShown {
 public:
  void Show(int32_t Position) {
    std::lock_guard<std::mutex> Lock(mutex_);
    last_ = Position;
    changed_.notify_all();
  }
  bool WaitFor(int32_t Position) {
    std::unique_lock<std::mutex> Lock(mutex_);
    return changed_.wait_for(Lock, std::chrono::minutes(2), [&] { return last_ == Position; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int32_t last_ = 0;
};

}  // namespace

TEST(BackgroundWork, ThePositionsOfABurstEndWithTheLastOneShown) {
  for (const int32_t Count : {1, 2, 5000}) {
    SCOPED_TRACE(Count);
    TShown Shown;
    std::vector<int32_t> Seen;
    bool Reached = false;
    app::RunInBackground(
        [&](app::TBackgroundTask& Task) {
          for (int32_t P = 1; P <= Count; ++P) EXPECT_TRUE(Task.Report(P));
          Reached = Shown.WaitFor(Count);
        },
        [&](int32_t Position) {
          Seen.push_back(Position);
          Shown.Show(Position);
          return false;
        });
    EXPECT_TRUE(Reached);
    ASSERT_FALSE(Seen.empty());
    EXPECT_EQ(Seen.back(), Count);
    EXPECT_TRUE(std::is_sorted(Seen.begin(), Seen.end()));
    EXPECT_LE(Seen.size(), size_t(Count));
  }
}

TEST(BackgroundWork, ACancelOnTheGuiThreadStopsTheWork) {
  bool Stopped = false, Cancelled = false;
  app::RunInBackground(
      [&](app::TBackgroundTask& Task) {
        // Reports until told to stop; a minute of them at most.
        for (int32_t P = 1; P <= 60000 && !Stopped; ++P) {
          Stopped = !Task.Report(P);
          if (!Stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Cancelled = Task.Cancelled();
      },
      [](int32_t Position) { return Position >= 3; });
  EXPECT_TRUE(Stopped);
  EXPECT_TRUE(Cancelled);
}

TEST(BackgroundWork, AFailureOfTheWorkIsRaisedHere) {
  EXPECT_THROW(app::RunInBackground([](app::TBackgroundTask&) { throw std::runtime_error("disk full"); }, nullptr),
               std::runtime_error);
}

TEST(BackgroundWork, RunsOnTheThreadKeptForIt) {
  app::StartBackgroundWork();
  std::vector<std::thread::id> Threads;
  for (int i = 0; i < 3; ++i)
    app::RunInBackground([&](app::TBackgroundTask&) { Threads.push_back(std::this_thread::get_id()); }, nullptr);
  ASSERT_EQ(Threads.size(), 3u);
  EXPECT_NE(Threads[0], std::this_thread::get_id());
  EXPECT_EQ(Threads[1], Threads[0]);
  EXPECT_EQ(Threads[2], Threads[0]);
  app::EndBackgroundWork();
  bool Ran = false;
  app::RunInBackground([&](app::TBackgroundTask&) { Ran = true; }, nullptr);
  EXPECT_TRUE(Ran);
}

TEST(BackgroundWork, WorkBegunWhileEarlierWorkRunsEndsToo) {
  TShown Inner;
  std::thread::id Outer, Nested;
  bool InnerRan = false, Reached = false;
  app::RunInBackground(
      [&](app::TBackgroundTask& Task) {
        Outer = std::this_thread::get_id();
        Task.Report(1);
        // Still running while the GUI thread runs the inner work from its report.
        Reached = Inner.WaitFor(1);
      },
      [&](int32_t Position) {
        if (Position == 1 && !InnerRan) {
          InnerRan = true;
          app::RunInBackground([&](app::TBackgroundTask&) { Nested = std::this_thread::get_id(); }, nullptr);
          Inner.Show(1);
        }
        return false;
      });
  EXPECT_TRUE(InnerRan);
  EXPECT_TRUE(Reached);
  EXPECT_NE(Nested, std::thread::id());
  EXPECT_NE(Nested, Outer);
}

}  // namespace qmtest
