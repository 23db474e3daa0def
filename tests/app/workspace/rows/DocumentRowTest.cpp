// Documents named on the command line open as rows of thumbnails in the real window; files that do
// not open give their message and no row.
#include <QApplication>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "app/workspace/pages/PageLoader.h"
#include "engine/core/direct/PageExtraction.h"
#include "platform/files/InPlaceWrite.h"
#include "platform/files/KeptVersions.h"
#include "tests/app/workspace/WindowFixture.h"
#include "tests/support/KeptCopies.h"

namespace qmtest {

namespace {

std::filesystem::path CorpusPdf(const std::string& Name) { return CorpusDir() / "pdf" / Name; }

}  // namespace

TEST_F(MainWindowTest, FilesThatDoNotOpenGiveTheirMessageAndNoRow) {
  const std::string EmptyPassword = CorpusPdf("encrypted/opf-simple-password-copy.pdf").string();
  const std::string WithPassword = CorpusPdf("encrypted/pdfium-encrypted.pdf").string();
  if (!std::filesystem::exists(EmptyPassword) || !std::filesystem::exists(WithPassword))
    QM_SKIP_CORPUS("pdf/encrypted");
  const std::string Garbage = (dir / "not a pdf.pdf").string();
  std::ofstream(Garbage) << "this is no PDF file at all\n";
  const std::string Picture = (dir / "b.png").string();
  std::ofstream(Picture) << "png";
  const std::string Missing = (dir / "missing.pdf").string();
  struct {
    std::string File;
    std::string Message;
    size_t Rows;
  } const Cases[] = {
      {EmptyPassword, "This document is encrypted and it can't be loaded.(opf-simple-password-copy.pdf)", 0},
      {WithPassword,
       "Can not process document (OnDropLoad pdf).\r\n" + WithPassword + "\r\n'" + WithPassword +
           "' is encrypted and cannot be opened without its password",
       0},
      {Garbage,
       "Can not process document (OnDropLoad pdf).\r\n" + Garbage + "\r\n\"" + Garbage +
           "\" is not a PDF file: no PDF header in its first 1024 bytes",
       0},
      {Missing, "Invalid file name (OnDropLoad pdf).\r\n" + Missing, 0},
      // A picture that is none gets its untitled row, empty.
      {Picture, "[TPDFSimple.CreatePageFromImage]..Can not handle \"" + Picture + "\" image format.", 1},
  };
  for (const auto& C : Cases) {
    Messages.clear();
    Open({C.File});
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Messages.empty(); }, qmtest::Patience(60000))) << C.File;
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Messages, std::vector<std::string>{C.Message});
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(Window->Support->Rows().size(), C.Rows) << C.File;
    if (C.Rows) {
      EXPECT_TRUE(Window->Support->Rows()[0]->Untitled);
      EXPECT_EQ(Window->Support->Rows()[0]->Strip->Count(), 0);
    }
    Window.reset();
  }
}

// A save through a symbolic link into a file with a second hard link elsewhere, stopped inside its
// write in place: the row loaded by each name of the file names the copy and says the file may be
// part written; once a later save of the file ended, it names the copy as an older version.
TEST_F(MainWindowTest, EveryNameOfAFileLoadsWithTheCopyOfASaveThatDidNotEndNamedAsWhatItIs) {
  TThreeNames F;
  F.Make(PdfOfTwoPages("old"));
  ASSERT_NE(SaveBytesThrough(F.Link, PdfOfTwoPages("new"), EIO, 1), "");
  const std::vector<std::string> Copies = F.CopiesBeside();
  ASSERT_EQ(Copies.size(), 1u);
  for (const bool Later : {false, true}) {
    if (Later) {
      // A second save stopped after its whole version was written: the save that ends next takes
      // its copy, which holds what the file held before it, and keeps the first.
      ASSERT_NE(SaveBytesThrough(F.Link, PdfOfTwoPages("second"), EIO, 1), "");
      ASSERT_EQ(SaveBytesThrough(F.Other, PdfOfTwoPages("later")), "");
      ASSERT_EQ(F.CopiesBeside(), Copies);
    }
    for (const std::filesystem::path& Name : F.Names()) {
      Window.reset();
      Messages.clear();
      Open({Name.string()});
      ASSERT_TRUE(QTest::qWaitFor([this] { return !Messages.empty(); }, qmtest::Patience(60000))) << Name;
      ASSERT_TRUE(WaitIdle());
      ASSERT_EQ(Window->Support->Rows().size(), 1u) << Name;
      ASSERT_EQ(Messages.size(), 1u) << Name;
      const std::string& Said = Messages[0];
      EXPECT_NE(Said.find("\"" + Copies[0] + "\""), std::string::npos) << Said;
      if (!Later) {
        EXPECT_NE(Said.find("A save into \"" + Name.string() + "\" did not end, and the file may be part written."),
                  std::string::npos)
            << Said;
      } else {
        EXPECT_EQ(Said.find("may be part written"), std::string::npos) << Said;
        EXPECT_NE(Said.find("An earlier save into \"" + Name.string() + "\" did not end."), std::string::npos) << Said;
        EXPECT_NE(Said.find("the file was saved whole after it, so that copy is an older version."), std::string::npos)
            << Said;
      }
    }
  }
}

}  // namespace qmtest

namespace qmtest {

namespace {

// A cell's picture shows something besides black.
bool ShowsPage(const app::TKQThumbnail& T) {
  const QImage Picture = T.Picture();
  if (Picture.width() != 160 || Picture.height() != 160) return false;
  for (int y = 0; y < 160; y += 4)
    for (int x = 0; x < 160; x += 4)
      if (Picture.pixel(x, y) != qRgb(0, 0, 0)) return true;
  return false;
}

class RealDocumentTest : public MainWindowTest {
 protected:
  // A copy of the 90-page manual, opened from the command line.
  void OpenManual() {
    const std::filesystem::path Source = CorpusPdf("real/debian-gnu-standards.pdf");
    if (!std::filesystem::exists(Source)) QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
    Copy = (dir / "debian standards.pdf").string();
    qmtest::CopyFixture(Source, Copy);
    Open({Copy});
    ASSERT_TRUE(QTest::qWaitFor([this] { return Window->Support->Rows().size() == 1; }, qmtest::Patience(60000)));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Window->Support->Rows().size(), 1u);
    Row = Window->Support->Rows()[0];
    Strip = Row->Strip;
  }
  // Clicks page N (from 1) of the strip as the user does, with the keys held.
  void ClickPage(int32_t N, Qt::KeyboardModifiers Keys = Qt::NoModifier) {
    Strip->ScrollIntoView(N - 1);
    const int32_t X = (N - 1) * app::TKQCollection::kCellWidth - Strip->ScrollPosition() + 80;
    QTest::mouseClick(Strip, Qt::LeftButton, Keys, QPoint(X, 80));
  }
  std::vector<int32_t> Selected() const {
    std::vector<int32_t> Pages;
    for (int32_t i = 0; i < Strip->Count(); ++i)
      if (Strip->Thumbnail(i)->Selected) Pages.push_back(Strip->Thumbnail(i)->PageNumber);
    return Pages;
  }
  std::string Copy;
  app::TKQLiner* Row = nullptr;
  app::TKQCollection* Strip = nullptr;
};

}  // namespace

TEST_F(RealDocumentTest, OpensEveryPageAsAThumbnailInPageOrder) {
  std::vector<std::pair<int32_t, int32_t>> Progress;
  Messages.clear();
  OpenManual();
  if (IsSkipped()) return;
  EXPECT_TRUE(Messages.empty());
  ASSERT_EQ(Strip->Count(), 90);
  EXPECT_EQ(Row->CaptionLabel->Caption, "debian standards.pdf (90 pages)");
  // The caption stands on the header's bottom line, whole.
  EXPECT_GE(Row->CaptionLabel->y(), 0);
  EXPECT_EQ(Row->CaptionLabel->y() + Row->CaptionLabel->height(), 24);
  EXPECT_EQ(Window->Support->CurrentLiner, Row);
  for (int32_t i = 0; i < 90; ++i) {
    const app::TKQThumbnail& T = *Strip->Thumbnail(i);
    EXPECT_EQ(T.PageNumber, i + 1);
    EXPECT_EQ(T.Name, Row->objectName().toStdString() + "_Coll_Thb_" + std::to_string(i + 1));
    EXPECT_TRUE(ShowsPage(T)) << "page " << i + 1;
  }
  // A Letter page fills the picture's height, centred between black margins.
  const QImage First = Strip->Thumbnail(0)->Picture();
  EXPECT_EQ(First.pixel(5, 80), qRgb(0, 0, 0));
  EXPECT_EQ(First.pixel(154, 80), qRgb(0, 0, 0));
  EXPECT_EQ(Strip->ScrollPosition(), 0);
  EXPECT_FALSE(Window->PnProc->isVisible());
}

TEST_F(RealDocumentTest, CancelDuringTheLoadLeavesNoRow) {
  const std::filesystem::path Source = CorpusPdf("real/debian-gnu-standards.pdf");
  if (!std::filesystem::exists(Source)) QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
  Open({Source.string()});
  // The user presses Cancel once the third page shows.
  app::TKQProgressEvent Shown = Window->Support->OnProgress;
  int32_t Last = 0;
  Window->Support->OnProgress = [&](QObject* Sender, bool* Cancel, int32_t Count, int32_t Position) {
    if (Position == 3) Window->BtCancelClick();
    Last = Position;
    Shown(Sender, Cancel, Count, Position);
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return Last >= 3; }, qmtest::Patience(60000)));
  ASSERT_TRUE(WaitIdle());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Last, 3);
  EXPECT_TRUE(Window->Support->Rows().empty());
  EXPECT_TRUE(Messages.empty());
}

// A long load cancelled while its workers render: while the workspace is busy its handlers stay
// shut (a click or a key on the strip, the New tool) and what stays live is the strip's repaints,
// the progress panel and Cancel; the cancel takes the row away and ends every worker.
TEST_F(RealDocumentTest, ALongLoadCancelledFromABusyPoolLeavesNoRowAndNoWorker) {
  const std::filesystem::path Source = CorpusPdf("real/debian-texlive-pgfmanual.pdf");
  if (!std::filesystem::exists(Source)) QM_SKIP_CORPUS("pdf/real/debian-texlive-pgfmanual.pdf");
  ASSERT_EQ(app::TPageLoader::RunningWorkers(), 0);
  // The load runs its own event loop: each step is taken from inside it, as pages show.
  TPaintCounter Paints;
  int32_t Step = 0, Last = 0, Count = 0, Before = 0;
  size_t BusyRows = 0;
  bool Busy = false, Pool = false, Selection = true;
  Open({Source.string()});
  app::TKQProgressEvent Shown = Window->Support->OnProgress;
  Window->Support->OnProgress = [&](QObject* Sender, bool* Cancel, int32_t N, int32_t Position) {
    Last = Position;
    Count = N;
    if (Step == 0 && Position >= 8) {
      Busy = app::AppBusy;
      Pool = app::TPageLoader::RunningWorkers() >= 1;
      Row = Window->Support->Rows()[0];
      Strip = Row->Strip;
      // Shut: a click and a key on the strip select nothing, the New tool makes no row.
      QTest::mouseClick(Strip, Qt::LeftButton, Qt::NoModifier, QPoint(80, 80));
      QTest::keyClick(Strip, Qt::Key_A, Qt::ControlModifier);
      QTest::mouseClick(Window->Tools->Picture(0), Qt::LeftButton);
      Selection = !Selected().empty();
      BusyRows = Window->Support->Rows().size();
      Strip->installEventFilter(&Paints);
      Strip->update();
      Before = Position;
      Step = 1;
    } else if (Step == 1 && Position > Before && Paints.Count > 0) {
      // Live: the strip painted what was asked of it and the panel counted on; then Cancel,
      // clicked as the user does.
      EXPECT_TRUE(Window->PnProc->isVisible());
      Strip->removeEventFilter(&Paints);
      QTest::mouseClick(Window->ImgCancel, Qt::LeftButton);
      Step = 2;
    }
    Shown(Sender, Cancel, N, Position);
    if (Step == 2) {
      EXPECT_EQ(Window->LblPgs->Caption, std::to_string(Position) + "/" + std::to_string(N));
    }
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return Last > 0; }, qmtest::Patience(60000)));
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Step, 2);
  EXPECT_TRUE(Busy);
  EXPECT_TRUE(Pool);
  EXPECT_FALSE(Selection);
  EXPECT_EQ(BusyRows, 1u);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Window->Support->Rows().empty());
  EXPECT_EQ(app::TPageLoader::RunningWorkers(), 0);
  EXPECT_LT(Last, Count);
  EXPECT_FALSE(Window->PnProc->isVisible());
  EXPECT_TRUE(Messages.empty());
}

TEST_F(RealDocumentTest, PagesAreSelectedByClicksAndKeysAndDeleted) {
  OpenManual();
  if (IsSkipped()) return;
  ClickPage(3);
  ClickPage(5, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 4, 5}));
  ClickPage(10, Qt::ControlModifier);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 4, 5, 10}));
  ClickPage(4, Qt::ControlModifier);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 5, 10}));
  ClickPage(7);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{7}));
  // Arrows move the selection; Shift extends it from where it began.
  QTest::keyClick(Strip, Qt::Key_Right);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{8}));
  QTest::keyClick(Strip, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(Strip, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{8, 9, 10}));
  QTest::keyClick(Strip, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{8, 9}));
  QTest::keyClick(Strip, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Selected().size(), 90u);
  QTest::keyClick(Strip, Qt::Key_Escape);
  EXPECT_TRUE(Selected().empty());

  // Del asks first: No keeps the pages, Yes deletes them and renumbers the rest.
  ClickPage(8);
  ClickPage(9, Qt::ShiftModifier);
  const QImage Tenth = Strip->Thumbnail(9)->Picture();
  Answer = platform::ui::mrNo;
  QTest::keyClick(Strip, Qt::Key_Delete);
  EXPECT_EQ(Messages, std::vector<std::string>{"Delete the selected pages?"});
  EXPECT_EQ(Strip->Count(), 90);
  Answer = platform::ui::mrYes;
  QTest::keyClick(Strip, Qt::Key_Delete);
  ASSERT_EQ(Strip->Count(), 88);
  EXPECT_EQ(Strip->Thumbnail(7)->Picture(), Tenth);
  EXPECT_EQ(Strip->Thumbnail(87)->PageNumber, 88);
  EXPECT_TRUE(Row->Modified);
  EXPECT_EQ(Row->CaptionLabel->Caption, "debian standards.pdf (88 pages)");
  // Deleting every page is refused.
  Messages.clear();
  QTest::keyClick(Strip, Qt::Key_A, Qt::ControlModifier);
  QTest::mouseClick(Window->Tools->Picture(3), Qt::LeftButton);
  EXPECT_EQ(Messages, std::vector<std::string>{"You can't delete all document pages"});
  EXPECT_EQ(Strip->Count(), 88);
}

}  // namespace qmtest

namespace qmtest {

// The rows' letter keys act with Ctrl alone, as the menu shows them: Shift+S typed by mistake
// does not save the document over its file, and no other modifier makes a letter cut, copy, paste,
// break or select.
TEST_F(RealDocumentTest, LettersActWithCtrlAloneAndNotWithOtherModifiers) {
  OpenManual();
  if (IsSkipped()) return;
  Answer = platform::ui::mrYes;
  ClickPage(2);
  QTest::keyClick(Strip, Qt::Key_Delete);
  ASSERT_EQ(Strip->Count(), 89);
  ASSERT_TRUE(Row->Modified);
  Messages.clear();
  const std::string Before = ReadFile(Copy);
  ClickPage(3);
  const Qt::KeyboardModifiers Others[] = {Qt::NoModifier,
                                          Qt::ShiftModifier,
                                          Qt::AltModifier,
                                          Qt::MetaModifier,
                                          Qt::ControlModifier | Qt::ShiftModifier,
                                          Qt::ControlModifier | Qt::AltModifier,
                                          Qt::ShiftModifier | Qt::AltModifier};
  for (const Qt::KeyboardModifiers Held : Others)
    for (const Qt::Key Letter : {Qt::Key_A, Qt::Key_X, Qt::Key_C, Qt::Key_V, Qt::Key_B, Qt::Key_S}) {
      QTest::keyClick(Strip, Letter, Held);
      ASSERT_TRUE(WaitIdle());
      EXPECT_EQ(Selected(), (std::vector<int32_t>{3})) << Held << " " << Letter;
    }
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_EQ(Window->Support->Rows().size(), 1u);
  EXPECT_EQ(Strip->Count(), 89);
  EXPECT_TRUE(Row->Modified);
  EXPECT_EQ(ReadFile(Copy), Before);
  // Ctrl alone: all pages selected, and the document saved.
  QTest::keyClick(Strip, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Selected().size(), 89u);
  QTest::keyClick(Strip, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(WaitIdle());
  EXPECT_FALSE(Row->Modified);
  EXPECT_EQ(qmtest::Run({"qpdf", "--show-npages", Copy}).out, "89\n");
}

// A save into a file with a second name writes into it in place. Stopped half-way (a failing disk),
// it says so once and names the whole new version it kept beside the file; the row keeps its
// changes; and opening the file again, part written as it is, names that version too.
TEST_F(RealDocumentTest, ASaveStoppedInsideTheWriteInPlaceNamesTheKeptVersionThenAndAtTheNextOpen) {
  OpenManual();
  if (IsSkipped()) return;
  std::filesystem::create_hard_link(Copy, dir / "second name.pdf");
  Answer = platform::ui::mrYes;
  ClickPage(2);
  QTest::keyClick(Strip, Qt::Key_Delete);
  ASSERT_EQ(Strip->Count(), 89);
  Messages.clear();
  platform::SetInPlaceWriteProgress([](int64_t Written) { return Written > 0 ? EIO : 0; });
  QTest::keyClick(Strip, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(WaitIdle());
  platform::SetInPlaceWriteProgress(nullptr);
  const std::vector<std::string> Kept = platform::KeptVersionsOf(Copy);
  ASSERT_EQ(Kept.size(), 1u);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find("It is left part written; its whole new version is kept in \"" + Kept[0] + "\""),
            std::string::npos)
      << Messages[0];
  EXPECT_EQ(Messages[0].find("unchanged"), std::string::npos) << Messages[0];
  EXPECT_TRUE(Row->Modified);
  EXPECT_EQ(qmtest::Run({"qpdf", "--show-npages", Kept[0]}).out, "89\n");

  Answer = platform::ui::mrNo;
  Window->close();
  Window.reset();
  Messages.clear();
  Answer = platform::ui::mrOk;
  Open({Copy});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Messages.empty(); }, qmtest::Patience(60000)));
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find("A save into \"" + Copy + "\" did not end"), std::string::npos) << Messages[0];
  EXPECT_NE(Messages[0].find("\"" + Kept[0] + "\""), std::string::npos) << Messages[0];
}

}  // namespace qmtest

namespace qmtest {

namespace {

// A PDF of these objects (numbered from 1) with its cross-reference table; the first is the catalog.
std::string SmallPdf(const std::vector<std::string>& Objects) {
  std::string Pdf = "%PDF-1.4\n";
  std::vector<size_t> Offsets;
  for (size_t i = 0; i < Objects.size(); ++i) {
    Offsets.push_back(Pdf.size());
    Pdf += std::to_string(i + 1) + " 0 obj\n" + Objects[i] + "\nendobj\n";
  }
  const size_t XRef = Pdf.size();
  Pdf += "xref\n0 " + std::to_string(Objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t Offset : Offsets) {
    char Row[24];
    std::snprintf(Row, sizeof Row, "%010zu 00000 n \n", Offset);
    Pdf += Row;
  }
  Pdf += "trailer\n<< /Size " + std::to_string(Objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(XRef) + "\n%%EOF\n";
  return Pdf;
}

// Why the page copier refuses File, in its words: the program's failed-files box says the same.
std::string CopierWords(const std::string& File) {
  engine::TPageExtractionSession Session;
  std::string Why;
  EXPECT_NE(Session.Open(File, "", &Why), 0) << File;
  return Why;
}

}  // namespace

// A list with files that do not open among files that do: every file that opens gets its row, in
// order, and one message names each failure and why, also a text file, which the list does not
// open, and a PDF whose catalog leads to no page tree, which the document load refuses. A host-driven
// run keeps the answer its host waits for: the list ends at the first failure.
TEST_F(MainWindowTest, AListOpensEveryFileThatOpensAndNamesEachThatDoesNot) {
  const std::string Page = SmallPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"});
  const std::string First = (dir / "first.pdf").string(), Second = (dir / "second.pdf").string();
  const std::string Damaged = (dir / "damaged.pdf").string(), Text = (dir / "notes.txt").string();
  const std::string NoTree = (dir / "no page tree.pdf").string(), Dangling = (dir / "dangling.pdf").string();
  std::ofstream(First, std::ios::binary) << Page;
  std::ofstream(Second, std::ios::binary) << Page;
  std::ofstream(Damaged, std::ios::binary) << Page.substr(0, 40) << "this is no PDF file at all\n";
  std::ofstream(Text) << "some notes\n";
  std::ofstream(NoTree, std::ios::binary) << SmallPdf({"<< /Type /Catalog >>"});
  std::ofstream(Dangling, std::ios::binary) << SmallPdf({"<< /Type /Catalog /Pages 7 0 R >>"});
  ASSERT_EQ(qmtest::QpdfFileComplaint(First), "");
  Open({First, Damaged, Text, NoTree, Second, Dangling});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Messages.empty(); }, 60000));
  ASSERT_TRUE(WaitIdle());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const auto Refused = [](const std::string& File) {
    return "Can not process document (OnDropLoad pdf).\r\n" + File + "\r\n" + CopierWords(File);
  };
  EXPECT_NE(CopierWords(NoTree).find("no catalog with a page tree, even after a rebuild"), std::string::npos);
  EXPECT_EQ(Messages,
            std::vector<std::string>{Refused(Damaged) + "\r\n\r\nNot a PDF, TIFF, PNG, JPEG or BMP file.\r\n" + Text +
                                     "\r\n\r\n" + Refused(NoTree) + "\r\n\r\n" + Refused(Dangling)});
  std::vector<std::string> Rows;
  for (app::TKQLiner* Row : Window->Support->Rows()) Rows.push_back(Row->FileName);
  EXPECT_EQ(Rows, (std::vector<std::string>{First, Second}));

  // Host-driven: the first failure ends the list.
  Messages.clear();
  app::RunMode = 2;
  std::string Raised;
  try {
    Window->Support->LoadFileList((Damaged + "\r\n" + Second + "\r\n").c_str());
  } catch (const std::exception& E) {
    Raised = E.what();
  }
  app::RunMode = 1;
  EXPECT_EQ(Raised, Refused(Damaged));
  EXPECT_EQ(Window->Support->Rows().size(), 2u);
}

}  // namespace qmtest

namespace qmtest {

// A five-page file whose page tree names a page object the file lost opens as a row of the four
// pages it holds, as every road reads it, and the load's notice names the page left out, the file
// and what the row holds; a file that lost nothing opens without a word.
TEST_F(MainWindowTest, APageObjectTheFileLostIsNamedWhenTheRowOpens) {
  const auto File = [](int Lost) {
    std::vector<std::pair<int, std::string>> Objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    std::string Kids;
    for (int K = 1; K <= 5; ++K) {
      Kids += std::to_string(10 + K) + " 0 R ";
      if (K != Lost)
        Objects.push_back(
            {10 + K, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(600 + K) + " 200] >>"});
    }
    Objects.push_back({2, "<< /Type /Pages /Kids [" + Kids + "] /Count 5 >>"});
    return qmtest::PdfFromNumberedObjects(Objects);
  };
  const struct {
    const char* Name;
    int Lost;  // the page whose object is missing, 0 for none
    int32_t Pages;
    std::string Said;  // in the notice, empty: no notice
  } Cases[] = {
      {"page 3 lost", 3, 4,
       "is damaged: its page tree names a page the file does not hold (object 13). That page was left out; the row "
       "holds the file's other 4 pages."},
      {"nothing lost", 0, 5, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Pdf = (dir / (std::string(C.Name) + ".pdf")).string();
    qmtest::WriteFile(Pdf, File(C.Lost));
    Messages.clear();
    Answer = platform::ui::mrOk;
    Open({Pdf});
    ASSERT_TRUE(QTest::qWaitFor([this] { return Window->Support->Rows().size() == 1; }, qmtest::Patience(60000)));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Window->Support->Rows()[0]->Strip->Count(), C.Pages);
    if (C.Said.empty()) {
      EXPECT_TRUE(Messages.empty()) << Messages[0];
    } else {
      ASSERT_EQ(Messages.size(), 1u);
      EXPECT_EQ(Messages[0], "\"" + Pdf + "\" " + C.Said);
    }
    Window.reset();
  }
}

}  // namespace qmtest
