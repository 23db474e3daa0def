#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/Facade.h"
#include "engine/core/EngineLimits.h"
#include "platform/graphics/Graphics.h"
#include "tests/engine/api/FacadeFixtures.h"

namespace {

using engine::TBriskPDF;

// One page with a crop box inside its media box, turned a quarter back, and three annotations: a
// red square, a note that keeps upright and the note's popup.
std::string TurnedPagePdf() {
  return qmtest::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 500] /CropBox [10 20 310 420] /Rotate -90 "
      "/Annots [4 0 R 5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /Square /Rect [50 60 150 100] /F 4 /C [1 0 0] >>",
      "<< /Type /Annot /Subtype /Text /Rect [200 300 220 320] /F 28 /C [0 0 1] /Popup 6 0 R >>",
      "<< /Type /Annot /Subtype /Popup /Rect [220 200 300 300] /F 25 /Parent 5 0 R >>",
  });
}

TEST(FacadePictures, ShownPageIsTheCropBoxWithItsTurn) {
  const std::string Pdf = TurnedPagePdf();
  TBriskPDF F;
  const engine::TBriskPDFPageScope Scope(F, Pdf);
  ASSERT_TRUE(Scope.Loaded());
  F.SetMeasurementUnits(2);  // the shown page is in points whatever the units
  const engine::TBriskPDFShownPage Shown = F.GetShownPage(1);
  EXPECT_EQ(Shown.Left, 10);
  EXPECT_EQ(Shown.Bottom, 20);
  EXPECT_EQ(Shown.Width, 300);
  EXPECT_EQ(Shown.Height, 400);
  EXPECT_EQ(Shown.Rotate, 270);
}

TEST(FacadePictures, AnnotationBoxesAreInPointsAndMayLeavePopupsOut) {
  const std::string Pdf = TurnedPagePdf();
  TBriskPDF F;
  const engine::TBriskPDFPageScope Scope(F, Pdf);
  ASSERT_TRUE(Scope.Loaded());
  F.SetMeasurementUnits(2);
  ASSERT_EQ(F.GetAnnotationCount(), 3);
  const std::vector<engine::TBriskPDFAnnotationBox> All = F.GetAnnotationBoxes(0, 3, false);
  ASSERT_EQ(All.size(), 3u);
  EXPECT_EQ(All[0].X1, 50);
  EXPECT_EQ(All[0].Y1, 60);
  EXPECT_EQ(All[0].X2, 150);
  EXPECT_EQ(All[0].Y2, 100);
  EXPECT_EQ(All[0].Red, 255);
  EXPECT_EQ(All[0].Blue, 0);
  EXPECT_FALSE(All[0].NoRotate);
  EXPECT_TRUE(All[1].NoRotate);
  EXPECT_EQ(All[1].Blue, 255);
  EXPECT_EQ(F.GetAnnotationBoxes(0, 3, true).size(), 2u);
  EXPECT_EQ(F.GetAnnotationBoxes(1, 3, false).size(), 2u);
  EXPECT_EQ(F.GetAnnotationBoxes(-5, 1, false).size(), 1u);
  EXPECT_TRUE(F.GetAnnotationBoxes(3, 3, false).empty());
}

// The drawing is handed over once while it lasts, at the resolution asked for; a page that does not
// render says why and hands nothing over.
TEST(FacadePictures, RenderPageBitmapHandsTheDrawingOverOrSaysWhy) {
  const std::string Pdf = qmtest::FacadePdf(2);
  TBriskPDF F;
  const engine::TBriskPDFPageScope Scope(F, Pdf);
  ASSERT_TRUE(Scope.Loaded());
  struct TCase {
    int32_t Page;
    double DPI, HairlineDPI;
    int32_t Width;  // 0: does not render
  };
  const TCase Cases[] = {{1, 72, 0, 595}, {2, 36, 300, 421}, {3, 72, 0, 0}, {0, 72, 0, 0}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Page);
    int32_t Calls = 0, Width = 0;
    std::string Why;
    const int32_t Answer = F.RenderPageBitmap(
        C.Page, C.DPI, C.HairlineDPI,
        [&](platform::TBitmap& Drawing) {
          ++Calls;
          Width = Drawing.Width();
        },
        Why);
    EXPECT_EQ(Answer, C.Width > 0 ? 1 : 0);
    EXPECT_EQ(Calls, C.Width > 0 ? 1 : 0);
    if (C.Width > 0) EXPECT_NEAR(Width, C.Width, 1);
    EXPECT_EQ(Why.empty(), C.Width > 0) << Why;
  }
}

// What a limit stopped the drawing of is said beside the drawing: an image past the image budget,
// the rest of a page past its work budget. A page drawn whole at a lower resolution than asked
// left nothing out, nor did one drawn within its limits.
TEST(FacadePictures, RenderPageBitmapSaysWhatALimitLeftOut) {
  // A 512 x 512 grey image filling a square page of 512 points.
  const std::string Content = "q 512 0 0 512 0 0 cm /Im Do Q 0 0 m 9 9 l S";
  const std::string Pdf = qmtest::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 512 512] /Resources << /XObject << /Im 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 512 /Height 512 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Length 262144 >>\nstream\n" +
          std::string(262144, '\x40') + "\nendstream",
  });
  struct TCase {
    const char* Name;
    int64_t BudgetBytes, PageWork, RenderPixels;
    std::string LeftOut;  // a part of what is said; empty: nothing is
  };
  const engine::TEngineLimits Usual;
  const int64_t Budget = platform::TGraphicLimits().MaxBytes;
  const TCase Cases[] = {
      {"within its limits", Budget, Usual.MaxPageWork, Usual.MaxRenderPixels, ""},
      // 2.5 MB: the image, its copy and the device's 32 bits.
      {"an image past the image budget", int64_t(1) << 20, Usual.MaxPageWork, Usual.MaxRenderPixels,
       "image object 5: 512 x 512 pixels drawn at 512 x 512 need 3 MB, above the image budget of 1 MB"},
      {"the page past its work budget", Budget, 4, Usual.MaxRenderPixels,
       "the page's work passes its budget of 4 units"},
      {"a page drawn at a lower resolution", Budget, Usual.MaxPageWork, 256 * 256, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    platform::TScopedGraphicLimits Graphic;
    engine::TScopedEngineLimits Engine;
    platform::GraphicLimits().MaxBytes = C.BudgetBytes;
    engine::EngineLimits().MaxPageWork = C.PageWork;
    engine::EngineLimits().MaxRenderPixels = C.RenderPixels;
    TBriskPDF F;
    const engine::TBriskPDFPageScope Scope(F, Pdf);
    ASSERT_TRUE(Scope.Loaded());
    std::string Why, LeftOut = "not set";
    int32_t Width = 0;
    ASSERT_EQ(F.RenderPageBitmap(
                  1, 72, 0, [&Width](platform::TBitmap& Drawing) { Width = Drawing.Width(); }, Why, &LeftOut),
              1)
        << Why;
    EXPECT_NEAR(Width, C.RenderPixels < Usual.MaxRenderPixels ? 256 : 512, 1);
    if (C.LeftOut.empty())
      EXPECT_EQ(LeftOut, "");
    else
      EXPECT_NE(LeftOut.find(C.LeftOut), std::string::npos) << LeftOut;
  }
}

}  // namespace
