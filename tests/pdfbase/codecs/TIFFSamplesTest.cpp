// TIFF pages decoded by the shared reader into whole rows of samples: strips and tiles, planes apart,
// each compression, depths and colour models made 8-bit, and the pages refused with their reasons.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pdfbase/codecs/Flate.h"
#include "pdfbase/codecs/LZW.h"
#include "pdfbase/codecs/TIFFSamples.h"
#include "platform/graphics/JPEGCodec.h"

using namespace pdfbase;

namespace {

// One little-endian page: tags as SHORT or LONG values (RATIONAL for resolutions), and the pieces
// listed under StripOffsets and StripByteCounts (or the tile tags when tiled).
struct TTiffSpec {
  TTiffSpec(std::map<uint16_t, std::vector<uint32_t>> T, std::vector<std::string> P, bool Tile = false)
      : Tags(std::move(T)), Pieces(std::move(P)), Tiled(Tile) {}
  std::map<uint16_t, std::vector<uint32_t>> Tags;
  std::vector<std::string> Pieces;
  bool Tiled = false;
  std::vector<uint16_t> Repeat;  // tags written a second time, value 1
};

void PutShort(std::string& S, size_t At, uint32_t V) {
  S[At] = char(V & 0xFF);
  S[At + 1] = char((V >> 8) & 0xFF);
}
void PutLong(std::string& S, size_t At, uint32_t V) {
  PutShort(S, At, V & 0xFFFF);
  PutShort(S, At + 2, V >> 16);
}

// Big: a BigTIFF (version 43: 8-byte counts and offsets, entries of 20 bytes, values inline up to 8).
std::string TiffOf(const TTiffSpec& P, bool Big = false) {
  std::string D = Big ? std::string("II+\0\x08\0\0\0\0\0\0\0\0\0\0\0", 16) : std::string("II*\0\0\0\0\0", 8);
  std::vector<uint32_t> Offsets, Counts;
  for (const std::string& Piece : P.Pieces) {
    Offsets.push_back(uint32_t(D.size()));
    Counts.push_back(uint32_t(Piece.size()));
    D += Piece;
  }
  auto Tags = P.Tags;
  Tags[P.Tiled ? 324 : 273] = Offsets;
  Tags[P.Tiled ? 325 : 279] = Counts;
  std::vector<std::pair<uint16_t, std::vector<uint32_t>>> Entries(Tags.begin(), Tags.end());
  for (uint16_t T : P.Repeat) Entries.push_back({T, {1}});
  // Values longer than the value field go after the directory.
  const size_t Head = Big ? 8 : 2, Entry = Big ? 20 : 12, Field = Big ? 8 : 4;
  const size_t Ifd = D.size() + (D.size() & 1);
  D.resize(Ifd + Head + Entry * Entries.size() + Field, '\0');
  PutLong(D, Big ? 8 : 4, uint32_t(Ifd));
  PutShort(D, Ifd, uint32_t(Entries.size()));
  for (size_t I = 0; I < Entries.size(); ++I) {
    const auto& [Tag, Values] = Entries[I];
    const size_t At = Ifd + Head + Entry * I;
    const bool Long = Tag == 256 || Tag == 257 || Tag == 273 || Tag == 279 || Tag == 324 || Tag == 325 || Tag == 278;
    PutShort(D, At, Tag);
    PutShort(D, At + 2, Long ? 4 : 3);
    PutLong(D, At + 4, uint32_t(Values.size()));
    const size_t Size = Values.size() * (Long ? 4 : 2);
    size_t Where = At + (Big ? 12 : 8);
    if (Size > Field) {
      const size_t Pointer = Where;
      Where = D.size();
      D.resize(D.size() + Size, '\0');
      PutLong(D, Pointer, uint32_t(Where));
    }
    for (size_t V = 0; V < Values.size(); ++V)
      Long ? PutLong(D, Where + 4 * V, Values[V]) : PutShort(D, Where + 2 * V, Values[V]);
  }
  return D;
}

TTIFFPage FirstPage(const std::string& Data, const TTIFFLimits& Limits = {}) {
  TPDFTIFF Reader;
  Reader.LoadFromString(Data, -1, Limits);
  EXPECT_TRUE(Reader.Valid);
  EXPECT_FALSE(Reader.Pages.empty());
  return Reader.Pages.empty() ? TTIFFPage() : Reader.Pages[0];
}

std::string Octets(std::initializer_list<int> V) {
  std::string S;
  for (int B : V) S.push_back(char(B));
  return S;
}

// Width, height, bits, samples, photometric and compression as tags.
std::map<uint16_t, std::vector<uint32_t>> PageTags(uint32_t W, uint32_t H, uint32_t Bits, uint32_t Samples,
                                                   uint32_t Photometric, uint32_t Compression = 1) {
  return {{256, {W}},           {257, {H}},           {258, std::vector<uint32_t>(Samples, Bits)},
          {259, {Compression}}, {262, {Photometric}}, {277, {Samples}}};
}

TEST(TIFFSamples, PagesDecodeToTheirSamples) {
  struct TCase {
    const char* Name;
    TTiffSpec Page;
    uint16_t Bits, Samples, Photometric;
    std::string Rows;
    std::string Alpha = std::string();
  };
  std::vector<TCase> Cases;
  {
    // Two planes' strips of two rows each, the planes interleaved.
    TTiffSpec P{PageTags(2, 2, 8, 3, 2), {Octets({1, 2, 3, 4}), Octets({5, 6, 7, 8}), Octets({9, 10, 11, 12})}};
    P.Tags[284] = {2};
    Cases.push_back({"planes apart", P, 8, 3, 2, Octets({1, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 12})});
  }
  {
    // A 3 x 3 page in 2 x 2 tiles: the tiles past the page's edge are cut.
    TTiffSpec P{PageTags(3, 3, 8, 1, 1),
                {Octets({1, 2, 4, 5}), Octets({3, 0, 6, 0}), Octets({7, 8, 0, 0}), Octets({9, 0, 0, 0})},
                true};
    P.Tags[322] = {2};
    P.Tags[323] = {2};
    Cases.push_back({"tiles", P, 8, 1, 1, Octets({1, 2, 3, 4, 5, 6, 7, 8, 9})});
  }
  {
    // 2-bit palette entries 0..3; a 16-bit colour map gives its high bytes.
    TTiffSpec P{PageTags(4, 1, 2, 1, 3), {Octets({0x1B})}};
    P.Tags[320] = {0x0000, 0x1100, 0x2200, 0x3300, 0x4400, 0x5500, 0x6600, 0x7700, 0x8800, 0x9900, 0xAA00, 0xBB00};
    Cases.push_back({"2-bit palette", P, 8, 3, 2,
                     Octets({0x00, 0x44, 0x88, 0x11, 0x55, 0x99, 0x22, 0x66, 0xAA, 0x33, 0x77, 0xBB})});
  }
  Cases.push_back({"4-bit white is zero", {PageTags(2, 1, 4, 1, 0), {Octets({0x0F})}}, 8, 1, 1, Octets({255, 0})});
  Cases.push_back({"1-bit rows kept",
                   {PageTags(9, 1, 1, 1, 0), {Octets({0xA5, 0x80})}},
                   1,
                   1,
                   0,
                   Octets({char(0xA5), char(0x80)})});
  {
    TTiffSpec P{PageTags(9, 1, 1, 1, 1), {Octets({0xA5, 0x01})}};
    P.Tags[266] = {2};
    Cases.push_back({"fill order 2", P, 1, 1, 1, Octets({0xA5, 0x80})});
  }
  // PackBits: 2 literal bytes, a no-op, 3 repeats.
  Cases.push_back({"PackBits",
                   {PageTags(5, 1, 8, 1, 1, 32773), {Octets({1, 10, 20, 0x80, 0xFE, 30})}},
                   8,
                   1,
                   1,
                   Octets({10, 20, 30, 30, 30})});
  {
    TTiffSpec P{PageTags(3, 1, 8, 3, 2, 5), {EncodeLZW(Octets({10, 20, 30, 1, 1, 1, 2, 2, 2}), true)}};
    P.Tags[317] = {2};
    Cases.push_back({"LZW with predictor", P, 8, 3, 2, Octets({10, 20, 30, 11, 21, 31, 13, 23, 33})});
  }
  Cases.push_back(
      {"Deflate", {PageTags(3, 1, 8, 1, 1, 8), {FlateCompress(Octets({7, 8, 9}))}}, 8, 1, 1, Octets({7, 8, 9})});
  {
    // Alpha, associated or not, goes apart; the colours come without it, never darkened by it.
    TTiffSpec P{PageTags(1, 1, 8, 4, 2), {Octets({255, 100, 0, 128})}};
    P.Tags[338] = {2};
    Cases.push_back({"unassociated alpha", P, 8, 3, 2, Octets({255, 100, 0}), Octets({128})});
    // Premultiplied colours are divided by their alpha again; one above its alpha is as bright as
    // can be, and a clear pixel's colours are black.
    TTiffSpec Associated{PageTags(4, 1, 8, 4, 2),
                         {Octets({64, 50, 0, 128, 10, 20, 30, 255, 200, 50, 0, 100, 9, 9, 9, 0})}};
    Associated.Tags[338] = {1};
    Cases.push_back({"associated alpha", Associated, 8, 3, 2, Octets({128, 100, 0, 10, 20, 30, 255, 128, 0, 0, 0, 0}),
                     Octets({128, 255, 100, 0})});
    // An extra sample that is no alpha is dropped.
    P.Tags[338] = {0};
    Cases.push_back({"unspecified extra sample", P, 8, 3, 2, Octets({255, 100, 0})});
    // Pixels that lose their alpha become the page's rows where they lay: each pixel's samples
    // are read before the ones made from them overwrite the pixels before it.
    TTiffSpec Row{PageTags(3, 1, 8, 4, 2), {Octets({255, 100, 0, 128, 10, 20, 30, 255, 40, 50, 60, 0})}};
    Row.Tags[338] = {2};
    Cases.push_back({"unassociated alpha, a row", Row, 8, 3, 2, Octets({255, 100, 0, 10, 20, 30, 40, 50, 60}),
                     Octets({128, 255, 0})});
    TTiffSpec Grey{PageTags(3, 1, 8, 2, 1), {Octets({200, 255, 100, 128, 50, 0})}};
    Grey.Tags[338] = {2};
    Cases.push_back({"grey with alpha", Grey, 8, 1, 1, Octets({200, 100, 50}), Octets({255, 128, 0})});
  }
  {
    // 2 x 2 subsampled YCbCr: four luma samples, then Cb and Cr; neutral chroma gives grey.
    TTiffSpec P{PageTags(2, 2, 8, 3, 6), {Octets({0, 100, 200, 255, 128, 128})}};
    Cases.push_back({"YCbCr 2 x 2", P, 8, 3, 2, Octets({0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255})});
  }
  {
    // Group 4 data of all-white rows (as the engine's blank fax data): white is 0 when white is zero.
    TTiffSpec P{PageTags(8, 3, 1, 1, 0, 4), {std::string(2, '\xFF')}};
    Cases.push_back({"Group 4 white is zero", P, 1, 1, 0, std::string(3, '\0')});
    P.Tags[262] = {1};
    Cases.push_back({"Group 4 black is zero", P, 1, 1, 1, std::string(3, '\xFF')});
  }
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTIFFSamples S;
    std::string Reason;
    ASSERT_EQ(DecodeTIFFSamples(FirstPage(TiffOf(C.Page)), {}, S, Reason), TTIFFDecodeStatus::Ok) << Reason;
    EXPECT_EQ(S.BitsPerSample, C.Bits);
    EXPECT_EQ(S.SamplesPerPixel, C.Samples);
    EXPECT_EQ(S.Photometric, C.Photometric);
    EXPECT_EQ(S.Rows, C.Rows);
    EXPECT_EQ(S.Alpha, C.Alpha);
  }
}

TEST(TIFFSamples, BigTIFFIsReadOnlyWhereTheCallerTakesIt) {
  TTiffSpec P{PageTags(3, 2, 8, 1, 1), {Octets({1, 2, 3}), Octets({4, 5, 6})}};
  P.Tags[278] = {1};
  const std::string Big = TiffOf(P, true);
  TPDFTIFF Engine;
  Engine.LoadFromString(Big, -1, {});
  EXPECT_FALSE(Engine.Valid);
  TPDFTIFF Reader;
  Reader.AcceptBigTIFF = true;
  Reader.LoadFromString(Big, -1, {});
  ASSERT_TRUE(Reader.Valid);
  ASSERT_EQ(Reader.PageCount, 1);
  TTIFFSamples S;
  std::string Reason;
  ASSERT_EQ(DecodeTIFFSamples(Reader.Pages[0], {}, S, Reason), TTIFFDecodeStatus::Ok) << Reason;
  EXPECT_EQ(S.Rows, Octets({1, 2, 3, 4, 5, 6}));
}

TEST(TIFFSamples, JPEGStripsDecodeThroughTheSharedJPEGCodec) {
  // A 16 x 8 grey ramp written by libjpeg at quality 100, in two strips of 4 rows.
  std::vector<std::string> Strips;
  for (int Strip = 0; Strip < 2; ++Strip) {
    platform::TJPEGCompressor C;
    ASSERT_TRUE(C.SetDefaults(16, 4, 1, JCS_GRAYSCALE));
    ASSERT_TRUE(C.SetQuality(100));
    ASSERT_TRUE(C.Start());
    for (int Y = 0; Y < 4; ++Y) {
      uint8_t Row[16];
      for (int X = 0; X < 16; ++X) Row[X] = uint8_t(X * 16);
      ASSERT_TRUE(C.WriteRow(Row));
    }
    ASSERT_TRUE(C.Finish());
    Strips.emplace_back(reinterpret_cast<const char*>(C.Data()), C.Size());
  }
  TTiffSpec P{PageTags(16, 8, 8, 1, 1, 7), Strips};
  P.Tags[278] = {4};
  TTIFFSamples S;
  std::string Reason;
  ASSERT_EQ(DecodeTIFFSamples(FirstPage(TiffOf(P)), {}, S, Reason), TTIFFDecodeStatus::Ok) << Reason;
  ASSERT_EQ(S.Rows.size(), 128u);
  for (size_t I = 0; I < S.Rows.size(); ++I) EXPECT_NEAR(uint8_t(S.Rows[I]), (I % 16) * 16, 2) << I;
}

TEST(TIFFSamples, PagesThatCannotBeDecodedSayWhy) {
  struct TCase {
    const char* Name;
    TTiffSpec Page;
    TTIFFDecodeStatus Status;
    TTIFFLimits Limits;
  };
  const TTIFFLimits Default;
  std::vector<TCase> Cases;
  // Known short before anything is allocated for the page's 768 MB.
  Cases.push_back({"16000 x 16000 RGB pixels in 3 bytes",
                   {PageTags(16000, 16000, 8, 3, 2), {Octets({1, 2, 3})}},
                   TTIFFDecodeStatus::Damaged,
                   Default});
  Cases.push_back({"a strip short of its rows",
                   {PageTags(4, 2, 8, 1, 1), {Octets({1, 2, 3})}},
                   TTIFFDecodeStatus::Damaged,
                   Default});
  {
    TTiffSpec P{PageTags(2, 4, 8, 1, 1), {Octets({1, 2})}};
    P.Tags[278] = {1};
    Cases.push_back({"fewer strips than rows", P, TTIFFDecodeStatus::Damaged, Default});
  }
  {
    // Readers disagree on which width counts.
    TTiffSpec P{PageTags(2, 1, 8, 1, 1), {Octets({1, 2})}};
    P.Repeat = {256};
    Cases.push_back({"a tag given twice", P, TTIFFDecodeStatus::Damaged, Default});
  }
  {
    TTiffSpec P{PageTags(2, 2, 8, 1, 1), {Octets({1, 2}), Octets({3, 4})}};
    P.Tags[278] = {0x80000001u};
    Cases.push_back({"rows per strip past 2^31", P, TTIFFDecodeStatus::Layout, Default});
  }
  Cases.push_back(
      {"16-bit samples", {PageTags(1, 1, 16, 1, 1), {Octets({1, 2})}}, TTIFFDecodeStatus::ColorType, Default});
  Cases.push_back(
      {"a transparency mask", {PageTags(8, 1, 1, 1, 4), {Octets({1})}}, TTIFFDecodeStatus::ColorType, Default});
  Cases.push_back({"CIE Lab", {PageTags(1, 1, 8, 3, 8), {Octets({1, 2, 3})}}, TTIFFDecodeStatus::ColorType, Default});
  Cases.push_back(
      {"a palette without its map", {PageTags(1, 1, 8, 1, 3), {Octets({1})}}, TTIFFDecodeStatus::ColorType, Default});
  Cases.push_back({"LZMA", {PageTags(1, 1, 8, 1, 1, 34925), {Octets({1})}}, TTIFFDecodeStatus::Compression, Default});
  Cases.push_back({"no size", {PageTags(0, 1, 8, 1, 1), {Octets({1})}}, TTIFFDecodeStatus::Layout, Default});
  Cases.push_back({"over the pixel limit",
                   {PageTags(100, 100, 8, 1, 1), {std::string(10000, 'x')}},
                   TTIFFDecodeStatus::Limit,
                   TTIFFLimits{int64_t(1) << 30, 9999}});
  Cases.push_back({"over the decoded-size limit",
                   {PageTags(100, 100, 8, 4, 5), {std::string(40000, 'x')}},
                   TTIFFDecodeStatus::Limit,
                   TTIFFLimits{39999, 1 << 20}});
  // A G4 page of 2^31 - 1 columns: its pixels are refused before anything is allocated.
  Cases.push_back({"fax data 2^31 wide",
                   {PageTags(0x7FFFFFFF, 2, 1, 1, 0, 4), {Octets({0, 0})}},
                   TTIFFDecodeStatus::Limit,
                   Default});
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTIFFSamples S;
    std::string Reason;
    EXPECT_EQ(DecodeTIFFSamples(FirstPage(TiffOf(C.Page)), C.Limits, S, Reason), C.Status);
    EXPECT_FALSE(Reason.empty());
    EXPECT_TRUE(S.Rows.empty());
  }
}

}  // namespace
