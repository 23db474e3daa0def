// The cairo and native-library back ends of the drawing device, through whole page renders.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/StrUtils.h"
#include "tests/engine/render/RenderTestFiles.h"
#include "tests/engine/render/devices/NativeLog.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

// Page 1 of File rendered with output kind Kind at Dpi; the cairo kinds load libcairo.so.2, the
// native kinds the recording double.
struct TRender {
  TRender(const std::string& File, uint8_t Kind, double Dpi = 72) {
    EXPECT_EQ(doctest::LoadBytes(Doc, File), 0);
    R.Page = Doc.PageTree->FindPage(1);
    R.PageTree = Doc.PageTree.get();
    R.Resolution = Dpi;
    R.OutputKind = Kind;
    R.SetCairoOptions(u"libcairo.so.2", 0, true, 0, 0);
    R.SetNPLROptions(platform::Utf8ToUtf16(qmtest::paths::kNPLRDouble), 0, false, 0, 0);
    R.Render();
  }
  // 0x00BBGGRR
  uint32_t Pixel(int X, int Y) { return R.WorkBitmap->GetPixel(X, Y); }
  TPDFDocument Doc;
  TPDFRenderer R;
};

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlue = 0xFF0000;

TEST(VantrelCairo, PagesDrawThroughCairo) {
  // 200 x 200 points at 72 dpi: device y runs down from the top.
  struct TCase {
    const char* Content;
    int X, Y;
    uint32_t Expected;
  } cases[] = {
      {"1 0 0 rg 10 10 50 50 re f", 30, 170, kRed},
      {"1 0 0 rg 10 10 50 50 re f", 100, 100, kWhite},
      {"0 0 1 RG 10 w 20 100 m 180 100 l S", 100, 100, kBlue},
      // A clip keeps the fill inside it.
      {"0 0 100 200 re W n 1 0 0 rg 0 0 200 200 re f", 150, 100, kWhite},
      {"0 0 100 200 re W n 1 0 0 rg 0 0 200 200 re f", 50, 100, kRed},
      // q and Q restore the clip.
      {"q 0 0 10 10 re W n Q 1 0 0 rg 0 0 200 200 re f", 150, 100, kRed},
      // Even-odd leaves the inner square's hole.
      {"1 0 0 rg 0 0 200 200 re 50 50 100 100 re f*", 100, 100, kWhite},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Content);
    TRender t(rendertest::PageFile(c.Content), 11);
    EXPECT_EQ(t.R.ErrorText, "");
    EXPECT_EQ(t.Pixel(c.X, c.Y) & 0xFFFFFF, c.Expected);
  }
}

doctest::TExtra Tiling(int32_t Number, const std::string& Content, const std::string& Dict) {
  return {Number, doctest::StreamBody(Content, "/Type /Pattern /PatternType 1 /TilingType 1 /Resources << >> " + Dict)};
}

TEST(VantrelCairo, TilingPatternsRepeatTheirCells) {
  // Blue under a hatching of black 2-unit bars every 10 units; red cells of 10 units every 20; an
  // uncoloured cell in the colour it was chosen with; a cell at half the fill alpha.
  const std::string pages =
      "/Resources << /ColorSpace << /U [/Pattern /DeviceRGB] >> /ExtGState << /H << /ca 0.5 >> >> "
      "/Pattern << /H 5 0 R /G 6 0 R /P 7 0 R >> >>";
  const std::vector<doctest::TExtra> patterns = {
      Tiling(5, "0 g 0 0 2 10 re f", "/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10"),
      Tiling(6, "1 0 0 rg 0 0 10 10 re f", "/PaintType 1 /BBox [0 0 10 10] /XStep 20 /YStep 20"),
      Tiling(7, "0 0 5 10 re f", "/PaintType 2 /BBox [0 0 10 10] /XStep 10 /YStep 10")};
  struct TCase {
    const char* Content;
    int X, Y;
    uint32_t Expected;
  } cases[] = {
      {"0 0 1 rg 0 0 200 100 re f /Pattern cs /H scn 0 0 200 100 re f", 1, 150, 0},
      {"0 0 1 rg 0 0 200 100 re f /Pattern cs /H scn 0 0 200 100 re f", 6, 150, kBlue},
      {"/Pattern cs /G scn 0 0 200 200 re f", 5, 195, kRed},
      {"/Pattern cs /G scn 0 0 200 200 re f", 15, 195, kWhite},
      {"/Pattern cs /G scn 0 0 200 200 re f", 25, 195, kRed},
      {"/U cs 1 0 0 /P scn 0 0 200 200 re f", 2, 100, kRed},
      {"/U cs 1 0 0 /P scn 0 0 200 200 re f", 7, 100, kWhite},
      {"/H gs /Pattern cs /G scn 0 0 200 200 re f", 5, 195, 0x8080FF},
      // A stroke takes the cells too.
      {"/Pattern CS /G SCN 20 w 0 5 m 200 5 l S", 5, 195, kRed},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Content);
    TRender t(rendertest::PageFile(c.Content, pages, patterns), 11);
    EXPECT_EQ(t.R.ErrorText, "");
    const uint32_t p = t.Pixel(c.X, c.Y) & 0xFFFFFF;
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_NEAR(double((p >> shift) & 0xFF), double((c.Expected >> shift) & 0xFF), 2) << std::hex << p;
  }
}

std::string Repeated(const std::string& Text, int Times) {
  std::string r;
  for (int i = 0; i < Times; ++i) r += Text;
  return r;
}

TEST(VantrelCairo, SoftMasksLetPaintThroughByLuminosityOrAlpha) {
  // The mask's group paints the left half; a blue fill over the page then shows where the mask lets
  // it through.
  const std::string invert = "/TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>";
  struct TCase {
    std::string Mask, Group, Content;
    uint32_t Left, Right;
  } cases[] = {
      {"/S /Luminosity", "1 g 0 0 100 200 re f", "/M gs 0 0 1 rg 0 0 200 200 re f", kBlue, kWhite},
      // The backdrop is what the group shows where it paints nothing.
      {"/S /Luminosity /BC [1 1 1]", "0 g 0 0 100 200 re f", "/M gs 0 0 1 rg 0 0 200 200 re f", kWhite, kBlue},
      {"/S /Alpha", "0 g 0 0 100 200 re f", "/M gs 0 0 1 rg 0 0 200 200 re f", kBlue, kWhite},
      {"/S /Alpha " + invert, "0 g 0 0 100 200 re f", "/M gs 0 0 1 rg 0 0 200 200 re f", kWhite, kBlue},
      // A saved state takes its mask back; a mask of None ends it.
      {"/S /Alpha", "0 g 0 0 100 200 re f", "q /M gs Q 0 0 1 rg 0 0 200 200 re f", kBlue, kBlue},
      {"/S /Alpha", "0 g 0 0 100 200 re f", "/M gs /N gs 0 0 1 rg 0 0 200 200 re f", kBlue, kBlue},
      // Images go through the mask too.
      {"/S /Alpha", "0 g 0 0 100 200 re f",
       "/M gs q 200 0 0 200 0 0 cm BI /W 4 /H 4 /CS /RGB /BPC 8 /F /AHx ID " + Repeated("0000FF", 16) + "> EI Q", kBlue,
       kWhite},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mask + " / " + c.Content);
    const std::string& content = c.Content;
    const std::string group = doctest::StreamBody(
        c.Group, "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceRGB >>");
    const std::string page = rendertest::PageFile(
        content,
        "/Resources << /ExtGState << /M << /SMask << " + c.Mask + " /G 5 0 R >> >> /N << /SMask /None >> >> >>",
        {{5, group}});
    TRender t(page, 11);
    EXPECT_EQ(t.R.ErrorText, "");
    EXPECT_EQ(t.Pixel(50, 100) & 0xFFFFFF, c.Left);
    EXPECT_EQ(t.Pixel(150, 100) & 0xFFFFFF, c.Right);
  }
}

TEST(VantrelCairo, SoftMasksStopAtTheGroupBoxAsTheirBackdrop) {
  // The mask's group paints the left half of its box, which is the left half of the page; past the
  // box the mask is the backdrop's luminosity (or nothing for an alpha mask), without the transfer.
  const std::string invert = "/TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>";
  struct TCase {
    std::string Mask, Group;
    uint32_t Left, Right;
  } cases[] = {
      {"/S /Luminosity", "1 g 0 0 50 200 re f", kBlue, kWhite},
      {"/S /Luminosity /BC [1 1 1]", "0 g 0 0 50 200 re f", kWhite, kBlue},
      {"/S /Luminosity /BC [1 1 1] " + invert, "1 g 0 0 50 200 re f", kWhite, kBlue},
      {"/S /Alpha /BC [1 1 1]", "0 g 0 0 50 200 re f", kBlue, kWhite},
      {"/S /Alpha " + invert, "0 g 0 0 50 200 re f", kWhite, kWhite},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mask + " / " + c.Group);
    const std::string group = doctest::StreamBody(
        c.Group, "/Type /XObject /Subtype /Form /BBox [0 0 100 200] /Group << /S /Transparency /CS /DeviceRGB >>");
    const std::string page = rendertest::PageFile(
        "/M gs 0 0 1 rg 0 0 200 200 re f",
        "/Resources << /ExtGState << /M << /SMask << " + c.Mask + " /G 5 0 R >> >> >> >>", {{5, group}});
    TRender t(page, 11);
    EXPECT_EQ(t.R.ErrorText, "");
    EXPECT_EQ(t.Pixel(25, 100) & 0xFFFFFF, c.Left);
    EXPECT_EQ(t.Pixel(150, 100) & 0xFFFFFF, c.Right);
  }
}

TEST(VantrelCairo, SoftMaskAppliesOnceToATransparencyGroup) {
  // A luminosity mask of half grey over a group of two overlapping opaque red squares: the group is
  // composited once through the mask, so the overlap is as pale as either square alone.
  struct TCase {
    const char* Group;
  } cases[] = {{"/S /Transparency"}, {"/S /Transparency /I true"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Group);
    const std::string mask = doctest::StreamBody(
        "0.5 g 0 0 200 200 re f",
        "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceGray >>");
    const std::string form = doctest::StreamBody(
        "1 0 0 rg 20 20 100 100 re f 60 60 100 100 re f",
        "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << " + std::string(c.Group) + " >>");
    const std::string page = rendertest::PageFile(
        "/M gs /Fm1 Do",
        "/Resources << /XObject << /Fm1 6 0 R >> /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
        {{5, mask}, {6, form}});
    TRender t(page, 11);
    EXPECT_EQ(t.R.ErrorText, "");
    for (const auto& [x, y] : {std::pair{40, 160}, std::pair{100, 100}}) {
      const uint32_t p = t.Pixel(x, y);
      EXPECT_EQ(p & 0xFF, 0xFFu) << x;
      EXPECT_NEAR(int((p >> 8) & 0xFF), 128, 3) << x;
      EXPECT_NEAR(int((p >> 16) & 0xFF), 128, 3) << x;
    }
  }
}

TEST(VantrelCairo, APageGroupIsComposedBeforeThePaper) {
  // Red in the Difference mode: on a page that is a transparency group it blends with what the
  // page painted (nothing here), so it stays red; on a page without one it blends with the paper.
  struct TCase {
    const char* Group;
    uint32_t Expected;
  } cases[] = {
      {"/Group << /S /Transparency /CS /DeviceRGB >>", kRed},
      {"/Group << /S /Transparency /I true >>", kRed},
      {"", 0xFFFF00},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Group);
    const std::string page =
        rendertest::PageFile("/D gs 1 0 0 rg 0 0 200 200 re f",
                             std::string(c.Group) + " /Resources << /ExtGState << /D << /BM /Difference >> >> >>");
    TRender t(page, 11);
    EXPECT_EQ(t.R.ErrorText, "");
    EXPECT_EQ(t.Pixel(100, 100) & 0xFFFFFF, c.Expected);
  }
  // The page is composed apart only when something on it names a blend mode: one reached through a
  // form (here a form that also draws itself, a cycle the search must end) is found as well.
  const std::string nested = rendertest::PageFile(
      "/Fm Do", "/Group << /S /Transparency >> /Resources << /XObject << /Fm 5 0 R >> >>",
      {{5, doctest::StreamBody("/D gs 1 0 0 rg 0 0 200 200 re f",
                               "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /Fm 5 0 "
                               "R >> /ExtGState << /D << /BM /Difference >> >> >>")}});
  // A blend-mode array that holds itself ends the search too.
  const std::string selfArray =
      rendertest::PageFile("/D gs 1 0 0 rg 0 0 200 200 re f",
                           "/Group << /S /Transparency >> /Resources << /ExtGState << /D << /BM 6 0 R >> >> >>",
                           {{6, "[6 0 R /Difference]"}});
  for (const std::string* file : {&nested, &selfArray}) {
    TRender t(*file, 11);
    EXPECT_EQ(t.R.ErrorText, "");
    EXPECT_EQ(t.Pixel(100, 100) & 0xFFFFFF, kRed);
  }
}

TEST(VantrelCairo, ImagesTakeTheStateAlpha) {
  // A red one-pixel image over the page at half alpha, with no fill before it to carry the alpha.
  const std::string page =
      rendertest::PageFile("/G gs q 200 0 0 200 0 0 cm BI /W 1 /H 1 /CS /RGB /BPC 8 /F /AHx ID ff0000> EI Q",
                           "/Resources << /ExtGState << /G << /ca 0.5 >> >> >>");
  TRender t(page, 11);
  const uint32_t p = t.Pixel(100, 100);
  EXPECT_EQ(p & 0xFF, 0xFFu);
  EXPECT_NEAR(int((p >> 8) & 0xFF), 128, 2);
}

// A 2 x 2 image over the page: flat squares on both back ends, smoothed on cairo only when the
// image asks for it.
TEST(VantrelCairo, EnlargedImagesStaySquaresUnlessTheyAskToBeSmoothed) {
  struct TCase {
    uint8_t Kind;
    const char* Ask;
    bool Smooth;
  } cases[] = {{0, "", false}, {11, "", false}, {11, "/I false ", false}, {11, "/I true ", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Kind) + " " + c.Ask);
    TRender t(rendertest::PageFile(std::string("q 200 0 0 200 0 0 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ") + c.Ask +
                                   "/F /AHx ID ff00000000ff 0000ffff0000> EI Q"),
              c.Kind);
    std::set<uint32_t> colours;
    for (int y = 0; y < 200; y += 3)
      for (int x = 0; x < 200; x += 3) colours.insert(t.Pixel(x, y) & 0xFFFFFF);
    if (c.Smooth) {
      EXPECT_GT(colours.size(), 10u);
    } else {
      EXPECT_EQ(colours, (std::set<uint32_t>{kRed, kBlue}));
    }
  }
}

TEST(VantrelCairo, WithoutTheLibraryNothingIsDrawnAndItIsSaid) {
  TPDFDocument doc;
  ASSERT_EQ(doctest::LoadBytes(doc, rendertest::PageFile("1 0 0 rg 0 0 200 200 re f")), 0);
  TPDFRenderer r;
  r.Page = doc.PageTree->FindPage(1);
  r.Resolution = 72;
  r.OutputKind = 11;
  r.SetCairoOptions(u"", 0, true, 0, 0);
  r.Render();
  EXPECT_TRUE(r.BackEndFailed);
  EXPECT_NE(r.ErrorText.find("cairo library could not be loaded"), std::string::npos);
}

TEST(VantrelCairo, GroupsCoverTheWholeTarget) {
  // A transparency group at half alpha reaching past 1000 pixels: composited once, everywhere.
  const std::string form =
      "<< /Type /XObject /Subtype /Form /BBox [0 0 1500 1500] /Group << /S /Transparency >> "
      "/Length 28 >>\nstream\n1 0 0 rg 0 0 1500 1500 re f\nendstream";
  const std::string page = rendertest::PageFile("/GS1 gs /Fm1 Do",
                                                "/MediaBox [0 0 1500 1500] /Resources << /XObject << /Fm1 5 0 R >> "
                                                "/ExtGState << /GS1 << /ca 0.5 >> >> >>",
                                                {{5, form}});
  TRender t(page, 11);
  for (const auto& [x, y] : {std::pair{10, 10}, std::pair{1400, 1400}}) {
    const uint32_t p = t.Pixel(x, y);
    EXPECT_EQ(p & 0xFF, 0xFFu) << x;
    EXPECT_NEAR(int((p >> 8) & 0xFF), 128, 2) << x;
  }
}

TEST(VantrelCairo, KnockoutGroupPutsTheBackdropBackUnderEachShape) {
  // Two overlapping half-transparent squares in a knockout group over a blue page: where they
  // overlap, the second one shows over blue alone.
  const std::string content = "0 0 1 rg 0 0 200 200 re f\n0 1 0 rg 20 20 100 100 re f\n1 0 0 rg 60 60 100 100 re f\n";
  const std::string form =
      "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] "
      "/Group << /S /Transparency /K true >> /Resources << /ExtGState << /A << /ca 0.5 >> >> >> "
      "/Length " +
      std::to_string(5 + content.size()) + " >>\nstream\n/A gs\n" + content + "endstream";
  const std::string page = rendertest::PageFile("0 0 1 rg 0 0 200 200 re f /Fm1 Do",
                                                "/Resources << /XObject << /Fm1 5 0 R >> >>", {{5, form}});
  TRender t(page, 11);
  const uint32_t overlap = t.Pixel(100, 100);  // (100, 100) in points: inside both squares
  EXPECT_NEAR(int(overlap & 0xFF), 128, 2);
  EXPECT_LT(int((overlap >> 8) & 0xFF), 10);  // no green under the red
  EXPECT_NEAR(int((overlap >> 16) & 0xFF), 127, 2);
}

TEST(VantrelCairo, AGroupInsideAKnockoutGroupKnocksOutAsOneShape) {
  // A knockout group paints yellow, then a transparency group of two overlapping half-transparent
  // squares over a blue page: the inner group's squares composite with each other, and the group
  // as a whole puts the blue page back under its shape.
  const std::string inner =
      doctest::StreamBody("/A gs 0 1 0 rg 20 20 100 100 re f 1 0 0 rg 60 60 100 100 re f",
                          "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> "
                          "/Resources << /ExtGState << /A << /ca 0.5 >> >> >>");
  const std::string outer =
      doctest::StreamBody("1 1 0 rg 0 0 200 200 re f /In Do",
                          "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /K true >> "
                          "/Resources << /XObject << /In 6 0 R >> >>");
  const std::string page = rendertest::PageFile("0 0 1 rg 0 0 200 200 re f /Fm1 Do",
                                                "/Resources << /XObject << /Fm1 5 0 R >> >>", {{5, outer}, {6, inner}});
  TRender t(page, 11);
  EXPECT_EQ(t.R.ErrorText, "");
  const uint32_t overlap = t.Pixel(100, 100);  // red over green over blue
  EXPECT_NEAR(int(overlap & 0xFF), 128, 3);
  EXPECT_NEAR(int((overlap >> 8) & 0xFF), 64, 3);
  EXPECT_NEAR(int((overlap >> 16) & 0xFF), 64, 3);
  const uint32_t green = t.Pixel(40, 160);  // green over blue, no yellow
  EXPECT_LT(int(green & 0xFF), 3);
  EXPECT_NEAR(int((green >> 8) & 0xFF), 128, 3);
  EXPECT_NEAR(int((green >> 16) & 0xFF), 127, 3);
  EXPECT_EQ(t.Pixel(190, 10) & 0xFFFFFF, 0x00FFFFu);  // the yellow where the group paints nothing
}

using qmtest::TNativeLog;

TEST(VantrelNPLR, PaintsSetTheWholeStateFirst) {
  const std::string page = rendertest::PageFile("/G gs 1 0 0 rg 10 10 50 50 re f",
                                                "/Resources << /ExtGState << /G << /ca 0.5 /BM /Multiply >> >> >>");
  TNativeLog native;
  TRender t(page, 13);
  const std::string log = native.Text();
  EXPECT_NE(log.find("renderer_win32_create"), std::string::npos) << log;
  EXPECT_NE(log.find("gState_init p\nset_matrix p 1 0 0 -1 0 200\nset_fill_alpha p 0.5\nset_operator p 14\n"
                     "set_fill_rgba p 1 0 0\nfill_path p\nclear_path p\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("renderer_draw_to_DC p"), std::string::npos) << log;
}

// The log from the first line that starts with From.
std::string From(const std::string& Log, const std::string& From) {
  const size_t at = Log.find(From);
  return at == std::string::npos ? "" : Log.substr(at);
}

TEST(VantrelNPLR, TilingCellsAreDrawnOnATileFirst) {
  const std::vector<doctest::TExtra> patterns = {
      Tiling(5, "1 0 0 rg 0 0 10 10 re f", "/PaintType 1 /BBox [0 0 10 10] /XStep 20 /YStep 20"),
      Tiling(6, "0 0 5 5 re f", "/PaintType 1 /BBox [0 0 4000 4000] /XStep 4000 /YStep 4000")};
  const std::string resources = "/Resources << /Pattern << /G 5 0 R /Big 6 0 R >> >>";
  {
    TNativeLog native;
    TRender t(rendertest::PageFile("/Pattern cs /G scn 0 0 200 200 re f 0 0 100 100 re f", resources, patterns), 13);
    const std::string log = From(native.Text(), "renderer_tile_create");
    // The cell is drawn on a tile of its device size, copied out, and the tile freed; only then is
    // the fill described with it. The second fill reuses the cell.
    EXPECT_EQ(log.rfind("renderer_tile_create p 10 10\n", 0), 0u) << log;
    const size_t copy = log.find("renderer_tile_copy_buffer p p 40\nrenderer_destroy p\n");
    const size_t fill = log.find("set_fill_rgba p 1 0 0\nfill_path p\n");
    const size_t use = log.find("pattern_set_tile_size p 0 10 10\n");
    EXPECT_TRUE(fill < copy && copy < use && use != std::string::npos) << log;
    EXPECT_EQ(log.find("renderer_tile_create", 1), std::string::npos) << log;
  }
  {
    // A cell of 9,000,000 pixels or more is not drawn and the pattern not used.
    TNativeLog native;
    TRender t(rendertest::PageFile("/Pattern cs /Big scn 0 0 200 200 re f", resources, patterns), 13);
    const std::string log = native.Text();
    EXPECT_EQ(log.find("renderer_tile_create"), std::string::npos) << log;
    EXPECT_EQ(log.find("pattern_init"), std::string::npos) << log;
  }
}

TEST(VantrelNPLR, TransparencyGroupsAreBlendedOnce) {
  const std::string form =
      "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> "
      "/Length 24 >>\nstream\n1 0 0 rg 0 0 50 50 re f\nendstream";
  const std::string page = rendertest::PageFile(
      "/G gs /Fm1 Do", "/Resources << /XObject << /Fm1 5 0 R >> /ExtGState << /G << /ca 0.5 >> >> >>", {{5, form}});
  TNativeLog native;
  TRender t(page, 13);
  const std::string log = From(native.Text(), "renderer_group_create");
  // Inside, the fill is opaque; the group takes the alpha once.
  EXPECT_EQ(log.rfind("renderer_group_create p 1 0 0\nrenderer_clear_softmask p\n", 0), 0u) << log;
  EXPECT_NE(log.find("set_fill_alpha p 1\nset_operator p 2\nset_fill_rgba p 1 0 0\nfill_path p\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("renderer_blend_group p 0.5 2\nrenderer_destroy p\n"), std::string::npos) << log;
}

TEST(VantrelNPLR, SoftMasksAreDrawnAndInstalled) {
  struct TCase {
    const char* Mask;
    const char* Expected;
  } cases[] = {
      // A luminosity mask starts from its backdrop; a transfer of two outputs is dropped.
      {"/S /Luminosity /BC [1 0 0] /TR << /FunctionType 2 /Domain [0 1] /C0 [1 0] /C1 [0 1] /N 1 >>",
       "renderer_clear_softmask p\nrenderer_clear_surface p 1 0 0 1\n"},
      {"/S /Luminosity /BC [1 0 0] /TR << /FunctionType 2 /Domain [0 1] /C0 [1 0] /C1 [0 1] /N 1 >>",
       "renderer_set_softmask p 1 p p\ntransfer 0.25 0.25\nrenderer_destroy p\n"},
      // An alpha mask starts transparent and maps each value through its transfer.
      {"/S /Alpha /BC [1 0 0] /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>",
       "renderer_clear_softmask p\nset_fill_rule p 0\nnew_path p"},
      {"/S /Alpha /BC [1 0 0] /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>",
       "renderer_set_softmask p 0 p p\ntransfer 0.25 0.75\nrenderer_destroy p\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mask);
    const std::string group =
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> "
        "/Length 22 >>\nstream\n1 g 0 0 50 50 re f\nendstream";
    const std::string page = rendertest::PageFile(
        "/M gs 1 0 0 rg 0 0 200 200 re f",
        std::string("/Resources << /ExtGState << /M << /SMask << ") + c.Mask + " /G 5 0 R >> >> >> >>", {{5, group}});
    TNativeLog native;
    TRender t(page, 13);
    const std::string log = From(native.Text(), "renderer_group_create");
    EXPECT_NE(log.find(c.Expected), std::string::npos) << log;
  }
}

// Resources that loop, overflow or lie about their sizes, each on an otherwise plain page: on every
// back end the page's last fill and its annotation are still drawn (on the native kind, the
// recording double's log shows both fills in order).
TEST(VantrelBackEnds, HostileResourcesLeaveThePageAndItsAnnotations) {
  using namespace std::string_literals;
  std::string doubling = "{ 1";
  for (int i = 0; i < 40; ++i) doubling += " " + std::to_string(int64_t(1) << i) + " copy";
  doubling += " }";
  const auto form = [](int32_t Number, const std::string& Content, const std::string& Dict) {
    return doctest::TExtra{Number, doctest::StreamBody(Content, "/Type /XObject /Subtype /Form " + Dict)};
  };
  const auto sampled = [](int32_t Number, const std::string& Keys, const std::string& Data) {
    return doctest::TExtra{Number, doctest::StreamBody(Data, "/FunctionType 0 /Domain [0 1] " + Keys)};
  };
  const auto separation = [](int32_t Function) {
    return "/Resources << /ColorSpace << /CS0 [/Separation /A /DeviceRGB " + std::to_string(Function) + " 0 R] >> >>";
  };
  const std::string tint = "/CS0 cs 0.5 sc 0 0 200 200 re f";
  const std::string cell = "/PaintType 1 /BBox [0 0 10 10] ";
  const std::string tiling = "/Type /Pattern /PatternType 1 /TilingType 1 ";
  const std::string fillPattern = "/Pattern cs /P scn 0 0 200 200 re f";
  const std::string patternRes = "/Resources << /Pattern << /P 5 0 R >> >>";
  const std::string axial = "/ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Extend [true true] ";
  const std::string shade = "0 0 200 200 re W n /S sh";
  const std::string shadingRes = "/Resources << /Shading << /S 5 0 R >> /Pattern << /P 6 0 R >> >>";
  const doctest::TExtra shadingPattern{6, "<< /PatternType 2 /Shading 5 0 R >>"};
  const auto mesh = [](int32_t Type) {
    return doctest::TExtra{5, doctest::StreamBody("\xff\xff\xff", "/ShadingType " + std::to_string(Type) +
                                                                      " /ColorSpace /DeviceGray /BitsPerCoordinate 64 "
                                                                      "/BitsPerComponent 8 /BitsPerFlag 8 "
                                                                      "/VerticesPerRow 2 /Decode [0 1 0 1 0 1]")};
  };
  struct TCase {
    const char* Name;
    std::string Content, Resources;
    std::vector<doctest::TExtra> Extra;
  };
  std::vector<TCase> cases = {
      {"form invoking itself",
       "/F Do",
       "/Resources << /XObject << /F 5 0 R >> >>",
       {form(5, "0 0 1 1 re f /F Do", "/Resources << /XObject << /F 5 0 R >> >>")}},
      {"forms invoking each other",
       "/F Do",
       "/Resources << /XObject << /F 5 0 R >> >>",
       {form(5, "/G Do", "/Resources << /XObject << /G 6 0 R >> >>"),
        form(6, "/F Do", "/Resources << /XObject << /F 5 0 R >> >>")}},
      {"stitching function naming itself",
       tint,
       separation(5),
       {{5, "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [5 0 R 5 0 R] >>"}}},
      {"calculator doubling its stack 40 times",
       tint,
       separation(5),
       {{5, doctest::StreamBody(doubling, "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]")}}},
      {"Size [1073741824] over 10 bytes",
       tint,
       separation(5),
       {sampled(5, "/Range [0 1 0 1 0 1] /Size [1073741824] /BitsPerSample 8", "0123456789")}},
      {"BitsPerSample 0", tint, separation(5), {sampled(5, "/Range [0 1 0 1 0 1] /Size [2] /BitsPerSample 0", "01")}},
      {"BitsPerSample 64",
       tint,
       separation(5),
       {sampled(5, "/Range [0 1 0 1 0 1] /Size [2] /BitsPerSample 64", "0123456789")}},
      {"Indexed HiVal 10^6 over 3 bytes",
       "/CS0 cs 999999 sc 0 0 200 200 re f q 200 0 0 200 0 0 cm /Im Do Q",
       "/Resources << /ColorSpace << /CS0 5 0 R >> /XObject << /Im 6 0 R >> >>",
       {{5, "[/Indexed /DeviceRGB 1000000 <102030>]"},
        {6, doctest::StreamBody("\xff\x00\x7f\x10"s,
                                "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace 5 0 R "
                                "/BitsPerComponent 8")}}},
      {"ca 5", "/G gs 1 0 0 rg 0 0 200 200 re f", "/Resources << /ExtGState << /G << /ca 5 /CA 5 >> >> >>", {}},
      {"failing image",
       "q 200 0 0 200 0 0 cm /Im Do Q",
       "/Resources << /XObject << /Im 5 0 R >> >>",
       {{5, doctest::StreamBody("0123456789",
                                "/Type /XObject /Subtype /Image /Width 1048576 /Height 1048576 "
                                "/ColorSpace /DeviceRGB /BitsPerComponent 8")}}},
      {"shading function of Size [2000000000]",
       shade,
       shadingRes,
       {{5, "<< " + axial + "/Function 7 0 R >>"},
        shadingPattern,
        sampled(7, "/Range [0 1 0 1 0 1] /Size [2000000000] /BitsPerSample 8", std::string(30, '\x7f'))}},
      {"shading function of one sample",
       shade + " " + fillPattern,
       shadingRes,
       {{5, "<< " + axial + "/Function 7 0 R >>"},
        shadingPattern,
        sampled(7, "/Range [0 1 0 1 0 1] /Size [1] /BitsPerSample 8", "\x7f\x7f\x7f")}},
      {"XStep 0",
       fillPattern,
       patternRes,
       {{5, doctest::StreamBody("0 g 0 0 10 10 re f", tiling + cell + "/XStep 0 /YStep 10")}}},
      {"negative steps",
       fillPattern,
       patternRes,
       {{5, doctest::StreamBody("0 g 0 0 10 10 re f", tiling + cell + "/XStep -20 /YStep -20")}}},
      {"zero-area box",
       fillPattern,
       patternRes,
       {{5, doctest::StreamBody("0 g 0 0 10 10 re f", tiling + "/PaintType 1 /BBox [0 0 0 10] /XStep 10 /YStep 10")}}},
      {"pattern cycle",
       fillPattern,
       patternRes,
       {{5, doctest::StreamBody("/Pattern cs /Q scn 0 0 10 10 re f",
                                tiling + cell + "/XStep 10 /YStep 10 /Resources << /Pattern << /Q 6 0 R >> >>")},
        {6, doctest::StreamBody("/Pattern cs /P scn 0 0 10 10 re f",
                                tiling + cell + "/XStep 10 /YStep 10 /Resources << /Pattern << /P 5 0 R >> >>")}}},
      {"triangle mesh of BitsPerCoordinate 64 over 3 bytes",
       shade + " " + fillPattern,
       shadingRes,
       {mesh(4), shadingPattern}},
      {"lattice mesh of BitsPerCoordinate 64 over 3 bytes",
       shade + " " + fillPattern,
       shadingRes,
       {mesh(5), shadingPattern}},
      {"patch mesh of BitsPerCoordinate 64 over 3 bytes",
       shade + " " + fillPattern,
       shadingRes,
       {mesh(6), shadingPattern}},
      {"tensor mesh of BitsPerCoordinate 64 over 3 bytes",
       shade + " " + fillPattern,
       shadingRes,
       {mesh(7), shadingPattern}},
  };
  // Two hundred patterns of 3000-pixel cells, each used once: the caches stay bounded.
  std::string many, names;
  std::vector<doctest::TExtra> cells;
  for (int32_t i = 0; i < 200; ++i) {
    many += "/Pattern cs /P" + std::to_string(i) + " scn 0 0 200 200 re f ";
    names += "/P" + std::to_string(i) + " " + std::to_string(100 + i) + " 0 R ";
    cells.push_back({100 + i, doctest::StreamBody("0 g 0 0 1 1 re f", tiling + "/PaintType 1 /BBox [0 0 3000 3000] "
                                                                               "/XStep 5 /YStep 5 /Resources << >>")});
  }
  cases.push_back({"200 patterns of 3000-pixel cells", many, "/Resources << /Pattern << " + names + ">> >>", cells});
  for (const TCase& c : cases) {
    // The annotation's appearance paints green in its box at 150..190.
    std::vector<doctest::TExtra> extra = c.Extra;
    extra.push_back({50, "<< /Type /Annot /Subtype /Square /Rect [150 150 190 190] /AP << /N 51 0 R >> >>"});
    extra.push_back(
        {51, doctest::StreamBody("0 1 0 rg 0 0 40 40 re f", "/Type /XObject /Subtype /Form /BBox [0 0 40 40]")});
    const std::string page = rendertest::PageFile("q " + c.Content + " Q 0 0 1 rg 10 10 20 20 re f",
                                                  c.Resources + " /Annots [50 0 R]", extra);
    for (const uint8_t kind : {uint8_t(0), uint8_t(11)}) {
      SCOPED_TRACE(std::string(c.Name) + ", kind " + std::to_string(kind));
      TRender t(page, kind);
      EXPECT_EQ(t.Pixel(20, 180) & 0xFFFFFF, kBlue);
      EXPECT_EQ(t.Pixel(170, 30) & 0xFFFFFF, 0x00FF00u);
    }
    TNativeLog native;
    TRender t(page, 13);
    const std::string log = native.Text();
    const size_t blue = log.find("set_fill_rgba p 0 0 1\nfill_path p\n");
    const size_t green = log.find("set_fill_rgba p 0 1 0\nfill_path p\n");
    EXPECT_TRUE(blue != std::string::npos && green != std::string::npos && blue < green) << c.Name << "\n" << log;
    EXPECT_NE(log.find("renderer_draw_to_DC p"), std::string::npos) << c.Name;
  }
}

}  // namespace
}  // namespace engine
