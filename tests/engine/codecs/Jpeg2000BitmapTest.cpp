#include <gtest/gtest.h>
#include <openjpeg.h>

#include <cstring>
#include <functional>

#include "engine/codecs/Jpeg2000Bitmap.h"
#include "engine/core/EngineLimits.h"
#include "tests/engine/codecs/Jpeg2000Streams.h"
#include "tests/engine/render/images/ImageOracle.h"
#include "tests/support/TestSupport.h"

using engine::TJpeg2000Bitmap;
using platform::TBitmap;
using platform::TMemoryStream;
using platform::TPixelFormat;
using testj2k::Make;

namespace {

struct TComp {
  uint32_t Dx = 1, Dy = 1, Prec = 8;
  bool Signed = false;
  std::function<int32_t(uint32_t, uint32_t)> Sample;
};

struct TSink {
  std::string Out;
  size_t Pos = 0;
};
OPJ_SIZE_T WriteTo(void* b, OPJ_SIZE_T n, void* u) {
  auto* s = static_cast<TSink*>(u);
  if (s->Pos + n > s->Out.size()) s->Out.resize(s->Pos + n);
  std::memcpy(s->Out.data() + s->Pos, b, n);
  s->Pos += n;
  return n;
}
OPJ_BOOL SeekTo(OPJ_OFF_T to, void* u) {
  auto* s = static_cast<TSink*>(u);
  s->Pos = size_t(to);
  if (s->Pos > s->Out.size()) s->Out.resize(s->Pos);
  return OPJ_TRUE;
}
OPJ_OFF_T SkipTo(OPJ_OFF_T n, void* u) {
  auto* s = static_cast<TSink*>(u);
  SeekTo(OPJ_OFF_T(s->Pos) + n, u);
  return n;
}

// Lossless JPEG 2000 data of W x H with the given components, made with OpenJPEG itself.
std::string Encode(uint32_t W, uint32_t H, const std::vector<TComp>& Comps, OPJ_COLOR_SPACE Space, bool JP2) {
  std::vector<opj_image_cmptparm_t> p(Comps.size());
  for (size_t i = 0; i < Comps.size(); ++i) {
    std::memset(&p[i], 0, sizeof(p[i]));
    p[i].dx = Comps[i].Dx;
    p[i].dy = Comps[i].Dy;
    p[i].w = (W + Comps[i].Dx - 1) / Comps[i].Dx;
    p[i].h = (H + Comps[i].Dy - 1) / Comps[i].Dy;
    p[i].prec = Comps[i].Prec;
    p[i].sgnd = Comps[i].Signed;
  }
  opj_image_t* img = opj_image_create(uint32_t(Comps.size()), p.data(), Space);
  img->x1 = W;
  img->y1 = H;
  for (size_t i = 0; i < Comps.size(); ++i)
    for (uint32_t y = 0; y < p[i].h; ++y)
      for (uint32_t x = 0; x < p[i].w; ++x) img->comps[i].data[y * p[i].w + x] = Comps[i].Sample(x, y);
  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.numresolution = 1;
  cp.tcp_numlayers = 1;
  cp.tcp_rates[0] = 0;
  cp.cp_disto_alloc = 1;
  opj_codec_t* c = opj_create_compress(JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  TSink sink;
  opj_stream_t* s = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_user_data(s, &sink, nullptr);
  opj_stream_set_write_function(s, WriteTo);
  opj_stream_set_seek_function(s, SeekTo);
  opj_stream_set_skip_function(s, SkipTo);
  bool ok =
      opj_setup_encoder(c, &cp, img) && opj_start_compress(c, img, s) && opj_encode(c, s) && opj_end_compress(c, s);
  opj_stream_destroy(s);
  opj_destroy_codec(c);
  opj_image_destroy(img);
  return ok ? sink.Out : std::string();
}

TJpeg2000Bitmap Load(const std::string& Data, int64_t* Pos = nullptr) {
  TJpeg2000Bitmap b;
  TMemoryStream m;
  m.WriteString(Data);
  m.SetPosition(0);
  b.LoadFromStream(m);
  if (Pos) *Pos = m.Position();
  return b;
}

TBitmap Picture(int W, int H, bool Alpha) {
  TBitmap b;
  b.SetPixelFormat(Alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
  b.SetSize(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = b.ScanLine(y) + x * (Alpha ? 4 : 3);
      p[0] = uint8_t(x * 3 + y);
      p[1] = uint8_t(y * 5);
      p[2] = uint8_t(200 - x);
      if (Alpha) p[3] = uint8_t(x ^ y);
    }
  return b;
}

}  // namespace

TEST(Jpeg2000Bitmap, SavesAndLoadsRGBAndAlpha) {
  qmtest::TempDir tmp;
  for (bool alpha : {false, true}) {
    TJpeg2000Bitmap b;
    static_cast<TBitmap&>(b) = Picture(40, 30, alpha);
    b.Lossless = true;
    TMemoryStream m;
    b.SaveToStream(m);
    std::string jp2 = m.AsString();
    ASSERT_EQ(jp2.substr(0, 8), std::string("\0\0\0\x0CjP  ", 8));
    EXPECT_EQ(jp2.find("cdef") != std::string::npos, alpha);
    TJpeg2000Bitmap back = Load(jp2);
    EXPECT_EQ(back.PixelFormat(), alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    for (int y = 0; y < 30; ++y)
      ASSERT_EQ(std::memcmp(back.ScanLine(y), b.ScanLine(y), size_t(40) * (alpha ? 4 : 3)), 0) << y;
    if (qmtest::HaveTool("opj_dump")) {
      auto path = tmp / "t.jp2";
      m.SaveToFile(path.string());
      auto d = qmtest::RunCached({"opj_dump", "-i", path.string()});
      EXPECT_EQ(d.exitCode, 0);
      EXPECT_NE(d.out.find(alpha ? "numcomps=4" : "numcomps=3"), std::string::npos) << d.out;
    }
  }
  // Lossy at the default quality stays close; a one-pixel image still encodes.
  TJpeg2000Bitmap lossy;
  static_cast<TBitmap&>(lossy) = Picture(64, 64, false);
  TMemoryStream m;
  lossy.SaveToStream(m);
  TJpeg2000Bitmap back = Load(m.AsString());
  EXPECT_GT(imageoracle::PSNR(imageoracle::FromBitmap(back), imageoracle::FromBitmap(lossy)), 40);
  TJpeg2000Bitmap one;
  one.SetSize(1, 1);
  TMemoryStream m1;
  one.SaveToStream(m1);
  EXPECT_EQ(Load(m1.AsString()).Width(), 1);
}

TEST(Jpeg2000Bitmap, ComponentPlacementAndScaling) {
  auto grey12 = [](uint32_t x, uint32_t) { return x == 0 ? 4095 : 2048; };
  struct Case {
    std::string Name;
    std::vector<TComp> Comps;
    OPJ_COLOR_SPACE Space;
    bool JP2;
    uint8_t Byte0;  // first byte of pixel 0
    TPixelFormat Format;
  } cases[] = {
      {"12-bit grey", {{1, 1, 12, false, grey12}}, OPJ_CLRSPC_GRAY, true, 255, TPixelFormat::pf8bit},
      {"signed 8-bit",
       {{1, 1, 8, true, [](uint32_t, uint32_t) { return -128; }}},
       OPJ_CLRSPC_GRAY,
       false,
       0,
       TPixelFormat::pf8bit},
      {"codestream RGB",
       {{1, 1, 8, false, [](uint32_t, uint32_t) { return 10; }},
        {1, 1, 8, false, [](uint32_t, uint32_t) { return 20; }},
        {1, 1, 8, false, [](uint32_t, uint32_t) { return 30; }}},
       OPJ_CLRSPC_UNSPECIFIED,
       false,
       30,
       TPixelFormat::pf24bit},
  };
  for (const Case& c : cases) {
    std::string data = Encode(2, 2, c.Comps, c.Space, c.JP2);
    ASSERT_FALSE(data.empty()) << c.Name;
    TJpeg2000Bitmap b = Load(data);
    EXPECT_EQ(b.PixelFormat(), c.Format) << c.Name;
    EXPECT_EQ(b.ScanLine(0)[0], c.Byte0) << c.Name;
    if (c.Name == "12-bit grey") {
      EXPECT_EQ(b.ScanLine(0)[1], 127);
      EXPECT_EQ(b.GetPixel(1, 0), platform::RGB(127, 127, 127));
    }
    if (c.Name == "codestream RGB") {
      EXPECT_EQ(b.GetPixel(0, 0), platform::RGB(10, 20, 30));
    }
  }
}

TEST(Jpeg2000Bitmap, CodestreamAndJP2AgreeAndStreamStopsAfterTheData) {
  std::vector<TComp> rgb;
  for (int i = 0; i < 3; ++i)
    rgb.push_back({1, 1, 8, false, [i](uint32_t x, uint32_t y) { return int32_t((x * 7 + y * 3 + i * 50) & 255); }});
  std::string j2k = Encode(9, 7, rgb, OPJ_CLRSPC_SRGB, false), jp2 = Encode(9, 7, rgb, OPJ_CLRSPC_SRGB, true);
  int64_t pos = 0;
  TJpeg2000Bitmap a = Load(j2k + "TRAILER", &pos);
  EXPECT_EQ(pos, int64_t(j2k.size()));
  TJpeg2000Bitmap b = Load(jp2 + "MORE", &pos);
  EXPECT_EQ(pos, int64_t(jp2.size()));
  EXPECT_EQ(imageoracle::MaxDiff(imageoracle::FromBitmap(a), imageoracle::FromBitmap(b)), 0);
}

TEST(Jpeg2000Bitmap, SubsampledSYCC) {
  std::vector<TComp> c = {{1, 1, 8, false, [](uint32_t x, uint32_t y) { return int32_t(x * 20 + y); }},
                          {2, 2, 8, false, [](uint32_t x, uint32_t) { return int32_t(128 + x); }},
                          {2, 2, 8, false, [](uint32_t, uint32_t y) { return int32_t(128 - y); }}};
  std::string data = Encode(4, 4, c, OPJ_CLRSPC_SYCC, true);
  TJpeg2000Bitmap b = Load(data);
  ASSERT_EQ(b.Width(), 4);
  // Pixel (3, 3): Y 63, Cb 129, Cr 127.
  double Y = 63, cb = 1, cr = -1;
  EXPECT_EQ(platform::GetRValue(b.GetPixel(3, 3)), std::lround(Y + 1.402 * cr));
  EXPECT_EQ(platform::GetGValue(b.GetPixel(3, 3)), std::lround(Y - 0.34414 * cb - 0.71414 * cr));
  EXPECT_EQ(platform::GetBValue(b.GetPixel(3, 3)), std::lround(Y + 1.772 * cb));
  // Every luminance column survives: row 0 steps by 20 through each pixel.
  EXPECT_NE(b.GetPixel(0, 0), b.GetPixel(1, 0));
}

TEST(Jpeg2000Bitmap, HostileAndDamagedData) {
  EXPECT_THROW(Load("short"), engine::EJpeg2000Error);
  EXPECT_THROW(Load("not a jpeg 2000 file"), engine::EJpeg2000Error);
  // 16,384 components of one pixel each: only the first is decoded.
  std::vector<TComp> many(16384, TComp{1, 1, 8, false, [](uint32_t, uint32_t) { return 77; }});
  std::string wide = Encode(1, 1, many, OPJ_CLRSPC_UNSPECIFIED, false);
  if (!wide.empty()) {
    TJpeg2000Bitmap b = Load(wide);
    EXPECT_EQ(b.Width(), 1);
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
  }
  // A header over the image limit, cut data, and every prefix: a 1 x 1 grey bitmap, no exception.
  std::vector<TComp> grey = {{1, 1, 8, false, [](uint32_t x, uint32_t y) { return int32_t(x + y); }}};
  std::string j2k = Encode(30, 30, grey, OPJ_CLRSPC_GRAY, false);
  {
    engine::TScopedEngineLimits keep;
    engine::EngineLimits().MaxImagePixels = 100;
    TJpeg2000Bitmap b = Load(j2k);
    EXPECT_EQ(b.Width(), 1);
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
  }
  for (size_t n = 8; n < j2k.size(); n += 5) Load(j2k.substr(0, n));
  std::string huge = j2k;
  // SIZ Xsiz/Ysiz at bytes 8..15: 2^31 - 1 each.
  huge.replace(8, 8, std::string("\x7F\xFF\xFF\xFF\x7F\xFF\xFF\xFF", 8));
  EXPECT_EQ(Load(huge).Width(), 1);
  // 2^32 - 1 on each side in one tile: the pixel count does not fit in 64 bits.
  std::string widest = j2k;
  widest.replace(8, 8, std::string(8, '\xFF'));
  widest.replace(24, 8, std::string(8, '\xFF'));
  EXPECT_EQ(Load(widest).Width(), 1);
}

// Codestreams at the pixel limit: the resolution levels asked to be skipped are handed to the codec
// only as far as every coding style of the header holds them, and what would pass the byte budget
// at the size decoded is refused before the codec allocates for it.
TEST(Jpeg2000Bitmap, ReducedDecodeKeepsToTheHeader) {
  platform::TScopedGraphicLimits keep;
  platform::GraphicLimits().MaxBytes = int64_t(64) << 20;
  struct TCase {
    const char* Name;
    testj2k::TCodestream Stream;
    int32_t Asked;
    int32_t Side;     // of the bitmap decoded; 0: refused for the budget; 1: the codec refused the data
    int32_t Reduced;  // levels skipped
  };
  const TCase Cases[] = {
      {"grey without levels", {16384, 16384, 1, 0}, 3, 0, 0},
      {"RGB without levels", {16384, 16384, 3, 0}, 5, 0, 0},
      {"grey without levels, nothing asked", {16384, 16384, 1, 0}, 0, 0, 0},
      {"RGB with five levels", {16384, 16384, 3, 5}, 5, 512, 5},
      {"more asked than held", {16384, 16384, 3, 5}, 9, 512, 5},
      {"a component holding fewer", {16384, 16384, 3, 5, 4}, 5, 1024, 4},
      {"a component holding fewer, within the budget", {4096, 4096, 3, 5, 2}, 5, 1024, 2},
      {"a tile-part holding fewer", {16384, 16384, 1, 5, -1, 0}, 5, 1, 5},
      {"small, nothing to skip", {64, 64, 3, 0}, 4, 64, 0},
      // The codec writes past its buffers on such data: they are not handed to it.
      {"high-throughput blocks beside the original coder", {512, 512, 3, 5, 1, -1, true}, 1, 1, 0},
      {"high-throughput blocks throughout", {512, 512, 1, 5, -1, -1, true}, 0, 1, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMemoryStream m;
    m.WriteString(testj2k::Make(C.Stream));
    m.SetPosition(0);
    TJpeg2000Bitmap b;
    b.ReduceLevels = C.Asked;
    if (C.Side == 0) {
      try {
        b.LoadFromStream(m);
        ADD_FAILURE() << "decoded " << b.Width() << " x " << b.Height();
      } catch (const platform::EGraphicLimit& E) {
        EXPECT_NE(E.Message().find("16384 x 16384 pixels need"), std::string::npos) << E.Message();
        EXPECT_NE(E.Message().find("above the image budget of 64 MB"), std::string::npos) << E.Message();
      }
      continue;
    }
    b.LoadFromStream(m);
    EXPECT_EQ(b.LoadFailed, C.Side == 1);
    EXPECT_EQ(b.Width(), C.Side);
    EXPECT_EQ(b.Height(), C.Side);
    if (C.Side > 1) {
      EXPECT_EQ(b.ReducedLevels, C.Reduced);
      EXPECT_EQ(b.GetPixel(C.Side / 2, C.Side - 1) & 0xFF, 128u);
    }
    int64_t W = 0, H = 0;
    int32_t N = 0, Reducible = -1;
    // Data the codec may not decode are not handed to it for their header either.
    ASSERT_EQ(engine::Jpeg2000ImageSize(m.AsString(), W, H, N, &Reducible), !C.Stream.HighThroughput);
    if (C.Stream.HighThroughput) continue;
    EXPECT_EQ(W, C.Stream.Width);
    EXPECT_EQ(Reducible, C.Stream.CompLevels >= 0 ? C.Stream.CompLevels : C.Stream.Levels);
  }
}

// Data the codec writes past its buffers on, however they hide it, give the grey bitmap and say why;
// the stream stops after the codestream box all the same.
TEST(Jpeg2000Bitmap, HighThroughputStylesAreRefusedWhereverTheyHide) {
  for (const testj2k::THostile& H : testj2k::HostileData()) {
    SCOPED_TRACE(H.Name);
    int64_t Pos = 0;
    TJpeg2000Bitmap B = Load(H.Data + "MORE", &Pos);
    EXPECT_TRUE(B.LoadFailed);
    EXPECT_EQ(B.Width(), 1);
    EXPECT_NE(B.LoadProblem.find("asks for the high-throughput block coder"), std::string::npos) << B.LoadProblem;
    if (H.Data[0] == 0) EXPECT_EQ(Pos, int64_t(H.Data.size()));
    int64_t W = 0, Ht = 0;
    int32_t N = 0;
    EXPECT_FALSE(engine::Jpeg2000ImageSize(H.Data, W, Ht, N));
  }
  // What decodes says nothing.
  TJpeg2000Bitmap Plain = Load(testj2k::JP2(testj2k::Make({64, 64, 3, 0}), 64, 64, 3));
  EXPECT_FALSE(Plain.LoadFailed);
  EXPECT_EQ(Plain.Width(), 64);
  EXPECT_EQ(Plain.LoadProblem, "");
}

// The codec sets up every tile of the grid as it reads the header, whatever the tiles hold: a grid
// whose setting up alone passes the budget is refused before the codec is handed the data.
TEST(Jpeg2000Bitmap, TileGridsPastTheBudgetAreRefusedBeforeTheHeaderIsRead) {
  testj2k::TCodestream Fine{256, 255, 1, 0};
  Fine.TileWidth = Fine.TileHeight = 1;
  const std::string Data = Make(Fine);
  try {
    Load(Data);
    ADD_FAILURE() << "loaded";
  } catch (const platform::EGraphicLimit& E) {
    EXPECT_NE(E.Message().find("256 x 255 pixels need 644 MB, above the image budget of 512 MB"), std::string::npos)
        << E.Message();
  }
  int64_t W = 0, H = 0;
  int32_t N = 0;
  EXPECT_FALSE(engine::Jpeg2000ImageSize(Data, W, H, N));
  // Within the budget the grid is read.
  platform::TScopedGraphicLimits Keep;
  platform::GraphicLimits().MaxBytes = int64_t(1) << 20;
  testj2k::TCodestream Coarse{256, 256, 3, 0};
  Coarse.TileWidth = Coarse.TileHeight = 64;
  EXPECT_TRUE(engine::Jpeg2000ImageSize(Make(Coarse), W, H, N));
  Coarse.TileWidth = Coarse.TileHeight = 8;
  EXPECT_THROW(Load(Make(Coarse)), platform::EGraphicLimit);
}

// The codec steps through every packet the header describes, whatever the data hold: past the
// engine's limit the data are refused before it is handed them.
TEST(Jpeg2000Bitmap, PacketsPastTheLimitAreRefused) {
  engine::TScopedEngineLimits Keep;
  engine::EngineLimits().MaxImagePackets = 1 << 20;
  testj2k::TCodestream Hostile{2, 2, 3, 20};
  Hostile.Layers = 65535;
  try {
    Load(Make(Hostile));
    ADD_FAILURE() << "loaded";
  } catch (const platform::EGraphicLimit& E) {
    EXPECT_NE(E.Message().find("packets, above the limit of 1048576"), std::string::npos) << E.Message();
  }
  int64_t W = 0, H = 0;
  int32_t N = 0;
  EXPECT_FALSE(engine::Jpeg2000ImageSize(Make(Hostile), W, H, N));
  Hostile.Layers = 20;
  EXPECT_TRUE(engine::Jpeg2000ImageSize(Make(Hostile), W, H, N));
  EXPECT_EQ(Load(Make(Hostile)).Width(), 2);
}

TEST(Jpeg2000Bitmap, RegisteredByExtension) {
  engine::RegisterJpeg2000Format();
  auto f = platform::TPicture::FindFormat("J2K");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Description, "JPEG 2000 Image");
  EXPECT_TRUE(dynamic_cast<TJpeg2000Bitmap*>(f->Create().get()));
  engine::UnregisterJpeg2000Format();
  EXPECT_FALSE(platform::TPicture::FindFormat("jp2"));
}
