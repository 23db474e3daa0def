// The cairo back end, driven through the drawing device on a bitmap of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/paint/Pattern.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/graphics/Graphics.h"
#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/Fidelity.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/TestSupport.h"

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

// Pixels darker than mid-grey in every channel.
int64_t DarkPixels(const platform::TBitmap& B) {
  int64_t n = 0;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const uint32_t p = B.GetPixel(x, y);
      n += (p & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && ((p >> 16) & 0xFF) < 128;
    }
  return n;
}
int64_t DarkPixels(const qmtest::RgbImage& I) {
  int64_t n = 0;
  for (size_t k = 0; k + 2 < I.rgb.size(); k += 3) n += I.rgb[k] < 128 && I.rgb[k + 1] < 128 && I.rgb[k + 2] < 128;
  return n;
}

std::string GreyImage(int32_t W, int32_t H, char Grey, const std::string& Extra = "") {
  return doctest::StreamBody(pdfbase::FlateCompress(std::string(size_t(W) * size_t(H), Grey)),
                             "/Type /XObject /Subtype /Image /Width " + std::to_string(W) + " /Height " +
                                 std::to_string(H) + " /ColorSpace /DeviceGray /BitsPerComponent 8 " + Extra +
                                 "/Filter /FlateDecode");
}

// A picture shrunk along one axis and enlarged along the other (a strip of tens of thousands of pixels
// by one or two, drawn over 400 x 600 points) is drawn on cairo as on the default back end: cairo
// drew nothing of it (a surface holds at most 32767 pixels a side; the filter it shrinks with left
// nothing of one so thin), and one 1000 pixels by 1 faded out from its middle row. pdftoppm draws
// each too, its edges taking a row and a column more. A picture that does not start on a pixel
// boundary covers the pixels it touches, as on the default back end (cairo blended its edges away).
TEST(CairoBackEnd, LongThinPicturesAreDrawnAsTheDefaultBackEndDrawsThem) {
  const std::string jpeg = qmtest::FlatJpegFile(1, 60000, false, 0x40, 0x40, 0x40);
  ASSERT_FALSE(jpeg.empty());
  const std::string upright = "q 400 0 0 600 100 100 cm /Im Do Q", turned = "q 0 600 -400 0 500 100 cm /Im Do Q";
  const struct {
    const char* Name;
    std::string Content;
    std::vector<doctest::TExtra> Objects;
  } cases[] = {
      {"32767 x 1", upright, {{5, GreyImage(32767, 1, '\x40')}}},
      {"40000 x 2", upright, {{5, GreyImage(40000, 2, '\x40')}}},
      {"1000 x 1", upright, {{5, GreyImage(1000, 1, '\x40')}}},
      {"1 x 60000 JPEG",
       upright,
       {{5, doctest::StreamBody(jpeg,
                                "/Type /XObject /Subtype /Image /Width 1 /Height 60000 /ColorSpace /DeviceRGB "
                                "/BitsPerComponent 8 /Filter /DCTDecode")}}},
      {"32767 x 1 turned", turned, {{5, GreyImage(32767, 1, '\x40')}}},
      // Pictures with a mask and stencils reach cairo as PNG data.
      {"32767 x 1 with a soft mask",
       upright,
       {{5, GreyImage(32767, 1, '\x40', "/SMask 6 0 R ")}, {6, GreyImage(32767, 1, '\xFF')}}},
      {"40000 x 2 stencil",
       upright,
       {{5, doctest::StreamBody(pdfbase::FlateCompress(std::string(size_t(40000) * 2 / 8, '\0')),
                                "/Type /XObject /Subtype /Image /Width 40000 /Height 2 /ImageMask true "
                                "/BitsPerComponent 1 /Filter /FlateDecode")}}},
      // Pictures as they usually are: shrunk, enlarged and both.
      {"100 x 100", upright, {{5, GreyImage(100, 100, '\x40')}}},
      {"2 x 2", upright, {{5, GreyImage(2, 2, '\x40')}}},
      {"3000 x 3000", upright, {{5, GreyImage(3000, 3000, '\x40')}}},
      // Off the pixel grid, by 0.6 of a pixel at each edge: widened to the whole pixels it touches.
      {"100 x 100 between pixels", "q 398.8 0 0 598.8 100.6 100.6 cm /Im Do Q", {{5, GreyImage(100, 100, '\x40')}}},
  };
  constexpr int64_t kDrawn = 400 * 600;
  qmtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file =
        rendertest::PageFile(c.Content, "/MediaBox [0 0 600 800] /Resources << /XObject << /Im 5 0 R >> >>", c.Objects);
    int64_t dark[2] = {0, 0};
    for (const uint8_t kind : {uint8_t(0), uint8_t(11)}) {
      TPDFDocument doc;
      ASSERT_EQ(doctest::LoadBytes(doc, file), 0);
      TGDIPlusSettings settings;
      InitGDIPlusSettings(settings);
      const auto r = doc.PageTree->RenderPage(1, kind, {}, 2, settings, 72, u"libcairo.so.2");
      EXPECT_EQ(r->ErrorText, "");
      ASSERT_NE(r->WorkBitmap, nullptr);
      dark[kind == 11] = DarkPixels(*r->WorkBitmap);
    }
    EXPECT_EQ(dark[1], dark[0]);
    EXPECT_EQ(dark[1], kDrawn);
    const std::filesystem::path pdf = dir / "strip.pdf";
    qmtest::WriteFile(pdf, file);
    EXPECT_EQ(qmtest::QpdfFileComplaint(pdf), "");
    if (!qmtest::HaveTool("pdftoppm")) continue;
    const qmtest::Rendering oracle = qmtest::RenderWithPdftoppm(pdf, 1, 72);
    ASSERT_TRUE(oracle.image) << oracle.error;
    EXPECT_LE(std::llabs(DarkPixels(*oracle.image) - dark[1]), 400 + 600 + 1);
  }
}

// A picture enlarged far past the page, its corners beyond the range of cairo's fixed point, covers
// on cairo what it covers of the page: here its right edge halfway across, and the whole page turned
// by 45 degrees. Only the part of it over the page is laid down (its whole square wrapped round in
// fixed point and clipped elsewhere).
TEST(CairoBackEnd, APictureEnlargedFarPastThePageCoversWhatItCovers) {
  const struct {
    const char* Placement;
    int64_t Dark;
  } cases[] = {{"100000000 0 0 100000000 -99999900 -50000000", 100 * 200},
               {"70710678 70710678 -70710678 70710678 100 -50000000", 200 * 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Placement);
    TPDFDocument doc;
    ASSERT_EQ(doctest::LoadBytes(doc, rendertest::PageFile(std::string("q ") + c.Placement + " cm /Im Do Q",
                                                           "/Resources << /XObject << /Im 5 0 R >> >>",
                                                           {{5, GreyImage(10, 10, '\x40')}})),
              0);
    TGDIPlusSettings settings;
    InitGDIPlusSettings(settings);
    const auto r = doc.PageTree->RenderPage(1, 11, {}, 2, settings, 72, u"libcairo.so.2");
    ASSERT_NE(r->WorkBitmap, nullptr);
    EXPECT_EQ(DarkPixels(*r->WorkBitmap), c.Dark);
  }
}

}  // namespace
}  // namespace engine
