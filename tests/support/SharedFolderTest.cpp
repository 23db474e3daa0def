#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/SharedFolder.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(AnswerAsUser, TheChildAnswersAsTheOtherUser) {
  const qmtest::TReachableFolder Dir;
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

// The saver belongs to the shared group besides its own, by either road; the planter to none.
TEST(AnswerAsUser, TheSaverIsAMemberOfTheSharedGroup) {
  QM_SKIP_UNLESS_ROOT("the groups of another user");
  const qmtest::TReachableFolder Dir;
  const auto Groups = [] {
    gid_t List[8];
    const int N = ::getgroups(8, List);
    std::string Text = std::to_string(::getegid());
    for (int I = 0; I < N; ++I) Text += " " + std::to_string(List[I]);
    return Text;
  };
  EXPECT_EQ(qmtest::AnswerAsUser(qmtest::kSaverUid, Groups).Answer,
            std::to_string(qmtest::kSaverUid) + " " + std::to_string(qmtest::kSharedGid));
  EXPECT_EQ(qmtest::AnswerAsUser(qmtest::PlanterUid(), Groups).Answer, std::to_string(qmtest::PlanterUid()));
  const qmtest::RunResult Id = qmtest::Run(qmtest::AsUser(qmtest::kSaverUid, {"id", "-G"}));
  EXPECT_EQ(Id.out, std::to_string(qmtest::kSaverUid) + " " + std::to_string(qmtest::kSharedGid) + "\n");
}

// A child that never ends (a lock held by another thread at the fork) is stopped at the limit and
// the answer says so, instead of the run waiting for the test program's own limit.
TEST(AnswerAsUser, AChildThatNeverEndsIsStoppedAtTheLimit) {
  const qmtest::TReachableFolder Dir;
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

// The folder another user reaches lies outside the checkout (which may be closed to other users),
// keeps its mode whatever the umask, holds what the other user makes there, and goes with it.
TEST(ReachableFolder, EveryUserReachesItWhereverTheCheckoutLies) {
  const mode_t Mask = ::umask(077);
  std::filesystem::path Kept;
  {
    const qmtest::TReachableFolder Dir;
    ::umask(Mask);
    Kept = Dir.path();
    EXPECT_EQ(Kept.string().find(qmtest::SourceDir().string()), std::string::npos) << Kept;
    EXPECT_EQ(std::filesystem::status(Kept).permissions(), std::filesystem::perms(0755));
    const qmtest::TSharedFolder Shared(Dir);
    EXPECT_EQ(Shared.path(), Dir / "shared");
    EXPECT_EQ(std::filesystem::status(Shared.path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::all);
    const qmtest::TChildAnswer Made = qmtest::AnswerAsUser(qmtest::kSaverUid, [&] {
      qmtest::WriteFile(Shared / "saved.pdf", "saved");
      return qmtest::ReadFile(Shared / "saved.pdf");
    });
    EXPECT_EQ(Made.Answer, "saved");
    EXPECT_EQ(qmtest::OpenedForReadingAs(qmtest::PlanterUid(), {Shared / "saved.pdf"}), "saved.pdf: ok\n");
  }
  EXPECT_FALSE(std::filesystem::exists(Kept));
}

// Acting as another user with no reachable folder alive fails the test, naming the folder to use:
// the files such a test made would lie where the other user may not reach them.
TEST(ReachableFolder, ActingAsAnotherUserWithoutOneFails) {
  QM_SKIP_UNLESS_ROOT("acting as another user");
  EXPECT_NONFATAL_FAILURE(qmtest::AnswerAsUser(qmtest::kSaverUid, [] { return std::string(); }), "TReachableFolder");
  EXPECT_NONFATAL_FAILURE(qmtest::AsUser(qmtest::kSaverUid, {"true"}), "TReachableFolder");
  // Acting as oneself (a child process only) needs none.
  EXPECT_EQ(qmtest::AnswerAsUser(::geteuid(), [] { return std::string("me"); }).Answer, "me");
}

}  // namespace
