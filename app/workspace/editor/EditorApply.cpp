// Applying the editor's objects: all of them to the shown page when the user confirms the close
// question, or the selected one to a typed range of the document's other pages.
#include <QApplication>

#include "app/shell/core/LanguageTexts.h"
#include "app/shell/ui/MessageBox.h"
#include "app/workspace/Collection.h"
#include "app/workspace/Liner.h"
#include "app/workspace/Thumbnail.h"
#include "app/workspace/editor/PageEditor.h"
#include "platform/ui/Application.h"

namespace app {

namespace ui = platform::ui;

namespace {

void PageChanged(TKQCollection* Strip) {
  if (!Strip) return;
  if (auto* Row = dynamic_cast<TKQLiner*>(Strip->parentWidget())) Row->SetModified(true);
  Strip->update();
}

}  // namespace

std::vector<TPlacedObject> TViewFrm::PlacedObjects(bool SelectedOnly) const {
  std::vector<TPlacedObject> Objects;
  for (int32_t i = 1; i < Image->LayersCount(); ++i) {
    if (SelectedOnly && i != SelectedLayer) continue;
    const ui::TIELayer& L = Image->Layer(i);
    Objects.push_back({LayerProperties(i), L.PosX, L.PosY, L.Width, L.Height});
  }
  return Objects;
}

// Drawn on a fresh copy of the page: a failure leaves no half-drawn page behind for a later try.
void TViewFrm::ApplyChanges() {
  if (Image->LayersCount() <= 1 || !Thumbnail || !Thumbnail->PDFStream) return;
  TPDFMemoryStream* P = nullptr;
  TBMPMemoryStream* B = nullptr;
  ApplyObjectsToStream(*Thumbnail->PDFStream, PlacedObjects(false), Scale, "OnApplyChanges", P, B);
  Thumbnail->ReplacePage(P, B);
  PageChanged(Strip);
}

void TViewFrm::ApplyToPage(int32_t Page) {
  if (!Strip || Page < 1 || Page > Strip->Count()) return;
  TKQThumbnail* Target = Strip->Thumbnail(Page - 1);
  if (!Target->PDFStream) return;
  ui::TApplication::ProcessMessages();
  TPDFMemoryStream* P = nullptr;
  TBMPMemoryStream* B = nullptr;
  ApplyObjectsToStream(*Target->PDFStream, PlacedObjects(true), Scale, "ApplyToPage", P, B);
  Target->ReplacePage(P, B);
  PageChanged(Strip);
}

void TViewFrm::MenuRepLayerClick() {
  if (!LayerSelected || SelectedLayer < 1) return;
  std::string Range;
  if (ShowMsgBox(this, TextPageRange, TextDuplicate, 0x80000024, &Range) != ui::mrYes) return;
  // The other windows wait while the range runs.
  std::vector<QWidget*> Disabled;
  for (QWidget* W : QApplication::topLevelWidgets())
    if (W != this && W->isVisible() && W->isEnabled()) {
      W->setEnabled(false);
      Disabled.push_back(W);
    }
  struct TEnable {
    std::vector<QWidget*>& List;
    ~TEnable() {
      for (QWidget* W : List) W->setEnabled(true);
    }
  } Enable{Disabled};
  std::vector<int32_t> Pages;
  PageRangeToList(Range, PageCount, Pages);
  std::sort(Pages.begin(), Pages.end());
  RangeBusy = true;
  AdvPBar->Infinite = true;
  AdvPBar->show();
  struct TDone {
    TViewFrm* F;
    ~TDone() {
      F->RangeBusy = false;
      F->AdvPBar->hide();
      F->AdvPBar->Infinite = false;
    }
  } Done{this};
  for (int32_t Page : Pages)
    if (Page != PageNumber) ApplyToPage(Page);
}

}  // namespace app
