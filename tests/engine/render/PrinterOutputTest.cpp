// Pages printed on the virtual printer: output kind 4 (placement by scaling and turning) and kind
// 14 (transparent areas left to a raster pass through the native library's recording double).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "platform/gdi/drawing/Blits.h"
#include "platform/gdi/drawing/Printer.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StrUtils.h"
#include "tests/engine/render/RenderTestFiles.h"
#include "tests/engine/render/devices/NativeLog.h"
#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

namespace gdi = platform::gdi;

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0x0000FF, kGreen = 0x00FF00;

struct TPrint {
  TPrint(const std::string& File, const gdi::TPrinterMode& Mode, uint8_t Kind = 4, uint8_t Scaling = 0,
         bool AutoRotate = false)
      : Printer(Mode) {
    EXPECT_EQ(doctest::LoadBytes(Doc, File), 0);
    Target.Printer = &Printer;
    InitGDIPlusSettings(R.Settings);
    R.Page = Doc.PageTree->FindPage(1);
    R.PageTree = Doc.PageTree.get();
    R.Resolution = Mode.Resolution;
    R.OutputKind = Kind;
    R.PrintTarget = &Target;
    R.PrintScaling = Scaling;
    R.PrintAutoRotate = AutoRotate;
    R.SetNPLROptions(platform::Utf8ToUtf16(qmtest::paths::kNPLRDouble), 0, false, 0, 0);
    Printer.BeginDoc();
    R.Render();
  }
  uint32_t Pixel(int X, int Y) { return Printer.Pages().back()->GetPixel(X, Y) & 0xFFFFFF; }
  TPDFDocument Doc;
  gdi::TPrinter Printer;
  TPDFPrintTarget Target;
  TPDFRenderer R;
};

gdi::TPrinterMode Paper(int32_t W, int32_t H, int32_t OffsetX = 0, int32_t OffsetY = 0) {
  gdi::TPrinterMode m;
  m.Resolution = 72;
  m.PaperWidth = W;
  m.PaperHeight = H;
  m.OffsetX = OffsetX;
  m.OffsetY = OffsetY;
  return m;
}

TEST(PrinterOutput, NoPrinterNoPage) {
  for (uint8_t kind : {4, 14}) {
    TPDFDocument doc;
    ASSERT_EQ(doctest::LoadBytes(doc, rendertest::PageFile("0 g 0 0 10 10 re f")), 0);
    TPDFRenderer r;
    r.Page = doc.PageTree->FindPage(1);
    r.OutputKind = kind;
    r.SetNPLROptions(u"x", 0, false, 0, 0);
    r.Render();
    EXPECT_NE(r.ErrorText.find("needs a printer target"), std::string::npos);
  }
}

TEST(PrinterOutput, ScalingAndTurningPlaceThePage) {
  // A landscape page of 200 x 100 points with a red 20-point square in its lower-left corner, on
  // portrait paper of 100 x 200 pixels at 72 dpi whose printable area begins at (10, 20).
  const std::string file = rendertest::PageFile("1 0 0 rg 0 0 20 20 re f", "/MediaBox [0 0 200 100]");
  struct TCase {
    const char* Name;
    uint8_t Scaling;
    bool Turn;
    int RedX, RedY, WhiteX, WhiteY;
  } cases[] = {
      // Unscaled at the paper's corner: the square spans paper rows 80..100, printable 60..80.
      {"unscaled", 0, false, 5, 70, 15, 70},
      // Fitted into the 80 x 160 printable pixels: scale 0.4, the square is 8 pixels in rows 32..40.
      {"fit", 1, false, 4, 36, 12, 36},
      {"fit, never enlarge", 2, false, 4, 36, 4, 44},
      // Turned to portrait and fitted (scale 0.8): the square lands in the top-left corner.
      {"turned", 1, true, 8, 8, 8, 20},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPrint p(file, Paper(100, 200, 10, 20), 4, c.Scaling, c.Turn);
    EXPECT_EQ(p.R.ErrorText, "");
    EXPECT_EQ(p.R.PixelWidth, 80);
    EXPECT_EQ(p.R.PixelHeight, 160);
    EXPECT_EQ(p.Pixel(c.RedX, c.RedY), kRed);
    EXPECT_EQ(p.Pixel(c.WhiteX, c.WhiteY), kWhite);
  }
  // A small page is not enlarged by scaling 2 and is by scaling 1.
  const std::string small = rendertest::PageFile("1 0 0 rg 0 0 10 10 re f", "/MediaBox [0 0 20 20]");
  TPrint never(small, Paper(100, 200), 4, 2);
  EXPECT_EQ(never.Pixel(5, 15), kRed);
  EXPECT_EQ(never.Pixel(15, 15), kWhite);
  TPrint enlarged(small, Paper(100, 200), 4, 1);
  EXPECT_EQ(enlarged.Pixel(45, 55), kRed);
}

qmtest::RgbImage Rgb(const platform::TBitmap& B) {
  qmtest::RgbImage image(B.Width(), B.Height());
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const platform::TColor c = B.GetPixel(x, y);
      image.Set(x, y, uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16));
    }
  return image;
}

TEST(PrinterOutput, UnscaledPrintEqualsTheRenderingAtThePrintersResolution) {
  for (const char* name : {"basic/cups-default-testpage.pdf", "basic/pdfjs-tracemonkey.pdf"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = qmtest::CorpusDir() / "pdf" / name;
    if (!std::filesystem::exists(path)) QM_SKIP_CORPUS("no " + path.filename().string());
    const std::string bytes = qmtest::ReadFile(path);
    TPDFDocument doc;
    ASSERT_EQ(doctest::LoadBytes(doc, bytes), 0);
    TGDIPlusSettings settings;
    InitGDIPlusSettings(settings);
    std::unique_ptr<TPDFRenderer> page = doc.PageTree->RenderPage(1, 0, {}, 2, settings, 100, u"");
    // Paper of the page's own size at 100 dpi.
    gdi::TPrinterMode m = Paper(page->PixelWidth, page->PixelHeight);
    m.Resolution = 100;
    TPrint printed(bytes, m);
    const qmtest::FidelityResult f =
        qmtest::CompareRenderings(Rgb(*printed.Printer.Pages().back()), Rgb(*page->WorkBitmap));
    EXPECT_TRUE(f.passes) << f.share << " " << f.why;
  }
}

// A half-transparent red square, an opaque square inside it and an opaque green one apart.
const char* const kTransparentPage =
    "/GS1 gs 1 0 0 rg 10 10 50 50 re f /GS0 gs 0 0 1 rg 20 20 10 10 re f 0 1 0 rg 120 120 30 30 re f";
const char* const kStates = "/Resources << /ExtGState << /GS1 << /ca 0.5 >> /GS0 << /ca 1 >> >> >>";

TEST(PrinterOutput, FlatteningLeavesTransparentAreasToTheRasterPass) {
  qmtest::TNativeLog log;
  TPrint p(rendertest::PageFile(kTransparentPage, kStates), Paper(200, 200), 14);
  EXPECT_EQ(p.R.ErrorText, "");
  // One region around the transparent square (its path's bounds widened by the line width).
  ASSERT_EQ(p.R.TransparentRegions.Regions.size(), 1u);
  const TPDFRegion g = p.R.TransparentRegions.Regions[0];
  EXPECT_LE(g.Left, 10);
  EXPECT_LE(g.Top, 140);
  EXPECT_GE(g.Right, 60);
  EXPECT_GE(g.Bottom, 190);
  EXPECT_LE(g.Right - g.Left, 54);
  // The green square is printed as vectors; the transparent area and the opaque square inside it
  // come from the raster, which the double leaves white.
  EXPECT_EQ(p.Pixel(135, 65), kGreen);
  EXPECT_EQ(p.Pixel(25, 175), kWhite);
  EXPECT_EQ(p.Pixel(35, 165), kWhite);
  // One picture per region, at the region's place and size.
  ASSERT_EQ(p.Printer.Spool().Pictures.size(), 1u);
  const gdi::TSpooledPicture& sent = p.Printer.Spool().Pictures[0];
  EXPECT_EQ(sent.X, g.Left);
  EXPECT_EQ(sent.Y, g.Top);
  EXPECT_EQ(sent.Width, g.Right - g.Left);
  EXPECT_EQ(sent.Height, g.Bottom - g.Top);
  // The raster pass: a buffer over the regions' box, clipped to them, the page moved by their corner.
  const std::string text = log.Text();
  const std::string w = std::to_string(g.Right - g.Left), h = std::to_string(g.Bottom - g.Top);
  const std::string left = std::to_string(g.Left), top = std::to_string(g.Top);
  for (const std::string& call :
       {"renderer_create " + w + " " + h, "move_to p " + left + " " + top, "set_matrix p 1 0 0 1 -" + left + " -" + top,
        std::string("set_clip p"), "set_matrix p 1 0 0 -1 -" + left + " " + std::to_string(200 - g.Top),
        std::string("set_fill_rgba p 1 0 0")})
    EXPECT_NE(text.find(call + "\n"), std::string::npos) << call << "\n" << text;
  EXPECT_NE(text.find("renderer_draw_to_memory"), std::string::npos);
  EXPECT_EQ(p.R.OutputKind, 14);
}

TEST(PrinterOutput, AnOpaquePageSendsNoRaster) {
  qmtest::TNativeLog log;
  TPrint p(rendertest::PageFile("0 1 0 rg 120 120 30 30 re f"), Paper(200, 200), 14);
  EXPECT_TRUE(p.R.TransparentRegions.Regions.empty());
  EXPECT_TRUE(p.Printer.Spool().Pictures.empty());
  EXPECT_EQ(log.Text().find("renderer_draw_to_memory"), std::string::npos);
  EXPECT_EQ(p.Pixel(135, 65), kGreen);
  // A renderer used again starts without the regions of its last page.
  TPDFDocument doc;
  ASSERT_EQ(doctest::LoadBytes(doc, rendertest::PageFile(kTransparentPage, kStates)), 0);
  p.R.Page = doc.PageTree->FindPage(1);
  p.R.PageTree = doc.PageTree.get();
  p.R.Render();
  EXPECT_EQ(p.R.TransparentRegions.Regions.size(), 1u);
  p.R.Page = p.Doc.PageTree->FindPage(1);
  p.R.PageTree = p.Doc.PageTree.get();
  p.R.Render();
  EXPECT_TRUE(p.R.TransparentRegions.Regions.empty());
}

TEST(PrinterOutput, PicturesPassToADriverThatTakesThem) {
  // A 4 x 2 picture of one colour on 100 x 50 points at (20, 30).
  std::string samples;
  for (int i = 0; i < 8; ++i) samples += "\xC8\x32\x1E";
  const std::string file = rendertest::PageFile(
      "q 100 0 0 50 20 30 cm /Im Do Q", "/Resources << /XObject << /Im 5 0 R >> >>",
      {{5, doctest::StreamBody(samples,
                               "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB "
                               "/BitsPerComponent 8")}});
  struct TCase {
    bool Jpeg, Png;
    size_t Pictures;
    uint32_t Compression;
  } cases[] = {{true, true, 1, gdi::BI_JPEG}, {false, true, 1, gdi::BI_PNG}, {false, false, 0, 0}};
  for (const TCase& c : cases) {
    gdi::TPrinterMode m = Paper(200, 200);
    m.AcceptsJPEG = c.Jpeg, m.AcceptsPNG = c.Png;
    TPrint p(file, m);
    ASSERT_EQ(p.Printer.Spool().Pictures.size(), c.Pictures);
    if (c.Pictures > 0) {
      const gdi::TSpooledPicture& sent = p.Printer.Spool().Pictures[0];
      EXPECT_EQ(sent.Compression, c.Compression);
      EXPECT_EQ(sent.X, 20);
      EXPECT_EQ(sent.Y, 120);
      EXPECT_EQ(sent.Width, 100);
      EXPECT_EQ(sent.Height, 50);
      EXPECT_EQ(sent.SourceWidth, 4);
    }
    // Drawn either way, in its colour.
    const uint32_t inside = p.Pixel(70, 145);
    EXPECT_NEAR(double(inside & 0xFF), 200, 12);
    EXPECT_NEAR(double(inside >> 8 & 0xFF), 50, 12);
    EXPECT_EQ(p.Pixel(10, 145), kWhite);
  }
}

// A large picture printed small many times goes to a driver that takes pictures at the size it is
// printed, not whole at each draw (2,000 draws of a 4096 x 4096 picture took minutes to encode).
TEST(PrinterOutput, PicturesPassToTheDriverAtThePixelsTheyCover) {
  constexpr int kSide = 1024, kDraws = 20;
  std::string content;
  for (int k = 0; k < kDraws; ++k) content += "q 8 0 0 8 " + std::to_string(10 * k) + " 20 cm /Im Do Q\n";
  const std::string file = rendertest::PageFile(
      content, "/Resources << /XObject << /Im 5 0 R >> >>",
      {{5, doctest::StreamBody(std::string(size_t(3) * kSide * kSide, '\x40'),
                               "/Type /XObject /Subtype /Image /Width 1024 /Height 1024 /ColorSpace /DeviceRGB "
                               "/BitsPerComponent 8")}});
  gdi::TPrinterMode m = Paper(200, 200);
  m.AcceptsPNG = true;
  TPrint p(file, m);
  EXPECT_EQ(p.R.ErrorText, "");
  ASSERT_EQ(p.Printer.Spool().Pictures.size(), size_t(kDraws));
  for (const gdi::TSpooledPicture& sent : p.Printer.Spool().Pictures) {
    EXPECT_EQ(sent.SourceWidth, 8);
    EXPECT_EQ(sent.SourceHeight, 8);
    EXPECT_EQ(sent.Width, 8);
  }
  EXPECT_EQ(p.R.PictureBytesMade, int64_t(kDraws) * 8 * 8 * 3);
  // The first, at (0, 20) to (8, 28): rows 172 to 180 from the top.
  EXPECT_NEAR(double(p.Pixel(4, 176) & 0xFF), 0x40, 4);
}

TEST(PrinterOutput, APreviewDrawsOnItsBitmapAtItsScale) {
  TPDFDocument doc;
  ASSERT_EQ(doctest::LoadBytes(doc, rendertest::PageFile("1 0 0 rg 0 0 20 20 re f")), 0);
  gdi::TPrinter printer(Paper(200, 200));
  platform::TBitmap preview;
  preview.Recreate(100, 100, platform::TPixelFormat::pf32bit, 0);
  TPDFPrintTarget target;
  target.Printer = &printer;
  target.PreviewBitmap = &preview;
  target.PreviewScale = 0.5;
  TPDFRenderer r;
  InitGDIPlusSettings(r.Settings);
  r.Page = doc.PageTree->FindPage(1);
  r.OutputKind = 4;
  r.Resolution = 36;
  r.PrintTarget = &target;
  r.Render();
  EXPECT_EQ(r.PixelWidth, 100);
  EXPECT_EQ(preview.GetPixel(5, 95) & 0xFFFFFF, kRed);
  EXPECT_EQ(preview.GetPixel(15, 95) & 0xFFFFFF, kWhite);
  EXPECT_EQ(preview.GetPixel(50, 50) & 0xFFFFFF, kWhite);
  // The printer is measured, and its page left white.
  for (const auto& page : printer.Pages()) EXPECT_EQ(page->GetPixel(5, 195) & 0xFFFFFF, kWhite);
}

TEST(PrinterOutput, OnlyAnnotationsMeantForPrintingArePrinted) {
  struct TCase {
    int Flags;
    uint32_t Expected;
  } cases[] = {{4, kRed}, {0, kWhite}, {4 | 32, kRed}, {4 | 2, kWhite}};
  for (uint8_t kind : {4, 14}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::to_string(kind) + " F " + std::to_string(c.Flags));
      const std::string file = rendertest::PageFile(
          "", "/Annots [5 0 R]",
          {{5, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /F " + std::to_string(c.Flags) +
                   " /AP << /N 6 0 R >> >>"},
           {6, doctest::StreamBody("1 0 0 rg 0 0 40 40 re f", "/Type /XObject /Subtype /Form /BBox [0 0 40 40]")}});
      qmtest::TNativeLog log;
      TPrint p(file, Paper(200, 200), kind);
      EXPECT_EQ(p.Pixel(30, 170), c.Expected);
    }
  }
}

TEST(PrinterOutput, ManyTransparentRectanglesStayBounded) {
  std::string content = "/GS1 gs 1 0 0 rg\n";
  for (int i = 0; i < 100000; ++i)
    content += std::to_string((i * 37) % 190) + " " + std::to_string((i * 53) % 190) + " 2 2 re f\n";
  qmtest::TNativeLog log;
  TPrint p(rendertest::PageFile(content, kStates), Paper(200, 200), 14);
  EXPECT_LE(p.R.TransparentRegions.Regions.size(), TPDFTransparentRegions::kMaxRegions);
  EXPECT_EQ(p.Printer.Spool().Pictures.size(), p.R.TransparentRegions.Regions.size());
}

}  // namespace
}  // namespace engine
