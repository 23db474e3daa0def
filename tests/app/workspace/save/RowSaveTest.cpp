// A row's pages written without the window: joined by merges two at a time into a work file beside
// the target, which replaces the target only when complete; export names.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/workspace/save/RowSave.h"
#include "engine/core/direct/PageExtraction.h"
#include "platform/files/WorkFiles.h"
#include "tests/engine/api/FacadeFixtures.h"
#include "tests/support/PageRender.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TestSupport.h"

namespace qmtest {

namespace {

namespace fs = std::filesystem;

// The pages of a file as the workspace holds them: one-page PDF streams from one session.
struct TRow {
  std::vector<app::TPDFMemoryStream*> Pages;
  explicit TRow(const std::string& File, int32_t Count = 0) {
    engine::TPageExtractionSession Session;
    EXPECT_EQ(Session.Open(File, ""), 0);
    const int32_t N = Count > 0 ? Count : Session.GetPageCount();
    for (int32_t i = 1; i <= N; ++i) {
      auto* S = new app::TPDFMemoryStream;
      EXPECT_EQ(Session.ExtractPages(std::to_string(i), 0, *S), 0);
      S->SetPosition(0);
      Pages.push_back(S);
    }
  }
  ~TRow() {
    for (auto* S : Pages) app::TKQMemoryStream::Release(S);
  }
};

fs::path Manual() { return CorpusDir() / "pdf" / "real" / "debian-gnu-standards.pdf"; }

// Nothing but the target (or nothing at all) in the folder: no work file stays.
std::vector<std::string> FilesIn(const fs::path& Dir) {
  std::vector<std::string> Out;
  for (const auto& E : fs::directory_iterator(Dir)) Out.push_back(E.path().filename().string());
  std::sort(Out.begin(), Out.end());
  return Out;
}

}  // namespace

TEST(RowSave, JoinsPagesTwoAtATimeIntoTheTarget) {
  if (!fs::exists(Manual())) QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
  TempDir Dir;
  fs::create_directories(Dir / "work");
  fs::create_directories(Dir / "out");
  TRow Row(Manual().string(), 5);
  const std::string Source = ReadFile(Manual());
  struct {
    size_t Pages;
    int32_t Merges;
  } const Cases[] = {{1, 0}, {2, 1}, {3, 2}, {5, 4}};
  for (const auto& C : Cases) {
    const std::vector<app::TPDFMemoryStream*> Pages(Row.Pages.begin(), Row.Pages.begin() + std::ptrdiff_t(C.Pages));
    const std::string Target = (Dir / "out" / "doc.pdf").string();
    WriteFile(Target, "the old document");
    std::vector<int32_t> Seen;
    const app::TRowSaveResult R = app::SaveRowPDF(Pages, Target, (Dir / "work").string(), [&](int32_t P) {
      Seen.push_back(P);
      return true;
    });
    EXPECT_TRUE(R.Written);
    EXPECT_EQ(R.Merges, C.Merges);
    EXPECT_EQ(Seen.size(), C.Pages);
    EXPECT_EQ(FilesIn(Dir / "out"), std::vector<std::string>{"doc.pdf"});
    EXPECT_TRUE(FilesIn(Dir / "work").empty());
    EXPECT_EQ(qmtest::QpdfFileComplaint(Target), "") << C.Pages;
    if (HaveTool("pdftoppm")) {
      for (size_t i = 0; i < C.Pages; ++i)
        EXPECT_EQ(ComparePages(Source, int(i + 1), ReadFile(Target), int(i + 1), 20), "") << C.Pages << " " << i;
    }
  }
}

TEST(RowSave, CancelAndAFailedMergeLeaveTheTargetAndNoWorkFile) {
  if (!fs::exists(Manual())) QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
  TempDir Dir;
  fs::create_directories(Dir / "work");
  fs::create_directories(Dir / "out");
  TRow Row(Manual().string(), 4);
  const std::string Target = (Dir / "out" / "doc.pdf").string();
  WriteFile(Target, "the old document");
  // Cancel before the third page.
  const app::TRowSaveResult R =
      app::SaveRowPDF(Row.Pages, Target, (Dir / "work").string(), [](int32_t P) { return P < 3; });
  EXPECT_FALSE(R.Written);
  EXPECT_EQ(ReadFile(Target), "the old document");
  EXPECT_EQ(FilesIn(Dir / "out"), std::vector<std::string>{"doc.pdf"});
  EXPECT_TRUE(FilesIn(Dir / "work").empty());
  // A page whose stream is no PDF stops the save naming it.
  auto* Broken = new app::TPDFMemoryStream;
  Broken->WriteString("%PDF-1.4 and nothing of a document");
  std::vector<app::TPDFMemoryStream*> Pages = {Row.Pages[0], Row.Pages[1], Broken, Row.Pages[3]};
  try {
    app::SaveRowPDF(Pages, Target, (Dir / "work").string(), nullptr);
    ADD_FAILURE() << "the broken page was saved";
  } catch (const std::exception& E) {
    EXPECT_NE(std::string(E.what()).find("Page 3 could not be joined"), std::string::npos) << E.what();
  }
  app::TKQMemoryStream::Release(Broken);
  EXPECT_EQ(ReadFile(Target), "the old document");
  EXPECT_EQ(FilesIn(Dir / "out"), std::vector<std::string>{"doc.pdf"});
  EXPECT_TRUE(FilesIn(Dir / "work").empty());
  // A folder that cannot be written to names the target.
  try {
    app::SaveRowPDF({Row.Pages[0]}, (Dir / "missing" / "doc.pdf").string(), (Dir / "work").string(), nullptr);
    ADD_FAILURE() << "a file was written into a missing folder";
  } catch (const std::exception& E) {
    const std::string M = E.what();
    EXPECT_NE(M.find("No such file or directory"), std::string::npos) << M;
    EXPECT_NE(M.find((Dir / "missing").string()), std::string::npos) << M;
  }
}

// A page whose PDF is damaged (a cut file: the reader rebuilds its index and may take shorter
// streams) is not joined silently: the save stops naming the page and the reader's repair, and the
// old target stays.
TEST(RowSave, ADamagedPageIsNotJoinedWithoutAWord) {
  TempDir Dir;
  fs::create_directories(Dir / "work");
  const std::string Whole = FacadePdf(1);
  std::vector<app::TPDFMemoryStream*> Pages;
  for (int i = 0; i < 4; ++i) {
    auto* S = new app::TPDFMemoryStream;
    S->WriteString(i == 2 ? Whole.substr(0, Whole.size() * 2 / 3) : Whole);
    S->SetPosition(0);
    Pages.push_back(S);
  }
  const std::string Target = (Dir / "doc.pdf").string();
  WriteFile(Target, "the old document");
  try {
    app::SaveRowPDF(Pages, Target, (Dir / "work").string(), nullptr);
    ADD_FAILURE() << "the damaged page was joined";
  } catch (const std::exception& E) {
    const std::string M = E.what();
    EXPECT_EQ(M.rfind("Page 3 is damaged and was not joined", 0), 0u) << M;
    EXPECT_NE(M.find("index rebuilt by scanning the file"), std::string::npos) << M;
    EXPECT_NE(M.find("is unchanged"), std::string::npos) << M;
  }
  EXPECT_EQ(ReadFile(Target), "the old document");
  EXPECT_EQ(FilesIn(Dir.path()), (std::vector<std::string>{"doc.pdf", "work"}));
  EXPECT_TRUE(FilesIn(Dir / "work").empty());
  // The same row without the damage is written whole.
  Pages[2]->SetSize(0);
  Pages[2]->WriteString(Whole);
  Pages[2]->SetPosition(0);
  EXPECT_TRUE(app::SaveRowPDF(Pages, Target, (Dir / "work").string(), nullptr).Written);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Target), "");
  // A work file a killed save of another target left in the folder goes with this save (nobody
  // holds it); the user's files that only look alike stay, whatever their endings and numbers,
  // and so do the work files of earlier versions, which were named as a user may name a file.
  const pid_t Gone = ::fork();
  if (Gone == 0) ::_exit(0);
  ::waitpid(Gone, nullptr, 0);
  const std::vector<std::string> Kept = {"doc.pdf",
                                         "minutes~99999~tmp.txt",
                                         "notes~December2026~tmp.pdf",
                                         "notes~tmp.pdf",
                                         "other~Xq3v9TbL0wZe~tmp.pdf",
                                         "report~" + std::to_string(Gone) + "~tmp.pdf",
                                         "scan~Invoice00042~tmp.pdf",
                                         "thesis~31999~tmp.docx",
                                         "work"};
  for (const std::string& Name : Kept)
    if (Name != "doc.pdf" && Name != "work") WriteFile(Dir / Name, "the user's own");
  WriteFile(Dir / ".other~quillmark~Xq3v9TbL0wZe.pdf", "left by a killed save");
  EXPECT_TRUE(app::SaveRowPDF(Pages, Target, (Dir / "work").string(), nullptr).Written);
  EXPECT_EQ(FilesIn(Dir.path()), Kept);
  for (auto* S : Pages) app::TKQMemoryStream::Release(S);
}

// A one-page PDF of an inch square, quick to draw at 300 dpi.
std::string SmallPage(int I) {
  const std::string Draw = std::to_string(10 + 10 * I) + " 10 40 40 re f";
  return PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>",
                         "<< /Length " + std::to_string(Draw.size()) + " >>\nstream\n" + Draw + "\nendstream"});
}

// A save into a folder every user may write to, such as the system's temp folder, where another
// user planted links to the saver's own file at every name the save could foresee: the names the
// saves took once (the fixed collection files, the process-id names beside the target) and the
// replacing writer's. The save writes under names of its own, no link is opened, and of the saver's
// files only the targets change.
TEST(RowSave, LinksAnotherUserPlantedInASharedFolderAreNeverFollowed) {
  const TReachableFolder Dir;
  const TSharedFolder Shared(Dir);
  const fs::path Own = Dir / "own", Victim = Own / "thesis.pdf";
  fs::create_directory(Own);
  WriteFile(Victim, "precious");
  if (CanActAsOtherUsers()) {
    ASSERT_EQ(::chown(Own.c_str(), kSaverUid, kSaverUid), 0);
    ASSERT_EQ(::chown(Victim.c_str(), kSaverUid, kSaverUid), 0);
  }
  std::vector<app::TPDFMemoryStream*> Pages;
  for (int I = 0; I < 3; ++I) {
    Pages.push_back(new app::TPDFMemoryStream);
    Pages.back()->WriteString(SmallPage(I));
    Pages.back()->SetPosition(0);
  }
  std::vector<std::string> Planted;
  const int Code = RunAsUser(
      kSaverUid,
      [&] {
        try {
          if (!app::SaveRowPDF(Pages, (Shared / "doc.pdf").string(), Shared.path().string(), nullptr).Written) return 2;
          const std::vector<app::TPDFMemoryStream*> Two(Pages.begin(), Pages.begin() + 2);
          if (!app::ExportRowPictures(Two, (Shared / "pic.png").string(), 2, nullptr) ||
              !app::ExportRowPictures(Two, (Shared / "pages.tif").string(), 5, nullptr))
            return 3;
        } catch (const std::exception& E) {
          std::fprintf(stderr, "%s\n", E.what());
          return 1;
        }
        return 0;
      },
      [&] {
        const std::string Pid = std::to_string(::getpid());
        std::vector<std::string> Names = {"~Coll_Temp.pdf",
                                          "~Out_Temp.pdf",
                                          "~Coll_Temp.tif",
                                          "doc~" + Pid + "~tmp.pdf",
                                          "pic_00000~" + Pid + "~tmp.png",
                                          "pic_00001~" + Pid + "~tmp.png",
                                          "pages~" + Pid + "~tmp.tif"};
        for (const char* Target : {"doc.pdf", "pic_00000.png", "pic_00001.png", "pages.tif"})
          for (int Slot = 0; Slot < 16; ++Slot) Names.push_back(qmtest::DotTmpName(Shared / Target, Slot));
        for (const std::string& Name : Names)
          if (!Shared.PlantLink(Name, Victim)) ::_exit(4);
      });
  for (auto* S : Pages) app::TKQMemoryStream::Release(S);
  EXPECT_EQ(Code, 0) << "the save failed";
  EXPECT_EQ(ReadFile(Victim), "precious");
  int Links = 0;
  for (const auto& E : fs::directory_iterator(Shared.path())) {
    const std::string Name = E.path().filename().string();
    if (fs::is_symlink(E.symlink_status())) {
      ++Links;
      EXPECT_EQ(fs::read_symlink(E.path()), Victim) << Name;
    } else {
      EXPECT_TRUE(Name == "doc.pdf" || Name == "pic_00000.png" || Name == "pic_00001.png" || Name == "pages.tif")
          << Name << " was left";
    }
  }
  EXPECT_EQ(Links, 7 + 4 * 16);
  if (HaveTool("qpdf")) {
    EXPECT_EQ(qmtest::QpdfFileComplaint(Shared / "doc.pdf"), "");
    EXPECT_EQ(qmtest::Run({"qpdf", "--show-npages", (Shared / "doc.pdf").string()}).out, "3\n");
  }
  if (HaveTool("tiffinfo")) {
    EXPECT_EQ(qmtest::Run({"tiffinfo", (Shared / "pages.tif").string()}).exitCode, 0);
  }
}

mode_t ModeOf(const fs::path& File) {
  struct stat St {};
  return ::stat(File.c_str(), &St) == 0 ? St.st_mode & 07777 : mode_t(-1);
}

// Rows of SmallPage pages, released with the row.
struct TSmallRow {
  std::vector<app::TPDFMemoryStream*> Pages;
  explicit TSmallRow(int Count) {
    for (int I = 0; I < Count; ++I) {
      Pages.push_back(new app::TPDFMemoryStream);
      Pages.back()->WriteString(SmallPage(I));
      Pages.back()->SetPosition(0);
    }
  }
  ~TSmallRow() {
    for (auto* S : Pages) app::TKQMemoryStream::Release(S);
  }
};

// A private document saved into folders another user may enter: midway through the save, every
// file in them (the work files beside the target and in the work folder, the target) is its
// owner's alone and another user's open of it is refused; the saved document stays private, and a
// new one gets a new file's mode.
TEST(RowSave, APrivateDocumentsFilesAreItsOwnersAloneWhileItIsSaved) {
  const TReachableFolder Dir;
  fs::create_directories(Dir / "work");
  ASSERT_EQ(::chmod((Dir / "work").c_str(), 0755), 0);
  const fs::path Target = Dir / "doc.pdf", Open = Dir / "open.pdf";
  WriteFile(Target, "the old document");
  ASSERT_EQ(::chmod(Target.c_str(), 0600), 0);
  WriteFile(Open, "anyone's");
  ASSERT_EQ(::chmod(Open.c_str(), 0644), 0);
  const bool OtherUser = CanActAsOtherUsers();
  if (OtherUser) {
    ASSERT_EQ(OpenedForReadingAs(PlanterUid(), {Open}), "open.pdf: ok\n");
  }
  TSmallRow Row(5);
  std::vector<fs::path> Seen;
  std::string Modes, Opened, Refused;
  ASSERT_TRUE(app::SaveRowPDF(Row.Pages, Target.string(), (Dir / "work").string(), [&](int32_t Page) {
                if (Page != 4) return true;
                for (const fs::path& Folder : {Dir.path(), Dir / "work"})
                  for (const auto& E : fs::directory_iterator(Folder))
                    if (E.is_regular_file() && E.path() != Open) Seen.push_back(E.path());
                for (const fs::path& F : Seen) Modes += F.filename().string() + " " + std::to_string(ModeOf(F)) + "\n";
                if (OtherUser) {
                  Opened = OpenedForReadingAs(PlanterUid(), Seen);
                  Refused = EveryOpenRefused(Seen);
                }
                return true;
              }).Written);
  // The target and the two work files, one beside it.
  ASSERT_EQ(Seen.size(), 3u) << Modes;
  EXPECT_EQ(std::count_if(Seen.begin(), Seen.end(),
                          [&](const fs::path& F) { return platform::IsWorkFileName(F.filename().string()); }),
            2)
      << Modes;
  std::string Private;
  for (const fs::path& F : Seen) Private += F.filename().string() + " " + std::to_string(0600) + "\n";
  EXPECT_EQ(Modes, Private);
  EXPECT_EQ(Opened, Refused);
  EXPECT_EQ(ModeOf(Target), 0600u);
  EXPECT_EQ(QpdfFileComplaint(Target), "");
  EXPECT_EQ(FilesIn(Dir.path()), (std::vector<std::string>{"doc.pdf", "open.pdf", "work"}));
  EXPECT_TRUE(FilesIn(Dir / "work").empty());

  const mode_t Mask = ::umask(022);
  ::umask(Mask);
  ASSERT_TRUE(app::SaveRowPDF(Row.Pages, (Dir / "new.pdf").string(), (Dir / "work").string(), nullptr).Written);
  EXPECT_EQ(ModeOf(Dir / "new.pdf"), 0666 & ~Mask);
}

// A disk that fills while a row is saved, in the middle of the merges that extend the output (a
// file size limit stands in for it): the save stops naming the page and the system's reason, and
// the old target stays.
TEST(RowSave, ADiskThatFillsMidwaySaysWhyAndLeavesTheTarget) {
  TempDir Dir;
  fs::create_directories(Dir / "work");
  const fs::path Target = Dir / "doc.pdf";
  WriteFile(Target, "the old document");
  TSmallRow Row(12);
  const TChildAnswer R = AnswerAsUser(::geteuid(), [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    try {
      app::SaveRowPDF(Row.Pages, Target.string(), (Dir / "work").string(), [&](int32_t Page) {
        // From the seventh page on, merges extend the output: no file may grow past what it holds.
        if (Page == 7) {
          std::uintmax_t Largest = 0;
          for (const fs::path& Folder : {Dir.path(), Dir / "work"})
            for (const auto& E : fs::directory_iterator(Folder))
              if (E.is_regular_file()) Largest = std::max(Largest, E.file_size());
          const rlimit Limit{rlim_t(Largest), rlim_t(Largest)};
          ::setrlimit(RLIMIT_FSIZE, &Limit);
        }
        return true;
      });
    } catch (const std::exception& E) {
      return std::string(E.what());
    }
    return std::string("saved");
  });
  EXPECT_EQ(R.Code, 0) << R.Answer;
  EXPECT_EQ(R.Answer.rfind("Page 7 could not be joined to the document: ", 0), 0u) << R.Answer;
  EXPECT_NE(R.Answer.find("cannot extend"), std::string::npos) << R.Answer;
  EXPECT_NE(R.Answer.find(std::strerror(EFBIG)), std::string::npos) << R.Answer;
  EXPECT_NE(R.Answer.find("\"" + Target.string() + "\" is unchanged"), std::string::npos) << R.Answer;
  EXPECT_EQ(ReadFile(Target), "the old document");
  EXPECT_EQ(FilesIn(Dir.path()), (std::vector<std::string>{"doc.pdf", "work"}));
  EXPECT_TRUE(FilesIn(Dir / "work").empty());
}

// The whole manual saved again: near its size, and the save writes at most three times what it
// keeps (its pages hold some sixteen times the result between them, each with the fonts it uses).
TEST(RowSave, AnUnchangedRealDocumentStaysNearItsSizeAndIsWrittenAboutTwice) {
  if (!fs::exists(Manual())) QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
  TempDir Dir;
  TRow Row(Manual().string());
  const std::string Target = (Dir / "whole.pdf").string();
  const app::TRowSaveResult R = app::SaveRowPDF(Row.Pages, Target, Dir.path().string(), nullptr);
  ASSERT_TRUE(R.Written);
  EXPECT_LE(fs::file_size(Target), fs::file_size(Manual()) * 3 / 2);
  const auto Size = int64_t(fs::file_size(Target));
  int64_t PageBytes = 0;
  for (app::TPDFMemoryStream* Page : Row.Pages) PageBytes += Page->Size();
  EXPECT_GT(PageBytes, 6 * Size);
  EXPECT_EQ(R.Extended, 87);  // all merges after the first two extend their output
  EXPECT_GE(R.BytesWritten, Size);
  EXPECT_LE(R.BytesWritten, 3 * Size);
  if (HaveTool("qpdf")) {
    EXPECT_EQ(qmtest::QpdfFileComplaint(Target), "");
    EXPECT_EQ(qmtest::Run({"qpdf", "--show-npages", Target}).out, "90\n");
  }
}

TEST(RowSave, ExportNamesNumberPagesFromZero) {
  struct {
    const char* Name;
    uint8_t Kind;
    int32_t Pages;
    std::vector<std::string> Names;
  } const Cases[] = {
      {"/a/out.png", 2, 1, {"/a/out.png"}},
      {"/a/out.png", 2, 2, {"/a/out_00000.png", "/a/out_00001.png"}},
      {"/a/b.c/out.jpg", 3, 2, {"/a/b.c/out_00000.jpg", "/a/b.c/out_00001.jpg"}},
      {"/a/out.tif", 5, 3, {"/a/out.tif"}},
      {"/a/out.tif", 4, 2, {"/a/out_00000.tif", "/a/out_00001.tif"}},
  };
  for (const auto& C : Cases) EXPECT_EQ(app::ExportFileNames(C.Name, C.Kind, C.Pages), C.Names) << C.Name;
}

}  // namespace qmtest
