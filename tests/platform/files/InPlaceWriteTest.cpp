// A file written in place (one with a second name, or another member's file of a shared group):
// whatever stops the write, a whole version stays under a name the user is told of, and a document
// of this process that reads the file keeps reading the bytes it opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/InPlaceWrite.h"
#include "platform/files/KeptVersions.h"
#include "platform/files/ReplacingFile.h"
#include "platform/files/WorkFiles.h"
#include "platform/rtl/Classes.h"
#include "tests/support/KeptCopies.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// Bytes of N mebibytes that tell one version from another and where in it a reader is.
std::string Version(char Tag, int Mebibytes) {
  std::string Bytes(size_t(Mebibytes) << 20, Tag);
  for (size_t At = 0; At < Bytes.size(); At += 4096) Bytes.replace(At, 8, std::to_string(100000000 + At / 4096));
  return Bytes;
}

// Saves Bytes over Target through the replacing writer; "" or the commit's error.
std::string SaveBytesOver(const fs::path& Target, const std::string& Bytes) {
  TPDFReplacingFile Out(Target.string());
  Out.Stream().Write(Bytes.data(), int32_t(Bytes.size()));
  std::string Error;
  return Out.Commit(Error) ? std::string() : Error;
}

std::vector<std::string> SortedNamesIn(const fs::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

mode_t KeptModeOf(const fs::path& File) {
  struct stat St {};
  return ::stat(File.c_str(), &St) == 0 ? St.st_mode & 07777 : mode_t(-1);
}

// What a load of File says of its kept versions, opened by that name.
std::string NoticeOf(const fs::path& File) {
  const int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return "cannot open " + File.string();
  const std::string Notice = KeptVersionsNotice(Fd, File.string());
  ::close(Fd);
  return Notice;
}

// Stops every write in place once it has written At bytes or more, for as long as it lives.
struct TStopWriting {
  TStopWriting(int Reason, int64_t At) {
    SetInPlaceWriteProgress([Reason, At](int64_t Written) { return Written >= At ? Reason : 0; });
  }
  ~TStopWriting() { SetInPlaceWriteProgress(nullptr); }
};

// A document of the process reads its file as it needs it, long after it opened it: a save that
// must write into that file in place (it has a second name) gives the reader the bytes it opened
// first, so the reader never sees a mixture of two versions; both names get the new one, and
// nothing else is left.
TEST(InPlaceWrite, AnOpenReaderKeepsReadingTheBytesItOpened) {
  const qmtest::TempDir Dir;
  const fs::path Target = Dir.path() / "doc.pdf", Second = Dir.path() / "doc-too.pdf";
  const std::string Old = Version('a', 3), New = Version('b', 2);
  qmtest::WriteFile(Target, Old);
  fs::create_hard_link(Target, Second);
  TFileStream Reader(Target.string(), fmOpenRead);
  std::string Head(16, '\0');
  ASSERT_EQ(Reader.Read(Head.data(), 16), 16);

  ASSERT_EQ(SaveBytesOver(Target, New), "");
  EXPECT_EQ(qmtest::ReadFile(Target), New);
  EXPECT_EQ(qmtest::ReadFile(Second), New);
  std::string Rest(Old.size() - 16, '\0');
  EXPECT_EQ(Reader.Read(Rest.data(), int32_t(Rest.size())), int32_t(Rest.size()));
  EXPECT_TRUE(Head + Rest == Old) << "the reader read the new version's bytes";
  Reader.Seek(0, TSeekOrigin::soBeginning);
  EXPECT_EQ(Reader.Size(), int64_t(Old.size()));
  EXPECT_EQ(SortedNamesIn(Dir.path()), (std::vector<std::string>{"doc-too.pdf", "doc.pdf"}));
}

// A write in place that fails half-way leaves the whole new version beside the file, under a name
// the message gives once and truly, which no clean-up takes (a hidden document's too) and the next
// load finds; its permissions are the file's. Extensions of any length fit the name.
TEST(InPlaceWrite, AWriteStoppedHalfWayKeepsTheWholeNewVersionBesideAndSaysSo) {
  const std::string LongExtension = "." + std::string(150, 'e');
  for (const std::string& Name : std::vector<std::string>{"doc.pdf", ".hidden.pdf", "plain", "x" + LongExtension}) {
    const qmtest::TempDir Dir;
    const fs::path Target = Dir.path() / Name, Second = Dir.path() / "second";
    const std::string Old = Version('a', 3), New = Version('b', 3);
    qmtest::WriteFile(Target, Old);
    ASSERT_EQ(::chmod(Target.c_str(), 0640), 0);
    fs::create_hard_link(Target, Second);
    std::string Error;
    {
      const TStopWriting Stop(EIO, 1);
      Error = SaveBytesOver(Target, New);
    }
    const std::vector<std::string> Kept = KeptVersionsOf(Target.string());
    ASSERT_EQ(Kept.size(), 1u) << Name << ": " << Error;
    EXPECT_EQ(Error, "Cannot write \"" + Target.string() +
                         "\" in place (to keep its other names): " + std::strerror(EIO) +
                         ". It is left part written; its whole new version is kept in \"" + Kept[0] + "\"")
        << Name;
    EXPECT_EQ(qmtest::ReadFile(Kept[0]), New) << Name;
    EXPECT_EQ(KeptModeOf(Kept[0]), mode_t(0640)) << Name;
    EXPECT_EQ(fs::path(Kept[0]).parent_path(), Dir.path()) << Name;
    EXPECT_EQ(fs::path(Kept[0]).filename().string().front() == '.', Name.front() == '.') << Name;
    EXPECT_NE(NoticeOf(Target).find(Kept[0]), std::string::npos) << Name;
    // Neither the clean-up nor the next save into the folder takes it.
    EXPECT_EQ(RemoveAbandonedWorkFiles(Dir.path().string()), 0) << Name;
    ASSERT_EQ(SaveBytesOver(Dir.path() / "other.pdf", "other"), "") << Name;
    EXPECT_EQ(KeptVersionsOf(Target.string()), Kept) << Name;
    // Saved again whole with the bytes the copy holds, the file holds them too: the copy goes.
    ASSERT_EQ(SaveBytesOver(Target, New), "") << Name;
    EXPECT_EQ(qmtest::ReadFile(Target), New) << Name;
    EXPECT_EQ(KeptVersionsOf(Target.string()), std::vector<std::string>()) << Name;
    EXPECT_FALSE(fs::exists(Kept[0])) << Name;
  }
}

// A write in place that fails before its first byte leaves the file as it was, says so, and keeps
// no copy beside it.
TEST(InPlaceWrite, AWriteThatFailsBeforeItsFirstByteLeavesTheFileAsItWas) {
  const qmtest::TempDir Dir;
  const fs::path Target = Dir.path() / "doc.pdf";
  qmtest::WriteFile(Target, "old");
  fs::create_hard_link(Target, Dir.path() / "second.pdf");
  std::string Error;
  {
    const TStopWriting Stop(ENOSPC, 0);
    Error = SaveBytesOver(Target, "new");
  }
  EXPECT_EQ(Error, "Cannot write \"" + Target.string() +
                       "\" in place (to keep its other names): " + std::strerror(ENOSPC) + "; the file is unchanged");
  EXPECT_EQ(qmtest::ReadFile(Target), "old");
  EXPECT_EQ(SortedNamesIn(Dir.path()), (std::vector<std::string>{"doc.pdf", "second.pdf"}));
}

// Saves Bytes over Through in a child process killed once the write in place has written At bytes.
void SaveKilledAt(const fs::path& Through, const std::string& Bytes, int64_t At) {
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    SetInPlaceWriteProgress([At](int64_t Written) {
      if (Written >= At) ::raise(SIGKILL);
      return 0;
    });
    TPDFReplacingFile Out(Through.string());
    Out.Stream().Write(Bytes.data(), int32_t(Bytes.size()));
    std::string Error;
    Out.Commit(Error);
    ::_exit(0);
  }
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) << "killed at " << At;
}

// Killed at any point inside the write in place, the save leaves the file (old, or part written)
// and the whole new version beside it, which the next save into the folder leaves alone.
TEST(InPlaceWrite, AKillInsideTheWriteLeavesAWholeVersionUnderANameTheUserFinds) {
  for (const char* Name : {"doc.pdf", ".doc.pdf"}) {
    for (const int64_t KillAt : {int64_t(0), int64_t(1) << 20, int64_t(2) << 20, int64_t(4) << 20}) {
      const qmtest::TempDir Dir;
      const fs::path Target = Dir.path() / Name, Second = Dir.path() / "second.pdf";
      const std::string Old = Version('a', 5), New = Version('b', 4);
      qmtest::WriteFile(Target, Old);
      fs::create_hard_link(Target, Second);
      SaveKilledAt(Target, New, KillAt);
      if (HasFatalFailure()) return;
      ASSERT_EQ(SaveBytesOver(Dir.path() / "other.pdf", "other"), "");
      const std::vector<std::string> Kept = KeptVersionsOf(Target.string());
      ASSERT_EQ(Kept.size(), 1u) << Name << " at " << KillAt;
      EXPECT_EQ(qmtest::ReadFile(Kept[0]), New) << Name << " at " << KillAt;
      std::vector<std::string> Expected = {fs::path(Kept[0]).filename().string(), Name, "other.pdf", "second.pdf"};
      std::sort(Expected.begin(), Expected.end());
      EXPECT_EQ(SortedNamesIn(Dir.path()), Expected) << Name << " at " << KillAt;
    }
  }
}

// The copies kept of Target once the saver's save into it stopped at its first byte; Said, what
// the save answered.
std::vector<std::string> KeptAfterTheSaversStoppedSave(const fs::path& Target, std::string& Said) {
  Said = qmtest::AnswerAsUser(qmtest::kSaverUid, [&] {
           const TStopWriting Stop(EIO, 1);
           return SaveBytesOver(Target, Version('b', 3));
         }).Answer;
  return KeptVersionsOf(Target.string());
}

// The copy of another member's document kept beside it is readable by whoever could read the
// document: its group, the entries of its access list.
TEST(InPlaceWrite, TheKeptCopyOfAGroupsDocumentIsTheGroupsToRead) {
  QM_SKIP_UNLESS_ROOT("a file of another member of its group");
  if (!qmtest::HaveTool("setfacl")) GTEST_SKIP() << "no setfacl";
  const qmtest::TReachableFolder Dir;
  ASSERT_EQ(::chown(Dir.path().c_str(), qmtest::kSaverUid, qmtest::kSharedGid), 0);
  ASSERT_EQ(::chmod(Dir.path().c_str(), 0775), 0);
  const fs::path Target = Dir / "theirs.pdf";
  qmtest::WriteFile(Target, Version('a', 2));
  ASSERT_EQ(::chown(Target.c_str(), qmtest::PlanterUid(), qmtest::kSharedGid), 0);
  ASSERT_EQ(::chmod(Target.c_str(), 0660), 0);
  ASSERT_EQ(qmtest::Run({"setfacl", "-m", "u:daemon:r--", Target.string()}).exitCode, 0);
  std::string Said;
  const std::vector<std::string> Kept = KeptAfterTheSaversStoppedSave(Target, Said);
  ASSERT_EQ(Kept.size(), 1u) << Said;
  struct stat St {};
  ASSERT_EQ(::stat(Kept[0].c_str(), &St), 0);
  EXPECT_EQ(St.st_gid, qmtest::kSharedGid);
  EXPECT_EQ(St.st_mode & 0777, mode_t(0660));
  EXPECT_NE(qmtest::Run({"getfacl", "-c", Kept[0]}).out.find("user:daemon:r--"), std::string::npos);
  // The document's owner reads it through the group.
  EXPECT_EQ(qmtest::OpenedForReadingAs(qmtest::PlanterUid(), {Kept[0]}),
            fs::path(Kept[0]).filename().string() + ": ok\n");
}

// A file nobody may write (no write bit) is refused to root as to anyone, by every road.
TEST(InPlaceWrite, AFileWithNoWriteBitIsRefusedToRootToo) {
  const qmtest::TempDir Dir;
  const fs::path Target = Dir.path() / "ro.pdf", Work = Dir.path() / "work.pdf";
  qmtest::WriteFile(Target, "old");
  ASSERT_EQ(::chmod(Target.c_str(), 0444), 0);
  const std::string Refusal = "\"" + Target.string() + "\" is read-only; nothing was written";
  try {
    TPDFReplacingFile Out(Target.string());
    ADD_FAILURE() << "a writer was made";
  } catch (const EReadOnlyTarget& E) {
    EXPECT_EQ(std::string(E.what()), Refusal);
  }
  qmtest::WriteFile(Work, "new");
  std::string Error;
  EXPECT_FALSE(ReplaceWithFile(Work.string(), Target.string(), true, Error));
  EXPECT_EQ(Error, Refusal);
  EXPECT_EQ(qmtest::ReadFile(Target), "old");
}

// A replaced file keeps the user's own extended attributes (where a download came from, the
// desktop's tags) by either road, as a copy over it would. A file system that keeps no user
// attributes (tmpfs before Linux 6.6) takes the test to another among the temp folders; where none
// keeps them the check is not made, which is noted, and fails under CI.
TEST(InPlaceWrite, AReplacedFileKeepsItsUserAttributes) {
  const qmtest::TempDir Here;
  const std::string Url = "https://example.org/doc.pdf";
  // Empty where Folder's file system keeps a user attribute, else why not.
  const auto RefusesAttributes = [&](const fs::path& Folder) {
    const fs::path Probe = Folder / "probe";
    qmtest::WriteFile(Probe, "");
    const std::string Why = ::setxattr(Probe.c_str(), "user.xdg.origin.url", Url.data(), Url.size(), 0) == 0
                                ? std::string()
                                : Folder.string() + ": " + std::strerror(errno);
    fs::remove(Probe);
    return Why;
  };
  std::optional<qmtest::OtherFileSystemDir> Other;
  fs::path Folder = Here.path();
  if (const std::string Why = RefusesAttributes(Folder); !Why.empty()) {
    Other.emplace(Here.path());
    if (Other->path().empty() || !RefusesAttributes(Other->path()).empty())
      QM_SKIP_CHECK("filesystem-skipped.txt", "no file system that keeps user attributes (" + Why + ")");
    Folder = Other->path();
  }
  for (const bool InPlace : {false, true}) {
    const fs::path Dir = Folder / (InPlace ? "in-place" : "renamed");
    fs::create_directory(Dir);
    const fs::path Target = Dir / "doc.pdf";
    qmtest::WriteFile(Target, "old");
    ASSERT_EQ(::setxattr(Target.c_str(), "user.xdg.origin.url", Url.data(), Url.size(), 0), 0) << std::strerror(errno);
    ASSERT_EQ(::setxattr(Target.c_str(), "user.tags", "work", 4, 0), 0);
    if (InPlace) fs::create_hard_link(Target, Dir / "second.pdf");
    ASSERT_EQ(SaveBytesOver(Target, "new"), "");
    char Got[256] = {};
    EXPECT_EQ(::getxattr(Target.c_str(), "user.xdg.origin.url", Got, sizeof Got), ssize_t(Url.size())) << InPlace;
    EXPECT_EQ(std::string(Got), Url) << InPlace;
    EXPECT_EQ(::getxattr(Target.c_str(), "user.tags", Got, sizeof Got), 4) << InPlace;
    EXPECT_EQ(qmtest::ReadFile(Target), "new");
  }
}

using qmtest::TThreeNames;

std::vector<TKeptVersion> FoundBy(const fs::path& Name) {
  const int Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return {};
  std::vector<TKeptVersion> Found = FindKeptVersions(Fd, Name.string());
  ::close(Fd);
  return Found;
}

std::vector<std::pair<std::string, TKeptVersion::TState>> StatesBy(const fs::path& Name) {
  std::vector<std::pair<std::string, TKeptVersion::TState>> States;
  for (const TKeptVersion& K : FoundBy(Name)) States.emplace_back(K.Path, K.State);
  return States;
}

bool HasAttribute(const fs::path& File, const char* Name) { return ::lgetxattr(File.c_str(), Name, nullptr, 0) >= 0; }

// A save through a symbolic link into a file with a second hard link elsewhere, stopped inside its
// write in place by a failing disk or a kill: every name of the file finds the copy in the real
// file's folder, and says the file may be part written. A new version longer than the file has
// room made for it first, which dates the file on some file systems (ext4): the copy still tells
// a save that wrote nothing.
TEST(InPlaceWrite, TheCopyOfASaveThatDidNotEndIsFoundByEveryNameOfTheFile) {
  const std::string Old = Version('a', 3);
  for (const auto& [Kill, NewSize] : {std::pair{false, 3}, std::pair{true, 3}, std::pair{true, 4}}) {
    const std::string New = Version('b', NewSize);
    for (const int64_t At : {int64_t(0), int64_t(1), int64_t(2) << 20}) {
      TThreeNames F;
      F.Make(Old);
      if (Kill) {
        SaveKilledAt(F.Link, New, At);
      } else {
        const TStopWriting Stop(EIO, At);
        EXPECT_NE(SaveBytesOver(F.Link, New), "");
      }
      const std::vector<std::string> Copies = F.CopiesBeside();
      // A failure before the first byte keeps no copy (a kill there leaves the file as it was, and the copy).
      if (!Kill && At == 0) {
        EXPECT_EQ(Copies, std::vector<std::string>());
        continue;
      }
      ASSERT_EQ(Copies.size(), 1u) << Kill << " " << NewSize << " " << At;
      EXPECT_EQ(qmtest::ReadFile(Copies[0]), New);
      // Killed before its first byte, the save left the file as it was, and says so.
      const bool Wrote = At > 0;
      EXPECT_EQ(qmtest::ReadFile(F.Real) == Old, !Wrote);
      for (const fs::path& Name : F.Names()) {
        EXPECT_EQ(StatesBy(Name),
                  (std::vector<std::pair<std::string, TKeptVersion::TState>>{
                      {Copies[0], Wrote ? TKeptVersion::TState::Unfinished : TKeptVersion::TState::Untouched}}))
            << Name << " " << Kill << " " << NewSize << " " << At;
        const std::string Notice = NoticeOf(Name);
        EXPECT_NE(Notice.find("a save into \"" + Name.string() + "\" did not end" +
                              (Wrote ? ", and the file may be part written"
                                     : " before it wrote into the file, which is as it was")),
                  std::string::npos)
            << Notice;
        EXPECT_NE(Notice.find("\"" + Copies[0] + "\""), std::string::npos) << Notice;
      }
      // The copy carries no record of the file's own.
      EXPECT_FALSE(HasAttribute(Copies[0], "user.quillmark.kept"));
    }
  }
}

// Once a later save of the file ended, a copy an earlier save that did not end kept is an older
// version: no name of the file is told the file may be part written. Copies that may be the only
// whole version of what was saved stay; one holding the bytes the file held before a save ended,
// or holds after it, goes; the file's record never goes to another file.
TEST(InPlaceWrite, ALaterSaveThatEndedLeavesEarlierCopiesAsOlderVersions) {
  using S = TKeptVersion::TState;
  using TStates = std::vector<std::pair<std::string, S>>;
  const std::string Old = Version('a', 3), First = Version('b', 3), Second = Version('c', 2), Third = Version('d', 2);
  TThreeNames F;
  F.Make(Old);
  {
    const TStopWriting Stop(EIO, 1);
    ASSERT_NE(SaveBytesOver(F.Link, First), "");
  }
  const std::vector<std::string> One = F.CopiesBeside();
  ASSERT_EQ(One.size(), 1u);
  // A second save stopped likewise: both copies belong to saves that did not end, its own first.
  {
    const TStopWriting Stop(EIO, 1);
    ASSERT_NE(SaveBytesOver(F.Other, Second), "");
  }
  std::string SecondCopy;
  for (const auto& E : fs::directory_iterator(F.Other.parent_path()))
    if (E.path().filename().string().find("~quillmark-new~") != std::string::npos) SecondCopy = E.path().string();
  ASSERT_FALSE(SecondCopy.empty());
  EXPECT_FALSE(HasAttribute(SecondCopy, "user.quillmark.kept")) << "the file's record went to the copy";
  for (const fs::path& Name : F.Names()) {
    const TStates States = StatesBy(Name);
    ASSERT_EQ(States.size(), 2u) << Name;
    EXPECT_EQ(States[0], std::make_pair(SecondCopy, S::Unfinished)) << Name;
    EXPECT_EQ(States[1], std::make_pair(One[0], S::Unfinished)) << Name;
  }
  // A save that ends: the file may have been part written when it was read, so both copies stay,
  // as older versions, found by every name.
  ASSERT_EQ(SaveBytesOver(F.Link, Third), "");
  EXPECT_EQ(qmtest::ReadFile(F.Other), Third);
  for (const fs::path& Name : F.Names()) {
    EXPECT_EQ(StatesBy(Name), (TStates{{One[0], S::Older}, {SecondCopy, S::Older}})) << Name;
    const std::string Notice = NoticeOf(Name);
    EXPECT_EQ(Notice.find("may be part written"), std::string::npos) << Notice;
    EXPECT_NE(Notice.find("an earlier save into \"" + Name.string() +
                          "\" did not end; the whole version it was "
                          "writing on "),
              std::string::npos)
        << Notice;
    EXPECT_NE(Notice.find(" is kept in \"" + One[0] +
                          "\", and the file was saved whole after it: that copy is an "
                          "older version"),
              std::string::npos)
        << Notice;
  }
  // Saved whole with what the second copy holds: that copy goes, the other stays.
  ASSERT_EQ(SaveBytesOver(F.Real, Second), "");
  EXPECT_FALSE(fs::exists(SecondCopy));
  for (const fs::path& Name : F.Names()) EXPECT_EQ(StatesBy(Name), (TStates{{One[0], S::Older}})) << Name;
  // With one name left the file is replaced by a rename: the new file carries no record, its own
  // attributes stay, and the copy beside it is still an older version of it.
  ASSERT_EQ(::setxattr(F.Real.c_str(), "user.tags", "work", 4, 0), 0);
  fs::remove(F.Other);
  struct stat Before {
  }, After{};
  ASSERT_EQ(::stat(F.Real.c_str(), &Before), 0);
  ASSERT_EQ(SaveBytesOver(F.Link, Third), "");
  ASSERT_EQ(::stat(F.Real.c_str(), &After), 0);
  EXPECT_NE(Before.st_ino, After.st_ino) << "not replaced by a rename";
  EXPECT_FALSE(HasAttribute(F.Real, "user.quillmark.kept"));
  EXPECT_TRUE(HasAttribute(F.Real, "user.tags"));
  for (const fs::path& Name : {F.Link, F.Real}) EXPECT_EQ(StatesBy(Name), (TStates{{One[0], S::Older}})) << Name;
}

// Killed after its last byte, before the file was on disk and its copy gone, a save leaves a copy
// equal to the file: the load cannot tell that from a part-written file and says so; the next save
// that ends removes the copy, which holds what the file held before it.
TEST(InPlaceWrite, ACopyEqualToTheFileGoesWithTheNextSaveThatEnds) {
  const std::string Old = Version('a', 2), New = Version('b', 3), Later = Version('c', 1);
  TThreeNames F;
  F.Make(Old);
  SaveKilledAt(F.Link, New, int64_t(New.size()));
  const std::vector<std::string> Copies = F.CopiesBeside();
  ASSERT_EQ(Copies.size(), 1u);
  EXPECT_EQ(qmtest::ReadFile(F.Real), New);
  EXPECT_EQ(StatesBy(F.Other),
            (std::vector<std::pair<std::string, TKeptVersion::TState>>{{Copies[0], TKeptVersion::TState::Unfinished}}));
  ASSERT_EQ(SaveBytesOver(F.Other, Later), "");
  EXPECT_EQ(F.CopiesBeside(), std::vector<std::string>());
  for (const fs::path& Name : F.Names()) EXPECT_TRUE(FoundBy(Name).empty()) << Name;
}

// Two files whose names share their first 100 bytes (the part a copy's name keeps): each is told of
// its own copies only, by the records, and by the names alone where no records are kept.
TEST(InPlaceWrite, FilesWhoseNamesShareTheirFirstBytesAreToldOnlyOfTheirOwnCopies) {
  const qmtest::TempDir Dir;
  const std::string Stem(120, 's');
  const fs::path Folder = fs::canonical(Dir.path());
  const fs::path A = Folder / (Stem + "-a.pdf"), B = Folder / (Stem + "-b.pdf");
  for (const fs::path& File : {A, B}) {
    qmtest::WriteFile(File, Version('a', 1));
    fs::create_hard_link(File, File.string() + ".second");
  }
  {
    const TStopWriting Stop(EIO, 1);
    ASSERT_NE(SaveBytesOver(A, Version('b', 1)), "");
  }
  const std::vector<std::string> Kept = KeptVersionsOf(A.string());
  ASSERT_EQ(Kept.size(), 1u);
  EXPECT_EQ(KeptVersionsOf(B.string()), std::vector<std::string>());
  // Where the file system keeps no records, the copy's name tells the two apart.
  ASSERT_EQ(::removexattr(Kept[0].c_str(), "user.quillmark.kept-for"), 0);
  ASSERT_EQ(::removexattr(A.c_str(), "user.quillmark.kept"), 0);
  EXPECT_EQ(StatesBy(A),
            (std::vector<std::pair<std::string, TKeptVersion::TState>>{{Kept[0], TKeptVersion::TState::Unknown}}));
  EXPECT_EQ(KeptVersionsOf(B.string()), std::vector<std::string>());
  EXPECT_NE(NoticeOf(A).find("unless the file was saved whole since then, it may be part written"), std::string::npos);
  // A copy named as earlier versions named it, by the first 100 bytes alone, is named for neither
  // while both names are there, and for the one left when the other goes.
  const fs::path Earlier = Folder / (Stem.substr(0, 100) + "~quillmark-new~Xq3v9TbL0wZe.pdf");
  qmtest::WriteFile(Earlier, "earlier");
  EXPECT_EQ(KeptVersionsOf(A.string()), Kept);
  EXPECT_EQ(KeptVersionsOf(B.string()), std::vector<std::string>());
  fs::remove(A.string() + ".second");
  fs::remove(A);
  EXPECT_EQ(KeptVersionsOf(B.string()), std::vector<std::string>{Earlier.string()});
}

// A save refused after room for the new version was reserved gives that room back: the file keeps
// the blocks (and the date) it had.
TEST(InPlaceWrite, ARefusedSaveGivesBackTheRoomItReserved) {
  const qmtest::TempDir Dir;
  const fs::path Target = Dir.path() / "doc.pdf";
  qmtest::WriteFile(Target, std::string(456656, 'a'));
  fs::create_hard_link(Target, Dir.path() / "second.pdf");
  ::sync();
  struct stat Before {
  }, After{};
  ASSERT_EQ(::stat(Target.c_str(), &Before), 0);
  std::string Error;
  {
    const TStopWriting Stop(ENOSPC, 0);
    Error = SaveBytesOver(Target, Version('b', 6));
  }
  EXPECT_NE(Error.find("the file is unchanged"), std::string::npos) << Error;
  ASSERT_EQ(::stat(Target.c_str(), &After), 0);
  EXPECT_EQ(After.st_blocks, Before.st_blocks) << "blocks of 512 bytes";
  EXPECT_EQ(After.st_size, Before.st_size);
  EXPECT_EQ(After.st_mtim.tv_sec, Before.st_mtim.tv_sec);
  EXPECT_EQ(After.st_mtim.tv_nsec, Before.st_mtim.tv_nsec);
  EXPECT_EQ(qmtest::ReadFile(Target), std::string(456656, 'a'));
}

// A saver outside the document's group who writes it through an entry of its access list keeps a
// copy the document's group reads as it read the document, and the saver's own group does not.
TEST(InPlaceWrite, TheKeptCopyIsTheDocumentsGroupsToReadWhenTheSaverIsNotInIt) {
  QM_SKIP_UNLESS_ROOT("a document of a group its saver is not in");
  if (!qmtest::HaveTool("setfacl")) GTEST_SKIP() << "no setfacl";
  const qmtest::TReachableFolder Dir;
  ASSERT_EQ(::chown(Dir.path().c_str(), qmtest::kSaverUid, qmtest::kSaverUid), 0);
  ASSERT_EQ(::chmod(Dir.path().c_str(), 0755), 0);
  const fs::path Target = Dir / "theirs.pdf";
  const gid_t Group = gid_t(qmtest::PlanterUid());  // the planter's own group, which the saver is not in
  qmtest::WriteFile(Target, Version('a', 2));
  ASSERT_EQ(::chown(Target.c_str(), 0, Group), 0);
  ASSERT_EQ(::chmod(Target.c_str(), 0640), 0);
  ASSERT_EQ(qmtest::Run({"setfacl", "-m", "u:" + std::to_string(qmtest::kSaverUid) + ":rw-", Target.string()}).exitCode,
            0);
  std::string Said;
  const std::vector<std::string> Kept = KeptAfterTheSaversStoppedSave(Target, Said);
  ASSERT_EQ(Kept.size(), 1u) << Said;
  struct stat St {};
  ASSERT_EQ(::stat(Kept[0].c_str(), &St), 0);
  EXPECT_NE(St.st_gid, Group);
  const std::string List = qmtest::Run({"getfacl", "-nc", Kept[0]}).out;
  EXPECT_NE(List.find("group:" + std::to_string(Group) + ":r--"), std::string::npos) << List;
  EXPECT_NE(List.find("group::---"), std::string::npos) << List;
  EXPECT_EQ(qmtest::OpenedForReadingAs(qmtest::PlanterUid(), {Kept[0]}),
            fs::path(Kept[0]).filename().string() + ": ok\n");
}

}  // namespace
