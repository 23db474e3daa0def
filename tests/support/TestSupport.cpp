#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qmtest {

namespace fs = std::filesystem;

fs::path CorpusDirExpected() {
  const char* env = std::getenv("QM_CORPUS_DIR");
  return fs::path(env && *env ? env : paths::kCorpusDir);
}

fs::path CorpusDir() {
  fs::path p = CorpusDirExpected();
  std::error_code ec;
  return fs::is_directory(p, ec) ? p : fs::path();
}

namespace {

bool CiIsSet() {
  const char* ci = std::getenv("CI");
  if (!ci || !*ci) return false;
  const std::string v(ci);
  return v != "0" && v != "false" && v != "no";
}

// The running test's name ("Suite.Test"), or its suite's while the suite is set up; "?" outside both.
std::string RunningTestName() {
  const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
  if (const ::testing::TestInfo* info = unit->current_test_info())
    return std::string(info->test_suite_name()) + "." + info->name();
  if (const ::testing::TestSuite* suite = unit->current_test_suite()) return std::string(suite->name()) + ".*";
  return "?";
}

// Notes in the file `log` of the notes folder that the running test went without something, for
// the count `make test` ends with. The folder is $QM_SKIP_NOTES when set (the support's own tests
// use it), else the build's.
void NoteSkip(const char* log, std::string reason) {
  const char* own = std::getenv("QM_SKIP_NOTES");
  const fs::path file = fs::path(own && *own ? own : paths::kNotesDir) / log;
  std::replace(reason.begin(), reason.end(), '\n', ' ');
  // One line per note, appended in one write so parallel test processes do not interleave.
  const std::string line = RunningTestName() + "\t" + reason + "\n";
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (write(fd, line.data(), line.size()) < 0) {
      // Nothing to do: the count is a courtesy, the skip itself is reported by the test.
    }
    close(fd);
  }
}

}  // namespace

void NoteSkippedCheck(const std::string& log, const std::string& reason) {
  // A test may go without the same check in a loop over its pages.
  static std::mutex lock;
  static std::set<std::string> noted;
  {
    std::lock_guard<std::mutex> g(lock);
    if (!noted.insert(RunningTestName() + "\t" + log + "\t" + reason).second) return;
  }
  NoteSkip(log.c_str(), reason);
}

bool MayGoWithoutCheck(const std::string& log, const std::string& why) {
  if (CiIsSet()) {
    ADD_FAILURE() << why << "; CI is set, so this check must be made";
    return false;
  }
  NoteSkippedCheck(log, why);
  return true;
}

bool CorpusRequired() { return CiIsSet(); }

bool OraclesRequired() { return CiIsSet(); }

std::string CorpusMissing(const std::string& why) {
  std::string text = why;
  if (CorpusDir().empty()) text += " (no corpus at " + CorpusDirExpected().string() + ")";
  if (CorpusRequired()) return text + "; CI is set, so the corpus must be present";
  NoteSkip("corpus-skipped.txt", CorpusDir().empty() ? "no corpus at " + CorpusDirExpected().string() : why);
  return text;
}

bool FullCorpusRun() {
  const char* full = std::getenv("QM_FULL_CORPUS");
  return full && *full && std::string(full) != "0";
}

std::vector<int> SamplePages(int count, int sample) {
  std::vector<int> pages;
  if (count <= 0) return pages;
  if (sample <= 0 || count <= sample || FullCorpusRun()) {
    for (int n = 1; n <= count; ++n) pages.push_back(n);
    return pages;
  }
  const int head = std::max(1, sample / 2);
  for (int n = 1; n <= head; ++n) pages.push_back(n);
  // The rest spread evenly over pages head + 1 .. count, ending on the last page.
  const int rest = sample - head;
  for (int k = 1; k <= rest; ++k) {
    const int n = head + static_cast<int>((static_cast<int64_t>(count - head) * k) / rest);
    if (n > pages.back()) pages.push_back(n);
  }
  return pages;
}

std::vector<fs::path> SampleFiles(const std::vector<fs::path>& files, size_t sample) {
  if (files.size() <= sample || FullCorpusRun()) return files;
  std::vector<fs::path> taken;
  if (sample == 0) return taken;
  if (sample == 1) return {files.front()};
  for (size_t k = 0; k < sample; ++k) taken.push_back(files[k * (files.size() - 1) / (sample - 1)]);
  return taken;
}

std::vector<fs::path> CorpusFiles(const std::string& sub, const std::string& ext) {
  std::vector<fs::path> files;
  fs::path root = CorpusDir();
  if (root.empty() || !fs::is_directory(root / sub)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root / sub)) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (ext.empty() || (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0))
      files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TempDir::TempDir() {
  const char* base = std::getenv("QM_TEST_TMP");
  fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
  fs::create_directories(root);
  std::random_device rd;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = root / ("qmtest-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                         std::to_string(rd() % 1000000));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary test folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

// The machine's temp folders and the memory file systems mounted for everyone's temp files (mode
// 1777, tmpfs's own), where a test may make a folder.
std::vector<fs::path> OtherFileSystemCandidates() {
  std::vector<fs::path> out = {"/dev/shm", "/tmp", "/var/tmp"};
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) out.push_back(runtime);
  out.push_back("/run/user/" + std::to_string(geteuid()));
  // "ID PARENT MAJ:MIN ROOT MOUNT-POINT OPTIONS ... - TYPE SOURCE SUPER-OPTIONS", the mount point's
  // blanks written as \040; tmpfs names its mode only where it is not 1777.
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, options, field, type, source, super;
    fields >> id >> parent >> device >> root >> point >> options;
    while (fields >> field && field != "-") {
    }
    fields >> type >> source >> super;
    const bool everyones = super.find("mode=") == std::string::npos || super.find("mode=1777") != std::string::npos ||
                           super.find("mode=01777") != std::string::npos;
    if (type == "tmpfs" && everyones && options.rfind("rw", 0) == 0 && point.find('\\') == std::string::npos)
      out.push_back(point);
  }
  return out;
}

// Mounts a memory file system at Folder, seen by this thread and the threads and processes it
// starts from now on: the thread's first call moves it into a mount namespace of its own, whose
// mounts propagate nowhere. Root only; false where the system refuses.
bool MountPrivateMemoryFileSystem(const fs::path& folder) {
  static thread_local bool own = false;
  if (!own) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    own = true;
  }
  return ::mount("qmtest", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0700") == 0;
}

}  // namespace

OtherFileSystemDir::OtherFileSystemDir(const fs::path& Here) : OtherFileSystemDir(Here, OtherFileSystemCandidates()) {}

OtherFileSystemDir::OtherFileSystemDir(const fs::path& Here, const std::vector<fs::path>& Candidates) {
  struct stat here {};
  if (::stat(Here.c_str(), &here) != 0) throw std::runtime_error("no folder " + Here.string());
  static std::atomic<unsigned> counter{0};
  const std::string name = "qmtest-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  for (const fs::path& place : Candidates) {
    struct stat there {};
    if (::stat(place.c_str(), &there) != 0 || !S_ISDIR(there.st_mode) || there.st_dev == here.st_dev ||
        ::access(place.c_str(), W_OK | X_OK) != 0)
      continue;
    std::error_code ec;
    if (fs::create_directory(place / name, ec)) {
      path_ = place / name;
      return;
    }
  }
  // Beside Here, not in it: a test may count what its own folder holds.
  const fs::path beside = Here.parent_path() / name;
  std::error_code ec;
  if (geteuid() == 0 && fs::create_directory(beside, ec)) {
    if (MountPrivateMemoryFileSystem(beside)) {
      path_ = beside;
      mounted_ = true;
      return;
    }
    fs::remove(beside, ec);
  }
  NoteSkippedCheck("filesystem-skipped.txt", "no second file system to write to");
}

OtherFileSystemDir::~OtherFileSystemDir() {
  std::error_code ec;
  if (path_.empty()) return;
  if (mounted_) {
    ::umount2(path_.c_str(), MNT_DETACH);
    fs::remove(path_, ec);
    return;
  }
  fs::remove_all(path_, ec);
}

namespace {

// The command as a shell would take it, for messages.
std::string CommandText(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& a : argv) {
    if (!text.empty()) text += ' ';
    const bool plain = !a.empty() && a.find_first_of(" \t\n'\"\\$`;&|<>()*?") == std::string::npos;
    if (plain) {
      text += a;
      continue;
    }
    text += '\'';
    for (char c : a) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    text += '\'';
  }
  return text;
}

// The machine's load over the last minute per core this process may run on (at least 1), and the
// same as text for messages.
double LoadPerCore(std::string* text = nullptr) {
  double load[1] = {0};
  if (getloadavg(load, 1) != 1) load[0] = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  long cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
  cores = std::max(1L, cores);
  if (text) {
    char line[64];
    std::snprintf(line, sizeof line, "load %.1f on %ld cores", load[0], cores);
    *text = line;
  }
  return std::max(1.0, load[0] / static_cast<double>(cores));
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

// Run without the line on standard error: the cached runs keep the program's own output and tell
// the stop on the way out.
RunResult RunQuietly(const std::vector<std::string>& argv, int timeoutSeconds) {
  RunResult r;
  if (argv.empty()) return r;
  const std::string command = CommandText(argv);
  // Close-on-exec from the start: tests start tools from several threads, and a child that
  // inherited another run's write end would keep that run's pipe open until it exits, so a tool
  // that finished long ago would look timed out.
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    r.stopped = "could not be started (no pipe): " + command;
    return r;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    r.stopped = "could not be started (no pipe): " + command;
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Own process group, so a time-out ends the whole tree (pdftoppm and friends may fork).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, cargv[0], &actions, &attr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    r.stopped = std::string("could not be started (") + std::strerror(rc) + "): " + command;
    return r;
  }
  // The limit is the program's own CPU time, which a busy machine does not stretch: the kernel
  // sends SIGXCPU when it is spent and SIGKILL a second later. Processes it starts inherit it, each
  // with its own count. No core file: a stopped oracle is an answer, not a crash to study.
  const int limit = std::max(1, timeoutSeconds);
  const rlimit cpu{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit) + 1};
  prlimit(pid, RLIMIT_CPU, &cpu, nullptr);
  // Only the soft limit: AddressSanitizer sets its own at start from the hard limit it read before,
  // and a hard limit lowered under it makes that fail and the program end.
  rlimit core{};
  if (prlimit(pid, RLIMIT_CORE, nullptr, &core) == 0 && core.rlim_cur != 0) {
    core.rlim_cur = 0;
    prlimit(pid, RLIMIT_CORE, &core, nullptr);
  }
  // A program that waits (for a pipe, a lock, a sleep) spends no CPU time: it is stopped when its
  // wall time reaches four times the limit, stretched by the worst load seen while it ran.
  const auto start = std::chrono::steady_clock::now();
  const auto wallSeconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double load = LoadPerCore();
  bool waitedOut = false;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    load = std::max(load, LoadPerCore());
    const double left = 4.0 * limit * load - wallSeconds();
    if (left <= 0) {
      waitedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    int n = poll(fds, 2, static_cast<int>(std::min(left * 1000.0, 1000.0)) + 1);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && n > 0; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buf, static_cast<size_t>(got));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (!waitedOut && WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
    return r;
  }
  std::string loadText;
  LoadPerCore(&loadText);
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (waitedOut) {
    r.timedOut = true;
    r.stopped = "stopped after waiting " + Seconds(wallSeconds()) + " of wall time having used " +
                Seconds(r.cpuSeconds) + " of CPU time (four times its limit of " + std::to_string(limit) +
                " s of CPU time, stretched by the " + loadText + "): " + command;
  } else if (signal == SIGXCPU || (signal == SIGKILL && r.cpuSeconds + 0.1 >= limit)) {
    r.timedOut = true;
    r.stopped = "stopped at its limit of " + std::to_string(limit) + " s of CPU time (" + Seconds(wallSeconds()) +
                " of wall time, " + loadText + "): " + command;
  } else {
    r.stopped = "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ") after " +
                Seconds(r.cpuSeconds) + " of CPU time: " + command;
  }
  return r;
}

// Tells a stop in the program's standard error and in the test's own, where ctest shows it.
void TellStop(RunResult& r) {
  if (r.stopped.empty()) return;
  if (!r.err.empty() && r.err.back() != '\n') r.err += '\n';
  r.err += "qmtest: " + r.stopped + "\n";
  std::fprintf(stderr, "qmtest: %s\n", r.stopped.c_str());
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, int timeoutSeconds) {
  RunResult r = RunQuietly(argv, timeoutSeconds);
  TellStop(r);
  return r;
}

namespace {

// Where `tool` is found on the PATH, as the shell would; empty when nowhere.
fs::path FindTool(const std::string& tool) {
  if (tool.find('/') != std::string::npos) return tool;
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string p(path);
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    fs::path candidate = fs::path(p.substr(start, end - start)) / tool;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Two 64-bit FNV-1a lanes with different seeds: a cache key, not a defence against anyone.
struct ContentKey {
  uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      a = (a ^ p[i]) * 0x100000001b3ull;
      b = (b ^ p[i]) * 0x100000001b3ull;
      b ^= b >> 29;
    }
  }
  void Add(const std::string& s) {
    Add(s.data(), s.size());
    Add("\0", 1);
  }
  std::string Hex() const {
    char out[33];
    std::snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return out;
  }
};

fs::path CacheDir() {
  if (const char* own = std::getenv("QM_CACHE_DIR"); own && *own) return own;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) return fs::path(xdg) / "quillmark";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".cache" / "quillmark";
  return {};
}

void PutNumber(std::string& to, size_t n) { to += std::to_string(n) + "\n"; }

bool TakeNumber(const std::string& from, size_t& at, size_t& n) {
  const size_t end = from.find('\n', at);
  if (end == std::string::npos || end == at || end - at > 19) return false;
  n = 0;
  for (size_t i = at; i < end; ++i) {
    if (from[i] < '0' || from[i] > '9') return false;
    n = n * 10 + static_cast<size_t>(from[i] - '0');
  }
  at = end + 1;
  return true;
}

}  // namespace

namespace {

// Replaces every occurrence of `from` in `text` by `to`.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// An oracle answer as kept on disk: exit code, standard output and error, the files written.
struct KeptAnswer {
  RunResult result;
  // For a kept time-out, the limit it was reached at (seconds); it stands in for the exit code.
  int timeoutSeconds = 0;
  // Whether folders in the output were replaced by marks. Only then are the marks put back, so
  // that binary output (a decoded stream, a picture) is returned exactly as the tool wrote it.
  bool marked = false;
  std::vector<std::pair<std::string, std::string>> files;  // name in the output folder, contents
};

// The second number holds the marks flag (1) and the time-out flag (2); answers kept before
// time-outs were kept read as they always did.
std::string Encode(const KeptAnswer& k) {
  std::string kept;
  PutNumber(kept, static_cast<size_t>(k.result.timedOut ? k.timeoutSeconds : k.result.exitCode));
  PutNumber(kept, (k.marked ? 1 : 0) | (k.result.timedOut ? 2 : 0));
  PutNumber(kept, k.result.out.size());
  PutNumber(kept, k.result.err.size());
  PutNumber(kept, k.files.size());
  for (const auto& [name, data] : k.files) {
    PutNumber(kept, name.size());
    PutNumber(kept, data.size());
  }
  kept += k.result.out;
  kept += k.result.err;
  for (const auto& [name, data] : k.files) kept += name + data;
  return kept;
}

bool Decode(const std::string& kept, KeptAnswer& k) {
  size_t at = 0, exitCode = 0, marked = 0, outSize = 0, errSize = 0, count = 0;
  if (!TakeNumber(kept, at, exitCode) || !TakeNumber(kept, at, marked) || !TakeNumber(kept, at, outSize) ||
      !TakeNumber(kept, at, errSize) || !TakeNumber(kept, at, count) || count > 100000)
    return false;
  std::vector<std::pair<size_t, size_t>> sizes(count);
  size_t total = outSize + errSize;
  for (auto& [nameSize, dataSize] : sizes) {
    if (!TakeNumber(kept, at, nameSize) || !TakeNumber(kept, at, dataSize)) return false;
    total += nameSize + dataSize;
  }
  if (total != kept.size() - at || exitCode > 1000000 || marked > 3) return false;
  k.result.timedOut = (marked & 2) != 0;
  k.result.exitCode = k.result.timedOut ? -1 : static_cast<int>(exitCode);
  k.timeoutSeconds = k.result.timedOut ? static_cast<int>(exitCode) : 0;
  k.marked = (marked & 1) != 0;
  k.result.out = kept.substr(at, outSize);
  at += outSize;
  k.result.err = kept.substr(at, errSize);
  at += errSize;
  for (const auto& [nameSize, dataSize] : sizes) {
    k.files.emplace_back(kept.substr(at, nameSize), kept.substr(at + nameSize, dataSize));
    at += nameSize + dataSize;
  }
  return true;
}

// The digest of a file's contents, made once per process for each version of the file (its size and
// time written): the sweeps ask oracles about many pages of the same long manuals (29 MB), and each
// question read and hashed the whole file again.
std::string ContentDigest(const fs::path& p) {
  struct TKnown {
    uintmax_t size;
    fs::file_time_type written;
    std::string digest;
  };
  static std::mutex lock;
  static std::map<std::string, TKnown> known;
  std::error_code ec;
  const uintmax_t size = fs::file_size(p, ec);
  const fs::file_time_type written = fs::last_write_time(p, ec);
  const std::string name = fs::absolute(p, ec).string();
  {
    std::lock_guard<std::mutex> g(lock);
    const auto it = known.find(name);
    if (it != known.end() && it->second.size == size && it->second.written == written) return it->second.digest;
  }
  ContentKey digest;
  const std::string bytes = ReadFile(p);
  digest.Add(bytes.data(), bytes.size());
  // Written within the same clock tick as it was read, a file could change unseen: not kept then.
  if (ec || bytes.size() != size || fs::file_time_type::clock::now() - written < std::chrono::seconds(2))
    return digest.Hex();
  std::lock_guard<std::mutex> g(lock);
  known[name] = {size, written, digest.Hex()};
  return digest.Hex();
}

// The one implementation of both cached runs. Files named by the arguments count by their name and
// contents, not their folder, so a file written afresh into a new temporary folder with the same
// bytes finds the answer given before; the folders are put back into the kept text on the way out.
// Arguments inside outDir (when given) name where the tool writes: they count relative to it, and
// the files the tool leaves there are kept and written back.
RunResult RunKept(const std::vector<std::string>& argv, const fs::path& outDir, int timeoutSeconds) {
  if (argv.empty()) return RunQuietly(argv, timeoutSeconds);
  const fs::path tool = FindTool(argv[0]);
  const fs::path dir = CacheDir();
  std::error_code ec;
  if (tool.empty() || dir.empty()) return RunQuietly(argv, timeoutSeconds);
  const std::string outPrefix = outDir.empty() ? std::string() : outDir.string() + "/";
  ContentKey key;
  key.Add("kept answer 3");  // the form of the kept answer and its key, so older ones are asked again
  key.Add(tool.string());
  key.Add(std::to_string(fs::file_size(tool, ec)));
  key.Add(std::to_string(fs::last_write_time(tool, ec).time_since_epoch().count()));
  // Longest first, so that no folder is replaced inside a longer one.
  std::vector<std::pair<std::string, std::string>> folders;
  for (size_t i = 1; i < argv.size(); ++i) {
    if (fs::is_regular_file(argv[i], ec)) {  // an input, wherever it lies, counts by its contents
      const fs::path p(argv[i]);
      key.Add("@file/" + p.filename().string());
      key.Add(ContentDigest(p));
      if (p.has_parent_path() && p.parent_path() != "/")
        folders.emplace_back(p.parent_path().string() + "/", "\x01" + std::to_string(i) + "\x01");
    } else if (!outPrefix.empty() && argv[i].rfind(outPrefix, 0) == 0) {
      key.Add("@out/" + argv[i].substr(outPrefix.size()));
    } else {
      key.Add(argv[i]);
    }
  }
  if (!outPrefix.empty()) folders.emplace_back(outPrefix, "\x01out\x01");
  std::sort(folders.begin(), folders.end(),
            [](const auto& x, const auto& y) { return x.first.size() > y.first.size(); });
  const fs::path entry = dir / "oracle" / key.Hex();
  KeptAnswer kept;
  if (fs::is_regular_file(entry, ec) && Decode(ReadFile(entry), kept) &&
      (!kept.result.timedOut || kept.timeoutSeconds >= timeoutSeconds)) {
    for (const auto& [folder, mark] : folders) {
      if (!kept.marked) break;
      ReplaceAll(kept.result.out, mark, folder);
      ReplaceAll(kept.result.err, mark, folder);
    }
    for (const auto& [name, data] : kept.files) WriteFile(outDir / name, data);
    // Answers asked for again stay; `make test` prunes those left alone for a month.
    fs::last_write_time(entry, fs::file_time_type::clock::now(), ec);
    if (kept.result.timedOut)
      kept.result.stopped = "stopped at its limit of " + std::to_string(kept.timeoutSeconds) +
                            " s of CPU time in an earlier run, whose answer is kept in " + entry.string() + ": " +
                            CommandText(argv);
    return kept.result;
  }
  // What the folder held before, with the times written: a file the tool writes over counts too.
  std::vector<std::pair<fs::path, fs::file_time_type>> before;
  if (!outDir.empty())
    for (const auto& e : fs::directory_iterator(outDir, ec)) before.emplace_back(e.path(), e.last_write_time(ec));
  RunResult r = RunQuietly(argv, timeoutSeconds);
  // Complete answers are kept, and time-outs the program itself spent (a tool that loops on a file
  // would cost the whole limit on every run); a signal, or a time-out of a starved program, may not
  // happen again.
  const bool spentItself = r.timedOut && r.cpuSeconds * 2 >= timeoutSeconds;
  if ((r.timedOut && !spentItself) || (!r.timedOut && r.exitCode < 0)) return r;
  kept = KeptAnswer{r, r.timedOut ? timeoutSeconds : 0, false, {}};
  for (const auto& [folder, mark] : folders) {
    const bool named = r.out.find(folder) != std::string::npos || r.err.find(folder) != std::string::npos;
    if (named) kept.marked = true;
  }
  if (kept.marked) {
    // Output that already holds a mark's first byte could not be told apart on the way out.
    if (r.out.find('\x01') != std::string::npos || r.err.find('\x01') != std::string::npos) return r;
    for (const auto& [folder, mark] : folders) {
      ReplaceAll(kept.result.out, folder, mark);
      ReplaceAll(kept.result.err, folder, mark);
    }
  }
  if (!outDir.empty() && !r.timedOut) {  // what a stopped tool left half written is not kept
    for (const auto& e : fs::directory_iterator(outDir, ec)) {
      if (std::find(before.begin(), before.end(), std::make_pair(e.path(), e.last_write_time(ec))) != before.end())
        continue;
      if (!e.is_regular_file()) return r;  // a tool that makes folders is not kept
      kept.files.emplace_back(e.path().filename().string(), ReadFile(e.path()));
    }
    std::sort(kept.files.begin(), kept.files.end());
  }
  fs::create_directories(entry.parent_path(), ec);
  // Written aside and renamed, so a test running beside never reads half an answer.
  static std::atomic<unsigned> serial{0};
  const fs::path aside = entry.string() + "." + std::to_string(getpid()) + "." + std::to_string(serial++);
  WriteFile(aside, Encode(kept));
  fs::rename(aside, entry, ec);
  if (ec) fs::remove(aside, ec);
  return r;
}

}  // namespace

RunResult RunCached(const std::vector<std::string>& argv, int timeoutSeconds) {
  RunResult r = RunKept(argv, {}, timeoutSeconds);
  TellStop(r);
  return r;
}

RunResult RunCachedInto(const std::vector<std::string>& argv, const fs::path& outDir, int timeoutSeconds) {
  RunResult r = RunKept(argv, outDir, timeoutSeconds);
  TellStop(r);
  return r;
}

int Patience(int ms) {
  const double stretched = static_cast<double>(ms) * std::min(LoadPerCore(), 50.0);
  return static_cast<int>(std::min(stretched, 3600000.0));
}

namespace {

// A missing oracle, `what`: fails the running test under CI, else notes the skip; told once per test
// and oracle, as a test may ask in a loop over its pages. Answers false.
bool OracleMissing(const std::string& what, const std::string& where) {
  static std::mutex lock;
  static std::set<std::string> told;
  {
    std::lock_guard<std::mutex> g(lock);
    if (!told.insert(RunningTestName() + "\t" + what).second) return false;
  }
  if (OraclesRequired())
    ADD_FAILURE() << "the oracle " << what << " is not " << where << " (scripts/deps.sh installs it); CI is set, so "
                  << "every oracle must be present";
  else
    NoteSkip("oracle-skipped.txt", what + " is not installed");
  return false;
}

}  // namespace

bool HaveTool(const std::string& tool) {
  if (tool.find('/') == std::string::npos && !FindTool(tool).empty()) return true;
  return OracleMissing(tool, "on the PATH");
}

bool HavePackageFile(const fs::path& file, const std::string& package) {
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) return true;
  return OracleMissing(file.string() + " of " + package, "there");
}

void OracleGaveNoAnswer(const std::string& tool, const std::string& said) {
  if (OraclesRequired()) {
    ADD_FAILURE() << "the oracle " << tool << " gave no answer: " << said << "\nCI is set, so every check must be made";
    return;
  }
  std::fprintf(stderr, "%s gave no answer, so its check was not made: %s\n", tool.c_str(), said.c_str());
  NoteSkippedCheck("oracle-skipped.txt", tool + " gave no answer");
}

bool OracleAnswered(const std::string& tool, const RunResult& r) {
  if (r.exitCode == 0 && !r.timedOut) return true;
  // A stopped or killed run ends its standard error with the line that says so.
  OracleGaveNoAnswer(
      tool, (r.stopped.empty() ? "exit " + std::to_string(r.exitCode) + ": " : std::string()) + r.err.substr(0, 4000));
  return false;
}

std::optional<RunResult> QpdfCheck(const fs::path& pdf, const std::string& password, int timeoutSeconds,
                                   const std::vector<std::string>& options) {
  if (!HaveTool("qpdf")) return std::nullopt;
  std::vector<std::string> argv{"qpdf", "--check"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(pdf.string());
  return RunCached(argv, timeoutSeconds);
}

std::string QpdfFileComplaint(const fs::path& pdf, const std::string& password, int timeoutSeconds) {
  const std::optional<RunResult> r = QpdfCheck(pdf, password, timeoutSeconds);
  if (!r || r->exitCode == 0) return std::string();
  // A stopped or killed run ends its standard error with the line that says so.
  return (r->stopped.empty() ? "qpdf --check exit " + std::to_string(r->exitCode) : std::string("qpdf --check")) + " " +
         pdf.string() + ": " + r->out + r->err;
}

std::string QpdfComplaint(const std::string& bytes, const std::string& password) {
  if (!HaveTool("qpdf")) return std::string();
  TempDir dir;
  WriteFile(dir / "checked.pdf", bytes);
  return QpdfFileComplaint(dir / "checked.pdf", password);
}

void ForEachInParallel(size_t count, const std::function<void(size_t)>& fn, unsigned maxThreads) {
  std::atomic<size_t> next{0};
  const unsigned n = std::max(1u, std::min({maxThreads, std::thread::hardware_concurrency(), unsigned(count)}));
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < n; ++w)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < count;) fn(i);
    });
  for (auto& t : workers) t.join();
}

std::string ReadFile(const fs::path& p) {
  // In blocks: a character at a time costs seconds per corpus sweep in an unoptimised test build.
  std::ifstream in(p, std::ios::binary);
  std::string bytes;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) bytes.append(block, static_cast<size_t>(in.gcount()));
  return bytes;
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void CopyFixture(const fs::path& from, const fs::path& to) {
  // A read-only file at `to` cannot be opened to be overwritten by its own plain user.
  std::error_code ec;
  fs::remove(to, ec);
  fs::copy_file(from, to);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

std::string QmTool() { return paths::kQmTool; }

fs::path SourceDir() { return paths::kSourceDir; }

std::string PdfFromObjects(const std::vector<std::string>& objects) {
  std::vector<std::pair<int, std::string>> numbered;
  numbered.reserve(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) numbered.emplace_back(int(i + 1), objects[i]);
  return PdfFromNumberedObjects(numbered);
}

std::string BlankPagesPdf(int pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Length 0 >>\nstream\n\nendstream"};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(4 + i) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return PdfFromObjects(objects);
}

std::string TextPagesPdf(int pages, size_t padding) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int i = 1; i <= pages; ++i) {
    const int page = int(objects.size()) + 1;
    std::string content =
        "BT /F1 24 Tf 72 700 Td (page " + std::to_string(i) + " of " + std::to_string(pages) + ") Tj ET\n%";
    content.resize(std::max(content.size(), padding), 'x');
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(page + 1) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    kids += std::to_string(page) + " 0 R ";
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return PdfFromObjects(objects);
}

void OverwriteInPlace(const fs::path& p, const std::string& bytes) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + p.string() + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  const bool ok = done == bytes.size() && ::futimens(fd, times) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + p.string());
}

std::string TextOfEveryPage(const fs::path& p) {
  if (!HaveTool("pdftotext")) return std::string();
  const RunResult r = Run({"pdftotext", "-enc", "UTF-8", p.string(), "-"}, 300);
  return r.exitCode == 0 ? r.out : std::string();
}

std::string PdfFromNumberedObjects(const std::vector<std::pair<int, std::string>>& objects, const std::string& prefix,
                                   const std::string& trailerExtra) {
  std::string pdf = prefix + "%PDF-1.4\n";
  // Indexed by number, so a file of many objects is built in time linear in their count.
  std::vector<size_t> offsets;
  for (const auto& [number, body] : objects) {
    if (number < 1) continue;
    if (offsets.size() <= size_t(number)) offsets.resize(size_t(number) + 1, 0);
    offsets[size_t(number)] = pdf.size() - prefix.size();
    pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t size = std::max<size_t>(offsets.size(), 1);
  const size_t xref = pdf.size() - prefix.size();
  pdf += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  for (size_t n = 1; n < size; ++n) {
    char row[24];
    std::snprintf(row, sizeof row, "%010zu 00000 %c \n", offsets[n], offsets[n] ? 'n' : 'f');
    pdf += row;
  }
  pdf += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R" + trailerExtra + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace qmtest
