/*
 * Tests reading an image's resolution from its headers without decoding it. Hand-built Exif blocks
 * go straight to the Exif parser, covering both units and malformed input. Corpus files go through
 * the stream entry point, whose answers must equal those of the fully decoded image or known
 * values. The last test fixes the statuses for a library not started, unknown data and a missing
 * stream.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "platform/gdiplus/GdiPlus.h"
#include "platform/gdiplus/ImageResolution.h"
#include "tests/support/TestSupport.h"

using namespace platform::gdiplus;

namespace {

// Starts GDI+ for the enclosing scope and shuts it down at the end. The startup status is not
// checked here, so a failed start shows up only in the calls that follow.
struct TStarted {
  uintptr_t Token = 0;
  TStarted() {
    GdiplusStartupInput In;
    GdiplusStartup(&Token, &In, nullptr);
  }
  ~TStarted() { GdiplusShutdown(Token); }
};

// An Exif block of one IFD with the given entries (tag, type, count, value or offset), little-endian.
std::string Exif(const std::vector<std::array<uint32_t, 4>>& Entries, const std::string& Tail = "") {
  std::string B = "Exif";
  B += std::string(2, '\0');
  // Both helpers append the low byte first whatever the host's byte order; U32 writes its low
  // half, then its high half. Thus 300 becomes 2C 01 00 00.
  auto U16 = [&](uint32_t V) { B += char(V & 0xFF), B += char(V >> 8 & 0xFF); };
  auto U32 = [&](uint32_t V) { U16(V & 0xFFFF), U16(V >> 16); };
  B += "II";
  U16(42);
  // Offsets count from the "II" mark, not from the start of the block, so the six bytes of the
  // Exif prefix are left out. The directory directly follows the 8-byte header.
  U32(8);
  U16(uint32_t(Entries.size()));
  for (const auto& E : Entries) {
    U16(E[0]);
    U16(E[1]);
    U32(E[2]);
    U32(E[3]);
  }
  U32(0);
  return B + Tail;
}

bool Read(const std::string& B, float& X, float& Y) {
  return ExifResolution(reinterpret_cast<const uint8_t*>(B.data()), B.size(), X, Y);
}

}  // namespace

TEST(ImageResolution, ExifBlocks) {
  // Rationals after the IFD: 8 + 2 + 3 * 12 + 4 = 50.
  const std::string Rationals = std::string("\x48\0\0\0\x01\0\0\0\x2c\x01\0\0\x02\0\0\0", 16);  // 72/1, 300/2
  float X = 0, Y = 0;
  // Tags 0x011A and 0x011B are the horizontal and vertical resolution, rationals stored at offsets
  // 50 and 50 + 8 = 58. Tag 0x0128 is the unit, held in the entry itself: 2 means inches, so 300/2
  // is returned as 150.
  ASSERT_TRUE(Read(Exif({{0x011A, 5, 1, 50}, {0x011B, 5, 1, 58}, {0x0128, 3, 1, 2}}, Rationals), X, Y));
  EXPECT_FLOAT_EQ(X, 72);
  EXPECT_FLOAT_EQ(Y, 150);
  // Unit 3 is centimetres, so the value is scaled to inches: 72 * 2.54 = 182.88.
  ASSERT_TRUE(Read(Exif({{0x011A, 5, 1, 50}, {0x011B, 5, 1, 58}, {0x0128, 3, 1, 3}}, Rationals), X, Y));
  EXPECT_FLOAT_EQ(X, 72 * 2.54f);
  // No unit (1), a zero denominator, offsets past the end, a cut block, no Exif at all.
  EXPECT_FALSE(Read(Exif({{0x011A, 5, 1, 50}, {0x011B, 5, 1, 58}, {0x0128, 3, 1, 1}}, Rationals), X, Y));
  EXPECT_FALSE(Read(Exif({{0x011A, 5, 1, 50}, {0x011B, 5, 1, 58}}, std::string(16, '\0')), X, Y));
  EXPECT_FALSE(Read(Exif({{0x011A, 5, 1, 0xFFFFFFF0}, {0x011B, 5, 1, 58}}, Rationals), X, Y));
  // Prefix, header and entry count take 6 + 8 + 2 = 16 bytes, so cutting at 20 ends the data four
  // bytes into the first entry.
  EXPECT_FALSE(Read(Exif({{0x011A, 5, 1, 50}}, Rationals).substr(0, 20), X, Y));
  // Twelve bytes reach halfway through the directory offset. The two FF bytes complete it as
  // 0xFFFF0008, far beyond the 14-byte block.
  EXPECT_FALSE(Read(Exif({{0xFFFF, 5, 1, 50}}).substr(0, 12) + std::string("\xFF\xFF", 2), X, Y));
  EXPECT_FALSE(Read("JFIF", X, Y));
}

// Resolutions from the headers alone equal those of the decoded images, and the Exif-only files
// give their Exif values.
TEST(ImageResolution, CorpusHeadersAgreeWithDecodedImages) {
  auto Files = qmtest::CorpusFiles("img/jpeg", ".jpg");
  for (const auto& F : qmtest::CorpusFiles("img/png", ".png")) Files.push_back(F);
  if (Files.empty()) QM_SKIP_CORPUS("img/jpeg, img/png");
  TStarted G;
  for (const auto& F : Files) {
    platform::TMemoryStream S;
    S.LoadFromFile(F.string());
    float X = 0, Y = 0;
    if (QmGdipGetImageResolutionFromStream(&S, &X, &Y) != Ok) continue;
    // The load below uses the same stream without rewinding it, so the header reader must leave it
    // at the start.
    EXPECT_EQ(S.Position(), 0) << F;
    GpImage* Image = nullptr;
    if (GdipLoadImageFromStream(&S, &Image) != Ok) continue;
    float DX = 0, DY = 0;
    GdipGetImageHorizontalResolution(Image, &DX);
    GdipGetImageVerticalResolution(Image, &DY);
    GdipDisposeImage(Image);
    EXPECT_FLOAT_EQ(X, DX) << F;
    EXPECT_FLOAT_EQ(Y, DY) << F;
  }
  const struct {
    const char* File;
    float Dpi;
  } Known[] = {{"img/jpeg/pillow-exif-72dpi-int.jpg", 72},
               {"img/jpeg/pillow-photoshop-200dpi.jpg", 200},
               {"img/jpeg/opf-Neddy_Flyer_ft_HeatherRyan.jpg", 300},
               {"img/jpeg/ljt-testorig.jpg", 96},
               {"img/jpeg/pillow-icc_profile_big.jpg", 300}};
  for (const auto& K : Known) {
    platform::TMemoryStream S;
    S.LoadFromFile((qmtest::CorpusDir() / K.File).string());
    float X = 0, Y = 0;
    ASSERT_EQ(QmGdipGetImageResolutionFromStream(&S, &X, &Y), Ok) << K.File;
    EXPECT_NEAR(X, K.Dpi, 0.01) << K.File;
    EXPECT_NEAR(Y, K.Dpi, 0.01) << K.File;
  }
}

TEST(ImageResolution, StatusesOfTheEntry) {
  platform::TMemoryStream S;
  S.WriteString("not an image");
  S.SetPosition(0);
  float X = 0, Y = 0;
  // Must run before G exists. The same stream gives a different status once GDI+ is started, which
  // shows that the startup check comes before the format check.
  EXPECT_EQ(QmGdipGetImageResolutionFromStream(&S, &X, &Y), GdiplusNotInitialized);
  TStarted G;
  EXPECT_EQ(QmGdipGetImageResolutionFromStream(&S, &X, &Y), UnknownImageFormat);
  EXPECT_EQ(QmGdipGetImageResolutionFromStream(nullptr, &X, &Y), InvalidParameter);
}
