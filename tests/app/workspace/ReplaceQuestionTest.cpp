// The save dialogs complete the name typed: Save As adds the extension of the filter chosen, and an
// export of several pages writes numbered files NAME_00000... beside it; the Save of an untitled row
// (and Yes on closing one) adds ".pdf". Whatever the road, the files asked about before anything is
// replaced are the files written: No leaves them as they were and the dialog open, Yes replaces them.
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/workspace/WindowFixture.h"

namespace qmtest {

namespace {

namespace fs = std::filesystem;

// Pages an inch square, each with a box where its number says: quick to render at 300 dpi.
std::string InchPagesPdf(int Pages) {
  std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string Kids;
  for (int I = 0; I < Pages; ++I) {
    const int Page = int(Objects.size()) + 1;
    const std::string Draw = std::to_string(4 + 8 * I) + " 4 8 8 re f";
    Objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents " + std::to_string(Page + 1) +
                      " 0 R >>");
    Objects.push_back("<< /Length " + std::to_string(Draw.size()) + " >>\nstream\n" + Draw + "\nendstream");
    Kids += std::to_string(Page) + " 0 R ";
  }
  Objects[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Pages) + " >>";
  return PdfFromObjects(Objects);
}

// Whether Data begins as a file of its kind (its extension) does.
bool OfKind(const std::string& Data, const std::string& Kind) {
  const auto Begins = [&Data](const std::string& Magic) { return Data.compare(0, Magic.size(), Magic) == 0; };
  if (Kind == "pdf") return Begins("%PDF-");
  if (Kind == "bmp") return Begins("BM");
  if (Kind == "png") return Begins("\x89PNG");
  if (Kind == "jpg") return Begins("\xFF\xD8\xFF");
  return Begins(std::string("II*\0", 4)) || Begins(std::string("MM\0*", 4));
}

std::string Question(const std::string& Name) { return Name + " already exists.\nDo you want to replace it?"; }

class ReplaceQuestionTest : public MainWindowTest {
 protected:
  // Old versions of Names in the test's folder, each with a text of its own.
  void WriteOld(const std::vector<std::string>& Names) {
    for (const std::string& N : Names) WriteFile(dir / N, "the old " + N);
  }
  // True when every one of Names still holds its old version.
  ::testing::AssertionResult Untouched(const std::vector<std::string>& Names) {
    for (const std::string& N : Names)
      if (ReadFile(dir / N) != "the old " + N) return ::testing::AssertionFailure() << N << " changed";
    return ::testing::AssertionSuccess();
  }
  app::TKQLiner* Row(size_t I) { return Window->Support->Rows().at(I); }
  // The page count pdfinfo reads; -1 when it reads none.
  int32_t PageCount(const fs::path& File) {
    const RunResult R = qmtest::Run({"pdfinfo", File.string()});
    const size_t At = R.out.find("Pages:");
    return At == std::string::npos ? -1 : std::atoi(R.out.c_str() + At + 6);
  }
};

}  // namespace

// Save As of a row of two pages, each kind of export, with the name typed without its extension (or
// with it): the question names the files written that exist, and only those.
TEST_F(ReplaceQuestionTest, SaveAsAsksAboutTheFilesItWritesInEveryKind) {
  const std::string Doc = (dir / "doc.pdf").string();
  WriteFile(Doc, InchPagesPdf(2));
  OpenFiles({Doc});
  ASSERT_EQ(Window->Support->Rows().size(), 1u);
  const struct {
    int32_t Filter;
    std::string Typed;
    std::vector<std::string> Existing, Written;
    std::string Asked;
  } Cases[] = {
      {0, "first", {"first.pdf"}, {"first.pdf"}, Question("first.pdf")},
      {0, "second.pdf", {"second.pdf"}, {"second.pdf"}, Question("second.pdf")},
      {1,
       "pic",
       {"pic_00000.bmp", "pic_00001.bmp"},
       {"pic_00000.bmp", "pic_00001.bmp"},
       "2 files already exist: pic_00000.bmp, pic_00001.bmp.\nDo you want to replace them?"},
      {2, "pic", {"pic_00001.png"}, {"pic_00000.png", "pic_00001.png"}, Question("pic_00001.png")},
      {0, "pic.png", {"pic_00000.png"}, {"pic_00000.png", "pic_00001.png"}, Question("pic_00000.png")},
      {3,
       "pic",
       {"pic_00000.jpg", "pic_00001.jpg"},
       {"pic_00000.jpg", "pic_00001.jpg"},
       "2 files already exist: pic_00000.jpg, pic_00001.jpg.\nDo you want to replace them?"},
      {4, "pic", {"pic_00000.tif"}, {"pic_00000.tif", "pic_00001.tif"}, Question("pic_00000.tif")},
      {5, "pic", {"pic.tif"}, {"pic.tif"}, Question("pic.tif")},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Typed + " filter " + std::to_string(C.Filter));
    for (const auto& E : fs::directory_iterator(dir.path()))
      if (E.path().filename().string().rfind("pic", 0) == 0) fs::remove(E.path());
    WriteOld(C.Existing);
    // No: the dialog stays open over the files as they were, and nothing is written.
    Messages.clear();
    AnswerNextFileDialog(dir.path().string(), C.Typed, C.Filter, QMessageBox::No);
    QTest::mouseClick(Row(0)->SaveAsButton, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Answered.Dialogs, 1);
    EXPECT_EQ(Answered.Questions, std::vector<std::string>{C.Asked});
    EXPECT_TRUE(Answered.LeftOpen);
    EXPECT_TRUE(Untouched(C.Existing));
    for (const std::string& W : C.Written) {
      if (std::find(C.Existing.begin(), C.Existing.end(), W) == C.Existing.end()) {
        EXPECT_FALSE(fs::exists(dir / W)) << W;
      }
    }
    // Yes: every file is written, the ones asked about replaced.
    AnswerNextFileDialog(dir.path().string(), C.Typed, C.Filter, QMessageBox::Yes);
    QTest::mouseClick(Row(0)->SaveAsButton, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Answered.Questions, std::vector<std::string>{C.Asked});
    EXPECT_FALSE(Answered.LeftOpen);
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    for (const std::string& W : C.Written) {
      const std::string Kind = fs::path(W).extension().string().substr(1);
      EXPECT_TRUE(OfKind(ReadFile(dir / W), Kind)) << W;
      if (Kind == "pdf") {
        EXPECT_EQ(QpdfFileComplaint(dir / W), "");
        EXPECT_EQ(PageCount(dir / W), 2);
      }
    }
  }
  // A PDF saved as names the row; pictures leave its name.
  EXPECT_EQ(Row(0)->FileName, (dir / "second.pdf").string());
  EXPECT_EQ(ReadFile(Doc), InchPagesPdf(2));
}

// The Save icon of a row split off (untitled), and Yes on closing another, save under the typed name
// with ".pdf" added: the file of that name is asked about; No keeps the row and the file, Yes replaces
// the file with the row's pages.
TEST_F(ReplaceQuestionTest, AnUntitledRowsSaveAndCloseAskAboutTheNameWritten) {
  const std::string Doc = (dir / "doc.pdf").string();
  WriteFile(Doc, InchPagesPdf(4));
  OpenFiles({Doc});
  ASSERT_EQ(Window->Support->Rows().size(), 1u);
  // Broken off at page 4, then at page 2: rows of page 4 and of pages 2-3, both untitled.
  Answer = platform::ui::mrYes;
  BreakOffAt(Row(0), 4);
  BreakOffAt(Row(0), 2);
  ASSERT_EQ(Window->Support->Rows().size(), 3u);
  app::TKQLiner* Saved = Row(1);
  app::TKQLiner* Closed = Row(2);
  ASSERT_TRUE(Saved->Untitled && Closed->Untitled);
  ASSERT_TRUE(Saved->HasChangesToSave() && Closed->HasChangesToSave());
  ASSERT_EQ(Saved->Strip->Count() + Closed->Strip->Count(), 3);
  const int32_t SavedPages = Saved->Strip->Count(), ClosedPages = Closed->Strip->Count();
  WriteOld({"victim.pdf", "other.pdf"});
  const fs::path Victim = dir / "victim.pdf", Other = dir / "other.pdf";

  // The Save icon.
  AnswerNextFileDialog(dir.path().string(), "victim", 0, QMessageBox::No);
  Messages.clear();
  QTest::mouseClick(Saved->SaveButton, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Answered.Questions, std::vector<std::string>{Question("victim.pdf")});
  EXPECT_TRUE(Answered.LeftOpen);
  EXPECT_TRUE(Untouched({"victim.pdf"}));
  EXPECT_TRUE(Saved->Untitled);
  EXPECT_TRUE(Saved->Modified);
  AnswerNextFileDialog(dir.path().string(), "victim", 0, QMessageBox::Yes);
  QTest::mouseClick(Saved->SaveButton, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Answered.Questions, std::vector<std::string>{Question("victim.pdf")});
  EXPECT_FALSE(Answered.LeftOpen);
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_FALSE(Saved->Untitled);
  EXPECT_EQ(Saved->FileName, Victim.string());
  EXPECT_EQ(QpdfFileComplaint(Victim), "");
  EXPECT_EQ(PageCount(Victim), SavedPages);

  // Yes on closing the other: the question about its changes (the program's box, answered Yes),
  // then the dialog.
  AnswerNextFileDialog(dir.path().string(), "other", 0, QMessageBox::No);
  Messages.clear();
  QTest::mouseClick(Closed->CloseButton, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Messages.size(), 1u) << "the question about the row's changes";
  EXPECT_EQ(Answered.Questions, std::vector<std::string>{Question("other.pdf")});
  EXPECT_TRUE(Answered.LeftOpen);
  EXPECT_TRUE(Untouched({"other.pdf"}));
  ASSERT_EQ(Window->Support->Rows().size(), 3u) << "a row whose save was refused stays";
  AnswerNextFileDialog(dir.path().string(), "other", 0, QMessageBox::Yes);
  QTest::mouseClick(Closed->CloseButton, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Answered.Questions, std::vector<std::string>{Question("other.pdf")});
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Window->Support->Rows().size(), 2u);
  EXPECT_EQ(QpdfFileComplaint(Other), "");
  EXPECT_EQ(PageCount(Other), ClosedPages);
  EXPECT_EQ(ReadFile(Doc), InchPagesPdf(4));
}

}  // namespace qmtest
