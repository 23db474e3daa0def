#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/graphics/JPEGImage.h"
#include "platform/graphics/PNGCodec.h"
#include "platform/graphics/PNGObject.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

TMemoryStream StreamOf(const std::string& Bytes) {
  TMemoryStream S;
  S.WriteString(Bytes);
  S.Seek(0, TSeekOrigin::soBeginning);
  return S;
}

TEST(PNGObject, SplitsAlphaFromColourRowsInPredictorForm) {
  TBitmap B;
  B.Recreate(2, 2, TPixelFormat::pf32bit, 0);
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 2; ++X) {
      uint8_t* P = B.ScanLine(Y) + X * 4;
      P[0] = 1, P[1] = 2, P[2] = uint8_t(3 + X), P[3] = uint8_t(100 * Y + X);
    }
  std::string File;
  ASSERT_EQ(WritePNG(B, 72, 72, File), TPNGResult::Ok);
  auto S = StreamOf(File);
  TPNGObject Png;
  Png.LoadFromStream(S);
  EXPECT_EQ(Png.ColorType(), 6);
  EXPECT_EQ(Png.BitDepth(), 8);
  EXPECT_EQ(Png.Colors(), 3);
  EXPECT_EQ(Png.ColorRows(), std::string("\0\3\2\1\4\2\1\0\3\2\1\4\2\1", 14));
  EXPECT_EQ(Png.AlphaRows(), std::string("\0\0\1\0\x64\x65", 6));
  EXPECT_TRUE(Png.StoredData().empty());
  TBitmap Back;
  Png.AssignTo(Back);
  EXPECT_EQ(Back.PixelFormat(), TPixelFormat::pf32bit);
  EXPECT_EQ(Back.ScanLine(1)[3], 100);
  TMemoryStream Out;
  Png.SaveToStream(Out);
  EXPECT_EQ(Out.AsString(), File);
}

TEST(PNGObject, OpaquePicturesKeepTheFilesImageData) {
  TBitmap B;
  B.Recreate(3, 2, TPixelFormat::pf24bit, 0);
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 3; ++X) {
      uint8_t* P = B.ScanLine(Y) + X * 3;
      P[0] = uint8_t(10 * X), P[1] = uint8_t(20 * Y), P[2] = 7;
    }
  std::string File;
  ASSERT_EQ(WritePNG(B, 72, 72, File), TPNGResult::Ok);
  auto S = StreamOf(File);
  TPNGObject Png;
  Png.LoadFromStream(S);
  ASSERT_EQ(Png.ColorType(), 2);
  // The IDAT chunk's data, as the file holds it.
  const size_t Idat = File.find("IDAT");
  ASSERT_NE(Idat, std::string::npos);
  const size_t Length = size_t(uint8_t(File[Idat - 2])) << 8 | uint8_t(File[Idat - 1]);
  EXPECT_EQ(Png.StoredData(), File.substr(Idat + 4, Length));
  // The rows are still there for those who ask.
  EXPECT_EQ(Png.ColorRows(), std::string("\0\7\0\0\7\0\12\7\0\24\0\7\24\0\7\24\12\7\24\24", 20));
}

TEST(PNGObject, DamageAndSizesPastTheLimitRaise) {
  struct {
    std::string Bytes;
    bool Limit;
  } Cases[] = {
      {"not a PNG", false},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\x80\0\0\0\x80\0\0\0\x08\x02\0\0\0\0\0\0\0", 33), false},
      // 2^20 x 2^20, a valid header: past the pixel limit before any row is read.
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x10\0\0\0\x10\0\0\x08\x02\0\0\0\xc4\x4a\x37\x92\0\0\0\x0aIDAT",
                   41),
       true},
  };
  for (const auto& C : Cases) {
    auto S = StreamOf(C.Bytes);
    TPNGObject Png;
    if (C.Limit)
      EXPECT_THROW(Png.LoadFromStream(S), EGraphicLimit);
    else
      EXPECT_THROW(Png.LoadFromStream(S), EInvalidGraphic);
    EXPECT_TRUE(Png.Empty());
  }
}

// The rows of RowsPng for W RGBA pixels of Depth-bit samples, every sample Depth bits of 0x5A.
std::function<void(uint32_t, uint8_t*)> Rows5A(uint32_t W, uint8_t Depth) {
  return [=](uint32_t, uint8_t* Samples) { std::memset(Samples, 0x5A, size_t(W) * 4 * Depth / 8); };
}

// What a picture with an alpha channel holds while it is read is counted as held: its colour and
// alpha planes at the file's depth (a 16-bit picture twice what its pixels count at 32 bits) and the
// file, within the image budget or refused with it; the planes are handed on, not copied.
TEST(PNGObject, TheRowsAPictureHoldsAreWithinTheImageBudget) {
  TScopedGraphicLimits Limits;
  GraphicLimits().MaxBytes = 24 << 10;  // 64 x 64 pixels at 6 bytes each
  {
    auto S = StreamOf(qmtest::RowsPng(64, 64, 6, Rows5A(64, 8), 8));
    TPNGObject Png;
    Png.LoadFromStream(S);
    const std::string Colour = Png.ColorRows();
    EXPECT_EQ(Colour.size(), 64u * (1 + 64 * 3));
    EXPECT_EQ(Colour.substr(0, 4), std::string("\0\x5A\x5A\x5A", 4));
    EXPECT_EQ(Png.TakeColorRows(), Colour);
    EXPECT_EQ(Png.TakeAlphaRows().size(), 64u * (1 + 64));
    EXPECT_TRUE(Png.AlphaRows().empty());
  }
  auto S = StreamOf(qmtest::RowsPng(64, 64, 6, Rows5A(64, 16), 16));
  TPNGObject Png;
  try {
    Png.LoadFromStream(S);
    ADD_FAILURE() << "a 16-bit picture's planes pass the budget";
  } catch (const EGraphicLimit& E) {
    EXPECT_NE(E.Message().find(ImageBudgetText()), std::string::npos) << E.Message();
  }
  EXPECT_TRUE(Png.Empty());
}

// Rows a sink collects as they are read.
class TCollectedRows : public TPNGObject::TAlphaRowSink {
 public:
  int32_t Width = 0, Height = 0;
  std::string Color, Alpha;
  void Start(int32_t W, int32_t H, size_t, size_t) override {
    Width = W;
    Height = H;
  }
  void Row(std::string_view ColorRow, std::string_view AlphaRow) override {
    Color += ColorRow;
    Alpha += AlphaRow;
  }
};

// A sink takes the colour and alpha rows of a picture with an alpha channel as they are read: the
// rows the planes hold, interlaced or not, while the planes are neither made nor counted (a picture
// whose planes pass the budget goes through it).
TEST(PNGObject, AnAlphaRowSinkTakesTheRowsOfThePlanes) {
  std::vector<std::pair<std::string, std::string>> Files = {{"rgba8", qmtest::RowsPng(64, 64, 6, Rows5A(64, 8), 8)},
                                                            {"rgba16", qmtest::RowsPng(64, 64, 6, Rows5A(64, 16), 16)}};
  for (const char* Name :
       {"pngsuite-basi6a08.png", "pngsuite-basi6a16.png", "pngsuite-basi4a16.png", "pngsuite-basn4a08.png"}) {
    const std::string Bytes = qmtest::ReadFile(qmtest::CorpusDir() / "img/png" / Name);
    if (!Bytes.empty()) Files.push_back({Name, Bytes});
  }
  for (const auto& [Name, File] : Files) {
    SCOPED_TRACE(Name);
    auto Whole = StreamOf(File);
    TPNGObject Planes;
    Planes.LoadFromStream(Whole);
    ASSERT_FALSE(Planes.AlphaRows().empty());
    TScopedGraphicLimits Limits;
    // Far below the planes: the file, the row read and a row of each plane (an interlaced picture's
    // rows are read whole first).
    const int64_t Row = 1 + int64_t(Planes.Width()) * 8;
    GraphicLimits().MaxBytes = int64_t(File.size()) + (Planes.Interlaced() ? Planes.Height() + 3 : 3) * Row;
    auto Rows = StreamOf(File);
    TPNGObject Sunk;
    TCollectedRows Sink;
    Sunk.SetAlphaRowSink(&Sink);
    Sunk.LoadFromStream(Rows);
    EXPECT_EQ(Sink.Width, Planes.Width());
    EXPECT_EQ(Sink.Height, Planes.Height());
    EXPECT_TRUE(Sink.Color == Planes.ColorRows());
    EXPECT_TRUE(Sink.Alpha == Planes.AlphaRows());
    EXPECT_TRUE(Sunk.ColorRows().empty());
    EXPECT_TRUE(Sunk.AlphaRows().empty());
    // Nor is a buffer the rows were read into kept behind them.
    EXPECT_LT(Sunk.ColorRows().capacity(), size_t(Row));
    EXPECT_LT(Sunk.AlphaRows().capacity(), size_t(Row));
  }
}

TEST(JPEGImage, KeepsTheFileAndReadsItsHeader) {
  const std::string Grey = qmtest::ReadFile(qmtest::CorpusDir() / "img/jpeg/pillow-hopper_gray.jpg");
  if (Grey.empty()) QM_SKIP_CORPUS("img/jpeg");
  auto S = StreamOf(Grey);
  TJPEGImage J;
  J.LoadFromStream(S);
  EXPECT_EQ(J.Width(), 128);
  EXPECT_EQ(J.Height(), 128);
  EXPECT_TRUE(J.Grayscale());
  EXPECT_EQ(J.Bytes(), Grey);
  TBitmap B;
  J.AssignTo(B);
  EXPECT_EQ(B.Width(), 128);
  const uint8_t* P = B.ScanLine(64) + 64 * 3;
  EXPECT_TRUE(P[0] == P[1] && P[1] == P[2]);
  auto Cut = StreamOf(Grey.substr(0, 10));
  EXPECT_THROW(J.LoadFromStream(Cut), EInvalidGraphic);
  EXPECT_TRUE(J.Empty());
}

}  // namespace
