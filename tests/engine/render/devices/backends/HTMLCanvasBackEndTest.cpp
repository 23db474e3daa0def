// The HTML5 canvas page: its exact bytes for a red square, number forms, quadratic segments, pages
// without paths, paths no number text can hold, and the page drawn by the renderer (format 9).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/core/document/Document.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/devices/backends/HTMLCanvasBackEnd.h"
#include "platform/rtl/Classes.h"
#include "tests/engine/render/RenderTestFiles.h"

namespace engine {
namespace {

// The script up to the first drawing command. Each of its lines ends in CR LF, while the drawing
// commands that follow run together without breaks, so the tests can join kHead, the commands and
// Tail and compare every byte.
const std::string kHead =
    "<!DOCTYPE html><html><head><script type=\"text/javascript\">\r\n"
    "function VarnettePDFLibraryDraw() {\r\n"
    "  var canvas = document.getElementById(\"VPLCanvas\");\r\n"
    "  if (canvas.getContext) {\r\n"
    "    var ctx = canvas.getContext(\"2d\");\r\n";

// Closes the two braces kHead leaves open, then writes the canvas element. The size appears only
// here, after all the drawing commands.
std::string Tail(int W, int H) {
  return "  }\r\n}\r\n</script>\r\n</head><body onload=\"VarnettePDFLibraryDraw()\">\r\n<canvas id=\"VPLCanvas\" "
         "width=\"" +
         std::to_string(W) + "\" height=\"" + std::to_string(H) + "\"></canvas>\r\n</body></html>";
}

// Draws with Draw on a device whose back end writes the canvas page, ended at W x H.
std::string Page(const std::function<void(TPDFVantrel&)>& Draw, int W = 612, int H = 792) {
  // The stream is declared before the device, so it outlives the device that was handed its
  // address.
  platform::TMemoryStream out;
  TPDFVantrel d;
  TPDFDeviceOutput o;
  o.Kind = 9;
  o.Stream = &out;
  EXPECT_EQ(d.BeginOutput(o), "");
  Draw(d);
  // The size is set only now, so the page takes it from the record passed to EndOutput, not from
  // the one BeginOutput saw.
  o.Width = W;
  o.Height = H;
  d.EndOutput(o);
  return out.AsString();
}

TEST(HTMLCanvasBackEnd, ARedSquareExactly) {
  const std::string page = Page([](TPDFVantrel& d) {
    d.NewPath();
    d.MoveTo(10, 10);
    d.LineTo(20, 10);
    d.LineTo(20, 20);
    d.LineTo(10, 20);
    d.ClosePath();
    // Colours hold red in the low byte, so 0x0000FF comes out as #FF0000.
    d.SetFillColor(0x0000FF);
    d.Fill();
  });
  EXPECT_EQ(page, kHead +
                      "ctx.beginPath();ctx.moveTo(10,10);ctx.lineTo(20,10);ctx.lineTo(20,20);ctx.lineTo(10,20);"
                      "ctx.closePath();ctx.fillStyle = \"#FF0000\";ctx.fill();" +
                      Tail(612, 792));
}

TEST(HTMLCanvasBackEnd, NumbersCurvesAndBothPaints) {
  const std::string page = Page([](TPDFVantrel& d) {
    d.NewPath();
    // Numbers are rounded to three decimals and lose trailing zeros: 12.3456 gives 12.346, 7.5
    // stays, and 100 has no point.
    d.MoveTo(12.3456, 7.5);
    d.LineTo(100, 0);
    d.CurveTo(1, 2, 3, 4, 5, 6);
    d.QuadCurveTo(8, 9, 10, 11);
    d.SetFillColor(0x102030);
    d.SetStrokeColor(0xABCDEF);
    // One path serves both paints, the fill first so that the stroke lies over it. The path isn't
    // written a second time.
    d.FillAndStroke();
  });
  EXPECT_EQ(page, kHead +
                      "ctx.beginPath();ctx.moveTo(12.346,7.5);ctx.lineTo(100,0);ctx.bezierCurveTo(1,2,3,4,5,6);"
                      "ctx.quadraticCurveTo(8,9,10,11);ctx.fillStyle = \"#302010\";ctx.fill();"
                      "ctx.strokeStyle = \"#EFCDAB\";ctx.stroke();" +
                      Tail(612, 792));
}

TEST(HTMLCanvasBackEnd, EvenOddFillsNameTheirRule) {
  const std::string page = Page([](TPDFVantrel& d) {
    // Rule 2 adds the "evenodd" argument. The tests that set no rule expect a plain fill(), and an
    // unset colour is black.
    d.SetFillRule(2);
    d.NewPath();
    d.MoveTo(1, 2);
    d.Fill();
  });
  EXPECT_EQ(page, kHead + "ctx.beginPath();ctx.moveTo(1,2);ctx.fillStyle = \"#000000\";ctx.fill(\"evenodd\");" +
                      Tail(612, 792));
}

TEST(HTMLCanvasBackEnd, PagesWithoutPathsAndPathsNoNumberHolds) {
  EXPECT_EQ(Page([](TPDFVantrel&) {}, 10, 20), kHead + Tail(10, 20));
  const std::string page = Page([](TPDFVantrel& d) {
    d.NewPath();
    d.MoveTo(0, 0);
    // One coordinate out of range drops the whole path, with its beginPath, its valid moveTo, its
    // colour and its paint.
    d.LineTo(1e300, 0);
    d.Fill();
    d.NewPath();
    d.MoveTo(std::numeric_limits<double>::quiet_NaN(), 0);
    d.Stroke();
    // A dropped path must not affect its successor, so this one is expected complete.
    d.NewPath();
    d.MoveTo(1, 1);
    d.Stroke();
  });
  EXPECT_EQ(page,
            kHead + "ctx.beginPath();ctx.moveTo(1,1);ctx.strokeStyle = \"#000000\";ctx.stroke();" + Tail(612, 792));
}

TEST(HTMLCanvasBackEnd, TheRendererWritesFormatNine) {
  TPDFDocument doc;
  // The rectangle spans y 10 to 20 upwards from the bottom of a page 200 high, so it lands at 200
  // - 10 = 190 and 200 - 20 = 180. The q, cm and Do operators leave nothing in the output.
  ASSERT_EQ(doctest::LoadBytes(doc, rendertest::PageFile("1 0 0 rg 10 10 10 10 re f q 1 0 0 1 0 0 cm /Im Do Q")), 0);
  platform::TMemoryStream out;
  std::string error;
  ASSERT_TRUE(doc.PageTree->RenderPageToStream(1, 9, {}, 2, error, out, TGDIPlusSettings(), 75, 72)) << error;
  EXPECT_EQ(out.AsString(), kHead +
                                "ctx.beginPath();ctx.moveTo(10,190);ctx.lineTo(20,190);ctx.lineTo(20,180);"
                                "ctx.lineTo(10,180);ctx.closePath();ctx.fillStyle = \"#FF0000\";ctx.fill();" +
                                Tail(200, 200));
}

}  // namespace
}  // namespace engine
