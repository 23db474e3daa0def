// A page's picture is decoded from its BMP stream once, kept ready to draw beside it in a cache
// bounded in bytes, and drawn without reading the BMP again.
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/workspace/pages/ShownPicture.h"
#include "app/workspace/rows/Thumbnail.h"
#include "platform/graphics/BitmapFile.h"
#include "tests/app/workspace/WindowFixture.h"

namespace qmtest {

namespace {

// The pixels as the picture shows them, hashed (FNV-1a over each pixel's four bytes, low first).
uint64_t PixelHash(const QImage& Image) {
  uint64_t H = 1469598103934665603ull;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x) {
      const QRgb V = Image.pixel(x, y);
      for (int k = 0; k < 4; ++k) {
        H ^= (V >> (8 * k)) & 0xFF;
        H *= 1099511628211ull;
      }
    }
  return H;
}

// A W x H 24-bit BMP whose pixel (x, y) is RGB(x + Seed, y, x ^ y); rows stored top-down when TopDown.
std::string Bmp24(int32_t W, int32_t H, int Seed = 0, bool TopDown = false) {
  const int32_t Stride = (W * 3 + 3) / 4 * 4;
  std::string B(54 + size_t(Stride) * size_t(H), '\0');
  auto Put = [&](size_t At, uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) B[At + size_t(i)] = char(V >> (8 * i));
  };
  B[0] = 'B', B[1] = 'M';
  Put(2, uint32_t(B.size()), 4), Put(10, 54, 4), Put(14, 40, 4), Put(18, uint32_t(W), 4);
  Put(22, uint32_t(TopDown ? -H : H), 4), Put(26, 1, 2), Put(28, 24, 2);
  for (int32_t y = 0; y < H; ++y) {
    const size_t Row = 54 + size_t(TopDown ? y : H - 1 - y) * size_t(Stride);
    for (int32_t x = 0; x < W; ++x) {
      B[Row + size_t(x) * 3] = char(x ^ y);
      B[Row + size_t(x) * 3 + 1] = char(y);
      B[Row + size_t(x) * 3 + 2] = char(x + Seed);
    }
  }
  return B;
}

app::TBMPMemoryStream* Stream(const std::string& Bytes) {
  auto* S = new app::TBMPMemoryStream;
  S->WriteString(Bytes);
  S->SetPosition(0);
  return S;
}

QImage PictureOf(const std::string& Bytes) { return app::TKQThumbnail(1, Stream(Bytes), nullptr).Picture(); }

}  // namespace

// Every BMP of the corpus gives the picture the thumbnail's own BMP reading gave before it read
// through the platform's reader: only whole 24-bit files make one, with the same pixels.
TEST(Thumbnail, CorpusPicturesAreThoseOfTheFormerReading) {
  const std::filesystem::path Dir = CorpusDir() / "img" / "bmp";
  if (!std::filesystem::exists(Dir)) QM_SKIP_CORPUS("img/bmp");
  struct {
    const char* File;
    int32_t Width, Height;
    uint64_t Hash;
  } const Pictures[] = {
      {"bmpsuite-g-rgb24.bmp", 127, 64, 0x3888752e83ed3595ull},
      {"bmpsuite-q-rgb24prof.bmp", 127, 64, 0x3888752e83ed3595ull},
      {"pillow-hopper.bmp", 128, 128, 0x36d97f8e5519243eull},
  };
  for (const auto& Entry : std::filesystem::directory_iterator(Dir)) {
    const std::string Name = Entry.path().filename().string();
    const QImage Picture = PictureOf(ReadFile(Entry.path()));
    const auto* Want =
        std::find_if(std::begin(Pictures), std::end(Pictures), [&](const auto& P) { return Name == P.File; });
    if (Want == std::end(Pictures)) {
      EXPECT_TRUE(Picture.isNull()) << Name;
      continue;
    }
    ASSERT_FALSE(Picture.isNull()) << Name;
    EXPECT_EQ(Picture.format(), QImage::Format_RGB32) << Name;
    EXPECT_EQ(Picture.width(), Want->Width) << Name;
    EXPECT_EQ(Picture.height(), Want->Height) << Name;
    EXPECT_EQ(PixelHash(Picture), Want->Hash) << Name;
  }
}

TEST(Thumbnail, HostilePicturesGiveNone) {
  const std::string Good = Bmp24(10, 6);
  std::string Huge = Good, Wide = Good, MostNegative = Good, Rle = Good, ThirtyTwo = Good;
  auto Put32 = [](std::string& B, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + size_t(i)] = char(V >> (8 * i));
  };
  Put32(Huge, 18, 0x7FFFFFFF), Put32(Huge, 22, 0x7FFFFFFF);
  Put32(Wide, 18, 4097);
  Put32(MostNegative, 22, 0x80000000u);
  Put32(Rle, 30, 1);
  Rle[28] = 8;
  ThirtyTwo[28] = 32;
  const struct {
    const char* What;
    std::string Bytes;
  } Cases[] = {
      {"empty", ""},
      {"signature only", "BM"},
      {"cut inside the header", Good.substr(0, 40)},
      {"cut inside the rows", Good.substr(0, Good.size() - 1)},
      {"huge size", Huge},
      {"wider than any page picture", Wide},
      {"most negative height", MostNegative},
      {"RLE", Rle},
      {"32 bits a pixel", ThirtyTwo},
  };
  for (const auto& C : Cases) EXPECT_TRUE(PictureOf(C.Bytes).isNull()) << C.What;
  // A negative height stores the rows top-down: the same picture.
  const QImage Up = PictureOf(Good), Down = PictureOf(Bmp24(10, 6, 0, true));
  ASSERT_FALSE(Up.isNull());
  EXPECT_EQ(Up, Down);
  EXPECT_EQ(Up.pixel(3, 1), qRgb(3, 1, 3 ^ 1));
}

// The stream is read once for the page and all its copies; a new stream is read once again and the
// old picture goes with it.
TEST(Thumbnail, PictureIsReadOncePerStream) {
  app::TKQThumbnail Page(1, Stream(Bmp24(160, 160, 1)), nullptr);
  const uint64_t Start = platform::BitmapFileHeaderReads();
  const QImage First = Page.Picture();
  EXPECT_EQ(platform::BitmapFileHeaderReads() - Start, 1u);
  std::unique_ptr<app::TKQThumbnail> Copy = Page.Clone(2);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Page.Picture(), First);
    EXPECT_EQ(Copy->Picture(), First);
  }
  EXPECT_EQ(platform::BitmapFileHeaderReads() - Start, 1u);
  const int64_t Held = app::TKQThumbnail::CachedPictureBytes();
  Copy->ReplacePage(nullptr, Stream(Bmp24(160, 160, 2)));
  const QImage Second = Copy->Picture();
  EXPECT_EQ(Copy->Picture(), Second);
  EXPECT_EQ(platform::BitmapFileHeaderReads() - Start, 2u);
  EXPECT_NE(Second, First);
  EXPECT_EQ(Page.Picture(), First);
  EXPECT_EQ(platform::BitmapFileHeaderReads() - Start, 2u);
  EXPECT_EQ(app::TKQThumbnail::CachedPictureBytes(), Held + Second.sizeInBytes());
  Copy.reset();
  EXPECT_EQ(app::TKQThumbnail::CachedPictureBytes(), Held);
  // A stream that is no picture is not read again either.
  app::TKQThumbnail Broken(3, Stream("BM"), nullptr);
  EXPECT_TRUE(Broken.Picture().isNull());
  EXPECT_TRUE(Broken.Picture().isNull());
  EXPECT_EQ(platform::BitmapFileHeaderReads() - Start, 3u);
}

// Pictures of a 2,000-page row drawn one after another: the decoded ones held stay within the
// cache's bound, well under what the row's BMP streams already take, and the most recently drawn
// are those kept.
TEST(Thumbnail, DecodedPicturesOfALongRowStayWithinTheBound) {
  const int64_t Before = app::TKQThumbnail::CachedPictureBytes();
  std::vector<std::unique_ptr<app::TKQThumbnail>> Row;
  int64_t StreamBytes = 0;
  for (int i = 0; i < 2000; ++i) {
    Row.push_back(std::make_unique<app::TKQThumbnail>(i + 1, Stream(Bmp24(160, 160, i)), nullptr));
    StreamBytes += Row.back()->PictureStream->Size();
  }
  for (const auto& T : Row) ASSERT_FALSE(T->Picture().isNull());
  const int64_t Held = app::TKQThumbnail::CachedPictureBytes() - Before;
  EXPECT_LE(Held, app::TKQThumbnail::kPictureCacheBytes);
  EXPECT_LT(Held, StreamBytes / 4);
  const uint64_t Start = platform::BitmapFileHeaderReads();
  for (size_t i = Row.size() - 100; i < Row.size(); ++i) Row[i]->Picture();
  EXPECT_EQ(platform::BitmapFileHeaderReads(), Start);
  Row.front()->Picture();
  EXPECT_EQ(platform::BitmapFileHeaderReads() - Start, 1u);
  Row.clear();
  EXPECT_EQ(app::TKQThumbnail::CachedPictureBytes(), Before);
}

// A picture let go of is the memory the next decoding of that size writes into, so that pictures
// made on one thread and dropped on another are not freed across threads; one still held elsewhere
// (a paint in progress) is never written into, and a long row's pictures keep their own pixels.
TEST(Thumbnail, PictureLetGoIsDecodedIntoUnlessStillHeld) {
  std::unique_ptr<app::TBMPMemoryStream, void (*)(app::TKQMemoryStream*)> A(Stream(Bmp24(160, 160, 1)),
                                                                            app::TKQMemoryStream::Release),
      B(Stream(Bmp24(160, 160, 2)), app::TKQMemoryStream::Release),
      Small(Stream(Bmp24(16, 16, 3)), app::TKQMemoryStream::Release);
  {
    // Pictures let go of by the tests before, taken.
    std::vector<QImage> Spares;
    while (Spares.size() <= size_t(app::kSparePictureBytes / (160 * 160 * 4)))
      Spares.push_back(app::DecodeShownPicture(*A));
  }
  QImage First = app::DecodeShownPicture(*A);
  const uchar* Bits = First.constBits();
  app::GiveBackShownPicture(std::move(First));
  QImage Second = app::DecodeShownPicture(*B);
  EXPECT_EQ(Second.constBits(), Bits);
  EXPECT_EQ(Second.pixel(5, 1), qRgb(5 + 2, 1, 5 ^ 1));

  // A spare of another size (the cells were resized) is not decoded into.
  app::GiveBackShownPicture(app::DecodeShownPicture(*A));
  EXPECT_EQ(app::DecodeShownPicture(*Small).width(), 16);

  const QImage Shown = Second;  // held, as a paint holds it
  app::GiveBackShownPicture(std::move(Second));
  const QImage Third = app::DecodeShownPicture(*A);
  EXPECT_NE(Third.constBits(), Shown.constBits());
  EXPECT_EQ(Shown.pixel(5, 1), qRgb(5 + 2, 1, 5 ^ 1));
  EXPECT_EQ(Third.pixel(5, 1), qRgb(5 + 1, 1, 5 ^ 1));

  // Past the cache's bound every page drawn lets an older one go; each still shows its own pixels.
  std::vector<std::unique_ptr<app::TKQThumbnail>> Row;
  const int Pages = int(app::TKQThumbnail::kPictureCacheBytes / (160 * 160 * 4)) * 2;
  for (int i = 0; i < Pages; ++i) {
    Row.push_back(std::make_unique<app::TKQThumbnail>(i + 1, Stream(Bmp24(160, 160, i)), nullptr));
    ASSERT_EQ(Row.back()->Picture().pixel(7, 3), qRgb((7 + i) & 0xFF, 3, 7 ^ 3)) << i;
  }
  for (int i = 0; i < Pages; i += 97)
    EXPECT_EQ(Row[size_t(i)]->Picture().pixel(7, 3), qRgb((7 + i) & 0xFF, 3, 7 ^ 3)) << i;
}

// Through the real window: once the visible cells of a loaded row are drawn, painting and
// scrolling back and forth over them reads no BMP, and the cells look as they did.
TEST_F(MainWindowTest, PaintingARowReadsNoPicture) {
  if (!OpenCopies("pdf/real/debian-gnu-standards.pdf", 1)) QM_SKIP_CORPUS("pdf/real");
  app::TKQCollection* Strip = Window->Support->Rows()[0]->Strip;
  ASSERT_EQ(Strip->Count(), 90);
  // Scrolled over once, every cell that shows has been drawn.
  Strip->ScrollTo(3 * app::TKQCollection::kCellWidth);
  Strip->repaint();
  Strip->ScrollTo(0);
  Strip->repaint();
  // A page given a new picture: its cell reads it once, when next drawn.
  app::TKQThumbnail* Second = Strip->Thumbnail(1);
  Second->PDFStream->AddRef();
  Second->ReplacePage(Second->PDFStream, Stream(Bmp24(160, 160, 7)));
  const uint64_t Replaced = platform::BitmapFileHeaderReads();
  Strip->repaint();
  EXPECT_EQ(platform::BitmapFileHeaderReads() - Replaced, 1u);
  const QImage Shown = Strip->grab().toImage();
  EXPECT_EQ(Shown.pixelColor(app::TKQCollection::kCellWidth + 2 + 3, 2 + 1), QColor(3 + 7, 1, 3 ^ 1));
  const uint64_t Start = platform::BitmapFileHeaderReads();
  const int Paints = 20;
  for (int i = 0; i < Paints; ++i) {
    Strip->ScrollTo(i % 2 ? 3 * app::TKQCollection::kCellWidth : 0);
    Strip->repaint();
    QApplication::processEvents();
  }
  Strip->ScrollTo(0);
  Strip->repaint();
  EXPECT_EQ(platform::BitmapFileHeaderReads() - Start, 0u) << "over " << Paints << " paints";
  EXPECT_EQ(Strip->grab().toImage(), Shown);
}

}  // namespace qmtest
