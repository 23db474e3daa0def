// The cairo back end, driven through the drawing device on a bitmap of its own.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/render/devices/Vantrel.h"
#include "engine/render/paint/Pattern.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/graphics/Graphics.h"

namespace engine {
namespace {

constexpr uint32_t kBandRed = 0x0000FF, kBandPaper = 0xFFFFFF;

// A red axial shading from x 0 to x 100 of its space, not extended: it paints that band alone.
void MakeRedBand(TVPLPattern& P) {
  P.Kind = TVPLPattern::KindAxial;
  P.PatternType = 2;
  P.ShadingType = 2;
  P.Coords = {0, 0, 100, 0, 0, 0};
  P.Stops = {{1, 0, 0}, {1, 0, 0}};
  P.StopPositions = {0, 1};
}

TEST(CairoBackEnd, EachPaintPlacesItsPatternByItsOwnMatrix) {
  // One pattern object is both the fill and the stroke pattern, chosen in spaces 200 units apart
  // (the stroke's in a form, say): a fill paints the band where the fill's space puts it.
  struct TCase {
    bool Stroke;
    int X;
    uint32_t Expected;
  } cases[] = {
      {false, 50, kBandRed},
      {false, 250, kBandPaper},
      {true, 50, kBandPaper},
      {true, 250, kBandRed},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.Stroke ? "stroke" : "fill") << " at x " << c.X);
    platform::TBitmap bitmap;
    bitmap.Recreate(300, 100, platform::TPixelFormat::pf32bit, 0xFF);
    const platform::gdi::HDC dc = platform::gdi::CreateBitmapDC(bitmap);
    {
      TVPLPattern band(nullptr);
      MakeRedBand(band);
      TPDFVantrel d;
      d.BeginCairo(dc, u"libcairo.so.2", true);
      ASSERT_EQ(d.BackEnd, TPDFVantrel::BackEndCairo);
      d.SetFillPattern(&band);
      d.FillPatternMatrix = TPDFMatrix{1, 0, 0, 1, 0, 0};
      d.SetStrokePattern(&band);
      d.StrokePatternMatrix = TPDFMatrix{1, 0, 0, 1, 200, 0};
      d.SetLineWidth(40);
      d.NewPath();
      if (c.Stroke) {
        d.MoveTo(0, 50);
        d.LineTo(300, 50);
        d.Stroke();
      } else {
        d.MoveTo(0, 0);
        d.LineTo(300, 0);
        d.LineTo(300, 100);
        d.LineTo(0, 100);
        d.ClosePath();
        d.Fill();
      }
    }
    platform::gdi::DeleteBitmapDC(dc);
    EXPECT_EQ(bitmap.GetPixel(c.X, 50) & 0xFFFFFF, c.Expected);
  }
}

}  // namespace
}  // namespace engine
