// Outputs replaced through a temporary file: the target survives failures and interruptions, and
// no temporary file outlives its writer for longer than the next write to the same target.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/ReplacingFile.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

std::vector<std::string> TemporaryFiles(const fs::path& Folder) {
  std::vector<std::string> Found;
  for (const auto& E : fs::directory_iterator(Folder))
    if (E.path().extension() == ".tmp") Found.push_back(E.path().filename().string());
  return Found;
}

void WriteAll(TPDFReplacingFile& F, const std::string& Bytes) {
  F.Stream().Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

// Runs Body in a child process and returns its wait status.
template <class Fn>
int InChild(Fn&& Body) {
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    Body();
    ::_exit(0);
  }
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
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

// A signed save reads its own output back before the commit.
TEST(ReplacingFile, WhatWasWrittenReadsBack) {
  qmtest::TempDir Dir;
  TPDFReplacingFile F((Dir / "out.pdf").string());
  WriteAll(F, "%PDF-1.4 body");
  TStream& S = F.Stream();
  EXPECT_EQ(S.Seek(5, TSeekOrigin::soBeginning), 5);
  char Got[16] = {};
  EXPECT_EQ(S.Read(Got, sizeof Got), 8);
  EXPECT_STREQ(Got, "1.4 body");
  EXPECT_EQ(S.Read(Got, sizeof Got), 0);
  S.Seek(0, TSeekOrigin::soEnd);
  WriteAll(F, "!");
  std::string Error;
  ASSERT_TRUE(F.Commit(Error)) << Error;
  EXPECT_EQ(qmtest::ReadFile(Dir / "out.pdf"), "%PDF-1.4 body!");
}

TEST(ReplacingFile, AFailedWriteLeavesTheTargetAndSaysWhy) {
  qmtest::TempDir Dir;
  const fs::path Target = Dir / "out.pdf";
  qmtest::WriteFile(Target, "old");
  // A file size limit stands in for a full disk: writes past it fail like writes to a full disk.
  const int Status = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit Limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    bool Reported = false;
    {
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
    TPDFReplacingFile F(Target.string());
    WriteAll(F, "half");
    ::kill(::getpid(), SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(Status));
  ASSERT_EQ(TemporaryFiles(Dir.path()), std::vector<std::string>{".out.pdf.tmp"});

  TPDFReplacingFile First(Target.string());
  EXPECT_EQ(First.TemporaryName(), (Dir / ".out.pdf.tmp").string()) << "the abandoned file was taken away";
  WriteAll(First, "first");
  TPDFReplacingFile Second(Target.string());
  EXPECT_EQ(Second.TemporaryName(), (Dir / ".out.pdf.1.tmp").string()) << "a running writer keeps its file";
  WriteAll(Second, "second");
  std::string Error;
  ASSERT_TRUE(First.Commit(Error)) << Error;
  ASSERT_TRUE(Second.Commit(Error)) << Error;
  EXPECT_EQ(qmtest::ReadFile(Target), "second");
  EXPECT_TRUE(TemporaryFiles(Dir.path()).empty());
}

// A killed save leaves a file of its owner's alone; one killed in the moment between giving its file
// the mode of a read-only target and the rename leaves a file its owner (not root) may only read:
// the next write still takes it away rather than moving on to another name.
TEST(ReplacingFile, AKilledWritersReadOnlyFileGoesWithTheNextWrite) {
  const qmtest::TReachableFolder Dir;
  const qmtest::TSharedFolder Shared(Dir);
  const fs::path Target = Shared / "out.pdf", Leftover = Shared / ".out.pdf.tmp";
  const int Code = qmtest::RunAsUser(qmtest::kSaverUid, [&] {
    qmtest::WriteFile(Target, "old");
    if (::chmod(Target.c_str(), 0444) != 0) return 2;
    const int Status = InChild([&] {
      TPDFReplacingFile F(Target.string());
      WriteAll(F, "half");
      ::kill(::getpid(), SIGKILL);
    });
    struct stat St;
    if (!WIFSIGNALED(Status) || ::stat(Leftover.c_str(), &St) != 0 || (St.st_mode & 07777) != 0600) return 3;
    if (::chmod(Leftover.c_str(), 0444) != 0) return 3;
    TPDFReplacingFile Next(Target.string());
    if (Next.TemporaryName() != Leftover.string()) return 4;
    WriteAll(Next, "new");
    std::string Error;
    return Next.Commit(Error) ? 0 : 5;
  });
  EXPECT_EQ(Code, 0) << "2: no read-only target, 3: no leftover of mode 0600, 4: the leftover stayed, 5: no commit";
  EXPECT_EQ(qmtest::ReadFile(Target), "new");
  EXPECT_TRUE(TemporaryFiles(Shared.path()).empty());
}

// Whether a process other than the one asking holds Name's lock: a lock of our own on an open file
// description of our own is refused while anyone else's is held.
bool HeldBySomeone(const fs::path& Name) {
  const int Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (Fd < 0) return false;
  const bool Held = ::flock(Fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(Fd);
  return Held;
}

TEST(ReplacingFile, WorkFilesHaveNamesNoOneCanForeseeAndAreHeldWhileTheyLive) {
  qmtest::TempDir Dir;
  std::string Name;
  {
    const std::unique_ptr<TWorkFile> Beside = WorkFileBeside((Dir / "doc.pdf").string(), ".pdf");
    const TWorkFile Collection(Dir.path().string(), "~Coll_Temp", ".tif");
    Name = Beside->Name();
    EXPECT_TRUE(std::regex_match(Name, std::regex(".*/\\.doc~quillmark~[A-Za-z0-9]{12}\\.pdf"))) << Name;
    EXPECT_TRUE(std::regex_match(Collection.Name(), std::regex(".*/\\.~Coll_Temp~quillmark~[A-Za-z0-9]{12}\\.tif")))
        << Collection.Name();
    EXPECT_NE(WorkFileBeside((Dir / "doc.pdf").string(), ".pdf")->Name(), Name) << "a name of its own each time";
    EXPECT_TRUE(IsWorkFileName(fs::path(Name).filename().string()));
    Beside->Write("%PDF", 4);
    EXPECT_EQ(qmtest::ReadFile(Name), "%PDF");
    EXPECT_TRUE(HeldBySomeone(Name));
    EXPECT_EQ(RemoveAbandonedWorkFiles(Dir.path().string()), 0);
    EXPECT_TRUE(fs::exists(Name));
  }
  EXPECT_FALSE(fs::exists(Name));
  EXPECT_TRUE(fs::is_empty(Dir.path()));
  // A stem is cut where a character begins, so that the names of the work file and of a replacing
  // writer's temporary file for it stay within the system's limit whatever the target's length.
  std::string Long;
  while (Long.size() < 240) Long += "\xC3\xA9";  // é
  {
    const std::unique_ptr<TWorkFile> Beside = WorkFileBeside((Dir / (Long + ".pdf")).string(), ".pdf");
    const std::string Made = fs::path(Beside->Name()).filename().string();
    EXPECT_LE(Made.size(), 128u) << Made;
    EXPECT_EQ(Made.rfind("." + Long.substr(0, 100) + "~quillmark~", 0), 0u) << Made;
    EXPECT_TRUE(IsWorkFileName(Made));
    TPDFReplacingFile Over(Beside->Name(), false);
    WriteAll(Over, "merged");
    std::string Error;
    EXPECT_TRUE(Over.Commit(Error)) << Error;
    EXPECT_EQ(qmtest::ReadFile(Beside->Name()), "merged");
  }
  EXPECT_TRUE(fs::is_empty(Dir.path()));
  EXPECT_THROW(TWorkFile(Dir.path().string(), "doc", ".docx"), platform::Exception);
  EXPECT_THROW(TWorkFile((Dir / "missing").string(), "doc", ".pdf"), platform::EFCreateError);
  // The failure carries the folder and the system's reason, for the program to say in its words.
  try {
    TWorkFile((Dir / "missing").string(), "doc", ".pdf");
    ADD_FAILURE() << "a work file in a missing folder";
  } catch (const platform::EWorkFileError& E) {
    EXPECT_EQ(E.Folder(), (Dir / "missing").string());
    EXPECT_EQ(E.Reason(), ENOENT);
  }
}

// The clean-up takes exactly the names the savers write, of files of the caller's own that nobody
// holds locked: what a live save holds stays whatever process (or pid namespace) holds it, and so
// do the user's own files that merely look alike (the names of earlier versions' work files
// among them), links, FIFOs, folders and other users' files.
TEST(ReplacingFile, TheCleanUpTakesOnlyWorkFilesNobodyHolds) {
  qmtest::TempDir Dir;
  const std::string R = "AbCdEf012345", Tag = "~quillmark~";
  const struct {
    std::string Name;
    bool Goes;
  } Files[] = {
      {".doc" + Tag + R + ".pdf", true},
      {".~Coll_Temp" + Tag + R + ".tif", true},
      {".page_00001" + Tag + R + ".png", true},
      {".p" + Tag + R + ".jpg", true},
      {".p" + Tag + R + ".bmp", true},
      {"." + Tag + R + ".pdf", true},
      {"..doc" + Tag + R + ".pdf.tmp", true},
      {"..doc" + Tag + R + ".pdf.15.tmp", true},
      {"notes~December2026~tmp.pdf", false},
      {"scan~Invoice00042~tmp.pdf", false},
      {"doc~" + R + "~tmp.pdf", false},
      {"~Coll_Temp~" + R + "~tmp.tif", false},
      {".doc~" + R + "~tmp.pdf.tmp", false},
      {"thesis~31999~tmp.docx", false},
      {"doc" + Tag + R + ".pdf", false},
      {".doc~Quillmark~" + R + ".pdf", false},
      {".doc~quillmark" + R + ".pdf", false},
      {".doc" + Tag + R + ".docx", false},
      {".doc" + Tag + R + ".pdf.bak", false},
      {".doc" + Tag + R, false},
      {".doc" + Tag + R.substr(1) + ".pdf", false},
      {".doc" + Tag + R + "x.pdf", false},
      {".doc" + Tag + "AbCdEf-12345.pdf", false},
      {".doc" + Tag + R + ".PDF", false},
      {"..doc" + Tag + R + ".pdf.16.tmp", false},
      {"..doc" + Tag + R + ".pdf.03.tmp", false},
      {".doc.pdf.tmp", false},
      {".pdf", false},
  };
  int Going = 0;
  for (const auto& F : Files) {
    qmtest::WriteFile(Dir / F.Name, "work");
    Going += F.Goes;
  }
  // Held by another process, and by another open file description of this one.
  const fs::path HeldElsewhere = Dir / (".row" + Tag + R + ".pdf"), HeldHere = Dir / (".~Coll_Temp" + Tag + R + ".pdf");
  qmtest::WriteFile(HeldElsewhere, "a live save's");
  qmtest::WriteFile(HeldHere, "a live save's");
  int Ready[2];
  ASSERT_EQ(::pipe(Ready), 0);
  const pid_t Holder = ::fork();
  if (Holder == 0) {
    const int Fd = ::open(HeldElsewhere.c_str(), O_RDWR | O_CLOEXEC);
    const char Ok = Fd >= 0 && ::flock(Fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!::write(Ready[1], &Ok, 1);
    ::pause();
    ::_exit(0);
  }
  struct TStop {
    pid_t Pid;
    ~TStop() {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
  } Stop{Holder};
  char Ok = 'n';
  ASSERT_EQ(::read(Ready[0], &Ok, 1), 1);
  ::close(Ready[0]);
  ::close(Ready[1]);
  ASSERT_EQ(Ok, 'y');
  const int Here = ::open(HeldHere.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Here, 0);
  ASSERT_EQ(::flock(Here, LOCK_EX), 0);
  // Named like work files: a link, a FIFO (no open may wait for a writer), a folder.
  qmtest::WriteFile(Dir / "victim.pdf", "precious");
  fs::create_symlink(Dir / "victim.pdf", Dir / (".link" + Tag + R + ".pdf"));
  ASSERT_EQ(::mkfifo((Dir / (".fifo" + Tag + R + ".pdf")).c_str(), 0600), 0);
  fs::create_directory(Dir / (".folder" + Tag + R + ".pdf"));
  const fs::path Foreign = Dir / (".foreign" + Tag + R + ".pdf");
  // Only root can give a file to another user; elsewhere the file would be the caller's own.
  const bool HaveForeign = qmtest::CanActAsOtherUsers();
  if (HaveForeign) {
    qmtest::WriteFile(Foreign, "another user's");
    ASSERT_EQ(::chown(Foreign.c_str(), ::geteuid() + 4242, static_cast<gid_t>(-1)), 0);
  } else {
    qmtest::NoteNeedsRoot("a work file of another user's");
  }

  EXPECT_EQ(RemoveAbandonedWorkFiles(Dir.path().string()), Going);
  for (const auto& F : Files) EXPECT_EQ(fs::exists(Dir / F.Name), !F.Goes) << F.Name;
  EXPECT_TRUE(fs::exists(HeldElsewhere));
  EXPECT_TRUE(fs::exists(HeldHere));
  EXPECT_TRUE(fs::is_symlink(Dir / (".link" + Tag + R + ".pdf")));
  EXPECT_EQ(qmtest::ReadFile(Dir / "victim.pdf"), "precious");
  EXPECT_TRUE(fs::is_fifo(Dir / (".fifo" + Tag + R + ".pdf")));
  EXPECT_TRUE(fs::is_directory(Dir / (".folder" + Tag + R + ".pdf")));
  if (HaveForeign) {
    EXPECT_TRUE(fs::exists(Foreign));
  }
  ::close(Here);
  EXPECT_EQ(RemoveAbandonedWorkFiles(Dir.path().string()), 1) << "let go, the file is abandoned";
  EXPECT_FALSE(fs::exists(HeldHere));
  EXPECT_EQ(RemoveAbandonedWorkFiles((Dir / "missing").string()), 0);
}

// A merge writes its output through a replacing writer: where that output is a live work file, the
// committed file takes the work file's place under its lock, so no clean-up ever finds it free.
TEST(ReplacingFile, CommittingOverAWorkFileKeepsItHeld) {
  qmtest::TempDir Dir;
  std::string Name;
  {
    TWorkFile Work(Dir.path().string(), "row", ".pdf");
    Name = Work.Name();
    Work.Write("first", 5);
    for (const char* Bytes : {"second", "third"}) {
      TPDFReplacingFile F(Name, false);
      WriteAll(F, Bytes);
      // Read back before the commit, as a signed save does: the work file still goes on from the end.
      F.Stream().Seek(1, TSeekOrigin::soBeginning);
      std::string Error;
      ASSERT_TRUE(F.Commit(Error)) << Error;
      EXPECT_EQ(qmtest::ReadFile(Name), Bytes);
      EXPECT_TRUE(HeldBySomeone(Name)) << Bytes;
      EXPECT_EQ(RemoveAbandonedWorkFiles(Dir.path().string()), 0) << Bytes;
    }
    Work.Write("!", 1);
    EXPECT_EQ(qmtest::ReadFile(Name), "third!");
  }
  EXPECT_FALSE(fs::exists(Name));
  EXPECT_TRUE(fs::is_empty(Dir.path()));
}

// Every temporary name a writer can be foreseen to take, taken by another user's links in a shared
// folder: no link is opened, the write goes through under a name no one foresaw, and what the
// links lead to is untouched.
TEST(ReplacingFile, TemporaryNamesTakenByPlantedLinksAreNeverOpened) {
  const qmtest::TReachableFolder Dir;
  const qmtest::TSharedFolder Shared(Dir);
  const fs::path Victim = Dir / "victim.pdf", Target = Shared / "out.pdf";
  qmtest::WriteFile(Victim, "precious");
  for (int Slot = 0; Slot < 16; ++Slot)
    ASSERT_TRUE(Shared.PlantLink(fs::path(TemporaryFileName(Target.string(), Slot)).filename().string(), Victim));
  EXPECT_EQ(CreateLockedFile(TemporaryFileName(Target.string(), 0), 0600), -1);
  EXPECT_EQ(errno, EEXIST);
  {
    TPDFReplacingFile F(Target.string());
    EXPECT_TRUE(std::regex_match(F.TemporaryName(), std::regex(".*/\\.out\\.pdf\\.[A-Za-z0-9]{12}\\.tmp")))
        << F.TemporaryName();
    WriteAll(F, "saved");
    std::string Error;
    ASSERT_TRUE(F.Commit(Error)) << Error;
  }
  EXPECT_EQ(qmtest::ReadFile(Target), "saved");
  EXPECT_EQ(qmtest::ReadFile(Victim), "precious");
  for (int Slot = 0; Slot < 16; ++Slot) EXPECT_TRUE(fs::is_symlink(TemporaryFileName(Target.string(), Slot))) << Slot;
}

TEST(ReplacingFile, TerminationRemovesOpenTemporaryFiles) {
  qmtest::TempDir Dir;
  const fs::path Target = Dir / "out.pdf";
  qmtest::WriteFile(Target, "old");
  for (int Signal : {SIGTERM, SIGINT}) {
    const int Status = InChild([&] {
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

// The clean-up's path buffers are made by the first writer: writers starting on several threads at
// once are all listed, so that termination removes every file still open, and a committed target
// holds its own writer's bytes.
TEST(ReplacingFileThreads, WritersOnSeveralThreadsAreAllCleanedUpOnTermination) {
  qmtest::TempDir Dir;
  constexpr int kWriters = 8;
  auto TargetOf = [&](int I) { return Dir / ("out" + std::to_string(I) + ".pdf"); };
  const int Status = InChild([&] {
    InstallTemporaryFileCleanup();
    std::vector<std::unique_ptr<TPDFReplacingFile>> Open(kWriters);
    std::vector<std::thread> Writers;
    for (int I = 0; I < kWriters; ++I)
      Writers.emplace_back([&, I] {
        Open[I] = std::make_unique<TPDFReplacingFile>(TargetOf(I).string());
        WriteAll(*Open[I], "bytes of " + std::to_string(I));
        std::string Error;
        if (I % 2 == 0 && !Open[I]->Commit(Error)) ::_exit(1);
      });
    for (auto& W : Writers) W.join();
    ::raise(SIGTERM);
  });
  ASSERT_TRUE(WIFSIGNALED(Status)) << "exit status " << WEXITSTATUS(Status);
  EXPECT_EQ(WTERMSIG(Status), SIGTERM);
  EXPECT_TRUE(TemporaryFiles(Dir.path()).empty());
  for (int I = 0; I < kWriters; ++I) {
    if (I % 2 == 0)
      EXPECT_EQ(qmtest::ReadFile(TargetOf(I)), "bytes of " + std::to_string(I));
    else
      EXPECT_FALSE(fs::exists(TargetOf(I))) << I;
  }
}

mode_t ModeOf(const fs::path& File) {
  struct stat St {};
  return ::stat(File.c_str(), &St) == 0 ? St.st_mode & 07777 : mode_t(-1);
}

// The mode a new file gets here: 0666 less the umask.
mode_t NewFileMode() {
  const mode_t Mask = ::umask(022);
  ::umask(Mask);
  return 0666 & ~Mask;
}

// What another user (nobody) gets opening each of Files for reading.
std::string OpenedByAnotherUser(const std::vector<fs::path>& Files) {
  return qmtest::OpenedForReadingAs(qmtest::PlanterUid(), Files);
}

// A private document saved into a folder another user may enter: every file the save makes
// (the writer's temporary file, the work files, what a killed save leaves) is its owner's alone
// until the moment it takes the target's place; the target keeps its mode, and a new target gets
// a new file's.
TEST(ReplacingFile, WhileAPrivateFileIsSavedNoOtherUserCanReadWhatTheSaveMakes) {
  const qmtest::TReachableFolder Dir;
  const fs::path Target = Dir / "private.pdf", Open = Dir / "open.pdf";
  qmtest::WriteFile(Target, "old");
  ASSERT_EQ(::chmod(Target.c_str(), 0600), 0);
  qmtest::WriteFile(Open, "anyone's");
  ASSERT_EQ(::chmod(Open.c_str(), 0644), 0);
  const bool OtherUser = qmtest::CanActAsOtherUsers();
  if (OtherUser) {
    ASSERT_EQ(OpenedByAnotherUser({Open}), "open.pdf: ok\n");
  }
  {
    TPDFReplacingFile Writer(Target.string());
    WriteAll(Writer, "the private document, whole");
    const std::unique_ptr<TWorkFile> Beside = WorkFileBeside(Target.string(), ".pdf");
    Beside->Write("its pages", 9);
    const TWorkFile Collection(Dir.path().string(), "~Coll_Temp", ".pdf");
    TPDFReplacingFile Merge(Beside->Name(), false);
    WriteAll(Merge, "a merge's output");
    const std::vector<fs::path> Made = {Writer.TemporaryName(), Beside->Name(), Collection.Name(),
                                        Merge.TemporaryName(), Target};
    for (const fs::path& F : Made) EXPECT_EQ(ModeOf(F), 0600u) << F;
    if (OtherUser) {
      EXPECT_EQ(OpenedByAnotherUser(Made), qmtest::EveryOpenRefused(Made));
    }
    std::string Error;
    ASSERT_TRUE(Merge.Commit(Error)) << Error;
    EXPECT_EQ(ModeOf(Beside->Name()), 0600u) << "a work file replaced stays private";
    ASSERT_TRUE(Writer.Commit(Error)) << Error;
    EXPECT_EQ(ModeOf(Target), 0600u);
    EXPECT_EQ(qmtest::ReadFile(Target), "the private document, whole");
    ASSERT_TRUE(ReplaceWithFile(Beside->Name(), Target.string(), false, Error)) << Error;
    EXPECT_EQ(ModeOf(Target), 0600u);
    EXPECT_EQ(qmtest::ReadFile(Target), "a merge's output");
  }
  // A new target takes a new file's mode, by either road.
  {
    TPDFReplacingFile Writer((Dir / "new.pdf").string());
    WriteAll(Writer, "new");
    EXPECT_EQ(ModeOf(Writer.TemporaryName()), 0600u);
    std::string Error;
    ASSERT_TRUE(Writer.Commit(Error)) << Error;
    EXPECT_EQ(ModeOf(Dir / "new.pdf"), NewFileMode());
    const std::unique_ptr<TWorkFile> Beside = WorkFileBeside((Dir / "row.pdf").string(), ".pdf");
    ASSERT_TRUE(ReplaceWithFile(Beside->Name(), (Dir / "row.pdf").string(), true, Error)) << Error;
    EXPECT_EQ(ModeOf(Dir / "row.pdf"), NewFileMode());
  }
  // A save killed mid-way leaves files no other user may open (nor lock, which would keep them);
  // the next save takes them away.
  int Ready[2];
  ASSERT_EQ(::pipe(Ready), 0);
  const pid_t Saver = ::fork();
  if (Saver == 0) {
    TPDFReplacingFile Writer(Target.string());
    WriteAll(Writer, "half");
    const std::unique_ptr<TWorkFile> Beside = WorkFileBeside(Target.string(), ".pdf");
    Beside->Write("half", 4);
    const std::string Names = Writer.TemporaryName() + "\n" + Beside->Name();
    (void)!::write(Ready[1], Names.data(), Names.size());
    ::close(Ready[1]);
    ::kill(::getpid(), SIGKILL);
  }
  ::close(Ready[1]);
  std::string Names;
  char Buffer[4096];
  for (ssize_t N; (N = ::read(Ready[0], Buffer, sizeof Buffer)) > 0;) Names.append(Buffer, size_t(N));
  ::close(Ready[0]);
  int Status = 0;
  ::waitpid(Saver, &Status, 0);
  ASSERT_TRUE(WIFSIGNALED(Status));
  const fs::path Left1 = Names.substr(0, Names.find('\n')), Left2 = Names.substr(Names.find('\n') + 1);
  for (const fs::path& F : {Left1, Left2}) {
    ASSERT_TRUE(fs::exists(F)) << F;
    EXPECT_EQ(ModeOf(F), 0600u) << F;
  }
  if (OtherUser) {
    EXPECT_EQ(OpenedByAnotherUser({Left1, Left2}), qmtest::EveryOpenRefused({Left1, Left2}));
  }
  EXPECT_EQ(RemoveAbandonedWorkFiles(Dir.path().string()), 1);
  { TPDFReplacingFile Next(Target.string()); }
  EXPECT_FALSE(fs::exists(Left1));
  EXPECT_FALSE(fs::exists(Left2));
  EXPECT_EQ(qmtest::ReadFile(Target), "a merge's output");
}

// A target reached by copying (on another file system, or a device written in place): a read of
// the work file that fails, or a write that fails, fails the replace with the system's reason and
// leaves the target as it was, never a part of the copy in its place.
TEST(ReplacingFile, ACopyThatCannotReadOrWriteEverythingLeavesTheTargetAndSaysWhy) {
  qmtest::TempDir Dir;
  const fs::path Target = Dir / "out.pdf";
  std::string Error;
  // A work file that cannot be read (a folder: its reads fail), into a device through a link.
  const fs::path Unreadable = Dir / "work", Device = Dir / "device.pdf";
  fs::create_directory(Unreadable);
  fs::create_symlink("/dev/null", Device);
  EXPECT_FALSE(ReplaceWithFile(Unreadable.string(), Device.string(), false, Error));
  EXPECT_NE(Error.find("Is a directory"), std::string::npos) << Error;
  EXPECT_NE(Error.find(Unreadable.string()), std::string::npos) << Error;

  const qmtest::OtherFileSystemDir Other(Dir.path());
  if (Other.path().empty()) GTEST_SKIP() << "no second file system to copy across";
  qmtest::WriteFile(Target, "old");
  const fs::path UnreadableThere = Other / "work";
  fs::create_directory(UnreadableThere);
  Error.clear();
  EXPECT_FALSE(ReplaceWithFile(UnreadableThere.string(), Target.string(), true, Error));
  EXPECT_NE(Error.find("Is a directory"), std::string::npos) << Error;
  EXPECT_NE(Error.find("is unchanged"), std::string::npos) << Error;
  EXPECT_EQ(qmtest::ReadFile(Target), "old");
  EXPECT_TRUE(TemporaryFiles(Dir.path()).empty());

  // A write that fails (a file size limit stands in for a full disk) in a child process.
  const fs::path Work = Other / "big.pdf";
  qmtest::WriteFile(Work, std::string(100000, 'x'));
  ASSERT_EQ(::chmod(Work.c_str(), 0600), 0);
  const int Status = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit Limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    std::string Why;
    const bool Replaced = ReplaceWithFile(Work.string(), Target.string(), true, Why);
    ::_exit(!Replaced && Why.find("File too large") != std::string::npos ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "the replace reports the failed write with its reason";
  EXPECT_EQ(qmtest::ReadFile(Target), "old");
  EXPECT_TRUE(TemporaryFiles(Dir.path()).empty());
  EXPECT_FALSE(fs::exists(Work)) << "the work file goes either way";

  // And a whole copy goes through, with the target's mode.
  qmtest::WriteFile(Work, "copied");
  ASSERT_EQ(::chmod(Target.c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceWithFile(Work.string(), Target.string(), true, Error)) << Error;
  EXPECT_EQ(qmtest::ReadFile(Target), "copied");
  EXPECT_EQ(ModeOf(Target), 0640u);
}

TEST(ReplacingFile, AFolderOrAMissingFolderIsRefused) {
  qmtest::TempDir Dir;
  EXPECT_THROW(TPDFReplacingFile(Dir.path().string()), platform::Exception);
  EXPECT_THROW(TPDFReplacingFile((Dir / "no" / "such.pdf").string()), platform::Exception);
}

// The message a constructor raises for Target, or empty when it makes a writer.
std::string Refusal(const fs::path& Target) {
  try {
    TPDFReplacingFile F(Target.string());
  } catch (const platform::Exception& E) {
    return E.what();
  }
  return std::string();
}

TEST(ReplacingFile, AFifoOrADeviceIsWrittenInPlaceNeverRenamedOver) {
  qmtest::TempDir Dir;
  const fs::path Fifo = Dir / "pipe.ppm", ToFifo = Dir / "to-pipe.ppm";
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  fs::create_symlink(Fifo, ToFifo);
  EXPECT_NE(Refusal(ToFifo).find("no process reads it"), std::string::npos) << Refusal(ToFifo);
  const int Reader = ::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(Reader, 0);
  {
    TPDFReplacingFile F(ToFifo.string());
    EXPECT_TRUE(F.TemporaryName().empty());
    WriteAll(F, "P6 data");
    EXPECT_EQ(F.Stream().Position(), 7) << "the position counts what went out";
    EXPECT_EQ(F.Stream().Seek(0, platform::TSeekOrigin::soBeginning), -1) << "a pipe cannot go back";
    std::string Error;
    EXPECT_FALSE(F.Commit(Error));
    EXPECT_NE(Error.find("Illegal seek"), std::string::npos) << Error;
  }
  char Got[16] = {};
  EXPECT_EQ(::read(Reader, Got, sizeof Got), 7);
  EXPECT_STREQ(Got, "P6 data");
  ::close(Reader);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Fifo)));
  EXPECT_TRUE(fs::is_symlink(ToFifo));

  // Through a link, so that a regression would stop at the guard instead of reaching /dev.
  struct TDevice {
    const char* Path;
    bool Written;
    const char* Reason;
  };
  for (const TDevice& D : {TDevice{"/dev/null", true, ""}, TDevice{"/dev/full", false, "No space left on device"}}) {
    if (!fs::is_character_file(D.Path)) continue;
    const fs::path Link = Dir / "device.png";
    fs::remove(Link);
    fs::create_symlink(D.Path, Link);
    TPDFReplacingFile F(Link.string());
    ASSERT_TRUE(F.TemporaryName().empty()) << D.Path;
    WriteAll(F, std::string(10000, 'x'));
    std::string Error;
    EXPECT_EQ(F.Commit(Error), D.Written) << D.Path;
    if (!D.Written) {
      EXPECT_NE(Error.find(D.Path), std::string::npos) << Error;
      EXPECT_NE(Error.find(D.Reason), std::string::npos) << Error;
    }
    EXPECT_TRUE(fs::is_character_file(D.Path));
  }
  EXPECT_TRUE(TemporaryFiles(Dir.path()).empty());
}

TEST(ReplacingFile, ASocketIsRefusedWithWhatItIs) {
  qmtest::TempDir Dir;
  const fs::path Target = Dir / "out.pdf";
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(Fd, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  ASSERT_LT(Target.string().size(), sizeof Address.sun_path);
  std::strcpy(Address.sun_path, Target.c_str());
  ASSERT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
  const std::string Message = Refusal(Target);
  EXPECT_NE(Message.find("a socket"), std::string::npos) << Message;
  EXPECT_NE(Message.find("out.pdf"), std::string::npos) << Message;
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(Target)));
  ::close(Fd);
}

// The system's rule for protected links, case by case: only a shared sticky folder restricts.
TEST(ReplacingFile, LinksInASharedStickyFolderAreFollowedOnlyForTheirOwnersOrTheFolders) {
  struct TCase {
    unsigned FolderMode, FolderOwner, LinkOwner, Caller;
    bool Followed;
  };
  const TCase Cases[] = {
      {S_IFDIR | 01777, 0, 1001, 1000, false},  // another user's link in /tmp
      {S_IFDIR | 01777, 0, 1000, 1000, true},   // the caller's own
      {S_IFDIR | 01777, 0, 0, 1000, true},      // the folder owner's
      {S_IFDIR | 01777, 0, 1001, 0, false},     // root is not exempt
      {S_IFDIR | 00777, 0, 1001, 1000, true},   // not sticky
      {S_IFDIR | 01775, 0, 1001, 1000, true},   // not writable by everyone
      {S_IFDIR | 00755, 1001, 1001, 1000, true},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(LinkMayBeFollowed(C.FolderMode, C.FolderOwner, C.LinkOwner, C.Caller), C.Followed)
        << std::oct << C.FolderMode << std::dec << " " << C.FolderOwner << " " << C.LinkOwner << " " << C.Caller;
}

// A link planted by someone else in a shared folder does not turn a save onto the file it names;
// the saver's own link there, and any link elsewhere, still lead to the file they name.
TEST(ReplacingFile, APlantedLinkInASharedFolderIsRefusedNotFollowed) {
  qmtest::TempDir Dir;
  const fs::path Shared = Dir / "shared", Victim = Dir / "victim.pdf", Planted = Shared / "out.pdf";
  fs::create_directory(Shared);
  ASSERT_EQ(::chmod(Shared.c_str(), 01777), 0);
  qmtest::WriteFile(Victim, "precious");
  fs::create_symlink(Victim, Planted);
  QM_SKIP_UNLESS_ROOT("a link is given to another user");
  const uid_t Other = ::geteuid() + 4242;
  ASSERT_EQ(::lchown(Planted.c_str(), Other, static_cast<gid_t>(-1)), 0);
  const std::string Message = Refusal(Planted);
  EXPECT_NE(Message.find("link another user made"), std::string::npos) << Message;
  EXPECT_NE(Message.find(Shared.string()), std::string::npos) << Message;
  const fs::path Work = Shared / "work.pdf";
  qmtest::WriteFile(Work, "new");
  std::string Error;
  EXPECT_FALSE(ReplaceWithFile(Work.string(), Planted.string(), false, Error));
  EXPECT_NE(Error.find("link another user made"), std::string::npos) << Error;
  EXPECT_FALSE(fs::exists(Work)) << "the work file goes either way";
  EXPECT_EQ(qmtest::ReadFile(Victim), "precious");
  EXPECT_TRUE(fs::is_symlink(Planted));

  // The caller's own link in the shared folder, and another user's link in a private folder.
  const fs::path Private = Dir / "private", Foreign = Private / "out.pdf", Own = Shared / "mine.pdf";
  fs::create_directory(Private);
  fs::create_symlink(Victim, Foreign);
  ASSERT_EQ(::lchown(Foreign.c_str(), Other, static_cast<gid_t>(-1)), 0);
  fs::create_symlink(Victim, Own);
  for (const fs::path& Link : {Own, Foreign}) {
    {
      TPDFReplacingFile F(Link.string());
      WriteAll(F, "via " + Link.filename().string());
      ASSERT_TRUE(F.Commit(Error)) << Error;
    }
    EXPECT_EQ(qmtest::ReadFile(Victim), "via " + Link.filename().string());
    EXPECT_TRUE(fs::is_symlink(Link));
  }
  qmtest::WriteFile(Work, "moved");
  ASSERT_TRUE(ReplaceWithFile(Work.string(), Own.string(), false, Error)) << Error;
  EXPECT_EQ(qmtest::ReadFile(Victim), "moved");
  EXPECT_TRUE(fs::is_symlink(Own));
}

// A finished work file takes the target's place by the writer's rules: renamed over a regular
// file (keeping its permissions), through a link, into a FIFO in place; a folder is refused.
TEST(ReplacingFile, AFinishedWorkFileReplacesATargetByTheWritersRules) {
  qmtest::TempDir Dir;
  const fs::path Work = Dir / "out~tmp.pdf", Target = Dir / "out.pdf", Link = Dir / "link.pdf";
  const fs::path Fifo = Dir / "pipe.pdf";
  qmtest::WriteFile(Target, "old");
  ::chmod(Target.c_str(), 0640);
  fs::create_symlink(Target, Link);
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  std::string Error;
  for (const fs::path& To : {Target, Link}) {
    qmtest::WriteFile(Work, "new " + To.filename().string());
    ASSERT_TRUE(ReplaceWithFile(Work.string(), To.string(), true, Error)) << Error;
    EXPECT_EQ(qmtest::ReadFile(Target), "new " + To.filename().string());
    EXPECT_EQ(fs::status(Target).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_FALSE(fs::exists(Work));
  }
  EXPECT_TRUE(fs::is_symlink(Link));

  qmtest::WriteFile(Work, "to nobody");
  EXPECT_FALSE(ReplaceWithFile(Work.string(), Fifo.string(), false, Error));
  EXPECT_NE(Error.find("no process reads it"), std::string::npos) << Error;
  EXPECT_FALSE(fs::exists(Work));
  const int Reader = ::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(Reader, 0);
  qmtest::WriteFile(Work, "%PDF in place");
  ASSERT_TRUE(ReplaceWithFile(Work.string(), Fifo.string(), false, Error)) << Error;
  char Got[32] = {};
  EXPECT_EQ(::read(Reader, Got, sizeof Got), 13);
  EXPECT_STREQ(Got, "%PDF in place");
  ::close(Reader);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Fifo)));

  qmtest::WriteFile(Work, "x");
  EXPECT_FALSE(ReplaceWithFile(Work.string(), Dir.path().string(), false, Error));
  EXPECT_NE(Error.find("it is a folder"), std::string::npos) << Error;
  EXPECT_TRUE(TemporaryFiles(Dir.path()).empty());
  EXPECT_FALSE(fs::exists(Work));
}

}  // namespace
