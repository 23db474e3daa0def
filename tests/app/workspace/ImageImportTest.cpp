// Image files become pages through the real window: chosen with the Images tool, dropped on a row
// and named on the command line; every frame of a TIFF in order; the row saved and checked; damaged
// images give their message and leave no stray page or work file; Cancel closes the row.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>

#include "app/workspace/Component.h"
#include "app/workspace/ImagePageLoader.h"
#include "tests/app/workspace/WindowFixture.h"

namespace qmtest {

namespace {

namespace fs = std::filesystem;

struct TPageSize {
  double Width = 0, Height = 0;
};

class ImageImportTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (CorpusDir().empty()) GTEST_SKIP() << CorpusMissing("img");
    fs::create_directories(dir / "images");
  }
  // A corpus image copied into the test's folder, under another name when given.
  std::string Image(const std::string& Corpus, const std::string& As = "") {
    const fs::path From = CorpusDir() / "img" / Corpus;
    const fs::path To = dir / "images" / (As.empty() ? From.filename().string() : As);
    if (!fs::exists(To)) fs::copy_file(From, To);
    return To.string();
  }
  // A three-frame TIFF whose frames differ in size (256, 20 and 10 pixels wide, all at 72 dpi), made
  // with libtiff's own tools from corpus files.
  std::string ThreeFrames() {
    const std::string Split = (dir / "images" / "part").string();
    EXPECT_EQ(qmtest::Run({"tiffsplit", Image("tiff/pillow-multipage.tiff"), Split}).exitCode, 0);
    const std::string Out = (dir / "images" / "frames.tif").string();
    EXPECT_EQ(
        qmtest::Run({"tiffcp", Image("tiff/libtiffpic-jello.tif"), Split + "aac.tif", Split + "aaa.tif", Out}).exitCode,
        0);
    return Out;
  }
  app::TKQLiner* Row(size_t I) { return Window->Support->Rows().at(I); }
  // A new document from the New tool, which becomes the current row.
  app::TKQLiner* NewRow() {
    const size_t Before = Window->Support->Rows().size();
    QTest::mouseClick(Window->Tools->Picture(0), Qt::LeftButton);
    EXPECT_EQ(Window->Support->Rows().size(), Before + 1);
    return Window->Support->CurrentLiner;
  }
  // Answers the next file dialog with these files, typed as a user types several names.
  void AnswerFileDialog(const std::vector<std::string>& Names, const std::string& Expected) {
    auto* Timer = new QTimer(Window.get());
    Timer->setInterval(20);
    QObject::connect(Timer, &QTimer::timeout, Timer, [Timer, Names, Expected] {
      auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!Dialog) return;
      Timer->stop();
      Timer->deleteLater();
      EXPECT_EQ(Dialog->objectName().toStdString(), Expected);
      Dialog->setDirectory(QString::fromStdString(fs::path(Names.front()).parent_path().string()));
      std::string Typed;
      for (const std::string& N : Names)
        Typed += (Names.size() > 1 ? "\"" + fs::path(N).filename().string() + "\" " : fs::path(N).filename().string());
      if (auto* Edit = Dialog->findChild<QLineEdit*>("fileNameEdit")) Edit->setText(QString::fromStdString(Typed));
      QMetaObject::invokeMethod(Dialog, "accept");
    });
    Timer->start();
  }
  // The Images tool with these files chosen in its dialog.
  void AddWithImagesTool(const std::vector<std::string>& Files) {
    AnswerFileDialog(Files, "ODImg");
    QTest::mouseClick(Window->Tools->Picture(2), Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Drops the files where a user lets them go over Target: on the widget there that takes drops.
  void DropOn(QWidget* Target, const std::vector<std::string>& Files) {
    QMimeData Data;
    QList<QUrl> Urls;
    for (const std::string& F : Files) Urls << QUrl::fromLocalFile(QString::fromStdString(F));
    Data.setUrls(Urls);
    const QPoint At = Target->mapTo(Window.get(), Target->rect().center());
    QWidget* Receiver = Window->childAt(At);
    while (Receiver && !Receiver->acceptDrops()) Receiver = Receiver->parentWidget();
    ASSERT_NE(Receiver, nullptr);
    const QPointF Local = QPointF(Receiver->mapFrom(Window.get(), At));
    QDragEnterEvent Enter(Local.toPoint(), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Receiver, &Enter);
    ASSERT_TRUE(Enter.isAccepted());
    QDropEvent Drop(Local, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Receiver, &Drop);
    ASSERT_TRUE(WaitIdle());
  }
  // Saves an untitled row with its Save button, naming the file in the dialog.
  std::string Save(app::TKQLiner* Liner, const std::string& Name) {
    const std::string Out = (dir / Name).string();
    AnswerFileDialog({Out}, "SDPDF");
    QTest::mouseClick(Liner->SaveButton, Qt::LeftButton);
    EXPECT_TRUE(WaitIdle());
    return Out;
  }
  // The page sizes of a saved file, as pdfinfo gives them.
  std::vector<TPageSize> PageSizes(const std::string& Pdf) {
    const RunResult R = qmtest::Run({"pdfinfo", "-f", "1", "-l", "1000", Pdf});
    std::vector<TPageSize> Out;
    const std::regex Line("Page +\\d+ size: +([0-9.]+) x ([0-9.]+) pts");
    for (auto It = std::sregex_iterator(R.out.begin(), R.out.end(), Line); It != std::sregex_iterator(); ++It)
      Out.push_back({std::stod((*It)[1]), std::stod((*It)[2])});
    return Out;
  }
  // Work files of the import left in the temp folders.
  std::vector<std::string> WorkFilesLeft() {
    std::vector<std::string> Out;
    for (const fs::path& Folder : {fs::path(app::TempFolder), dir / "temp"}) {
      std::error_code Error;
      for (fs::recursive_directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error))
        if (It->path().filename().string().starts_with("~Coll_Temp") ||
            It->path().filename().string().ends_with(".tmp"))
          Out.push_back(It->path().string());
    }
    return Out;
  }
  // A cell's picture shows something besides black.
  static bool ShowsPage(const app::TKQThumbnail& T) {
    const QImage Picture = T.Picture();
    if (Picture.width() != 160 || Picture.height() != 160) return false;
    for (int y = 0; y < 160; y += 2)
      for (int x = 0; x < 160; x += 2)
        if (Picture.pixel(x, y) != qRgb(0, 0, 0)) return true;
    return false;
  }
};

void ExpectSize(const TPageSize& Got, double Width, double Height, int Page) {
  EXPECT_NEAR(Got.Width, Width, 0.05) << "page " << Page;
  EXPECT_NEAR(Got.Height, Height, 0.05) << "page " << Page;
}

}  // namespace

// Every frame of a TIFF in frame order, then one page per other file in the order chosen; the
// page sizes follow each image's resolution (96 dpi for a bitmap and a JPEG without one), a TIFF
// named otherwise gives its first frame, and the saved row passes qpdf's check.
TEST_F(ImageImportTest, ImagesToolAddsEveryFrameInOrderAndTheRowSaves) {
  Open({});
  const std::vector<std::string> Files = {ThreeFrames(), Image("jpeg/pillow-photoshop-200dpi.jpg"),
                                          Image("tiff/pillow-g4-multi.tiff", "scan.dat"),
                                          Image("bmp/pillow-hopper.bmp"), Image("jpeg/ljt-testorig.jpg")};
  app::TKQLiner* Liner = NewRow();
  AddWithImagesTool(Files);
  EXPECT_TRUE(Messages.empty()) << (Messages.empty() ? "" : Messages[0]);
  ASSERT_EQ(Liner->Strip->Count(), 7);
  EXPECT_TRUE(Liner->Modified);
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_TRUE(ShowsPage(*Liner->Strip->Thumbnail(i))) << "page " << i + 1;
    EXPECT_EQ(Liner->Strip->Thumbnail(i)->PageNumber, i + 1);
  }
  EXPECT_EQ(Liner->Strip->Thumbnail(6)->Name, Liner->Strip->objectName().toStdString() + "_Thb_7");
  const std::string Saved = Save(Liner, "images.pdf");
  ASSERT_EQ(qmtest::Run({"qpdf", "--check", Saved}).exitCode, 0) << Saved;
  const std::vector<TPageSize> Sizes = PageSizes(Saved);
  ASSERT_EQ(Sizes.size(), 7u);
  ExpectSize(Sizes[0], 256, 192, 1);
  ExpectSize(Sizes[1], 20, 20, 2);
  ExpectSize(Sizes[2], 10, 10, 3);
  ExpectSize(Sizes[3], 72, 72, 4);
  ExpectSize(Sizes[4], 3307 * 72.0 / 400, 4677 * 72.0 / 400, 5);
  ExpectSize(Sizes[5], 96, 96, 6);
  ExpectSize(Sizes[6], 227 * 0.75, 149 * 0.75, 7);
  EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{});
}

// Pictures named on the command line join one new document; a TIFF file opens as a row of its own
// with every frame.
TEST_F(ImageImportTest, CommandLineImagesBecomePages) {
  Open({Image("png/pillow-hopper.png"), Image("jpeg/pillow-hopper_gray.jpg"), Image("tiff/pillow-g4-multi.tiff")});
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->Support->Rows().size() == 2; }, 60000));
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Messages.empty()) << (Messages.empty() ? "" : Messages[0]);
  EXPECT_EQ(Row(0)->Strip->Count(), 2);
  EXPECT_EQ(Row(1)->Strip->Count(), 3);
  EXPECT_TRUE(Row(0)->Untitled && Row(1)->Untitled);
  EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{});
}

// Pictures dropped on the current new document become its pages, after those it has.
TEST_F(ImageImportTest, ImagesDroppedOnARowBecomeItsPages) {
  Open({});
  app::TKQLiner* Liner = NewRow();
  DropOn(Liner, {Image("png/pillow-hopper.png")});
  DropOn(Liner->Strip, {Image("bmp/pillow-hopper.bmp"), Image("jpeg/pillow-hopper_gray.jpg")});
  EXPECT_TRUE(Messages.empty()) << (Messages.empty() ? "" : Messages[0]);
  ASSERT_EQ(Window->Support->Rows().size(), 1u);
  EXPECT_EQ(Liner->Strip->Count(), 3);
}

}  // namespace qmtest

namespace qmtest {

// A picture that is none, between two good ones: its message, the page before it and nothing after.
// Damaged corpus images after a good one end with their message or their readable frames, never a
// hang; no work file is left behind either way.
TEST_F(ImageImportTest, DamagedImagesGiveTheirMessageAndNoStrayPagesOrFiles) {
  Open({});
  const std::string Good = Image("png/pillow-hopper.png"), Other = Image("bmp/pillow-hopper.bmp");
  const std::string Fake = (dir / "images" / "fake.png").string();
  WriteFile(Fake, "this is no picture\n");
  app::TKQLiner* Liner = NewRow();
  AddWithImagesTool({Good, Fake, Other});
  EXPECT_EQ(Messages, std::vector<std::string>{"[TPDFSimple.CreatePageFromImage]..Can not handle \"" + Fake +
                                               "\" image format."});
  EXPECT_EQ(Liner->Strip->Count(), 1);
  EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{});
  const char* const Damaged[] = {"bmp/bmpsuite-b-badbitcount.bmp",
                                 "bmp/bmpsuite-b-badpalettesize.bmp",
                                 "bmp/bmpsuite-b-badrle.bmp",
                                 "bmp/bmpsuite-b-badwidth.bmp",
                                 "bmp/bmpsuite-b-reallybig.bmp",
                                 "bmp/bmpsuite-b-shortfile.bmp",
                                 "jpeg/pillow-truncated_jpeg.jpg",
                                 "jpeg/pillow-junk_jpeg_header.jpg",
                                 "png/pillow-broken_data_stream.png",
                                 "png/pillow-png_decompression_dos.png",
                                 "png/pillow-truncated_image.png",
                                 "png/pngsuite-xcsn0g01.png",
                                 "png/pngsuite-xdtn0g01.png",
                                 "png/pngsuite-xs1n0g01.png",
                                 "tiff/commons-imaging-bad-offsets-lengths.tiff",
                                 "tiff/pillow-crash-74d2a78403a5a59db1fb0a2b8735ac068a75f6e3.tif",
                                 "tiff/pillow-multipage_multiple_frame_loop.tiff",
                                 "tiff/pillow-multipage_single_frame_loop.tiff",
                                 "tiff/pillow-oom-225817ca0f8c663be7ab4b9e717b02c661e66834.tif",
                                 "tiff/pillow-seek_too_large.tif",
                                 "tiff/pillow-tiff_overflow_rows_per_strip.tif",
                                 "tiff/pillow-tiff_wrong_bits_per_sample.tiff",
                                 "tiff/pillow-total-pages-zero.tif"};
  for (const char* Name : Damaged) {
    Messages.clear();
    const std::string File = Image(Name);
    app::TKQLiner* Row = NewRow();
    AddWithImagesTool({Good, File});
    // The good page stays; a message names the damaged file.
    EXPECT_GE(Row->Strip->Count(), 1) << Name;
    if (!Messages.empty()) {
      EXPECT_NE(Messages[0].find(File), std::string::npos) << Name << ": " << Messages[0];
      EXPECT_EQ(Messages.size(), 1u) << Name;
    } else {
      EXPECT_GE(Row->Strip->Count(), 2) << Name;
    }
    std::cerr << Name << ": " << Row->Strip->Count() << " pages, "
              << (Messages.empty() ? std::string("no message") : Messages[0]) << "\n";
    EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{}) << Name;
  }
}

// Cancel pressed while the second of five files shows closes the row, as a cancelled load does.
TEST_F(ImageImportTest, CancelDuringTheSecondOfFiveFilesClosesTheRow) {
  Open({});
  const std::vector<std::string> Files = {Image("png/pillow-hopper.png"), Image("jpeg/pillow-hopper_gray.jpg"),
                                          Image("bmp/pillow-hopper.bmp"), Image("tiff/pillow-g4-multi.tiff"),
                                          Image("jpeg/ljt-testorig.jpg")};
  NewRow();
  app::TKQProgressEvent Shown = Window->Support->OnProgress;
  int32_t Last = 0, Total = 0;
  Window->Support->OnProgress = [&](QObject* Sender, bool* Cancel, int32_t Count, int32_t Position) {
    if (Position == 2) Window->BtCancelClick();
    Last = Position;
    Total = Count;
    Shown(Sender, Cancel, Count, Position);
  };
  AddWithImagesTool(Files);
  EXPECT_EQ(Last, 2);
  EXPECT_EQ(Total, 5);
  EXPECT_TRUE(Window->Support->Rows().empty());
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{});
}

}  // namespace qmtest

namespace qmtest {

// A page the engine refuses to load (here: one whose made PDF lost its second half) ends the import
// with a message naming the image; the pages before it stay.
TEST_F(ImageImportTest, AnImageWhosePageTheEngineRefusesIsNamed) {
  Open({});
  const std::string Refused = Image("png/pngsuite-basn6a08.png");
  app::TImagePageLoader::PageMadeHook = [&Refused](const std::string& Name, app::TPDFMemoryStream& PDF) {
    if (Name != Refused) return;
    PDF.SetSize(PDF.Size() / 2);
    PDF.SetPosition(0);
    PDF.WriteBuffer("%PDX", 4);
  };
  app::TKQLiner* Liner = NewRow();
  AddWithImagesTool(
      {Image("png/pillow-hopper.png"), Image("jpeg/ljt-testorig.jpg"), Refused, Image("bmp/pillow-hopper.bmp")});
  app::TImagePageLoader::PageMadeHook = nullptr;
  EXPECT_EQ(Messages, std::vector<std::string>{"The page made from \"" + Refused + "\" does not load (ImportTIFF)."});
  EXPECT_EQ(Liner->Strip->Count(), 2);
  EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{});
}

}  // namespace qmtest
