// Page set-up: sizes, rotations and transformations for every box and output kind that needs no
// drawing back end, and the renderer's small services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/Renderer.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/graphics/Graphics.h"
#include "tests/engine/render/RenderTestFiles.h"

namespace engine {
namespace {

using rendertest::PageFile;
using rendertest::TraceFile;

// Absolute tolerance of 1e-9, because entries such as 96.5 / 72 have no exact binary value. The
// six checks are non-fatal, so one run shows each coefficient that is off, which tells a wrong
// scale from a wrong offset.
void ExpectMatrix(const TPDFMatrix& m, const TPDFMatrix& e) {
  EXPECT_NEAR(m.a, e.a, 1e-9);
  EXPECT_NEAR(m.b, e.b, 1e-9);
  EXPECT_NEAR(m.c, e.c, 1e-9);
  EXPECT_NEAR(m.d, e.d, 1e-9);
  EXPECT_NEAR(m.e, e.e, 1e-9);
  EXPECT_NEAR(m.f, e.f, 1e-9);
}

// A matrix {a, b, c, d, e, f} sends (x, y) to (a*x + c*y + e, b*x + d*y + f). For Rotate -90 on a
// 200 x 100 box, {0, -1, -1, 0, 100, 200} sends the origin to (100, 200), the bottom right pixel
// corner. At 96.5 dpi, 100 points are 134.03 pixels: kind 0 gives 135 and kind 1 gives 134, and
// the vertical offset f is that whole pixel height, not 134.03. Kinds 3 and 6 ignore the dpi:
// 595.3 x 841.9 gives 596 x 843, the nearest whole number plus one.
TEST(RendererSetupTest, PageTable) {
  const struct {
    const char* name;
    std::string page;
    double dpi;
    int kind;
    int box;
    int32_t width, height, rotation;
    TPDFMatrix matrix;
  } cases[] = {
      {"letter at 72 dpi", "/MediaBox [0 0 612 792]", 72, 0, 2, 612, 792, 0, {1, 0, 0, -1, 0, 792}},
      {"rounding up at 96.5 dpi",
       "/MediaBox [0 0 100 100]",
       96.5,
       0,
       2,
       135,
       135,
       0,
       {96.5 / 72, 0, 0, -96.5 / 72, 0, 135}},
      {"Rotate -90 is 270", "/MediaBox [0 0 200 100] /Rotate -90", 72, 0, 2, 100, 200, 270, {0, -1, -1, 0, 100, 200}},
      {"Rotate 45 is 0", "/MediaBox [0 0 200 100] /Rotate 45", 72, 0, 2, 200, 100, 0, {1, 0, 0, -1, 0, 100}},
      {"Rotate 450 is 90", "/MediaBox [0 0 200 100] /Rotate 450", 72, 0, 2, 100, 200, 90, {0, 1, 1, 0, 0, 0}},
      {"Rotate 180", "/MediaBox [0 0 200 100] /Rotate 180", 72, 0, 2, 200, 100, 180, {-1, 0, 0, 1, 200, 0}},
      {"CropBox beyond MediaBox",
       "/MediaBox [0 0 200 200] /CropBox [-50 -50 100 300]",
       72,
       0,
       2,
       100,
       200,
       0,
       {1, 0, 0, -1, 0, 200}},
      {"box origin moved",
       "/MediaBox [0 0 200 200] /CropBox [10 20 110 220]",
       72,
       0,
       2,
       100,
       180,
       0,
       {1, 0, 0, -1, -10, 200}},
      {"MediaBox chosen",
       "/MediaBox [0 0 200 200] /CropBox [10 20 110 220]",
       72,
       0,
       1,
       200,
       200,
       0,
       {1, 0, 0, -1, 0, 200}},
      {"TrimBox falls back to CropBox",
       "/MediaBox [0 0 200 200] /CropBox [0 0 50 60]",
       72,
       0,
       4,
       50,
       60,
       0,
       {1, 0, 0, -1, 0, 60}},
      {"box index outside 1..5 means CropBox",
       "/MediaBox [0 0 200 200] /CropBox [0 0 50 60]",
       72,
       0,
       9,
       50,
       60,
       0,
       {1, 0, 0, -1, 0, 60}},
      {"no box", "/MediaBox 5", 72, 0, 2, 612, 792, 0, {1, 0, 0, -1, 0, 792}},
      {"box with a name in it", "/MediaBox [0 0 /W 100]", 72, 0, 2, 612, 792, 0, {1, 0, 0, -1, 0, 792}},
      // Boxes and rotation follow the page tree's read-only rule: a box spanning no area, or not
      // exactly four numbers, counts as missing; a CropBox that misses the MediaBox falls back to it;
      // a Rotate that is no multiple of 90 reads as 0, as pdfinfo and pdftoppm read it.
      {"zero width counts as missing", "/MediaBox [10 0 10 100]", 72, 0, 2, 612, 792, 0, {1, 0, 0, -1, 0, 792}},
      {"five numbers count as missing", "/MediaBox [0 0 200 100 7]", 72, 0, 2, 612, 792, 0, {1, 0, 0, -1, 0, 792}},
      {"CropBox outside the MediaBox",
       "/MediaBox [0 0 200 100] /CropBox [300 300 400 400]",
       72,
       0,
       2,
       200,
       100,
       0,
       {1, 0, 0, -1, 0, 100}},
      {"Rotate 100 is 0", "/MediaBox [0 0 200 100] /Rotate 100", 72, 0, 2, 200, 100, 0, {1, 0, 0, -1, 0, 100}},
      {"Rotate -270 is 90", "/MediaBox [0 0 200 100] /Rotate -270", 72, 0, 2, 100, 200, 90, {0, 1, 1, 0, 0, 0}},
      {"reversed corners", "/MediaBox [200 100 0 0]", 72, 0, 2, 200, 100, 0, {1, 0, 0, -1, 0, 100}},
      {"EPS in user space", "/MediaBox [0 0 595.3 841.9]", 300, 3, 2, 596, 843, 0, {1, 0, 0, 1, 0, 0}},
      {"image list in user space", "/MediaBox [0 0 100 50]", 300, 6, 2, 101, 51, 0, {1, 0, 0, 1, 0, 0}},
      {"WMF without the correction",
       "/MediaBox [0 0 100 100]",
       96.5,
       1,
       2,
       134,
       134,
       0,
       {96.5 / 72, 0, 0, -96.5 / 72, 0, 134}},
      {"drawing on a DC offset", "/MediaBox [0 0 100 100]", 72, 8, 2, 100, 100, 0, {1, 0, 0, -1, 0, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The content is empty, so the case turns on page set-up alone. The set-up callback runs
    // before Render, which is when kind and box index must be in place.
    const rendertest::TTrace t = TraceFile(PageFile("", c.page), c.dpi, [&](TPDFRenderer& r) {
      r.OutputKind = static_cast<TPDFOutputKind>(c.kind);
      r.PageBoxIndex = c.box;
    });
    // Malformed boxes and odd rotations are no errors either: they fall back to a default and the
    // page still renders.
    EXPECT_EQ(t.Error, "");
    EXPECT_EQ(t.Width, c.width);
    EXPECT_EQ(t.Height, c.height);
    EXPECT_EQ(t.Rotation, c.rotation);
    ExpectMatrix(t.Matrix, c.matrix);
  }
}

// With Rotate 90 the matrix swaps the axes: (0, 100) becomes (100, 0) and (200, 0) becomes (0,
// 200). The path is never painted, so the trace holds just its construction, with coordinates
// already in device pixels.
TEST(RendererSetupTest, RotationMapsTheCorners) {
  // Step by step: (x, y) - origin, rotated within the unrotated W x H, then scaled with y downward.
  const std::string page = "/MediaBox [0 0 200 100] /Rotate 90";
  const rendertest::TTrace t = TraceFile(PageFile("0 0 m 0 100 l 200 0 l", page));
  EXPECT_EQ(rendertest::Joined(t.Calls),
            "{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":0,\"y\":0}\n{\"op\":\"LineTo\",\"x\":100,\"y\":0}\n"
            "{\"op\":\"LineTo\",\"x\":0,\"y\":200}\n");
}

// Written object by object because PageFile puts a Parent, and a MediaBox by default, into the
// page, and this case needs both absent.
TEST(RendererSetupTest, BoxesComeFromThePageTree) {
  // The page holds no box and no Parent: only its tree knows the root's MediaBox.
  xreftest::TPdfBuilder B("%PDF-1.5\n");
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] >>");
  B.Obj(3, "<< /Type /Page /Contents 4 0 R /CropBox [10 10 100 5000] >>");
  B.Obj(4, doctest::StreamBody(""));
  const std::string file = doctest::Finish(B);
  // The CropBox is cut to the tree's 300 x 400 MediaBox: 10..100 wide is 90, and 10..400 high is
  // 390.
  const rendertest::TTrace withTree = TraceFile(file);
  EXPECT_EQ(withTree.Width, 90);
  EXPECT_EQ(withTree.Height, 390);
  // TraceFile sets PageTree before it calls the set-up, so clearing it here takes effect. The
  // height is then 792 - 10 = 782.
  const rendertest::TTrace alone = TraceFile(file, 72, [](TPDFRenderer& r) { r.PageTree = nullptr; });
  EXPECT_EQ(alone.Width, 90);
  EXPECT_EQ(alone.Height, 782);  // cut to the 612 x 792 default instead

  // Every box the renderer reads is the one the tree's accessor gives.
  TPDFDocument doc;
  ASSERT_EQ(doctest::LoadBytes(doc, file), 0);
  TPDFRenderer r;
  r.Page = doc.PageTree->FindPage(1);
  r.PageTree = doc.PageTree.get();
  // The file has no BleedBox, TrimBox or ArtBox, so these names compare the fallbacks as well as
  // the boxes that are present.
  for (const char* name : {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"}) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_TRUE(r.GetPageBox(name, x1, y1, x2, y2));
    const TPDFPageRect box = doc.PageTree->GetPageBoxRect(r.Page, name);
    // The corners come out in the order left, bottom, right, top. Exact equality is meant: both
    // sides must give the same numbers, not merely close ones.
    EXPECT_EQ(x1, box.Left) << name;
    EXPECT_EQ(y1, box.Bottom) << name;
    EXPECT_EQ(x2, box.Right) << name;
    EXPECT_EQ(y2, box.Top) << name;
  }
  // Without a page there is nothing to read a box from, and the call reports that by its result
  // instead of handing out the default size.
  TPDFRenderer none;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  EXPECT_FALSE(none.GetPageBox("MediaBox", x1, y1, x2, y2));
}

// A page over MaxRenderPixels is rendered at a lower resolution instead of being refused. 14400
// points at 300 dpi would be 60000 pixels a side, 3.6 billion in all, against a limit of 2^26 =
// 67108864.
TEST(RendererSetupTest, HugePagesLowerTheResolution) {
  const struct {
    std::string box;
    double dpi;
    int64_t limit;
  } cases[] = {
      {"/MediaBox [0 0 14400 14400]", 300, int64_t(1) << 26},
      {"/MediaBox [0 0 1000000000 1000000000]", 72, int64_t(1) << 26},
      {"/MediaBox [0 0 1000000000 1]", 72, int64_t(1) << 26},
      {"/MediaBox [0 0 612 792]", 300, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    // Declared inside the loop so that each case changes the limit within its own scope. The check
    // after the loop depends on this: 8192 x 8192 would not fit the 100000 of the last case.
    TScopedEngineLimits limits;
    EngineLimits().MaxRenderPixels = c.limit;
    const rendertest::TTrace t = TraceFile(PageFile("0 0 m 1 1 l S", c.box), c.dpi);
    EXPECT_LT(t.Resolution, c.dpi);
    // The page of 1000000000 x 1 points is the hard one: scaling its width down must not round its
    // height to 0.
    EXPECT_GE(t.Width, 1);
    EXPECT_GE(t.Height, 1);
    // Widened before multiplying, since a product of two 32-bit sizes could overflow and slip
    // under the limit.
    EXPECT_LE(int64_t(t.Width) * t.Height, c.limit);
    // The matrix is built with the resolution used.
    EXPECT_NEAR(t.Matrix.a, t.Resolution / 72, 1e-12);
  }
  // 8192 x 8192 is exactly 2^26, so the lowered resolution uses the whole allowance: 200 inches a
  // side at 40.96 dpi.
  const rendertest::TTrace fits = TraceFile(PageFile("", "/MediaBox [0 0 14400 14400]"), 300);
  EXPECT_EQ(fits.Width, 8192);
  EXPECT_EQ(fits.Height, 8192);
}

// The content has a stroke, so a kind that got as far as drawing would leave calls in the trace.
// An error text together with an empty trace shows that the refusal comes before the first device
// call.
TEST(RendererSetupTest, OutputKindsThatCannotDraw) {
  for (int kind : {4, 12, 13, 14, 15, 16}) {
    const rendertest::TTrace t = TraceFile(PageFile("0 0 m 1 1 l S"), 72,
                                           [&](TPDFRenderer& r) { r.OutputKind = static_cast<TPDFOutputKind>(kind); });
    EXPECT_NE(t.Error, "") << kind;
    EXPECT_TRUE(t.Calls.empty()) << kind;
  }
}

// Kind 13 was refused in the test above, where no library path was given; with one set it draws,
// here into the recording device. The device first gets an identity matrix and the 200 x 200 page
// clip, then the page matrix. The content's cm is multiplied into that, giving [2,0,0,-2,0,200],
// while the point stays (5, 5) in user space instead of becoming (10, 190), and the line width
// stays 1.
TEST(RendererSetupTest, MatrixDevicesGetThePageClipAndUserSpace) {
  const rendertest::TTrace t = TraceFile(PageFile("2 0 0 2 0 0 cm 5 5 m S"), 72, [](TPDFRenderer& r) {
    r.OutputKind = 13;
    r.NPLRLibraryPath = u"/nowhere/libnplr.so";
  });
  EXPECT_EQ(
      rendertest::Joined(t.Calls),
      "{\"op\":\"SetMatrix\",\"matrix\":[1,0,0,1,0,0]}\n{\"op\":\"SetPageMatrix\",\"matrix\":[1,0,0,1,0,0]}\n"
      "{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":0,\"y\":0}\n{\"op\":\"LineTo\",\"x\":0,\"y\":200}\n"
      "{\"op\":\"LineTo\",\"x\":200,\"y\":200}\n{\"op\":\"LineTo\",\"x\":200,\"y\":0}\n{\"op\":\"ClosePath\"}\n"
      "{\"op\":\"SetClip\",\"rule\":1}\n{\"op\":\"EndPath\"}\n"
      "{\"op\":\"SetMatrix\",\"matrix\":[1,0,0,-1,0,200]}\n{\"op\":\"SetPageMatrix\",\"matrix\":[1,0,0,-1,0,200]}\n"
      "{\"op\":\"SetMatrix\",\"matrix\":[1,0,0,-1,0,200]}\n{\"op\":\"SetMatrix\",\"matrix\":[2,0,0,-2,0,200]}\n"
      "{\"op\":\"NewPath\"}\n{\"op\":\"MoveTo\",\"x\":5,\"y\":5}\n" +
          rendertest::StrokeLine() + "\n");
}

// Page and node name each other as Parent and neither has a MediaBox, so a search for an inherited
// one must notice the loop, end, and settle on 612 x 792 without an error.
TEST(RendererSetupTest, ParentLoopAndMissingPage) {
  TPDFStructure arena;
  TPDFDictionary* page = arena.NewDictionary();
  TPDFDictionary* node = arena.NewDictionary();
  page->SetValue("Parent", node);
  node->SetValue("Parent", page);
  TPDFRenderer r;
  r.Page = page;
  r.Resolution = 72;
  r.Render();
  EXPECT_EQ(r.PixelWidth, 612);
  EXPECT_EQ(r.PixelHeight, 792);
  EXPECT_EQ(r.ErrorText, "");
  // The loop is opened while both dictionaries are still alive, before arena is destroyed at the
  // end of the test.
  page->RemoveKey("Parent");
  node->RemoveKey("Parent");

  TPDFRenderer none;
  none.Render();
  EXPECT_EQ(none.PixelWidth, 9);  // resolution 0 reads as 1 dpi: 612 points are 8.5 pixels, rounded up
  // 792 / 72 is exactly 11, so rounding up adds nothing here.
  EXPECT_EQ(none.PixelHeight, 11);
  EXPECT_EQ(none.Resolution, 1);
}

// TraceFile loads the document anew on each call, so loading overlaps between the threads as well
// as rendering. The pages differ in rotation, colours, dash and clip, so state leaking from one to
// the other would change the calls.
TEST(RendererTest, TwoDocumentsOnTwoThreads) {
  // Renderers share nothing: two documents rendered at once trace as they do alone.
  const std::string a = PageFile("1 0 0 rg 0 0 10 10 re f q 2 w 0 0 m 5 5 l S Q", "/Rotate 90");
  const std::string b = PageFile("[2 1] 0 d 0 0 1 RG 3 3 m 9 9 l S /X BMC 0 0 1 1 re W n EMC");
  const rendertest::TTrace aloneA = TraceFile(a), aloneB = TraceFile(b);
  // Each thread writes its own array, and the main thread reads them after both joins, so no lock
  // is needed. Twenty rounds give the threads more chances to overlap.
  rendertest::TTrace tracesA[20], tracesB[20];
  std::thread ta([&] {
    for (auto& t : tracesA) t = TraceFile(a);
  });
  std::thread tb([&] {
    for (auto& t : tracesB) t = TraceFile(b);
  });
  ta.join();
  tb.join();
  for (const auto& t : tracesA) EXPECT_EQ(t.Calls, aloneA.Calls);
  for (const auto& t : tracesB) EXPECT_EQ(t.Calls, aloneB.Calls);
}

TEST(RendererTest, Handles) {
  TPDFRenderer r;
  int a = 0, b = 0;
  // Null gets handle 0 and uses up no slot: the first real object still gets 0x58000000.
  // Registering a pointer again returns its earlier handle instead of adding an entry.
  EXPECT_EQ(r.RegisterObject(nullptr), 0);
  EXPECT_EQ(r.RegisterObject(&a), 0x58000000);
  EXPECT_EQ(r.RegisterObject(&b), 0x58000001);
  EXPECT_EQ(r.RegisterObject(&a), 0x58000000);
  EXPECT_EQ(r.HandleToObject(0x58000000), &a);
  EXPECT_EQ(r.HandleToObject(0x58000001), &b);
  EXPECT_EQ(r.HandleToObject(0x58000002), nullptr);  // $58000000 + Count
  EXPECT_EQ(r.HandleToObject(5), nullptr);
  // This is the base value with one high bit cleared. The handle has to be compared as a whole, or
  // it would be taken for the first slot.
  EXPECT_EQ(r.HandleToObject(0x18000000), nullptr);
  EXPECT_EQ(r.HandleToObject(-1), nullptr);
  // Three decimals and a trailing space. Values too large are held at 9e18, which still fits a
  // signed 64-bit integer, and NaN becomes 0, so the text is a plain number without an exponent.
  EXPECT_EQ(TPDFRenderer::FormatCoordinate(12.3456), "12.346 ");
  EXPECT_EQ(TPDFRenderer::FormatCoordinate(1e300), "9000000000000000000 ");
  EXPECT_EQ(TPDFRenderer::FormatCoordinate(NAN), "0 ");
}

}  // namespace
}  // namespace engine

// ---------------------------------------------------------------- drawing on the bitmap and on DCs

namespace engine {
namespace {

// Page 1 of File rendered by the renderer's own device; Setup may change the renderer first.
struct TDrawn {
  // Stays empty when the file does not load or when the page is drawn on a target DC.
  platform::TBitmap Bitmap;
  std::string Error;
  int32_t Width = 0, Height = 0;
};

// Unlike TraceFile this sets no DeviceFactory and no PageTree, so real pixels are drawn and the
// page box is found without the tree.
TDrawn Draw(const std::string& File, double Dpi, const std::function<void(TPDFRenderer&)>& Setup = nullptr) {
  TDrawn d;
  TPDFDocument doc;
  if (doctest::LoadBytes(doc, File) != 0) {
    d.Error = "not loaded";
    return d;
  }
  TPDFRenderer r;
  r.Page = doc.PageTree->FindPage(1);
  r.Resolution = Dpi;
  if (Setup) Setup(r);
  r.Render();
  // Checked here so that each test drawing through this helper also proves that locks on the
  // canvas were given back, after hostile content too.
  EXPECT_EQ(r.WorkBitmap->Canvas().LockCount(), 0);
  d.Bitmap = *r.WorkBitmap;
  d.Error = r.ErrorText;
  d.Width = r.PixelWidth;
  d.Height = r.PixelHeight;
  return d;
}

const platform::TColor kBlue = platform::RGB(0, 0, 255);

TEST(RendererBitmapTest, KindZeroDrawsTheWorkBitmapOnTwentyFourBits) {
  // A blue rectangle 20..60 x 30..80 in user space: rows 120..170 from the top of a 200-pixel page.
  const std::string file = PageFile("0 0 1 rg 20 30 40 50 re f");
  for (bool gdiplus : {true, false}) {
    SCOPED_TRACE(gdiplus ? "GDI+" : "GDI");
    const TDrawn d = Draw(file, 72, [&](TPDFRenderer& r) { r.Settings.UseGDIPlus = gdiplus; });
    EXPECT_EQ(d.Error, "");
    // Fatal, unlike the colour checks, because the pixel positions below make sense on a 200 x 200
    // bitmap alone.
    ASSERT_EQ(d.Bitmap.Width(), 200);
    ASSERT_EQ(d.Bitmap.Height(), 200);
    EXPECT_EQ(d.Bitmap.PixelFormat(), platform::TPixelFormat::pf24bit);
    EXPECT_EQ(d.Bitmap.GetPixel(5, 5), platform::clWhite);
    EXPECT_EQ(d.Bitmap.GetPixel(199, 199), platform::clWhite);
    EXPECT_EQ(d.Bitmap.GetPixel(40, 145), kBlue);
    // This point and (58, 168) lie just inside opposite corners, clear of blended edges. Were the
    // y axis not flipped, the rectangle would cover rows 30..80 and these points would be white.
    EXPECT_EQ(d.Bitmap.GetPixel(21, 121), kBlue);
    EXPECT_EQ(d.Bitmap.GetPixel(58, 168), kBlue);
    EXPECT_EQ(d.Bitmap.GetPixel(40, 110), platform::clWhite);
    EXPECT_EQ(d.Bitmap.GetPixel(70, 145), platform::clWhite);
  }
}

TEST(RendererBitmapTest, KindEightOnADibEqualsKindZeroAtTheTarget) {
  // The page (rotated, with shapes that leave it) drawn at (TargetX, TargetY) of a larger grey DIB:
  // inside the page's rectangle the pixels are kind 0's, outside the DIB keeps its own.
  const std::string file = PageFile(
      "0 0 1 rg -20 -20 90 60 re f 1 0 0 RG 7 w 1 J [9 4] 0 d 10 10 m 250 190 l S 0 1 0 rg 150 150 80 0 360 re f",
      "/MediaBox [0 0 200 160] /Rotate 90");
  // Rotation swaps the sides: 160 points at 100 dpi are 222.2 pixels, so 223 wide, and 200 points
  // are 277.8, so 278 high. With the largest offsets below the page still fits the 300 x 320 DIB.
  const TDrawn reference = Draw(file, 100);
  ASSERT_EQ(reference.Bitmap.Width(), 223);
  ASSERT_EQ(reference.Bitmap.Height(), 278);
  const struct {
    bool bottomUp, clear;
    int32_t x, y;
  } cases[] = {{false, true, 17, 9}, {true, true, 40, 3}, {false, false, 0, 0}, {true, false, 31, 22}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bottomUp) + " " + std::to_string(c.clear));
    namespace gdi = platform::gdi;
    const int32_t w = 300, h = 320;
    const gdi::HDC dc = gdi::CreateCompatibleDC(0);
    gdi::BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down, with its first row in memory at the top; a
    // positive one stores the bottom row first.
    info.bmiHeader.biHeight = c.bottomUp ? h : -h;
    info.bmiHeader.biBitCount = 32;
    uint8_t* bits = nullptr;
    const gdi::HBITMAP dib = gdi::CreateDIBSection(dc, &info, 0, reinterpret_cast<void**>(&bits), 0, 0);
    ASSERT_NE(dib, 0);
    std::memset(bits, 0x80, size_t(w) * h * 4);
    gdi::SelectObject(dc, dib);
    const TDrawn d = Draw(file, 100, [&](TPDFRenderer& r) {
      r.OutputKind = 8;
      r.TargetDC = dc;
      r.TargetX = c.x;
      r.TargetY = c.y;
      r.ClearTarget = c.clear;
    });
    EXPECT_EQ(d.Error, "");
    // Kind 8 draws straight on the target DC, so the work bitmap is left without pixels.
    EXPECT_TRUE(d.Bitmap.Empty());
    auto pixel = [&](int32_t x, int32_t y) {
      // Turns a position counted from the top into a memory offset for either row order. Pixels
      // are four bytes stored blue, green, red, so rows need no padding and the channels are read
      // in reverse.
      const uint8_t* p = bits + size_t(c.bottomUp ? h - 1 - y : y) * w * 4 + size_t(x) * 4;
      return platform::RGB(p[2], p[1], p[0]);
    };
    // cairo may round an edge's coverage one step apart once the page is moved: channels within 2.
    auto near = [](platform::TColor a, platform::TColor b) {
      for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
      return true;
    };
    const platform::TColor greyColour = platform::RGB(0x80, 0x80, 0x80);
    // The three colours the page paints. A reference pixel equal to one of them is fully covered,
    // so it does not depend on what lies underneath.
    const platform::TColor pure[] = {kBlue, platform::RGB(255, 0, 0), platform::RGB(0, 255, 0)};
    int64_t differ = 0, outside = 0, grey = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const int32_t px = x - c.x, py = y - c.y;
        const bool in = px >= 0 && py >= 0 && px < reference.Bitmap.Width() && py < reference.Bitmap.Height();
        if (!in) {
          // The comparison adds 0 or 1, so this counts pixels changed outside the page. No
          // tolerance applies, as nothing may be drawn there.
          outside += pixel(x, y) != greyColour;
          continue;
        }
        const platform::TColor ref = reference.Bitmap.GetPixel(px, py);
        // With ClearTarget all page pixels are compared. Without it, painted pixels must match the
        // reference and white ones must still be the grey; blended edge pixels match neither
        // branch and are skipped.
        if (c.clear || std::find(std::begin(pure), std::end(pure), ref) != std::end(pure))
          differ += !near(pixel(x, y), ref);
        else if (ref == platform::clWhite)
          grey += pixel(x, y) != greyColour;
      }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(outside, 0);
    // Without ClearTarget the page's white is not painted: the DIB's grey shows through (edges
    // blend with it, so only fully covered pixels are compared there).
    EXPECT_EQ(grey, 0);
    // The DC goes first because GDI does not delete a bitmap that is still selected into one. The
    // bits belong to the DIB and must not be read after this.
    gdi::DeleteDC(dc);
    gdi::DeleteObject(dib);
  }
}

TEST(RendererBitmapTest, HostileContentEndsCleanlyOnTheBitmap) {
  std::string many;
  // Each round saves, clips and restores, so the nesting never gets deeper than one level, but
  // 20000 clips have to be set and undone before the last rectangle.
  for (int i = 0; i < 20000; ++i) many += "q 0 0 100 100 re W n Q\n";
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"clips saved and restored", many + "0 0 1 rg 10 10 20 20 re f"},
      // PDF numbers have no exponents: these are written out.
      {"huge coordinates",
       "1 0 0 RG 4 w 0 100 m 1000000000 100 l S 0 0 1 rg 10 10 m 1000000000 10 l 1000000000 -1000000000 l f "
       "-1000000000 -1000000000 2000000000 2000000000 re W n 0 0 1 rg 10 10 20 20 re f"},
      {"huge matrix",
       "1000000000 0 0 1000000000 0 0 cm 1 0 0 rg 0 0 1 1 re f 0.000000001 0 0 0.000000001 0 0 cm "
       "0 0 1 rg 10 10 20 20 re f"},
      {"unmatched restores", "Q Q Q 0 0 1 rg 10 10 20 20 re f Q"},
  };
  // In the huge matrix case the two scales cancel out, and the first rectangle has already turned
  // the page red, so the blue must be painted over it at its normal size.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TDrawn d = Draw(PageFile(c.content), 72);
    // The last rectangle covers columns 10..30 and rows 170..190, which puts (20, 180) at its
    // centre.
    ASSERT_EQ(d.Bitmap.Width(), 200);
    // Whatever came before, the last rectangle is drawn where it belongs.
    EXPECT_EQ(d.Bitmap.GetPixel(20, 180), kBlue);
    // Matched by the text of the name: if the case is renamed in the table, this must follow, or
    // both checks are silently left out.
    if (std::string(c.name) == "huge coordinates") {
      // Row 195 is about 5 points above the page bottom. At x = 150 the triangle reaches from
      // about -130 up to 10, so the point is well inside.
      EXPECT_EQ(d.Bitmap.GetPixel(150, 195), kBlue);  // inside the far-reaching triangle
      EXPECT_EQ(d.Bitmap.GetPixel(100, 100), platform::RGB(255, 0, 0)) << "the far-reaching line";
    }
  }
}

}  // namespace
}  // namespace engine
