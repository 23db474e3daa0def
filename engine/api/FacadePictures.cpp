/*
 * Gives callers a page's shown box, its rendered bitmap and its annotation boxes, and makes the
 * caches that renders can share. Work on a page goes to the page tree of the document selected at
 * the time of the call, so a document must be selected first. ShareRenderCaches hands the caches
 * built by the New functions to that document's font collection. RenderPageBitmap lends its result
 * to a callback instead of returning it, because the bitmap belongs to a renderer that ends with
 * the call.
 */
#include <algorithm>

#include "engine/api/Facade.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/text/Extra.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/GlyphMaskCache.h"

namespace engine {

std::shared_ptr<TPDFSharedGlyphMasks> NewSharedGlyphMasks(int64_t MaxBytes) {
  return std::make_shared<TPDFSharedGlyphMasks>(MaxBytes);
}

std::shared_ptr<TPDFGlyphMaskCache> NewGlyphMaskCache(int64_t MaxBytes,
                                                      const std::shared_ptr<TPDFSharedGlyphMasks>& Shared) {
  return std::make_shared<TPDFGlyphMaskCache>(MaxBytes, Shared);
}

std::shared_ptr<TPDFSharedFontRecords> NewSharedFontRecords() { return std::make_shared<TPDFSharedFontRecords>(); }

std::u16string TBriskPDF::DefaultTempFolder() { return engine::GetTempFolder(); }

TBriskPDFShownPage TBriskPDF::GetShownPage(int32_t Page) {
  const TPDFPageTree& Tree = *selectedDocument_->PageTree;
  const TPDFDictionary* Dictionary = Tree.FindPageReadOnly(Page);
  const TPDFPageRect Box = Tree.GetPageBoxRect(Dictionary, "CropBox");
  TBriskPDFShownPage Shown;
  // The box is copied as it comes and Rotate is reported beside it; nothing here swaps Width and
  // Height for a quarter turn.
  Shown.Left = Box.Left;
  Shown.Bottom = Box.Bottom;
  Shown.Width = Box.Width();
  Shown.Height = Box.Height();
  Shown.Rotate = TPDFPageTree::GetNormalisedRotation(Dictionary);
  return Shown;
}

int32_t TBriskPDF::RenderPageBitmap(int32_t Page, double DPI, double HairlineDPI,
                                    const std::function<void(platform::TBitmap& Drawing)>& Use, std::string& ErrorText,
                                    std::string* LimitOmission) {
  TGDIPlusSettings Settings;
  InitGDIPlusSettings(Settings);
  // Zero or a negative HairlineDPI keeps the value InitGDIPlusSettings chose.
  if (HairlineDPI > 0) Settings.HairlineResolution = HairlineDPI;
  std::vector<TPDFOCGState> States;
  selectedDocument_->GetOCGViewStates(States);
  // The renderer stays until Use is done: its drawing goes back to the thread's pool with it.
  const std::unique_ptr<TPDFRenderer> Renderer =
      selectedDocument_->PageTree->RenderPage(Page, 0, States, 2, Settings, DPI);
  // Asked after the render, so that a change made while the page was being drawn also counts; Use
  // is then not called.
  if (SelectedFileChanged(true, ErrorText)) return 0;
  if (!Renderer || !Renderer->WorkBitmap || Renderer->WorkBitmap->Empty() || Renderer->BackEndFailed) {
    ErrorText = Renderer && !Renderer->ErrorText.empty() ? Renderer->ErrorText : "the page was not rendered";
    return 0;
  }
  // Written only on success; after a return of 0 the caller's string keeps its old content.
  if (LimitOmission) *LimitOmission = Renderer->LimitOmission;
  Use(*Renderer->WorkBitmap);
  return 1;
}

std::vector<TBriskPDFAnnotationBox> TBriskPDF::GetAnnotationBoxes(int32_t From, int32_t Count, bool SkipPopups) {
  std::vector<TBriskPDFAnnotationBox> Boxes;
  TPDFAnnots& Annots = selectedDocument_->PageTree->Annots;
  // Count is the end index, not a number of boxes from From: From 2 and Count 5 visit annotations
  // 2, 3 and 4. With SkipPopups some may be left out, so a box's place in the result does not give
  // its annotation index.
  for (int32_t i = std::max(From, 0); i < Count; ++i) {
    // The property getters below take no index; they read the annotation loaded here.
    Annots.LoadAnnotation(i);
    const int32_t Flags = Annots.GetIntegerProperty(annFlags);
    if (SkipPopups && Flags == 25) continue;
    TBriskPDFAnnotationBox Box;
    Box.NoRotate = (Flags & 16) != 0;
    Box.X1 = Annots.GetNumberProperty(annLeft);
    Box.Y2 = Annots.GetNumberProperty(annTop);
    Box.X2 = Box.X1 + Annots.GetNumberProperty(annWidth);
    // Y grows upwards and the stored top is the upper edge: top 700 and height 20 give Y1 = 680
    // and Y2 = 700.
    Box.Y1 = Box.Y2 - Annots.GetNumberProperty(annHeight);
    // The clamp keeps the product within a byte; the cast drops the fraction, so 0.5 becomes 127.
    auto Part = [&](int32_t Tag) { return uint8_t(std::clamp(Annots.GetNumberProperty(Tag), 0.0, 1.0) * 255); };
    Box.Red = Part(annRed), Box.Green = Part(annGreen), Box.Blue = Part(annBlue);
    Boxes.push_back(Box);
  }
  return Boxes;
}

void TBriskPDF::ShareRenderCaches(std::shared_ptr<TPDFGlyphMaskCache> Masks,
                                  std::shared_ptr<TPDFSharedFontRecords> FontRecords,
                                  const std::function<int32_t(int32_t)>& FontSources) {
  TPDFFontCollection& Fonts = selectedDocument_->PageTree->RenderFonts();
  if (Masks) Fonts.ShareGlyphMasks(std::move(Masks));
  // FontSources matters only together with FontRecords; without records it is ignored.
  if (FontRecords) Fonts.ShareFontRecords(std::move(FontRecords), FontSources);
}

}  // namespace engine
