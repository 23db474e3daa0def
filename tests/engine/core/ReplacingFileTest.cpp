// Outputs replaced through a temporary file: the target survives failures and interruptions, and
// no temporary file outlives its writer for longer than the next write to the same target.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/ReplacingFile.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

// Gives bare names without the folder. The order of a directory listing is unspecified, so the
// tests compare only with an empty list or a single name.
std::vector<std::string> TemporaryFiles(const fs::path& Folder) {
  std::vector<std::string> Found;
  for (const auto& E : fs::directory_iterator(Folder))
    if (E.path().extension() == ".tmp") Found.push_back(E.path().filename().string());
  return Found;
}

// Checks nothing itself: a write that fails is expected to show up later, in Commit.
void WriteAll(TPDFReplacingFile& F, const std::string& Bytes) {
  F.Stream().Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

// Runs Body in a child process and returns its wait status.
template <class Fn>
int InChild(Fn&& Body) {
  // The child leaves through _exit, so it runs neither the exit handlers nor the remaining tests
  // of the copied process. A Body that returns normally gives exit code 0.
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    Body();
    ::_exit(0);
  }
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  // This is the raw status: take it apart with WIFEXITED and WIFSIGNALED before reading a code or
  // a signal from it.
  return Status;
}

TEST(ReplacingFile, ReplacesTheTargetKeepingItsPermissionsAndFollowingALink) {
  qmtest::TempDir Dir;
  const fs::path Target = Dir / "out.pdf", Link = Dir / "link.pdf";
  qmtest::WriteFile(Target, "old");
  ::chmod(Target.c_str(), 0640);
  fs::create_symlink(Target, Link);
  {
    TPDFReplacingFile F(Link.string());
    // The temporary name comes from the file the link points to, not from the link, so the commit
    // replaces that file and the link stays a link.
    EXPECT_EQ(F.TemporaryName(), (Dir / ".out.pdf.tmp").string());
    WriteAll(F, "new");
    EXPECT_EQ(qmtest::ReadFile(Target), "old") << "nothing reaches the target before the commit";
    std::string Error;
    ASSERT_TRUE(F.Commit(Error)) << Error;
  }
  EXPECT_TRUE(fs::is_symlink(Link));
  EXPECT_EQ(qmtest::ReadFile(Target), "new");
  EXPECT_EQ(fs::status(Target).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_TRUE(TemporaryFiles(Dir.path()).empty());
}

TEST(ReplacingFile, AFailedWriteLeavesTheTargetAndSaysWhy) {
  qmtest::TempDir Dir;
  const fs::path Target = Dir / "out.pdf";
  qmtest::WriteFile(Target, "old");
  // A file size limit stands in for a full disk: writes past it fail like writes to a full disk.
  const int Status = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit is set in the child because it holds for the whole process. With SIGXFSZ ignored,
    // a write past 4096 bytes fails with EFBIG, the "File too large" looked for below, instead of
    // killing the child.
    rlimit Limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    // A failed expectation in the child would not reach the parent's test result, so the outcome
    // travels as the exit code.
    bool Reported = false;
    {
      // The inner block destroys F before _exit, which runs no destructors.
      TPDFReplacingFile F(Target.string());
      WriteAll(F, std::string(100000, 'x'));
      std::string Error;
      Reported = !F.Commit(Error) && Error.find("File too large") != std::string::npos &&
                 Error.find("out.pdf") != std::string::npos;
    }
    ::_exit(Reported ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "the commit reports the failure with the target and the reason";
  EXPECT_EQ(qmtest::ReadFile(Target), "old");
  EXPECT_TRUE(TemporaryFiles(Dir.path()).empty());
}

TEST(ReplacingFile, AKilledWritersFileGoesWithTheNextWriteButALiveOneStays) {
  qmtest::TempDir Dir;
  const fs::path Target = Dir / "out.pdf";
  const int Status = InChild([&] {
    // SIGKILL cannot be caught and no destructor runs, so the half-written file is sure to stay
    // behind.
    TPDFReplacingFile F(Target.string());
    WriteAll(F, "half");
    ::kill(::getpid(), SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(Status));
  ASSERT_EQ(TemporaryFiles(Dir.path()), std::vector<std::string>{".out.pdf.tmp"});

  TPDFReplacingFile First(Target.string());
  EXPECT_EQ(First.TemporaryName(), (Dir / ".out.pdf.tmp").string()) << "the abandoned file was taken away";
  WriteAll(First, "first");
  // First is still open here, so its name is taken and the second writer gets a numbered one.
  TPDFReplacingFile Second(Target.string());
  EXPECT_EQ(Second.TemporaryName(), (Dir / ".out.pdf.1.tmp").string()) << "a running writer keeps its file";
  WriteAll(Second, "second");
  std::string Error;
  // Both commits succeed, and the later one decides what the target holds.
  ASSERT_TRUE(First.Commit(Error)) << Error;
  ASSERT_TRUE(Second.Commit(Error)) << Error;
  EXPECT_EQ(qmtest::ReadFile(Target), "second");
  EXPECT_TRUE(TemporaryFiles(Dir.path()).empty());
}

TEST(ReplacingFile, TerminationRemovesOpenTemporaryFiles) {
  qmtest::TempDir Dir;
  const fs::path Target = Dir / "out.pdf";
  qmtest::WriteFile(Target, "old");
  for (int Signal : {SIGTERM, SIGINT}) {
    const int Status = InChild([&] {
      // Installed in the child so that the test process keeps its own signal handling. F is still
      // open when the signal is raised and its destructor does not run, so the removal has to come
      // from the cleanup.
      InstallTemporaryFileCleanup();
      TPDFReplacingFile F(Target.string());
      WriteAll(F, "half");
      ::raise(Signal);
    });
    ASSERT_TRUE(WIFSIGNALED(Status));
    EXPECT_EQ(WTERMSIG(Status), Signal) << "the signal still ends the process";
    EXPECT_TRUE(TemporaryFiles(Dir.path()).empty()) << Signal;
    EXPECT_EQ(qmtest::ReadFile(Target), "old");
  }
}

TEST(ReplacingFile, AFolderOrAMissingFolderIsRefused) {
  qmtest::TempDir Dir;
  // The refusal comes from the constructor, before a byte is written or Commit is called.
  EXPECT_THROW(TPDFReplacingFile(Dir.path().string()), platform::Exception);
  EXPECT_THROW(TPDFReplacingFile((Dir / "no" / "such.pdf").string()), platform::Exception);
}

}  // namespace
