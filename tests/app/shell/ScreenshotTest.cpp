// Screenshots of real windows under an X server of their own (see tests/CMakeLists.txt), compared
// with the golden pictures in tests/data/goldens by the fidelity metric at 0.5 % unmatched. With
// QM_UPDATE_GOLDENS=1 (scripts/update-goldens.sh) the goldens are written instead. A failure keeps
// the picture taken and a difference picture in the test's temp folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "app/shell/core/ModuleSkin.h"
#include "app/shell/core/Utils.h"
#include "app/shell/ui/GradientButton.h"
#include "app/shell/ui/MessageBox.h"
#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"

namespace qmtest::paths {
extern const char* const kAppDataDir;
}

using namespace app;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

constexpr double kScreenshotMaxShare = 0.005;

qmtest::RgbImage ToRgb(const QImage& Picture) {
  const QImage I = Picture.convertToFormat(QImage::Format_RGB888);
  qmtest::RgbImage Out(I.width(), I.height());
  for (int y = 0; y < I.height(); ++y)
    for (int x = 0; x < I.width(); ++x) {
      const QRgb P = I.pixel(x, y);
      Out.Set(x, y, uint8_t(qRed(P)), uint8_t(qGreen(P)), uint8_t(qBlue(P)));
    }
  return Out;
}

// Red where a pixel of the shot has no match in the golden.
QImage Difference(const qmtest::RgbImage& Shot, const qmtest::RgbImage& Golden) {
  QImage D(Shot.width, Shot.height, QImage::Format_RGB888);
  for (int y = 0; y < Shot.height; ++y)
    for (int x = 0; x < Shot.width; ++x) {
      bool Match = false;
      for (int dy = -1; dy <= 1 && !Match; ++dy)
        for (int dx = -1; dx <= 1 && !Match; ++dx) {
          const int gx = x + dx, gy = y + dy;
          if (gx < 0 || gy < 0 || gx >= Golden.width || gy >= Golden.height) continue;
          bool Close = true;
          for (int c = 0; c < 3; ++c)
            Close = Close && std::abs(int(Shot.At(x, y)[c]) - int(Golden.At(gx, gy)[c])) <= qmtest::kFidelityTolerance;
          Match = Close;
        }
      const uint8_t* P = Shot.At(x, y);
      D.setPixel(x, y, Match ? qRgb(P[0] / 3 + 170, P[1] / 3 + 170, P[2] / 3 + 170) : qRgb(255, 0, 0));
    }
  return D;
}

void CheckAgainstGolden(const std::string& Name, const QImage& Shot) {
  const fs::path Golden = fs::path(qmtest::paths::kSourceDir) / "tests/data/goldens" / (Name + ".png");
  if (getenv("QM_UPDATE_GOLDENS")) {
    fs::create_directories(Golden.parent_path());
    ASSERT_TRUE(Shot.save(QString::fromStdString(Golden.string()), "PNG"));
    return;
  }
  QImage Expected;
  ASSERT_TRUE(Expected.load(QString::fromStdString(Golden.string()))) << "no golden " << Golden;
  const qmtest::RgbImage A = ToRgb(Shot), B = ToRgb(Expected);
  const bool SizesFit = std::abs(A.width - B.width) <= 1 && std::abs(A.height - B.height) <= 1;
  const double Share = SizesFit ? std::max(qmtest::UnmatchedShare(A, B), qmtest::UnmatchedShare(B, A)) : 1.0;
  if (Share <= kScreenshotMaxShare) return;
  const char* Tmp = getenv("QM_TEST_TMP");
  const fs::path Keep = fs::path(Tmp ? Tmp : "/tmp") / "screenshots";
  fs::create_directories(Keep);
  Shot.save(QString::fromStdString((Keep / (Name + "_actual.png")).string()), "PNG");
  Difference(A, B).save(QString::fromStdString((Keep / (Name + "_diff.png")).string()), "PNG");
  ADD_FAILURE() << Name << ": " << Share * 100 << " % unmatched (kept in " << Keep << ")";
}

class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("QM_SCREENSHOTS")) GTEST_SKIP() << "screenshots run under xvfb-run (ctest's Screenshots test)";
    ImagesFolder = std::string(qmtest::paths::kAppDataDir) + "/Images/";
    QCursor::setPos(0, 0);  // no control under the pointer: none is drawn hot
    Skin = std::make_unique<TModuleSkin>();
  }
  void TearDown() override {
    Skin.reset();
    ImagesFolder.clear();
    MsgBoxShownHook = nullptr;
  }
  // The box's picture once it stands on the screen.
  QImage BoxShot(uint32_t Flags, const std::string& Text, std::string* Edit = nullptr) {
    QImage Shot;
    MsgBoxShownHook = [&](TKQMsgBox& Box) {
      QTimer::singleShot(0, &Box, [&Box, &Shot] {
        (void)QTest::qWaitForWindowExposed(&Box);
        QApplication::processEvents();
        Shot = Box.grab().toImage();
        Box.SetModalResult(1);
      });
    };
    ShowMsgBox(nullptr, Text, "Quillmark", Flags, Edit);
    MsgBoxShownHook = nullptr;
    return Shot;
  }
};

}  // namespace

TEST_F(Screenshot, MessageBoxPerIcon) {
  for (const auto& [Flags, Name] : std::vector<std::pair<uint32_t, std::string>>{
           {0x10, "msgbox_error"}, {0x20, "msgbox_question"}, {0x30, "msgbox_warning"}, {0x40, "msgbox_information"}})
    CheckAgainstGolden(Name, BoxShot(Flags, "The document could not be saved.\r\nCheck the folder and try again."));
}

TEST_F(Screenshot, MessageBoxPerButtonSet) {
  for (const auto& [Flags, Name] : std::vector<std::pair<uint32_t, std::string>>{
           {0x21, "msgbox_ok_cancel"}, {0x23, "msgbox_yes_no_cancel"}, {0x24, "msgbox_yes_no"}})
    CheckAgainstGolden(Name, BoxShot(Flags, "Save the changes of this document?"));
}

TEST_F(Screenshot, MessageBoxWithEditField) {
  std::string Edit = "Report 2024.pdf";
  CheckAgainstGolden("msgbox_edit", BoxShot(0x80000021, "Rename this document:", &Edit));
}

TEST_F(Screenshot, GradientButtonPerState) {
  ui::TPanel Panel;
  Panel.Color = 0xF2FBFB;
  Panel.resize(360, 100);
  Panel.setWindowFlag(Qt::FramelessWindowHint);
  auto* B = new TVLRBCButtonV2(&Panel);
  B->setGeometry(8, 8, 337, 84);
  Skin->ApplyVLRBCButton(*B);
  B->SetTitleCaption("Open");
  B->SetDescriptionCaption("Load PDF File");
  B->ImageMarge = 25;
  B->ImageTextMarge = 65;
  B->SetFilename(ImagesFolder + "QMD_LoadPDF48.png");
  Panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Panel));
  auto Shot = [&] {
    QApplication::processEvents();
    return Panel.grab().toImage();
  };
  CheckAgainstGolden("button_normal", Shot());
  QTest::mousePress(B, Qt::LeftButton, {}, QPoint(100, 40));
  CheckAgainstGolden("button_pressed", Shot());
  QTest::mouseRelease(B, Qt::LeftButton, {}, QPoint(400, 400));
  B->SetChecked(true);
  CheckAgainstGolden("button_checked", Shot());
  B->SetChecked(false);
  B->SetDesactivated(true);
  CheckAgainstGolden("button_deactivated", Shot());
  B->SetDesactivated(false);
  B->Transparent = true;
  CheckAgainstGolden("button_transparent", Shot());
}
