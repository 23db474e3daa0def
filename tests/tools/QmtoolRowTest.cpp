// qmtool cutrow, saverow and call: a document cut page by page through one facade and saved again by
// merges two at a time, and facade calls read from a script.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <vector>

#include "platform/files/WorkFiles.h"
#include "tests/engine/api/FacadeFixtures.h"
#include "tests/engine/core/direct/UnpackedObjects.h"
#include "tests/support/Fidelity.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

namespace fs = std::filesystem;

int JsonInt(const std::string& Json, const std::string& Key) {
  std::smatch M;
  if (!std::regex_search(Json, M, std::regex("\"" + Key + "\":(-?[0-9]+)"))) return -1;
  return std::stoi(M[1]);
}

// The pages of File rendered by pdftoppm at 20 dpi, in order.
std::vector<std::string> Renders(const fs::path& File, const fs::path& Dir) {
  fs::create_directories(Dir);
  qmtest::Run({"pdftoppm", "-r", "20", File.string(), (Dir / "p").string()});
  std::vector<fs::path> Files;
  for (const auto& E : fs::directory_iterator(Dir)) Files.push_back(E.path());
  std::sort(Files.begin(), Files.end());
  std::vector<std::string> Out;
  for (const auto& F : Files) Out.push_back(qmtest::ReadFile(F));
  return Out;
}

TEST(QmtoolRow, CutRowReadsTheFileOnceAndSaveRowJoinsThePagesAgain) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "doc.pdf", qmtest::FacadePdf(33));
  const auto Cut = qmtest::Qm({"cutrow", (Dir / "doc.pdf").string(), (Dir / "pages").string()});
  ASSERT_EQ(Cut.exitCode, 0) << Cut.err;
  EXPECT_EQ(JsonInt(Cut.out, "pages"), 33);
  EXPECT_EQ(JsonInt(Cut.out, "readers"), 1);
  EXPECT_EQ(JsonInt(Cut.out, "last_error"), 0);
  std::vector<std::string> Pages;
  for (int I = 1; I <= 33; ++I) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "page-%05d.pdf", I);
    Pages.push_back((Dir / "pages" / Name).string());
    ASSERT_TRUE(fs::exists(Pages.back())) << Name;
  }
  const bool Render = qmtest::HaveTool("pdftoppm");
  std::vector<std::string> PageRenders;
  if (Render)
    for (int I = 0; I < 33; ++I) {
      const auto R = Renders(Pages[size_t(I)], Dir / "renders" / std::to_string(I));
      ASSERT_EQ(R.size(), 1u);
      PageRenders.push_back(R[0]);
    }
  for (int N : {2, 3, 4, 5, 33}) {
    const fs::path Out = Dir / ("row" + std::to_string(N) + ".pdf");
    std::vector<std::string> Args = {"saverow", "--temp", Dir.path().string(), Out.string()};
    Args.insert(Args.end(), Pages.begin(), Pages.begin() + N);
    const auto Saved = qmtest::Qm(Args);
    ASSERT_EQ(Saved.exitCode, 0) << N << Saved.err;
    EXPECT_EQ(JsonInt(Saved.out, "pages"), N);
    EXPECT_EQ(JsonInt(Saved.out, "merges"), N - 1);
    EXPECT_EQ(JsonInt(Saved.out, "size"), int(fs::file_size(Out)));
    // Page 1's copy and what the merges wrote; the pages after it are merged from memory.
    EXPECT_GE(JsonInt(Saved.out, "bytes_written"), int(fs::file_size(Out))) << N;
    EXPECT_LE(JsonInt(Saved.out, "bytes_written"), 3 * int(fs::file_size(Out))) << N;
    // The graphics state every page uses is written once (in an object stream).
    const std::string Bytes = xreftest::Unpacked(qmtest::ReadFile(Out));
    EXPECT_NE(Bytes.find("/ca 0.5"), std::string::npos) << N;
    EXPECT_EQ(Bytes.find("/ca 0.5"), Bytes.rfind("/ca 0.5")) << N;
    for (const char* Work : {"~Coll_Temp.pdf", "~Out_Temp.pdf"}) EXPECT_FALSE(fs::exists(Dir / Work)) << N;
    for (const auto& E : fs::directory_iterator(Dir.path())) {
      EXPECT_FALSE(platform::IsWorkFileName(E.path().filename().string())) << N << " " << E.path();
      EXPECT_NE(E.path().extension(), ".tmp") << N << " " << E.path();
    }
    if (qmtest::HaveTool("qpdf")) {
      EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "") << N;
      EXPECT_EQ(qmtest::Run({"qpdf", "--show-npages", Out.string()}).out, std::to_string(N) + "\n");
    }
    if (!Render) continue;
    const auto R = Renders(Out, Dir / ("rowrenders" + std::to_string(N)));
    ASSERT_EQ(R.size(), size_t(N));
    for (int I = 0; I < N; ++I) EXPECT_EQ(R[size_t(I)], PageRenders[size_t(I)]) << N << " page " << I + 1;
  }
}

// The work files in Folder (those the savers name).
std::vector<fs::path> WorkFilesIn(const fs::path& Folder) {
  std::vector<fs::path> Found;
  std::error_code Ec;
  for (const auto& E : fs::directory_iterator(Folder, Ec))
    if (platform::IsWorkFileName(E.path().filename().string())) Found.push_back(E.path());
  return Found;
}

// A row save killed mid-way leaves its work files (.OUT~quillmark~RANDOM.pdf beside its target, the
// collection file in its temp folder); nobody holds them any more, so the next row save in those
// folders, of another target, takes them away, and a live save's work file stays.
TEST(QmtoolRow, AKilledRowSavesWorkFileGoesWithTheNextSaveInItsFolder) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "doc.pdf", qmtest::FacadePdf(120));
  ASSERT_EQ(qmtest::Qm({"cutrow", (Dir / "doc.pdf").string(), (Dir / "pages").string()}).exitCode, 0);
  std::vector<std::string> Args = {qmtest::QmTool(), "saverow", "--temp", Dir.path().string(),
                                   (Dir / "out" / "row.pdf").string()};
  for (int I = 1; I <= 120; ++I) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "page-%05d.pdf", I);
    Args.push_back((Dir / "pages" / Name).string());
  }
  fs::create_directories(Dir / "out");
  std::vector<fs::path> Work;
  // The save is stopped the moment its work file shows. Which of its files are there then (its
  // work file, a merge's file being written beside it) depends on how late the kill lands; a save
  // that reached its target before the kill (the test starved of the processor meanwhile) is
  // tried again (one that writes its target early is never caught and fails the test).
  for (int Try = 0; Try < 5 && Work.empty(); ++Try) {
    std::vector<char*> Argv;
    for (std::string& A : Args) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    pid_t Child = 0;
    ASSERT_EQ(::posix_spawn(&Child, Argv[0], nullptr, nullptr, Argv.data(), environ), 0);
    int Status = 0;
    while (::waitpid(Child, &Status, WNOHANG) == 0) {
      if (!WorkFilesIn(Dir / "out").empty()) {
        ::kill(Child, SIGKILL);
        ::waitpid(Child, &Status, 0);
        break;
      }
      ::usleep(200);
    }
    if (WIFSIGNALED(Status) && !fs::exists(Dir / "out" / "row.pdf")) Work = WorkFilesIn(Dir / "out");
    fs::remove(Dir / "out" / "row.pdf");
  }
  ASSERT_FALSE(Work.empty()) << "no save was caught with its work file and without its target";
  // Whatever the kill interrupted, what it left carries the target's name.
  for (const fs::path& W : Work) EXPECT_NE(W.filename().string().find("row"), std::string::npos) << W;
  const platform::TWorkFile Live((Dir / "out").string(), "live", ".pdf");
  const auto Saved =
      qmtest::Qm({"saverow", "--temp", Dir.path().string(), (Dir / "out" / "other.pdf").string(), Args[5], Args[6]});
  ASSERT_EQ(Saved.exitCode, 0) << Saved.err;
  for (const fs::path& W : Work) EXPECT_FALSE(fs::exists(W)) << W;
  EXPECT_TRUE(WorkFilesIn(Dir.path()).empty()) << "the collection file in the temp folder went too";
  EXPECT_TRUE(fs::exists(Live.Name()));
  EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "out" / "other.pdf"), "");
}

// The arguments of saverow into Out with Dir/work as its temp folder, of Pages pages cut from a
// document of its own in Dir.
std::vector<std::string> SaveRowCommand(const fs::path& Dir, int Pages, const fs::path& Out) {
  qmtest::WriteFile(Dir / "doc.pdf", qmtest::FacadePdf(Pages));
  EXPECT_EQ(qmtest::Qm({"cutrow", (Dir / "doc.pdf").string(), (Dir / "pages").string()}).exitCode, 0);
  fs::create_directories(Dir / "work");
  std::vector<std::string> Args = {qmtest::QmTool(), "saverow", "--temp", (Dir / "work").string(), Out.string()};
  for (int I = 1; I <= Pages; ++I) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "page-%05d.pdf", I);
    Args.push_back((Dir / "pages" / Name).string());
  }
  return Args;
}

mode_t ModeOf(const fs::path& File) {
  struct stat St {};
  return ::stat(File.c_str(), &St) == 0 ? St.st_mode & 07777 : mode_t(-1);
}

// A private document saved by saverow into folders another user may enter: whenever the save is
// looked at, every file in its folders is its owner's alone, and another user's open of each file
// there once its work file beside the target shows is refused; the saved document stays private.
TEST(QmtoolRow, SaveRowsFilesAreItsOwnersAloneWhileItRuns) {
  const qmtest::TReachableFolder Dir;
  const fs::path Out = Dir / "out" / "row.pdf";
  std::vector<std::string> Args = SaveRowCommand(Dir.path(), 120, Out);
  fs::create_directories(Dir / "out");
  for (const fs::path& Folder : {Dir / "out", Dir / "work"}) ASSERT_EQ(::chmod(Folder.c_str(), 0755), 0);
  qmtest::WriteFile(Out, "the old document");
  ASSERT_EQ(::chmod(Out.c_str(), 0600), 0);
  const bool OtherUser = qmtest::CanActAsOtherUsers();
  if (OtherUser) {
    ASSERT_EQ(qmtest::OpenedForReadingAs(qmtest::PlanterUid(), {Dir / "doc.pdf"}), "doc.pdf: ok\n");
  }
  std::string Opened;
  std::set<std::string> Loose;
  int Looks = 0;
  // Tried again when a save ends before its work file beside the target is seen.
  for (int Try = 0; Try < 5 && Opened.empty(); ++Try) {
    std::vector<char*> Argv;
    for (std::string& A : Args) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    // Its answer is not wanted here.
    posix_spawn_file_actions_t Quiet;
    posix_spawn_file_actions_init(&Quiet);
    posix_spawn_file_actions_addopen(&Quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t Child = 0;
    ASSERT_EQ(::posix_spawn(&Child, Argv[0], &Quiet, nullptr, Argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&Quiet);
    int Status = 0;
    while (::waitpid(Child, &Status, WNOHANG) == 0) {
      std::vector<fs::path> Seen;
      std::error_code Ec;
      for (const fs::path& Folder : {Dir / "out", Dir / "work"})
        for (const auto& E : fs::directory_iterator(Folder, Ec)) Seen.push_back(E.path());
      ++Looks;
      // A file gone meanwhile has no mode to tell.
      for (const fs::path& F : Seen)
        if (const mode_t Mode = ModeOf(F); Mode != mode_t(-1) && Mode != 0600)
          Loose.insert(F.filename().string() + " " + std::to_string(Mode));
      if (Opened.empty() && !WorkFilesIn(Dir / "out").empty())
        Opened = OtherUser ? qmtest::OpenedForReadingAs(qmtest::PlanterUid(), Seen) : "not tried";
      ::usleep(200);
    }
    ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "saverow failed";
  }
  ASSERT_FALSE(Opened.empty()) << "no save was seen with its work file beside the target";
  EXPECT_EQ(Loose, std::set<std::string>{}) << "in " << Looks << " looks";
  if (OtherUser) {
    // What went meanwhile cannot be opened either.
    EXPECT_EQ(Opened.find(": ok\n"), std::string::npos) << Opened;
    EXPECT_NE(Opened.find(std::strerror(EACCES)), std::string::npos) << Opened;
  }
  EXPECT_EQ(ModeOf(Out), 0600u);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
  EXPECT_TRUE(WorkFilesIn(Dir / "out").empty());
  EXPECT_TRUE(WorkFilesIn(Dir / "work").empty());
}

// A disk that fills while saverow extends its output (a file size limit stands in for it): the
// merge that failed is named with the system's reason, and the old target stays.
TEST(QmtoolRow, SaveRowOnAFullDiskSaysWhyAndLeavesTheTarget) {
  if (!qmtest::HaveTool("prlimit")) GTEST_SKIP() << "prlimit is not installed";
  qmtest::TempDir Dir;
  const fs::path Out = Dir / "row.pdf";
  std::vector<std::string> Args = SaveRowCommand(Dir.path(), 12, Out);
  // The whole row's size; half of it is reached by a merge that extends its output.
  const auto Whole = qmtest::Run(Args);
  ASSERT_EQ(Whole.exitCode, 0) << Whole.err;
  const std::string Limit = std::to_string(fs::file_size(Out) / 2);
  qmtest::WriteFile(Out, "the old document");
  std::string Command = "trap '' XFSZ; exec prlimit --fsize=" + Limit + ":" + Limit;
  for (const std::string& A : Args) Command += " '" + A + "'";
  const auto Full = qmtest::Run({"/bin/sh", "-c", Command});
  EXPECT_EQ(Full.exitCode, 1) << Full.err;
  EXPECT_NE(Full.err.find(") failed: cannot extend '"), std::string::npos) << Full.err;
  EXPECT_NE(Full.err.find(std::string(": ") + std::strerror(EFBIG) + "; it is as it was"), std::string::npos)
      << Full.err;
  EXPECT_EQ(qmtest::ReadFile(Out), "the old document");
  EXPECT_TRUE(WorkFilesIn(Dir.path()).empty());
  EXPECT_TRUE(WorkFilesIn(Dir / "work").empty());
}

// saverow by one user into a folder every user may write to (its temp folder and its target's),
// where another user planted links to the saver's own file at every name the save could foresee:
// the fixed collection names, the process-id names of the next few hundred processes, the
// replacing writer's names of the target. No link is followed and the saved file is whole.
TEST(QmtoolRow, SaveRowNeverFollowsLinksAnotherUserPlanted) {
  const qmtest::TReachableFolder Dir;
  qmtest::WriteFile(Dir / "doc.pdf", qmtest::FacadePdf(5));
  ASSERT_EQ(qmtest::Qm({"cutrow", (Dir / "doc.pdf").string(), (Dir / "pages").string()}).exitCode, 0);
  const qmtest::TSharedFolder Shared(Dir);
  const fs::path Own = Dir / "own", Victim = Own / "thesis.pdf", Out = Shared / "row.pdf";
  fs::create_directory(Own);
  qmtest::WriteFile(Victim, "precious");
  if (qmtest::CanActAsOtherUsers()) {
    ASSERT_EQ(::chown(Own.c_str(), qmtest::kSaverUid, qmtest::kSaverUid), 0);
    ASSERT_EQ(::chown(Victim.c_str(), qmtest::kSaverUid, qmtest::kSaverUid), 0);
  }
  std::vector<std::string> Names = {"~Coll_Temp.pdf", "~Out_Temp.pdf", "~Coll_Temp.tif"};
  for (int Slot = 0; Slot < 16; ++Slot) Names.push_back(qmtest::DotTmpName(Out, Slot));
  long Last = 0;
  std::ifstream("/proc/sys/kernel/ns_last_pid") >> Last;
  for (long Pid = Last + 1; Pid <= Last + 300; ++Pid) Names.push_back("row~" + std::to_string(Pid) + "~tmp.pdf");
  for (const std::string& Name : Names) ASSERT_TRUE(Shared.PlantLink(Name, Victim)) << Name;
  std::vector<std::string> Command = {qmtest::QmTool(), "saverow", "--temp", Shared.path().string(), Out.string()};
  for (int I = 1; I <= 5; ++I) Command.push_back((Dir / "pages" / ("page-0000" + std::to_string(I) + ".pdf")).string());
  const auto Saved = qmtest::Run(qmtest::AsUser(qmtest::kSaverUid, Command));
  EXPECT_EQ(Saved.exitCode, 0) << Saved.err;
  EXPECT_EQ(JsonInt(Saved.out, "pages"), 5);
  EXPECT_EQ(qmtest::ReadFile(Victim), "precious");
  for (const std::string& Name : Names) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Shared / Name))) << Name;
    EXPECT_EQ(fs::read_symlink(Shared / Name), Victim) << Name;
  }
  EXPECT_TRUE(WorkFilesIn(Shared.path()).empty());
  if (qmtest::HaveTool("qpdf")) {
    EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
    EXPECT_EQ(qmtest::Run({"qpdf", "--show-npages", Out.string()}).out, "5\n");
  }
}

// Real manuals cut by cutrow: the file read once, and each page drawn by pdftoppm as the source's
// page is under the fidelity metric. A sample of the documents and their pages here; every page of
// every one with QM_FULL_CORPUS=1 (bench/cutrow_fidelity.sh).
TEST(QmtoolRow, CutRowOfRealManualsDrawsAsTheSource) {
  const std::vector<fs::path> Files = qmtest::CorpusFiles("pdf/real", ".pdf");
  if (Files.empty()) QM_SKIP_CORPUS("no pdf/real documents in the corpus");
  if (!qmtest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  for (const fs::path& Source : qmtest::SampleFiles(Files, 2)) {
    SCOPED_TRACE(Source.filename().string());
    qmtest::TempDir Dir;
    const auto Cut = qmtest::Qm({"cutrow", Source.string(), (Dir / "pages").string()});
    ASSERT_EQ(Cut.exitCode, 0) << Cut.err;
    EXPECT_EQ(JsonInt(Cut.out, "readers"), 1);
    const std::vector<int> Pages = qmtest::SamplePages(JsonInt(Cut.out, "pages"), 3);
    std::vector<qmtest::FidelityResult> Results(Pages.size());
    std::vector<bool> Compared(Pages.size(), false);
    std::vector<std::string> Unreadable(Pages.size()), NoReference(Pages.size());
    qmtest::ForEachInParallel(Pages.size(), [&](size_t I) {
      char Name[32];
      std::snprintf(Name, sizeof Name, "page-%05d.pdf", Pages[I]);
      const qmtest::Rendering Ours = qmtest::RenderWithPdftoppm(Dir / "pages" / Name, 1);
      const qmtest::Rendering Theirs = qmtest::RenderWithPdftoppm(Source, Pages[I]);
      // The oracle stopped at its limit or failed on the source page: no reference. It drew the
      // source page but not ours: our page is unreadable.
      if (!Theirs.image || (!Ours.image && Ours.error.find("timed out") != std::string::npos)) {
        NoReference[I] = Theirs.image ? Ours.error + " on " + Name + " (limit 60 s)"
                                      : Theirs.error + " on page " + std::to_string(Pages[I]) + " of the source";
        return;
      }
      if (!Ours.image) {
        Unreadable[I] = Ours.error + " " + Ours.messages.substr(0, 300);
        return;
      }
      Results[I] = qmtest::CompareRenderings(*Ours.image, *Theirs.image);
      Compared[I] = true;
    });
    size_t Passing = 0, Count = 0;
    for (size_t I = 0; I < Pages.size(); ++I) {
      EXPECT_TRUE(Unreadable[I].empty()) << "pdftoppm cannot draw the cut page " << Pages[I] << ": " << Unreadable[I];
      if (!NoReference[I].empty()) std::printf("no reference for page %d: %s\n", Pages[I], NoReference[I].c_str());
      if (!Compared[I]) continue;
      ++Count;
      Passing += Results[I].passes;
      EXPECT_TRUE(Results[I].passes) << "page " << Pages[I] << ": " << Results[I].share << " " << Results[I].why;
    }
    // An oracle that draws nothing proves nothing: most sampled pages must have been compared.
    EXPECT_GE(Count * 3, Pages.size() * 2) << Count << " of " << Pages.size() << " sampled pages compared";
    EXPECT_GE(Count, 1u);
    std::printf("cutrow fidelity %s: %zu of %zu pages drawn as the source's (%zu of %zu sampled)\n",
                Source.filename().c_str(), Passing, Count, Pages.size(), size_t(JsonInt(Cut.out, "pages")));
  }
}

// A row whose third page comes from a cut file is joined, and the page read as repaired is said:
// its number, its file and what the reader did.
TEST(QmtoolRow, SaveRowSaysWhichPageWasReadAsRepaired) {
  qmtest::TempDir Dir;
  const std::string Whole = qmtest::FacadePdf(1);
  qmtest::WriteFile(Dir / "a.pdf", Whole);
  qmtest::WriteFile(Dir / "cut.pdf", Whole.substr(0, Whole.size() * 2 / 3));
  const std::string A = (Dir / "a.pdf").string(), Cut = (Dir / "cut.pdf").string();
  const fs::path Out = Dir / "out.pdf";
  const auto Clean = qmtest::Qm({"saverow", "--temp", Dir.path().string(), Out.string(), A, A, A, A});
  ASSERT_EQ(Clean.exitCode, 0) << Clean.err;
  EXPECT_EQ(Clean.out.find("repairs"), std::string::npos) << Clean.out;
  const auto R = qmtest::Qm({"saverow", "--temp", Dir.path().string(), Out.string(), A, A, Cut, A});
  ASSERT_EQ(R.exitCode, 0) << R.err;
  EXPECT_EQ(JsonInt(R.out, "pages"), 4);
  EXPECT_NE(R.out.find("\"repairs\":[\"page 3 ('" + Cut + "'): "), std::string::npos) << R.out;
  EXPECT_NE(R.out.find("is damaged and was read as repaired"), std::string::npos) << R.out;
  EXPECT_NE(R.out.find("index rebuilt by scanning the file"), std::string::npos) << R.out;
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
  // merge says it too, on standard error, and goes through.
  const auto M = qmtest::Qm({"merge", A, Cut, (Dir / "m.pdf").string()});
  EXPECT_EQ(M.exitCode, 0) << M.err;
  EXPECT_NE(M.err.find("warning: '" + Cut + "' is damaged"), std::string::npos) << M.err;
}

// A row joined by MergeFiles calls, its second page from a cut file: the call that read it as
// repaired says so as saverow does, naming the input; the others say nothing.
TEST(QmtoolCall, MergeFilesSaysWhichInputWasReadAsRepaired) {
  qmtest::TempDir Dir;
  const std::string Whole = qmtest::FacadePdf(1);
  qmtest::WriteFile(Dir / "a.pdf", Whole);
  qmtest::WriteFile(Dir / "cut.pdf", Whole.substr(0, Whole.size() * 2 / 3));
  const std::string A = (Dir / "a.pdf").string(), Cut = (Dir / "cut.pdf").string();
  const std::string One = (Dir / "one.pdf").string(), Two = (Dir / "two.pdf").string();
  const fs::path Script = Dir / "calls.txt";
  qmtest::WriteFile(Script, "MergeFiles \"" + A + "\" \"" + Cut + "\" \"" + One + "\"\nMergeFiles \"" + One + "\" \"" +
                                A + "\" \"" + Two + "\"\n");
  const auto R = qmtest::Run({"/bin/sh", "-c", qmtest::QmTool() + " call - < '" + Script.string() + "'"});
  ASSERT_EQ(R.exitCode, 0) << R.err;
  const std::string Said = "{\"call\":\"MergeFiles\",\"result\":1,\"last_error\":0,\"repairs\":[\"second file ('" +
                           Cut + "'): '" + Cut + "' is damaged and was read as repaired: ";
  EXPECT_EQ(R.out.rfind("{\"load\":1,\"calls\":[" + Said, 0), 0u) << R.out;
  EXPECT_NE(R.out.find("index rebuilt by scanning the file"), std::string::npos) << R.out;
  EXPECT_NE(R.out.find("]},{\"call\":\"MergeFiles\",\"result\":1,\"last_error\":0}]}"), std::string::npos) << R.out;
  EXPECT_NE(qmtest::Qm({"info", Two}).out.find("\"pages\": 3,"), std::string::npos);
  EXPECT_EQ(qmtest::QpdfFileComplaint(One), "");
  EXPECT_EQ(qmtest::QpdfFileComplaint(Two), "");
}

// cutrow into a shared folder where another user planted a link at a page's name refuses the page
// with the reason, the link's and the folder's names, besides the error code; what the link leads
// to is untouched.
TEST(QmtoolRow, CutRowSaysWhyAPlantedLinkIsRefused) {
  QM_SKIP_UNLESS_ROOT("a link of another user's");
  const qmtest::TReachableFolder Dir;
  qmtest::WriteFile(Dir / "doc.pdf", qmtest::FacadePdf(2));
  // A folder as /tmp is: root's, everyone's to write, each user's files their own.
  const fs::path Shared = Dir / "shared", Victim = Dir / "victim.pdf", Planted = Shared / "page-00001.pdf";
  fs::create_directory(Shared);
  ASSERT_EQ(::chmod(Shared.c_str(), 01777), 0);
  qmtest::WriteFile(Victim, "precious");
  ASSERT_EQ(::chmod(Victim.c_str(), 0666), 0);
  fs::create_symlink(Victim, Planted);
  ASSERT_EQ(::lchown(Planted.c_str(), qmtest::PlanterUid(), qmtest::PlanterUid()), 0);
  const auto R = qmtest::Run(
      qmtest::AsUser(qmtest::kSaverUid, {qmtest::QmTool(), "cutrow", (Dir / "doc.pdf").string(), Shared.string()}));
  EXPECT_EQ(R.exitCode, 1);
  EXPECT_NE(R.err.find("page 1 cannot be extracted: cannot write '" + Planted.string() + "'"), std::string::npos)
      << R.err;
  EXPECT_NE(R.err.find("is a link another user made in the shared folder \"" + Shared.string() + "\""),
            std::string::npos)
      << R.err;
  EXPECT_NE(R.err.find("(error 402)"), std::string::npos) << R.err;
  EXPECT_EQ(qmtest::ReadFile(Victim), "precious");
  EXPECT_TRUE(fs::is_symlink(Planted));
}

TEST(QmtoolRow, UsageAndMissingFiles) {
  qmtest::TempDir Dir;
  EXPECT_EQ(qmtest::Qm({"cutrow", (Dir / "none.pdf").string(), Dir.path().string()}).exitCode, 2);
  EXPECT_EQ(qmtest::Qm({"cutrow"}).exitCode, 2);
  EXPECT_EQ(qmtest::Qm({"saverow", (Dir / "out.pdf").string()}).exitCode, 2);
  EXPECT_EQ(qmtest::Qm({"saverow", (Dir / "out.pdf").string(), (Dir / "none.pdf").string()}).exitCode, 2);
}

TEST(QmtoolCall, ScriptOfCallsOnANewDocument) {
  qmtest::TempDir Dir;
  const fs::path Script = Dir / "calls.txt";
  qmtest::WriteFile(Script,
                    "SetMeasurementUnits 2\nDrawBox 1 10 2 1 1\n# a comment\nSetTransparency 101\n"
                    "AddNoteAnnotation 104 \"A \\\"title\\\"\" 100 700 200 700 150 100 \"Text\" 1 0 0 1\n"
                    "SelectPage 2\n");
  const fs::path Out = Dir / "out.pdf";
  const auto R = qmtest::Run(
      {"/bin/sh", "-c", qmtest::QmTool() + " call --out '" + Out.string() + "' - < '" + Script.string() + "'"});
  ASSERT_EQ(R.exitCode, 0) << R.err;
  EXPECT_EQ(R.out,
            "{\"load\":1,\"calls\":[{\"call\":\"SetMeasurementUnits\",\"result\":1,\"last_error\":0},"
            "{\"call\":\"DrawBox\",\"result\":1,\"last_error\":0},{\"call\":\"SetTransparency\",\"result\":0,"
            "\"last_error\":0},{\"call\":\"AddNoteAnnotation\",\"result\":1,\"last_error\":0},"
            "{\"call\":\"SelectPage\",\"result\":0,\"last_error\":0}],\"saved\":1}\n");
  const std::string Pdf = qmtest::ReadFile(Out);
  EXPECT_NE(Pdf.find("title"), std::string::npos);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
  qmtest::WriteFile(Script, "DrawBox 1 2\n");
  EXPECT_EQ(qmtest::Run({"/bin/sh", "-c", qmtest::QmTool() + " call - < '" + Script.string() + "'"}).exitCode, 2);
  qmtest::WriteFile(Script, "Nothing\n");
  EXPECT_EQ(qmtest::Run({"/bin/sh", "-c", qmtest::QmTool() + " call - < '" + Script.string() + "'"}).exitCode, 2);
  EXPECT_EQ(qmtest::Qm({"call", (Dir / "none.pdf").string()}).exitCode, 2);
  // Numbers outside a parameter's range are refused as unparsable ones are, never cast.
  for (const char* Line : {"SelectPage 1e20\n", "SelectPage -3e9\n", "SelectPage nan\n", "SelectDocument 1e10\n",
                           "SetPageRotation inf\n"}) {
    qmtest::WriteFile(Script, Line);
    const auto Refused = qmtest::Run({"/bin/sh", "-c", qmtest::QmTool() + " call - < '" + Script.string() + "'"});
    EXPECT_EQ(Refused.exitCode, 2) << Line;
    EXPECT_NE(Refused.err.find("arguments of"), std::string::npos) << Line << Refused.err;
  }
  // A save that cannot write its file says so in last_error, and why in its message.
  const std::string Unwritable = (Dir / "no" / "such" / "out.pdf").string();
  qmtest::WriteFile(Script, "SaveToFile \"" + Unwritable + "\"\n");
  const auto Failed = qmtest::Run({"/bin/sh", "-c", qmtest::QmTool() + " call - < '" + Script.string() + "'"});
  ASSERT_EQ(Failed.exitCode, 0) << Failed.err;
  EXPECT_NE(Failed.out.find("{\"call\":\"SaveToFile\",\"result\":0,\"last_error\":403,\"message\":"
                            "\"Cannot create a temporary file beside \\\"" +
                            Unwritable + "\\\": No such file or directory\"}"),
            std::string::npos)
      << Failed.out;
}

TEST(QmtoolCall, FontsTextsAndImages) {
  qmtest::TempDir Dir;
  const fs::path Script = Dir / "calls.txt";
  const std::string Png = (qmtest::SourceDir() / "tests/data/goldens/button_normal.png").string();
  qmtest::WriteFile(Script,
                    "DrawText 72 700 \"Helvetica by default\"\nAddTrueTypeFont \"Arial\" 2\nSetTextSize 20\n"
                    "SetTextColor 0 0 1\nDrawText 72 650 \"Arial\"\nAddImageFromFile \"" +
                        Png +
                        "\" 2\nDrawImage 72 500 144 72\nAddImageFromFile \"none.png\" 2\n"
                        "AddStandardFont 14\n");
  const fs::path Out = Dir / "out.pdf";
  const auto R = qmtest::Run(
      {"/bin/sh", "-c", qmtest::QmTool() + " call --out '" + Out.string() + "' - < '" + Script.string() + "'"});
  ASSERT_EQ(R.exitCode, 0) << R.err;
  for (const char* Answer : {"{\"call\":\"DrawText\",\"result\":1", "{\"call\":\"SetTextSize\",\"result\":1",
                             "{\"call\":\"DrawImage\",\"result\":1", "{\"call\":\"AddStandardFont\",\"result\":0"})
    EXPECT_NE(R.out.find(Answer), std::string::npos) << Answer << "\n" << R.out;
  EXPECT_NE(R.out.find("\"saved\":1"), std::string::npos) << R.out;
  const std::string Pdf = qmtest::ReadFile(Out);
  EXPECT_NE(Pdf.find("/Subtype /Image"), std::string::npos);
  EXPECT_NE(Pdf.find("/BaseFont /Helvetica"), std::string::npos);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
}

}  // namespace
