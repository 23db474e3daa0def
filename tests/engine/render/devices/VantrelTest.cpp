#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "engine/codecs/PNG.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/devices/libraries/GDIPlus.h"
#include "engine/render/fonts/TrueTypeRasterizer.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/drawing/Paths.h"
#include "platform/gdiplus/Drawing.h"
#include "platform/graphics/Graphics.h"

namespace engine {
namespace {

namespace gp = platform::gdiplus;
using platform::TBitmap;
using platform::TPixelFormat;

constexpr int32_t kRedColor = 0x0000FF;  // red in the low byte

// GDI+ as the rest of the process holds it for one case: loaded and started there on request, then
// stopped and unloaded when the case ends, however it ends, so that the next case finds none.
class TProcessGDIPlus {
 public:
  TProcessGDIPlus() = default;
  TProcessGDIPlus(const TProcessGDIPlus&) = delete;
  TProcessGDIPlus& operator=(const TProcessGDIPlus&) = delete;
  ~TProcessGDIPlus() {
    if (started_) gp::GdiplusShutdown(token_);
    if (loaded_) UnloadGDIPlus();
  }
  // LoadGDIPlus's answer: 3 when it loaded the library.
  int32_t Load() {
    const int32_t Answer = LoadGDIPlus(u"");
    loaded_ = Answer == 3;
    return Answer;
  }
  void Start() {
    gp::GdiplusStartupInput Input;
    gp::GdiplusStartup(&token_, &Input, nullptr);
    started_ = true;
  }

 private:
  bool loaded_ = false, started_ = false;
  uintptr_t token_ = 0;
};

// A white 32-bit canvas of Width x Height and a device begun on it.
struct TTarget {
  explicit TTarget(bool GDIPlus = true, TGDIPlusSettings Settings = {}, int32_t Width = 40, int32_t Height = 40) {
    Bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    Bitmap.SetSize(Width, Height);
    Bitmap.Canvas().Brush.Color = platform::clWhite;
    Bitmap.Canvas().FillRect(platform::Rect(0, 0, Width, Height));
    Device = std::make_unique<TPDFVantrel>();
    if (GDIPlus)
      Device->BeginGDIPlus(&Bitmap.Canvas(), Settings);
    else
      Device->BeginGDI(&Bitmap.Canvas());
  }
  void Rect(double X1, double Y1, double X2, double Y2) {
    Device->NewPath();
    Device->MoveTo(X1, Y1);
    Device->LineTo(X2, Y1);
    Device->LineTo(X2, Y2);
    Device->LineTo(X1, Y2);
    Device->ClosePath();
  }
  uint32_t Pixel(int X, int Y) { return Bitmap.GetPixel(X, Y); }
  TBitmap Bitmap;
  std::unique_ptr<TPDFVantrel> Device;
};

TEST(Vantrel, WithoutABackEndNothingIsDrawn) {
  TPDFVantrel d;
  d.NewPath();
  d.MoveTo(0, 0);
  d.QuadCurveTo(3, 3, 6, 0);
  d.Fill();
  EXPECT_EQ(d.BackEnd, TPDFVantrel::BackEndNone);
  EXPECT_EQ(d.CurrentX, 6);
}

TEST(Vantrel, BeginGDIPlusFindsTheLibraryOrFallsBackToGDI) {
  struct TCase {
    std::u16string Path;
    uint8_t BackEnd;
  };
  const TCase cases[] = {
      {u"", TPDFVantrel::BackEndGDIPlus},
      {u"/nonexistent-folder/gdiplus.dll", TPDFVantrel::BackEndGDIPlus},  // the retry beside the program
      {u"libz.so.1", TPDFVantrel::BackEndGDI},                            // loads, but without the entries
  };
  for (const auto& c : cases) {
    TGDIPlusSettings s;
    s.GDIPlusPath = c.Path;
    TTarget t(true, s);
    EXPECT_EQ(t.Device->BackEnd, c.BackEnd);
    EXPECT_EQ(t.Device->GDIPlus != nullptr, c.BackEnd == TPDFVantrel::BackEndGDIPlus);
    if (c.BackEnd == TPDFVantrel::BackEndGDIPlus) {
      EXPECT_FALSE(t.Device->BmpEncoderClsid == gp::CLSID{});
    }
    t.Rect(10, 10, 30, 30);
    t.Device->SetFillColor(kRedColor);
    t.Device->Fill();
    EXPECT_EQ(t.Pixel(20, 20), uint32_t(kRedColor));  // GDI+ or GDI, the page is drawn
    EXPECT_EQ(t.Pixel(5, 5), platform::clWhite);
  }
}

TEST(Vantrel, StartupModes) {
  for (uint8_t mode : {0, 1, 2}) {
    for (bool othersStarted : {false, true}) {
      SCOPED_TRACE(int(mode) * 10 + othersStarted);
      TProcessGDIPlus others;
      if (othersStarted) others.Start();
      TGDIPlusSettings s;
      s.GDIPlusStartupMode = mode;
      s.SuppressBackgroundThread = mode == 2;
      TTarget t(true, s);
      EXPECT_EQ(t.Device->BackEnd, TPDFVantrel::BackEndGDIPlus);
      // Mode 0 starts only when nobody has; 1 and 2 start whenever this table loaded the library.
      EXPECT_EQ(t.Device->StartedGDIPlus, mode != 0 || !othersStarted);
      t.Device.reset();
    }
  }
}

// A device for GDI+'s codecs alone starts GDI+ as its settings say: a library borrowed from the
// process (loaded there) that somebody started is used as it is; one nobody started, or a copy of
// its own under "when needed", is started.
TEST(Vantrel, CodecDevicesStartAsTheirSettingsSay) {
  struct TCase {
    uint8_t Mode;
    bool Reuse, Loaded, Started, Starts;
  };
  const TCase cases[] = {{1, true, true, true, false}, {1, true, true, false, true}, {1, true, false, true, true},
                         {1, false, true, true, true}, {2, true, true, true, true},  {0, false, true, true, false},
                         {0, true, true, false, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Mode) * 1000 + c.Reuse * 100 + c.Loaded * 10 + c.Started);
    TProcessGDIPlus others;
    if (c.Loaded) ASSERT_EQ(others.Load(), 3);
    if (c.Started) others.Start();
    TGDIPlusSettings s;
    InitGDIPlusSettings(s);
    s.GDIPlusStartupMode = c.Mode;
    s.ReuseLoadedGDIPlus = c.Reuse;
    {
      TPDFVantrel device;
      device.StartGDIPlusCodecs(s);
      ASSERT_TRUE(device.GDIPlus);
      EXPECT_EQ(device.StartedGDIPlus, c.Starts);
      gp::CLSID png{};
      ASSERT_TRUE(device.GDIPlus->GetEncoderClsid(u"image/png", png));
      TBitmap b;
      b.SetSize(3, 2);
      platform::TMemoryStream bmp, out;
      b.SaveToStream(bmp);
      bmp.SetPosition(0);
      EXPECT_TRUE(device.EncodeImageStream(bmp, out, png));
      EXPECT_EQ(out.AsString().substr(1, 3), "PNG");
    }
  }
}

TEST(Vantrel, QualityModeTable) {
  struct TCase {
    bool Force, AntiAliasing;
    int32_t SmoothingOverride;
    int32_t Smoothing, Interpolation, PixelOffset;
  };
  const TCase cases[] = {
      {true, true, 3, 2, 2, 2},  // printer output ignores the overrides
      {false, true, 0, 4, 4, 4},
      {false, false, 0, 3, 5, 4},
      {false, false, 4, 4, 5, 4},
  };
  for (const auto& c : cases) {
    TGDIPlusSettings s;
    s.ForceHighQuality = c.Force;
    s.AntiAliasing = c.AntiAliasing;
    s.SmoothingModeOverride = c.SmoothingOverride;
    TTarget t(true, s);
    gp::SmoothingMode sm;
    gp::InterpolationMode im;
    gp::PixelOffsetMode pm;
    gp::GdipGetSmoothingMode(t.Device->Graphics, &sm);
    gp::GdipGetInterpolationMode(t.Device->Graphics, &im);
    gp::GdipGetPixelOffsetMode(t.Device->Graphics, &pm);
    EXPECT_EQ(sm, c.Smoothing);
    EXPECT_EQ(im, c.Interpolation);
    EXPECT_EQ(pm, c.PixelOffset);
  }
}

TEST(Vantrel, OpacityIsClampedIntoTheColour) {
  struct TCase {
    double Alpha;
    uint32_t Pixel;
  };
  const TCase cases[] = {
      {2.0, uint32_t(kRedColor)}, {1e300, uint32_t(kRedColor)}, {-1, platform::clWhite}, {0, platform::clWhite}};
  for (const auto& c : cases) {
    TTarget t;
    t.Rect(0, 0, 40, 40);
    t.Device->SetFillColor(kRedColor);
    t.Device->SetFillAlpha(c.Alpha);
    t.Device->Fill();
    EXPECT_EQ(t.Pixel(20, 20), c.Pixel) << c.Alpha;
  }
}

TEST(Vantrel, ClipsFollowTheSettingsAndSnapshots) {
  for (bool apply : {false, true}) {
    TGDIPlusSettings s;
    s.ApplyClipping = apply;
    TTarget t(true, s);
    const TPDFClipHandle outer = t.Device->SaveClip();
    EXPECT_EQ(t.Device->SaveClip(), outer);  // nothing changed: the same snapshot
    EXPECT_EQ(t.Device->ClipRegionCount, 1);
    t.Rect(0, 0, 20, 40);
    t.Device->SetClip(1);
    t.Device->EndPath();  // W n
    EXPECT_FALSE(t.Device->ClipPending);
    t.Rect(0, 0, 40, 10);
    t.Device->SetFillColor(kRedColor);
    t.Device->Fill();
    EXPECT_EQ(t.Pixel(30, 5), apply ? platform::clWhite : uint32_t(kRedColor));
    t.Device->RestoreClip(0);  // an unmatched Q: no snapshot, nothing restored
    t.Rect(0, 10, 40, 20);
    t.Device->Fill();
    EXPECT_EQ(t.Pixel(30, 15), apply ? platform::clWhite : uint32_t(kRedColor));
    t.Device->RestoreClip(outer);
    t.Rect(0, 20, 40, 30);
    t.Device->Fill();
    EXPECT_EQ(t.Pixel(30, 25), uint32_t(kRedColor));
    t.Rect(0, 0, 20, 40);
    t.Device->SetClip(2);
    t.Device->Fill();  // W f clips whatever the settings say
    t.Rect(0, 30, 40, 40);
    t.Device->SetFillColor(0xFF0000);
    t.Device->Fill();
    EXPECT_EQ(t.Pixel(30, 35), platform::clWhite);
  }
}

TEST(Vantrel, ManyClipSnapshotsStayFew) {
  TGDIPlusSettings s;
  s.ApplyClipping = true;
  TTarget t(true, s);
  constexpr int kRounds = 100000;
  for (int i = 0; i < kRounds; ++i) {  // q W n Q
    const TPDFClipHandle saved = t.Device->SaveClip();
    t.Rect(i % 20, 0, 40, 40);
    t.Device->SetClip(1);
    t.Device->EndPath();
    t.Device->RestoreClip(saved);
  }
  // Each restore makes the saved snapshot the clip again, so the next save hands it out once more.
  EXPECT_EQ(t.Device->ClipRegionCount, 1);
  // Nested saves take one snapshot per level that changed.
  const TPDFClipHandle outer = t.Device->SaveClip();
  t.Rect(0, 0, 30, 40);
  t.Device->SetClip(1);
  t.Device->EndPath();
  const TPDFClipHandle inner = t.Device->SaveClip();
  EXPECT_NE(inner, outer);
  t.Device->RestoreClip(inner);
  t.Device->RestoreClip(outer);
  EXPECT_EQ(t.Device->SaveClip(), outer);
  EXPECT_EQ(t.Device->ClipRegionCount, 2);
  t.Rect(0, 0, 40, 40);
  t.Device->SetFillColor(kRedColor);
  t.Device->Fill();
  EXPECT_EQ(t.Pixel(1, 1), uint32_t(kRedColor));
}

TEST(Vantrel, HugeCoordinatesFillButDoNotClip) {
  TGDIPlusSettings s;
  s.ApplyClipping = true;
  TTarget t(true, s);
  t.Rect(-1e9, -1e9, 1e9, 20);
  EXPECT_FALSE(t.Device->PathDrawable);
  t.Device->SetClip(1);
  t.Device->EndPath();
  t.Rect(-1e9, -1e9, 1e9, 20);
  t.Device->SetFillColor(kRedColor);
  t.Device->Fill();
  t.Rect(0, 30, 40, 40);
  t.Device->Fill();
  EXPECT_EQ(t.Pixel(20, 10), uint32_t(kRedColor));
  EXPECT_EQ(t.Pixel(20, 35), uint32_t(kRedColor));  // the unusable path did not clip
}

// Dashes as the interpreter hands them for [30 20] at width 4 and 300 dpi: the runs pdftoppm draws.
TEST(Vantrel, DashesInPenWidthsMatchTheOraclesRuns) {
  TTarget t(true, {}, 400, 40);
  t.Device->NewPath();
  t.Device->MoveTo(0, 20);
  t.Device->LineTo(400, 20);
  t.Device->SetStrokeColor(0);
  t.Device->SetLineWidth(4 * 300.0 / 72);
  t.Device->SetPenDash({7.5f, 5.0f}, 0);
  t.Device->Stroke();
  std::vector<int> runs;
  bool dark = true;
  int n = 0;
  for (int x = 0; x < 400; ++x) {
    const bool d = t.Pixel(x, 20) == 0;
    if (d != dark) runs.push_back(n), n = 0, dark = d;
    ++n;
  }
  ASSERT_GE(runs.size(), 3u);
  EXPECT_NEAR(runs[0], 125, 1);
  EXPECT_NEAR(runs[1], 83, 1);
  EXPECT_NEAR(runs[2], 125, 1);
}

TEST(Vantrel, GDIPaintsOpaqueAndDoesNotClip) {
  TTarget t(false);
  EXPECT_EQ(t.Device->BackEnd, TPDFVantrel::BackEndGDI);
  t.Rect(0, 0, 20, 40);
  t.Device->SetClip(1);
  EXPECT_FALSE(t.Device->ClipPending);
  t.Device->EndPath();
  t.Rect(10, 10, 30, 30);
  t.Device->SetFillColor(kRedColor);
  t.Device->SetFillAlpha(0.5);
  t.Device->Fill();
  EXPECT_EQ(t.Pixel(25, 20), uint32_t(kRedColor));
}

TEST(Vantrel, DCOutputDrawsOnTheCallersDC) {
  TBitmap target;
  target.SetPixelFormat(TPixelFormat::pf32bit);
  target.SetSize(20, 20);
  const platform::gdi::HDC dc = platform::gdi::CreateBitmapDC(target);
  platform::gdi::PatBlt(dc, 0, 0, 20, 20, platform::gdi::WHITENESS);
  TBitmap scratch;
  scratch.SetPixelFormat(TPixelFormat::pf32bit);
  scratch.SetSize(1, 1);
  {
    TPDFVantrel d;
    d.SetDCOutput(20, 20, dc);
    d.BeginGDIPlus(&scratch.Canvas(), {});
    ASSERT_EQ(d.BackEnd, TPDFVantrel::BackEndGDIPlus);
    d.NewPath();
    d.MoveTo(5, 5);
    d.LineTo(15, 5);
    d.LineTo(15, 15);
    d.ClosePath();
    d.SetFillColor(kRedColor);
    d.Fill();
  }
  EXPECT_EQ(target.GetPixel(13, 7), uint32_t(kRedColor));
  platform::gdi::DeleteBitmapDC(dc);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A PNG of one grey level with a linear-gamma grey profile in its iCCP chunk.
std::string LinearGreyPNG(uint8_t Level) {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsFreeToneCurve(linear);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(4, 4);
  b.Canvas().Brush.Color = platform::RGB(Level, Level, Level);
  b.Canvas().FillRect(platform::Rect(0, 0, 4, 4));
  TPNGWriter writer(&b);
  writer.SetICCProfile(bytes);
  platform::TMemoryStream out;
  writer.SaveToStream(out);
  return out.AsString();
}

// Paths collected as point arrays (BatchPathPoints) paint the pixels GDI+ paths paint: figures,
// curves, quadratic segments, closes and clips; the arrays double from 32 points when full.
TEST(Vantrel, PointArrayPathsPaintAsPathsDo) {
  std::string pixels[2];
  for (const bool arrays : {false, true}) {
    TGDIPlusSettings settings;
    InitGDIPlusSettings(settings);
    TTarget t(true, settings);
    t.Device->PointArrayPaths = arrays;
    t.Device->ApplyPathQuality();
    // A clip of a triangle, then a star of 40 points and a closed curve with a quadratic part in it.
    t.Device->NewPath();
    t.Device->MoveTo(2, 2);
    t.Device->LineTo(38, 4);
    t.Device->LineTo(20, 38);
    t.Device->ClosePath();
    t.Device->SetClip(1);
    t.Device->EndPath();
    t.Device->SetFillColor(kRedColor);
    t.Device->NewPath();
    for (int i = 0; i < 40; ++i) {
      const double r = i % 2 == 0 ? 18 : 8, a = i * 3.14159265 / 20;
      i == 0 ? t.Device->MoveTo(20 + r * std::cos(a), 20 + r * std::sin(a))
             : t.Device->LineTo(20 + r * std::cos(a), 20 + r * std::sin(a));
    }
    t.Device->ClosePath();
    if (arrays) {
      EXPECT_EQ(t.Device->PathPointCount, 40);
      EXPECT_EQ(t.Device->PathPoints.size(), 64u);
      EXPECT_EQ(t.Device->PathTypes[39], 0x81);
    }
    t.Device->MoveTo(5, 30);
    t.Device->CurveTo(10, 20, 15, 40, 20, 30);
    t.Device->QuadCurveTo(28, 20, 35, 32);
    t.Device->ClosePath();
    t.Device->SetFillRule(1);
    t.Device->Fill();
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) pixels[arrays] += std::to_string(t.Pixel(x, y)) + " ";
  }
  EXPECT_EQ(pixels[0], pixels[1]);
  EXPECT_NE(pixels[0].find(std::to_string(kRedColor)), std::string::npos);
}

// A quadratic segment fills as the cubic one with control points two thirds of the way to its own.
TEST(Vantrel, QuadraticSegmentsFillAsTheirCubics) {
  std::string pixels[2];
  for (const bool quad : {false, true}) {
    TTarget t;
    t.Device->ApplyPathQuality();
    t.Device->SetFillColor(kRedColor);
    t.Device->NewPath();
    t.Device->MoveTo(4, 36);
    if (quad)
      t.Device->QuadCurveTo(20, -20, 36, 36);
    else
      t.Device->CurveTo(4 + 2.0 / 3 * 16, 36 - 2.0 / 3 * 56, 36 - 2.0 / 3 * 16, 36 - 2.0 / 3 * 56, 36, 36);
    t.Device->ClosePath();
    t.Device->Fill();
    EXPECT_EQ(t.Pixel(20, 20), uint32_t(kRedColor));
    EXPECT_EQ(t.Pixel(20, 2), uint32_t(platform::clWhite));
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) pixels[quad] += std::to_string(t.Pixel(x, y)) + " ";
  }
  EXPECT_EQ(pixels[0], pixels[1]);
}

// A graphic goes on the parallelogram of its top-left, top-right and bottom-left corners on GDI+
// (a Type 3 glyph's inline image reaches the device this way); GDI draws none.
TEST(VantrelImages, GraphicsLandOnTheirParallelogram) {
  TBitmap halves;
  halves.SetPixelFormat(TPixelFormat::pf24bit);
  halves.SetSize(2, 1);
  halves.SetPixel(0, 0, platform::RGB(255, 0, 0));
  halves.SetPixel(1, 0, platform::RGB(0, 0, 255));
  for (const bool gdiPlus : {true, false}) {
    SCOPED_TRACE(gdiPlus);
    TTarget t(gdiPlus);
    // Turned a quarter: the left half lands at the top.
    double a = 30, b = 10, c = 30, d = 30, e = 10, f = 10;
    t.Device->DrawImage(&halves, a, b, c, d, e, f);
    EXPECT_EQ(t.Pixel(20, 14), gdiPlus ? platform::RGB(255, 0, 0) : platform::clWhite);
    EXPECT_EQ(t.Pixel(20, 26), gdiPlus ? platform::RGB(0, 0, 255) : platform::clWhite);
    EXPECT_EQ(t.Pixel(35, 35), platform::clWhite);
    EXPECT_EQ(t.Pixel(5, 20), platform::clWhite);
  }
}

TEST(VantrelImages, ImageStreamsWithAndWithoutColourManagement) {
  const std::string png = LinearGreyPNG(128);
  struct TCase {
    bool UseICM;
    int32_t Frame;
    bool Drawn;
    bool Lighter;  // linear mid grey is lighter on sRGB's curve
  };
  for (const TCase& c : {TCase{false, 1, true, false}, TCase{true, 1, true, true}, TCase{true, 2, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.UseICM << " frame " << c.Frame);
    TTarget t;
    platform::TMemoryStream data;
    data.WriteString(png);
    t.Device->DrawImageStream(data, c.Frame, 10, 10, 20, 20, c.UseICM);
    const uint8_t level = platform::GetRValue(t.Pixel(20, 20));
    if (!c.Drawn) {
      EXPECT_EQ(level, 255);
      continue;
    }
    if (c.Lighter)
      EXPECT_GT(level, 170);
    else
      EXPECT_EQ(level, 128);
  }
  // The GDI device draws no encoded images; bitmaps it copies.
  TTarget gdi(false);
  platform::TMemoryStream data;
  data.WriteString(png);
  gdi.Device->DrawImageData(data, 0, 0, 40, 0, 0, 40);
  EXPECT_EQ(gdi.Pixel(20, 20), platform::clWhite);
  TBitmap red;
  red.SetPixelFormat(TPixelFormat::pf24bit);
  red.SetSize(2, 2);
  red.Canvas().Brush.Color = platform::RGB(255, 0, 0);
  red.Canvas().FillRect(platform::Rect(0, 0, 2, 2));
  gdi.Device->DrawBitmap(red, 5, 5, 10, 10);
  EXPECT_EQ(gdi.Pixel(10, 10), platform::RGB(255, 0, 0));
  TTarget plus;
  plus.Device->DrawBitmap(red, 5, 5, 10, 10);
  EXPECT_EQ(plus.Pixel(10, 10), platform::RGB(255, 0, 0));
}

TEST(VantrelImages, DecodedPicturesDrawAsTheirBMPDoes) {
  // The decoded pixels handed over as they are land exactly where their BMP encoding lands, pixel
  // for pixel, on every placement and with smoothing on and off; GDI takes neither.
  TBitmap picture;
  picture.SetPixelFormat(TPixelFormat::pf24bit);
  picture.SetSize(5, 3);  // rows with padding
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) picture.SetPixel(x, y, platform::RGB(uint8_t(50 * x), uint8_t(90 * y), 200));
  platform::TMemoryStream bmp;
  picture.SaveToStream(bmp);
  const double placements[][6] = {{5, 5, 35, 5, 5, 25}, {30, 10, 30, 30, 10, 10}, {2, 2, 7, 3, 1, 6}};
  for (const auto& p : placements)
    for (const bool smooth : {false, true}) {
      SCOPED_TRACE(testing::Message() << p[0] << "," << p[1] << (smooth ? " smoothed" : ""));
      TTarget encoded, decoded;
      encoded.Device->ImageInterpolate = decoded.Device->ImageInterpolate = smooth;
      encoded.Device->DrawImageData(bmp, p[0], p[1], p[2], p[3], p[4], p[5]);
      ASSERT_TRUE(decoded.Device->DrawImageBitmap(picture, p[0], p[1], p[2], p[3], p[4], p[5]));
      int differ = 0, ink = 0;
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
          differ += encoded.Pixel(x, y) != decoded.Pixel(x, y);
          ink += decoded.Pixel(x, y) != platform::clWhite;
        }
      EXPECT_EQ(differ, 0);
      EXPECT_GT(ink, 0);
    }
  TTarget gdi(false);
  EXPECT_FALSE(gdi.Device->DrawImageBitmap(picture, 0, 0, 40, 0, 0, 40));
  EXPECT_EQ(gdi.Pixel(20, 20), platform::clWhite);
}

// The box of the pixels that are not white, {x1, y1, x2, y2} inclusive; x1 > x2 when none.
std::array<int, 4> InkBox(TTarget& T, int Width = 40, int Height = 40) {
  std::array<int, 4> box{Width, Height, -1, -1};
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      if (T.Pixel(x, y) != platform::clWhite)
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  return box;
}

TEST(Vantrel, SystemFontGlyphsArePlacedThroughTheirMatrix) {
  // "H" of the face standing in for Arial: 0.08 to 0.64 em wide and 0.69 em high in glyph space of
  // 1000 units per em; each matrix maps that space onto the 40 x 40 page (y downward).
  struct TCase {
    TPDFMatrix M;
    int X1, Y1, X2, Y2;
  } cases[] = {
      {{0.02, 0, 0, -0.02, 10, 30}, 11, 16, 22, 29},   // 20 pixels per em, baseline at y 30
      {{0.02, 0, 0, -0.02, 20, 20}, 21, 6, 32, 19},    // elsewhere on the page
      {{0.04, 0, 0, -0.02, 0, 36}, 3, 22, 25, 35},     // twice as wide
      {{0, -0.02, -0.02, 0, 30, 30}, 16, 17, 29, 28},  // turned a quarter
  };
  for (const TCase& c : cases) {
    TTarget t;
    ASSERT_EQ(t.Device->BackEnd, TPDFVantrel::BackEndGDIPlus);
    TPDFSimpleTrueTypeRasterizer r;
    r.GetFont().Name = "Arial";
    r.PrepareDevice(*t.Device);
    ASSERT_NE(r.SystemFont, nullptr);
    t.Device->SetFillColor(0);
    double x = 0, y = 0;
    EXPECT_TRUE(r.RenderGlyph(x, y, *t.Device, c.M, "H", false));
    const auto box = InkBox(t);
    EXPECT_NEAR(box[0], c.X1, 1);
    EXPECT_NEAR(box[1], c.Y1, 1);
    EXPECT_NEAR(box[2], c.X2, 1);
    EXPECT_NEAR(box[3], c.Y2, 1);
  }
}

TEST(Vantrel, SystemFontGlyphsBelongToTheDeviceTheyWerePreparedFor) {
  TPDFSimpleTrueTypeRasterizer r;
  r.GetFont().Name = "Arial";
  const TPDFMatrix m{0.02, 0, 0, -0.02, 10, 30};
  double x = 0, y = 0;
  {
    TTarget t;
    r.PrepareDevice(*t.Device);
    EXPECT_TRUE(r.RenderGlyph(x, y, *t.Device, m, "comma", false));  // GDI+ draws one-character keys only
    EXPECT_GT(InkBox(t)[0], InkBox(t)[2]);
  }
  // The first device is gone with its GDI+ font; a device never prepared draws outlines by code.
  TTarget u;
  u.Device->SetFillColor(0);
  u.Device->NewPath();
  EXPECT_TRUE(r.RenderGlyph(x, y, *u.Device, m, "GID:43", false));
  u.Device->Fill();
  EXPECT_LE(InkBox(u)[0], InkBox(u)[2]);
  // Prepared again, it draws through GDI+ on the new device.
  TTarget v;
  v.Device->SetFillColor(0);
  r.PrepareDevice(*v.Device);
  EXPECT_TRUE(r.RenderGlyph(x, y, *v.Device, m, "H", false));
  EXPECT_NEAR(InkBox(v)[0], 11, 1);
}

}  // namespace
}  // namespace engine
