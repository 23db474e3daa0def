// The shared pictures and cursors read from a copy of the build's Images folder, with files taken
// away or damaged: each group that fails sets its bit and leaves its pictures empty; only the note
// picture stops the load. What other rooms register is freed with them.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "app/shell/controls/PictureControls.h"
#include "app/shell/core/ProgramState.h"
#include "app/shell/engine/EngineStart.h"
#include "app/shell/ui/Resources.h"
#include "tests/support/TestSupport.h"

namespace qmtest::paths {
extern const char* const kAppDataDir;
}

namespace app {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    TUtilsRoots Roots;
    Roots.ProgramFolder = (dir / "bin").string();
    Roots.DataFolder = (dir / "share").string() + "/";
    Roots.LocalAppData = (dir / "data").string();
    Roots.TempBase = dir.path().string();
    InitializeUtils(Roots);
    fs::create_directories(ImagesFolder);
    for (const auto& E : fs::directory_iterator(std::string(qmtest::paths::kAppDataDir) + "/Images"))
      fs::copy_file(E.path(), fs::path(ImagesFolder) / E.path().filename());
  }
  void TearDown() override {
    ReleaseResources();
    FinalizeUtils();
  }
  qmtest::TempDir dir;
};

std::vector<ui::TPicture*> AllPictures() {
  return {&ArrowLeftPicture,   &ArrowRightPicture,   &PinUpPicture,    &PinDownPicture,
          &PinDisabledPicture, &RenamePicture,       &SavePicture,     &SaveAsPicture,
          &DeletePicture,      &ClosePicture,        &PreviousPicture, &PreviousDisabledPicture,
          &NextPicture,        &NextDisabledPicture, &ObjectPicture,   &SavePngPicture};
}

TEST_F(Resources, EverythingLoadsAndIsFreedAgain) {
  Engine = std::make_unique<engine::TVarnettePDFLibrary>();
  EXPECT_EQ(LoadResources(), 0);
  for (ui::TPicture* P : AllPictures()) EXPECT_FALSE(P->Empty());
  ASSERT_TRUE(MoveCursor && MoveCursor->Handle());
  ASSERT_TRUE(CopyCursor && CopyCursor->Handle());
  const QImage Note(QString::fromStdString(ImagesFolder + "QMD_Note.png"));
  EXPECT_EQ(NoteIconWidth, Note.width());
  EXPECT_EQ(NoteIconHeight, Note.height());
  EXPECT_EQ(PinUpPicture.Width(), 24);
  // Arrows at half size: alpha the mean of two diagonal source pixels, colour the first one's.
  const QImage Source =
      QImage(QString::fromStdString(ImagesFolder + "QMD_Left128.png")).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(Source.size(), QSize(128, 128));
  const QImage& Arrow = ArrowLeftPicture.Graphic;
  ASSERT_EQ(Arrow.size(), QSize(64, 64));
  int32_t Opaque = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const QRgb A = Source.pixel(2 * x, 2 * y), B = Source.pixel(2 * x + 1, 2 * y + 1), P = Arrow.pixel(x, y);
      ASSERT_EQ(qAlpha(P), (qAlpha(A) + qAlpha(B)) / 2) << x << "," << y;
      if (qAlpha(P) == 255) {
        EXPECT_EQ(P, A);
        ++Opaque;
      }
    }
  EXPECT_GT(Opaque, 100);
  EXPECT_LT(Opaque, 64 * 64);  // the arrow keeps its transparent surroundings
  ReleaseResources();
  for (ui::TPicture* P : AllPictures()) EXPECT_TRUE(P->Empty());
  EXPECT_FALSE(MoveCursor);
  EXPECT_FALSE(CopyCursor);
  EXPECT_FALSE(Engine);
}

TEST_F(Resources, EachFailingGroupSetsItsBit) {
  const struct {
    const char* File;
    bool Damage;  // garbage bytes instead of a missing file
    int32_t Bits;
    ui::TPicture* Empty;
  } Cases[] = {
      {"QMD_Left128.png", false, kArrowPicturesFailed, &ArrowLeftPicture},
      {"QMD_Right128.png", true, kArrowPicturesFailed, &ArrowRightPicture},
      {"QMD_PinUp24.png", false, kPinPicturesFailed, &PinUpPicture},
      {"QMD_PinDis24.png", true, kPinPicturesFailed, &PinDisabledPicture},
      {"QMD_Close24.png", true, kRowButtonPicturesFailed, &ClosePicture},
      {"QMD_Rename24.png", false, kRowButtonPicturesFailed, &RenamePicture},
      {"QMD_Rwd27En.png", false, kNavigationPicturesFailed, &PreviousPicture},
      {"QMD_PObj24.png", false, 0, &ObjectPicture},
      {"QMD_cursorMove.bmp", true, 0, nullptr},
  };
  const fs::path Keep = dir / "keep";
  fs::create_directories(Keep);
  for (const auto& C : Cases) {
    const fs::path File = fs::path(ImagesFolder) / C.File;
    fs::rename(File, Keep / C.File);
    if (C.Damage) std::ofstream(File) << "\x89PNG\r\n\x1a\n damaged";
    EXPECT_EQ(LoadResources(), C.Bits) << C.File;
    if (C.Empty) {
      EXPECT_TRUE(C.Empty->Empty()) << C.File;
    }
    EXPECT_FALSE(PinDownPicture.Empty()) << "the group's other pictures load";
    if (std::string(C.File) == "QMD_cursorMove.bmp") {
      EXPECT_FALSE(MoveCursor);
      EXPECT_TRUE(CopyCursor);
    }
    fs::remove(File);
    fs::rename(Keep / C.File, File);
  }
  EXPECT_EQ(LoadResources(), 0);
}

TEST_F(Resources, AnUnreadableNotePictureStopsTheLoad) {
  std::ofstream(ImagesFolder + "QMD_Note.png", std::ios::trunc) << "not a picture";
  EXPECT_THROW(LoadResources(), platform::Exception);
}

// A picture of another size than the arrows' is brought to it first, not read past its end.
TEST_F(Resources, ArrowsOfAnotherSizeAreScaled) {
  QImage Small(3, 5, QImage::Format_ARGB32);
  Small.fill(qRgba(10, 20, 30, 200));
  ASSERT_TRUE(Small.save(QString::fromStdString(ImagesFolder + "QMD_Right128.png"), "PNG"));
  EXPECT_EQ(LoadResources(), 0);
  ASSERT_EQ(ArrowRightPicture.Graphic.size(), QSize(64, 64));
  EXPECT_EQ(ArrowRightPicture.Graphic.pixel(10, 10), qRgba(10, 20, 30, 200));
}

// The rooms' releases run once each, the latest registered first, while the pictures are still
// there; a second ReleaseResources runs none of them again.
std::vector<std::string> gReleased;
void ReleaseFirst() { gReleased.push_back(PinUpPicture.Empty() ? "first, pictures gone" : "first"); }
void ReleaseSecond() { gReleased.push_back("second"); }

TEST_F(Resources, RegisteredReleasesRunOnceBeforeThePicturesGo) {
  EXPECT_EQ(LoadResources(), 0);
  gReleased.clear();
  ReleaseWithResources(ReleaseFirst);
  ReleaseWithResources(ReleaseSecond);
  ReleaseWithResources(ReleaseFirst);
  ReleaseResources();
  EXPECT_EQ(gReleased, (std::vector<std::string>{"second", "first"}));
  ReleaseResources();
  EXPECT_EQ(gReleased.size(), 2u);
}

}  // namespace
}  // namespace app
