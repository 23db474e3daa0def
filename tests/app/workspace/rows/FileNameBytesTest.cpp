// A file's name is bytes, and not all names are UTF-8. Qt shows 'bad\xff\xfename.pdf' as the text of
// another file's name, 'bad\uFFFD\uFFFDname.pdf': the window opens, saves and renames the file its
// bytes name on every road, and never that twin. A name Qt hands over that stands for both is
// refused with the reason, before anything is read or written.
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QTest>
#include <filesystem>
#include <memory>

#include "platform/ui/FileNames.h"
#include "tests/app/workspace/WindowFixture.h"
#include "tests/engine/api/FacadeFixtures.h"

namespace qmtest {

namespace {

namespace fs = std::filesystem;

const std::string kFffd = "\xEF\xBF\xBD";
const std::string kOther = "the user's other file";

// The rotation of each page as pdfinfo reads it.
std::string Rotations(const fs::path& File) {
  const RunResult R = Run({"pdfinfo", "-f", "1", "-l", "9", File.string()});
  std::string Out;
  for (size_t At = R.out.find(" rot:"); At != std::string::npos; At = R.out.find(" rot:", At + 1))
    Out += std::to_string(std::atoi(R.out.c_str() + At + 5)) + " ";
  return Out;
}

// What a drop from the desktop holds: the list of URIs as the dragging program wrote it. (Qt's own
// QMimeData reads a list it is given into QUrls, as text.)
struct TDesktopDrop : QMimeData {
  QByteArray List;
  bool hasFormat(const QString& Format) const override { return Format == "text/uri-list"; }
  QStringList formats() const override { return {"text/uri-list"}; }
  QVariant retrieveData(const QString& Format, QMetaType) const override {
    return Format == "text/uri-list" ? QVariant(List) : QVariant();
  }
};

class FileNameBytesTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Bad = dir / "bad\xFF\xFEname.pdf";
    Twin = dir / ("bad" + kFffd + kFffd + "name.pdf");
    WriteFile(Bad, FacadePdf(2));
    WriteFile(Twin, kOther);
  }
  // Answers the next modal file dialog with Typed in Folder (as a user who picks that entry).
  void AnswerFileDialog(const QString& Folder, const QString& Typed) {
    DialogTimer = std::make_unique<QTimer>();
    QObject::connect(DialogTimer.get(), &QTimer::timeout, [this, Folder, Typed] {
      auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!Dialog) return;
      DialogTimer->stop();
      Dialog->setDirectory(Folder);
      Dialog->selectFile(Typed);
      // done(), not accept(): Qt's own question over a file that exists is not the road tried here.
      static_cast<QDialog*>(Dialog)->done(QDialog::Accepted);
    });
    DialogTimer->start(20);
  }
  app::TKQLiner* OnlyRow() {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto Rows = Window->Support->Rows();
    return Rows.size() == 1 ? Rows[0] : nullptr;
  }
  void RotateFirstPage(app::TKQLiner* Row) {
    QTest::mouseClick(Row->Strip, Qt::LeftButton, Qt::NoModifier, QPoint(80, 80));
    QTest::mouseClick(Window->Tools->Picture(5), Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Row->Modified);
  }
  fs::path Bad, Twin;
  std::unique_ptr<QTimer> DialogTimer;
};

}  // namespace

// Named on the command line, the document opens from its own file, and Ctrl+S writes that file.
TEST_F(FileNameBytesTest, TheCommandLinesNameIsOpenedAndSavedAsItsBytes) {
  OpenFiles({Bad.string()});
  app::TKQLiner* Row = OnlyRow();
  ASSERT_NE(Row, nullptr) << (Messages.empty() ? "" : Messages[0]);
  EXPECT_EQ(Row->FileName, Bad.string());
  EXPECT_EQ(Row->Strip->Count(), 2);
  RotateFirstPage(Row);
  Messages.clear();
  QTest::keyClick(Row->Strip, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_FALSE(Row->Modified);
  EXPECT_EQ(QpdfFileComplaint(Bad), "");
  EXPECT_EQ(Rotations(Bad), "90 0 ");
  EXPECT_EQ(ReadFile(Twin), kOther);
  // Renamed with the name left as the box shows it: nothing is renamed.
  Answer = platform::ui::mrOk;
  bool Accept = true;
  Window->Support->DoLinerButton(Row, 0, Accept);
  EXPECT_EQ(Row->FileName, Bad.string());
  EXPECT_TRUE(fs::exists(Bad));
  EXPECT_EQ(ReadFile(Twin), kOther);
}

// The roads where Qt hands a name over (the open dialog, a drop, the save dialog): a name that
// stands for the file and its twin is refused with the reason; once the twin is gone, the same
// text names the file of the bytes.
TEST_F(FileNameBytesTest, ANameQtHandsOverIsTheFilesBytesOrRefusedWithTheReason) {
  Open({});
  const QString Folder = platform::ui::FileNameToQt(dir.path().string());
  const QString Shown = platform::ui::FileNameToQt(Bad.filename().string());
  ASSERT_EQ(Shown, QString::fromStdString(Twin.filename().string()));
  const fs::path SavedAs = dir / "saved\xE9.pdf", SavedAsTwin = dir / ("saved" + kFffd + ".pdf");
  WriteFile(SavedAsTwin, kOther);
  for (const bool WithTwin : {true, false}) {
    SCOPED_TRACE(WithTwin ? "beside its twin" : "alone");
    if (!WithTwin) {
      fs::remove(Twin);
      fs::remove(SavedAsTwin);
    }
    // The open dialog.
    Messages.clear();
    AnswerFileDialog(Folder, Shown);
    QTest::mouseClick(Window->Tools->Picture(1), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QApplication::processEvents();
          return !Messages.empty() || !Window->Support->Rows().empty();
        },
        Patience(60000)));
    ASSERT_TRUE(WaitIdle());
    app::TKQLiner* Row = OnlyRow();
    if (WithTwin) {
      EXPECT_EQ(Row, nullptr);
      ASSERT_EQ(Messages.size(), 1u);
      EXPECT_NE(Messages[0].find("cannot be told apart from another file"), std::string::npos) << Messages[0];
    } else {
      ASSERT_NE(Row, nullptr) << (Messages.empty() ? "" : Messages[0]);
      EXPECT_EQ(Row->FileName, Bad.string());
      EXPECT_EQ(Row->Strip->Count(), 2);
      Window->Support->Comp->RemoveDocument(Row);
    }
    // A drop: the desktop's list of URIs, whose escapes are the name's bytes.
    TDesktopDrop Data;
    Data.List = "file://" + QByteArray::fromStdString(Bad.string()).toPercentEncoding("/") + "\r\n";
    QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window->Support, &Enter);
    QDropEvent Drop(QPointF(10, 10), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window->Support, &Drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return OnlyRow() != nullptr; }, Patience(60000)))
        << Window->Support->Rows().size() << " " << (Messages.empty() ? "" : Messages.back());
    ASSERT_TRUE(WaitIdle());
    Row = OnlyRow();
    ASSERT_NE(Row, nullptr);
    EXPECT_EQ(Row->FileName, Bad.string());
    // Save As over saved\xE9.pdf, picked in the save dialog by the text it shows. (A name not yet made
    // can only be the text typed.)
    RotateFirstPage(Row);
    Messages.clear();
    WriteFile(SavedAs, "an old version");
    AnswerFileDialog(Folder, platform::ui::FileNameToQt(SavedAs.filename().string()));
    QTest::mouseClick(Row->SaveAsButton, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    if (WithTwin) {
      ASSERT_EQ(Messages.size(), 1u);
      EXPECT_NE(Messages[0].find("cannot be told apart from another file"), std::string::npos) << Messages[0];
      EXPECT_EQ(ReadFile(SavedAs), "an old version");
      EXPECT_EQ(ReadFile(SavedAsTwin), kOther);
    } else {
      EXPECT_TRUE(Messages.empty()) << Messages.front();
      EXPECT_EQ(QpdfFileComplaint(SavedAs), "");
      EXPECT_EQ(Rotations(SavedAs), "90 0 ");
      EXPECT_FALSE(fs::exists(SavedAsTwin));
    }
    EXPECT_EQ(Rotations(Bad), "0 0 ");
    if (WithTwin) EXPECT_EQ(ReadFile(Twin), kOther);
    Answer = platform::ui::mrNo;
    Window->Support->Comp->RemoveDocument(Row);
    Answer = platform::ui::mrOk;
  }
}

}  // namespace qmtest
