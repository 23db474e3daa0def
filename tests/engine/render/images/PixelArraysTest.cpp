// Decode mode 2: the decoded picture as pixel arrays for the native renderer, their format codes,
// and their pixels against the bitmap the other modes draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "engine/render/Renderer.h"
#include "engine/render/images/ImageDecoder.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StrUtils.h"
#include "tests/engine/render/RenderTestFiles.h"
#include "tests/engine/render/devices/NativeLog.h"
#include "tests/engine/render/images/ImageTestFiles.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

using namespace std::string_literals;

// The picture of mode 0 as blue, green, red, alpha rows: the bitmap under its mask or colour key.
std::vector<uint8_t> Mode0Rgba(TPDFImageDecoder& D) {
  // The picture is built at the larger of the two sizes in each direction, and bitmap and mask are
  // then both read by nearest sample. With a bitmap 2 wide under a mask 4 wide, W is 4 and x = 3
  // reads bitmap column 3 * 2 / 4 = 1. The products below are taken in 64 bits so that large
  // coordinates cannot overflow.
  const int32_t W = std::max(D.Bitmap->Width(), D.MaskBitmap ? D.MaskBitmap->Width() : 0);
  const int32_t H = std::max(D.Bitmap->Height(), D.MaskBitmap ? D.MaskBitmap->Height() : 0);
  std::vector<uint8_t> out(size_t(W) * size_t(H) * 4);
  uint32_t low = 0, high = 0;
  if (D.MaskKind == 4) D.ColorKeyLimits(low, high);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const platform::TColor c =
          D.Bitmap->GetPixel(int32_t(int64_t(x) * D.Bitmap->Width() / W), int32_t(int64_t(y) * D.Bitmap->Height() / H));
      uint8_t* p = out.data() + (size_t(y) * W + x) * 4;
      // A TColor keeps red in its lowest byte and blue in its third, so the shifts run from 16
      // down to 0 to give blue, green, red. Alpha starts opaque and is changed only by the mask
      // kinds handled below.
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = 255;
      if (D.MaskBitmap && (D.MaskKind == 2 || D.MaskKind == 3))
        p[3] = uint8_t(D.MaskBitmap->GetPixel(int32_t(int64_t(x) * D.MaskBitmap->Width() / W),
                                              int32_t(int64_t(y) * D.MaskBitmap->Height() / H)));
      if (D.MaskKind == 1) {
        // A stencil paints its black samples; the others are left alone.
        const bool painted = (c & 0xFFFFFF) == 0;
        // Unpainted pixels get zero colour bytes as well as zero alpha. The pictures are compared
        // byte for byte, so the colour under a transparent pixel counts too.
        p[0] = p[1] = p[2] = 0, p[3] = painted ? 255 : 0;
      }
      // A pixel goes transparent only when all three channels lie within the limits, both ends
      // included. Byte k of low and high belongs to p[k], so the limits are packed with blue
      // lowest, unlike a TColor. The colour bytes stay as they were; only alpha changes.
      if (D.MaskKind == 4) {
        bool keyed = true;
        for (int k = 0; k < 3; ++k)
          keyed = keyed && p[k] >= ((low >> 8 * k) & 0xFF) && p[k] <= ((high >> 8 * k) & 0xFF);
        p[3] = keyed ? 0 : 255;
      }
    }
  return out;
}

// Mode 2's pixel array as blue, green, red, alpha rows, a stencil in black.
std::vector<uint8_t> Mode2Rgba(TPDFImageDecoder& D) {
  // Pixels is dereferenced unchecked, so PreparePixels must have succeeded on this decoder first.
  const TNPLImage& P = *D.Pixels;
  std::vector<uint8_t> out(size_t(P.Width) * size_t(P.Height) * 4);
  for (int32_t y = 0; y < P.Height; ++y) {
    // Rows are stepped by RowBytes, not by a width worked out from the format, so any padding at
    // the end of a row is skipped.
    const uint8_t* row = P.Data.data() + size_t(y) * P.RowBytes;
    for (int32_t x = 0; x < P.Width; ++x) {
      uint8_t* q = out.data() + (size_t(y) * P.Width + x) * 4;
      // A format without a case here leaves its pixels at 0 0 0 0, which then shows up as a
      // mismatch against any picture that is not fully transparent black.
      switch (D.PixelFormat) {
        case 0:
          std::memcpy(q, row + size_t(x) * 4, 4);
          break;
        case 1:
          std::memcpy(q, row + size_t(x) * 3, 3), q[3] = 255;
          break;
        case 2:
          q[0] = q[1] = q[2] = row[x], q[3] = 255;
          break;
        // One bit per pixel, the leftmost in the highest bit. In a row byte 0x0F, x = 3 shifts by
        // 4 and gives entry 0, while x = 4 shifts by 3 and gives entry 1. Each palette entry is
        // four bytes in the order of the output.
        case 5: {
          const size_t entry = (row[x / 8] >> (7 - x % 8)) & 1;
          std::memcpy(q, D.PixelPalette.data() + entry * 4, 4);
          break;
        }
      }
    }
  }
  return out;
}

// Mode and KeepBitmap are set before the load, which does the decoding. A failure is not reported
// here: callers look at Failed, and in mode 2 call PreparePixels, before they read any pixels.
std::unique_ptr<TPDFImageDecoder> Decode(TPDFStream* S, uint8_t Mode) {
  auto d = std::make_unique<TPDFImageDecoder>();
  d->DecodeMode = Mode;
  d->KeepBitmap = true;
  d->LoadFromObject(S);
  return d;
}

// What the native renderer's double was asked to do for page 1 of File at 72 dpi.
std::string NativeLogOf(const std::string& File) {
  qmtest::TNativeLog log;
  TPDFDocument doc;
  // The function returns a string, so the ASSERT macros, which need a void function, cannot be
  // used. The message takes the place of the log instead; the callers' searches then fail and
  // print it.
  if (doctest::LoadBytes(doc, File) != 0) return "the file does not load";
  TPDFRenderer r;
  r.Page = doc.PageTree->FindPage(1);
  // The renderer gets a plain pointer while the document keeps ownership. As doc is declared
  // before r, it is destroyed after it.
  r.PageTree = doc.PageTree.get();
  r.Resolution = 72;
  r.OutputKind = 13;
  r.SetNPLROptions(platform::Utf8ToUtf16(qmtest::paths::kNPLRDouble), 0, true, 0, 0);
  r.Render();
  return log.Text();
}

TEST(PixelArrays, FormatsByLayout) {
  imagetest::TFixture F;
  // Object 5 is the soft mask that the /SMask 5 0 R case refers to, so it must exist before that
  // case is decoded. Its first sample is 0, hence the alpha of 0 expected there. The s suffix
  // keeps the zero byte, at which a plain literal would end.
  F.Image("<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "\x00\xFF"s, 5);
  struct TCase {
    const char* Name;
    std::string Dict, Data;
    int32_t Format;
    // Its length also sets how many bytes are compared: three for format 1, four for format 0, and
    // one for format 5, where a single byte holds eight pixels.
    std::vector<uint8_t> FirstPixel;  // as the array holds it
  } cases[] = {
      {"RGB",
       "<< /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
       "\x10\x20\x30\x40\x50\x60"s,
       1,
       {0x30, 0x20, 0x10}},
      {"grey 1 bit", "<< /Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 >>", "\x0F"s, 2, {0}},
      // Samples of 0 paint: entry 0.
      {"stencil", "<< /Width 8 /Height 1 /ImageMask true >>", "\x0F"s, 5, {0x0F}},
      {"soft mask",
       "<< /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 5 0 R >>",
       "\x10\x20\x30\x40\x50\x60"s,
       0,
       {0x30, 0x20, 0x10, 0}},
      {"colour key",
       "<< /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [ 0 20 0 40 0 60 ] >>",
       "\x10\x20\x30\x80\x80\x80"s,
       0,
       {0x30, 0x20, 0x10, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto d = Decode(F.Image(c.Dict, c.Data), 2);
    ASSERT_FALSE(d->Failed) << d->FailReason;
    ASSERT_TRUE(d->PreparePixels()) << d->FailReason;
    EXPECT_EQ(d->PixelFormat, c.Format);
    EXPECT_EQ(std::vector<uint8_t>(d->Pixels->Data.begin(), d->Pixels->Data.begin() + c.FirstPixel.size()),
              c.FirstPixel);
    // The image is added again and decoded in mode 0 by a second decoder. That temporary lives
    // until the end of the full expression, so the reference passed to Mode0Rgba stays valid.
    EXPECT_EQ(Mode2Rgba(*d), Mode0Rgba(*Decode(F.Image(c.Dict, c.Data), 0)));
  }
}

TEST(PixelArrays, TheDoubleReceivesEachImageWithItsFormat) {
  const std::string file = rendertest::PageFile(
      "q 100 0 0 50 0 0 cm /Im Do Q q 0 0 1 rg 20 0 0 20 0 100 cm /St Do Q",
      "/Resources << /XObject << /Im 5 0 R /St 6 0 R >> >>",
      {{5, doctest::StreamBody("\x10\x20\x30\x40\x50\x60"s,
                               "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                               "/BitsPerComponent 8")},
       {6, doctest::StreamBody("\x0F"s, "/Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true")}});
  const std::string text = NativeLogOf(file);
  // Width, height, row bytes, format, interpolation; the stencil with its palette.
  EXPECT_NE(text.find("draw_image p p 2 1 6 1 0\n"), std::string::npos) << text;
  // Eight pixels at one bit each make a row of 1 byte, where the RGB image above needs 2 * 3 = 6.
  EXPECT_NE(text.find("draw_palette_image p p 8 1 1 5 0 p\n"), std::string::npos) << text;
}

// A stencil filled with a shading is that shading painted through the stencil as a clip.
TEST(PixelArrays, AStencilFilledWithAPatternClipsThePattern) {
  const std::string file = rendertest::PageFile(
      "q /Pattern cs /P scn 20 0 0 20 0 100 cm /St Do Q",
      "/Resources << /XObject << /St 6 0 R >> /Pattern << /P 7 0 R >> >>",
      {{6, doctest::StreamBody("\x0F"s, "/Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true")},
       {7,
        "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function "
        "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>"}});
  const std::string text = NativeLogOf(file);
  // This position is the start of the later searches, so calls logged before the clip cannot
  // satisfy them.
  const size_t clip = text.find("set_image_clip p p 8 1 1 0 p\n");
  ASSERT_NE(clip, std::string::npos) << text;
  // The whole log is searched here: the stencil must act as a clip only and not be drawn as an
  // image as well.
  EXPECT_EQ(text.find("draw_palette_image"), std::string::npos) << text;
  // The unit square is then filled with the shading, inside the saved state.
  const size_t shading = text.find("shading_init", clip), fill = text.find("fill_path", clip);
  ASSERT_NE(shading, std::string::npos) << text.substr(clip);
  ASSERT_NE(fill, std::string::npos) << text.substr(clip);
  EXPECT_LT(shading, fill);
  EXPECT_NE(text.find("restore", fill), std::string::npos);
}

TEST(PixelArrays, CorpusImagesMatchTheBitmapMode) {
  const std::vector<std::filesystem::path> files = qmtest::CorpusFiles("pdf/images", ".pdf");
  if (files.empty()) QM_SKIP_CORPUS("no pdf/images");
  int compared = 0;
  for (const auto& file : qmtest::SampleFiles(files, 12)) {
    SCOPED_TRACE(file.filename().string());
    TPDFDocument doc;
    platform::TMemoryStream in;
    const std::string bytes = qmtest::ReadFile(file);
    if (doctest::LoadBytes(doc, bytes) != 0) continue;
    // Objects are tried by number, so images that no page uses are covered too. At most six images
    // per file are taken, and one skipped further down still counts towards the six.
    for (int32_t n = 1, images = 0; n < 2000 && images < 6; ++n) {
      TPDFObject* o = doc.ResolveObject(n);
      if (o == nullptr || !o->IsStream()) continue;
      TPDFObject* subtype = o->AsStream()->Dict->GetValue("Subtype", true);
      if (subtype == nullptr || !subtype->IsName() || subtype->AsName()->Text != "Image") continue;
      ++images;
      auto bitmap = Decode(o->AsStream(), 0);
      auto pixels = Decode(o->AsStream(), 2);
      // Mode 0 is the reference: where it gives no bitmap there is nothing to compare. Once it
      // does, a failure in mode 2 fails the test. The product is taken in 64 bits, and four
      // million pixels at four bytes each keep a comparison picture to 16,000,000 bytes unless the
      // mask is larger.
      if (bitmap->Failed || !bitmap->Bitmap || int64_t(bitmap->Width) * bitmap->Height > 4000000) continue;
      ASSERT_FALSE(pixels->Failed) << n << " " << pixels->FailReason;
      ASSERT_TRUE(pixels->PreparePixels()) << n << " " << pixels->FailReason;
      EXPECT_TRUE(Mode2Rgba(*pixels) == Mode0Rgba(*bitmap))
          << "object " << n << " format " << pixels->PixelFormat << " mask " << int(pixels->MaskKind) << " "
          << pixels->Pixels->Width << "x" << pixels->Pixels->Height << " bitmap " << bitmap->Bitmap->Width() << "x"
          << bitmap->Bitmap->Height() << " " << int(bitmap->Bitmap->PixelFormat());
      ++compared;
    }
  }
  // Every file or image may have been skipped above, and without this check the test would then
  // pass having compared nothing.
  EXPECT_GT(compared, 0);
}

TEST(PixelArrays, AWideOneBitImageUnderASoftMaskStaysBounded) {
  TScopedEngineLimits limits;
  imagetest::TFixture F;
  F.Image("<< /Width 7000 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", std::string(7000, '\x80'), 5);
  // A row of 7000 one-bit samples is 875 bytes. The soft mask needs an alpha per pixel, so the
  // result is format 0 at four bytes a pixel, or 28000 bytes.
  auto d = Decode(F.Image("<< /Width 7000 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /SMask 5 0 R >>",
                          std::string(875, '\x55')),
                  2);
  ASSERT_FALSE(d->Failed) << d->FailReason;
  ASSERT_TRUE(d->PreparePixels());
  EXPECT_EQ(d->PixelFormat, 0);
  EXPECT_EQ(d->Pixels->Width, 7000);
  EXPECT_EQ(d->Pixels->Height, 1);
  // A mask past the image limit is refused, not made.
  EngineLimits().MaxImagePixels = 1000;
  auto big = Decode(F.Image("<< /Width 7000 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /SMask 5 0 R >>",
                            std::string(875, '\x55')),
                    2);
  // The refusal may come from the load or from PreparePixels, and either will do. PreparePixels is
  // not called on a decoder that has already failed.
  EXPECT_TRUE(big->Failed || !big->PreparePixels());
}

}  // namespace
}  // namespace engine
