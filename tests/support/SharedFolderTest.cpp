#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/SharedFolder.h"

namespace {

TEST(AnswerAsUser, TheChildAnswersAsTheOtherUser) {
  const qmtest::TChildAnswer R = qmtest::AnswerAsUser(qmtest::kSaverUid, [] { return std::to_string(::geteuid()); });
  EXPECT_EQ(R.Code, 0);
  EXPECT_EQ(R.Answer, std::to_string(qmtest::CanActAsOtherUsers() ? qmtest::kSaverUid : ::geteuid()));
  const qmtest::TChildAnswer Thrown =
      qmtest::AnswerAsUser(qmtest::kSaverUid, []() -> std::string { throw std::runtime_error("no"); });
  EXPECT_EQ(Thrown.Answer, "raised: no");
  EXPECT_EQ(qmtest::RunAsUser(qmtest::kSaverUid, [] { return 7; }), 7);
  EXPECT_EQ(qmtest::RunAsUser(
                qmtest::kSaverUid, [] { return 0; }, [] { ::_exit(4); }),
            4);
}

// A child that never ends (a lock held by another thread at the fork) is stopped at the limit and
// the answer says so, instead of the run waiting for the test program's own limit.
TEST(AnswerAsUser, AChildThatNeverEndsIsStoppedAtTheLimit) {
  const qmtest::TChildAnswer R = qmtest::AnswerAsUser(
      qmtest::kSaverUid,
      [] {
        for (;;) ::pause();
        return std::string();
      },
      nullptr, 300);
  EXPECT_EQ(R.Code, 128 + SIGKILL);
  EXPECT_NE(R.Answer.find("stopped after"), std::string::npos) << R.Answer;
}

}  // namespace
