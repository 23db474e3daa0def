// Shared helpers for tests: the corpus, per-test temporary folders and oracle tools run under a time limit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qmtest {

// The read-only corpus of real files; empty path when it is not present.
std::filesystem::path CorpusDir();
// Every corpus file below `sub` (e.g. "pdf") whose name ends in `ext` (e.g. ".pdf"), sorted.
std::vector<std::filesystem::path> CorpusFiles(const std::string& sub, const std::string& ext);

// A fresh folder for the running test, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exitCode = -1;  // -1 when the program did not exit normally (signal, time-out, not found)
  bool timedOut = false;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs argv[0] with the arguments, no shell, with a time limit in seconds.
RunResult Run(const std::vector<std::string>& argv, int timeoutSeconds = 60);
// True when `tool` is on the PATH.
bool HaveTool(const std::string& tool);

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& bytes);

// The qmtool program built with the tests.
std::string QmTool();

}  // namespace qmtest
