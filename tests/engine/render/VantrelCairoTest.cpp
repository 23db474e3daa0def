// The cairo and native-library back ends of the drawing device, through whole page renders.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Document.h"
#include "engine/core/PageTree.h"
#include "engine/render/Renderer.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/StrUtils.h"
#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/TestSupport.h"

namespace qmtest::paths {
// The native renderer stand-in that logs its calls (tests/support/NPLRDouble.cc).
extern const char* const kNPLRDouble;
}  // namespace qmtest::paths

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

// The double held loaded across a render, so that its log outlives the device that loads it.
struct TNativeLog {
  TNativeLog() : Library(dlopen(qmtest::paths::kNPLRDouble, RTLD_NOW)) {
    if (auto reset = reinterpret_cast<void (*)()>(Library ? dlsym(Library, "NPLR_test_reset") : nullptr)) reset();
  }
  ~TNativeLog() {
    if (Library) dlclose(Library);
  }
  std::string Text() const {
    auto log = reinterpret_cast<const char* (*)()>(Library ? dlsym(Library, "NPLR_test_log") : nullptr);
    return log ? log() : "";
  }
  void* Library;
};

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

}  // namespace
}  // namespace engine
