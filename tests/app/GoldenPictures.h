// Screenshots of real windows compared with the golden pictures in tests/data/goldens by the
// fidelity metric at 0.5 % unmatched; with QM_UPDATE_GOLDENS=1 (scripts/update-goldens.sh) the
// goldens are written instead. A failure keeps the picture taken and a difference picture in the
// test's temp folder. Shared by the window test programs that take screenshots.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"

namespace qmtest {

inline constexpr double kScreenshotMaxShare = 0.005;

inline qmtest::RgbImage ToRgb(const QImage& Picture) {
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
inline QImage Difference(const qmtest::RgbImage& Shot, const qmtest::RgbImage& Golden) {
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

inline void CheckAgainstGolden(const std::string& Name, const QImage& Shot) {
  const std::filesystem::path Golden =
      std::filesystem::path(qmtest::paths::kSourceDir) / "tests/data/goldens" / (Name + ".png");
  if (getenv("QM_UPDATE_GOLDENS")) {
    std::filesystem::create_directories(Golden.parent_path());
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
  const std::filesystem::path Keep = std::filesystem::path(Tmp ? Tmp : "/tmp") / "screenshots";
  std::filesystem::create_directories(Keep);
  Shot.save(QString::fromStdString((Keep / (Name + "_actual.png")).string()), "PNG");
  Difference(A, B).save(QString::fromStdString((Keep / (Name + "_diff.png")).string()), "PNG");
  ADD_FAILURE() << Name << ": " << Share * 100 << " % unmatched (kept in " << Keep << ")";
}

}  // namespace qmtest
