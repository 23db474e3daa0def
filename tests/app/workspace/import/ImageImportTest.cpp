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
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>

#include "app/workspace/import/ImagePageLoader.h"
#include "app/workspace/rows/Component.h"
#include "platform/graphics/Graphics.h"
#include "tests/app/workspace/WindowFixture.h"
#include "tests/support/Fidelity.h"
#include "tests/support/ImagePageOracles.h"
#include "tests/support/JpegFixtures.h"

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
    if (!fs::is_directory(CorpusDir() / "img")) QM_SKIP_CORPUS("img");
    fs::create_directories(dir / "images");
  }
  // A corpus image copied into the test's folder, under another name when given.
  std::string Image(const std::string& Corpus, const std::string& As = "") {
    const fs::path From = CorpusDir() / "img" / Corpus;
    const fs::path To = dir / "images" / (As.empty() ? From.filename().string() : As);
    if (!fs::exists(To)) qmtest::CopyFixture(From, To);
    return To.string();
  }
  // A three-frame TIFF whose frames differ in size (256, 20 and 10 pixels wide), none with a
  // resolution: each counts as 96 dpi, as in a file of its own. Made with libtiff's own tools from
  // corpus files.
  std::string ThreeFrames() {
    const std::string Split = (dir / "images" / "part").string();
    EXPECT_EQ(qmtest::Run({"tiffsplit", Image("tiff/pillow-multipage.tiff"), Split}).exitCode, 0);
    const std::string Out = (dir / "images" / "frames.tif").string();
    EXPECT_EQ(
        qmtest::Run({"tiffcp", Image("tiff/libtiffpic-jello.tif"), Split + "aac.tif", Split + "aaa.tif", Out}).exitCode,
        0);
    return Out;
  }
  // A 1700 x 2200 JPEG whose JFIF header gives 200 dots per inch, made with cjpeg.
  std::string LetterScan() {
    const std::string Ppm = (dir / "letter.ppm").string(), Jpeg = (dir / "images" / "letter.jpg").string();
    std::string Pixels = "P6\n1700 2200\n255\n";
    Pixels.resize(Pixels.size() + size_t(1700) * 2200 * 3, char(0xE0));
    WriteFile(Ppm, Pixels);
    EXPECT_EQ(qmtest::Run({"cjpeg", "-outfile", Jpeg, Ppm}).exitCode, 0);
    std::string Bytes = ReadFile(Jpeg);
    EXPECT_EQ(Bytes.compare(6, 5, std::string("JFIF\0", 5)), 0);
    Bytes[13] = 1;  // dots per inch
    Bytes[14] = Bytes[16] = 0;
    Bytes[15] = Bytes[17] = char(200);
    WriteFile(Jpeg, Bytes);
    return Jpeg;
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
  ASSERT_EQ(qmtest::QpdfFileComplaint(Saved), "") << Saved;
  const std::vector<TPageSize> Sizes = PageSizes(Saved);
  ASSERT_EQ(Sizes.size(), 7u);
  ExpectSize(Sizes[0], 192, 144, 1);
  ExpectSize(Sizes[1], 15, 15, 2);
  ExpectSize(Sizes[2], 7.5, 7.5, 3);
  ExpectSize(Sizes[3], 72, 72, 4);
  ExpectSize(Sizes[4], 3307 * 72.0 / 400, 4677 * 72.0 / 400, 5);
  ExpectSize(Sizes[5], 96, 96, 6);
  ExpectSize(Sizes[6], 227 * 0.75, 149 * 0.75, 7);
  EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{});
}

// Pictures named on the command line join one new document; a TIFF file opens as a row of its own
// with every frame. A letter-size scan (1700 x 2200 pixels at 200 dpi) gives a 612 x 792 page.
TEST_F(ImageImportTest, CommandLineImagesBecomePages) {
  const std::string Letter = LetterScan();
  Open({Image("png/pillow-hopper.png"), Image("jpeg/pillow-hopper_gray.jpg"), Letter,
        Image("tiff/pillow-g4-multi.tiff")});
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->Support->Rows().size() == 2; }, qmtest::Patience(60000)));
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Messages.empty()) << (Messages.empty() ? "" : Messages[0]);
  ASSERT_EQ(Row(0)->Strip->Count(), 3);
  EXPECT_EQ(Row(1)->Strip->Count(), 3);
  EXPECT_TRUE(Row(0)->Untitled && Row(1)->Untitled);
  const std::string Saved = Save(Row(0), "letter.pdf");
  ASSERT_EQ(qmtest::QpdfFileComplaint(Saved), "") << Saved;
  const std::vector<TPageSize> Sizes = PageSizes(Saved);
  ASSERT_EQ(Sizes.size(), 3u);
  ExpectSize(Sizes[0], 96, 96, 1);
  ExpectSize(Sizes[1], 96, 96, 2);
  ExpectSize(Sizes[2], 612, 792, 3);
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

// A picture that is none, between two good ones: its message and the pages of both good ones.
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
  EXPECT_EQ(Liner->Strip->Count(), 2);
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

// Names typed after refused pictures are taken all the same: a PNG that does not read and a JPEG cut
// short, then a logo, give the logo's page and one box that names both refusals, in the order typed.
TEST_F(ImageImportTest, EveryNameAfterARefusedPictureIsTakenAndEachRefusalNamed) {
  Open({});
  const std::string Broken = Image("png/pillow-broken_data_stream.png");
  const std::string Cut = Image("jpeg/pillow-truncated_jpeg.jpg");
  const std::string Logo = Image("png/pillow-hopper.png", "logo.png");
  app::TKQLiner* Liner = NewRow();
  AddWithImagesTool({Broken, Cut, Logo});
  EXPECT_EQ(Messages, std::vector<std::string>{"[TPDFSimple.CreatePageFromImage]..Empty png data.\r\n" + Broken +
                                               "\r\n\r\n[TPDFSimple.CreatePageFromImage]..Can not handle \"" + Cut +
                                               "\" image format."});
  ASSERT_EQ(Liner->Strip->Count(), 1);
  EXPECT_TRUE(Liner->Modified);
  // The page is the logo's: 128 x 128 pixels at 96 dpi.
  const std::string Saved = Save(Liner, "logo.pdf");
  EXPECT_EQ(qmtest::QpdfFileComplaint(Saved), "");
  if (HaveTool("pdfinfo")) {
    const std::vector<TPageSize> Sizes = PageSizes(Saved);
    ASSERT_EQ(Sizes.size(), 1u);
    EXPECT_NEAR(Sizes[0].Width, 96, 0.01);
    EXPECT_NEAR(Sizes[0].Height, 96, 0.01);
  }
  EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{});
}

// The pages are made on workers, which say why an image failed in the language chosen in the window's
// menu: a picture that is none, and one whose page the engine refuses, in English and in French.
TEST_F(ImageImportTest, AWorkersMessageIsSaidInTheLanguageChosen) {
  Open({});
  const std::string Good = Image("png/pillow-hopper.png"), Refused = Image("png/pngsuite-basn6a08.png");
  const std::string Fake = (dir / "images" / "fake.png").string();
  WriteFile(Fake, "this is no picture\n");
  app::TImagePageLoader::PageMadeHook = [&Refused](const std::string& Name, app::TPDFMemoryStream& PDF) {
    if (Name != Refused) return;
    PDF.SetSize(PDF.Size() / 2);
    PDF.SetPosition(0);
    PDF.WriteBuffer("%PDX", 4);
  };
  const struct {
    const char* Language;
    std::string Fake, Refused;
  } Cases[] = {
      {"EN", "[TPDFSimple.CreatePageFromImage]..Can not handle \"" + Fake + "\" image format.",
       "The page made from \"" + Refused + "\" does not load (ImportTIFF)."},
      {"FR", "[TPDFSimple.CreatePageFromImage]..Impossible de traiter le format d'image de « " + Fake + " ».",
       "La page créée à partir de « " + Refused + " » ne se charge pas (ImportTIFF)."},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Language);
    ChooseLanguage(C.Language);
    for (const auto& [File, Said] : {std::pair{Fake, C.Fake}, std::pair{Refused, C.Refused}}) {
      Messages.clear();
      app::TKQLiner* Liner = NewRow();
      AddWithImagesTool({Good, File});
      EXPECT_EQ(Messages, std::vector<std::string>{Said});
      EXPECT_EQ(Liner->Strip->Count(), 1);
    }
  }
  app::TImagePageLoader::PageMadeHook = nullptr;
  EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{});
}

// With the work folder gone, the page of a picture added and the save of a row of two pages both
// fail for want of a work file, and say so in the language chosen in the window's menu.
TEST_F(ImageImportTest, AWorkFileThatCannotBeMadeIsSaidInTheLanguageChosen) {
  Open({});
  const std::string Good = Image("png/pillow-hopper.png"), Grey = Image("jpeg/pillow-hopper_gray.jpg");
  app::TKQLiner* Liner = NewRow();
  AddWithImagesTool({Good, Grey});
  ASSERT_EQ(Liner->Strip->Count(), 2);
  ChooseLanguage("FR");
  const std::string Kept = app::TempFolder, Gone = (dir / "gone").string() + "/";
  app::TempFolder = Gone;
  const std::string Said = "Impossible de créer un fichier de travail dans « " + Gone + " » : " + std::strerror(ENOENT);
  Messages.clear();
  AddWithImagesTool({Good});
  EXPECT_EQ(Liner->Strip->Count(), 2);
  EXPECT_EQ(Messages.size(), 1u);
  for (const std::string& M : Messages) EXPECT_EQ(M.rfind(Said, 0), 0u) << M;
  Messages.clear();
  const std::string Out = Save(Liner, "two.pdf");
  EXPECT_EQ(Messages, std::vector<std::string>{Said});
  EXPECT_FALSE(fs::exists(Out));
  app::TempFolder = Kept;
  ChooseLanguage("EN");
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

// A progress handler that fails ends the import with its message; the pages before stay and the
// window does not wait on.
TEST_F(ImageImportTest, AFailingProgressHandlerEndsTheImport) {
  Open({});
  app::TKQLiner* Liner = NewRow();
  Window->Support->OnProgress = [](QObject*, bool*, int32_t, int32_t Position) {
    if (Position == 3) throw platform::Exception("the progress panel is gone");
  };
  AddWithImagesTool({Image("png/pillow-hopper.png"), Image("jpeg/pillow-hopper_gray.jpg"),
                     Image("bmp/pillow-hopper.bmp"), Image("jpeg/ljt-testorig.jpg")});
  EXPECT_EQ(Messages, std::vector<std::string>{"the progress panel is gone"});
  EXPECT_EQ(Liner->Strip->Count(), 2);
  EXPECT_FALSE(app::AppBusy);
  EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{});
}

// A page the engine refuses to load (here: one whose made PDF lost its second half) is named in the
// message; the pages before and after it join the row.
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
  EXPECT_EQ(Liner->Strip->Count(), 3);
  EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{});
}

// A picture a limit keeps from its page's picture is said, through the Images tool and again when
// the saved document opens; the page itself keeps it. Drawn at half their size, 1024 x 1024 pixels
// of one scan take 2.75 MB, within a budget of 4 MB; of several scans 3 MB more for every
// coefficient, which their decoder holds whatever it decodes, and they are left out.
TEST_F(ImageImportTest, APictureALimitLeavesOutOfItsPageIsSaid) {
  platform::TScopedGraphicLimits Limits;
  platform::GraphicLimits().MaxBytes = int64_t(4) << 20;
  Open({});
  const std::string OneScan = (dir / "images" / "one scan.jpg").string();
  const std::string Scans = (dir / "images" / "several scans.jpg").string();
  WriteFile(OneScan, FlatJpegFile(1024, 1024, false, 200, 120, 60));
  WriteFile(Scans, FlatJpegFile(1024, 1024, true, 200, 120, 60));
  const std::string Why = " pixels drawn at 512 x 512 need 6 MB, above the image budget of 4 MB";
  // The centre of each cell's picture: the picture's colour, or the white page it is left out of.
  const auto Centres = [](const app::TKQLiner& Liner) {
    std::vector<QRgb> Out;
    for (int32_t i = 0; i < Liner.Strip->Count(); ++i)
      Out.push_back(Liner.Strip->Thumbnail(i)->Picture().pixel(80, 80));
    return Out;
  };
  const auto Near = [](QRgb Got, int R, int G, int B) {
    return std::abs(qRed(Got) - R) <= 6 && std::abs(qGreen(Got) - G) <= 6 && std::abs(qBlue(Got) - B) <= 6;
  };
  // The one message said: page Page of File, left out for the several scans' picture.
  const auto ExpectSaid = [this, &Why](int32_t Page, const std::string& File) {
    ASSERT_EQ(Messages.size(), 1u);
    const std::string Said = "Page " + std::to_string(Page) + " of \"" + File +
                             "\" is shown without part of it, stopped at a limit: image object ";
    EXPECT_EQ(Messages[0].rfind(Said, 0), 0u) << Messages[0];
    EXPECT_NE(Messages[0].find(": 1024 x 1024" + Why), std::string::npos) << Messages[0];
  };
  app::TKQLiner* Liner = NewRow();
  AddWithImagesTool({OneScan, Scans});
  ExpectSaid(1, Scans);
  ASSERT_EQ(Liner->Strip->Count(), 2);
  std::vector<QRgb> Shown = Centres(*Liner);
  EXPECT_TRUE(Near(Shown[0], 200, 120, 60)) << std::hex << Shown[0];
  EXPECT_EQ(Shown[1], qRgb(255, 255, 255));
  const std::string Saved = Save(Liner, "pictures.pdf");
  EXPECT_EQ(QpdfFileComplaint(Saved), "");
  Messages.clear();
  AnswerFileDialog({Saved}, "ODPDF");
  QTest::mouseClick(Window->Tools->Picture(1), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Window->Support->Rows().size(), 2u);
  ExpectSaid(2, Saved);
  Shown = Centres(*Row(1));
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_TRUE(Near(Shown[0], 200, 120, 60)) << std::hex << Shown[0];
  EXPECT_EQ(Shown[1], qRgb(255, 255, 255));
}

// Every corpus picture that becomes pages (the others raise their message, caught here as the window
// would show it) goes into one row through the Images tool; the saved row passes qpdf's check, and
// each page drawn at its image's resolution shows what ImageMagick decodes from that frame (the
// fidelity metric; a sample of the pages unless QM_FULL_CORPUS is set).
TEST_F(ImageImportTest, EveryCorpusPictureThatBecomesAPageShowsInTheSavedRow) {
  if (!HaveTool("qpdf") || !HaveTool("mutool") || !HaveTool("convert") || !HaveTool("pdfinfo"))
    GTEST_SKIP() << "needs qpdf, mutool, pdfinfo and convert";
  Open({});
  struct TSource {
    fs::path File;
    int32_t Frame = 0;
  };
  std::vector<std::string> Chosen;
  std::vector<TSource> Sources;
  app::TKQLiner* Trial = NewRow();
  int32_t Refused = 0;
  for (const char* Kind : {"bmp", "jpeg", "png", "tiff"})
    for (const fs::path& F : CorpusFiles(std::string("img/") + Kind, "")) {
      const int32_t Before = Trial->Strip->Count();
      try {
        Window->Support->Comp->AddImages(Trial, {F.string()});
      } catch (const std::exception&) {
        ++Refused;
        continue;
      }
      const std::string Copy = (dir / "images" / F.filename()).string();
      qmtest::CopyFixture(F, Copy);
      Chosen.push_back(Copy);
      for (int32_t j = 0; j < Trial->Strip->Count() - Before; ++j) Sources.push_back({F, j});
    }
  ASSERT_GT(Chosen.size(), 100u);
  app::TKQLiner* Liner = NewRow();
  AddWithImagesTool(Chosen);
  EXPECT_TRUE(Messages.empty()) << (Messages.empty() ? "" : Messages[0]);
  ASSERT_EQ(Liner->Strip->Count(), int32_t(Sources.size()));
  const std::string Saved = Save(Liner, "pictures.pdf");
  ASSERT_EQ(qmtest::QpdfFileComplaint(Saved, "", 300), "") << Saved;
  const std::vector<TPageSize> Sizes = PageSizes(Saved);
  ASSERT_EQ(Sizes.size(), Sources.size());
  EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{});

  std::mutex Lock;
  int32_t Compared = 0, Excepted = 0;
  const std::vector<int> Pages = SamplePages(int(Sources.size()), 60);
  ForEachInParallel(
      Pages.size(),
      [&](size_t i) {
        const int Page = Pages[i];
        const TSource& S = Sources[size_t(Page - 1)];
        const std::string Name = S.File.filename().string();
        fs::path Source = S.File;
        if (S.File.extension() == ".png") {
          Source = dir / ("page" + std::to_string(Page) + ".png");
          WriteFile(Source, WithoutColourChunks(ReadFile(S.File)));
        }
        // ImageMagick's frame on white (as a page shows an image with alpha), point-sampled to the
        // drawing's size where the image's two resolutions differ.
        auto Decoded = [&](int32_t W, int32_t H) -> std::optional<RgbImage> {
          std::vector<std::string> Argv = {"convert",     Source.string() + "[" + std::to_string(S.Frame) + "]",
                                           "-background", "white",
                                           "-alpha",      "remove",
                                           "-alpha",      "off",
                                           "-depth",      "8"};
          if (W > 0) Argv.insert(Argv.end(), {"-sample", std::to_string(W) + "x" + std::to_string(H) + "!"});
          Argv.push_back("ppm:-");
          const RunResult D = RunCached(Argv, 120);
          return D.exitCode == 0 ? ReadPnm(D.out) : std::nullopt;
        };
        std::optional<RgbImage> Image = Decoded(0, 0);
        if (!Image) return;  // no reference
        // mutool draws an image pixel for pixel at the resolution that makes one pixel of the page one
        // of the image; pdftoppm smooths it even there (a 4-bit bitmap's dither comes out blurred).
        char Dpi[32];
        std::snprintf(Dpi, sizeof Dpi, "%.6f", Image->width * 72 / Sizes[size_t(Page - 1)].Width);
        const RunResult P = qmtest::Run(
            {"mutool", "draw", "-q", "-c", "rgb", "-r", Dpi, "-F", "pnm", "-o", "-", Saved, std::to_string(Page)}, 120);
        // The saved document is ours: mutool must draw it.
        std::optional<RgbImage> Drawn = OracleAnswered("mutool", P) ? ReadPnm(P.out) : std::nullopt;
        if (Drawn && std::abs(Drawn->height - Image->height) > 1) Image = Decoded(Drawn->width, Drawn->height);
        if (!Image) return;
        std::lock_guard Guard(Lock);
        if (!Drawn) return;
        const FidelityResult Result = CompareRenderings(*Drawn, *Image);
        if (const auto Known = ImagePageExceptions().find(Name); Known != ImagePageExceptions().end()) {
          ++Excepted;
          if (Result.passes) std::printf("%s now passes (listed: %s)\n", Name.c_str(), Known->second.c_str());
          return;
        }
        ++Compared;
        EXPECT_TRUE(Result.passes) << Name << " frame " << S.Frame + 1 << " (page " << Page
                                   << "): " << Result.share * 100 << " % unmatched " << Result.why << " ("
                                   << Drawn->width << "x" << Drawn->height << " vs " << Image->width << "x"
                                   << Image->height << ")";
      },
      3);
  std::printf("%zu pictures, %zu pages, %d refused; %d pages compared, %d listed exceptions\n", Chosen.size(),
              Sources.size(), Refused, Compared, Excepted);
  EXPECT_GT(Compared, 20);
}

}  // namespace qmtest

namespace qmtest {

// Several multi-frame TIFFs and single pictures at once: the workers make the frames of different
// files side by side and the pages still join the strip in file and frame order (run under
// ThreadSanitizer by make tsan).
TEST_F(ImageImportTest, ThreadsMakeTheFramesOfSeveralFilesInOrder) {
  Open({});
  app::TKQLiner* Liner = NewRow();
  const std::vector<std::string> Files = {Image("tiff/pillow-g4-multi.tiff"), ThreeFrames(),
                                          Image("png/pillow-hopper.png"),     Image("tiff/pillow-multipage.tiff"),
                                          Image("jpeg/ljt-testorig.jpg"),     Image("tiff/pdfcpu-multipage.tif")};
  AddWithImagesTool(Files);
  EXPECT_TRUE(Messages.empty()) << (Messages.empty() ? "" : Messages[0]);
  ASSERT_EQ(Liner->Strip->Count(), 3 + 3 + 1 + 3 + 1 + 2);
  // Each page's size, read from its own one-page PDF, follows its frame.
  const std::string Saved = Save(Liner, "threads.pdf");
  ASSERT_EQ(qmtest::QpdfFileComplaint(Saved), "") << Saved;
  const std::vector<TPageSize> Sizes = PageSizes(Saved);
  ASSERT_EQ(Sizes.size(), 13u);
  for (int i = 0; i < 3; ++i) ExpectSize(Sizes[size_t(i)], 3307 * 72.0 / 400, 4677 * 72.0 / 400, i + 1);
  ExpectSize(Sizes[3], 192, 144, 4);
  ExpectSize(Sizes[4], 15, 15, 5);
  ExpectSize(Sizes[5], 7.5, 7.5, 6);
  ExpectSize(Sizes[6], 96, 96, 7);
  ExpectSize(Sizes[7], 7.5, 7.5, 8);
  ExpectSize(Sizes[8], 7.5, 7.5, 9);
  ExpectSize(Sizes[9], 15, 15, 10);
  ExpectSize(Sizes[10], 227 * 0.75, 149 * 0.75, 11);
  EXPECT_NEAR(Sizes[11].Width / Sizes[11].Height, 1124.0 / 644, 0.01);
  EXPECT_NEAR(Sizes[12].Width / Sizes[12].Height, 667.0 / 893, 0.01);
  EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{});
}

}  // namespace qmtest
