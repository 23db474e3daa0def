/*
 * Draws pages of a three-page document into memory as BMP and checks the header fields for width
 * and resolution, not the pixels. Both tests load a facade of their own first, then check its
 * answers and the state it keeps between calls.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/api/Facade.h"
#include "tests/engine/api/FacadeFixtures.h"

namespace {

using engine::TBriskPDF;

// Copies the bytes because offsets such as 18 are not aligned for an int32_t; the value comes out
// right on a little-endian host.
int32_t Le32(const std::string& B, size_t At) {
  int32_t V = 0;
  std::memcpy(&V, B.data() + At, 4);
  return V;
}

// A facade holding the three-page fixture, page 1 selected.
void LoadThreePages(TBriskPDF& F) {
  platform::TMemoryStream In;
  In.WriteString(qmtest::FacadePdf(3));
  // A failed ASSERT leaves only this helper, so the calling test would run on.
  ASSERT_EQ(F.LoadFromStream(In, ""), 1);
}

TEST(FacadeRender, PagesClampAndTheKeptPageStaysSelected) {
  TBriskPDF F;
  LoadThreePages(F);
  struct Case {
    // At 36 dpi a point is half a pixel: 595 gives 297.5, rounded up to 298, and 842 gives 421.
    int32_t Page;
    int32_t Width;  // pixels at 36 dpi: page 2 lies landscape
  } Cases[] = {{0, 298}, {1, 298}, {2, 421}, {99, 298}, {-5, 298}};
  for (const Case& C : Cases) {
    platform::TMemoryStream Out;
    ASSERT_EQ(F.RenderPageToStream(C.Page, 0, Out, 36), 1) << C.Page;
    const std::string Bmp = Out.AsString();
    ASSERT_GE(Bmp.size(), 54u);
    EXPECT_EQ(Le32(Bmp, 18), C.Width) << C.Page;
    EXPECT_EQ(F.GetSelectedPage(), 1) << C.Page;
  }
  ASSERT_EQ(F.SelectPage(2), 1);
  platform::TMemoryStream Out;
  ASSERT_EQ(F.RenderPageToStream(3, 0, Out, 300), 1);
  EXPECT_EQ(F.GetSelectedPage(), 2);
  const std::string Bmp = Out.AsString();
  // Pixels per metre, across and then down: 300 / 0.0254 is about 11811.
  EXPECT_EQ(Le32(Bmp, 38), 11811);
  EXPECT_EQ(Le32(Bmp, 42), 11811);
}

TEST(FacadeRender, RenderersAndOptions) {
  TBriskPDF F;
  LoadThreePages(F);
  struct Renderer {
    int32_t Asked, Answer;
    bool Cairo;
  } Renderers[] = {{1, 1, false}, {2, 2, true}, {3, 3, false}, {5, 0, false}, {0, 0, false}};
  for (const Renderer& R : Renderers) {
    EXPECT_EQ(F.SelectRenderer(R.Asked), R.Answer);
    EXPECT_EQ(F.CairoSelected, R.Cairo);
  }
  F.SelectRenderer(2);
  platform::TMemoryStream Cairo, Default;
  ASSERT_EQ(F.RenderPageToStream(1, 0, Cairo, 36), 1) << F.RenderMessage;
  // An unknown number turns Cairo off again, as the table above checks, so the second drawing
  // takes the other path.
  F.SelectRenderer(5);
  ASSERT_EQ(F.RenderPageToStream(1, 0, Default, 36), 1);
  EXPECT_EQ(Le32(Cairo.AsString(), 18), Le32(Default.AsString(), 18));
  struct Option {
    int32_t Option, Value, Answer;
  } Options[] = {{0, 1, 1}, {3, 1, 1}, {5, 255, 1}, {5, 256, 0}, {7, 3, 0}, {10, 0, 0}, {10, 4, 1}, {13, 0, 0}};
  for (const Option& O : Options) EXPECT_EQ(F.SetRenderOption(O.Option, O.Value), O.Answer) << O.Option;
}

}  // namespace
