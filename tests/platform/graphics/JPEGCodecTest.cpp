/*
 * Round-trips small pictures through the compressor and decompressor in memory, and tests how the
 * reading side answers damage, too many scans and cut files. The calls are ordered: compressor
 * settings follow SetDefaults and precede Start, then one WriteRow per row and Finish; a
 * decompressor needs ReadHeader before Start, and ReadRow until output_scanline reaches
 * output_height. The second half tests ReadJPEGHead, which takes the bytes up to the end of the
 * first scan header, by flattening what libjpeg learns from a header into a string and comparing
 * the head's string with the whole file's.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/graphics/JPEGCodec.h"
#include "platform/rtl/Classes.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

// A Width × Height grey ramp compressed at quality 90.
std::string RampJPEG(uint32_t Width, uint32_t Height, bool Progressive = false) {
  TJPEGCompressor C;
  EXPECT_TRUE(C.SetDefaults(Width, Height, 1, JCS_GRAYSCALE));
  EXPECT_TRUE(C.SetQuality(90));
  // The scan script is built from the component count and colour space, so this has to follow
  // SetDefaults, and precede Start, which fixes the script for the file.
  if (Progressive) jpeg_simple_progression(&C.Info());
  EXPECT_TRUE(C.Start());
  std::vector<uint8_t> Row(Width);
  for (uint32_t y = 0; y < Height; ++y) {
    // Width must be at least 2, or this divides by zero. The ends are exact: for Width 64, x = 0
    // gives 0, x = 1 gives 4 and x = 63 gives 255.
    for (uint32_t x = 0; x < Width; ++x) Row[x] = uint8_t((x * 255) / (Width - 1));
    EXPECT_TRUE(C.WriteRow(Row.data()));
  }
  EXPECT_TRUE(C.Finish());
  // The size is passed because JPEG data holds zero bytes, and the copy outlives C.
  return std::string(reinterpret_cast<const char*>(C.Data()), C.Size());
}

TEST(JPEGCodec, RowsGoThroughBothWays) {
  const std::string File = RampJPEG(64, 16);
  TJPEGDecompressor D;
  ASSERT_TRUE(D.ReadHeader(reinterpret_cast<const uint8_t*>(File.data()), File.size()));
  EXPECT_EQ(D.Info().image_width, 64u);
  EXPECT_EQ(D.Info().image_height, 16u);
  ASSERT_TRUE(D.Start());
  std::vector<uint8_t> Row(64);
  while (D.Info().output_scanline < D.Info().output_height) ASSERT_TRUE(D.ReadRow(Row.data()));
  // JPEG is lossy, so the ends of the ramp may come back a few levels off.
  EXPECT_NEAR(Row[0], 0, 4);
  EXPECT_NEAR(Row[63], 255, 4);
  EXPECT_TRUE(D.Finish());
}

TEST(JPEGCodec, DamageEndsTheCallThatMeetsIt) {
  const std::string File = RampJPEG(64, 16);
  // The 20 bytes of the last case are the start marker (2) and the whole JFIF segment (18), so
  // reading stops between segments with no frame header seen.
  const struct {
    const char* Name;
    std::string Data;
  } Cases[] = {{"empty", ""}, {"no JPEG", "GIF89a"}, {"header cut", File.substr(0, 20)}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TJPEGDecompressor D;
    EXPECT_FALSE(D.ReadHeader(reinterpret_cast<const uint8_t*>(C.Data.data()), C.Data.size()));
    EXPECT_STRNE(D.Error(), "");
  }
  // Rows cut off: libjpeg fills them with grey and warns; only the end is missing.
  const std::string Cut = File.substr(0, File.size() - 2);
  TJPEGDecompressor D;
  ASSERT_TRUE(D.ReadHeader(reinterpret_cast<const uint8_t*>(Cut.data()), Cut.size()));
  ASSERT_TRUE(D.Start());
  std::vector<uint8_t> Row(64);
  while (D.Info().output_scanline < D.Info().output_height) ASSERT_TRUE(D.ReadRow(Row.data()));
}

TEST(JPEGCodec, ScansPastTheBoundAreDamage) {
  const std::string File = RampJPEG(64, 16, true);
  // Zero means no bound. The simple progression of a grey picture has 6 scans, so a bound of 2 is
  // passed. ReadHeader succeeds either way, since it stops at the first scan; Start has to take in
  // all the scans of a progressive file and so meets the bound.
  for (const int MaxScans : {0, 2}) {
    SCOPED_TRACE(MaxScans);
    TJPEGDecompressor D(MaxScans);
    ASSERT_TRUE(D.ReadHeader(reinterpret_cast<const uint8_t*>(File.data()), File.size()));
    const bool Started = D.Start();
    EXPECT_EQ(Started, MaxScans == 0);
    if (!Started) {
      EXPECT_STREQ(D.Error(), "More than 2 scans");
    }
  }
}

// A Width x Height picture of Components samples (grey or RGB, luma sampled Sampling x Sampling)
// compressed at quality 90.
std::string FlatJPEG(uint32_t Width, uint32_t Height, int Components, int Sampling, bool Progressive) {
  TJPEGCompressor C;
  EXPECT_TRUE(C.SetDefaults(Width, Height, Components, Components == 1 ? JCS_GRAYSCALE : JCS_RGB));
  // Set after SetDefaults, which would overwrite it. Chroma stays at 1 x 1, so Sampling 2 gives
  // 4:2:0 and 1 gives 4:4:4.
  C.Info().comp_info[0].h_samp_factor = C.Info().comp_info[0].v_samp_factor = Sampling;
  if (Progressive) jpeg_simple_progression(&C.Info());
  EXPECT_TRUE(C.Start());
  std::vector<uint8_t> Row(size_t(Width) * Components, 0x60);
  for (uint32_t y = 0; y < Height; ++y) EXPECT_TRUE(C.WriteRow(Row.data()));
  EXPECT_TRUE(C.Finish());
  return std::string(reinterpret_cast<const char*>(C.Data()), C.Size());
}

// A file of several scans is decoded from coefficients kept for every block of the picture, 128 bytes
// each in whole MCUs; a file of one scan keeps none.
TEST(JPEGCodec, CoefficientsHeldForFilesOfSeveralScans) {
  const struct {
    const char* Name;
    int Components, Sampling;
    bool Progressive;
    // 128 is 64 coefficients of 2 bytes. 100 x 50 pixels make 13 x 7 blocks, partial ones counted,
    // so grey holds 91 * 128 = 11648 bytes. In 4:2:0 an MCU covers 16 x 16 pixels, 7 x 4 of them,
    // which gives 14 x 8 luma blocks.
    int64_t Bytes;
  } cases[] = {
      {"grey", 1, 1, false, 0},
      {"grey, progressive", 1, 1, true, 13 * 7 * 128},
      {"4:2:0", 3, 2, false, 0},
      // Luma 13 x 7 blocks rounded to whole MCUs of 2 x 2, chroma 7 x 4 each.
      {"4:2:0, progressive", 3, 2, true, (14 * 8 + 2 * 7 * 4) * 128},
      {"4:4:4, progressive", 3, 1, true, 3 * 13 * 7 * 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string File = FlatJPEG(100, 50, c.Components, c.Sampling, c.Progressive);
    TJPEGDecompressor D;
    ASSERT_TRUE(D.ReadHeader(reinterpret_cast<const uint8_t*>(File.data()), File.size()));
    EXPECT_EQ(D.CoefficientBytes(), c.Bytes);
  }
  // Before a header was read, and after one that failed, nothing is known to be held.
  TJPEGDecompressor Unread;
  EXPECT_EQ(Unread.CoefficientBytes(), 0);
  const std::string Broken = "\xFF\xD8\xFF\xC2\x00\x02";
  TJPEGDecompressor Failed;
  EXPECT_FALSE(Failed.ReadHeader(reinterpret_cast<const uint8_t*>(Broken.data()), Broken.size()));
  EXPECT_EQ(Failed.CoefficientBytes(), 0);
}

}  // namespace

namespace {

// What a header read tells a caller: size, colour, JFIF density and the Exif segments kept.
std::string HeaderFacts(const std::string& Bytes) {
  // A refusal becomes a string as well, so two refused reads are equal only if their errors are.
  TJPEGDecompressor D;
  if (!D.ReadHeader(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size(), true, true))
    return std::string("refused: ") + D.Error();
  const jpeg_decompress_struct& I = D.Info();
  std::string Facts = std::to_string(I.image_width) + "x" + std::to_string(I.image_height) + " c" +
                      std::to_string(I.num_components) + " s" + std::to_string(int(I.jpeg_color_space)) + " j" +
                      std::to_string(int(I.saw_JFIF_marker)) + " u" + std::to_string(int(I.density_unit)) + " " +
                      std::to_string(I.X_density) + "," + std::to_string(I.Y_density);
  // The marker data belongs to D and may contain zero bytes, so it is copied by length before D
  // goes. An Exif segment, APP1, appears as " m225:" and its bytes.
  for (jpeg_saved_marker_ptr M = I.marker_list; M; M = M->next)
    Facts +=
        " m" + std::to_string(M->marker) + ":" + std::string(reinterpret_cast<const char*>(M->data), M->data_length);
  return Facts;
}

std::string HeadOf(const std::string& Bytes, bool& Clean, int64_t At = 0) {
  TMemoryStream S;
  S.Write(Bytes.data(), int32_t(Bytes.size()));
  S.SetPosition(At);
  // A value no case expects, so a call that leaves Head untouched on failure is told from one that
  // empties it.
  std::string Head = "unset";
  Clean = ReadJPEGHead(S, Head);
  EXPECT_EQ(S.Position(), At);
  return Head;
}

}  // namespace

// The segments up to the first scan tell libjpeg all the whole file does, for every corpus JPEG;
// damaged chains are left to libjpeg's reading of the whole file.
TEST(JPEGCodec, HeadThroughTheFirstScanTellsWhatTheWholeFileDoes) {
  const auto Files = qmtest::CorpusFiles("img/jpeg", ".jpg");
  if (Files.empty()) QM_SKIP_CORPUS("img/jpeg");
  int CleanFiles = 0;
  for (const auto& F : Files) {
    SCOPED_TRACE(F.filename().string());
    const std::string Whole = qmtest::ReadFile(F);
    bool Clean = false;
    const std::string Head = HeadOf(Whole, Clean);
    if (!Clean) {
      EXPECT_EQ(Head, "");
      continue;
    }
    ++CleanFiles;
    ASSERT_LT(Head.size(), Whole.size());
    EXPECT_EQ(Whole.compare(0, Head.size(), Head), 0);
    EXPECT_EQ(HeaderFacts(Head), HeaderFacts(Whole));
  }
  // Without this, a ReadJPEGHead that refused every file would pass the loop above.
  EXPECT_GT(CleanFiles, int(Files.size()) / 2);
}

TEST(JPEGCodec, HeadOfDamagedOrOddChains) {
  const std::string Ramp = RampJPEG(32, 8);
  const size_t Sos = Ramp.find("\xFF\xDA");
  ASSERT_NE(Sos, std::string::npos);
  // The big-endian length counts its own two bytes but not the marker's, hence the 2 added. A scan
  // of one component has length 8, so SosEnd is Sos + 10.
  const size_t SosEnd = Sos + 2 + (size_t(uint8_t(Ramp[Sos + 2])) << 8 | uint8_t(Ramp[Sos + 3]));
  const std::string Soi = "\xFF\xD8";
  const std::string App0 = std::string("\xFF\xE0\x00\x04", 4) + "ab";
  const struct {
    const char* Name;
    std::string Bytes;
    bool Clean;
    // Zero for each chain that isn't clean. Three fill bytes move the end to SosEnd + 3, because
    // the head keeps them as they stand.
    size_t HeadSize;
  } Cases[] = {
      {"whole ramp", Ramp, true, SosEnd},
      {"cut inside the scan header", Ramp.substr(0, SosEnd - 1), false, 0},
      {"cut right after the scan header", Ramp.substr(0, SosEnd), true, SosEnd},
      {"fill bytes before a marker", Soi + "\xFF\xFF\xFF" + Ramp.substr(2), true, SosEnd + 3},
      {"fill bytes to the end", Soi + "\xFF\xFF\xFF", false, 0},
      {"length past the end", Soi + std::string("\xFF\xE1\x7F\xFF", 4) + "x", false, 0},
      {"length below two", Soi + std::string("\xFF\xE1\x00\x01", 4) + Ramp.substr(2), false, 0},
      {"stray byte between segments", Soi + App0 + "Z" + Ramp.substr(2), false, 0},
      {"standalone marker", Soi + "\xFF\xD0" + Ramp.substr(2), false, 0},
      {"no frame and no scan", Soi + App0 + "\xFF\xD9", false, 0},
      {"only the start", Soi, false, 0},
      {"not a JPEG", "GIF89a", false, 0},
      {"empty", "", false, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    bool Clean = !C.Clean;
    const std::string Head = HeadOf(C.Bytes, Clean);
    EXPECT_EQ(Clean, C.Clean);
    EXPECT_EQ(Head.size(), C.HeadSize);
    if (Clean) {
      EXPECT_EQ(HeaderFacts(Head), HeaderFacts(C.Bytes));
    }
  }
  // From the stream's position, which it keeps.
  bool Clean = false;
  // "junk" is 4 bytes, so position 4 is the start marker; the head begins there and holds none of
  // the junk.
  EXPECT_EQ(HeadOf("junk" + Ramp, Clean, 4), Ramp.substr(0, SosEnd));
  EXPECT_TRUE(Clean);
}
