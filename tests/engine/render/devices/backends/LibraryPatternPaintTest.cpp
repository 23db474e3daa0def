/*
 * Checks how shading and tiling patterns are handed to two drawing libraries. For cairo, the tests
 * paint on a small bitmap and read its pixels back; for the native library, they load a double
 * that logs its calls and compare the names and their order. A fake pattern feeds both through the
 * getters the setup templates call, so a test changes one field and sees what reaches the library.
 * The cairo tests need libcairo.so.2 to be loadable, and a device must be attached to its bitmap
 * before its cairo entries are used.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/render/devices/Vantrel.h"
#include "engine/render/devices/backends/LibraryPatternPaint.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/StrUtils.h"
#include "tests/engine/render/devices/NativeLog.h"

namespace engine {
namespace {

// What the paints read of a pattern, with values the tests set.
struct TFakePattern {
  uint8_t Kind = kPatternAxial;
  uint8_t PatternType = 2;
  int32_t ShadingType = 2;
  // An axial gradient runs from the first pair to the second, here (0,0) to (100,0). A radial one
  // needs all six numbers: centre and radius of the start circle, then of the end circle.
  std::vector<double> Coords{0, 0, 100, 0, 0, 0};
  // Red at the start and blue at the end, with components from 0 to 1.
  std::vector<std::vector<double>> Stops{{1, 0, 0}, {0, 0, 1}};
  bool Extend[2] = {false, false};
  TPDFMatrix Matrix{1, 0, 0, 1, 0, 0};
  std::vector<double> Background;
  std::vector<double> Decode{0, 1};
  // Four bytes for the one pixel of the cell; a test that changes CellWidth or CellHeight must
  // resize this too.
  std::vector<uint8_t> CellPixels{1, 2, 3, 4};
  int32_t CellWidth = 1, CellHeight = 1;
  int32_t ComponentCount = 3, BitsPerCoordinate = 8, BitsPerComponent = 8, BitsPerFlag = 8, VerticesPerRow = 2;
  std::string ShadingData = "abc";

  int32_t GetStopCount() const { return int32_t(Stops.size()); }
  double GetStopColor(int32_t I, int32_t J) const { return Stops[size_t(I)][size_t(J)]; }
  // Spreads the stops evenly from 0 to 1: three stops lie at 0, 0.5 and 1. A single stop answers
  // 0, which avoids dividing by zero.
  double GetStopPosition(int32_t I) const { return Stops.size() > 1 ? double(I) / double(Stops.size() - 1) : 0; }
  double GetCoords(int32_t I) const { return Coords[size_t(I)]; }
  bool GetExtend(int32_t I) const { return Extend[I]; }
  double GetMatrix(int32_t I) const {
    const double m[6] = {Matrix.a, Matrix.b, Matrix.c, Matrix.d, Matrix.e, Matrix.f};
    return m[I];
  }
  // Lower corner 0 0 and upper corner 10 10, the four numbers the tiling test looks for at the end
  // of its log line.
  double GetBBox(int32_t I) const { return I < 2 ? 0 : 10; }
  double GetStep(int32_t I) const { return I == 0 ? 20 : 30; }
  double GetDomain(int32_t I) const { return I % 2; }
  double GetShadingMatrix(int32_t I) const { return I == 0 || I == 3 ? 2 : 0; }
  int32_t GetTilingType() const { return 1; }
  int32_t GetPaintType() const { return 2; }
  bool HasBackground() const { return !Background.empty(); }
  // Points into the vector, so the pointer holds only until Decode is resized or the pattern goes
  // away.
  const double* GetDecode() const { return Decode.data(); }
  int32_t GetDecodeCount() const { return int32_t(Decode.size()); }
  // Answers the parameter itself as a grey, so the colour in the log shows which parameter the
  // library passed. An empty parameter list gives black.
  void ColorAt(const pdfbase::TPDFDoubleArray& T, std::array<double, 3>& RGB) const {
    RGB[0] = RGB[1] = RGB[2] = T.empty() ? 0 : T[0];
  }
};

// A 200 x 20 white target drawn on through the cairo the program loads.
struct TCairoTarget {
  // The bitmap must have its pixels before a DC is made on it, and the DC must exist before cairo
  // is attached. The fill byte 0xFF makes every pixel white.
  TCairoTarget() {
    Bitmap.Recreate(200, 20, platform::TPixelFormat::pf32bit, 0xFF);
    DC = platform::gdi::CreateBitmapDC(Bitmap);
    Device.BeginCairo(DC, u"libcairo.so.2", true);
  }
  // The device's own surface lies over the bitmap's pixels, not over the DC's.
  ~TCairoTarget() { platform::gdi::DeleteBitmapDC(DC); }
  // Cairo may hold drawing back, so the surface is flushed before the bitmap's memory is read
  // directly. The mask drops the top byte, which carries no colour.
  uint32_t Pixel(int X, int Y) {
    Device.Cairo->cairo_surface_flush(Device.CairoSurface);
    return Bitmap.GetPixel(X, Y) & 0xFFFFFF;
  }
  // Members are destroyed in reverse order, so the device lets go of its surface while the
  // bitmap's pixels still exist. Keep Bitmap above Device.
  platform::TBitmap Bitmap;
  platform::gdi::HDC DC = 0;
  TPDFVantrel Device;
};

// Pixels are compared with red in the low byte and blue in the third, so red is 0x0000FF.
constexpr uint32_t kPaintWhite = 0xFFFFFF, kPaintRed = 0x0000FF, kPaintBlue = 0xFF0000;

TEST(LibraryPatternPaint, CairoGradientsStopOrPadAtEachEnd) {
  // An axial shading from x 50 to 150 (the pattern's 0..100 mapped by a shift of 50), red to blue.
  struct TCase {
    bool Start, End;
    uint32_t Left, Right;
  } cases[] = {{false, false, kPaintWhite, kPaintWhite},
               {true, false, kPaintRed, kPaintWhite},
               {false, true, kPaintWhite, kPaintBlue},
               {true, true, kPaintRed, kPaintBlue}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Start) + std::to_string(c.End));
    TCairoTarget t;
    // Stops the test if cairo was not loaded, since the lines below call through its entries.
    ASSERT_EQ(t.Device.BackEnd, TPDFVantrel::BackEndCairo);
    TFakePattern p;
    p.Extend[0] = c.Start;
    p.Extend[1] = c.End;
    // Shifted by 50, the gradient covers x 50 to 150. Pixel 20 lies before it and pixel 180 past
    // it, so those two show the extend flags. Pixel 52 is about 2.5 percent along, where red is
    // still near 249, above the 0xF0 asked for.
    ASSERT_TRUE(CairoPatternSource(*t.Device.Cairo, t.Device.CairoContext, p, TPDFMatrix{1, 0, 0, 1, 50, 0}, 1.0));
    t.Device.Cairo->cairo_rectangle(t.Device.CairoContext, 0, 0, 200, 20);
    t.Device.Cairo->cairo_fill(t.Device.CairoContext);
    EXPECT_EQ(t.Pixel(20, 10), c.Left);
    EXPECT_EQ(t.Pixel(180, 10), c.Right);
    EXPECT_GE(t.Pixel(52, 10) & 0xFF, 0xF0u);  // inside: red at the start
  }
}

TEST(LibraryPatternPaint, CairoRadialAndSingleStops) {
  TCairoTarget t;
  TFakePattern radial;
  radial.Kind = kPatternRadial;
  // Both circles are centred on (100,10), with radii 0 and 50. Pixel 190 is 90 away from the
  // centre, well outside.
  radial.Coords = {100, 10, 0, 100, 10, 50};
  ASSERT_TRUE(CairoPatternSource(*t.Device.Cairo, t.Device.CairoContext, radial, TPDFMatrix{1, 0, 0, 1, 0, 0}, 1.0));
  t.Device.Cairo->cairo_rectangle(t.Device.CairoContext, 0, 0, 200, 20);
  t.Device.Cairo->cairo_fill(t.Device.CairoContext);
  EXPECT_GE(t.Pixel(100, 10) & 0xFF, 0xF0u);  // the centre is red
  EXPECT_EQ(t.Pixel(190, 10), kPaintWhite);   // beyond the outer circle: not extended
  TFakePattern one;
  // A single stop leaves nothing to blend: the source becomes one flat colour, so even a pixel far
  // from the gradient's line is blue.
  one.Stops = {{0, 0, 1}};
  ASSERT_TRUE(CairoPatternSource(*t.Device.Cairo, t.Device.CairoContext, one, TPDFMatrix{1, 0, 0, 1, 0, 0}, 1.0));
  t.Device.Cairo->cairo_paint(t.Device.CairoContext);
  EXPECT_EQ(t.Pixel(5, 5), kPaintBlue);
  TFakePattern none;
  none.Kind = 3;
  EXPECT_FALSE(CairoPatternSource(*t.Device.Cairo, t.Device.CairoContext, none, TPDFMatrix{1, 0, 0, 1, 0, 0}, 1.0));
  // A matrix of zeros cannot be inverted, so the setup refuses it even for a pattern it accepted
  // above.
  EXPECT_FALSE(CairoPatternSource(*t.Device.Cairo, t.Device.CairoContext, radial, TPDFMatrix{0, 0, 0, 0, 0, 0}, 1.0));
}

TEST(LibraryPatternPaint, ShOnCairoFillsTheClip) {
  platform::TBitmap bitmap;
  bitmap.Recreate(300, 300, platform::TPixelFormat::pf32bit, 0xFF);
  const platform::gdi::HDC dc = platform::gdi::CreateBitmapDC(bitmap);
  {
    // The inner block ends the device before its DC is deleted and before the pixels are read, so
    // no flush is needed here.
    TPDFVantrel d;
    d.BeginCairo(dc, u"libcairo.so.2", true);
    d.NewPath();
    d.MoveTo(10, 20);
    d.LineTo(110, 20);
    d.LineTo(110, 220);
    d.LineTo(10, 220);
    d.ClosePath();
    // The rectangle becomes the clip and EndPath finishes it without painting. The brush fill has
    // no path of its own, so only the clip bounds it.
    d.SetClip(1);
    d.EndPath();
    d.SetFillColor(int32_t(kPaintRed));
    d.FillClipWithBrush();
  }
  platform::gdi::DeleteBitmapDC(dc);
  // The clip covers x 10 to 110 and y 20 to 220 with the far edges left out: pixels 109 and 219
  // are painted, 110 and 220 stay white.
  EXPECT_EQ(bitmap.GetPixel(10, 20) & 0xFFFFFF, kPaintRed);
  EXPECT_EQ(bitmap.GetPixel(109, 219) & 0xFFFFFF, kPaintRed);
  EXPECT_EQ(bitmap.GetPixel(9, 20) & 0xFFFFFF, kPaintWhite);
  EXPECT_EQ(bitmap.GetPixel(110, 100) & 0xFFFFFF, kPaintWhite);
  EXPECT_EQ(bitmap.GetPixel(50, 220) & 0xFFFFFF, kPaintWhite);
}

// The double, loaded for the test's length, and its log.
struct TDouble {
  // EXPECT_TRUE is used because the ASSERT macros return from the function, which a constructor
  // does not allow.
  TDouble() { EXPECT_TRUE(Library.Load(platform::Utf8ToUtf16(qmtest::paths::kNPLRDouble))); }
  std::string Log() const { return Native.Text(); }
  // Declared before Library, so the log exists before the double is loaded and outlives it.
  qmtest::TNativeLog Native;
  TVarnettePDFLibraryNPLR Library;
};

// Keeps the first word of each log line and puts a comma after it: "pattern_init 0" becomes
// "pattern_init,". A last line without a line break is still counted, and an empty log gives an
// empty string.
std::string Names(const std::string& Log) {
  std::string names;
  size_t at = 0;
  while (at < Log.size()) {
    const size_t end = Log.find('\n', at);
    const std::string line = Log.substr(at, end - at);
    names += line.substr(0, line.find(' ')) + ",";
    at = end == std::string::npos ? Log.size() : end + 1;
  }
  return names;
}

TEST(LibraryPatternPaint, NativeShadingsAndTilingsInTheirOrder) {
  const std::string common =
      "pattern_set_matrix,pattern_init,shading_init,shading_set_bBox,shading_set_domain,shading_set_coords,"
      "shading_set_matrix,shading_set_shading_matrix,shading_set_extend,shading_set_function,"
      "shading_set_color_components,";
  const std::string mesh =
      "shading_set_bitsPerCoordinate,shading_set_bitsPerComponent,shading_set_bitsPerFlag,"
      "shading_set_verticesPerRow,shading_set_decode,shading_set_buffer,";
  // Types 1 to 7 get the common calls, and 4 to 7 the mesh data as well. The loop also takes 0 and
  // 8, just outside the range: there only the matrix is set, yet the setup still answers true.
  for (int type = 0; type <= 8; ++type) {
    SCOPED_TRACE(type);
    TDouble d;
    TFakePattern p;
    p.ShadingType = type;
    TFakePattern* field = &p;
    EXPECT_TRUE(NPLRPatternSetup(d.Library, nullptr, field, 0, NPLRShadingColorOf<TFakePattern>));
    const std::string expected = type < 1 || type > 7 ? "pattern_set_matrix," : common + (type >= 4 ? mesh : "");
    EXPECT_EQ(Names(d.Log()), expected);
  }
  TDouble d;
  TFakePattern p;
  p.Background = {0.5, 0.5, 0.5};
  // The pattern and this pointer must both still exist when draw_shading runs, because the colours
  // are asked for only then.
  TFakePattern* field = &p;
  ASSERT_TRUE(NPLRPatternSetup(d.Library, nullptr, field, 1, NPLRShadingColorOf<TFakePattern>));
  d.Library.draw_shading(nullptr);
  const std::string log = d.Log();
  EXPECT_NE(log.find("shading_set_background_color 0 1 0.5 0.5 0.5\n"), std::string::npos) << log;
  // The library asks the pattern for its colours through the callback.
  EXPECT_NE(log.find("draw_shading 0\ncolour 0.5 0.5 0.5\n"), std::string::npos) << log;

  TDouble tiles;
  TFakePattern tiling;
  // Tilings start with pattern_init and set the matrix second, the reverse of the shadings above.
  tiling.PatternType = 1;
  TFakePattern* tilingField = &tiling;
  ASSERT_TRUE(NPLRPatternSetup(tiles.Library, nullptr, tilingField, 0, NPLRShadingColorOf<TFakePattern>));
  EXPECT_EQ(Names(tiles.Log()),
            "pattern_init,pattern_set_matrix,pattern_set_bBox,pattern_set_stepX,pattern_set_stepY,"
            "pattern_set_tilingType,pattern_set_paintType,pattern_set_tile_buffer,pattern_set_tile_size,");
  EXPECT_NE(tiles.Log().find("pattern_set_bBox 0 0 1 0 0 10 10\n"), std::string::npos);
  // A pattern type of 0 is neither tiling nor shading, and the setup answers false.
  tiling.PatternType = 0;
  EXPECT_FALSE(NPLRPatternSetup(tiles.Library, nullptr, tilingField, 0, NPLRShadingColorOf<TFakePattern>));
}

}  // namespace
}  // namespace engine
