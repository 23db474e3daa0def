#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/codecs/PNG.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/images/ImageDecoder.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/graphics/Graphics.h"
#include "tests/engine/render/images/ImageTestFiles.h"

using engine::TPDFImageDecoder;
using engine::TPDFMatrix;

namespace {

using namespace std::string_literals;

// Image streams by dictionary text, referable by number, loaded into decoders.
class TImages : public imagetest::TFixture {
 public:
  std::unique_ptr<TPDFImageDecoder> Load(const std::string& DictText, const std::string& Data) {
    auto D = std::make_unique<TPDFImageDecoder>();
    D->LoadFromObject(Image(DictText, Data));
    EXPECT_FALSE(D->Failed) << D->FailReason;
    return D;
  }
};

// A white 32-bit canvas with a GDI+ device on it that scales images without smoothing.
struct TCanvas {
  explicit TCanvas(int32_t W = 40, int32_t H = 40, platform::TColor Fill = platform::clWhite) {
    Bitmap.SetPixelFormat(platform::TPixelFormat::pf32bit);
    Bitmap.SetSize(W, H);
    Bitmap.Canvas().Brush.Color = Fill;
    Bitmap.Canvas().FillRect(platform::Rect(0, 0, W, H));
    engine::TGDIPlusSettings S;
    engine::InitGDIPlusSettings(S);
    S.SmoothImageScaling = false;
    S.AntiAliasing = true;  // images then scale by nearest neighbour
    Device.BeginGDIPlus(&Bitmap.Canvas(), S);
  }
  // 0xRRGGBB
  uint32_t At(int32_t X, int32_t Y) {
    const platform::TColor C = Bitmap.GetPixel(X, Y);
    return uint32_t(platform::GetRValue(C)) << 16 | uint32_t(platform::GetGValue(C)) << 8 | platform::GetBValue(C);
  }
  platform::TBitmap Bitmap;
  engine::TPDFVantrel Device;
};

TEST(ImageDrawing, TheUnitSquareGoesWhereTheMatrixSays) {
  TImages F;
  // Row 0 red, green; row 1 blue, white.
  auto D = F.Load("<< /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
                  "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF"s);
  struct TCase {
    const char* Name;
    TPDFMatrix M;
    // Device pixels that show the image's top-left, top-right, bottom-left and bottom-right pixels.
    int32_t Points[4][2];
  };
  const TCase Cases[] = {
      // (w 0 0 h x y): the first row lies at y + h.
      {"upright", {20, 0, 0, 20, 10, 10}, {{15, 25}, {25, 25}, {15, 15}, {25, 15}}},
      {"flipped as a page shows it", {20, 0, 0, -20, 10, 30}, {{15, 15}, {25, 15}, {15, 25}, {25, 25}}},
      {"quarter turn", {0, 20, -20, 0, 30, 10}, {{15, 15}, {15, 25}, {25, 15}, {25, 25}}},
  };
  const uint32_t Colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCanvas T(40, 40, platform::clBlack);
    ASSERT_TRUE(D->DrawToCanvas(T.Device, C.M, 0));
    for (int I = 0; I < 4; ++I) EXPECT_EQ(T.At(C.Points[I][0], C.Points[I][1]), Colours[I]) << "corner " << I;
    EXPECT_EQ(T.At(5, 5), 0u);  // outside the square
  }
}

TEST(ImageDrawing, PictureAndMaskMeetAtTheLargerSize) {
  TImages F;
  // A 100 x 80 soft mask, transparent on its left half.
  std::string Half;
  for (int Y = 0; Y < 80; ++Y) Half += std::string(50, '\0') + std::string(50, '\xFF');
  F.Image("<< /Width 100 /Height 80 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", Half, 5);
  F.Image("<< /Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", std::string(10000, '\xFF'), 6);
  struct TCase {
    const char* Name;
    std::string Dict;
    std::string Data;
    int32_t W, H;
  };
  const TCase Cases[] = {
      {"one pixel under a 100 x 80 mask",
       "<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 5 0 R >>", "\x00\x00\xFF"s, 100, 80},
      {"50 x 50 under 100 x 100", "<< /Width 50 /Height 50 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R >>",
       std::string(7500, '\x20'), 100, 100},
      {"200 x 200 over 100 x 100",
       "<< /Width 200 /Height 200 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R >>",
       std::string(120000, '\x20'), 200, 200},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto D = F.Load(C.Dict, C.Data);
    ASSERT_TRUE(D->BuildDrawData()) << D->FailReason;
    EXPECT_EQ(D->Bitmap->Width(), C.W);
    EXPECT_EQ(D->Bitmap->Height(), C.H);
    EXPECT_EQ(D->MaskBitmap->Width(), C.W);
    EXPECT_EQ(D->MaskBitmap->Height(), C.H);
    engine::TPNGReader R;
    D->EncodedData->Seek(0, platform::TSeekOrigin::soBeginning);
    R.LoadFromStream(*D->EncodedData);
    EXPECT_EQ(R.Width, uint32_t(C.W));
    EXPECT_EQ(R.ColorType, 6);  // colour with alpha
  }
  // Drawn: the transparent half shows the page, the opaque half the one colour.
  auto D = F.Load(Cases[0].Dict, Cases[0].Data);
  TCanvas T;
  ASSERT_TRUE(D->DrawToCanvas(T.Device, {40, 0, 0, -40, 0, 40}, 0));
  EXPECT_EQ(T.At(5, 20), 0xFFFFFFu);
  EXPECT_EQ(T.At(35, 20), 0x0000FFu);
}

// A mask larger than its picture meets it at what the drawn size can show (four device pixels a
// side per pixel drawn), never below the picture's own size; without a drawn size (decoded for
// anything but a device) or when the drawn size shows all of it, at the larger size as before.
TEST(ImageDrawing, AMaskLargerThanThePictureAddsOnlyWhatTheDrawingShows) {
  TImages F;
  std::string Half;
  for (int Y = 0; Y < 80; ++Y) Half += std::string(50, '\0') + std::string(50, '\xFF');
  F.Image("<< /Width 100 /Height 80 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", Half, 5);
  const struct {
    const char* Name;
    int32_t Side;  // of the picture, square
    double DrawnW, DrawnH;
    int32_t W, H;  // where they meet
  } Cases[] = {
      {"not drawn", 1, 0, 0, 100, 80},
      {"drawn larger than the mask", 1, 40, 30, 100, 80},
      {"drawn at 10 x 5", 1, 10, 5, 40, 20},
      {"drawn at 2.2 x 1.5", 1, 2.2, 1.5, 12, 8},
      {"a picture larger than four times the drawn size", 30, 5, 5, 30, 30},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto D = std::make_unique<TPDFImageDecoder>();
    D->DrawnWidth = C.DrawnW;
    D->DrawnHeight = C.DrawnH;
    D->LoadFromObject(F.Image("<< /Width " + std::to_string(C.Side) + " /Height " + std::to_string(C.Side) +
                                  " /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 5 0 R >>",
                              std::string(size_t(3 * C.Side * C.Side), '\x20')));
    ASSERT_FALSE(D->Failed) << D->FailReason;
    int32_t W = 0, H = 0;
    D->MaskMeetingSize(W, H);
    EXPECT_EQ(W, C.W);
    EXPECT_EQ(H, C.H);
    ASSERT_TRUE(D->BuildDrawData()) << D->FailReason;
    EXPECT_EQ(D->MaskBitmap->Width(), C.W);
    EXPECT_EQ(D->MaskBitmap->Height(), C.H);
  }
  // Drawn at 10 x 10 device pixels from a 40 x 40 merge: the transparent half still shows the page.
  auto D = std::make_unique<TPDFImageDecoder>();
  D->DrawnWidth = D->DrawnHeight = 10;
  D->LoadFromObject(
      F.Image("<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 5 0 R >>", "\x00\x00\xFF"s));
  TCanvas T;
  ASSERT_TRUE(D->DrawToCanvas(T.Device, {10, 0, 0, -10, 10, 20}, 0));
  EXPECT_EQ(D->MaskBitmap->Width(), 40);
  EXPECT_EQ(T.At(12, 15), 0xFFFFFFu);
  EXPECT_EQ(T.At(18, 15), 0x0000FFu);
}

// A 1 x 64 picture under a 64 x 1 soft mask meets it at 64 x 64: decoded for anything but a device
// that merge is held to the image budget as a drawn one is, and refused past it before it is made.
TEST(ImageDrawing, APairDecodedForNoDeviceMeetsWithinTheImageBudget) {
  TImages F;
  F.Image("<< /Width 64 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", std::string(64, '\x80'), 5);
  const std::string Dict = "<< /Width 1 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 5 0 R >>";
  const std::string Data(3 * 64, '\x20');
  platform::TScopedGraphicLimits Limits;
  platform::GraphicLimits().MaxBytes = TPDFImageDecoder::DrawBytes(64, 64, false, 3) - 1;
  const struct {
    const char* Name;
    double Drawn;  // device pixels a side; 0 not drawn
    bool Merged;
    int32_t W;  // where they meet
  } Cases[] = {{"not drawn", 0, false, 64}, {"drawn at 8 x 8", 8, true, 32}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto D = std::make_unique<TPDFImageDecoder>();
    D->DrawnWidth = D->DrawnHeight = C.Drawn;
    D->LoadFromObject(F.Image(Dict, Data));
    ASSERT_FALSE(D->Failed) << D->FailReason;
    EXPECT_EQ(D->BuildDrawData(), C.Merged);
    if (C.Merged) {
      EXPECT_EQ(D->MaskBitmap->Width(), C.W);
      continue;
    }
    EXPECT_EQ(D->FailKind, engine::TPDFFailureKind::LimitReached);
    EXPECT_NE(D->FailReason.find("image and mask meet at 64 x 64"), std::string::npos) << D->FailReason;
    EXPECT_NE(D->FailReason.find(platform::ImageBudgetText()), std::string::npos) << D->FailReason;
    // Refused before the merge: nothing was made at the meeting size.
    EXPECT_EQ(D->MaskBitmap->Width(), 64);
    EXPECT_EQ(D->Bitmap->Width(), 1);
  }
}

TEST(ImageDrawing, AStencilTakesEachFillColourAndKeepsItsBytes) {
  TImages F;
  // 8 x 1: the first four samples 0 (painted), the rest 1.
  auto D = F.Load("<< /Width 8 /Height 1 /ImageMask true >>", "\x0F"s);
  ASSERT_EQ(D->MaskKind, 1);
  ASSERT_TRUE(D->BuildDrawData());
  const std::string Before = D->EncodedData->AsString();
  for (const int32_t Fill : {0x0000FF, 0xFF0000}) {  // red, then blue (red in the low byte)
    SCOPED_TRACE(Fill);
    TCanvas T;
    ASSERT_TRUE(D->DrawToCanvas(T.Device, {40, 0, 0, -40, 0, 40}, Fill));
    const uint32_t Shown = uint32_t(Fill & 0xFF) << 16 | uint32_t(Fill & 0xFF00) | uint32_t(Fill >> 16 & 0xFF);
    EXPECT_EQ(T.At(7, 20), Shown);
    EXPECT_EQ(T.At(32, 20), 0xFFFFFFu);  // unpainted samples let the page through
    EXPECT_EQ(D->EncodedData->AsString(), Before);
  }
  // Decode [1 0] paints the samples of 1 instead.
  D = F.Load("<< /Width 8 /Height 1 /ImageMask true /Decode [1 0] >>", "\x0F"s);
  TCanvas T;
  ASSERT_TRUE(D->DrawToCanvas(T.Device, {40, 0, 0, -40, 0, 40}, 0));
  EXPECT_EQ(T.At(7, 20), 0xFFFFFFu);
  EXPECT_EQ(T.At(32, 20), 0u);
}

TEST(ImageDrawing, PatchPNGPaletteModes) {
  platform::TBitmap B;
  B.SetPixelFormat(platform::TPixelFormat::pf1bit);
  B.SetSize(3, 2);
  platform::TMemoryStream Png;
  engine::SaveBilevelPNG(B, Png);
  const std::string Original = Png.AsString();
  TPDFImageDecoder D;
  auto Palette = [&]() {
    engine::TPNGReader R;
    R.ScanOnly = true;
    Png.Seek(0, platform::TSeekOrigin::soBeginning);
    R.LoadFromStream(Png);
    return R.Palette + "|" + R.Transparency;
  };
  EXPECT_EQ(Palette(), "\x00\x00\x00\xFF\xFF\xFF|"s);
  D.PatchPNGPalette(Png, "Swap", 0);
  EXPECT_EQ(Palette(), "\xFF\xFF\xFF\x00\x00\x00|"s);
  D.PatchPNGPalette(Png, "Swap", 0);
  EXPECT_EQ(Png.AsString(), Original);  // swapped twice: as it was
  D.PatchPNGPalette(Png, "SetTrans", 0x123456);
  EXPECT_EQ(Palette(), "\x00\x00\x00\x56\x34\x12|\x00\xFF"s);  // black entry transparent, the other the colour
  D.PatchPNGPalette(Png, "Other", 0);
  EXPECT_EQ(Palette(), "\x00\x00\x00\x56\x34\x12|\x00\xFF"s);
  // A PNG that is not two-coloured is left alone.
  platform::TBitmap C;
  C.SetPixelFormat(platform::TPixelFormat::pf24bit);
  C.SetSize(2, 2);
  platform::TMemoryStream Rgb;
  engine::TPNGWriter(&C).SaveToStream(Rgb);
  const std::string RgbBytes = Rgb.AsString();
  D.PatchPNGPalette(Rgb, "SetTrans", 0xFF);
  EXPECT_EQ(Rgb.AsString(), RgbBytes);
}

TEST(ImageDrawing, NothingToDrawAndFailures) {
  TImages F;
  TCanvas T;
  TPDFImageDecoder Empty;  // never loaded: nothing drawn, nothing reported
  EXPECT_TRUE(Empty.DrawToCanvas(T.Device, {40, 0, 0, 40, 0, 0}, 0));
  auto D = std::make_unique<TPDFImageDecoder>();
  D->LoadFromObject(
      F.Image("<< /Width 1048576 /Height 1048576 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>", "0123456789"));
  EXPECT_TRUE(D->Failed);
  EXPECT_FALSE(D->DrawToCanvas(T.Device, {40, 0, 0, 40, 0, 0}, 0));
  EXPECT_EQ(T.At(20, 20), 0xFFFFFFu);
  // Flat or far-away squares draw nothing and fail nothing.
  D = F.Load("<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "\x00"s);
  EXPECT_TRUE(D->DrawToCanvas(T.Device, {0, 0, 0, 0, 5, 5}, 0));
  EXPECT_TRUE(D->DrawToCanvas(T.Device, {1e30, 0, 0, 1e30, 0, 0}, 0));
  EXPECT_EQ(T.At(20, 20), 0xFFFFFFu);
}

// A picture that waits as its bitmap (the renderer's choice) draws on both back ends what it draws
// once compacted to PNG, and what would not be an unmasked picture is never compacted.
TEST(ImageDrawing, AWaitingPictureDrawsAsItsCompactedFormDoes) {
  TImages F;
  const std::string Dict = "<< /Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>";
  const std::string Samples = "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x10\x20\x30\x80\x80\x80\xFF\xFF\x00"s;
  TPDFImageDecoder D;
  D.EncodeWhenCompacted = true;
  D.LoadFromObject(F.Image(Dict, Samples));
  ASSERT_FALSE(D.Failed) << D.FailReason;
  ASSERT_TRUE(D.WaitsUncompacted());
  EXPECT_EQ(D.GetDataSize(), D.Bitmap->RowBytes() * 2);
  const TPDFMatrix M{30, 0, 0, -20, 5, 30};
  // The whole target after one draw on the GDI+ back end and on cairo, as 0xRRGGBB values.
  const auto Drawn = [&] {
    std::vector<uint32_t> Pixels;
    TCanvas G;
    EXPECT_TRUE(D.DrawToCanvas(G.Device, M, 0)) << D.FailReason;
    platform::TBitmap Target;
    Target.Recreate(40, 40, platform::TPixelFormat::pf32bit, 0xFF);
    const platform::gdi::HDC DC = platform::gdi::CreateBitmapDC(Target);
    {
      engine::TPDFVantrel Cairo;
      Cairo.BeginCairo(DC, u"libcairo.so.2", true);
      Cairo.SetMatrix(M);  // cairo places pictures by the device matrix, GDI+ by the three points
      EXPECT_TRUE(D.DrawToCanvas(Cairo, M, 0)) << D.FailReason;
      if (Cairo.Cairo) Cairo.Cairo->cairo_surface_flush(Cairo.CairoSurface);
    }
    platform::gdi::DeleteBitmapDC(DC);
    for (int32_t Y = 0; Y < 40; ++Y)
      for (int32_t X = 0; X < 40; ++X) Pixels.insert(Pixels.end(), {G.At(X, Y), Target.GetPixel(X, Y) & 0xFFFFFF});
    return Pixels;
  };
  const std::vector<uint32_t> Waiting = Drawn();
  EXPECT_TRUE(D.WaitsUncompacted());  // a draw does not hold a second copy
  EXPECT_FALSE(D.EncodedData);
  EXPECT_EQ(Waiting[2 * (15 * 40 + 10)], 0xFF0000u);      // top-left sample on the GDI+ target (0xRRGGBB)
  EXPECT_EQ(Waiting[2 * (15 * 40 + 10) + 1], 0x0000FFu);  // the same on cairo's (a colour: red in the low byte)
  D.Compact();
  EXPECT_FALSE(D.WaitsUncompacted());
  EXPECT_EQ(D.DataKind, 4);
  EXPECT_FALSE(D.Bitmap);
  EXPECT_EQ(Drawn(), Waiting);

  // Stencils and masked pictures keep what they draw from; a picture loaded without the setting is
  // encoded at once, as before.
  for (const std::string& Other :
       {"<< /Width 3 /Height 2 /ImageMask true >>"s,
        "<< /Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 16 0 32 0 48] >>"s}) {
    TPDFImageDecoder Masked;
    Masked.EncodeWhenCompacted = true;
    Masked.LoadFromObject(F.Image(Other, Samples));
    ASSERT_FALSE(Masked.Failed) << Masked.FailReason;
    EXPECT_FALSE(Masked.WaitsUncompacted()) << Other;
    const int32_t Before = Masked.GetDataSize();
    Masked.Compact();
    EXPECT_EQ(Masked.GetDataSize(), Before) << Other;
    EXPECT_NE(Masked.DataKind, 4) << Other;
  }
  TPDFImageDecoder Plain;
  Plain.LoadFromObject(F.Image(Dict, Samples));
  EXPECT_FALSE(Plain.WaitsUncompacted());
  EXPECT_EQ(Plain.DataKind, 4);
}

}  // namespace
