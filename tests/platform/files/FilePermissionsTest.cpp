// What a file that takes another's place keeps of it, what a new file gets, and which targets are
// refused: checked against what the system itself gives (touch, getfacl).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/FilePermissions.h"
#include "platform/files/ReplacingFile.h"
#include "platform/files/WorkFiles.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

struct stat StatOf(const fs::path& File) {
  struct stat St {};
  ::stat(File.c_str(), &St);
  return St;
}

// Mode, group and access list of File as the system tells them ("0660 34567" and getfacl's
// entries, numeric), owner left out: the saver makes files of its own.
std::string Permissions(const fs::path& File) {
  const struct stat St = StatOf(File);
  char Mode[8];
  std::snprintf(Mode, sizeof Mode, "%04o", unsigned(St.st_mode & 07777));
  return std::string(Mode) + " " + std::to_string(St.st_gid) + "\n" +
         qmtest::Run({"getfacl", "-cn", File.string()}).out;
}

// The umask of the test for as long as the object lives.
struct TUmask {
  mode_t Old;
  explicit TUmask(mode_t Mask) : Old(::umask(Mask)) {}
  ~TUmask() { ::umask(Old); }
};

// A new file, made by each road of the writers, gets exactly what touch gets in the same folder:
// its mode and access list from the folder's default ACL where there is one (the umask then plays
// no part, and the named entries keep what the mask lets through), else 0666 less the umask; its
// group by the folder's rule. The files are their owner's alone until then.
TEST(FilePermissions, ANewFileGetsWhatACreateThereGives) {
  if (!qmtest::HaveTool("getfacl") || !qmtest::HaveTool("setfacl")) GTEST_SKIP() << "no getfacl or setfacl";
  qmtest::TempDir Dir;
  const struct {
    const char* Name;
    const char* Default;  // the folder's default ACL for setfacl -d -m, or none
    mode_t Umask;
    bool SetGroup;  // a folder that gives its files its own group
  } Cases[] = {
      {"named", "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::---", 022, false},
      {"named-umask-77", "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::---", 077, false},
      {"narrow-mask", "u::rwx,g::rwx,g:nogroup:rw-,m::r--,o::r--", 022, false},
      {"base-only", "u::rw-,g::---,o::r--", 077, false},
      {"umask-027", nullptr, 027, false},
      {"umask-0", nullptr, 0, false},
      {"setgid", nullptr, 022, true},
  };
  for (const auto& C : Cases) {
    const fs::path Folder = Dir / C.Name;
    fs::create_directory(Folder);
    ASSERT_EQ(::chmod(Folder.c_str(), C.SetGroup ? 02775 : 0755), 0);
    // Only root gives a folder a group it is not in.
    if (C.SetGroup && ::chown(Folder.c_str(), uid_t(-1), qmtest::kSharedGid) != 0) continue;
    if (C.Default) {
      const auto Set = qmtest::Run({"setfacl", "-d", "-m", C.Default, Folder.string()});
      ASSERT_EQ(Set.exitCode, 0) << Set.err;
    }
    const TUmask Mask(C.Umask);
    ASSERT_EQ(qmtest::Run({"touch", (Folder / "touched").string()}).exitCode, 0);
    const std::string Expected = Permissions(Folder / "touched");
    EXPECT_EQ(NewFileModeIn(Folder.string()), StatOf(Folder / "touched").st_mode & 07777) << C.Name;
    {
      TPDFReplacingFile Writer((Folder / "written.pdf").string());
      Writer.Stream().Write("new", 3);
      EXPECT_EQ(StatOf(Writer.TemporaryName()).st_mode & 07777, 0600u) << C.Name;
      std::string Error;
      ASSERT_TRUE(Writer.Commit(Error)) << Error;
    }
    std::unique_ptr<TWorkFile> Work = WorkFileBeside((Folder / "replaced.pdf").string(), ".pdf");
    Work->Write("new", 3);
    EXPECT_EQ(StatOf(Work->Name()).st_mode & 07777, 0600u) << C.Name;
    std::string Error;
    ASSERT_TRUE(ReplaceWithFile(Work->Name(), (Folder / "replaced.pdf").string(), false, Error)) << Error;
    EXPECT_EQ(Permissions(Folder / "written.pdf"), Expected) << C.Name;
    EXPECT_EQ(Permissions(Folder / "replaced.pdf"), Expected) << C.Name;
  }
}

// A file's own permissions go to another file as they stand, its access list entry by entry; what
// the caller may not give is said, and leaves the file as private as it was.
TEST(FilePermissions, AFilesOwnAreGivenOrWhatCannotBeIsSaid) {
  if (!qmtest::HaveTool("getfacl") || !qmtest::HaveTool("setfacl")) GTEST_SKIP() << "no getfacl or setfacl";
  qmtest::TempDir Dir;
  const fs::path Model = Dir / "model.pdf", Made = Dir / "made.pdf";
  qmtest::WriteFile(Model, "model");
  ASSERT_EQ(::chmod(Model.c_str(), 02640), 0);
  ASSERT_EQ(qmtest::Run({"setfacl", "-m", "u:nobody:r--,g:nogroup:rw-", Model.string()}).exitCode, 0);
  const int Fd = ::open(Made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(Fd, 0);
  std::string Lost;
  EXPECT_TRUE(TFilePermissions::OfFile(Model.string(), StatOf(Model)).GiveTo(Fd, Lost)) << Lost;
  EXPECT_EQ(Permissions(Made), Permissions(Model));
  // And back to none: the list goes where the model has none.
  ASSERT_EQ(qmtest::Run({"setfacl", "-b", Model.string()}).exitCode, 0);
  ASSERT_EQ(::chmod(Model.c_str(), 0604), 0);
  EXPECT_TRUE(TFilePermissions::OfFile(Model.string(), StatOf(Model)).GiveTo(Fd, Lost)) << Lost;
  EXPECT_EQ(Permissions(Made), Permissions(Model));
  ::close(Fd);

  QM_SKIP_UNLESS_ROOT("a file of another owner");
  const qmtest::TReachableFolder Reach;
  const fs::path Theirs = Reach / "theirs.pdf";
  qmtest::WriteFile(Theirs, "theirs");
  ASSERT_EQ(::chmod(Theirs.c_str(), 0664), 0);
  ASSERT_EQ(::chown(Reach.path().c_str(), qmtest::kSaverUid, qmtest::kSaverUid), 0);
  const struct {
    uid_t Owner;
    gid_t Group;
    const char* Lost;
  } Cases[] = {
      {qmtest::PlanterUid(), qmtest::kSaverUid, "its owner (nobody)"},
      {qmtest::kSaverUid, qmtest::kSharedGid, ""},
      {qmtest::kSaverUid, qmtest::PlanterUid(), "its group (nogroup)"},
  };
  for (const auto& C : Cases) {
    ASSERT_EQ(::chown(Theirs.c_str(), C.Owner, C.Group), 0);
    const TFilePermissions Kept = TFilePermissions::OfFile(Theirs.string(), StatOf(Theirs));
    const qmtest::TChildAnswer Said = qmtest::AnswerAsUser(qmtest::kSaverUid, [&] {
      std::string Name, Why;
      int Reason = 0;
      const int Mine = CreateWorkFile(Reach.path().string(), "mine", ".pdf", Name, Reason);
      if (Mine < 0) return std::string("no file");
      const bool Given = Kept.GiveTo(Mine, Why);
      const struct stat St = StatOf(Name);
      ::close(Mine);
      ::unlink(Name.c_str());
      return std::to_string(Given) + " " + Why + " " + std::to_string(St.st_mode & 07777);
    });
    EXPECT_EQ(Said.Answer, *C.Lost ? "0 " + std::string(C.Lost) + " 384" : "1  436") << C.Owner << " " << C.Group;
  }
}

// The targets the caller may not write are refused with the reason, naming another user's file as
// theirs; a missing target, and the caller's own writable file, pass.
TEST(FilePermissions, ATargetTheCallerMayNotWriteIsRefused) {
  const qmtest::TReachableFolder Dir;
  if (qmtest::CanActAsOtherUsers()) ASSERT_EQ(::chown(Dir.path().c_str(), qmtest::kSaverUid, qmtest::kSaverUid), 0);
  const fs::path Own = Dir / "own.pdf", Protected = Dir / "protected.pdf", Theirs = Dir / "theirs.pdf";
  qmtest::WriteFile(Theirs, "theirs");
  ASSERT_EQ(::chmod(Theirs.c_str(), 0644), 0);
  if (qmtest::CanActAsOtherUsers()) ASSERT_EQ(::chown(Theirs.c_str(), qmtest::PlanterUid(), qmtest::PlanterUid()), 0);
  const qmtest::TChildAnswer Said = qmtest::AnswerAsUser(qmtest::kSaverUid, [&] {
    qmtest::WriteFile(Own, "own");
    qmtest::WriteFile(Protected, "protected");
    if (::chmod(Protected.c_str(), 0444) != 0) return std::string("no chmod");
    std::string Seen;
    for (const fs::path& F : {Dir / "missing.pdf", Own, Protected, Theirs}) {
      Seen += ReadOnlyTargetReason(F.string()) + "|";
      try {
        RefuseReadOnlyTarget(F.string());
      } catch (const EReadOnlyTarget& E) {
        Seen += E.File() == F.string() ? "raised\n" : "raised for another file\n";
        continue;
      }
      Seen += "passed\n";
    }
    return Seen;
  });
  std::string Expected = "|passed\n|passed\n\"" + Protected.string() + "\" is read-only; nothing was written|raised\n";
  Expected += qmtest::CanActAsOtherUsers()
                  ? "\"" + Theirs.string() + "\" is read-only (it belongs to nobody); nothing was written|raised\n"
                  : "|passed\n";
  EXPECT_EQ(Said.Answer, Expected);
}

}  // namespace
