// JPEG strips joined into one JPEG as restart intervals: the joined picture decodes to the strips'
// own rows, one after the other, and strips that cannot be joined so are left alone.
#include <gtest/gtest.h>

#include "pdfbase/codecs/JPEGStrips.h"
#include "platform/graphics/JPEGCodec.h"

namespace pdfbase {
namespace {

// Encodes slices of one generated picture, passes them to JoinJPEGStrips and compares decoded
// samples rather than JPEG bytes. GreyStrip makes one slice, Strips cuts the whole picture with
// it, and Decoded turns a JPEG back into rows. At 16 rows a strip the 40 rows fall into 16, 16 and
// 8.
constexpr uint32_t kWidth = 40, kHeight = 40;

// Rows First .. First + Rows - 1 of a grey test picture as one JPEG.
std::string GreyStrip(uint32_t First, uint32_t Rows, int Quality = 90, bool Progressive = false) {
  platform::TJPEGCompressor C;
  EXPECT_TRUE(C.SetDefaults(kWidth, Rows, 1, JCS_GRAYSCALE));
  EXPECT_TRUE(C.SetQuality(Quality));
  // Must come after SetDefaults and before Start, which fixes the scan layout.
  if (Progressive) jpeg_simple_progression(&C.Info());
  EXPECT_TRUE(C.Start());
  std::vector<uint8_t> Row(kWidth);
  for (uint32_t Y = First; Y < First + Rows; ++Y) {
    // Y counts from the top of the whole picture, so strips differ: at X = 1, row 0 gives 7 and
    // row 16 gives 215 ^ 16 = 199.
    for (uint32_t X = 0; X < kWidth; ++X) Row[X] = uint8_t((X * 7 + Y * 13) ^ (X * Y));
    EXPECT_TRUE(C.WriteRow(Row.data()));
  }
  EXPECT_TRUE(C.Finish());
  return std::string(reinterpret_cast<const char*>(C.Data()), C.Size());
}

// Gives an empty string on failure; Height stays untouched if the header or the start fails.
std::string Decoded(const std::string& Jpeg, uint32_t& Height) {
  platform::TJPEGDecompressor D;
  if (!D.ReadHeader(reinterpret_cast<const uint8_t*>(Jpeg.data()), Jpeg.size()) || !D.Start()) return {};
  Height = D.Info().output_height;
  std::string Out(size_t(D.Info().output_width) * Height, '\0');
  for (uint32_t Y = 0; Y < Height; ++Y)
    if (!D.ReadRow(reinterpret_cast<uint8_t*>(Out.data()) + size_t(Y) * D.Info().output_width)) return {};
  D.Finish();
  return Out;
}

std::vector<std::string> Strips(uint32_t RowsPerStrip, int OddQuality = 0, bool Progressive = false) {
  std::vector<std::string> Out;
  for (uint32_t Y = 0; Y < kHeight; Y += RowsPerStrip)
    Out.push_back(GreyStrip(Y, std::min(RowsPerStrip, kHeight - Y), Out.size() == 1 && OddQuality ? OddQuality : 90,
                            Progressive));
  return Out;
}

TEST(JPEGStrips, JoinedStripsDecodeToTheirOwnRows) {
  const auto Parts = Strips(16);
  std::string Joined;
  ASSERT_TRUE(JoinJPEGStrips(Parts, kWidth, kHeight, 16, Joined));
  std::string Want;
  // JPEG is lossy, so the reference is each strip decoded alone, not the generated samples.
  for (const std::string& P : Parts) {
    uint32_t H = 0;
    Want += Decoded(P, H);
  }
  uint32_t Height = 0;
  EXPECT_EQ(Decoded(Joined, Height), Want);
  // Height began at 0, so this also catches a failed header, where both strings could be empty and
  // equal.
  EXPECT_EQ(Height, kHeight);
}

TEST(JPEGStrips, StripsThatCannotBeJoinedAreLeftAlone) {
  // Each case spoils one condition: 12 rows, for instance, is no multiple of the 8-row block.
  struct TCase {
    const char* Why;
    std::vector<std::string> Parts;
    uint32_t Height;
    int32_t RowsPerStrip;
  } Cases[] = {
      {"strips end inside a row of blocks", Strips(12), kHeight, 12},
      {"tables differ", Strips(16, 50), kHeight, 16},
      {"progressive", Strips(16, 0, true), kHeight, 16},
      {"a strip missing", {GreyStrip(0, 16), GreyStrip(16, 16)}, kHeight, 16},
      {"a strip taller than its rows", {GreyStrip(0, 16), GreyStrip(16, 16), GreyStrip(32, 16)}, kHeight, 16},
      {"damage", {GreyStrip(0, 16), GreyStrip(16, 16).substr(0, 100), GreyStrip(32, 8)}, kHeight, 16},
  };
  for (const TCase& C : Cases) {
    std::string Out = "kept";
    EXPECT_FALSE(JoinJPEGStrips(C.Parts, kWidth, C.Height, C.RowsPerStrip, Out)) << C.Why;
    EXPECT_EQ(Out, "kept") << C.Why;
  }
}

}  // namespace
}  // namespace pdfbase
