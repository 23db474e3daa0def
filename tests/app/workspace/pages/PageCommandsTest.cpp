// The main road through the real window: pages of a real manual moved by a left drag, copied by a
// right drag, rotated, cut and pasted, deleted and broken off into new rows; rows saved as PDF
// (checked with qpdf and by how each page renders against the page it came from) and exported as
// PNG pages and one TIFF; a modified row saved by the closing question. Small documents built here
// carry the keys, menus, tools and drags between rows, and every kind of export.
#include <sys/prctl.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>

#include "app/shell/controls/PictureControls.h"
#include "app/workspace/rows/Component.h"
#include "app/workspace/rows/Container.h"
#include "platform/files/WorkFiles.h"
#include "platform/ui/StandardControls.h"
#include "tests/app/workspace/WindowFixture.h"
#include "tests/support/PageRender.h"
#include "tests/support/SharedFolder.h"

namespace qmtest {

namespace {

namespace fs = std::filesystem;

class PageCommandsTest : public MainWindowTest {
 protected:
  void OpenManual() {
    Source = CorpusDir() / "pdf" / "real" / "debian-gnu-standards.pdf";
    if (!fs::exists(Source)) QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
    Copy = (dir / "debian standards.pdf").string();
    qmtest::CopyFixture(Source, Copy);
    Open({Copy});
    ASSERT_TRUE(QTest::qWaitFor([this] { return Window->Support->Rows().size() == 1; }, qmtest::Patience(60000)));
    ASSERT_TRUE(WaitIdle());
    Answer = platform::ui::mrYes;
    // Each page's stream names the page it was made from.
    app::TKQCollection* Strip = Row(0)->Strip;
    for (int32_t i = 0; i < Strip->Count(); ++i) Origin[Strip->Thumbnail(i)->PDFStream] = i + 1;
  }
  // Small documents built here, opened as rows "a.pdf", "b.pdf", ...: page n of them all (counted
  // from 1 across the files) is 72 + 12n points wide and 144 high, with a blue square at its lower
  // left, so a saved page names itself by its width and a turned picture shows.
  void OpenBuilt(const std::vector<int32_t>& Counts) {
    std::vector<std::string> Files;
    int32_t N = 0;
    for (size_t F = 0; F < Counts.size(); ++F) {
      std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
      std::string Kids;
      for (int32_t i = 0; i < Counts[F]; ++i) {
        const int32_t Object = 3 + 2 * i;
        Kids += std::to_string(Object) + " 0 R ";
        Objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(72 + 12 * ++N) +
                          " 144] /Contents " + std::to_string(Object + 1) + " 0 R >>");
        const std::string Square = "0 0 1 rg 6 6 30 30 re f";
        Objects.push_back("<< /Length " + std::to_string(Square.size()) + " >>\nstream\n" + Square + "\nendstream");
      }
      Objects[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Counts[F]) + " >>";
      Files.push_back((dir / (std::string(1, char('a' + F)) + ".pdf")).string());
      WriteFile(Files.back(), PdfFromObjects(Objects));
    }
    Open(Files);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Window->Support->Rows().size() == Counts.size(); }, qmtest::Patience(60000)));
    ASSERT_TRUE(WaitIdle());
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    Answer = platform::ui::mrYes;
    N = 0;
    for (size_t F = 0; F < Counts.size(); ++F) {
      ASSERT_EQ(Row(F)->Strip->Count(), Counts[F]);
      for (int32_t i = 0; i < Counts[F]; ++i) Origin[Row(F)->Strip->Thumbnail(i)->PDFStream] = ++N;
    }
  }
  // The pages of a saved built document by their numbers, with their turns, as pdfinfo reads them.
  void ExpectBuiltPages(const std::string& Pdf, const std::vector<int32_t>& Expected,
                        const std::vector<int>& Turns = {}) {
    ASSERT_EQ(qmtest::QpdfFileComplaint(Pdf), "") << Pdf;
    if (!HaveTool("pdfinfo")) return;
    const std::string Info = qmtest::Run({"pdfinfo", "-f", "1", "-l", "9999", Pdf}).out;
    std::vector<int32_t> Numbers;
    std::vector<int> Rotations;
    const std::regex Size("size: +(\\d+) x 144 pts"), Rot("rot: +(\\d+)");
    for (auto It = std::sregex_iterator(Info.begin(), Info.end(), Size); It != std::sregex_iterator(); ++It)
      Numbers.push_back((std::stoi((*It)[1]) - 72) / 12);
    for (auto It = std::sregex_iterator(Info.begin(), Info.end(), Rot); It != std::sregex_iterator(); ++It)
      Rotations.push_back(std::stoi((*It)[1]));
    EXPECT_EQ(Numbers, Expected) << Pdf << "\n" << Info;
    EXPECT_EQ(Rotations, Turns.empty() ? std::vector<int>(Expected.size(), 0) : Turns) << Pdf;
  }
  std::vector<int32_t> SelectedPages(size_t R) {
    std::vector<int32_t> Out;
    for (app::TKQThumbnail* T : Row(R)->Strip->SelectedThumbnails()) Out.push_back(T->PageNumber);
    return Out;
  }
  QPoint EmptyPart(size_t R) { return QPoint(Row(R)->width() - 60, 100); }
  app::TKQLiner* Row(size_t I) { return Window->Support->Rows().at(I); }
  // The source pages a row shows, in order (0 for a stream of unknown origin).
  std::vector<int32_t> Pages(size_t I) {
    std::vector<int32_t> Out;
    app::TKQCollection* Strip = Row(I)->Strip;
    for (int32_t i = 0; i < Strip->Count(); ++i) {
      const auto It = Origin.find(Strip->Thumbnail(i)->PDFStream);
      Out.push_back(It == Origin.end() ? 0 : It->second);
    }
    return Out;
  }
  QPoint CellPoint(app::TKQCollection* Strip, int32_t Page, int32_t X = 80) {
    Strip->ScrollIntoView(Page - 1);
    return QPoint((Page - 1) * app::TKQCollection::kCellWidth - Strip->ScrollPosition() + X, 80);
  }
  void ClickPage(size_t R, int32_t Page, Qt::KeyboardModifiers Keys = Qt::NoModifier) {
    app::TKQCollection* Strip = Row(R)->Strip;
    QTest::mouseClick(Strip, Qt::LeftButton, Keys, CellPoint(Strip, Page));
  }
  // Presses on page From of row R, moves past the threshold and on to At of Target, releases there.
  void DragPage(size_t R, int32_t From, QWidget* Target, const std::function<QPoint()>& At, Qt::MouseButton Button) {
    app::TKQCollection* Strip = Row(R)->Strip;
    const QPoint Start = CellPoint(Strip, From);
    auto Send = [&](QEvent::Type Type, QPoint Global, Qt::MouseButtons Held) {
      const QPoint Local = Strip->mapFromGlobal(Global);
      QMouseEvent Event(Type, QPointF(Local), QPointF(Global), Button, Held, Qt::NoModifier);
      QApplication::sendEvent(Strip, &Event);
    };
    const QPoint StartGlobal = Strip->mapToGlobal(Start);
    Send(QEvent::MouseButtonPress, StartGlobal, Button);
    Send(QEvent::MouseMove, StartGlobal + QPoint(6, 0), Button);
    // The strip scrolls as the mouse goes, so the target is measured once the drag runs.
    const QPoint End = Target->mapToGlobal(At());
    Send(QEvent::MouseMove, End, Button);
    Send(QEvent::MouseButtonRelease, End, Qt::NoButton);
  }
  // Right-clicks Target at Point and chooses Item from the menu that opens.
  void ChooseFromMenu(QWidget* Target, QPoint Point, const char* Item) {
    QTimer::singleShot(50, Window.get(), [Item] {
      auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(Menu, nullptr);
      QAction* Action = Menu->findChild<QAction*>(Item);
      ASSERT_NE(Action, nullptr);
      ASSERT_TRUE(Action->isEnabled()) << Item;
      Action->trigger();
      Menu->close();
    });
    QTest::mouseClick(Target, Qt::RightButton, Qt::NoModifier, Point);
  }
  // Answers the next file dialog with Name and the filter at Index (from 0).
  void AnswerFileDialog(const std::string& Name, int Index = 0) {
    auto* Timer = new QTimer(Window.get());
    Timer->setInterval(20);
    QObject::connect(Timer, &QTimer::timeout, Timer, [this, Timer, Name, Index] {
      auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!Dialog) return;
      Timer->stop();
      Timer->deleteLater();
      if (Index < Dialog->nameFilters().size()) Dialog->selectNameFilter(Dialog->nameFilters().at(Index));
      // Typed as a user types it: selectFile leaves a line edit that has the focus alone.
      const fs::path Path(Name);
      Dialog->setDirectory(QString::fromStdString(Path.parent_path().string()));
      if (auto* Edit = Dialog->findChild<QLineEdit*>("fileNameEdit"))
        Edit->setText(QString::fromStdString(Path.filename().string()));
      QMetaObject::invokeMethod(Dialog, "accept");
      ++DialogsAnswered;
    });
    Timer->start();
  }
  // Types Text into the name box of the next file dialog, opened in Folder with the filter at Index,
  // key by key once the dialog has the keys, and presses Return, as a user does.
  void TypeIntoFileDialog(const fs::path& Folder, const std::string& Text, int Index) {
    auto* Timer = new QTimer(Window.get());
    Timer->setInterval(20);
    QObject::connect(Timer, &QTimer::timeout, Timer, [this, Timer, Folder, Text, Index] {
      auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!Dialog) return;
      if (!Dialog->isActiveWindow()) {
        Dialog->activateWindow();
        return;
      }
      Timer->stop();
      Timer->deleteLater();
      Dialog->selectNameFilter(Dialog->nameFilters().at(Index));
      Dialog->setDirectory(QString::fromStdString(Folder.string()));
      auto* Edit = Dialog->findChild<QLineEdit*>("fileNameEdit");
      if (!Edit) {
        ADD_FAILURE() << "no name box";
        Dialog->reject();
        return;
      }
      Edit->setFocus();
      QTest::keyClicks(Edit, QString::fromStdString(Text));
      QTest::keyClick(Edit, Qt::Key_Return);
      ++DialogsAnswered;
    });
    Timer->start();
  }
  // /Rotate of each page of a saved file, from qpdf's JSON: the pages' objects in order, then each
  // object's own /Rotate (0 when it has none).
  std::vector<int> Rotations(const std::string& Pdf) {
    const std::string All = qmtest::Run({"qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", Pdf}).out;
    std::vector<int> Out;
    const std::regex PageObject("\"object\": \"(\\d+) 0 R\"");
    const size_t Objects = All.find("\"qpdf\"");
    for (auto It = std::sregex_iterator(All.begin(), All.begin() + std::ptrdiff_t(Objects), PageObject);
         It != std::sregex_iterator(); ++It) {
      const std::string Key = "\"obj:" + (*It)[1].str() + " 0 R\"";
      const size_t At = All.find(Key, Objects);
      const size_t End = All.find("\"obj:", At + Key.size());
      const std::string Body = All.substr(At, End == std::string::npos ? std::string::npos : End - At);
      std::smatch M;
      Out.push_back(std::regex_search(Body, M, std::regex("\"/Rotate\": (-?\\d+)")) ? std::stoi(M[1]) : 0);
    }
    return Out;
  }
  void ExpectSavedPages(const std::string& Pdf, const std::vector<int32_t>& Expected, const std::vector<int>& Rotated) {
    ASSERT_EQ(qmtest::QpdfFileComplaint(Pdf), "") << Pdf;
    EXPECT_EQ(std::atoi(qmtest::Run({"qpdf", "--show-npages", Pdf}).out.c_str()), int(Expected.size())) << Pdf;
    const std::vector<int> Rotation = Rotations(Pdf);
    for (size_t i = 0; i < Rotation.size(); ++i)
      EXPECT_EQ(Rotation[i], std::find(Rotated.begin(), Rotated.end(), int(i + 1)) != Rotated.end() ? 90 : 0)
          << Pdf << " page " << i + 1;
    if (!HaveTool("pdftoppm")) return;
    const std::string SourceBytes = ReadFile(Source), Saved = ReadFile(Pdf);
    for (size_t i = 0; i < Expected.size(); ++i) {
      if (std::find(Rotated.begin(), Rotated.end(), int(i + 1)) != Rotated.end()) continue;
      EXPECT_EQ(ComparePages(SourceBytes, Expected[i], Saved, int(i + 1), 20), "")
          << Pdf << " page " << i + 1 << " against source page " << Expected[i];
    }
  }

  fs::path Source;
  std::string Copy;
  std::map<const void*, int32_t> Origin;
  int DialogsAnswered = 0;
};

std::vector<int32_t> Range(int32_t From, int32_t To) {
  std::vector<int32_t> Out;
  for (int32_t i = From; i <= To; ++i) Out.push_back(i);
  return Out;
}

std::vector<int32_t> Join(std::vector<int32_t> A, const std::vector<int32_t>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

}  // namespace

TEST_F(PageCommandsTest, MovesCopiesRotatesCutsDeletesBreaksSavesAndExports) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  OpenManual();
  if (IsSkipped()) return;
  app::TKQCollection* Strip = Row(0)->Strip;
  // Pages 3 to 5 dragged before page 1.
  ClickPage(0, 3);
  ClickPage(0, 5, Qt::ShiftModifier);
  DragPage(
      0, 3, Strip, [&] { return CellPoint(Strip, 1, 20); }, Qt::LeftButton);
  EXPECT_EQ(Pages(0), Join({3, 4, 5, 1, 2}, Range(6, 90)));
  EXPECT_TRUE(Row(0)->Modified);
  // Page 10 copied by a right drag onto the last page's right half.
  DragPage(
      0, 10, Strip, [&] { return CellPoint(Strip, 90, 120); }, Qt::RightButton);
  ASSERT_EQ(Strip->Count(), 91);
  EXPECT_EQ(Pages(0).back(), 10);
  EXPECT_EQ(Strip->Thumbnail(9)->PDFStream, Strip->Thumbnail(90)->PDFStream);
  // A left drag onto its own neighbour's near half goes nowhere.
  DragPage(
      0, 6, Strip, [&] { return CellPoint(Strip, 7, 20); }, Qt::LeftButton);
  EXPECT_EQ(Pages(0), Join(Join({3, 4, 5, 1, 2}, Range(6, 90)), {10}));
  // Page 2 rotated right: new streams of its own, turned picture.
  ClickPage(0, 2);
  const QImage Before = Strip->Thumbnail(1)->Picture();
  QTest::mouseClick(Window->Tools->Picture(5), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  Origin[Strip->Thumbnail(1)->PDFStream] = 4;
  EXPECT_EQ(Strip->Thumbnail(1)->Picture(), Before.transformed(QTransform().rotate(90)));
  // Page 7 cut and pasted at the end; a second paste does nothing.
  ClickPage(0, 7);
  QTest::keyClick(Strip, Qt::Key_X, Qt::ControlModifier);
  QTest::keyClick(Strip, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(Strip, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Pages(0), Join(Join({3, 4, 5, 1, 2, 6}, Range(8, 90)), {10, 7}));
  // Page 8 deleted after the question.
  ClickPage(0, 8);
  QTest::keyClick(Strip, Qt::Key_Delete);
  EXPECT_EQ(Messages, std::vector<std::string>{"Delete the selected page?"});
  EXPECT_EQ(Pages(0), Join(Join({3, 4, 5, 1, 2, 6, 8}, Range(10, 90)), {10, 7}));
  // Broken off at page 40 into a new row.
  ClickPage(0, 40);
  Messages.clear();
  QTest::keyClick(Strip, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(Messages, std::vector<std::string>{"Split this document?"});
  Messages.clear();
  ASSERT_EQ(Window->Support->Rows().size(), 2u);
  EXPECT_EQ(Pages(0), Join({3, 4, 5, 1, 2, 6, 8}, Range(10, 41)));
  EXPECT_EQ(Pages(1), Join(Range(42, 90), {10, 7}));
  EXPECT_EQ(app::FileNamePart(Row(1)->FileName), "debian standards(2).pdf");
  EXPECT_EQ(Window->Support->CurrentLiner, Row(1));

  // Both rows saved: the opened one under its name, the new one under the name the dialog gives.
  const std::string Second = (dir / "second.pdf").string();
  QTest::keyClick(Row(0)->Strip, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(WaitIdle());
  AnswerFileDialog(Second);
  QTest::keyClick(Row(1)->Strip, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_FALSE(Row(0)->Modified);
  EXPECT_FALSE(Row(1)->Modified);
  EXPECT_FALSE(Row(1)->Untitled);
  EXPECT_EQ(Row(1)->FileName, Second);
  ExpectSavedPages(Copy, Join({3, 4, 5, 1, 2, 6, 8}, Range(10, 41)), {2});
  ExpectSavedPages(Second, Join(Range(42, 90), {10, 7}), {});
  for (const auto& E : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(platform::IsWorkFileName(E.path().filename().string())) << E.path();
    EXPECT_NE(E.path().extension(), ".tmp") << E.path();
  }

  // A second break of the first row names doc(3).pdf; its three pages are exported.
  ClickPage(0, 37);
  QTest::keyClick(Row(0)->Strip, Qt::Key_B, Qt::ControlModifier);
  Messages.clear();
  ASSERT_EQ(Window->Support->Rows().size(), 3u);
  EXPECT_EQ(app::FileNamePart(Row(2)->FileName), "debian standards(3).pdf");
  EXPECT_EQ(Pages(2), Range(39, 41));
  fs::create_directories(dir / "png");
  AnswerFileDialog((dir / "png" / "out.png").string(), 2);
  QTest::mouseClick(Row(2)->SaveAsButton, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(DialogsAnswered, 2) << app::AppBusy;
  AnswerFileDialog((dir / "pages.tif").string(), 5);
  QTest::mouseClick(Row(2)->SaveAsButton, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(DialogsAnswered, 3) << app::AppBusy;
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  for (int i = 0; i < 3; ++i) {
    const std::string Png = (dir / "png" / ("out_0000" + std::to_string(i) + ".png")).string();
    ASSERT_TRUE(fs::exists(Png)) << Png << [this] {
      std::string Names;
      for (const auto& E : fs::recursive_directory_iterator(dir.path())) Names += " " + E.path().string();
      return Names;
    }();
    if (HaveTool("identify")) {
      EXPECT_EQ(qmtest::Run({"identify", "-format", "%m %w %h", Png}).out, "PNG 2550 3300") << Png;
    }
  }
  EXPECT_TRUE(Row(2)->Untitled);
  if (HaveTool("tiffinfo")) {
    const RunResult Tiff = qmtest::Run({"tiffinfo", (dir / "pages.tif").string()});
    const std::string Info = Tiff.out + Tiff.err;
    const std::regex Directory("TIFF Directory at offset");
    const auto Directories =
        size_t(std::distance(std::sregex_iterator(Info.begin(), Info.end(), Directory), std::sregex_iterator()));
    EXPECT_EQ(Directories, 3u) << Info;
    EXPECT_NE(Info.find("Compression Scheme: JPEG"), std::string::npos) << Info;
    EXPECT_NE(Info.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << Info;
    // Every page carries the count of the whole file (0 of 3, 1 of 3, 2 of 3), as readers expect,
    // rather than the count of pages written so far (0 of 1, 1 of 2, 2 of 3).
    for (const char* Number : {"Page Number: 0-3", "Page Number: 1-3", "Page Number: 2-3"})
      EXPECT_NE(Info.find(Number), std::string::npos) << Number << "\n" << Info;
  }

  // A page of the second row rotated, then the window closed: the question saves every modified
  // row, the untitled one under the name its dialog gives.
  ClickPage(1, 1);
  QTest::mouseClick(Window->Tools->Picture(5), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  Messages.clear();
  const std::string Third = (dir / "third.pdf").string();
  AnswerFileDialog(Third);
  Window->close();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->isVisible(); }, qmtest::Patience(60000)));
  EXPECT_EQ(Messages, std::vector<std::string>{"Save the changes before closing?"});
  ExpectSavedPages(Copy, Join({3, 4, 5, 1, 2, 6, 8}, Range(10, 38)), {2});
  ExpectSavedPages(Second, Join(Range(42, 90), {10, 7}), {1});
  ExpectSavedPages(Third, Range(39, 41), {});
}

TEST_F(PageCommandsTest, ContextMenuCopiesAPageIntoAnotherRowAndAClosedModifiedRowIsAskedFor) {
  OpenManual();
  if (IsSkipped()) return;
  // Break from the menu of page 88: the pages from there on go to a new row.
  app::TKQCollection* Strip = Row(0)->Strip;
  ChooseFromMenu(Strip, CellPoint(Strip, 88), "ActMenuBreak");
  ASSERT_EQ(Window->Support->Rows().size(), 2u);
  EXPECT_EQ(Pages(1), Range(88, 90));
  // Copy page 2 from its menu, paste it from the second row's empty part.
  ChooseFromMenu(Strip, CellPoint(Strip, 2), "ActMenuCopy");
  ChooseFromMenu(Row(1), QPoint(Row(1)->width() - 60, 100), "ActMenuPaste");
  EXPECT_EQ(Pages(1), (std::vector<int32_t>{88, 89, 90, 2}));
  EXPECT_EQ(Pages(0).size(), 87u);
  // The copy shares the page until it is turned: then it alone changes.
  app::TKQThumbnail* Original = Strip->Thumbnail(1);
  app::TKQThumbnail* Pasted = Row(1)->Strip->Thumbnail(3);
  EXPECT_EQ(Pasted->PDFStream, Original->PDFStream);
  EXPECT_EQ(Pasted->AnnotationCount, Original->AnnotationCount);
  app::TPDFMemoryStream* Shared = Original->PDFStream;
  const QImage Picture = Original->Picture();
  ClickPage(1, 4);
  QTest::mouseClick(Window->Tools->Picture(6), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Original->PDFStream, Shared);
  EXPECT_EQ(Original->Picture(), Picture);
  EXPECT_NE(Pasted->PDFStream, Shared);
  EXPECT_EQ(Pasted->Picture(), Picture.transformed(QTransform().rotate(180)));
  EXPECT_EQ(Shared->RefCount(), 1);
  Origin[Pasted->PDFStream] = 2;
  // A left drag of page 1 onto the second row's empty part moves it to that row's end.
  DragPage(
      0, 1, Row(1), [&] { return QPoint(Row(1)->width() - 60, 100); }, Qt::LeftButton);
  EXPECT_EQ(Pages(1), (std::vector<int32_t>{88, 89, 90, 2, 1}));
  EXPECT_EQ(Pages(0).front(), 2);
  // Closing the modified second row asks first; Cancel keeps it, and so does a refused file name.
  Messages.clear();
  Answer = platform::ui::mrCancel;
  QTest::mouseClick(Row(1)->CloseButton, Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Window->Support->Rows().size(), 2u);
  Answer = platform::ui::mrYes;
  QTimer::singleShot(100, Window.get(), [] {
    if (auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) Dialog->reject();
  });
  QTest::mouseClick(Row(1)->CloseButton, Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Window->Support->Rows().size(), 2u);
  Answer = platform::ui::mrNo;
  QTest::mouseClick(Row(1)->CloseButton, Qt::LeftButton);
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Window->Support->Rows().size(), 1u);
  EXPECT_EQ(Messages.size(), 3u);
}

// Paste is offered only while the copied row's strip still has a current page to paste from.
TEST_F(PageCommandsTest, ContextMenuOffersPasteOnlyWithACurrentPageInTheCopiedRow) {
  OpenManual();
  if (IsSkipped()) return;
  // Right-clicks at Point of Target: "none" when no menu opens, else whether Paste is enabled; the
  // item Choose (when given) is chosen, else the menu is closed.
  auto Popup = [this](QWidget* Target, QPoint Point, const char* Choose = nullptr) {
    // The timer may fire late on a loaded machine: it owns what it writes, and the click waits for it.
    auto Seen = std::make_shared<std::string>();
    QTimer::singleShot(50, Window.get(), [Seen, Choose] {
      auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!Menu) {
        *Seen = "none";
        return;
      }
      QAction* Paste = Menu->findChild<QAction*>("ActMenuPaste");
      *Seen = Paste && Paste->isEnabled() ? "paste" : "no paste";
      if (QAction* Item = Choose ? Menu->findChild<QAction*>(Choose) : nullptr) Item->trigger();
      Menu->close();
    });
    QTest::mouseClick(Target, Qt::RightButton, Qt::NoModifier, Point);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Seen->empty(); }, qmtest::Patience(30000)));
    QTest::qWait(100);
    return *Seen;
  };
  app::TKQCollection* Strip = Row(0)->Strip;
  const QPoint EmptyPart(Row(0)->width() - 20, 100);
  EXPECT_EQ(Popup(Row(0), EmptyPart), "none");
  EXPECT_EQ(Popup(Strip, CellPoint(Strip, 2), "ActMenuCopy"), "no paste");
  EXPECT_EQ(Popup(Row(0), EmptyPart), "paste");
  // The copied page deleted, its strip has no current page: the row's menu stays shut. A page's
  // menu makes its page current first, and so offers Paste again.
  EXPECT_EQ(Popup(Strip, CellPoint(Strip, 2), "ActMenuDelete"), "paste");
  ASSERT_EQ(Strip->Count(), 89);
  ASSERT_EQ(Strip->CurrentThumbnail, nullptr);
  EXPECT_EQ(Popup(Row(0), EmptyPart), "none");
  EXPECT_EQ(Popup(Strip, CellPoint(Strip, 3)), "paste");
  EXPECT_EQ(Popup(Row(0), EmptyPart), "paste");
  EXPECT_EQ(Strip->Count(), 89);
}

}  // namespace qmtest

namespace qmtest {

TEST_F(PageCommandsTest, FilesDroppedFromTheDesktopOpenAsRows) {
  const fs::path Manual = CorpusDir() / "pdf" / "real" / "debian-gnu-standards.pdf";
  if (!fs::exists(Manual)) QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
  Open({});
  QMimeData Data;
  Data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Manual.string()))});
  QDragEnterEvent Enter(QPoint(100, 100), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Window->Support, &Enter);
  EXPECT_TRUE(Enter.isAccepted());
  QDropEvent Drop(QPointF(100, 100), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Window->Support, &Drop);
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->Support->Rows().size() == 1; }, qmtest::Patience(60000)));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Window->Support->Rows()[0]->Strip->Count(), 90);
  EXPECT_TRUE(Messages.empty());
}

// The name typed decides the kind; without an extension the filter does.
TEST_F(PageCommandsTest, SaveAsTakesTheKindFromTheNameOrTheFilter) {
  Open({});
  app::TKQLiner* Row = Window->Support->Comp->AddDocument(-1, "", 0);
  struct {
    const char* Typed;
    int Filter;
    uint8_t Format;
    const char* Name;
  } const Cases[] = {
      {"a.pdf", 2, 0, "a.pdf"},   {"a.bmp", 0, 1, "a.bmp"}, {"a.PNG", 0, 2, "a.PNG"}, {"a.jpg", 0, 3, "a.jpg"},
      {"a.jpeg", 0, 3, "a.jpeg"}, {"a.tif", 4, 4, "a.tif"}, {"a.tif", 5, 5, "a.tif"}, {"a.tiff", 0, 5, "a.tiff"},
      {"a.txt", 0, 0, "a.txt"},   {"b", 0, 0, "b.pdf"},     {"b", 2, 2, "b.png"},     {"b", 4, 4, "b.tif"},
      {"b", 5, 5, "b.tif"},
  };
  for (const auto& C : Cases) {
    AnswerFileDialog((dir / C.Typed).string(), C.Filter);
    bool Accept = true;
    uint8_t Format = 99;
    std::string Name = "x";
    Window->SupportSaveAs(Row, Accept, Format, Name);
    EXPECT_TRUE(Accept) << C.Typed;
    EXPECT_EQ(int(Format), int(C.Format)) << C.Typed << " " << C.Filter;
    EXPECT_EQ(Name, (dir / C.Name).string()) << C.Typed << " " << C.Filter;
  }
}

}  // namespace qmtest

namespace qmtest {

// Ctrl+C in one row and Ctrl+V in another copy the selected pages to its end once; the source
// keeps them and stays unmodified; a click in the second row clears the first row's selection;
// Home and End select the first and the last page; Ctrl+S writes the row as it shows.
TEST_F(PageCommandsTest, KeysCopyPagesIntoAnotherRowAndSaveIt) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  OpenBuilt({4, 2});
  if (IsSkipped() || HasFatalFailure()) return;
  ClickPage(0, 2);
  ClickPage(0, 4, Qt::ControlModifier);
  QTest::keyClick(Row(0)->Strip, Qt::Key_C, Qt::ControlModifier);
  ClickPage(1, 1);
  EXPECT_TRUE(SelectedPages(0).empty());
  EXPECT_EQ(SelectedPages(1), (std::vector<int32_t>{1}));
  QTest::keyClick(Row(1)->Strip, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(Row(1)->Strip, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Pages(1), (std::vector<int32_t>{5, 6, 2, 4}));
  EXPECT_EQ(SelectedPages(1), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(Pages(0), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_FALSE(Row(0)->Modified);
  EXPECT_TRUE(Row(1)->Modified);
  EXPECT_EQ(Row(1)->CaptionLabel->Caption, "b.pdf (4 pages)");
  QTest::keyClick(Row(1)->Strip, Qt::Key_Home);
  EXPECT_EQ(SelectedPages(1), (std::vector<int32_t>{1}));
  QTest::keyClick(Row(1)->Strip, Qt::Key_End);
  EXPECT_EQ(SelectedPages(1), (std::vector<int32_t>{4}));
  QTest::keyClick(Row(1)->Strip, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_FALSE(Row(1)->Modified);
  ExpectBuiltPages((dir / "b.pdf").string(), {5, 6, 2, 4});
  ExpectBuiltPages((dir / "a.pdf").string(), {1, 2, 3, 4});
}

// The page menu selects and deselects every page and cuts; the other row's menu pastes the cut
// pages at its end and they leave their first row.
TEST_F(PageCommandsTest, MenuSelectsDeselectsAndCutsPagesIntoAnotherRow) {
  OpenBuilt({4, 2});
  if (IsSkipped() || HasFatalFailure()) return;
  app::TKQCollection* Strip = Row(0)->Strip;
  ChooseFromMenu(Strip, CellPoint(Strip, 2), "ActMenuSelect");
  EXPECT_EQ(SelectedPages(0), (std::vector<int32_t>{1, 2, 3, 4}));
  ChooseFromMenu(Strip, CellPoint(Strip, 2), "ActMenuDeselect");
  EXPECT_TRUE(SelectedPages(0).empty());
  ClickPage(0, 1);
  ClickPage(0, 3, Qt::ControlModifier);
  ChooseFromMenu(Strip, CellPoint(Strip, 3), "ActMenuCut");
  EXPECT_EQ(Pages(0), (std::vector<int32_t>{1, 2, 3, 4}));
  ChooseFromMenu(Row(1), EmptyPart(1), "ActMenuPaste");
  EXPECT_EQ(Pages(0), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(Pages(1), (std::vector<int32_t>{5, 6, 1, 3}));
  EXPECT_TRUE(Row(0)->Modified);
  EXPECT_TRUE(Row(1)->Modified);
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

// Each rotation tool turns every selected page, and turns add up; the row's Save button writes
// the turns into the file.
TEST_F(PageCommandsTest, RotationToolsTurnEverySelectedPageAndTheSaveButtonWritesThem) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  OpenBuilt({4});
  if (IsSkipped() || HasFatalFailure()) return;
  app::TKQCollection* Strip = Row(0)->Strip;
  std::vector<QImage> Before;
  for (int32_t i = 0; i < 4; ++i) Before.push_back(Strip->Thumbnail(i)->Picture());
  ClickPage(0, 2);
  ClickPage(0, 3, Qt::ShiftModifier);
  QTest::mouseClick(Window->Tools->Picture(4), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Strip->Thumbnail(1)->Picture(), Before[1].transformed(QTransform().rotate(270)));
  EXPECT_EQ(Strip->Thumbnail(2)->Picture(), Before[2].transformed(QTransform().rotate(270)));
  EXPECT_EQ(Strip->Thumbnail(0)->Picture(), Before[0]);
  ClickPage(0, 3);
  QTest::mouseClick(Window->Tools->Picture(6), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Strip->Thumbnail(2)->Picture(), Before[2].transformed(QTransform().rotate(90)));
  ClickPage(0, 4);
  QTest::mouseClick(Window->Tools->Picture(5), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_TRUE(Row(0)->Modified);
  QTest::mouseClick(Row(0)->SaveButton, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_FALSE(Row(0)->Modified);
  ExpectBuiltPages((dir / "a.pdf").string(), {1, 2, 3, 4}, {0, 270, 90, 90});
  // Exported, the turned pages are turned pictures: page n is 300 + 50n pixels wide upright.
  if (!HaveTool("identify")) return;
  fs::create_directories(dir / "png");
  AnswerFileDialog((dir / "png" / "r.png").string(), 2);
  QTest::mouseClick(Row(0)->SaveAsButton, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(DialogsAnswered, 1);
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  const char* const Sizes[] = {"350 600", "600 400", "600 450", "600 500"};
  for (int i = 0; i < 4; ++i) {
    const std::string Png = (dir / "png" / ("r_0000" + std::to_string(i) + ".png")).string();
    EXPECT_EQ(qmtest::Run({"identify", "-format", "%w %h", Png}).out, Sizes[i]) << Png;
  }
}

// A save runs on a worker, which says why it failed in the language chosen in the window's menu: here
// the row's file became a folder, which is left as it was; the row stays modified.
TEST_F(PageCommandsTest, ASaveThatFailsIsSaidInTheLanguageChosen) {
  OpenBuilt({2});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string File = (dir / "a.pdf").string();
  fs::remove(File);
  fs::create_directory(File);
  const struct {
    const char* Language;
    std::string Said;
  } Cases[] = {
      {"EN", "The file was not saved: Cannot create file \"" + File + "\": it is a folder"},
      {"FR", "Le fichier n'a pas été enregistré : Cannot create file \"" + File + "\": it is a folder"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Language);
    ChooseLanguage(C.Language);
    ClickPage(0, 1);
    QTest::mouseClick(Window->Tools->Picture(5), Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Row(0)->Modified);
    Messages.clear();
    QTest::mouseClick(Row(0)->SaveButton, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Messages, std::vector<std::string>{C.Said});
    EXPECT_TRUE(Row(0)->Modified);
    EXPECT_TRUE(fs::is_directory(File));
    EXPECT_TRUE(fs::is_empty(File));
  }
}

// A right drag onto another row's page copies before it; a left drag onto the dragged page's own
// row is refused; every page moved off a row leaves the row open and empty; Save As with a typed
// name joins the pages of both files into one and the row takes that name.
TEST_F(PageCommandsTest, DragsCopyAndMoveBetweenRowsAndSaveAsJoinsThem) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  OpenBuilt({3, 2});
  if (IsSkipped() || HasFatalFailure()) return;
  app::TKQCollection* Second = Row(1)->Strip;
  DragPage(
      0, 2, Second, [&] { return CellPoint(Second, 1, 20); }, Qt::RightButton);
  EXPECT_EQ(Pages(1), (std::vector<int32_t>{2, 4, 5}));
  EXPECT_EQ(Pages(0), (std::vector<int32_t>{1, 2, 3}));
  DragPage(
      0, 1, Row(0), [&] { return EmptyPart(0); }, Qt::LeftButton);
  EXPECT_EQ(Pages(0), (std::vector<int32_t>{1, 2, 3}));
  QTest::keyClick(Row(0)->Strip, Qt::Key_A, Qt::ControlModifier);
  DragPage(
      0, 1, Row(1), [&] { return EmptyPart(1); }, Qt::LeftButton);
  EXPECT_EQ(Pages(1), (std::vector<int32_t>{2, 4, 5, 1, 2, 3}));
  ASSERT_EQ(Window->Support->Rows().size(), 2u);
  EXPECT_EQ(Row(0)->Strip->Count(), 0);
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  const std::string Joined = (dir / "joined").string();
  AnswerFileDialog(Joined, 0);
  QTest::mouseClick(Row(1)->SaveAsButton, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(DialogsAnswered, 1);
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_EQ(Row(1)->FileName, Joined + ".pdf");
  EXPECT_FALSE(Row(1)->Modified);
  EXPECT_EQ(Row(1)->CaptionLabel->Caption, "joined.pdf (6 pages)");
  ExpectBuiltPages(Joined + ".pdf", {2, 4, 5, 1, 2, 3});
  ExpectBuiltPages((dir / "b.pdf").string(), {4, 5});
  for (const auto& E : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(platform::IsWorkFileName(E.path().filename().string())) << E.path();
    EXPECT_NE(E.path().extension(), ".tmp") << E.path();
  }
}

// Save, Save As and Ctrl+S on a row whose only page was dragged away say why nothing is written, in
// the language chosen, and leave its file and the row as they were; no dialog is asked for.
TEST_F(PageCommandsTest, SavingARowEmptiedToNoPageSaysWhy) {
  OpenBuilt({1, 1});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string Before = ReadFile(dir / "a.pdf");
  ClickPage(0, 1);
  DragPage(
      0, 1, Row(1), [&] { return EmptyPart(1); }, Qt::LeftButton);
  ASSERT_EQ(Row(0)->Strip->Count(), 0);
  ASSERT_EQ(Row(1)->Strip->Count(), 2);
  ASSERT_TRUE(Row(0)->Modified);
  for (const auto& [Language, Said] : {std::pair{"EN", "This document has no pages: there is nothing to save."},
                                       std::pair{"FR", "Ce document n'a aucune page : il n'y a rien à enregistrer."}}) {
    SCOPED_TRACE(Language);
    ChooseLanguage(Language);
    const std::function<void()> Saves[] = {
        [this] { QTest::mouseClick(Row(0)->SaveButton, Qt::LeftButton); },
        [this] { QTest::mouseClick(Row(0)->SaveAsButton, Qt::LeftButton); },
        [this] { QTest::keyClick(Row(0)->Strip, Qt::Key_S, Qt::ControlModifier); },
    };
    for (const auto& Save : Saves) {
      Messages.clear();
      Save();
      ASSERT_TRUE(WaitIdle());
      EXPECT_EQ(Messages, std::vector<std::string>{Said});
    }
  }
  ChooseLanguage("EN");
  EXPECT_EQ(DialogsAnswered, 0);
  EXPECT_EQ(ReadFile(dir / "a.pdf"), Before);
  EXPECT_EQ(Row(0)->FileName, (dir / "a.pdf").string());
  EXPECT_TRUE(Row(0)->Modified);
}

// Save As exports every page at 300 dpi in the kind chosen: a file per page numbered from 0, or
// the very name typed for a one-page row; the row keeps its name and state.
TEST_F(PageCommandsTest, SaveAsExportsEachPictureKindThroughItsDialog) {
  if (!HaveTool("identify")) GTEST_SKIP() << "identify is not installed";
  OpenBuilt({2, 1});
  if (IsSkipped() || HasFatalFailure()) return;
  struct {
    size_t Row;
    int Filter;
    const char* Typed;
    std::vector<std::string> Written;
    const char* Kind;
  } const Cases[] = {
      {0, 1, "bmp/p.bmp", {"bmp/p_00000.bmp", "bmp/p_00001.bmp"}, "BMP"},
      {0, 3, "jpg/p", {"jpg/p_00000.jpg", "jpg/p_00001.jpg"}, "JPEG"},
      {0, 4, "tif/p.tif", {"tif/p_00000.tif", "tif/p_00001.tif"}, "TIFF"},
      {1, 2, "one/p.png", {"one/p.png"}, "PNG"},
  };
  int Answered = 0;
  for (const auto& C : Cases) {
    const fs::path Typed = dir / C.Typed;
    fs::create_directories(Typed.parent_path());
    AnswerFileDialog(Typed.string(), C.Filter);
    QTest::mouseClick(Row(C.Row)->SaveAsButton, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(DialogsAnswered, ++Answered) << C.Typed;
    EXPECT_TRUE(Messages.empty()) << C.Typed << ": " << Messages.front();
    std::vector<std::string> Written;
    for (const auto& E : fs::directory_iterator(Typed.parent_path()))
      Written.push_back(fs::relative(E.path(), dir.path()).string());
    std::sort(Written.begin(), Written.end());
    ASSERT_EQ(Written, C.Written) << C.Typed;
    for (size_t i = 0; i < Written.size(); ++i) {
      // Page n is 72 + 12n points by 144: 300 + 50n by 600 pixels at 300 dpi.
      const int32_t N = C.Row == 0 ? int32_t(i) + 1 : 3;
      const std::string Seen = qmtest::Run({"identify", "-format", "%m %w %h", (dir / Written[i]).string()}).out;
      EXPECT_EQ(Seen.rfind(C.Kind, 0), 0u) << Written[i] << ": " << Seen;
      EXPECT_EQ(Seen.substr(Seen.find(' ') + 1), std::to_string(300 + 50 * N) + " 600") << Written[i];
    }
  }
  EXPECT_EQ(Row(0)->FileName, (dir / "a.pdf").string());
  EXPECT_EQ(Row(1)->FileName, (dir / "b.pdf").string());
  EXPECT_FALSE(Row(0)->Modified);
  EXPECT_FALSE(Row(1)->Modified);
}

}  // namespace qmtest

namespace qmtest {

// Cancel on the processing panel during a save of a real manual: the file keeps its bytes, the row
// stays modified and no work file stays behind.
TEST_F(PageCommandsTest, CancelDuringASaveLeavesTheFileAndTheRowModified) {
  OpenManual();
  if (IsSkipped()) return;
  const std::string Before = ReadFile(Copy);
  ClickPage(0, 1);
  QTest::keyClick(Row(0)->Strip, Qt::Key_Delete);
  ASSERT_EQ(Row(0)->Strip->Count(), 89);
  Messages.clear();
  app::TKQProgressEvent Shown = Window->Support->OnProgress;
  int32_t Clicked = 0, Last = 0;
  Window->Support->OnProgress = [&](QObject* Sender, bool* Cancel, int32_t N, int32_t Position) {
    Shown(Sender, Cancel, N, Position);
    if (!Cancel) return;
    Last = Position;
    // Clicked at the first page the panel counts; the pages still to join take far longer.
    if (!Clicked) {
      Clicked = Position;
      EXPECT_TRUE(Window->ImgCancel->isVisible());
      QTest::mouseClick(Window->ImgCancel, Qt::LeftButton);
    }
  };
  QTest::keyClick(Row(0)->Strip, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(WaitIdle());
  Window->Support->OnProgress = Shown;
  ASSERT_GT(Clicked, 0);
  EXPECT_LT(Last, 89);
  EXPECT_EQ(ReadFile(Copy), Before);
  EXPECT_TRUE(Row(0)->Modified);
  EXPECT_FALSE(Window->PnProc->isVisible());
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  for (const auto& E : fs::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(E.path().filename().string().find('~'), std::string::npos) << E.path();
}

// Closing the window with a modified row asks once: Cancel keeps the window and the row, No
// closes it and leaves the file as it was.
TEST_F(PageCommandsTest, TheClosingQuestionKeepsTheWindowOrClosesWithoutSaving) {
  OpenBuilt({3});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string File = (dir / "a.pdf").string();
  const std::string Before = ReadFile(File);
  ClickPage(0, 2);
  QTest::keyClick(Row(0)->Strip, Qt::Key_Delete);
  ASSERT_TRUE(Row(0)->Modified);
  Messages.clear();
  Answer = platform::ui::mrCancel;
  Window->close();
  QApplication::processEvents();
  EXPECT_TRUE(Window->isVisible());
  ASSERT_EQ(Window->Support->Rows().size(), 1u);
  EXPECT_EQ(Pages(0), (std::vector<int32_t>{1, 3}));
  Answer = platform::ui::mrNo;
  Window->close();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->isVisible(); }, qmtest::Patience(30000)));
  EXPECT_EQ(Messages, (std::vector<std::string>(2, "Save the changes before closing?")));
  EXPECT_EQ(ReadFile(File), Before);
}

// Yes to the closing question whose save is refused (the file made read-only) or fails (the file
// made a folder) keeps the window open after the reason is said, and the row with its turned page;
// once the file may be written again, Yes saves the turn and closes.
TEST_F(PageCommandsTest, AClosingSaveThatIsRefusedOrFailsKeepsTheWindowAndTheRow) {
  const std::string File = (dir / "a.pdf").string();
  const struct {
    const char* Name;
    std::function<void()> Spoil, Mend;
    std::string Said;
  } Cases[] = {
      {"read-only", [&] { ASSERT_EQ(::chmod(File.c_str(), 0444), 0); },
       [&] { ASSERT_EQ(::chmod(File.c_str(), 0644), 0); }, "\"" + File + "\" is read-only; nothing was written"},
      {"a folder",
       [&] {
         fs::rename(File, File + ".kept");
         fs::create_directory(File);
       },
       [&] {
         fs::remove(File);
         fs::rename(File + ".kept", File);
       },
       "The file was not saved: Cannot create file \"" + File + "\": it is a folder"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    OpenBuilt({2});
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string Before = ReadFile(File);
    ClickPage(0, 2);
    QTest::mouseClick(Window->Tools->Picture(5), Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Row(0)->Modified);
    const QImage Turned = Row(0)->Strip->Thumbnail(1)->Picture();
    C.Spoil();
    Messages.clear();
    Answer = platform::ui::mrYes;
    Window->close();
    ASSERT_TRUE(WaitIdle());
    QApplication::processEvents();
    EXPECT_EQ(Messages, (std::vector<std::string>{"Save the changes before closing?", C.Said}));
    EXPECT_TRUE(Window->isVisible());
    ASSERT_EQ(Window->Support->Rows().size(), 1u);
    EXPECT_TRUE(Row(0)->Modified);
    ASSERT_EQ(Row(0)->Strip->Count(), 2);
    EXPECT_EQ(Row(0)->Strip->Thumbnail(1)->Picture(), Turned);
    C.Mend();
    EXPECT_EQ(ReadFile(File), Before);
    Messages.clear();
    Window->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->isVisible(); }, qmtest::Patience(30000)));
    EXPECT_EQ(Messages, std::vector<std::string>{"Save the changes before closing?"});
    ExpectBuiltPages(File, {1, 2}, {0, 90});
    Window.reset();
  }
}

// Ctrl+B breaks only inside the document and only when the question is answered Yes; the Delete
// tool deletes the selected pages after its question.
TEST_F(PageCommandsTest, BreaksNeedAPageInsideAndAYesAndTheDeleteToolAsksToo) {
  OpenBuilt({4});
  if (IsSkipped() || HasFatalFailure()) return;
  struct {
    int32_t Page;
    int32_t Answer;
    std::vector<std::string> Asked;
  } const Breaks[] = {
      {1, platform::ui::mrYes, {}},
      {4, platform::ui::mrYes, {}},
      {3, platform::ui::mrNo, {"Split this document?"}},
  };
  for (const auto& B : Breaks) {
    Messages.clear();
    Answer = B.Answer;
    ClickPage(0, B.Page);
    QTest::keyClick(Row(0)->Strip, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(Messages, B.Asked) << "page " << B.Page;
    EXPECT_EQ(Window->Support->Rows().size(), 1u) << "page " << B.Page;
    EXPECT_EQ(Pages(0), (std::vector<int32_t>{1, 2, 3, 4})) << "page " << B.Page;
  }
  EXPECT_FALSE(Row(0)->Modified);
  Messages.clear();
  Answer = platform::ui::mrYes;
  ClickPage(0, 2);
  ClickPage(0, 3, Qt::ShiftModifier);
  QTest::mouseClick(Window->Tools->Picture(3), Qt::LeftButton);
  EXPECT_EQ(Messages, std::vector<std::string>{"Delete the selected pages?"});
  EXPECT_EQ(Pages(0), (std::vector<int32_t>{1, 4}));
  EXPECT_TRUE(Row(0)->Modified);
}

}  // namespace qmtest

namespace qmtest {

// The tool bar's Open takes several files from its dialog: each that opens becomes a row after
// the rows there are, and one message names the one that does not.
TEST_F(PageCommandsTest, TheOpenToolOpensEveryChosenFileAndNamesTheOneThatDoesNot) {
  OpenBuilt({2});
  if (IsSkipped() || HasFatalFailure()) return;
  fs::copy_file(dir / "a.pdf", dir / "c.pdf");
  const std::string Bad = (dir / "bad.pdf").string();
  WriteFile(Bad, "this is no PDF file at all\n");
  AnswerFileDialog((dir / "\"c.pdf\" \"bad.pdf\"").string());
  QTest::mouseClick(Window->Tools->Picture(1), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Messages.empty(); }, qmtest::Patience(60000)));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(DialogsAnswered, 1);
  // The reader's words say why a file does not open.
  const std::string NotOpened = "Can not process document (OnDropLoad pdf).\r\n" + Bad + "\r\n\"" + Bad +
                                "\" is not a PDF file: no PDF header in its first 1024 bytes";
  EXPECT_EQ(Messages, std::vector<std::string>{NotOpened});
  ASSERT_EQ(Window->Support->Rows().size(), 2u);
  EXPECT_EQ(Row(1)->FileName, (dir / "c.pdf").string());
  EXPECT_EQ(Row(1)->Strip->Count(), 2);
  EXPECT_FALSE(Row(1)->Modified);
  // A name of a kind the list does not open is named too, with why, whichever filter is chosen.
  const std::string Notes = (dir / "notes.txt").string();
  WriteFile(Notes, "some notes\n");
  for (int Filter : {0, 1}) {
    SCOPED_TRACE(Filter);
    Messages.clear();
    TypeIntoFileDialog(dir.path(), "\"notes.txt\" \"bad.pdf\"", Filter);
    QTest::mouseClick(Window->Tools->Picture(1), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Messages.empty(); }, qmtest::Patience(60000)));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Messages,
              std::vector<std::string>{"Not a PDF, TIFF, PNG, JPEG or BMP file.\r\n" + Notes + "\r\n\r\n" + NotOpened});
    EXPECT_EQ(Window->Support->Rows().size(), 2u);
  }
}

}  // namespace qmtest

namespace qmtest {

// Keys go where the user's mouse last went: a click on another row's title band makes that row
// current and its page commands take the keys, as a click on its strip does.
TEST_F(PageCommandsTest, KeysActOnTheRowWhoseTitleWasClicked) {
  OpenBuilt({3, 2});
  if (IsSkipped() || HasFatalFailure()) return;
  auto Key = [](Qt::Key K, Qt::KeyboardModifiers Held = Qt::ControlModifier) {
    QWidget* Focus = QApplication::focusWidget();
    ASSERT_NE(Focus, nullptr);
    QTest::keyClick(Focus, K, Held);
  };
  ClickPage(0, 2);
  Key(Qt::Key_C);
  const QPoint Title(Row(1)->width() / 3, 12);
  QTest::mouseMove(Row(1), Title);
  QTest::mouseClick(Row(1), Qt::LeftButton, Qt::NoModifier, Title);
  EXPECT_EQ(Window->Support->CurrentLiner, Row(1));
  Key(Qt::Key_V);
  EXPECT_EQ(Pages(0), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Pages(1), (std::vector<int32_t>{4, 5, 2}));
  Key(Qt::Key_A);
  EXPECT_EQ(SelectedPages(1), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(SelectedPages(0).empty());
  // Back on the first row's title, the keys act there: its pages selected and deleted.
  QTest::mouseMove(Row(0), Title);
  QTest::mouseClick(Row(0), Qt::LeftButton, Qt::NoModifier, Title);
  EXPECT_EQ(Window->Support->CurrentLiner, Row(0));
  Key(Qt::Key_A);
  EXPECT_EQ(SelectedPages(0), (std::vector<int32_t>{1, 2, 3}));
  ClickPage(0, 3);
  QTest::mouseMove(Row(0), Title);
  Key(Qt::Key_Delete, Qt::NoModifier);
  EXPECT_EQ(Messages, std::vector<std::string>{"Delete the selected page?"});
  EXPECT_EQ(Pages(0), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Pages(1), (std::vector<int32_t>{4, 5, 2}));
}

}  // namespace qmtest

namespace qmtest {

// The New tool's empty row takes a page copied from one file and one cut from another; Ctrl+S
// asks for its name and writes the two pages as one file.
TEST_F(PageCommandsTest, TheNewToolsRowTakesPagesOfTwoFilesAndIsSavedUnderATypedName) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  OpenBuilt({2, 2});
  if (IsSkipped() || HasFatalFailure()) return;
  QTest::mouseClick(Window->Tools->Picture(0), Qt::LeftButton);
  ASSERT_EQ(Window->Support->Rows().size(), 3u);
  app::TKQLiner* Made = Row(2);
  EXPECT_TRUE(Made->Untitled);
  EXPECT_EQ(Made->Strip->Count(), 0);
  const QPoint Title(Made->width() / 3, 12);
  const std::pair<size_t, Qt::Key> Takes[] = {{0, Qt::Key_C}, {1, Qt::Key_X}};
  for (const auto& [From, Take] : Takes) {
    ClickPage(From, 2);
    QTest::keyClick(Row(From)->Strip, Take, Qt::ControlModifier);
    QTest::mouseClick(Made, Qt::LeftButton, Qt::NoModifier, Title);
    ASSERT_EQ(QApplication::focusWidget(), Made);
    QTest::keyClick(Made, Qt::Key_V, Qt::ControlModifier);
  }
  EXPECT_EQ(Pages(2), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(Pages(0), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Pages(1), (std::vector<int32_t>{3}));
  const std::string Name = (dir / "made").string();
  AnswerFileDialog(Name);
  QTest::keyClick(Made, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(DialogsAnswered, 1);
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_FALSE(Made->Untitled);
  EXPECT_FALSE(Made->Modified);
  EXPECT_EQ(Made->FileName, Name + ".pdf");
  ExpectBuiltPages(Name + ".pdf", {2, 4});
}

}  // namespace qmtest

namespace qmtest {

namespace {

// The widgets a key press reached (after the window that hands it on), the first of them the one
// with the focus.
struct KeyReceivers : QObject {
  std::vector<QObject*> Reached;
  KeyReceivers() { qApp->installEventFilter(this); }
  ~KeyReceivers() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType()) Reached.push_back(Watched);
    return false;
  }
};

}  // namespace

// The keys follow the mouse over the workspace, place by place: a strip (its pages and its empty
// part) and a row (its title band and its own buttons) take them; the rows container takes them
// where it shows, over the list's margin and over its scroll bar; leaving a strip or a row for a
// place that takes none gives them to the container, and leaving the list for the tools gives them
// to the panel that holds the workspace, as does leaving the workspace itself, which shows when no
// document is open. Each time Right is pressed, and the widget with the focus is the first to get
// it.
TEST_F(PageCommandsTest, TheKeysFollowTheMouseOverEveryPlaceOfTheWorkspace) {
  OpenBuilt({3, 3});
  if (IsSkipped() || HasFatalFailure()) return;
  app::TKQSupport* Support = Window->Support;
  app::TKQComponent* List = Support->Comp;
  QWidget* Container = List->Container;
  ASSERT_GT(List->height(), 2 * app::TKQLiner::kExpandedHeight) << "the container shows below the rows";
  ASSERT_TRUE(List->ScrollBar->isHidden());
  ASSERT_LT(3 * app::TKQCollection::kCellWidth, Row(0)->Strip->width()) << "the strip has an empty part";
  struct TPlace {
    const char* Name;
    std::function<QWidget*()> Widget;
    std::function<QPoint(QWidget*)> At;
    std::function<QWidget*()> Keys;  // who the keys go to
  };
  auto Middle = [](QWidget* W) { return W->rect().center(); };
  const TPlace Places[] = {
      {"a page of the first strip", [&] { return Row(0)->Strip; }, [](QWidget*) { return QPoint(80, 80); },
       [&] { return Row(0)->Strip; }},
      {"the second row's title band", [&] { return Row(1); }, [](QWidget* W) { return QPoint(W->width() / 3, 12); },
       [&] { return Row(1); }},
      {"the second strip's empty part", [&] { return Row(1)->Strip; },
       [](QWidget* W) { return QPoint(W->width() - 40, 80); }, [&] { return Row(1)->Strip; }},
      {"the container below the rows", [&] { return Container; },
       [&](QWidget*) { return QPoint(100, (2 * app::TKQLiner::kExpandedHeight + List->height()) / 2); },
       [&] { return Container; }},
      {"the first row's title band", [&] { return Row(0); }, [](QWidget* W) { return QPoint(W->width() / 3, 12); },
       [&] { return Row(0); }},
      {"the second row's Save button", [&] { return Row(1)->SaveButton; }, Middle, [&] { return Row(1); }},
      {"the second row's Save As button", [&] { return Row(1)->SaveAsButton; }, Middle, [&] { return Row(1); }},
      {"the first row's Close button", [&] { return Row(0)->CloseButton; }, Middle, [&] { return Row(0); }},
      {"the first row's show/hide switch", [&] { return Row(0)->CheckBox; }, Middle, [&] { return Row(0); }},
      {"the tools, from a row", [&] { return Window->Tools; }, Middle, [&] { return Container; }},
      {"the list's margin beside the rows", [&] { return List; },
       [](QWidget* W) { return QPoint(W->width() - 8, W->height() / 2); }, [&] { return Container; }},
      {"the tools, from the list", [&] { return Window->Tools; }, Middle, [&] { return Support->parentWidget(); }},
      {"a page of the second strip", [&] { return Row(1)->Strip; }, [](QWidget*) { return QPoint(250, 80); },
       [&] { return Row(1)->Strip; }},
  };
  for (const TPlace& P : Places) {
    QWidget* W = P.Widget();
    QTest::mouseMove(W, P.At(W));
    KeyReceivers Keys;
    QTest::keyClick(Window->windowHandle(), Qt::Key_Right);
    ASSERT_FALSE(Keys.Reached.empty()) << P.Name;
    EXPECT_EQ(Keys.Reached.front(), P.Keys()) << P.Name << ": " << Keys.Reached.front()->objectName().toStdString();
  }
  // Right on a strip moves its current page; elsewhere the rows take no arrow.
  EXPECT_EQ(Row(0)->Strip->CurrentThumbnail, Row(0)->Strip->Thumbnail(0));
  EXPECT_EQ(Row(1)->Strip->CurrentThumbnail, Row(1)->Strip->Thumbnail(1));

  // A third row makes the list scroll: its scroll bar gives the keys to the container.
  Window->ToolClick(nullptr, 0);
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(List->ScrollBar->isVisible());
  QTest::mouseMove(List->ScrollBar, Middle(List->ScrollBar));
  {
    KeyReceivers Keys;
    QTest::keyClick(Window->windowHandle(), Qt::Key_Right);
    ASSERT_FALSE(Keys.Reached.empty());
    EXPECT_EQ(Keys.Reached.front(), Container);
  }
  // Keys the container gets act on the current row: Ctrl+A selects its pages.
  Support->SetCurrentLiner(Row(0));
  QTest::keyClick(Window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(SelectedPages(0), (std::vector<int32_t>{1, 2, 3}));

  // While an operation runs the mouse moves no keys.
  app::AppBusy = true;
  QTest::mouseMove(Row(0)->Strip, QPoint(80, 80));
  app::AppBusy = false;
  EXPECT_EQ(QApplication::focusWidget(), Container);

  // With no document open the workspace itself shows: leaving it for the tools gives the keys to
  // the panel that holds it (the hidden container takes none on the way).
  for (app::TKQLiner* R : Support->Rows()) List->RemoveDocument(R);
  ASSERT_TRUE(QTest::qWaitFor([&] { return List->isHidden(); }, qmtest::Patience(5000)));
  QTest::mouseMove(Support, QPoint(20, 20));
  EXPECT_NE(QApplication::focusWidget(), Container);
  EXPECT_NE(QApplication::focusWidget(), Support->parentWidget());
  QTest::mouseMove(Window->Tools, Middle(Window->Tools));
  KeyReceivers Keys;
  QTest::keyClick(Window->windowHandle(), Qt::Key_Right);
  ASSERT_FALSE(Keys.Reached.empty());
  EXPECT_EQ(Keys.Reached.front(), Support->parentWidget());
}

}  // namespace qmtest

namespace qmtest {

// A row's title is bold exactly when closing it asks to save it, whatever was done to it, and the
// screen shows the title as it stands: a split makes both rows so; a save clears the first; an Images
// import whose only picture is refused changes nothing, on a file's row and on a new one; a row whose
// pages all moved elsewhere has nothing to save; the window's closing question asks for the rows in
// bold alone.
TEST_F(PageCommandsTest, TheTitleIsBoldExactlyWhenClosingTheRowAsksToSave) {
  OpenBuilt({3, 2});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string Fake = (dir / "fake.png").string();
  WriteFile(Fake, "this is no picture\n");
  const std::string AskSave = "Save the changes of this document before closing it?";
  // Each row's title weight, whether closing it asked to save (answered Cancel, so it stays), and
  // whether the screen showed the title as a fresh paint does.
  const auto Seen = [&](size_t R) {
    app::TKQLiner* L = Row(R);
    QApplication::processEvents();
    const QPoint At = L->CaptionLabel->mapTo(Window.get(), QPoint(0, 0));
    const auto Shown = [&] {
      return Window->screen()->grabWindow(Window->winId(), At.x(), At.y(), L->width() - 140, 24).toImage();
    };
    const QImage OnScreen = Shown();
    Window->repaint();
    const bool Current = Shown() == OnScreen;
    Messages.clear();
    Answer = platform::ui::mrCancel;
    QTest::mouseClick(L->CloseButton, Qt::LeftButton);
    Answer = platform::ui::mrYes;
    const bool Asked = Messages == std::vector<std::string>{AskSave};
    return std::string(L->CaptionLabel->Font.Style & platform::ui::fsBold ? "bold" : "plain") +
           (Asked ? ", asks to save" : ", asks to close") + (Current ? "" : ", painted stale");
  };
  const auto Expect = [&](const std::vector<std::string>& Rows, const char* After) {
    ASSERT_EQ(Window->Support->Rows().size(), Rows.size()) << After;
    for (size_t R = 0; R < Rows.size(); ++R) EXPECT_EQ(Seen(R), Rows[R]) << After << ", row " << R;
  };
  const std::string Bold = "bold, asks to save", Plain = "plain, asks to close";
  Expect({Plain, Plain}, "loaded");
  ClickPage(0, 2);
  QTest::keyClick(Row(0)->Strip, Qt::Key_B, Qt::ControlModifier);
  Expect({Bold, Plain, Bold}, "a split");
  QTest::keyClick(Row(0)->Strip, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(WaitIdle());
  Expect({Plain, Plain, Bold}, "a save");
  ClickPage(1, 1);
  Messages.clear();
  AnswerFileDialog(Fake, 0);
  QTest::mouseClick(Window->Tools->Picture(2), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Row(1)->Strip->Count(), 2);
  Expect({Plain, Plain, Bold}, "a refused picture on a file's row");
  QTest::mouseClick(Window->Tools->Picture(0), Qt::LeftButton);
  Messages.clear();
  AnswerFileDialog(Fake, 0);
  QTest::mouseClick(Window->Tools->Picture(2), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Messages.size(), 1u);
  Expect({Plain, Plain, Bold, Plain}, "a refused picture on a new row");
  // Every page of the split-off row moved to the second row's end.
  ClickPage(2, 1);
  QTest::keyClick(Row(2)->Strip, Qt::Key_A, Qt::ControlModifier);
  DragPage(
      2, 1, Row(1), [&] { return EmptyPart(1); }, Qt::LeftButton);
  ASSERT_EQ(Row(1)->Strip->Count(), 4);
  ASSERT_EQ(Row(2)->Strip->Count(), 0);
  Expect({Plain, Bold, Plain, Plain}, "every page moved off a row");
  // The window asks once, for the row in bold, and Cancel keeps it open.
  Messages.clear();
  Answer = platform::ui::mrCancel;
  Window->close();
  QApplication::processEvents();
  EXPECT_EQ(Messages, std::vector<std::string>{"Save the changes before closing?"});
  EXPECT_TRUE(Window->isVisible());
  // Saved, it leaves nothing to ask about: the emptied row has nothing a save could write.
  Answer = platform::ui::mrYes;
  QTest::keyClick(Row(1)->Strip, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(WaitIdle());
  ExpectBuiltPages((dir / "b.pdf").string(), {4, 5, 2, 3});
  Messages.clear();
  Window->close();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->isVisible(); }, qmtest::Patience(30000)));
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

}  // namespace qmtest

namespace qmtest {

// The page menu shows its items' keys with the names the language chosen gives them, as it shows
// its texts; the help menu's key too.
TEST_F(PageCommandsTest, TheMenusShowTheirKeysInTheLanguageChosen) {
  OpenBuilt({2});
  if (IsSkipped() || HasFatalFailure()) return;
  const struct {
    const char* Language;
    std::vector<std::string> Page;
  } Cases[] = {
      {"EN",
       {"Select All\tCtrl+A", "Deselect All\tEsc", "Cut\tCtrl+X", "Copy\tCtrl+C", "Paste\tCtrl+V", "Delete\tDel",
        "Split\tCtrl+B"}},
      {"FR",
       {"Tout sélectionner\tCtrl+A", "Tout désélectionner\tÉchap", "Couper\tCtrl+X", "Copier\tCtrl+C", "Coller\tCtrl+V",
        "Supprimer\tSuppr", "Scinder\tCtrl+B"}},
  };
  // Each item of a menu as it shows it: its text, and its key's name after a tab.
  const auto Shown = [](const QMenu& Menu) {
    std::vector<std::string> Items;
    for (const QAction* Action : Menu.actions())
      if (!Action->isSeparator())
        Items.push_back((Action->text() + u'\t' + Action->shortcut().toString(QKeySequence::NativeText)).toStdString());
    return Items;
  };
  app::TKQCollection* Strip = Row(0)->Strip;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Language);
    ChooseLanguage(C.Language);
    std::vector<std::string> Seen;
    QTimer::singleShot(50, Window.get(), [&] {
      auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(Menu, nullptr);
      Seen = Shown(*Menu);
      Menu->close();
    });
    QTest::mouseClick(Strip, Qt::RightButton, Qt::NoModifier, CellPoint(Strip, 1));
    EXPECT_EQ(Seen, C.Page);
    EXPECT_EQ(Window->MenuItemHelp->shortcut().toString(QKeySequence::NativeText).toStdString(), "F1");
  }
  ChooseLanguage("EN");
}

}  // namespace qmtest

namespace qmtest {

namespace {

// The process acts as Uid for its files (its effective user and group) while the object lives, on
// every thread, and as root again afterwards; nothing where it runs as another user than root.
struct TActingAs {
  bool Acting = false;
  explicit TActingAs(uid_t Uid) {
    if (!CanActAsOtherUsers()) return;
    Acting = ::setresgid(gid_t(-1), Uid, gid_t(-1)) == 0 && ::setresuid(uid_t(-1), Uid, uid_t(-1)) == 0;
    // The sanitizers read /proc/self, which a process that changed its user may no longer open.
    ::prctl(PR_SET_DUMPABLE, 1);
  }
  ~TActingAs() {
    if (!Acting) return;
    (void)::setresuid(uid_t(-1), 0, uid_t(-1));
    (void)::setresgid(gid_t(-1), 0, gid_t(-1));
    ::prctl(PR_SET_DUMPABLE, 1);
  }
};

}  // namespace

// Saving over a document the user may not write (made read-only) says why in the error box, in the
// language chosen, and writes nothing: by the row's Save button and by Ctrl+S. The row stays
// modified, and its file and folder as they were.
TEST_F(PageCommandsTest, SavingOverAFileTheUserMayNotWriteSaysWhy) {
  // In a folder of the user's own, which the user reaches wherever the checkout lies.
  const TReachableFolder Mine;
  if (CanActAsOtherUsers()) {
    ASSERT_EQ(::chown(Mine.path().c_str(), kSaverUid, kSaverUid), 0);
  }
  const std::string Target = (Mine / "a.pdf").string();
  WriteFile(Target, BlankPagesPdf(2));
  OpenFiles({Target});
  if (HasFatalFailure()) return;
  Answer = platform::ui::mrYes;
  ClickPage(0, 2);
  QTest::keyClick(Row(0)->Strip, Qt::Key_Delete);
  ASSERT_EQ(Row(0)->Strip->Count(), 1);
  ASSERT_TRUE(Row(0)->Modified);
  if (CanActAsOtherUsers()) {
    ASSERT_EQ(::chown(Target.c_str(), kSaverUid, kSaverUid), 0);
  }
  ASSERT_EQ(::chmod(Target.c_str(), 0444), 0);
  const std::string Before = ReadFile(Target);
  for (const auto& [Language, Said] :
       {std::pair{"EN", "\"" + Target + "\" is read-only; nothing was written"},
        std::pair{"FR", "« " + Target + " » est en lecture seule ; rien n'a été écrit"}}) {
    SCOPED_TRACE(Language);
    ChooseLanguage(Language);
    const std::function<void()> Saves[] = {
        [this] { QTest::mouseClick(Row(0)->SaveButton, Qt::LeftButton); },
        [this] { QTest::keyClick(Row(0)->Strip, Qt::Key_S, Qt::ControlModifier); },
    };
    for (const auto& Save : Saves) {
      Messages.clear();
      {
        const TActingAs Saver(kSaverUid);
        Save();
        ASSERT_TRUE(WaitIdle());
      }
      EXPECT_EQ(Messages, std::vector<std::string>{Said});
    }
  }
  ChooseLanguage("EN");
  EXPECT_EQ(ReadFile(Target), Before);
  EXPECT_TRUE(Row(0)->Modified);
  std::vector<std::string> After;
  for (const auto& E : fs::directory_iterator(Mine.path())) After.push_back(E.path().filename().string());
  EXPECT_EQ(After, std::vector<std::string>{"a.pdf"});
}

}  // namespace qmtest
