#include "tests/support/SharedFolder.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#include "tests/support/TestSupport.h"

namespace qmtest {

namespace fs = std::filesystem;

namespace {

// How many reachable folders are alive in this process: acting as another user without one is a
// test that forgot where that user can reach.
std::atomic<int> LiveReachableFolders{0};

// Whether every user may pass through Folder and each folder above it.
bool EveryoneMayEnter(const fs::path& Folder) {
  for (fs::path At = Folder;; At = At.parent_path()) {
    struct stat St {};
    if (::stat(At.c_str(), &St) != 0 || !S_ISDIR(St.st_mode) || (St.st_mode & S_IXOTH) == 0) return false;
    if (At == At.root_path() || At.parent_path() == At) return true;
  }
}

// A folder every user may enter to make reachable folders in: the temp folder the environment names,
// else the usual shared ones.
fs::path ReachableBase() {
  std::vector<fs::path> Bases;
  std::error_code Ec;
  if (fs::path Temp = fs::temp_directory_path(Ec); !Ec) Bases.push_back(Temp);
  for (const char* Shared : {"/tmp", "/var/tmp", "/dev/shm"}) Bases.push_back(Shared);
  for (const fs::path& Base : Bases)
    if (Base.is_absolute() && EveryoneMayEnter(Base) && ::access(Base.c_str(), W_OK | X_OK) == 0) return Base;
  return {};
}

// What Uid gets looking into Folder: "ok" or the system's reason.
std::string ReachedAs(uid_t Uid, const fs::path& Folder) {
  const TChildAnswer R = AnswerAsUser(Uid, [&] {
    struct stat St {};
    return ::access(Folder.c_str(), R_OK | X_OK) == 0 && ::stat(Folder.c_str(), &St) == 0 ? std::string("ok")
                                                                                          : std::strerror(errno);
  });
  return R.Code == 0 ? R.Answer : "no answer (" + std::to_string(R.Code) + "): " + R.Answer;
}

// Acting as Uid is acting as another user where the tests may: it needs a reachable folder alive.
void ExpectReachableFolder(uid_t Uid) {
  if (!CanActAsOtherUsers() || Uid == ::geteuid() || LiveReachableFolders.load() > 0) return;
  ADD_FAILURE() << "the test acts as user " << Uid << " without a TReachableFolder (tests/support/SharedFolder.h): "
                << "what another user must reach is made in one, since the checkout may lie where no other user "
                   "can enter";
}

}  // namespace

TReachableFolder::TReachableFolder() {
  const fs::path Base = ReachableBase();
  if (Base.empty()) throw std::runtime_error("no temp folder every user may enter (TMPDIR, /tmp, /var/tmp)");
  // mkdtemp's six letters, after sixteen hex digits of the system's randomness.
  std::random_device Random;
  char Salt[32];
  std::snprintf(Salt, sizeof Salt, "%08x%08x", Random(), Random());
  std::string Template = (Base / ("qmtest-reach-" + std::string(Salt) + "-XXXXXX")).string();
  if (::mkdtemp(Template.data()) == nullptr)
    throw std::runtime_error("cannot make a folder in " + Base.string() + ": " + std::strerror(errno));
  path_ = Template;
  ::chmod(path_.c_str(), 0755);
  ++LiveReachableFolders;
  if (!CanActAsOtherUsers()) {
    NoteNeedsRoot("another user's part played by the test's own user");
    return;
  }
  for (const uid_t Uid : {PlanterUid(), uid_t(kSaverUid)})
    if (const std::string Seen = ReachedAs(Uid, path_); Seen != "ok")
      ADD_FAILURE() << "user " << Uid << " cannot reach " << path_ << ": " << Seen;
}

TReachableFolder::~TReachableFolder() {
  --LiveReachableFolders;
  std::error_code Ec;
  fs::remove_all(path_, Ec);
}

void NoteNeedsRoot(const std::string& Why) { NoteSkippedCheck("root-skipped.txt", Why); }

TSharedFolder::TSharedFolder(const TReachableFolder& In, const std::string& Name) : path_(In / Name) {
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

namespace {

// Answer whole into Fd, as far as the reader takes it.
void WriteAll(int Fd, const std::string& Answer) {
  for (size_t Done = 0; Done < Answer.size();) {
    const ssize_t N = ::write(Fd, Answer.data() + Done, Answer.size() - Done);
    if (N <= 0) return;
    Done += size_t(N);
  }
}

// Milliseconds left until Deadline, at least 0.
int Left(std::chrono::steady_clock::time_point Deadline) {
  const auto Ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::max<long long>(Ms, 0));
}

}  // namespace

TChildAnswer AnswerAsUser(uid_t Uid, const std::function<std::string()>& Body, const std::function<void()>& Before,
                          int LimitMs) {
  ExpectReachableFolder(Uid);
  int Pipe[2];
  if (::pipe2(Pipe, O_CLOEXEC) != 0) return {125, "no pipe"};
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    ::close(Pipe[0]);
    if (Before) Before();
    const gid_t Shared = kSharedGid;
    if (CanActAsOtherUsers() && (::setgroups(Uid == kSaverUid ? 1 : 0, &Shared) != 0 ||
                                 ::setresgid(Uid, Uid, Uid) != 0 || ::setresuid(Uid, Uid, Uid) != 0)) {
      WriteAll(Pipe[1], "cannot become user " + std::to_string(Uid));
      ::_exit(125);
    }
    // The sanitizers read /proc/self, which a process that changed its user may no longer open.
    ::prctl(PR_SET_DUMPABLE, 1);
    std::string Answer;
    try {
      Answer = Body();
    } catch (const std::exception& E) {
      Answer = std::string("raised: ") + E.what();
    }
    WriteAll(Pipe[1], Answer);
    ::_exit(0);
  }
  ::close(Pipe[1]);
  if (Pid < 0) {
    ::close(Pipe[0]);
    return {125, "no child process"};
  }
  // A child that waits for ever (a lock another thread held at the fork) is stopped here, saying
  // so, rather than at the test run's own limit with no word of why.
  const int Limit = Patience(LimitMs);
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Limit);
  TChildAnswer R;
  char Buffer[4096];
  for (;;) {
    pollfd P{Pipe[0], POLLIN, 0};
    const int Ready = ::poll(&P, 1, Left(Deadline));
    if (Ready < 0 && errno == EINTR) continue;
    const ssize_t N = Ready > 0 ? ::read(Pipe[0], Buffer, sizeof Buffer) : 0;
    if (N <= 0) break;
    R.Answer.append(Buffer, size_t(N));
  }
  ::close(Pipe[0]);
  int Status = 0;
  while (::waitpid(Pid, &Status, WNOHANG) == 0) {
    if (Left(Deadline) == 0) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, &Status, 0);
      R.Answer += "\n(the child was stopped after " + std::to_string(Limit) + " ms)";
      std::fprintf(stderr, "a child process as user %u was stopped after %d ms\n", unsigned(Uid), Limit);
      break;
    }
    ::usleep(10000);
  }
  R.Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  return R;
}

int RunAsUser(uid_t Uid, const std::function<int()>& Body, const std::function<void()>& Before) {
  const TChildAnswer R = AnswerAsUser(
      Uid, [&] { return std::to_string(Body()); }, Before);
  if (R.Code != 0) return R.Code;
  char* End = nullptr;
  const long Code = std::strtol(R.Answer.c_str(), &End, 10);
  if (R.Answer.empty() || *End != '\0') {
    std::fprintf(stderr, "%s\n", R.Answer.c_str());
    return 1;
  }
  return static_cast<int>(Code);
}

std::vector<std::string> AsUser(uid_t Uid, std::vector<std::string> Command) {
  if (!CanActAsOtherUsers()) return Command;
  ExpectReachableFolder(Uid);
  const std::string Id = std::to_string(Uid);
  Command.insert(Command.begin(), {"setpriv", "--reuid=" + Id, "--regid=" + Id,
                                   Uid == kSaverUid ? "--groups=" + std::to_string(kSharedGid) : "--clear-groups"});
  return Command;
}

std::string OpenedForReadingAs(uid_t Uid, const std::vector<std::filesystem::path>& Files) {
  const TChildAnswer R = AnswerAsUser(Uid, [&] {
    std::string Seen;
    for (const std::filesystem::path& F : Files) {
      // Without waiting for a writer, should a FIFO be among them.
      const int Fd = ::open(F.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      Seen += F.filename().string() + ": " + (Fd >= 0 ? std::string("ok") : std::strerror(errno)) + "\n";
      if (Fd >= 0) ::close(Fd);
    }
    return Seen;
  });
  return R.Code == 0 ? R.Answer : "no answer (" + std::to_string(R.Code) + "): " + R.Answer;
}

std::string EveryOpenRefused(const std::vector<std::filesystem::path>& Files) {
  std::string Refused;
  for (const std::filesystem::path& F : Files) Refused += F.filename().string() + ": " + std::strerror(EACCES) + "\n";
  return Refused;
}

}  // namespace qmtest
