/*
 * Exercises bitmaps, their canvas, the picture registry and the image budget on small pictures
 * built in memory. Whole pictures are compared through imageoracle, where a largest difference of
 * 0 means equal colours whatever the pixel format. Streams are written, rewound with
 * SetPosition(0) and only then loaded. The closing corpus test needs BMP files and ImageMagick,
 * and skips itself without them.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Graphics.h"
#include "tests/engine/render/images/ImageOracle.h"
#include "tests/support/TestSupport.h"

using platform::TBitmap;
using platform::TMemoryStream;
using platform::TPixelFormat;

namespace {

// Red grows with x and green with y, so swapped or shifted rows and columns show up in a
// comparison. Dividing by W and H keeps the top value below 255: at W = 13 the last column has red
// 12 * 255 / 13 = 235.
TBitmap Gradient(int W, int H) {
  TBitmap b;
  b.SetSize(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b.SetPixel(x, y, platform::RGB(uint8_t(x * 255 / W), uint8_t(y * 255 / H), 99));
  return b;
}

}  // namespace

TEST(TBitmap, FormatsRoundTripThroughBMP) {
  struct Case {
    TPixelFormat Format;
    int Bits;
  } cases[] = {{TPixelFormat::pf1bit, 1},
               {TPixelFormat::pf4bit, 4},
               {TPixelFormat::pf8bit, 8},
               {TPixelFormat::pf24bit, 24},
               {TPixelFormat::pf32bit, 32}};
  for (const Case& c : cases) {
    // A width of 13 makes the rows need padding in all formats but 32-bit: 2, 7, 13 and 39 bytes
    // of pixels become 4, 8, 16 and 40.
    TBitmap b = Gradient(13, 7);
    b.SetPixelFormat(c.Format);
    EXPECT_EQ(b.BitsPerPixel(), c.Bits);
    EXPECT_EQ(b.RowBytes() % 4, 0);
    b.XPelsPerMeter = 11811;
    TMemoryStream m;
    b.SaveToStream(m);
    m.SetPosition(0);
    TBitmap r;
    r.LoadFromStream(m);
    EXPECT_EQ(r.PixelFormat(), c.Format);
    EXPECT_EQ(r.XPelsPerMeter, 11811);
    // The reference is b after its conversion, not the gradient, so colours lost in the smaller
    // formats do not count as a fault of saving or loading.
    EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(r), imageoracle::FromBitmap(b)), 0);
  }
}

TEST(TBitmap, TwentyFourAndThirtyTwoBitsConvertInTheirOwnBuffer) {
  // Widths whose 24-bit rows need 0 to 3 bytes of padding.
  for (int w : {1, 2, 3, 4, 5, 13}) {
    const TBitmap source = Gradient(w, 9);
    TBitmap b = source;
    b.SetPixelFormat(TPixelFormat::pf32bit);
    EXPECT_EQ(b.RowBytes(), w * 4);
    EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(b), imageoracle::FromBitmap(source)), 0) << w;
    // Kept only to compare addresses: narrowing from 4 to 3 bytes a pixel must leave row 0 where
    // it was.
    const uint8_t* before = b.ScanLine(0);
    b.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(b.ScanLine(0), before) << "no second buffer";
    EXPECT_EQ(b.RowBytes(), (w * 3 + 3) / 4 * 4);
    EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(b), imageoracle::FromBitmap(source)), 0) << w;
    // Packing pixels in place can leave old bytes behind the last one. At w = 5 the pixels fill 15
    // bytes of a 16-byte row, and byte 15 must be zero.
    for (int y = 0; y < b.Height(); ++y)
      for (int x = w * 3; x < b.RowBytes(); ++x) EXPECT_EQ(b.ScanLine(y)[x], 0) << "padding stays zero";
  }
}

TEST(TBitmap, OneBitConversionByLuminance) {
  TBitmap b;
  b.SetSize(3, 1);
  b.SetPixel(0, 0, platform::RGB(100, 100, 100));
  b.SetPixel(1, 0, platform::RGB(200, 200, 200));
  // Pure red has a channel at 255 but a low luminance, about 76 with the usual 0.299 weight, so it
  // must turn black. Judging by the brightest channel would make it white.
  b.SetPixel(2, 0, platform::RGB(255, 0, 0));
  b.SetPixelFormat(TPixelFormat::pf1bit);
  EXPECT_EQ(b.GetPixel(0, 0), platform::clBlack);
  EXPECT_EQ(b.GetPixel(1, 0), platform::clWhite);
  EXPECT_EQ(b.GetPixel(2, 0), platform::clBlack);
  // The leftmost pixel is the highest bit and white is index 1: black, white, black gives 010,
  // then five unused zero bits, so 0x40.
  EXPECT_EQ(b.ScanLine(0)[0], 0x40);
}

// Page-sized bitmaps are moved, not copied: a move leaves its source empty, a copy equals it.
TEST(TBitmap, CopiesEqualAndMovesEmptyTheSource) {
  TBitmap source = Gradient(13, 7);
  source.XPelsPerMeter = 3780;
  // This copy is also the reference for the later checks, since source is emptied by the move.
  TBitmap copy(source);
  EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(copy), imageoracle::FromBitmap(source)), 0);
  TBitmap assigned = Gradient(2, 2);
  assigned = source;
  EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(assigned), imageoracle::FromBitmap(source)), 0);
  TBitmap moved(std::move(source));
  EXPECT_TRUE(source.Empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(moved.XPelsPerMeter, 3780);
  EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(moved), imageoracle::FromBitmap(copy)), 0);
  TBitmap target;
  target = std::move(moved);
  EXPECT_TRUE(moved.Empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(target), imageoracle::FromBitmap(copy)), 0);
  source = Gradient(3, 3);  // a moved-from bitmap takes pixels again
  EXPECT_EQ(source.Width(), 3);
}

// The clipboard holds a bitmap: one put on it comes back whole (pixels, palette, resolution) under
// CF_DIB, CF_BITMAP reads the same way, and any other format is refused with the bitmap unchanged.
TEST(TBitmap, ClipboardPairCarriesTheWholeBitmap) {
  for (TPixelFormat f : {TPixelFormat::pf1bit, TPixelFormat::pf8bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    SCOPED_TRACE(int(f));
    TBitmap source = Gradient(9, 5);
    source.SetPixelFormat(f);
    source.XPelsPerMeter = 11811;
    uint16_t format = 0;
    TBitmap clip;
    source.SaveToClipboardFormat(format, clip);
    EXPECT_EQ(format, platform::CF_DIB);
    for (uint16_t in : {platform::CF_DIB, platform::CF_BITMAP}) {
      // Starts with another size, so the checks below fail if the load leaves the old picture in
      // place.
      TBitmap pasted = Gradient(2, 2);
      pasted.LoadFromClipboardFormat(in, clip);
      EXPECT_EQ(pasted.PixelFormat(), f);
      EXPECT_EQ(pasted.Palette(), source.Palette());
      EXPECT_EQ(pasted.XPelsPerMeter, 11811);
      EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(pasted), imageoracle::FromBitmap(source)), 0);
    }
  }
  TBitmap kept = Gradient(2, 2);
  // A try block rather than EXPECT_THROW, because the message is checked too; ADD_FAILURE reports
  // the case where nothing is thrown.
  try {
    kept.LoadFromClipboardFormat(1, Gradient(4, 4));
    ADD_FAILURE() << "a format that is no bitmap was taken";
  } catch (const platform::EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Unsupported clipboard format");
  }
  EXPECT_EQ(kept.Width(), 2);
}

// Changed sets Modified and calls the handler; a copy of a picture is a new one, without the handler.
TEST(TGraphic, ChangedReachesTheHandlerOfThatPictureOnly) {
  TBitmap b = Gradient(2, 2);
  int calls = 0;
  b.OnChange = [&](platform::TGraphic& Sender) {
    EXPECT_EQ(&Sender, &b);
    ++calls;
  };
  b.Changed();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(b.Modified);
  TBitmap copy(b);
  EXPECT_FALSE(copy.OnChange);
  EXPECT_FALSE(copy.Modified);
  TBitmap assigned;
  assigned = b;
  EXPECT_FALSE(assigned.OnChange);
  // Without a handler the call must simply return. The count staying at 1 shows that b's handler
  // did not come along with the assignment.
  assigned.Changed();
  EXPECT_EQ(calls, 1);
}

// A file cut short keeps the rows it has and leaves the rest black; the bits start at the header's offset.
TEST(TBitmap, ShortFilesKeepTheirRows) {
  TBitmap b = Gradient(8, 6);
  TMemoryStream m;
  b.SaveToStream(m);
  const std::string whole = m.AsString();
  const size_t rowBytes = size_t(b.RowBytes());
  TMemoryStream cut;
  // Two and a half rows are cut from the end, which holds the top of the picture. Rows 3 to 5 stay
  // whole, row 2 keeps only half its bytes and is left unchecked, and rows 1 and 0 are gone.
  cut.WriteString(whole.substr(0, whole.size() - 2 * rowBytes - rowBytes / 2));  // rows are stored bottom-up
  cut.SetPosition(0);
  TBitmap r;
  r.LoadFromStream(cut);
  ASSERT_EQ(r.Height(), 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      if (y >= 3) {
        EXPECT_EQ(r.GetPixel(x, y), b.GetPixel(x, y));
      } else if (y < 2) {
        EXPECT_EQ(r.GetPixel(x, y), platform::TColor(0));
      }
    }
}

TEST(TBitmap, LimitsAndDamagedFiles) {
  TBitmap b;
  // The product is 2^40 pixels, which wraps to 0 in 32 bits, so the limit has to be checked in a
  // wider type.
  EXPECT_THROW(b.SetSize(1 << 20, 1 << 20), platform::EGraphicLimit);
  EXPECT_THROW(b.SetSize(-1, 1), platform::EGraphicLimit);
  // In turn: a signature with no header after it, a wrong signature with enough bytes behind it,
  // and 54 zero bytes, the length of both headers but without a signature.
  for (std::string bad : {std::string("BM"), std::string("XX") + std::string(60, '\0'), std::string(54, '\0')}) {
    TMemoryStream m;
    m.WriteString(bad);
    m.SetPosition(0);
    EXPECT_THROW(b.LoadFromStream(m), platform::EInvalidGraphic);
  }
}

// A need past the budget is said in whole megabytes rounded up: it never reads as the budget itself,
// nor as less than it.
TEST(ImageBudget, ANeedIsSaidInMegabytesRoundedUp) {
  platform::TScopedGraphicLimits Limits;
  platform::GraphicLimits().MaxBytes = int64_t(512) << 20;
  constexpr int64_t MB = int64_t(1) << 20;
  const struct {
    int64_t Bytes, Megabytes;
  } Cases[] = {{0, 0}, {1, 1}, {MB, 1}, {MB + 1, 2}, {512 * MB + MB / 2, 513}, {513 * MB, 513}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Bytes);
    EXPECT_EQ(platform::MegabytesNeeded(C.Bytes), C.Megabytes);
  }
  EXPECT_EQ(platform::ImageBudgetNeedText(512 * MB + 1), "need 513 MB, above the image budget of 512 MB");
  // A need equal to the budget still passes; only one above it is refused.
  EXPECT_NO_THROW(platform::CheckImageBudget(100, 100, 512 * MB));
  try {
    // The byte count passed in must decide, not the size: 11585 x 11585 pixels at 4 bytes each
    // would be 536848900 bytes, just under 512 MB.
    platform::CheckImageBudget(11585, 11585, 512 * MB + MB / 2);
    ADD_FAILURE() << "not refused";
  } catch (const platform::EGraphicLimit& E) {
    EXPECT_EQ(E.Message(), "11585 x 11585 pixels need 513 MB, above the image budget of 512 MB");
  }
}

TEST(TCanvas, FillDrawAndStretch) {
  TBitmap dst;
  dst.SetSize(4, 4);
  dst.Canvas().Brush.Color = platform::RGB(1, 2, 3);
  // The part outside the bitmap is clipped, and the right and bottom edges are exclusive, so the
  // fill covers (0,0) to (1,1) and leaves (2,2) black.
  dst.Canvas().FillRect(platform::Rect(-5, -5, 2, 2));
  EXPECT_EQ(dst.GetPixel(1, 1), platform::RGB(1, 2, 3));
  EXPECT_EQ(dst.GetPixel(2, 2), 0u);
  TBitmap src;
  src.SetSize(2, 2);
  src.SetPixel(1, 1, platform::clWhite);
  // Only the black source pixel (0,0) lands inside, at (3,3); the white one would fall on (4,4)
  // and must be clipped.
  dst.Canvas().Draw(3, 3, src);
  EXPECT_EQ(dst.GetPixel(3, 3), 0u);
  // Each source pixel covers a 2 x 2 block: the white (1,1) fills (2,2) to (3,3), and the black
  // (0,0) replaces the earlier fill at (1,1).
  dst.Canvas().StretchDraw(platform::Rect(0, 0, 4, 4), src);
  EXPECT_EQ(dst.GetPixel(3, 3), platform::clWhite);
  EXPECT_EQ(dst.GetPixel(2, 2), platform::clWhite);
  EXPECT_EQ(dst.GetPixel(1, 1), 0u);
}

TEST(TPicture, RegistryByExtension) {
  // Only the address matters: it marks the registration, and the same address takes it out again.
  static const int tag = 0;
  platform::TPicture::RegisterFileFormat(
      ".XYZ", "Test", [] { return std::make_unique<TBitmap>(); }, &tag);
  // Found without the dot and in lower case, though registered as ".XYZ".
  auto f = platform::TPicture::FindFormat("xyz");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Description, "Test");
  // The registry belongs to the class, not to an object, so the entry would otherwise outlast this
  // test.
  platform::TPicture::UnregisterGraphicClass(&tag);
  EXPECT_FALSE(platform::TPicture::FindFormat("xyz"));
}

TEST(TBitmap, CorpusMatchesImageMagick) {
  auto files = qmtest::CorpusFiles("img/bmp", ".bmp");
  if (files.empty()) QM_SKIP_CORPUS("no BMP files in the corpus");
  if (!qmtest::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  int compared = 0;
  for (const auto& f : files) {
    auto ref = imageoracle::MagickRGB(f.string());
    TBitmap b;
    bool ok = true;
    try {
      // Loaded even when ImageMagick gave no reference, so that each file must either load or
      // throw EInvalidGraphic; another exception fails the test.
      b.LoadFromFile(f.string());
    } catch (const platform::EInvalidGraphic&) {
      ok = false;
    }
    // Damaged files only have to end cleanly; the oracle's guess at them is no reference.
    if (!ref || f.filename().string().find("-b-") != std::string::npos) continue;
    if (!ok) {
      ADD_FAILURE() << "refused: " << f;
      continue;
    }
    // Questionable files may widen short bit fields differently (ImageMagick shifts 4-bit fields).
    int tolerance = f.filename().string().find("-q-") != std::string::npos ? 16 : 0;
    // A 4-bit 15 becomes 240 by shifting but 255 when widened to the full range, a difference of
    // 15 that the tolerance of 16 admits.
    EXPECT_LE(imageoracle::MaxDiff(imageoracle::FromBitmap(b), *ref), tolerance) << f;
    ++compared;
  }
  // Keeps the test from passing when nearly all files were skipped.
  EXPECT_GT(compared, 20);
}
