// The files the writers make: names no one foresees, held while they live, and a clean-up that
// takes exactly what a killed writer left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/files/ReplacingFile.h"
#include "platform/files/WorkFiles.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// Whether a process other than the one asking holds Name's lock: a lock of our own on an open file
// description of our own is refused while anyone else's is held.
bool HeldBySomeone(const fs::path& Name) {
  const int Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (Fd < 0) return false;
  const bool Held = ::flock(Fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(Fd);
  return Held;
}

TEST(WorkFiles, WorkFilesHaveNamesNoOneCanForeseeAndAreHeldWhileTheyLive) {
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
    Over.Stream().Write("merged", 6);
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
TEST(WorkFiles, TheCleanUpTakesOnlyWorkFilesNobodyHolds) {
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
      {".out.pdf" + Tag + R + ".tmp", true},
      {"..doc" + Tag + R + ".pdf" + Tag + R + ".tmp", true},
      {"notes~December2026~tmp.pdf", false},
      // The whole version a write in place that did not end kept beside its file, hidden or not.
      {"doc~quillmark-new~" + R + ".pdf", false},
      {".doc~quillmark-new~" + R + ".pdf", false},
      {".doc~quillmark-new-0123456789abcdef~" + R + ".pdf", false},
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
      {".doc.pdf.3.tmp", false},
      {".out.pdf" + Tag + R + ".tmp.part", false},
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
TEST(WorkFiles, CommittingOverAWorkFileKeepsItHeld) {
  qmtest::TempDir Dir;
  std::string Name;
  {
    TWorkFile Work(Dir.path().string(), "row", ".pdf");
    Name = Work.Name();
    Work.Write("first", 5);
    for (const char* Bytes : {"second", "third"}) {
      TPDFReplacingFile F(Name, false);
      F.Stream().Write(Bytes, int32_t(std::strlen(Bytes)));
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

}  // namespace
