// A file's name is bytes, and not all names are UTF-8. Qt shows 'bad\xff\xfename.pdf' as the text of
// another file's name, 'bad\uFFFD\uFFFDname.pdf': the window opens, saves and renames the file its
// bytes name on every road, and never that twin. A name Qt hands over that stands for both is
// refused with the reason, before anything is read or written.
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QMessageBox>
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
    // The open dialog, the name typed as it shows (Qt lists no such file): the refusal is said over
    // the dialog, which stays open.
    Messages.clear();
    AnswerNextFileDialog(dir.path().string(), Shown.toStdString(), 0);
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
      EXPECT_TRUE(Answered.LeftOpen);
    } else {
      // Qt finds no file under the name it shows, yet Open can be clicked as Return pressed.
      EXPECT_TRUE(Answered.Pressable);
      EXPECT_FALSE(Answered.LeftOpen);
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
    // Save As over saved\xE9.pdf, typed in the save dialog as it shows. (A name not yet made can only
    // be the text typed.) Beside its twin it is refused; alone it is asked about, and replaced.
    RotateFirstPage(Row);
    Messages.clear();
    WriteFile(SavedAs, "an old version");
    const std::string SavedShown = platform::ui::FileNameToQt(SavedAs.filename().string()).toStdString();
    AnswerNextFileDialog(dir.path().string(), SavedShown, 0, QMessageBox::Yes);
    QTest::mouseClick(Row->SaveAsButton, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    if (WithTwin) {
      ASSERT_EQ(Messages.size(), 1u);
      EXPECT_NE(Messages[0].find("cannot be told apart from another file"), std::string::npos) << Messages[0];
      EXPECT_TRUE(Answered.Questions.empty());
      EXPECT_TRUE(Answered.LeftOpen);
      EXPECT_EQ(ReadFile(SavedAs), "an old version");
      EXPECT_EQ(ReadFile(SavedAsTwin), kOther);
    } else {
      EXPECT_TRUE(Messages.empty()) << Messages.front();
      EXPECT_EQ(Answered.Questions,
                std::vector<std::string>{SavedShown + " already exists.\nDo you want to replace it?"});
      EXPECT_EQ(QpdfFileComplaint(SavedAs), "");
      EXPECT_EQ(Rotations(SavedAs), "90 0 ");
      EXPECT_FALSE(fs::exists(SavedAsTwin));
    }
    EXPECT_EQ(Rotations(Bad), "0 0 ");
    if (WithTwin) {
      EXPECT_EQ(ReadFile(Twin), kOther);
    }
    Answer = platform::ui::mrNo;
    Window->Support->Comp->RemoveDocument(Row);
    Answer = platform::ui::mrOk;
  }
}

// The name matched against the folder is the name written, extension added: Save As offers the row's
// name without its extension as it shows, and Save writes "bad\uFFFD\uFFFDname.pdf", which beside the twin
// stands for two files and is refused before anything is written; so is an untitled row's name, and an
// export whose numbered files would show as another file's. Alone, it is the row's own file, asked about.
TEST_F(FileNameBytesTest, TheNameMatchedIsTheNameWrittenWithItsExtension) {
  OpenFiles({Bad.string()});
  app::TKQLiner* Row = OnlyRow();
  ASSERT_NE(Row, nullptr);
  RotateFirstPage(Row);
  const std::string Shown = platform::ui::FileNameToQt(Bad.filename().string()).toStdString();
  const auto ExpectRefused = [this] {
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find("cannot be told apart from another file"), std::string::npos) << Messages[0];
    EXPECT_TRUE(Answered.Questions.empty());
    EXPECT_TRUE(Answered.LeftOpen);
    EXPECT_EQ(ReadFile(Twin), kOther);
    EXPECT_EQ(Rotations(Bad), "0 0 ");
  };
  {
    SCOPED_TRACE("the name offered");
    Messages.clear();
    AnswerNextFileDialog(dir.path().string(), std::nullopt, 0, QMessageBox::Yes);
    QTest::mouseClick(Row->SaveAsButton, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    ExpectRefused();
  }
  {
    SCOPED_TRACE("numbered pictures");
    const fs::path Other = dir / "pic\xFF_00000.png";
    WriteFile(Other, kOther);
    Messages.clear();
    AnswerNextFileDialog(dir.path().string(), "pic" + kFffd, 2, QMessageBox::Yes);
    QTest::mouseClick(Row->SaveAsButton, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    ExpectRefused();
    EXPECT_EQ(ReadFile(Other), kOther);
    for (const char* Number : {"_00000.png", "_00001.png"}) EXPECT_FALSE(fs::exists(dir / ("pic" + kFffd + Number)));
  }
  {
    SCOPED_TRACE("an untitled row");
    Answer = platform::ui::mrYes;
    BreakOffAt(Row, 2);
    ASSERT_EQ(Window->Support->Rows().size(), 2u);
    app::TKQLiner* Split = Window->Support->Rows()[1];
    ASSERT_TRUE(Split->Untitled);
    Messages.clear();
    AnswerNextFileDialog(dir.path().string(), "bad" + kFffd + kFffd + "name", 0, QMessageBox::Yes);
    QTest::mouseClick(Split->SaveButton, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    ExpectRefused();
    EXPECT_TRUE(Split->Untitled);
  }
  {
    SCOPED_TRACE("alone");
    fs::remove(Twin);
    Messages.clear();
    AnswerNextFileDialog(dir.path().string(), std::nullopt, 0, QMessageBox::Yes);
    QTest::mouseClick(Row->SaveAsButton, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    EXPECT_EQ(Answered.Questions, std::vector<std::string>{Shown + " already exists.\nDo you want to replace it?"});
    EXPECT_EQ(Row->FileName, Bad.string());
    EXPECT_EQ(Rotations(Bad), "90 ");
    EXPECT_FALSE(fs::exists(Twin));
  }
}

}  // namespace qmtest
