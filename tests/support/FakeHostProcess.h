// The fake host (tests/support/FakeHost.cpp) as a child process: started with a script, waited for
// until it listens, its log read, and ended with the test.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/messages/HostLink.h"
#include "tests/support/TestSupport.h"

namespace qmtest {
namespace paths {
extern const char* const kFakeHost;
}

class FakeHostProcess {
 public:
  // Starts the host with Args in Folder; Listening() tells whether it came up.
  FakeHostProcess(const std::filesystem::path& Folder, std::vector<std::string> Args)
      : ready_(Folder / ("ready-" + std::to_string(++Counter()))), log_(Folder / ("log-" + std::to_string(Counter()))) {
    std::vector<std::string> All = {paths::kFakeHost, "--ready", ready_.string(), "--log", log_.string()};
    All.insert(All.end(), Args.begin(), Args.end());
    std::vector<char*> Argv;
    for (std::string& A : All) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    if (posix_spawn(&pid_, Argv[0], nullptr, nullptr, Argv.data(), environ) != 0) pid_ = -1;
  }
  ~FakeHostProcess() { Stop(); }

  // Waits until the host listens; false when it does not within ten seconds (stretched by the load).
  bool WaitListening() {
    const int Tries = Patience(10000) / 10;
    for (int I = 0; I < Tries && pid_ > 0; ++I) {
      std::ifstream In(ready_);
      if (In >> hostPid_ >> publicHandle_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int Status = 0;
    waitpid(pid_, &Status, 0);
    pid_ = -1;
  }
  // Waits for the host to end by itself (its lifetime), up to Seconds (stretched by the load).
  void WaitExit(int Seconds) {
    const int Tries = Patience(Seconds * 1000) / 10;
    for (int I = 0; I < Tries && pid_ > 0; ++I) {
      int Status = 0;
      if (waitpid(pid_, &Status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> Lines;
    std::ifstream In(log_);
    for (std::string L; std::getline(In, L);) Lines.push_back(L);
    return Lines;
  }
  std::string LogText() const {
    std::string Text;
    for (const std::string& L : Log()) Text += L + "\n";
    return Text;
  }
  pid_t Pid() const { return pid_; }
  long HostPid() const { return hostPid_; }
  long PublicHandle() const { return publicHandle_; }

 private:
  static int& Counter() {
    static int C = 0;
    return C;
  }
  std::filesystem::path ready_, log_;
  pid_t pid_ = -1;
  long hostPid_ = 0, publicHandle_ = 0;
};

}  // namespace qmtest
