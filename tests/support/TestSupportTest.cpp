// The test support's tool runner, from many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

TEST(TestSupportRun, OutputErrorAndExitCode) {
  const auto R = qmtest::Run({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"});
  EXPECT_EQ(R.exitCode, 3);
  EXPECT_FALSE(R.timedOut);
  EXPECT_EQ(R.out, "out");
  EXPECT_EQ(R.err, "err");
  EXPECT_EQ(qmtest::Run({"/no/such/program"}).exitCode, -1);
  const auto Slow = qmtest::Run({"/bin/sh", "-c", "sleep 30"}, 1);
  EXPECT_TRUE(Slow.timedOut);
  EXPECT_EQ(Slow.exitCode, -1);
}

// A child started on one thread must not hold the pipes of runs on other threads: while slow
// children live, quick runs on other threads still end as soon as their own child does.
TEST(TestSupportRun, QuickRunsEndWhileSlowChildrenOfOtherThreadsLive) {
  std::atomic<int> Quick{0}, Late{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < 6; ++T)
    Threads.emplace_back([&, T] {
      for (int I = 0; I < 24; ++I) {
        if ((I + T) % 8 == 0) {
          qmtest::Run({"/bin/sh", "-c", "sleep 3"}, 30);
          continue;
        }
        const auto Start = std::chrono::steady_clock::now();
        const auto R = qmtest::Run({"/bin/sh", "-c", "echo ok"}, 2);
        const auto Took = std::chrono::steady_clock::now() - Start;
        ++Quick;
        if (R.timedOut || R.exitCode != 0 || R.out != "ok\n" || Took >= std::chrono::seconds(2)) ++Late;
      }
    });
  for (auto& T : Threads) T.join();
  EXPECT_EQ(Quick, 126);
  EXPECT_EQ(Late, 0) << "quick runs that waited for another thread's slow child";
}

}  // namespace
