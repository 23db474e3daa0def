/*
 * Renders one page into a stream with whichever of three back ends is selected, and holds the
 * switches that select it. SelectRenderer sets two flags, and RenderPageToStream reads them to
 * choose the call on the page tree. The outcome is a 1 or 0, with the reason in RenderMessage, and
 * the caller's selected page is restored on every way out.
 */
#include <algorithm>
#include <vector>

#include "engine/api/Facade.h"
#include "engine/core/document/Document.h"

namespace engine {

namespace {

// Selects the kept page again however the render ends.
class TKeptPage {
 public:
  TKeptPage(TBriskPDF& Facade) : facade_(Facade), page_(Facade.GetSelectedPage()) {}
  ~TKeptPage() { facade_.SelectPage(page_); }
  // A copy would select the page a second time when it is destroyed.
  TKeptPage(const TKeptPage&) = delete;
  TKeptPage& operator=(const TKeptPage&) = delete;

 private:
  TBriskPDF& facade_;
  int32_t page_;
};

}  // namespace

int32_t TBriskPDF::RenderPageToStream(int32_t Page, int32_t Format, platform::TStream& Stream, double DPI) {
  RenderMessage.clear();
  const TKeptPage Kept(*this);
  TPDFDocument& Doc = SelectedDocument();
  TPDFPageTree& Tree = *Doc.PageTree;
  // An out-of-range page is moved to the nearest one: of 5 pages, 0 gives 1 and 9 gives 5. The
  // inner max keeps the upper bound at 1 when the count is 0.
  Page = std::min(std::max(Page, 1), std::max(Tree.GetPageCount(), 1));
  std::vector<TPDFOCGState> States;
  Doc.GetOCGViewStates(States);
  const double Resolution = DPI * DpiScale;
  const uint8_t Quality = static_cast<uint8_t>(std::clamp(JpegQuality, 0, 100));
  bool Ok = false;
  if (CairoSelected) {
    const std::u16string Path = CairoLibraryPath.empty() ? std::u16string(u"libcairo.so.2") : CairoLibraryPath;
    Ok = Tree.RenderPageToStream2(Page, Format, States, RenderBox, RenderMessage, Stream, Path, Quality, Resolution);
  } else if (NplrSelected) {
    Ok = Tree.RenderPageToStream3(Page, Format, States, RenderBox, RenderMessage, Stream, NplrLibraryPath, Quality,
                                  Resolution);
  } else {
    Ok = Tree.RenderPageToStream(Page, Format, States, RenderBox, RenderMessage, Stream, RenderSettings, Quality,
                                 Resolution);
  }
  // A page drawn from a file another program changed is not that file's page.
  if (std::string Changed; SelectedFileChanged(true, Changed)) {
    // This replaces the back end's message and turns even a successful render into 0, though
    // Stream may already have received data.
    RenderMessage = Changed;
    return 0;
  }
  return Ok ? 1 : 0;
}

int32_t TBriskPDF::SetRenderOption(int32_t Option, int32_t Value) {
  // The qualifier is needed: the bare name would find this member function instead of the free
  // one.
  return engine::SetRenderOption(RenderSettings, Option, Value);
}

int32_t TBriskPDF::SelectRenderer(int32_t Renderer) {
  // Both flags are set on each call, so at most one is true. A number outside 1 to 3 returns 0 but
  // still clears both, which leaves the default back end selected.
  CairoSelected = Renderer == 2;
  NplrSelected = Renderer == 3;
  return Renderer >= 1 && Renderer <= 3 ? Renderer : 0;
}

}  // namespace engine
