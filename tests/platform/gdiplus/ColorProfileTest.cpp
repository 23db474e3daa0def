/*
 * Checks that ApplyColorProfile turns a bitmap's pixels from an embedded profile's colours into
 * sRGB, in place. Profiles are built with Little CMS and flattened to bytes by Saved, since the
 * function takes them as they would stand in an image file. Small bitmaps with known bytes are
 * converted and read back, covering grey and RGB profiles, 24 and 32 bits, repeated profiles,
 * repeated colours and input that must be refused.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "platform/gdiplus/ColorProfile.h"

using platform::TBitmap;
using platform::TPixelFormat;
using platform::gdiplus::ApplyColorProfile;

namespace {

// Takes over the profile and closes it, so callers can pass one straight from a create call and
// must not use it again. The first save has no buffer and only reports the size needed.
std::string Saved(cmsHPROFILE Profile) {
  cmsUInt32Number Size = 0;
  cmsSaveProfileToMem(Profile, nullptr, &Size);
  std::string Bytes(Size, '\0');
  cmsSaveProfileToMem(Profile, Bytes.data(), &Size);
  cmsCloseProfile(Profile);
  return Bytes;
}

// A grey profile whose samples are linear light (gamma 1).
std::string LinearGreyProfile() {
  cmsToneCurve* Linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE P = cmsCreateGrayProfile(cmsD50_xyY(), Linear);
  // The profile holds its own copy of the curve, so the curve can go before the profile is saved.
  cmsFreeToneCurve(Linear);
  return Saved(P);
}

// The arguments come in the byte order of a scan line, blue first, so bytes read from one bitmap
// can be passed on as they are.
TBitmap OnePixel(uint8_t B, uint8_t G, uint8_t R, TPixelFormat Format = TPixelFormat::pf24bit) {
  TBitmap Bitmap;
  Bitmap.SetPixelFormat(Format);
  Bitmap.SetSize(1, 1);
  Bitmap.SetPixel(0, 0, platform::RGB(R, G, B));
  return Bitmap;
}

TEST(ColorProfile, ConvertsGreyAndRGBProfilesToSRGB) {
  TBitmap Same = OnePixel(30, 120, 200);
  ASSERT_TRUE(ApplyColorProfile(Saved(cmsCreate_sRGBProfile()), Same));
  const platform::TColor C = Same.GetPixel(0, 0);
  // sRGB to sRGB should change nothing; the margin of 1 allows for rounding in the transform.
  EXPECT_NEAR(platform::GetRValue(C), 200, 1);
  EXPECT_NEAR(platform::GetGValue(C), 120, 1);
  EXPECT_NEAR(platform::GetBValue(C), 30, 1);

  // Linear mid grey is lighter in sRGB's curve.
  TBitmap Grey = OnePixel(128, 128, 128);
  ASSERT_TRUE(ApplyColorProfile(LinearGreyProfile(), Grey));
  const platform::TColor G = Grey.GetPixel(0, 0);
  // 128/255 is about 0.502 in linear light, which sRGB's curve encodes as about 0.737, or 188.
  EXPECT_GT(platform::GetGValue(G), 170);
  EXPECT_EQ(platform::GetRValue(G), platform::GetGValue(G));
}

TEST(ColorProfile, ConvertsThirtyTwoBitPixelsAlikeAndLeavesTheirAlpha) {
  for (const bool Grey : {false, true}) {
    SCOPED_TRACE(Grey ? "grey" : "RGB");
    const std::string Profile = Grey ? LinearGreyProfile() : Saved(cmsCreate_sRGBProfile());
    TBitmap Three = OnePixel(128, Grey ? 128 : 60, Grey ? 128 : 200);
    TBitmap Four = OnePixel(128, Grey ? 128 : 60, Grey ? 128 : 200, TPixelFormat::pf32bit);
    // Neither 0 nor 255, so alpha that was cleared or filled in would show.
    Four.ScanLine(0)[3] = 77;
    ASSERT_TRUE(ApplyColorProfile(Profile, Three));
    ASSERT_TRUE(ApplyColorProfile(Profile, Four));
    for (int I = 0; I < 3; ++I) EXPECT_EQ(Four.ScanLine(0)[I], Three.ScanLine(0)[I]) << I;
    EXPECT_EQ(Four.ScanLine(0)[3], 77);
  }
}

// Profiles met again and again, more of them than are kept made, each give what they gave first.
TEST(ColorProfile, ProfilesMetAgainConvertAsBefore) {
  // Six profiles in all, each with a different curve from the one before it.
  std::vector<std::string> Profiles{Saved(cmsCreate_sRGBProfile()), LinearGreyProfile()};
  for (const double Gamma : {0.8, 1.4, 2.6, 3.0}) {
    cmsToneCurve* Curve = cmsBuildGamma(nullptr, Gamma);
    Profiles.push_back(Saved(cmsCreateGrayProfile(cmsD50_xyY(), Curve)));
    cmsFreeToneCurve(Curve);
  }
  std::vector<uint8_t> First;
  for (int Round = 0; Round < 3; ++Round)
    for (size_t I = 0; I < Profiles.size(); ++I) {
      TBitmap Bitmap = OnePixel(90, 90, 90);
      ASSERT_TRUE(ApplyColorProfile(Profiles[I], Bitmap));
      const uint8_t Level = Bitmap.ScanLine(0)[1];
      if (Round == 0) {
        First.push_back(Level);
        // Neighbours must differ in the first round; otherwise a conversion that wrongly reused
        // the previous profile's transform would pass unnoticed.
        if (I > 0) {
          EXPECT_NE(Level, First[I - 1]) << I;
        }
      } else {
        // Rounds 1 and 2 must repeat the levels of round 0, whether a profile's transform was
        // still held or had to be made again.
        EXPECT_EQ(Level, First[I]) << "round " << Round << " profile " << I;
      }
    }
}

// A picture whose colours come again (in one row and in later rows) gives each pixel what that
// pixel alone gives, in 24 and 32 bits, grey and RGB profiles alike.
TEST(ColorProfile, RepeatedColoursConvertAsSinglePixels) {
  cmsToneCurve* Curve = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* Curves[3] = {Curve, Curve, Curve};
  const cmsCIExyYTRIPLE Primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  const std::string Wide = Saved(cmsCreateRGBProfile(cmsD50_xyY(), &Primaries, Curves));
  cmsFreeToneCurve(Curve);
  for (const std::string& Profile : {Wide, LinearGreyProfile()})
    for (const TPixelFormat Format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
      const size_t Step = Format == TPixelFormat::pf32bit ? 4 : 3;
      TBitmap Picture;
      Picture.SetPixelFormat(Format);
      Picture.SetSize(300, 40);
      for (int32_t Y = 0; Y < Picture.Height(); ++Y)
        for (int32_t X = 0; X < Picture.Width(); ++X) {
          uint8_t* P = Picture.ScanLine(Y) + size_t(X) * Step;
          // 7X modulo 97 repeats every 97 pixels, so a row of 300 meets each colour about three
          // times. Rows share colours too: the 13 at X 0 in row 1 is also at X 85 in row 0, as 595
          // = 6 * 97 + 13.
          const int32_t V = (X * 7 + Y * 13) % 97;  // 97 colours, over and over
          P[0] = uint8_t(V * 2), P[1] = uint8_t(255 - V), P[2] = uint8_t(V * 5 % 256);
          // Alpha follows X, so pixels of one colour differ in alpha: X 0 and X 97 have the same V
          // but alpha 0 and 97. Reusing a whole converted pixel would be caught.
          if (Step == 4) P[3] = uint8_t(X);
        }
      // Conversion overwrites the picture, so the source bytes are kept for the single-pixel runs.
      TBitmap Before = Picture;
      ASSERT_TRUE(ApplyColorProfile(Profile, Picture));
      // Every 7th row and 3rd column, 600 pixels for each profile and format, as each one costs a
      // conversion of its own.
      for (int32_t Y = 0; Y < Picture.Height(); Y += 7)
        for (int32_t X = 0; X < Picture.Width(); X += 3) {
          const uint8_t* Was = Before.ScanLine(Y) + size_t(X) * Step;
          TBitmap Single = OnePixel(Was[0], Was[1], Was[2], Format);
          if (Step == 4) Single.ScanLine(0)[3] = Was[3];
          ASSERT_TRUE(ApplyColorProfile(Profile, Single));
          const uint8_t* Is = Picture.ScanLine(Y) + size_t(X) * Step;
          for (size_t I = 0; I < Step; ++I) ASSERT_EQ(Is[I], Single.ScanLine(0)[I]) << X << "," << Y << " byte " << I;
        }
    }
}

TEST(ColorProfile, RefusesWhatItCannotConvert) {
  TBitmap Bitmap = OnePixel(1, 2, 3);
  EXPECT_FALSE(ApplyColorProfile("", Bitmap));
  EXPECT_FALSE(ApplyColorProfile("not a profile at all, just text", Bitmap));
  // A well-formed profile, but its colour space is neither grey nor RGB.
  cmsHPROFILE Lab = cmsCreateLab4Profile(nullptr);
  EXPECT_FALSE(ApplyColorProfile(Saved(Lab), Bitmap));
  // The refusals above must have left the pixel as it was: bytes 1, 2, 3 are blue, green, red.
  EXPECT_EQ(Bitmap.GetPixel(0, 0), platform::RGB(3, 2, 1));
  // Here the profile is fine and the bitmap is the reason: its bytes are palette indexes, not
  // colours.
  TBitmap Palette = OnePixel(0, 0, 0, TPixelFormat::pf8bit);
  EXPECT_FALSE(ApplyColorProfile(Saved(cmsCreate_sRGBProfile()), Palette));
}

}  // namespace
