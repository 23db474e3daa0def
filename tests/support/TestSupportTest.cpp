// The test support's tool runner, from many threads at once, and its oracle answer cache.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// Sets an environment variable for a test and puts back what it was.
class TEnvSetting {
 public:
  explicit TEnvSetting(const char* name, const char* value = nullptr) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    Set(value);
  }
  ~TEnvSetting() { Set(had_ ? old_.c_str() : nullptr); }
  TEnvSetting(const TEnvSetting&) = delete;
  TEnvSetting& operator=(const TEnvSetting&) = delete;
  // nullptr unsets it.
  void Set(const char* value) const {
    if (value)
      setenv(name_, value, 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(TestSupportRun, OutputErrorAndExitCode) {
  const auto R = qmtest::Run({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"});
  EXPECT_EQ(R.exitCode, 3);
  EXPECT_FALSE(R.timedOut);
  EXPECT_EQ(R.out, "out");
  EXPECT_EQ(R.err, "err");
  EXPECT_EQ(R.stopped, "");
  const auto Missing = qmtest::Run({"/no/such/program", "an argument"});
  EXPECT_EQ(Missing.exitCode, -1);
  EXPECT_FALSE(Missing.timedOut);
  EXPECT_NE(Missing.stopped.find("could not be started"), std::string::npos) << Missing.stopped;
  EXPECT_NE(Missing.stopped.find("/no/such/program 'an argument'"), std::string::npos) << Missing.stopped;
}

// The limit is the program's own CPU time. One that works through it is stopped there; one that
// only waits is not stopped at the limit (a machine too busy to run it waits with it), but at four
// times the limit in wall time; one that dies of a signal says which. Each says so with the
// command, in `stopped` and as the last line of its standard error.
TEST(TestSupportRun, StopsSayWhyWithTheLimitAndTheCommand) {
  const auto Busy = qmtest::Run({"/bin/sh", "-c", "echo working >&2; while :; do :; done"}, 1);
  EXPECT_TRUE(Busy.timedOut);
  EXPECT_EQ(Busy.exitCode, -1);
  // The kernel stops it by its own precise count; the usage it reports afterwards is sampled in
  // ticks and fell to 0.88 s at a load of 57, so this only asks that the loop spent most of it.
  EXPECT_GT(Busy.cpuSeconds, 0.5);
  EXPECT_NE(Busy.stopped.find("stopped at its limit of 1 s of CPU time"), std::string::npos) << Busy.stopped;
  EXPECT_NE(Busy.stopped.find(": /bin/sh -c 'echo working >&2; while :; do :; done'"), std::string::npos)
      << Busy.stopped;
  EXPECT_EQ(Busy.err, "working\nqmtest: " + Busy.stopped + "\n");

  const auto Waiting = qmtest::Run({"/bin/sh", "-c", "sleep 2; echo done"}, 1);
  EXPECT_FALSE(Waiting.timedOut) << Waiting.stopped;
  EXPECT_EQ(Waiting.exitCode, 0);
  EXPECT_EQ(Waiting.out, "done\n");

  const auto Hung = qmtest::Run({"/bin/sh", "-c", "sleep 600"}, 1);
  EXPECT_TRUE(Hung.timedOut);
  EXPECT_EQ(Hung.exitCode, -1);
  EXPECT_NE(Hung.stopped.find("stopped after waiting"), std::string::npos) << Hung.stopped;
  EXPECT_NE(Hung.stopped.find("four times its limit of 1 s of CPU time"), std::string::npos) << Hung.stopped;
  EXPECT_NE(Hung.stopped.find(": /bin/sh -c 'sleep 600'"), std::string::npos) << Hung.stopped;

  const auto Crashed = qmtest::Run({"/bin/sh", "-c", "kill -SEGV $$"});
  EXPECT_FALSE(Crashed.timedOut);
  EXPECT_EQ(Crashed.exitCode, -1);
  EXPECT_NE(Crashed.stopped.find("killed by signal 11"), std::string::npos) << Crashed.stopped;
}

// A child started on one thread must not hold the pipes of runs on other threads: while children
// that live until the quick runs are over run beside them, quick runs on other threads end as soon
// as their own child does. A run whose pipe another child held could only end by being stopped.
TEST(TestSupportRun, QuickRunsEndWhileSlowChildrenOfOtherThreadsLive) {
  qmtest::TempDir Dir;
  const std::string Stop = (Dir / "stop").string();
  std::atomic<int> Quick{0}, Late{0};
  std::mutex SlowLock;
  std::vector<std::thread> Slow;
  std::vector<std::thread> Threads;
  for (int T = 0; T < 6; ++T)
    Threads.emplace_back([&, T] {
      for (int I = 0; I < 24; ++I) {
        if ((I + T) % 8 == 0) {
          std::lock_guard<std::mutex> G(SlowLock);
          Slow.emplace_back([&] {
            qmtest::Run({"/bin/sh", "-c", "while [ ! -e '" + Stop + "' ]; do sleep 0.05; done"}, 600);
          });
          continue;
        }
        const auto R = qmtest::Run({"/bin/sh", "-c", "echo ok"}, 2);
        ++Quick;
        if (R.timedOut || R.exitCode != 0 || R.out != "ok\n") ++Late;
      }
    });
  for (auto& T : Threads) T.join();
  qmtest::WriteFile(Stop, "");
  for (auto& T : Slow) T.join();
  EXPECT_EQ(Quick, 126);
  EXPECT_EQ(Late, 0) << "quick runs that waited for another thread's slow child";
}

// The cache knows files by name and contents, wherever they lie: the same input in another folder
// gets the answer kept, with its own folder in the text, and the files an oracle wrote come back
// into the new output folder; other contents ask the tool again.
TEST(TestSupportCache, AnswersAndWrittenFilesKeptByContents) {
  qmtest::TempDir Cache, Work;
  const TEnvSetting CacheDir("QM_CACHE_DIR", Cache.path().c_str());
  const std::string Runs = (Work / "runs").string();
  // Counts its runs, names its input and copies it into the output folder.
  const std::string Script = "echo run >> '" + Runs + "'; echo \"read $1\"; cp \"$1\" \"$2.copy\"";
  const auto Ask = [&](const std::string& Folder, const std::string& Contents) {
    std::filesystem::create_directories(Work / Folder / "out");
    qmtest::WriteFile(Work / Folder / "in.txt", Contents);
    return qmtest::RunCachedInto(
        {"/bin/sh", "-c", Script, "sh", (Work / Folder / "in.txt").string(), (Work / Folder / "out" / "page").string()},
        Work / Folder / "out");
  };
  const auto First = Ask("a", "one");
  const auto Again = Ask("b", "one");
  const auto Other = Ask("c", "two");
  EXPECT_EQ(First.out, "read " + (Work / "a" / "in.txt").string() + "\n");
  EXPECT_EQ(Again.out, "read " + (Work / "b" / "in.txt").string() + "\n");
  EXPECT_EQ(qmtest::ReadFile(Work / "b" / "out" / "page.copy"), "one");
  EXPECT_EQ(qmtest::ReadFile(Work / "c" / "out" / "page.copy"), "two");
  EXPECT_EQ(Other.exitCode, 0);
  EXPECT_EQ(qmtest::ReadFile(Runs), "run\nrun\n");  // "b" was answered from the cache
}

// Binary output is returned byte for byte: bytes that look like the cache's folder marks are no
// folder (a decoded font stream held "\x01" "4" "\x01" and came back with a path inside).
TEST(TestSupportCache, BinaryOutputComesBackExactly) {
  qmtest::TempDir Cache, Work;
  const TEnvSetting CacheDir("QM_CACHE_DIR", Cache.path().c_str());
  static const char kBytes[] =
      "\x01"
      "1\x01 \x01"
      "2\x01\x00\xFF\x01out\x01";
  const std::string Bytes(kBytes, sizeof kBytes - 1);
  std::vector<qmtest::RunResult> Answers;
  for (const char* Folder : {"a", "b"}) {
    std::filesystem::create_directories(Work / Folder);
    qmtest::WriteFile(Work / Folder / "in.bin", Bytes);
    Answers.push_back(qmtest::RunCached({"/bin/cat", (Work / Folder / "in.bin").string()}));
  }
  for (const auto& Answer : Answers) EXPECT_EQ(Answer.out, Bytes);
}

// A time-out is kept when the tool spent it working (it would cost the whole limit on every run),
// and then answers calls with the same limit, not longer ones; a tool that only waited is asked again.
TEST(TestSupportCache, TimeOutsKeptOnlyWhenTheToolWorkedThroughThem) {
  qmtest::TempDir Cache, Work;
  const TEnvSetting CacheDir("QM_CACHE_DIR", Cache.path().c_str());
  const std::string Runs = (Work / "runs").string();
  const auto Ask = [&](const std::string& Body, int Limit) {
    return qmtest::RunCached({"/bin/sh", "-c", "echo run >> '" + Runs + "'; " + Body}, Limit);
  };
  const auto Lines = [&] {
    const std::string Text = std::filesystem::exists(Runs) ? qmtest::ReadFile(Runs) : "";
    return std::count(Text.begin(), Text.end(), '\n');
  };
  const auto Waiting = Ask("sleep 30", 1);
  const auto WaitingAgain = Ask("sleep 30", 1);
  const long WaitingRuns = Lines();
  const auto Busy = Ask("while :; do :; done", 2);
  // A loaded machine may not give the loop half the limit: the rule is checked either way.
  const bool Kept = Busy.cpuSeconds * 2 >= 2;
  const auto BusyAgain = Ask("while :; do :; done", 2);
  const long BusyRuns = Lines() - WaitingRuns;
  EXPECT_TRUE(Waiting.timedOut && WaitingAgain.timedOut);
  EXPECT_EQ(WaitingRuns, 2) << "a time-out spent waiting was kept";
  EXPECT_TRUE(Busy.timedOut && BusyAgain.timedOut);
  EXPECT_EQ(BusyAgain.exitCode, -1);
  EXPECT_EQ(BusyRuns, Kept ? 1 : 2) << "the loop used " << Busy.cpuSeconds << " s of CPU";
  if (Kept) EXPECT_NE(BusyAgain.stopped.find("in an earlier run"), std::string::npos) << BusyAgain.stopped;
}

TEST(TestSupportSample, PagesOfLongDocuments) {
  TEnvSetting Full("QM_FULL_CORPUS");
  struct TCase {
    const char* Full;  // QM_FULL_CORPUS, nullptr for unset
    int Count, Sample;
    std::vector<int> Pages;
  };
  const std::vector<TCase> Cases = {
      {nullptr, 0, 4, {}},
      {nullptr, 3, 4, {1, 2, 3}},
      {nullptr, 4, 4, {1, 2, 3, 4}},
      {nullptr, 10, 4, {1, 2, 6, 10}},
      {nullptr, 100, 6, {1, 2, 3, 35, 67, 100}},
      {nullptr, 6, 5, {1, 2, 3, 4, 6}},
      {"0", 10, 4, {1, 2, 6, 10}},
      {"1", 6, 2, {1, 2, 3, 4, 5, 6}},
  };
  for (const TCase& C : Cases) {
    Full.Set(C.Full);
    EXPECT_EQ(qmtest::SamplePages(C.Count, C.Sample), C.Pages) << C.Count << " pages, sample " << C.Sample;
  }
}

// Files of a folder are sampled evenly from the first to the last, without a head.
TEST(TestSupportSample, FilesOfBigFolders) {
  TEnvSetting Full("QM_FULL_CORPUS");
  struct TCase {
    const char* Full;
    int Count;
    size_t Sample;
    std::vector<int> Taken;
  };
  const std::vector<TCase> Cases = {
      {nullptr, 0, 4, {}},
      {nullptr, 3, 4, {1, 2, 3}},
      {nullptr, 10, 4, {1, 4, 7, 10}},
      {nullptr, 100, 6, {1, 20, 40, 60, 80, 100}},
      {nullptr, 10, 1, {1}},
      {"1", 6, 2, {1, 2, 3, 4, 5, 6}},
  };
  for (const TCase& C : Cases) {
    Full.Set(C.Full);
    std::vector<std::filesystem::path> Files, Expected;
    for (int N = 1; N <= C.Count; ++N) Files.push_back(std::to_string(N));
    for (const int N : C.Taken) Expected.push_back(std::to_string(N));
    EXPECT_EQ(qmtest::SampleFiles(Files, C.Sample), Expected) << C.Count << " files, sample " << C.Sample;
  }
}

}  // namespace

// A sound file passes, a damaged one (bytes or file) gets qpdf's complaint naming the file; no
// answer is given without qpdf.
TEST(TestSupportQpdf, ComplaintsOfDamagedFilesOnly) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  EXPECT_EQ(qmtest::QpdfComplaint(qmtest::BlankPagesPdf(2)), "");
  const std::string Cut = qmtest::BlankPagesPdf(2).substr(0, 200);
  EXPECT_NE(qmtest::QpdfComplaint(Cut).find("qpdf --check exit "), std::string::npos);
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "cut.pdf", Cut);
  const std::string Said = qmtest::QpdfFileComplaint(Dir / "cut.pdf");
  EXPECT_NE(Said.find((Dir / "cut.pdf").string()), std::string::npos) << Said;
}

namespace {

// A PATH of one folder, holding the programs named (shell scripts that run Script, by default an
// exit 0), and a folder for the notes of skipped checks, for the time of a test.
class TOraclePath {
 public:
  explicit TOraclePath(const std::vector<std::string>& Programs, const std::string& Script = "exit 0")
      : Path_("PATH", (Dir_ / "bin").c_str()), Notes_("QM_SKIP_NOTES", (Dir_ / "notes").c_str()) {
    std::filesystem::create_directories(Dir_ / "bin");
    std::filesystem::create_directories(Dir_ / "notes");
    for (const std::string& Program : Programs) {
      qmtest::WriteFile(Dir_ / "bin" / Program, "#!/bin/sh\n" + Script + "\n");
      std::filesystem::permissions(Dir_ / "bin" / Program, std::filesystem::perms::owner_all);
    }
  }
  // The oracle notes written meanwhile ("" when none).
  std::string Notes() const {
    const auto File = Dir_ / "notes" / "oracle-skipped.txt";
    return std::filesystem::exists(File) ? qmtest::ReadFile(File) : std::string();
  }

 private:
  qmtest::TempDir Dir_;
  TEnvSetting Path_, Notes_;
};

// Without CI a missing oracle skips the checks that lean on it: the test goes on, and the miss is
// noted once per test and tool for the count at the end of `make test`.
TEST(TestSupportOracles, AMissingOracleIsNotedWithoutCI) {
  for (const char* Ci : {static_cast<const char*>(nullptr), "", "0", "false", "no"}) {
    const TEnvSetting NoCi("CI", Ci);
    EXPECT_FALSE(qmtest::OraclesRequired()) << (Ci ? Ci : "unset");
  }
  const TEnvSetting NoCi("CI");
  const TOraclePath Path({"pdfinfo"});
  EXPECT_TRUE(qmtest::HaveTool("pdfinfo"));
  EXPECT_FALSE(qmtest::HaveTool("qpdf"));
  EXPECT_FALSE(qmtest::HaveTool("qpdf"));
  EXPECT_EQ(qmtest::QpdfComplaint("not a PDF"), "");
  EXPECT_FALSE(qmtest::QpdfCheck("/no/such.pdf").has_value());
  EXPECT_TRUE(qmtest::HavePackageFile("/bin/sh", "dash"));
  EXPECT_FALSE(qmtest::HavePackageFile("/no/such.qm", "a-package"));
  EXPECT_FALSE(qmtest::HavePackageFile("/no/such.qm", "a-package"));
  EXPECT_EQ(Path.Notes(),
            "TestSupportOracles.AMissingOracleIsNotedWithoutCI\tqpdf is not installed\n"
            "TestSupportOracles.AMissingOracleIsNotedWithoutCI\t/no/such.qm of a-package is not installed\n");
}

// With CI set a missing oracle fails the running test, naming it, and notes nothing: a CI machine
// without qpdf never passes a check of a written PDF. An oracle that is there fails nothing.
TEST(TestSupportOracles, AMissingOracleFailsTheTestUnderCI) {
  for (const char* Ci : {"true", "1", "yes"}) {
    const TEnvSetting Set("CI", Ci);
    EXPECT_TRUE(qmtest::OraclesRequired()) << Ci;
  }
  const TEnvSetting Ci("CI", "true");
  const TOraclePath Path({"pdfinfo"});
  EXPECT_TRUE(qmtest::HaveTool("pdfinfo"));
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(qmtest::QpdfComplaint(qmtest::BlankPagesPdf(1)), ""),
                          "the oracle qpdf is not on the PATH");
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(qmtest::HaveTool("pdftoppm")), "CI is set, so every oracle must be present");
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(qmtest::HavePackageFile("/no/such.qm", "a-package")),
                          "the oracle /no/such.qm of a-package is not there");
  EXPECT_EQ(Path.Notes(), "");
}

// A check every CI machine can make, gone without for want of what the machine lacks: noted in the
// log named, once per test and reason, without CI; a failure naming it under CI, with nothing noted.
TEST(TestSupportChecks, ACheckGoneWithoutIsNotedWithoutCIAndFailsUnderIt) {
  const qmtest::TempDir Dir;
  const TEnvSetting Notes("QM_SKIP_NOTES", Dir.path().c_str());
  const auto Noted = [&] {
    const auto File = Dir / "filesystem-skipped.txt";
    return std::filesystem::exists(File) ? qmtest::ReadFile(File) : std::string();
  };
  {
    const TEnvSetting NoCi("CI");
    EXPECT_TRUE(qmtest::MayGoWithoutCheck("filesystem-skipped.txt", "no user attributes"));
    EXPECT_TRUE(qmtest::MayGoWithoutCheck("filesystem-skipped.txt", "no user attributes"));
  }
  EXPECT_EQ(Noted(), "TestSupportChecks.ACheckGoneWithoutIsNotedWithoutCIAndFailsUnderIt\tno user attributes\n");
  const TEnvSetting Ci("CI", "true");
  bool May = true;
  EXPECT_NONFATAL_FAILURE(May = qmtest::MayGoWithoutCheck("filesystem-skipped.txt", "no converter"),
                          "no converter; CI is set, so this check must be made");
  EXPECT_FALSE(May);
  EXPECT_EQ(Noted(), "TestSupportChecks.ACheckGoneWithoutIsNotedWithoutCIAndFailsUnderIt\tno user attributes\n");
}

// An oracle that is there but gives no answer (it exits 1, saying why) is no pass: without CI the
// check is skipped and noted as a missing oracle's is, once per test and tool; with CI the test fails
// with the oracle's own words. An answer is no miss.
TEST(TestSupportOracles, AnOracleThatGivesNoAnswerIsNotedWithoutCIAndFailsUnderIt) {
  const TOraclePath Path({"pdfinfo"}, "echo 'Syntax Error: no such thing' >&2; exit 1");
  const qmtest::RunResult Refused = qmtest::Run({"pdfinfo", "a.pdf"});
  {
    const TEnvSetting NoCi("CI");
    EXPECT_FALSE(qmtest::OracleAnswered("pdfinfo", Refused));
    EXPECT_FALSE(qmtest::OracleAnswered("pdfinfo", Refused));
    EXPECT_EQ(Path.Notes(),
              "TestSupportOracles.AnOracleThatGivesNoAnswerIsNotedWithoutCIAndFailsUnderIt\t"
              "pdfinfo gave no answer\n");
  }
  const TEnvSetting Ci("CI", "true");
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(qmtest::OracleAnswered("pdfinfo", Refused)),
                          "pdfinfo gave no answer: exit 1: Syntax Error: no such thing");
  EXPECT_NONFATAL_FAILURE(qmtest::OracleGaveNoAnswer("mutool", "it drew nothing"), "it drew nothing");
  qmtest::RunResult Answered;
  Answered.exitCode = 0;
  EXPECT_TRUE(qmtest::OracleAnswered("pdfinfo", Answered));
  EXPECT_EQ(Path.Notes(),
            "TestSupportOracles.AnOracleThatGivesNoAnswerIsNotedWithoutCIAndFailsUnderIt\t"
            "pdfinfo gave no answer\n");
}

// The device a path lies on.
dev_t DeviceOf(const std::filesystem::path& Path) {
  struct stat St {};
  EXPECT_EQ(::stat(Path.c_str(), &St), 0) << Path;
  return St.st_dev;
}

// Whether a file system is mounted at Path as this process sees it.
bool MountedAt(const std::filesystem::path& Path) {
  std::ifstream Mounts("/proc/self/mounts");
  for (std::string Source, Point, Rest; Mounts >> Source >> Point && std::getline(Mounts, Rest);)
    if (Point == Path.string()) return true;
  return false;
}

// A folder on a second file system is found among the machine's temp folders; where none lies on
// another file system than the test's own, root mounts a memory file system of its own for the
// process, which goes with the folder, and anyone else has none, noted for the closing line.
TEST(TestSupportFileSystems, AFolderOnAnotherFileSystemIsFoundOrMounted) {
  qmtest::TempDir Dir, Notes;
  const TEnvSetting NotesHere("QM_SKIP_NOTES", Notes.path().c_str());
  {
    const qmtest::OtherFileSystemDir Other(Dir.path());
    if (!Other.path().empty()) {
      EXPECT_NE(DeviceOf(Other.path()), DeviceOf(Dir.path()));
      qmtest::WriteFile(Other / "a", "written");
      EXPECT_EQ(qmtest::ReadFile(Other / "a"), "written");
    }
  }
  std::filesystem::path Kept;
  {
    const qmtest::OtherFileSystemDir Other(Dir.path(), {Dir.path(), "/no/such/folder"});
    Kept = Other.path();
    if (::geteuid() == 0) {
      ASSERT_TRUE(Other.mountedHere()) << Other.path();
      EXPECT_EQ(Other.path().parent_path(), Dir.path().parent_path());
      EXPECT_TRUE(std::filesystem::is_empty(Dir.path()));
      EXPECT_NE(DeviceOf(Other.path()), DeviceOf(Dir.path()));
      EXPECT_TRUE(MountedAt(Other.path()));
      qmtest::WriteFile(Other / "a", "written");
      EXPECT_EQ(qmtest::ReadFile(Other / "a"), "written");
    } else {
      EXPECT_TRUE(Other.path().empty()) << Other.path();
      EXPECT_EQ(qmtest::ReadFile(Notes / "filesystem-skipped.txt"),
                "TestSupportFileSystems.AFolderOnAnotherFileSystemIsFoundOrMounted\tno second file system to write "
                "to\n");
    }
  }
  if (!Kept.empty()) {
    EXPECT_FALSE(MountedAt(Kept));
    EXPECT_FALSE(std::filesystem::exists(Kept));
  }
}

// A copy of a read-only fixture is its owner's to write, over an earlier read-only copy too.
TEST(TestSupportFiles, AFixtureIsCopiedAsAFileItsOwnerMayWrite) {
  namespace fs = std::filesystem;
  const qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "fixture.pdf", "one");
  fs::permissions(Dir / "fixture.pdf", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (int Time = 0; Time < 2; ++Time) {
    qmtest::CopyFixture(Dir / "fixture.pdf", Dir / "copy.pdf");
    EXPECT_EQ(qmtest::ReadFile(Dir / "copy.pdf"), "one");
    const fs::perms Mode = fs::status(Dir / "copy.pdf").permissions();
    EXPECT_NE(Mode & fs::perms::owner_write, fs::perms::none) << Time;
    EXPECT_EQ(Mode & (fs::perms::group_write | fs::perms::others_write), fs::perms::none) << Time;
    fs::permissions(Dir / "copy.pdf", fs::perms::owner_write, fs::perm_options::remove);
  }
  EXPECT_EQ(fs::status(Dir / "fixture.pdf").permissions() & fs::perms::owner_write, fs::perms::none);
}

}  // namespace
