// A file written in place (one with a second name, or another member's file of a shared group):
// whatever stops the write, a whole version stays under a name the user is told of, and a document
// of this process that reads the file keeps reading the bytes it opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/InPlaceWrite.h"
#include "platform/files/ReplacingFile.h"
#include "platform/files/WorkFiles.h"
#include "platform/rtl/Classes.h"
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
    EXPECT_NE(KeptVersionsNotice(Target.string()).find(Kept[0]), std::string::npos) << Name;
    // Neither the clean-up nor the next save into the folder takes it.
    EXPECT_EQ(RemoveAbandonedWorkFiles(Dir.path().string()), 0) << Name;
    ASSERT_EQ(SaveBytesOver(Dir.path() / "other.pdf", "other"), "") << Name;
    EXPECT_EQ(KeptVersionsOf(Target.string()), Kept) << Name;
    // Saved again whole, the file holds the new version; the copy stays for the user to remove.
    ASSERT_EQ(SaveBytesOver(Target, New), "") << Name;
    EXPECT_EQ(qmtest::ReadFile(Target), New) << Name;
    EXPECT_EQ(KeptVersionsOf(Target.string()), Kept) << Name;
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
      const pid_t Pid = ::fork();
      if (Pid == 0) {
        SetInPlaceWriteProgress([KillAt](int64_t Written) {
          if (Written >= KillAt) ::raise(SIGKILL);
          return 0;
        });
        TPDFReplacingFile Out(Target.string());
        Out.Stream().Write(New.data(), int32_t(New.size()));
        std::string Error;
        Out.Commit(Error);
        ::_exit(0);
      }
      int Status = 0;
      ::waitpid(Pid, &Status, 0);
      ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) << Name << " at " << KillAt;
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
  const qmtest::TChildAnswer Said = qmtest::AnswerAsUser(qmtest::kSaverUid, [&] {
    const TStopWriting Stop(EIO, 1);
    return SaveBytesOver(Target, Version('b', 3));
  });
  const std::vector<std::string> Kept = KeptVersionsOf(Target.string());
  ASSERT_EQ(Kept.size(), 1u) << Said.Answer;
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
// desktop's tags) by either road, as a copy over it would.
TEST(InPlaceWrite, AReplacedFileKeepsItsUserAttributes) {
  for (const bool InPlace : {false, true}) {
    const qmtest::TempDir Dir;
    const fs::path Target = Dir.path() / "doc.pdf";
    qmtest::WriteFile(Target, "old");
    const std::string Url = "https://example.org/doc.pdf";
    if (::setxattr(Target.c_str(), "user.xdg.origin.url", Url.data(), Url.size(), 0) != 0)
      GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    ASSERT_EQ(::setxattr(Target.c_str(), "user.tags", "work", 4, 0), 0);
    if (InPlace) fs::create_hard_link(Target, Dir.path() / "second.pdf");
    ASSERT_EQ(SaveBytesOver(Target, "new"), "");
    char Got[256] = {};
    EXPECT_EQ(::getxattr(Target.c_str(), "user.xdg.origin.url", Got, sizeof Got), ssize_t(Url.size())) << InPlace;
    EXPECT_EQ(std::string(Got), Url) << InPlace;
    EXPECT_EQ(::getxattr(Target.c_str(), "user.tags", Got, sizeof Got), 4) << InPlace;
    EXPECT_EQ(qmtest::ReadFile(Target), "new");
  }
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
  const qmtest::TChildAnswer Said = qmtest::AnswerAsUser(qmtest::kSaverUid, [&] {
    const TStopWriting Stop(EIO, 1);
    return SaveBytesOver(Target, Version('b', 3));
  });
  const std::vector<std::string> Kept = KeptVersionsOf(Target.string());
  ASSERT_EQ(Kept.size(), 1u) << Said.Answer;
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
