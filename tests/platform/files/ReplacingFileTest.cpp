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

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/FilePermissions.h"
#include "platform/files/ReplacingFile.h"
#include "platform/files/WorkFiles.h"
#include "platform/rtl/Classes.h"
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

mode_t ModeOf(const fs::path& File) {
  struct stat St {};
  return ::stat(File.c_str(), &St) == 0 ? St.st_mode & 07777 : mode_t(-1);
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
    EXPECT_TRUE(std::regex_match(F.TemporaryName(), std::regex(".*/\\.out\\.pdf~quillmark~[A-Za-z0-9]{12}\\.tmp")))
        << F.TemporaryName();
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

// A file size limit stands in for a full disk: writes past it fail like writes to a full disk, once
// the process has them fail rather than end it (as the program and qmtool do at start-up).
TEST(ReplacingFile, AFailedWriteLeavesTheTargetAndSaysWhy) {
  qmtest::TempDir Dir;
  const fs::path Target = Dir / "out.pdf";
  qmtest::WriteFile(Target, "old");
  const int Status = InChild([&] {
    LetWritesPastTheSizeLimitFail();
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
  ASSERT_TRUE(WIFEXITED(Status)) << "ended by signal " << WTERMSIG(Status);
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
  const std::vector<std::string> Left = TemporaryFiles(Dir.path());
  ASSERT_EQ(Left.size(), 1u);
  EXPECT_TRUE(std::regex_match(Left[0], std::regex("\\.out\\.pdf~quillmark~[A-Za-z0-9]{12}\\.tmp"))) << Left[0];

  TPDFReplacingFile First(Target.string());
  EXPECT_FALSE(fs::exists(Dir / Left[0])) << "the abandoned file was taken away";
  WriteAll(First, "first");
  TPDFReplacingFile Second(Target.string());
  EXPECT_TRUE(fs::exists(First.TemporaryName())) << "a running writer keeps its file";
  EXPECT_NE(Second.TemporaryName(), First.TemporaryName());
  WriteAll(Second, "second");
  std::string Error;
  ASSERT_TRUE(First.Commit(Error)) << Error;
  ASSERT_TRUE(Second.Commit(Error)) << Error;
  EXPECT_EQ(qmtest::ReadFile(Target), "second");
  EXPECT_TRUE(TemporaryFiles(Dir.path()).empty());
}

// A folder of many files (the pages of a cut row) is not read whole at every write into it, yet what
// a killed writer left there still goes within a share of its size in writes: 1,000 names, 16.
TEST(ReplacingFile, AKilledWritersFileInALargeFolderGoesWithinAShareOfItsSizeInWrites) {
  qmtest::TempDir Dir;
  for (int I = 0; I < 1000; ++I) qmtest::WriteFile(Dir / ("page-" + std::to_string(I) + ".pdf"), "");
  const fs::path Target = Dir / "out.pdf";
  const auto Write = [&](const std::string& Bytes) {
    TPDFReplacingFile F(Target.string());
    WriteAll(F, Bytes);
    std::string Error;
    EXPECT_TRUE(F.Commit(Error)) << Error;
  };
  Write("first");
  const int Status = InChild([&] {
    TPDFReplacingFile F(Target.string());
    WriteAll(F, "half");
    ::kill(::getpid(), SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(Status));
  ASSERT_EQ(TemporaryFiles(Dir.path()).size(), 1u);
  int Writes = 0;
  while (!TemporaryFiles(Dir.path()).empty() && Writes < 1003 / 64 + 1) Write("next " + std::to_string(++Writes));
  EXPECT_TRUE(TemporaryFiles(Dir.path()).empty()) << "still there after " << Writes << " writes";
  EXPECT_EQ(qmtest::ReadFile(Target), "next " + std::to_string(Writes));
}

// A killed save leaves a file of its owner's alone, which the next write takes away, even one its
// owner (not root) may only read. A read-only target itself is refused, before anything is written
// and before anything is taken away, and stays as it was.
TEST(ReplacingFile, AKilledWritersReadOnlyFileGoesWithTheNextWrite) {
  const qmtest::TReachableFolder Dir;
  const qmtest::TSharedFolder Shared(Dir);
  const fs::path Target = Shared / "out.pdf";
  const int Code = qmtest::RunAsUser(qmtest::kSaverUid, [&] {
    qmtest::WriteFile(Target, "old");
    const int Status = InChild([&] {
      TPDFReplacingFile F(Target.string());
      WriteAll(F, "half");
      ::kill(::getpid(), SIGKILL);
    });
    const std::vector<std::string> Left = TemporaryFiles(Shared.path());
    if (!WIFSIGNALED(Status) || Left.size() != 1 || ModeOf(Shared / Left[0]) != 0600) return 3;
    const fs::path Leftover = Shared / Left[0];
    if (::chmod(Leftover.c_str(), 0444) != 0 || ::chmod(Target.c_str(), 0444) != 0) return 2;
    try {
      TPDFReplacingFile Refused(Target.string());
      return 6;
    } catch (const EReadOnlyTarget& E) {
      if (std::string(E.what()) != "\"" + Target.string() + "\" is read-only; nothing was written") return 7;
    }
    if (qmtest::ReadFile(Target) != "old" || !fs::exists(Leftover)) return 8;
    if (::chmod(Target.c_str(), 0644) != 0) return 2;
    TPDFReplacingFile Next(Target.string());
    if (fs::exists(Leftover)) return 4;
    WriteAll(Next, "new");
    std::string Error;
    return Next.Commit(Error) ? 0 : 5;
  });
  EXPECT_EQ(Code, 0) << "2: no chmod, 3: no leftover of mode 0600, 4: the leftover stayed, 5: no commit, 6: the "
                        "read-only target was taken, 7: not said so, 8: the refusal changed something";
  EXPECT_EQ(qmtest::ReadFile(Target), "new");
  EXPECT_TRUE(TemporaryFiles(Shared.path()).empty());
}

// The temporary files other programs' atomic saves make beside the same target (.out.pdf.tmp,
// .out.pdf.3.tmp), the user's own and held by nobody, perhaps mid-write, are neither taken for the
// writer's own nor removed; nor are links another user planted at such names in a shared folder
// opened. The writer's file has a name no one foresees, with the program's tag.
TEST(ReplacingFile, OtherProgramsTemporaryFilesBesideTheTargetAreLeftAlone) {
  const qmtest::TReachableFolder Dir;
  const qmtest::TSharedFolder Shared(Dir);
  const fs::path Victim = Dir / "victim.pdf", Target = Shared / "out.pdf";
  qmtest::WriteFile(Victim, "precious");
  for (int N = 0; N < 16; ++N)
    if (N == 0 || N == 3)
      qmtest::WriteFile(Shared / qmtest::DotTmpName(Target, N), "another program's save, mid-way");
    else
      ASSERT_TRUE(Shared.PlantLink(qmtest::DotTmpName(Target, N), Victim));
  for (int Round = 0; Round < 2; ++Round) {
    TPDFReplacingFile F(Target.string());
    EXPECT_TRUE(std::regex_match(F.TemporaryName(), std::regex(".*/\\.out\\.pdf~quillmark~[A-Za-z0-9]{12}\\.tmp")))
        << F.TemporaryName();
    WriteAll(F, "saved");
    std::string Error;
    ASSERT_TRUE(F.Commit(Error)) << Error;
  }
  EXPECT_EQ(qmtest::ReadFile(Target), "saved");
  EXPECT_EQ(qmtest::ReadFile(Victim), "precious");
  for (int N = 0; N < 16; ++N)
    if (N == 0 || N == 3)
      EXPECT_EQ(qmtest::ReadFile(Shared / qmtest::DotTmpName(Target, N)), "another program's save, mid-way") << N;
    else
      EXPECT_TRUE(fs::is_symlink(Shared / qmtest::DotTmpName(Target, N))) << N;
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
  EXPECT_EQ(RemoveAbandonedWorkFiles(Dir.path().string()), 2);
  EXPECT_FALSE(fs::exists(Left1));
  EXPECT_FALSE(fs::exists(Left2));
  EXPECT_EQ(qmtest::ReadFile(Target), "a merge's output");
}

// Owner, group, mode and getfacl's entries of File (numeric), and its inode.
struct TKept {
  std::string Permissions;
  ino_t Inode = 0;
};

TKept KeptOf(const fs::path& File) {
  struct stat St {};
  ::stat(File.c_str(), &St);
  char Mode[8];
  std::snprintf(Mode, sizeof Mode, "%04o", unsigned(St.st_mode & 07777));
  return {std::to_string(St.st_uid) + ":" + std::to_string(St.st_gid) + " " + Mode + "\n" +
              qmtest::Run({"getfacl", "-cn", File.string()}).out,
          St.st_ino};
}

// Saves "new" over Target by the writer's two roads: Road 0 a replacing writer, 1 a finished work
// file made beside it. Empty, or what went wrong.
std::string SaveOver(const fs::path& Target, int Road) {
  std::string Error;
  if (Road == 0) {
    try {
      TPDFReplacingFile F(Target.string());
      WriteAll(F, "new");
      if (!F.Commit(Error)) return Error;
    } catch (const platform::Exception& E) {
      return E.what();
    }
  } else {
    const std::unique_ptr<TWorkFile> Work = WorkFileBeside(Target.string(), ".pdf");
    Work->Write("new", 3);
    if (!ReplaceWithFile(Work->Name(), Target.string(), true, Error)) return Error;
  }
  return qmtest::ReadFile(Target) == "new" ? std::string() : "not saved";
}

// A file saved over keeps what it was to its users, by either road: a document of a shared group
// saved by a member stays the group's, an extra entry of its access list stays, root saving a
// user's file leaves it the user's. Where a rename cannot keep them (another member's file of the
// group, a file with a second name), the new version is written into the file itself: its inode,
// owner, group, list and other names stay. Nothing of the save is left beside it.
TEST(ReplacingFile, AReplacedFileKeepsItsOwnerGroupAndAccessList) {
  QM_SKIP_UNLESS_ROOT("files of other users and groups");
  if (!qmtest::HaveTool("getfacl") || !qmtest::HaveTool("setfacl")) GTEST_SKIP() << "no getfacl or setfacl";
  const qmtest::TReachableFolder Dir;
  ASSERT_EQ(::chown(Dir.path().c_str(), qmtest::kSaverUid, qmtest::kSaverUid), 0);
  const uid_t Saver = qmtest::kSaverUid, Other = qmtest::PlanterUid();
  const struct {
    const char* Name;
    uid_t Owner;
    gid_t Group;
    mode_t Mode;
    const char* Acl;  // setfacl -m entries, or none
    bool ByRoot;      // saved by root, else by the saver
    bool InPlace;     // the new version goes into the file itself
    bool SecondName;  // the file has another name (a hard link)
  } Cases[] = {
      {"shared", Saver, qmtest::kSharedGid, 0660, nullptr, false, false, false},
      {"listed", Saver, Saver, 0640, "u:nobody:r--", false, false, false},
      {"listed-shared", Saver, qmtest::kSharedGid, 0660, "u:nobody:r--,g:nogroup:rw-", false, false, false},
      {"users-by-root", Saver, Saver, 0640, nullptr, true, false, false},
      {"listed-by-root", Saver, qmtest::kSharedGid, 0660, "u:nobody:rw-", true, false, false},
      {"another-members", Other, qmtest::kSharedGid, 0660, "u:nobody:r--", false, true, false},
      {"linked", Saver, Saver, 0644, nullptr, false, true, true},
  };
  for (int Road = 0; Road < 2; ++Road) {
    for (const auto& C : Cases) {
      const fs::path Target = Dir / (std::string(C.Name) + ".pdf"), Second = Dir / (std::string(C.Name) + "-too.pdf");
      qmtest::WriteFile(Target, "old");
      ASSERT_EQ(::chown(Target.c_str(), C.Owner, C.Group), 0);
      ASSERT_EQ(::chmod(Target.c_str(), C.Mode), 0);
      if (C.Acl) ASSERT_EQ(qmtest::Run({"setfacl", "-m", C.Acl, Target.string()}).exitCode, 0);
      if (C.SecondName) fs::create_hard_link(Target, Second);
      const TKept Before = KeptOf(Target);
      const std::string Failure = C.ByRoot ? SaveOver(Target, Road)
                                           : qmtest::AnswerAsUser(Saver, [&] { return SaveOver(Target, Road); }).Answer;
      EXPECT_EQ(Failure, "") << C.Name << " road " << Road;
      const TKept After = KeptOf(Target);
      EXPECT_EQ(After.Permissions, Before.Permissions) << C.Name << " road " << Road;
      EXPECT_EQ(After.Inode == Before.Inode, C.InPlace) << C.Name << " road " << Road;
      if (C.SecondName) EXPECT_EQ(qmtest::ReadFile(Second), "new") << C.Name << " road " << Road;
      fs::remove(Target);
      fs::remove(Second);
    }
    EXPECT_TRUE(fs::is_empty(Dir.path())) << "road " << Road;
  }
}

// A file written in place is written only where room for the whole new version is had first: under a
// file-size limit it stays as it was, and says why.
TEST(ReplacingFile, AFileWrittenInPlaceStaysAsItWasWhereTheNewVersionHasNoRoom) {
  QM_SKIP_UNLESS_ROOT("a file of another member of its group");
  const qmtest::TReachableFolder Dir;
  ASSERT_EQ(::chown(Dir.path().c_str(), qmtest::kSaverUid, qmtest::kSaverUid), 0);
  const fs::path Target = Dir / "theirs.pdf";
  qmtest::WriteFile(Target, "the old version");
  ASSERT_EQ(::chown(Target.c_str(), qmtest::PlanterUid(), qmtest::kSharedGid), 0);
  ASSERT_EQ(::chmod(Target.c_str(), 0660), 0);
  const qmtest::TChildAnswer Said = qmtest::AnswerAsUser(qmtest::kSaverUid, [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    TPDFReplacingFile F(Target.string());
    WriteAll(F, std::string(3000, 'x'));
    rlimit Limit{2048, 2048};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    std::string Error;
    return F.Commit(Error) ? std::string("committed") : Error;
  });
  EXPECT_EQ(Said.Answer, "Cannot write \"" + Target.string() + "\" in place (to keep its owner (nobody)): " +
                             std::strerror(EFBIG) + "; the file is unchanged");
  EXPECT_EQ(qmtest::ReadFile(Target), "the old version");
  std::vector<std::string> Left;
  for (const auto& E : fs::directory_iterator(Dir.path())) Left.push_back(E.path().filename().string());
  EXPECT_EQ(Left, std::vector<std::string>{"theirs.pdf"});
}

// A new version made from a file that another program changes after its last byte was read, before
// the commit, takes no place: the target stays as it was, nothing of the save is left, and the
// message names the file that changed. Made from a file as it was, it commits.
TEST(ReplacingFile, WhatWasMadeFromAFileAnotherProgramChangedIsNotCommitted) {
  for (const bool Changed : {false, true}) {
    SCOPED_TRACE(Changed ? "changed" : "as it was");
    const qmtest::TempDir Dir;
    const fs::path Source = Dir.path() / "doc.pdf", Target = Dir.path() / "out.pdf";
    qmtest::WriteFile(Source, "the version read");
    qmtest::WriteFile(Target, "the old output");
    TFileStream In(Source.string(), fmOpenRead);
    std::string Error;
    {
      TPDFReplacingFile F(Target.string());
      F.MadeFrom(In.Reader());
      F.MadeFrom(nullptr);  // a source in memory, which nothing changes
      WriteAll(F, In.ReadRemaining() + ", edited");
      if (Changed) qmtest::OverwriteInPlace(Source, "their version");
      EXPECT_EQ(F.Commit(Error), !Changed);
    }
    EXPECT_EQ(Error, Changed ? "\"" + Source.string() +
                                   "\" was changed by another program since it was opened; nothing was written"
                             : "");
    EXPECT_EQ(qmtest::ReadFile(Target), Changed ? "the old output" : "the version read, edited");
    EXPECT_TRUE(TemporaryFiles(Dir.path()).empty());
  }
}

// A target the user may not write (a file of theirs made read-only, another user's file in their
// folder) is refused by every road with the reason, also when it was made read-only while the new
// version was written; it stays as it was, and nothing of the save is left.
TEST(ReplacingFile, ATargetTheUserMayNotWriteIsRefusedByEveryRoad) {
  const qmtest::TReachableFolder Dir;
  if (qmtest::CanActAsOtherUsers()) ASSERT_EQ(::chown(Dir.path().c_str(), qmtest::kSaverUid, qmtest::kSaverUid), 0);
  const fs::path Own = Dir / "own.pdf", Theirs = Dir / "theirs.pdf";
  qmtest::WriteFile(Theirs, "old");
  ASSERT_EQ(::chmod(Theirs.c_str(), 0644), 0);
  const bool OtherUsers = qmtest::CanActAsOtherUsers();
  if (OtherUsers) ASSERT_EQ(::chown(Theirs.c_str(), qmtest::PlanterUid(), qmtest::PlanterUid()), 0);
  const qmtest::TChildAnswer Said = qmtest::AnswerAsUser(qmtest::kSaverUid, [&] {
    std::string Seen;
    for (const fs::path& Target : {Own, Theirs}) {
      if (Target == Own) qmtest::WriteFile(Own, "old");
      if (Target == Own && ::chmod(Own.c_str(), 0444) != 0) return std::string("no chmod");
      if (Target == Theirs && !OtherUsers) continue;
      for (int Road = 0; Road < 2; ++Road) Seen += SaveOver(Target, Road) + "\n";
      // Made read-only while the writer wrote.
      if (Target == Own) {
        ::chmod(Own.c_str(), 0644);
        TPDFReplacingFile F(Own.string());
        WriteAll(F, "new");
        ::chmod(Own.c_str(), 0444);
        std::string Error;
        Seen += (F.Commit(Error) ? std::string("committed") : Error) + "\n";
      }
    }
    return Seen;
  });
  const std::string OwnRefused = "\"" + Own.string() + "\" is read-only; nothing was written\n";
  std::string Expected = OwnRefused + OwnRefused + OwnRefused;
  if (OtherUsers)
    for (int Road = 0; Road < 2; ++Road)
      Expected += "\"" + Theirs.string() + "\" is read-only (it belongs to nobody); nothing was written\n";
  EXPECT_EQ(Said.Answer, Expected);
  EXPECT_EQ(qmtest::ReadFile(Own), "old");
  EXPECT_EQ(qmtest::ReadFile(Theirs), "old");
  std::vector<std::string> Left;
  for (const auto& E : fs::directory_iterator(Dir.path())) Left.push_back(E.path().filename().string());
  std::sort(Left.begin(), Left.end());
  EXPECT_EQ(Left, (std::vector<std::string>{"own.pdf", "theirs.pdf"}));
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
