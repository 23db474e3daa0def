#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "engine/codecs/JPEG.h"
#include "engine/codecs/Jpeg2000Bitmap.h"
#include "engine/codecs/TIFF.h"
#include "engine/core/EngineLimits.h"
#include "engine/render/images/ImageDecoder.h"
#include "pdfbase/codecs/Flate.h"
#include "tests/engine/codecs/Jpeg2000Streams.h"
#include "tests/engine/render/images/ImageTestFiles.h"
#include "tests/support/JpegFixtures.h"

using engine::TPDFFailureKind;
using engine::TPDFImageDecoder;
using platform::TColor;

namespace {

using namespace std::string_literals;

using TFixture = imagetest::TFixture;

std::unique_ptr<TPDFImageDecoder> Load(engine::TPDFStream* S) {
  auto D = std::make_unique<TPDFImageDecoder>();
  D->KeepBitmap = true;
  D->LoadFromObject(S);
  return D;
}

std::unique_ptr<TPDFImageDecoder> LoadText(const std::string& DictText, const std::string& Data) {
  TFixture F;
  return Load(F.Image(DictText, Data));
}

// The colours of the bitmap's first row, as 0xRRGGBB.
std::vector<uint32_t> FirstRow(const platform::TBitmap& B, int32_t Row = 0) {
  std::vector<uint32_t> Out;
  for (int32_t X = 0; X < B.Width(); ++X) {
    const TColor C = B.GetPixel(X, Row);
    Out.push_back(uint32_t(platform::GetRValue(C)) << 16 | uint32_t(platform::GetGValue(C)) << 8 |
                  platform::GetBValue(C));
  }
  return Out;
}

// The decoder gave a bitmap of exactly these rows.
void ExpectRows(const TPDFImageDecoder& D, const std::vector<std::vector<uint32_t>>& Rows) {
  ASSERT_FALSE(D.Failed) << D.FailReason;
  ASSERT_TRUE(D.Bitmap);
  ASSERT_EQ(D.Bitmap->Height(), int32_t(Rows.size()));
  for (size_t R = 0; R < Rows.size(); ++R) EXPECT_EQ(FirstRow(*D.Bitmap, int32_t(R)), Rows[R]) << "row " << R;
}

struct TSampleCase {
  const char* Name;
  std::string Dict;
  std::string Data;
  std::vector<std::vector<uint32_t>> Rows;  // expected colours, row by row
};

TEST(ImageDecoder, SampleConversionTable) {
  const std::string Lookup2 = "<FF0000 00FF00>";
  const TSampleCase Cases[] = {
      {"W 3 N 3 B 1 rows of 2 bytes",
       "<< /Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 1 >>",
       "\xE3\x80\x1C\x00"s,
       {{0xFFFFFF, 0x000000, 0xFFFFFF}, {0x000000, 0xFFFFFF, 0x000000}}},
      {"W 5 N 1 B 4 rows of 3 bytes",
       "<< /Width 5 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 4 >>",
       "\x01\x23\x40\xFF\xFF\xF0"s,
       {{0x000000, 0x111111, 0x222222, 0x333333, 0x444444}, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}}},
      {"16 bits keep the high byte",
       "<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16 >>",
       "\x12\xAB\x00\xFF\xFF\x00"s,
       {{0x1200FF}}},
      {"2-bit sample 2 is 170",
       "<< /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 2 >>",
       "\x1B"s,
       {{0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}}},
      {"Indexed above HiVal takes the last entry",
       "<< /Width 2 /Height 1 /ColorSpace [ /Indexed /DeviceRGB 1 " + Lookup2 + " ] /BitsPerComponent 8 >>",
       "\x00\x03"s,
       {{0xFF0000, 0x00FF00}}},
      {"Indexed short table is black",
       "<< /Width 2 /Height 1 /ColorSpace [ /Indexed /DeviceRGB 1 <0000FF> ] /BitsPerComponent 8 >>",
       "\x00\x01"s,
       {{0x0000FF, 0x000000}}},
      {"Indexed over grey, 4 bits",
       "<< /Width 2 /Height 1 /ColorSpace [ /Indexed /DeviceGray 15 <00112233445566778899AABBCCDDEEFF> ] "
       "/BitsPerComponent 4 >>",
       "\x2F"s,
       {{0x222222, 0xFFFFFF}}},
      {"RGB Decode inverts",
       "<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [ 1 0 1 0 1 0 ] >>",
       "\x00\x40\xFF"s,
       {{0xFFBF00}}},
      {"CMYK with and without Decode",
       "<< /Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Decode [ 1 0 1 0 1 0 1 0 ] >>",
       "\xFF\xFF\xFF\xFF\x00\x00\x00\x00"s,
       {{0xFFFFFF, 0x000000}}},
      {"grey Decode range",
       "<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [ 0.5 1 ] >>",
       "\x00\xFF"s,
       {{0x808080, 0xFFFFFF}}},
      {"1-bit grey Decode [1 0] is complemented",
       "<< /Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [ 1 0 ] >>",
       "\x0F"s,
       {{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0}}},
      {"short data count as zero",
       "<< /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
       "\xFF"s,
       {{0xFFFFFF, 0x000000}, {0x000000, 0x000000}}},
      {"ICCBased by its N",
       "<< /Width 1 /Height 1 /ColorSpace [ /ICCBased 7 0 R ] /BitsPerComponent 8 >>",
       "\x10\x20\x30"s,
       {{0x102030}}},
      {"CalRGB is RGB",
       "<< /Width 1 /Height 1 /ColorSpace [ /CalRGB << >> ] /BitsPerComponent 8 >>",
       "\x10\x20\x30"s,
       {{0x102030}}},
      {"Flate with a predictor",
       "<< /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
       "/DecodeParms << /Predictor 12 /Columns 2 >> >>",
       pdfbase::FlateCompress("\x00\x10\x20\x02\x01\x01"s),
       {{0x101010, 0x202020}, {0x111111, 0x212121}}},
      {"ASCIIHex then unfiltered",
       "<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [ /AHx ] >>",
       "10 ff>",
       {{0x101010, 0xFFFFFF}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFixture F;
    auto* Profile = F.Arena.NewStream("", false);
    Profile->Dict->SetValue("N", F.Arena.NewNumeric(3));
    F.Add(7, Profile);
    auto D = Load(F.Image(C.Dict, C.Data));
    ExpectRows(*D, C.Rows);
  }
}

// Rows of 8-bit CMYK samples, whole and as they come through Flate, give each pixel what the colour
// manager gives its colour alone: colours repeated side by side, again further on, and new ones.
TEST(ImageDecoder, CMYKRowsGiveEachColoursOwnConversion) {
  constexpr int32_t W = 97, H = 5;
  std::string Samples;
  uint32_t Seed = 12345;
  for (int32_t I = 0; I < W * H; ++I) {
    Seed = Seed * 1103515245u + 12345u;
    // A few colours over and over, runs of one, and colours seen once.
    const uint32_t Pick = (Seed >> 16) % 8;
    const uint32_t Colour = Pick < 3 ? Pick * 0x40302010u : Pick < 5 ? uint32_t(I / 7) * 0x01030507u : Seed;
    for (int K = 0; K < 4; ++K) Samples += char(Colour >> (8 * K));
  }
  for (const bool Flate : {false, true}) {
    SCOPED_TRACE(Flate ? "Flate" : "plain");
    auto D =
        LoadText("<< /Width " + std::to_string(W) + " /Height " + std::to_string(H) +
                     " /ColorSpace /DeviceCMYK /BitsPerComponent 8" + (Flate ? " /Filter /FlateDecode" : "") + " >>",
                 Flate ? pdfbase::FlateCompress(Samples) : Samples);
    ASSERT_FALSE(D->Failed) << D->FailReason;
    ASSERT_TRUE(D->Bitmap && D->ColorManager);
    ASSERT_EQ(D->Bitmap->Height(), H);
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) {
        const auto* P = reinterpret_cast<const uint8_t*>(Samples.data()) + size_t(Y * W + X) * 4;
        pdfbase::TPDFRGB Rgb{0, 0, 0};
        D->ColorManager->CMYKToRGB({P[0] / 255.0, P[1] / 255.0, P[2] / 255.0, P[3] / 255.0}, Rgb);
        const uint8_t* Got = D->Bitmap->ScanLine(Y) + size_t(X) * 3;  // blue, green, red
        ASSERT_EQ(
            std::vector<int>({Got[2], Got[1], Got[0]}),
            std::vector<int>({pdfbase::LevelByte(Rgb[0]), pdfbase::LevelByte(Rgb[1]), pdfbase::LevelByte(Rgb[2])}))
            << X << ", " << Y;
      }
  }
}

TEST(ImageDecoder, DictionaryAndColourSpaces) {
  auto D = LoadText("<< /Width 1 /Height 1 /ColorSpace [ /Indexed /DeviceRGB 255 <" + std::string(1536, 'A') +
                        "> ] /BitsPerComponent 8 >>",
                    "\x01");
  EXPECT_EQ(D->ColorSpace, "Indexed");
  EXPECT_EQ(D->BaseColorSpace, "DeviceRGB");
  EXPECT_EQ(D->HiVal, 255);
  EXPECT_EQ(D->Lookup.size(), 768u);

  // Spaces the colour-space reader refuses, and the Pattern space, fail the image as damaged.
  for (const char* Space : {"[ /Indexed /DeviceRGB /x <000000> ]", "/Pattern"}) {
    SCOPED_TRACE(Space);
    D = LoadText("<< /Width 1 /Height 1 /ColorSpace " + std::string(Space) + " /BitsPerComponent 8 >>", "\x00");
    EXPECT_EQ(D->ColorSpace, "");
    EXPECT_TRUE(D->Failed);
    EXPECT_EQ(D->FailKind, TPDFFailureKind::DamagedInput);
  }

  // Spaces whose tint transform is missing give no colours.
  for (const char* Space : {"[ /Separation /Spot /DeviceCMYK 9 0 R ]", "[ /DeviceN [ /A /B ] /DeviceRGB 9 0 R ]"}) {
    SCOPED_TRACE(Space);
    D = LoadText("<< /Width 1 /Height 1 /ColorSpace " + std::string(Space) + " /BitsPerComponent 8 >>", "\x00\x00\x00");
    EXPECT_TRUE(D->Failed);
    EXPECT_EQ(D->FailKind, TPDFFailureKind::Unsupported);
    EXPECT_NE(D->FailReason.find("is not supported"), std::string::npos) << D->FailReason;
  }

  // ImageMask without BitsPerComponent is a 1-bit stencil that ignores its masks.
  D = LoadText("<< /Width 8 /Height 1 /ImageMask true /SMask 5 0 R >>", "\x0F");
  EXPECT_EQ(D->MaskKind, 1);
  EXPECT_EQ(D->BitsPerComponent, 1);
  ASSERT_TRUE(D->Bitmap);
  EXPECT_EQ(FirstRow(*D->Bitmap), (std::vector<uint32_t>{0, 0, 0, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}));
  D = LoadText("<< /Width 8 /Height 1 /ImageMask true /Decode [ 1 0 ] >>", "\x0F");
  EXPECT_EQ(FirstRow(*D->Bitmap), (std::vector<uint32_t>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0}));

  // An unmasked image waits as PNG bytes; with KeepBitmap its bitmap stays too.
  TFixture F;
  TPDFImageDecoder Plain;
  Plain.LoadFromObject(F.Image("<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "\x80"));
  EXPECT_EQ(Plain.DataKind, 4);
  ASSERT_TRUE(Plain.EncodedData);
  EXPECT_EQ(Plain.EncodedData->AsString().substr(1, 3), "PNG");
  EXPECT_FALSE(Plain.Bitmap);
  // Kept decoded (the render setting KeepDecodedImages), it waits as its bitmap, encoded only to be drawn.
  TPDFImageDecoder Kept;
  Kept.KeepDecoded = true;
  Kept.LoadFromObject(F.Image("<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "\x80"));
  EXPECT_FALSE(Kept.EncodedData);
  ASSERT_TRUE(Kept.Bitmap);
  EXPECT_EQ(FirstRow(*Kept.Bitmap), (std::vector<uint32_t>{0x808080}));
}

// A profile whose samples are linear light (gamma 1): grey, or RGB on sRGB's primaries.
std::string LinearProfile(bool Grey) {
  cmsToneCurve* Linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* Curves[3] = {Linear, Linear, Linear};
  const cmsCIExyYTRIPLE Primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsHPROFILE P =
      Grey ? cmsCreateGrayProfile(cmsD50_xyY(), Linear) : cmsCreateRGBProfile(cmsD50_xyY(), &Primaries, Curves);
  cmsFreeToneCurve(Linear);
  cmsUInt32Number Size = 0;
  cmsSaveProfileToMem(P, nullptr, &Size);
  std::string Bytes(Size, '\0');
  cmsSaveProfileToMem(P, Bytes.data(), &Size);
  cmsCloseProfile(P);
  return Bytes;
}

// An Indexed image over a profile shows what the profile makes of each pixel's table colour, as the
// same colours given directly in the profile's space do, and a second image of the profile alike.
TEST(ImageDecoder, IndexedOverAProfileConvertsItsColoursAsPixels) {
  for (const bool Grey : {false, true}) {
    SCOPED_TRACE(Grey ? "grey" : "RGB");
    const std::string Table = Grey ? "\x00\x40\x80\xC0"s : "\x00\x40\x80\x10\xC0\x20\xFF\x80\x00\x30\x30\x30"s;
    const std::string Indexes = "\x00\x01\x02\x03\x02\x01\x03\x00"s;
    std::string Direct;
    for (const char I : Indexes) Direct += Grey ? Table.substr(size_t(I), 1) : Table.substr(size_t(I) * 3, 3);
    TFixture F;
    const std::string Profile = LinearProfile(Grey);
    auto* Stream = F.Arena.NewStreamWith(Profile, F.Arena.NewDictionary());
    Stream->Dict->SetValue("N", F.Arena.NewNumeric(Grey ? 1 : 3));
    F.Add(7, Stream);
    std::string Hex;
    for (const char C : Table)
      Hex += "0123456789ABCDEF"s.substr(uint8_t(C) >> 4, 1) + "0123456789ABCDEF"s.substr(C & 15, 1);
    auto Indexed = Load(F.Image(
        "<< /Width 4 /Height 2 /ColorSpace [ /Indexed [ /ICCBased 7 0 R ] 3 <" + Hex + "> ] /BitsPerComponent 8 >>",
        Indexes));
    auto Plain = Load(F.Image("<< /Width 4 /Height 2 /ColorSpace [ /ICCBased 7 0 R ] /BitsPerComponent 8 >>", Direct));
    ASSERT_FALSE(Plain->Failed) << Plain->FailReason;
    const std::vector<std::vector<uint32_t>> Rows{FirstRow(*Plain->Bitmap, 0), FirstRow(*Plain->Bitmap, 1)};
    ExpectRows(*Indexed, Rows);
    // Linear mid grey is lighter in sRGB: the profile was applied.
    EXPECT_GT(Rows[0][2] >> 8 & 0xFF, 0x80u);
    EXPECT_TRUE(Indexed->ICCProfile.empty());
  }
}

// Separation, DeviceN and Lab images, and Indexed tables over them: each sample through the space's
// own conversion, with Decode applied.
TEST(ImageDecoder, SpacesWithTheirOwnConversion) {
  // Tint 0 white, tint 1 red; two colorants A and B as red and green.
  const std::string Spot =
      "[ /Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [ 0 1 ] /C0 [ 1 1 1 ] "
      "/C1 [ 1 0 0 ] /N 1 >> ]";
  const std::string TwoInks = "[ /DeviceN [ /A /B ] /DeviceRGB 9 0 R ]";
  const std::string D65Lab = "[ /Lab << /WhitePoint [ 0.9505 1 1.089 ] /Range [ -128 127 -128 127 ] >> ]";
  const TSampleCase Cases[] = {
      {"Separation tints",
       "<< /Width 3 /Height 1 /ColorSpace " + Spot + " /BitsPerComponent 8 >>",
       "\x00\xFF\x80"s,
       {{0xFFFFFF, 0xFF0000, 0xFF7F7F}}},
      {"Separation Decode [1 0]",
       "<< /Width 2 /Height 1 /ColorSpace " + Spot + " /BitsPerComponent 8 /Decode [ 1 0 ] >>",
       "\x00\xFF"s,
       {{0xFF0000, 0xFFFFFF}}},
      {"Separation 1 bit",
       "<< /Width 2 /Height 1 /ColorSpace " + Spot + " /BitsPerComponent 1 >>",
       "\x80"s,
       {{0xFF0000, 0xFFFFFF}}},
      {"Separation 16 bits",
       "<< /Width 2 /Height 1 /ColorSpace " + Spot + " /BitsPerComponent 16 >>",
       "\xFF\xFF\x00\x00"s,
       {{0xFF0000, 0xFFFFFF}}},
      {"DeviceN two inks",
       "<< /Width 3 /Height 1 /ColorSpace " + TwoInks + " /BitsPerComponent 8 >>",
       "\xFF\x00\x00\xFF\x80\x40"s,
       {{0xFF0000, 0x00FF00, 0x804000}}},
      {"DeviceN Decode",
       "<< /Width 1 /Height 1 /ColorSpace " + TwoInks + " /BitsPerComponent 8 /Decode [ 1 0 0 1 ] >>",
       "\x00\x00"s,
       {{0xFF0000}}},
      {"Lab white, black and L 50",
       "<< /Width 3 /Height 1 /ColorSpace " + D65Lab + " /BitsPerComponent 8 /Decode [ 0 255 0 0 0 0 ] >>",
       "\x64\x00\x00\x00\x00\x00\x32\x00\x00"s,
       {{0xFFFFFF, 0x000000, 0x777777}}},
      {"Lab default Decode",
       "<< /Width 2 /Height 1 /ColorSpace " + D65Lab + " /BitsPerComponent 8 >>",
       "\xFF\x80\x80\x00\x80\x80"s,
       {{0xFFFFFF, 0x000000}}},
      {"Indexed over Lab",
       "<< /Width 2 /Height 1 /ColorSpace [ /Indexed " + D65Lab + " 1 <FF8080 008080> ] /BitsPerComponent 8 >>",
       "\x01\x00"s,
       {{0x000000, 0xFFFFFF}}},
      {"Indexed over Separation",
       "<< /Width 2 /Height 1 /ColorSpace [ /Indexed " + Spot + " 1 <00FF> ] /BitsPerComponent 1 /Decode [ 1 0 ] >>",
       "\x40"s,
       {{0xFF0000, 0xFFFFFF}}},
      {"Indexed over DeviceN",
       "<< /Width 3 /Height 1 /ColorSpace [ /Indexed " + TwoInks + " 1 <FF00 00FF> ] /BitsPerComponent 8 >>",
       "\x00\x01\x07"s,
       {{0xFF0000, 0x00FF00, 0x00FF00}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFixture F;
    F.Image("<< /FunctionType 4 /Domain [ 0 1 0 1 ] /Range [ 0 1 0 1 0 1 ] >>", "{ 0 }", 9);
    auto D = Load(F.Image(C.Dict, C.Data));
    ExpectRows(*D, C.Rows);
  }

  // A colour key on a spot-colour image gives the alpha plane; a JPEG's grey samples are tints.
  TFixture F;
  auto D = Load(
      F.Image("<< /Width 2 /Height 1 /ColorSpace " + Spot + " /BitsPerComponent 8 /Mask [ 0 10 ] >>", "\x05\xFF"s));
  ASSERT_FALSE(D->Failed) << D->FailReason;
  EXPECT_EQ(D->MaskKind, 2);
  ASSERT_TRUE(D->MaskBitmap);
  EXPECT_EQ(FirstRow(*D->MaskBitmap), (std::vector<uint32_t>{0x000000, 0xFFFFFF}));

  platform::TBitmap Grey;
  Grey.SetPixelFormat(platform::TPixelFormat::pf8bit);
  Grey.SetPalette(platform::TBitmap::GreyPalette(256));
  Grey.SetSize(16, 16);
  for (int32_t Y = 0; Y < 16; ++Y) std::memset(Grey.ScanLine(Y), 0xFF, 16);
  engine::TPDFJPEGImage Jpeg;
  Jpeg.AssignBitmap(Grey);
  platform::TMemoryStream Encoded;
  Jpeg.SaveToStream(Encoded);
  D = Load(F.Image("<< /Width 16 /Height 16 /ColorSpace " + Spot + " /BitsPerComponent 8 /Filter /DCTDecode >>",
                   Encoded.AsString()));
  ASSERT_FALSE(D->Failed) << D->FailReason;
  EXPECT_EQ(FirstRow(*D->Bitmap, 8), std::vector<uint32_t>(16, 0xFF0000));

  // More colorants than PDF allows are refused before any row is made.
  std::string Many = "[ /DeviceN [";
  for (int32_t I = 0; I < 40; ++I) Many += " /C" + std::to_string(I);
  D = Load(F.Image("<< /Width 1 /Height 1 /ColorSpace " + Many + " ] /DeviceRGB 9 0 R ] /BitsPerComponent 8 >>",
                   std::string(40, '\0')));
  EXPECT_TRUE(D->Failed);
  EXPECT_EQ(D->FailKind, TPDFFailureKind::DamagedInput);
}

TEST(ImageDecoder, MasksAndColourKeys) {
  TFixture F;
  F.Image("<< /Width 100 /Height 80 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", std::string(8000, '\x80'), 5);
  F.Image("<< /Width 8 /Height 1 /ImageMask true >>", "\x0F", 6);
  F.Image("<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "\x00\xFF", 8);

  auto D =
      Load(F.Image("<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 5 0 R "
                   "/Mask 6 0 R >>",
                   "\x10\x20\x30"));
  EXPECT_EQ(D->MaskKind, 3);  // the SMask wins over the Mask
  ASSERT_TRUE(D->MaskBitmap);
  EXPECT_EQ(D->MaskBitmap->Width(), 100);
  EXPECT_EQ(D->MaskBitmap->Height(), 80);
  EXPECT_EQ(D->Bitmap->Width(), 1);

  // A stencil as Mask: its samples of 1 are masked out, so the mask is white where they are 0.
  D = Load(F.Image("<< /Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 6 0 R >>",
                   std::string(8, '\x40')));
  EXPECT_EQ(D->MaskKind, 2);
  ASSERT_TRUE(D->MaskBitmap);
  EXPECT_EQ(FirstRow(*D->MaskBitmap), (std::vector<uint32_t>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0}));

  struct TKeyCase {
    const char* Name;
    std::string Dict;
    std::string Data;
    std::vector<uint32_t> Alpha;
  };
  const TKeyCase Keys[] = {
      {"Indexed RGB",
       "<< /Width 3 /Height 1 /ColorSpace [ /Indexed /DeviceRGB 2 <000000FFFFFF808080> ] "
       "/BitsPerComponent 8 /Mask [ 0 0 ] >>",
       "\x00\x01\x02"s,
       {0, 0xFFFFFF, 0xFFFFFF}},
      {"RGB ranges",
       "<< /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [ 0 10 0 10 0 10 ] >>",
       "\x05\x0A\x00\x05\x0B\x00"s,
       {0, 0xFFFFFF}},
      {"grey 4 bits",
       "<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4 /Mask [ 15 15 ] >>",
       "\xF0"s,
       {0, 0xFFFFFF}},
  };
  for (const auto& K : Keys) {
    SCOPED_TRACE(K.Name);
    D = Load(F.Image(K.Dict, K.Data));
    ASSERT_FALSE(D->Failed) << D->FailReason;
    EXPECT_EQ(D->MaskKind, 2);
    ASSERT_TRUE(D->MaskBitmap);
    EXPECT_EQ(FirstRow(*D->MaskBitmap), K.Alpha);
  }
  // A key that names too few ranges is no key.
  D = Load(
      F.Image("<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [ 0 10 ] >>", "\x00\x00\x00"));
  EXPECT_EQ(D->MaskKind, 0);
}

TEST(ImageDecoder, InlineImages) {
  engine::TPDFInlineImage Image;
  Image.Width = 2;
  Image.Height = 1;
  Image.BitsPerComponent = 8;
  // Lookup bytes that spell names and slashes stay exactly as written.
  Image.ColorSpace = "[ /I /RGB 1 (/G/I /RGB) ]";
  Image.Data = "\x00\x01"s;
  TPDFImageDecoder D;
  D.KeepBitmap = true;
  D.LoadInlineImage(Image, nullptr);
  ASSERT_FALSE(D.Failed) << D.FailReason;
  EXPECT_EQ(D.ColorSpace, "Indexed");
  EXPECT_EQ(D.BaseColorSpace, "DeviceRGB");
  EXPECT_EQ(D.HiVal, 1);
  EXPECT_EQ(D.Lookup, "/G/I /RGB");
  EXPECT_EQ(FirstRow(*D.Bitmap), (std::vector<uint32_t>{0x2F472F, 0x49202F}));

  engine::TPDFInlineImage Gray;
  Gray.Width = 2;
  Gray.Height = 2;
  Gray.BitsPerComponent = 8;
  Gray.ColorSpace = "DeviceGray";
  Gray.Filter = "[ /AHx /Fl ]";
  Gray.Data = "";
  for (unsigned char C : pdfbase::FlateCompress("\x01\x02\x03\x04"s)) {
    static const char* kHex = "0123456789ABCDEF";
    Gray.Data += kHex[C >> 4];
    Gray.Data += kHex[C & 15];
  }
  TPDFImageDecoder G;
  G.KeepBitmap = true;
  G.LoadInlineImage(Gray, nullptr);
  ASSERT_FALSE(G.Failed) << G.FailReason;
  EXPECT_EQ(FirstRow(*G.Bitmap, 1), (std::vector<uint32_t>{0x030303, 0x040404}));
}

TEST(ImageDecoder, CodecPaths) {
  // A fax page without Columns is 1728 wide and cut to the image's width; BlackIs1 and an
  // inverting Decode cancel.
  const std::string Blank = engine::BlankG4Data(8);
  struct TFaxCase {
    const char* Name;
    std::string Extra;
    uint32_t Colour;
  };
  const TFaxCase Faxes[] = {
      {"default", "", 0xFFFFFF},
      {"BlackIs1", "/DecodeParms << /K -1 /BlackIs1 true >>", 0x000000},
      {"BlackIs1 and Decode [1 0]", "/DecodeParms << /K -1 /BlackIs1 true >> /Decode [ 1 0 ]", 0xFFFFFF},
  };
  for (const auto& C : Faxes) {
    SCOPED_TRACE(C.Name);
    std::string Dict = "<< /Width 100 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode ";
    Dict += C.Extra.empty() ? "/DecodeParms << /K -1 >>" : C.Extra;
    auto D = LoadText(Dict + " >>", Blank);
    ASSERT_FALSE(D->Failed) << D->FailReason;
    ASSERT_TRUE(D->Bitmap);
    EXPECT_EQ(D->Bitmap->Width(), 100);
    EXPECT_EQ(D->Bitmap->Height(), 8);
    EXPECT_EQ(FirstRow(*D->Bitmap, 7), std::vector<uint32_t>(100, C.Colour));
  }

  // Fax data for the image list go to it as a one-page TIFF. Group 4 data with byte-aligned rows
  // that ours refuses go to GDI+ in one, as a blank page of their rows, and are drawn as it reads
  // them.
  {
    TFixture F;
    TPDFImageDecoder List;
    List.DecodeMode = 1;
    List.LoadFromObject(
        F.Image("<< /Width 100 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                "/DecodeParms << /K -1 /Columns 100 >> >>",
                Blank));
    ASSERT_FALSE(List.Failed) << List.FailReason;
    EXPECT_EQ(List.DataKind, 3);
    ASSERT_TRUE(List.EncodedData);
    EXPECT_EQ(List.EncodedData->AsString().substr(0, 2), "II");
  }
  const std::string Junk(40, '\x02');
  auto Aligned = LoadText(
      "<< /Width 100 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
      "/DecodeParms << /K -1 /Columns 100 /EncodedByteAlign true >> >>",
      Junk);
  ASSERT_FALSE(Aligned->Failed) << Aligned->FailReason;
  EXPECT_TRUE(Aligned->Damaged);
  EXPECT_EQ(Aligned->DataKind, 4);
  ASSERT_TRUE(Aligned->EncodedData);
  EXPECT_EQ(Aligned->EncodedData->AsString().substr(1, 3), "PNG");

  // JPEG data with a line feed before the start marker decode as if it were absent.
  platform::TBitmap Picture;
  Picture.SetPixelFormat(platform::TPixelFormat::pf24bit);
  Picture.SetSize(16, 16);
  for (int32_t Y = 0; Y < 16; ++Y)
    for (int32_t X = 0; X < 16; ++X) Picture.SetPixel(X, Y, platform::RGB(200, 40, 90));
  engine::TPDFJPEGImage Jpeg;
  Jpeg.AssignBitmap(Picture);
  platform::TMemoryStream Encoded;
  Jpeg.SaveToStream(Encoded);
  for (const std::string& Prefix : {""s, "\n"s}) {
    auto D = LoadText("<< /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>",
                      Prefix + Encoded.AsString());
    ASSERT_FALSE(D->Failed) << D->FailReason;
    const TColor C = D->Bitmap->GetPixel(8, 8);
    EXPECT_NEAR(platform::GetRValue(C), 200, 4);
    EXPECT_NEAR(platform::GetGValue(C), 40, 4);
    EXPECT_NEAR(platform::GetBValue(C), 90, 4);
  }
  // In image-list mode RGB JPEG bytes are kept as they are.
  TFixture F;
  TPDFImageDecoder List;
  List.DecodeMode = 1;
  List.ForImageList = true;
  List.LoadFromObject(F.Image("<< /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCT >>",
                              Encoded.AsString()));
  EXPECT_EQ(List.DataKind, 1);
  ASSERT_TRUE(List.EncodedData);
  EXPECT_EQ(List.EncodedData->AsString(), Encoded.AsString());
}

// JBIG2 data cut inside a segment give the page drawn up to the cut, and say where they were cut.
TEST(ImageDecoder, CutJBIG2DataAreShownAsDamaged) {
  const auto Be32 = [](uint32_t V) { return std::string{char(V >> 24), char(V >> 16), char(V >> 8), char(V)}; };
  // Page information for an 8 x 8 page, then an immediate generic region of template 0 that says
  // it holds 100 bytes and holds 4.
  const std::string Page = Be32(0) + std::string("\x30\x00\x01", 3) + Be32(19) + Be32(8) + Be32(8) + Be32(0) + Be32(0) +
                           std::string(3, '\0');
  const std::string Region = Be32(1) + std::string("\x26\x00\x01", 3) + Be32(100) + Be32(8) + Be32(8) + Be32(0) +
                             Be32(0) + std::string(1, '\0') + std::string(1, '\0') +
                             "\x03\xFF\xFD\xFF\x02\xFE\xFE\xFE" + std::string(4, '\0');
  auto D = LoadText("<< /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode >>",
                    Page + Region);
  ASSERT_FALSE(D->Failed) << D->FailReason;
  EXPECT_TRUE(D->Damaged);
  EXPECT_NE(D->DamageReason.find("JBIG2 data damaged, the page drawn up to it: segment 1: its data are cut short"),
            std::string::npos)
      << D->DamageReason;
  auto Whole =
      LoadText("<< /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode >>", Page);
  ASSERT_FALSE(Whole->Failed) << Whole->FailReason;
  EXPECT_FALSE(Whole->Damaged) << Whole->DamageReason;
}

// A device the decoder starts for GDI+'s codecs takes the decoder's settings with the loaded library
// reused and GDI+ started only when needed; the decoder's own settings stay as they were.
TEST(ImageDecoder, CodecDevicesStartWithTheCodecSettings) {
  TPDFImageDecoder D;
  D.Settings.AntiAliasing = true;
  D.Settings.MonoThreshold = 9;
  D.Settings.ReuseLoadedGDIPlus = false;
  D.Settings.GDIPlusStartupMode = 2;
  D.Settings.GDIPlusPath = u"/usr/lib/gdiplus-elsewhere.dll";
  engine::TGDIPlusSettings S;
  D.GetCodecSettings(S);
  EXPECT_TRUE(S.ReuseLoadedGDIPlus);
  EXPECT_EQ(S.GDIPlusStartupMode, 1);
  EXPECT_TRUE(S.AntiAliasing);
  EXPECT_EQ(S.MonoThreshold, 9);
  EXPECT_EQ(S.GDIPlusPath, D.Settings.GDIPlusPath);
  EXPECT_FALSE(D.Settings.ReuseLoadedGDIPlus);
  EXPECT_EQ(D.Settings.GDIPlusStartupMode, 2);

  // Fax data ours refuses go to GDI+ through such a device: with the library the settings name, and
  // none where they name one that is not there.
  const std::string Dict =
      "<< /Width 100 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
      "/DecodeParms << /K -1 /Columns 100 /EncodedByteAlign true >> >>";
  for (const std::u16string& Path : {std::u16string(), std::u16string(u"no-such-gdiplus.dll")}) {
    TFixture F;
    TPDFImageDecoder Fax;
    Fax.Settings.GDIPlusPath = Path;
    Fax.LoadFromObject(F.Image(Dict, std::string(40, '\x02')));
    EXPECT_EQ(Fax.Failed, !Path.empty());
    EXPECT_EQ(Fax.DataKind, Path.empty() ? 4 : 0);
  }
}

TEST(ImageDecoder, HostileImagesFailCleanlyAndFast) {
  TFixture F;
  F.Add(3, F.Arena.ParseObject("[ /Indexed 3 0 R 1 <000000FFFFFF> ]"));
  F.Add(4, F.Arena.ParseObject("[ /Indexed [ /Indexed 4 0 R 1 <00> ] 1 <000000FFFFFF> ]"));
  struct THostile {
    const char* Name;
    std::string Dict;
    std::string Data;
    TPDFFailureKind Kind;
  };
  const THostile Cases[] = {
      {"Indexed base is itself", "<< /Width 1 /Height 1 /ColorSpace 3 0 R /BitsPerComponent 8 >>", "\x00",
       TPDFFailureKind::DamagedInput},
      {"Indexed base nests itself", "<< /Width 1 /Height 1 /ColorSpace 4 0 R /BitsPerComponent 8 >>", "\x00",
       TPDFFailureKind::DamagedInput},
      {"2^20 x 2^20 with 10 bytes", "<< /Width 1048576 /Height 1048576 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
       "0123456789", TPDFFailureKind::LimitReached},
      {"huge Flate image",
       "<< /Width 1048576 /Height 1048576 /ColorSpace /DeviceGray /BitsPerComponent 8 "
       "/Filter /FlateDecode >>",
       pdfbase::FlateCompress(std::string(1000, '\0')), TPDFFailureKind::LimitReached},
      {"fax with Columns 2^31",
       "<< /Width 10 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 1 "
       "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 2147483648 >> >>",
       "\x00\x00", TPDFFailureKind::DamagedInput},
      {"fax with Columns 2^30",
       "<< /Width 10 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 1 "
       "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 1073741824 >> >>",
       "\x00\x00", TPDFFailureKind::LimitReached},
      {"bits per sample 3", "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 3 >>", "\x00",
       TPDFFailureKind::DamagedInput},
      {"no width", "<< /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "\x00",
       TPDFFailureKind::DamagedInput},
      {"JPEG that is none", "<< /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode >>",
       "\xFF\xD8garbage", TPDFFailureKind::DamagedInput},
      {"JPEG 2000 that is none", "<< /Width 8 /Height 8 /Filter /JPXDecode >>", "\x00\x00\x00\x0CjP  garbage",
       TPDFFailureKind::DamagedInput},
      {"JBIG2 that is none",
       "<< /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode >>", "\x00\x01",
       TPDFFailureKind::DamagedInput},
      {"unknown filter", "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /Nope >>", "\x00",
       TPDFFailureKind::Unsupported},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto D = Load(F.Image(C.Dict, C.Data, 20));
    EXPECT_TRUE(D->Failed);
    EXPECT_EQ(D->FailKind, C.Kind) << D->FailReason;
    EXPECT_NE(D->FailReason.find("image object 20"), std::string::npos) << D->FailReason;
  }
}

}  // namespace

namespace {

// A W x H RGB picture whose pixel (X, Y) is (X mod 256, Y mod 256, 7).
platform::TBitmap Ramp(int32_t W, int32_t H) {
  platform::TBitmap B;
  B.SetPixelFormat(platform::TPixelFormat::pf24bit);
  B.SetSize(W, H);
  for (int32_t Y = 0; Y < H; ++Y) {
    uint8_t* P = B.ScanLine(Y);
    for (int32_t X = 0; X < W; ++X, P += 3) {
      P[0] = 7;
      P[1] = uint8_t(Y);
      P[2] = uint8_t(X);
    }
  }
  return B;
}

std::string RampSamples(int32_t W, int32_t H) {
  std::string S(size_t(W) * size_t(H) * 3, '\0');
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const size_t At = (size_t(Y) * size_t(W) + size_t(X)) * 3;
      S[At] = char(X);
      S[At + 1] = char(Y);
      S[At + 2] = 7;
    }
  return S;
}

}  // namespace

TEST(ImageDecoder, DrawnImagesKeepToTheByteBudget) {
  platform::TScopedGraphicLimits Limits;
  const std::string Rgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
  engine::TPDFJPEGImage Jpeg;
  Jpeg.AssignBitmap(Ramp(1024, 1024));
  platform::TMemoryStream JpegBytes;
  Jpeg.SaveToStream(JpegBytes);
  engine::TJpeg2000Bitmap Jpx;
  static_cast<platform::TBitmap&>(Jpx) = Ramp(1024, 1024);
  Jpx.Lossless = true;
  platform::TMemoryStream JpxBytes;
  Jpx.SaveToStream(JpxBytes);
  // The fixtures are made at full size; what is decoded keeps to a budget of 2 MB.
  platform::GraphicLimits().MaxBytes = 2 << 20;
  struct TCase {
    const char* Name;
    std::string Dict;
    std::string Data;
    double DrawnW, DrawnH;
    int32_t Width, Height;  // of the decoded bitmap; 0 when the image is refused for the budget
    bool Exact;             // pixel (X, Y) is the sample (X StepX, Y StepY)
  };
  const std::string Samples = RampSamples(1024, 1024);
  const TCase Cases[] = {
      {"samples within the budget", "<< /Width 256 /Height 256 " + Rgb + " >>", RampSamples(256, 256), 10, 10, 256, 256,
       true},
      {"samples drawn small", "<< /Width 1024 /Height 1024 " + Rgb + " >>", Samples, 100, 50, 103, 52, true},
      {"Flate samples drawn small", "<< /Width 1024 /Height 1024 " + Rgb + " /Filter /FlateDecode >>",
       pdfbase::FlateCompress(Samples), 100.5, 50, 103, 52, true},
      // Every other sample of 901 is 451, a sample for each of the 451 device pixels.
      {"samples drawn at half an odd size", "<< /Width 901 /Height 901 " + Rgb + " >>", RampSamples(901, 901), 450.5,
       450.5, 451, 451, true},
      {"samples drawn at full size", "<< /Width 1024 /Height 1024 " + Rgb + " >>", Samples, 1024, 1024, 0, 0, false},
      {"stencil drawn small", "<< /Width 8192 /Height 8192 /ImageMask true >>", std::string(8192 * 1024, '\x55'), 64,
       64, 64, 64, false},
      {"JPEG scaled by its codec", "<< /Width 1024 /Height 1024 " + Rgb + " /Filter /DCTDecode >>",
       JpegBytes.AsString(), 100, 100, 128, 128, false},
      {"JPEG scaled and thinned", "<< /Width 1024 /Height 1024 " + Rgb + " /Filter /DCTDecode >>", JpegBytes.AsString(),
       40, 60, 43, 64, false},
      {"JPEG 2000 at a lower resolution", "<< /Width 1024 /Height 1024 /Filter /JPXDecode >>", JpxBytes.AsString(), 100,
       100, 128, 128, false},
      // The plan follows the data's own size where the dictionary gives none or a smaller one.
      {"JPEG 2000 without a width", "<< /Height 1024 /Filter /JPXDecode >>", JpxBytes.AsString(), 100, 100, 128, 128,
       false},
      {"JPEG 2000 larger than its dictionary", "<< /Width 16 /Height 16 /Filter /JPXDecode >>", JpxBytes.AsString(),
       100, 100, 128, 128, false},
      {"JPEG without a width", "<< /Height 1024 " + Rgb + " /Filter /DCTDecode >>", JpegBytes.AsString(), 100, 100, 128,
       128, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFixture F;
    TPDFImageDecoder D;
    D.KeepBitmap = true;
    D.DrawnWidth = C.DrawnW;
    D.DrawnHeight = C.DrawnH;
    D.LoadFromObject(F.Image(C.Dict, C.Data, 9));
    if (C.Width == 0) {
      EXPECT_TRUE(D.Failed);
      EXPECT_EQ(D.FailKind, TPDFFailureKind::LimitReached);
      EXPECT_NE(D.FailReason.find("image object 9: 1024 x 1024 pixels drawn at 1024 x 1024 need"), std::string::npos)
          << D.FailReason;
      EXPECT_NE(D.FailReason.find("above the image budget of 2 MB"), std::string::npos) << D.FailReason;
      continue;
    }
    ASSERT_FALSE(D.Failed) << D.FailReason;
    ASSERT_TRUE(D.Bitmap);
    EXPECT_EQ(D.Bitmap->Width(), C.Width);
    EXPECT_EQ(D.Bitmap->Height(), C.Height);
    // Never fewer samples than device pixels, and what is held is within the budget.
    EXPECT_GE(D.Bitmap->Width(), int32_t(std::ceil(C.DrawnW)));
    EXPECT_GE(D.Bitmap->Height(), int32_t(std::ceil(C.DrawnH)));
    if (C.DrawnW > 0) {
      EXPECT_LE(TPDFImageDecoder::DrawBytes(D.Bitmap->Width(), D.Bitmap->Height(), false, 0),
                platform::GraphicLimits().MaxBytes);
    }
    if (C.Exact)
      for (int32_t Y : {0, 1, C.Height - 1})
        for (int32_t X : {0, 1, C.Width - 1}) {
          const TColor P = D.Bitmap->GetPixel(X, Y);
          EXPECT_EQ(platform::GetRValue(P), uint8_t(X * D.StepX)) << X << "," << Y;
          EXPECT_EQ(platform::GetGValue(P), uint8_t(Y * D.StepY)) << X << "," << Y;
        }
  }

  // Decoded whole for anything but drawing, samples and codec data are held to the same budget,
  // refused before they are decoded.
  {
    TFixture F;
    TPDFImageDecoder D;
    D.LoadFromObject(F.Image("<< /Width 1024 /Height 1024 " + Rgb + " >>", Samples, 9));
    EXPECT_EQ(D.FailKind, TPDFFailureKind::LimitReached);
    EXPECT_NE(D.FailReason.find("1024 x 1024 pixels need 6 MB, above the image budget of 2 MB"), std::string::npos)
        << D.FailReason;
  }
  {
    TFixture F;
    TPDFImageDecoder D;
    D.LoadFromObject(F.Image("<< /Filter /JPXDecode >>", JpxBytes.AsString(), 9));
    EXPECT_EQ(D.FailKind, TPDFFailureKind::LimitReached);
    EXPECT_NE(D.FailReason.find("JPEG 2000 data: 1024 x 1024 pixels need 28 MB, above the image budget of 2 MB"),
              std::string::npos)
        << D.FailReason;
  }

  // JPEG 2000 data at the pixel limit are skipped only by the levels they hold: without any, they are
  // refused for the budget at their full size; with five, decoded at a thirty-second of each side.
  for (const uint8_t Levels : {uint8_t(0), uint8_t(5)}) {
    SCOPED_TRACE(int(Levels));
    const uint32_t Side = Levels ? 4096 : 16384;
    TFixture F;
    TPDFImageDecoder D;
    D.KeepBitmap = true;
    D.DrawnWidth = D.DrawnHeight = 100;
    D.LoadFromObject(F.Image("<< /Width " + std::to_string(Side) + " /Height " + std::to_string(Side) +
                                 " /ColorSpace /DeviceGray /Filter /JPXDecode >>",
                             testj2k::Make({Side, Side, 1, Levels}), 9));
    if (Levels == 0) {
      EXPECT_EQ(D.FailKind, TPDFFailureKind::LimitReached);
      EXPECT_NE(D.FailReason.find("JPEG 2000 data: 16384 x 16384 pixels need 2305 MB, above the image budget of 2 MB"),
                std::string::npos)
          << D.FailReason;
      continue;
    }
    ASSERT_FALSE(D.Failed) << D.FailReason;
    EXPECT_EQ(D.Bitmap->Width(), 128);
  }

  // A chain whose last filter hands its samples over whole is refused when they alone pass the budget.
  {
    std::string Hex;
    for (unsigned char C : Samples) Hex += "0123456789ABCDEF"[C >> 4], Hex += "0123456789ABCDEF"[C & 15];
    TFixture F;
    TPDFImageDecoder D;
    D.DrawnWidth = D.DrawnHeight = 10;
    D.LoadFromObject(F.Image("<< /Width 1024 /Height 1024 " + Rgb + " /Filter /AHx >>", Hex + ">", 9));
    EXPECT_EQ(D.FailKind, TPDFFailureKind::LimitReached);
    EXPECT_NE(D.FailReason.find("1024 x 1024 pixels through AHx decode whole past the image budget of 2 MB"),
              std::string::npos)
        << D.FailReason;
  }

  // A JPEG is cut to its dictionary's size after decoding: a smaller dictionary keeps its own plan, and
  // data that alone pass the budget are refused before they are decoded.
  for (const char* Size : {"/Width 16 /Height 16", "/Width 1024 /Height 16"}) {
    SCOPED_TRACE(Size);
    TFixture F;
    TPDFImageDecoder D;
    D.KeepBitmap = true;
    D.DrawnWidth = D.DrawnHeight = 100;
    D.LoadFromObject(
        F.Image(std::string("<< ") + Size + " " + Rgb + " /Filter /DCTDecode >>", JpegBytes.AsString(), 9));
    EXPECT_EQ(D.FailKind, TPDFFailureKind::LimitReached);
    EXPECT_NE(D.FailReason.find("JPEG data of 1024 x 1024 pixels, more than the dictionary's"), std::string::npos)
        << D.FailReason;
  }

  // Image and mask of crossing shapes meet at the size drawn, not at the larger of each side.
  TFixture F;
  F.Image("<< /Width 4096 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", std::string(4096, '\x80'), 10);
  F.Image("<< /Width 1 /Height 4096 " + Rgb + " /SMask 10 0 R >>", std::string(3 * 4096, '\x40'), 9);
  for (const double Drawn : {90.0, 4096.0}) {
    TPDFImageDecoder D;
    D.DrawnWidth = D.DrawnHeight = Drawn;
    D.LoadFromObject(static_cast<engine::TPDFStream*>(F.Objects[9]));
    ASSERT_FALSE(D.Failed) << D.FailReason;
    if (Drawn == 4096) {
      EXPECT_FALSE(D.BuildDrawData());
      EXPECT_EQ(D.FailKind, TPDFFailureKind::LimitReached);
      EXPECT_NE(D.FailReason.find("image and mask drawn at 4096 x 4096 need"), std::string::npos) << D.FailReason;
      continue;
    }
    ASSERT_TRUE(D.BuildDrawData()) << D.FailReason;
    EXPECT_EQ(D.Bitmap->Width(), 90);
    EXPECT_EQ(D.Bitmap->Height(), 90);
    EXPECT_EQ(D.MaskBitmap->Width(), 90);
  }
}

// A JPEG drawn at half its size or less either way is decoded at the codec's own scale, the smallest
// of a half, a quarter and an eighth that keeps a sample a device pixel, within the budget as past
// it; drawn larger it is decoded whole. What the decoder holds is counted as it holds it: a file of
// one scan its picture, a file of several scans every coefficient of the whole picture as well
// (3 MB for 1024 x 1024 pixels of 4:2:0 data), whatever the scale.
TEST(ImageDecoder, JpegsDrawnSmallDecodeAtTheCodecsScaleWithinWhatTheirDecoderHolds) {
  const std::string Baseline = qmtest::FlatJpegFile(1024, 1024, false, 200, 120, 60);
  const std::string Progressive = qmtest::FlatJpegFile(1024, 1024, true, 200, 120, 60);
  // A picture of an odd size drawn at exactly half of it, as a thumbnail's floor of resolution
  // draws a page of such a picture: the codec's half (rounded up) keeps a sample a device pixel.
  const std::string Odd = qmtest::FlatJpegFile(1025, 1025, false, 200, 120, 60);
  ASSERT_FALSE(Baseline.empty() || Progressive.empty() || Odd.empty());
  struct TCase {
    const char* Name;
    const std::string& File;
    double DrawnW, DrawnH;
    int64_t BudgetMB;
    int32_t Side;         // of the decoded bitmap; 0 when the image is refused
    const char* Refusal;  // what the refusal says
  };
  const TCase Cases[] = {
      {"drawn at more than half", Baseline, 600, 600, 512, 1024, ""},
      {"drawn small one way only", Baseline, 600, 100, 512, 1024, ""},
      {"drawn at a third", Baseline, 300, 300, 512, 512, ""},
      {"drawn at a tenth", Baseline, 100, 100, 512, 128, ""},
      {"several scans drawn at a tenth", Progressive, 100, 100, 512, 128, ""},
      // 2.75 MB: the half-size picture twice and the device's 32 bits.
      {"one scan at half within 3 MB", Baseline, 512, 512, 3, 512, ""},
      // 2.77 MB at half; 11.1 MB whole.
      {"an odd size at exactly half within 3 MB", Odd, 512.5, 512.5, 3, 513, ""},
      {"several scans at half past 5 MB", Progressive, 512, 512, 5, 0,
       "image object 9: 1024 x 1024 pixels drawn at 512 x 512 need 6 MB, above the image budget of 5 MB"},
      {"several scans at a tenth past 3 MB", Progressive, 100, 100, 3, 0,
       "image object 9: 1024 x 1024 pixels drawn at 103 x 103 need 4 MB, above the image budget of 3 MB"},
      {"several scans at a tenth within 4 MB", Progressive, 100, 100, 4, 128, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    platform::TScopedGraphicLimits Limits;
    platform::GraphicLimits().MaxBytes = C.BudgetMB << 20;
    TFixture F;
    TPDFImageDecoder D;
    D.KeepBitmap = true;
    D.DrawnWidth = C.DrawnW;
    D.DrawnHeight = C.DrawnH;
    const std::string Side = &C.File == &Odd ? "1025" : "1024";
    D.LoadFromObject(F.Image(
        "<< /Width " + Side + " /Height " + Side + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>",
        C.File, 9));
    if (C.Side == 0) {
      EXPECT_EQ(D.FailKind, TPDFFailureKind::LimitReached);
      EXPECT_EQ(D.FailReason, C.Refusal);
      continue;
    }
    ASSERT_FALSE(D.Failed) << D.FailReason;
    ASSERT_TRUE(D.Bitmap);
    EXPECT_EQ(D.Bitmap->Width(), C.Side);
    EXPECT_EQ(D.Bitmap->Height(), C.Side);
    const TColor P = D.Bitmap->GetPixel(C.Side / 2, C.Side / 2);
    EXPECT_NEAR(platform::GetRValue(P), 200, 4);
    EXPECT_NEAR(platform::GetGValue(P), 120, 4);
    EXPECT_NEAR(platform::GetBValue(P), 60, 4);
  }
}
