#include "tests/support/SharedFolder.h"

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qmtest {

TSharedFolder::TSharedFolder(std::filesystem::path Path) : path_(std::move(Path)) {
  std::filesystem::create_directory(path_);
  ::chmod(path_.c_str(), 01777);
  // The kernel follows a link in a sticky folder when its owner owns the folder too (and opens a
  // file there on the same terms), so the planter owns the folder: its links are followed whatever
  // the machine's fs.protected_symlinks says, and only the code under test keeps the saver safe.
  if (CanActAsOtherUsers()) ::chown(path_.c_str(), PlanterUid(), static_cast<gid_t>(PlanterUid()));
}

TSharedFolder::~TSharedFolder() {
  std::error_code Ec;
  std::filesystem::remove_all(path_, Ec);
}

bool TSharedFolder::PlantLink(const std::string& Name, const std::filesystem::path& Target) const {
  const std::filesystem::path Link = path_ / Name;
  if (::symlink(Target.c_str(), Link.c_str()) != 0) return false;
  if (CanActAsOtherUsers()) ::lchown(Link.c_str(), PlanterUid(), static_cast<gid_t>(PlanterUid()));
  return true;
}

bool CanActAsOtherUsers() { return ::geteuid() == 0; }

uid_t PlanterUid() {
  const passwd* Nobody = ::getpwnam("nobody");
  return Nobody != nullptr ? Nobody->pw_uid : 65534;
}

int RunAsUser(uid_t Uid, const std::function<int()>& Body, const std::function<void()>& Before) {
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    if (Before) Before();
    int Code = 125;
    if (!CanActAsOtherUsers() ||
        (::setgroups(0, nullptr) == 0 && ::setresgid(Uid, Uid, Uid) == 0 && ::setresuid(Uid, Uid, Uid) == 0)) {
      // The sanitizers read /proc/self, which a process that changed its user may no longer open.
      ::prctl(PR_SET_DUMPABLE, 1);
      Code = Body();
    }
    ::_exit(Code);
  }
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

std::vector<std::string> AsUser(uid_t Uid, std::vector<std::string> Command) {
  if (!CanActAsOtherUsers()) return Command;
  const std::string Id = std::to_string(Uid);
  Command.insert(Command.begin(), {"setpriv", "--reuid=" + Id, "--regid=" + Id, "--clear-groups"});
  return Command;
}

}  // namespace qmtest
