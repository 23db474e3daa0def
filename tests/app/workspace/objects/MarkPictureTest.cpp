#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/workspace/objects/MarkPicture.h"
#include "platform/graphics/JPEGCodec.h"
#include "platform/graphics/PNGCodec.h"
#include "platform/imaging/ImageProcessor.h"
#include "platform/imaging/TIFFPages.h"
#include "tests/support/TestSupport.h"

namespace app {
namespace {

// A 500 x 400 scan: white paper, dark ink over (150, 150) to (349, 249) unless Blank.
platform::TBitmap Scan(bool Blank) {
  platform::TBitmap B;
  B.Recreate(500, 400, platform::TPixelFormat::pf24bit, 255);
  if (!Blank)
    for (int32_t y = 150; y < 250; ++y)
      for (int32_t x = 150; x < 350; ++x) B.SetPixel(x, y, 0x00201810);
  return B;
}

// The scan written by the tree's own encoders in the format of Ext.
void WriteScan(const std::string& File, const std::string& Ext, bool Blank) {
  platform::TBitmap B = Scan(Blank);
  std::string Data;
  if (Ext == ".bmp") {
    platform::TMemoryStream S;
    B.SaveToStream(S);
    Data.assign(reinterpret_cast<const char*>(S.Memory()), size_t(S.Size()));
  } else if (Ext == ".png") {
    ASSERT_EQ(platform::WritePNG(B, 300, 300, Data), platform::TPNGResult::Ok);
  } else if (Ext == ".jpg") {
    platform::TJPEGCompressor C;
    ASSERT_TRUE(C.SetDefaults(500, 400, 3, JCS_RGB) && C.SetQuality(90) && C.Start());
    std::string Row(500 * 3, '\0');
    for (int32_t y = 0; y < 400; ++y) {
      const uint8_t* P = B.ScanLine(y);
      for (int32_t x = 0; x < 500; ++x)
        for (int c = 0; c < 3; ++c) Row[size_t(x) * 3 + c] = char(P[x * 3 + 2 - c]);
      ASSERT_TRUE(C.WriteRow(reinterpret_cast<const uint8_t*>(Row.data())));
    }
    ASSERT_TRUE(C.Finish());
    Data.assign(reinterpret_cast<const char*>(C.Data()), C.Size());
  } else {
    platform::TTIFFPixels P;
    P.Width = 500;
    P.Height = 400;
    P.SamplesPerPixel = 3;
    P.Photometric = 2;
    for (int32_t y = 0; y < 400; ++y)
      for (int32_t x = 0; x < 500; ++x) {
        const uint8_t* S = B.ScanLine(y) + x * 3;
        P.Rows += char(S[2]);
        P.Rows += char(S[1]);
        P.Rows += char(S[0]);
      }
    std::string Error;
    ASSERT_TRUE(platform::WriteTIFFPage(P, platform::TTIFFWriteOptions(), Data, Error)) << Error;
  }
  qmtest::WriteFile(File, Data);
}

TEST(MarkPicture, InkOnPaperBecomesATransparentPNGAndBlankPaperNone) {
  qmtest::TempDir dir;
  struct TCase {
    const char* Ext;
    bool Blank;
    bool Made;
  };
  const TCase Cases[] = {{".bmp", false, true}, {".png", false, true}, {".jpg", false, true},
                         {".tif", false, true}, {".png", true, false}, {".jpg", true, false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Ext) + (C.Blank ? " blank" : " ink"));
    const std::string Source = (dir / (std::string("scan") + C.Ext)).string();
    const std::string Target = (dir / "mark.png").string();
    std::filesystem::remove(Target);
    WriteScan(Source, C.Ext, C.Blank);
    ASSERT_EQ(ImportMarkPicture(Source, Target, 64, 25), C.Made);
    if (!C.Made) {
      EXPECT_FALSE(std::filesystem::exists(Target));
      continue;
    }
    platform::TImageProcessor Mark;
    Mark.LoadFromFile(Target);
    // The fifth-size box (30, 30)-(70, 50) widened by a twentieth before and twice after: 55 x 32.
    EXPECT_EQ(Mark.Width(), 275);
    EXPECT_EQ(Mark.Height(), 160);
    EXPECT_EQ(Mark.Alpha(0, 0), 0);  // the paper around is transparent
    EXPECT_EQ(Mark.Alpha(Mark.Width() - 1, Mark.Height() - 1), 0);
    int32_t Opaque = 0;
    for (int32_t y = 0; y < Mark.Height(); ++y)
      for (int32_t x = 0; x < Mark.Width(); ++x) Opaque += Mark.Alpha(x, y) == 255;
    // The ink at 0.87 of its size (174 x 87) stays, with a soft edge of its own.
    EXPECT_NEAR(Opaque, 174 * 87, 174 * 87 / 10);
  }
}

TEST(MarkPicture, SignaturePicturesKeepTheirPixelsOrTurnGrey) {
  qmtest::TempDir dir;
  const std::string Source = (dir / "sign.png").string();
  WriteScan(Source, ".png", false);
  ImportSignPicture(Source, (dir / "colour.bmp").string(), false);
  ImportSignPicture(Source, (dir / "grey.png").string(), true);
  platform::TImageProcessor Colour, Grey;
  Colour.LoadFromFile((dir / "colour.bmp").string());
  Grey.LoadFromFile((dir / "grey.png").string());
  EXPECT_EQ(Colour.Pixel(200, 200), 0x00201810u);
  EXPECT_EQ(Grey.Pixel(200, 200), 0x00171717u);  // R 16, G 24, B 32: 0.299 x 16 + 0.587 x 24 + 0.114 x 32
  EXPECT_EQ(Grey.Alpha(0, 0), 255);
  EXPECT_THROW(ImportSignPicture(Source, (dir / "x.gif").string(), false), platform::EInvalidGraphic);
  EXPECT_THROW(ImportMarkPicture((dir / "none.png").string(), (dir / "m.png").string(), 64, 25),
               platform::EInvalidGraphic);
}

// The pixels of a picture as Qt's reader takes them (no gamma applied), 8-bit RGBA rows.
std::string ReadByQt(const std::filesystem::path& File, int32_t& W, int32_t& H) {
  const QImage I = QImage(QString::fromStdString(File.string())).convertToFormat(QImage::Format_RGBA8888);
  W = I.width(), H = I.height();
  std::string Rows;
  for (int32_t y = 0; y < H; ++y) Rows.append(reinterpret_cast<const char*>(I.constScanLine(y)), size_t(W) * 4);
  return Rows;
}

// Pictures with transparency of every kind PNG stores keep it as signature pictures (and as marks
// taken without extraction): the hidden pixels, which often store black, never show.
TEST(MarkPicture, SignaturePicturesKeepTheTransparencyOfEveryKindOfPNG) {
  qmtest::TempDir dir;
  const char* const Files[] = {
      "img/png/oiio-oiio-logo-with-alpha.png",  // RGBA 8-bit, transparent black around black letters
      "img/png/pngsuite-basn6a16.png",          // RGBA 16-bit
      "img/png/pngsuite-basn4a08.png",          // grey with alpha, 8-bit
      "img/png/pngsuite-basn4a16.png",          // grey with alpha, 16-bit
      "img/png/pngsuite-tbbn3p08.png",          // palette with tRNS
      "img/png/pillow-l_trns.png",              // grey with a transparent value
  };
  for (const char* F : Files) {
    SCOPED_TRACE(F);
    const std::filesystem::path Source = qmtest::CorpusDir() / F;
    if (!std::filesystem::exists(Source)) QM_SKIP_CORPUS(F);
    int32_t W = 0, H = 0;
    const std::string Want = ReadByQt(Source, W, H);
    ASSERT_FALSE(Want.empty());
    const std::string Target = (dir / "sign.png").string();
    ImportSignPicture(Source.string(), Target, false);
    platform::TImageProcessor Sign;
    Sign.LoadFromFile(Target);
    ASSERT_EQ(Sign.Width(), W);
    ASSERT_EQ(Sign.Height(), H);
    ASSERT_TRUE(Sign.HasTransparency());
    int32_t Wrong = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t* P = reinterpret_cast<const uint8_t*>(&Want[(size_t(y) * W + x) * 4]);
        // The picture over white paper, as the editor and the page show it, within 2 levels.
        const uint32_t Seen = Sign.SeenPixel(x, y);
        bool Same = std::abs(int(Sign.Alpha(x, y)) - P[3]) <= 1;
        for (int c = 0; c < 3; ++c) {
          const int Paper = (P[c] * P[3] + 255 * (255 - P[3]) + 127) / 255;
          Same = Same && std::abs(int((Seen >> (8 * c)) & 0xFF) - Paper) <= 2;
        }
        Wrong += !Same;
      }
    EXPECT_EQ(Wrong, 0);
  }
}

// A mark extracted from a picture with transparency takes its transparent ground for paper: the
// letters of the logo stay, black and opaque; the ground around them is transparent. A picture that
// is transparent all over holds no mark.
TEST(MarkPicture, MarksOfPicturesWithTransparencyKeepTheirInkOnly) {
  qmtest::TempDir dir;
  const std::filesystem::path Logo = qmtest::CorpusDir() / "img/png/oiio-oiio-logo-with-alpha.png";
  if (!std::filesystem::exists(Logo)) QM_SKIP_CORPUS("img/png/oiio-oiio-logo-with-alpha.png");
  const std::string Target = (dir / "mark.png").string();
  ASSERT_TRUE(ImportMarkPicture(Logo.string(), Target, 64, 25));
  platform::TImageProcessor Mark, Source;
  Mark.LoadFromFile(Target);
  Source.LoadFromFile(Logo.string());
  int64_t Ink = 0, Opaque = 0, Dark = 0;
  for (int32_t y = 0; y < Source.Height(); ++y)
    for (int32_t x = 0; x < Source.Width(); ++x) Ink += Source.Alpha(x, y) >= 128;
  for (int32_t y = 0; y < Mark.Height(); ++y)
    for (int32_t x = 0; x < Mark.Width(); ++x)
      if (Mark.Alpha(x, y) >= 128) {
        ++Opaque;
        Dark += (Mark.Pixel(x, y) & 0xFF) < 64;
      }
  EXPECT_EQ(Mark.Alpha(0, 0), 0);
  EXPECT_EQ(Mark.Alpha(Mark.Width() - 1, Mark.Height() - 1), 0);
  // The letters at 0.87 of their size, with soft edges of their own.
  EXPECT_NEAR(double(Opaque), Ink * 0.87 * 0.87, Ink * 0.87 * 0.87 * 0.15);
  EXPECT_EQ(Dark, Opaque);

  // Transparent all over: black stored behind it is no ink.
  QImage Clear(120, 80, QImage::Format_ARGB32);
  Clear.fill(qRgba(0, 0, 0, 0));
  const std::string ClearFile = (dir / "clear.png").string();
  ASSERT_TRUE(Clear.save(QString::fromStdString(ClearFile)));
  EXPECT_FALSE(ImportMarkPicture(ClearFile, (dir / "none.png").string(), 64, 25));
}

// A JPEG cut short (no end after its scan) is refused as a mark and as a signature picture with the
// page's own words, as no page is made of it; whole, the same file is taken.
TEST(MarkPicture, AJPEGCutShortIsRefusedAsOnThePage) {
  qmtest::TempDir dir;
  const std::string Whole = (dir / "whole.jpg").string(), Cut = (dir / "cut.jpg").string();
  WriteScan(Whole, ".jpg", false);
  const std::string Bytes = qmtest::ReadFile(Whole);
  qmtest::WriteFile(Cut, Bytes.substr(0, Bytes.size() * 2 / 3));
  const std::string Said = "Can not handle \"" + Cut + "\" image format.";
  const std::function<void(const std::string&)> Roads[] = {
      [&](const std::string& File) { ASSERT_TRUE(ImportMarkPicture(File, (dir / "mark.png").string(), 64, 25)); },
      [&](const std::string& File) { ImportSignPicture(File, (dir / "sign.png").string(), false); },
      [&](const std::string& File) { ImportSignPicture(File, (dir / "grey.png").string(), true); },
  };
  for (size_t Road = 0; Road < std::size(Roads); ++Road) {
    SCOPED_TRACE(Road);
    EXPECT_NO_THROW(Roads[Road](Whole));
    try {
      Roads[Road](Cut);
      ADD_FAILURE() << "the cut picture was taken";
    } catch (const platform::EInvalidGraphic& E) {
      EXPECT_EQ(E.what(), Said);
    }
  }
}

}  // namespace
}  // namespace app
