// What a test that acts as another user stands on: a folder of its own the other user reaches
// wherever the checkout lies, a folder every user may write to that keeps each user's files to their
// owner (mode 1777, as /tmp is) for tests of what another user can plant there, and the two users of
// such tests: the saver and the one who plants. The planter owns the shared folder where the tests
// may act as other users, so the kernel's protection of links and files in such folders
// (fs.protected_symlinks, fs.protected_regular) never stands between the planter and the saver: no
// test leans on it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qmtest {

// A fresh folder for a test that acts as another user, which every user reaches: the checkout (and
// the build's temp folder in it) may lie where other users cannot enter, such as root's home or a
// folder of mode 0700, so what another user must reach is made here instead. It lies in the
// machine's temp folder (one every user may enter), with a name no one can foresee, mode 0755
// whatever the umask, and goes with all it holds when the object goes away. Where the tests may act
// as other users it is checked reachable by the saver and the planter, and the running test fails
// when it is not; where they may not (not root), the test plays the other user's part itself and
// that is noted for the line `make test` ends with. AnswerAsUser and AsUser fail the running test
// when no such folder is alive: the next test that acts as another user cannot forget it.
class TReachableFolder {
 public:
  TReachableFolder();
  ~TReachableFolder();
  TReachableFolder(const TReachableFolder&) = delete;
  TReachableFolder& operator=(const TReachableFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& Name) const { return path_ / Name; }

 private:
  std::filesystem::path path_;
};

class TSharedFolder {
 public:
  // Makes Name in In with mode 1777, owned by the planter when CanActAsOtherUsers.
  explicit TSharedFolder(const TReachableFolder& In, const std::string& Name = "shared");
  ~TSharedFolder();
  TSharedFolder(const TSharedFolder&) = delete;
  TSharedFolder& operator=(const TSharedFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& Name) const { return path_ / Name; }
  // A link at Name to Target, made by the other user: owned by nobody when the tests run as root,
  // else by the caller (no one else can be had). False when the name is taken.
  bool PlantLink(const std::string& Name, const std::filesystem::path& Target) const;

 private:
  std::filesystem::path path_;
};

// Whether the tests may act as other users (they run as root).
bool CanActAsOtherUsers();
// Ends the running test, skipped, where it cannot act as other users (not root), noting that for the
// line `make test` ends with; for a test that has no part left without another user.
#define QM_SKIP_UNLESS_ROOT(why)                                       \
  do {                                                                 \
    if (!::qmtest::CanActAsOtherUsers()) {                             \
      ::qmtest::NoteNeedsRoot(why);                                    \
      GTEST_SKIP() << (why) << " (only root can act as another user)"; \
    }                                                                  \
  } while (0)
// Notes that the running test went without a check another user must make, for want of root.
void NoteNeedsRoot(const std::string& Why);
// The user who plants: nobody.
uid_t PlanterUid();
// A user who saves, not root and not the planter (a number no account uses).
constexpr uid_t kSaverUid = 23456;
// A group the saver belongs to besides its own, as the members of a team share one (a number no
// group uses): a document of that group saved by the saver must stay the group's.
constexpr gid_t kSharedGid = 34567;

// What a child process of AnswerAsUser answered: Answer is what its Body returned (or "raised: "
// and what it threw); Code its exit code (0 after Body, 125 when it could not become the user,
// what Before gave to _exit) or 128 + the signal that ended it.
struct TChildAnswer {
  int Code = 0;
  std::string Answer;
};

// Body run in a child process as Uid (its group too, and no other groups but kSharedGid for the
// saver) when CanActAsOtherUsers, else
// as the caller, its answer sent back over a pipe; Before runs in the child first, as the caller
// (with the child's process id, which names that a process foresees for itself hold). A child still
// running after Patience(LimitMs) is killed (Code 128 + SIGKILL) and the answer says so.
TChildAnswer AnswerAsUser(uid_t Uid, const std::function<std::string()>& Body,
                          const std::function<void()>& Before = nullptr, int LimitMs = 120000);

// AnswerAsUser for a Body that answers with an exit code: Body's answer, or the child's Code when
// it is not 0.
int RunAsUser(uid_t Uid, const std::function<int()>& Body, const std::function<void()>& Before = nullptr);

// Command as it runs under Uid (with the groups AnswerAsUser gives it), through setpriv, when
// CanActAsOtherUsers; else Command itself.
std::vector<std::string> AsUser(uid_t Uid, std::vector<std::string> Command);

// What Uid gets opening each of Files for reading (through AnswerAsUser), a line a file: its name
// without the folder, ": " and "ok" or the system's reason ("Permission denied").
std::string OpenedForReadingAs(uid_t Uid, const std::vector<std::filesystem::path>& Files);
// The answer of OpenedForReadingAs when every open of Files is refused for want of permission.
std::string EveryOpenRefused(const std::vector<std::filesystem::path>& Files);

}  // namespace qmtest
