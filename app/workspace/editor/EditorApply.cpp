// Applying the editor's objects: all of them to the shown page when the user confirms the close
// question, or the selected one to a typed range of the document's other pages.
#include <QApplication>
#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "app/shell/core/PageNumbers.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/ui/MessageBox.h"
#include "app/workspace/editor/PageEditor.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Liner.h"
#include "app/workspace/rows/Thumbnail.h"
#include "engine/api/Facade.h"
#include "platform/rtl/Processors.h"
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
  ApplyObjectsToStream(*Thumbnail->PDFStream, PlacedObjects(false), Scale, {"OnApplyChanges", PageNumber}, P, B,
                       Thumbnail->AnnotationCount);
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
  ApplyObjectsToStream(*Target->PDFStream, PlacedObjects(true), Scale, {"ApplyToPage", Page}, P, B,
                       Target->AnnotationCount);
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
  Pages.erase(std::remove(Pages.begin(), Pages.end(), PageNumber), Pages.end());
  ApplyToPages(Pages);
}

// Each page on a worker with a facade of its own; the thumbnails take their new streams here, on
// the GUI thread, in page order. The first page that fails ends the range: the pages before it keep
// their new streams, the later ones are dropped, and its failure is raised.
void TViewFrm::ApplyToPages(const std::vector<int32_t>& Pages) {
  if (!Strip || !LayerSelected || SelectedLayer < 1) return;
  struct TJob {
    TKQThumbnail* Thumbnail = nullptr;
    TPDFMemoryStream* Source = nullptr;  // one reference held while the range runs
    TPDFMemoryStream* PDF = nullptr;
    TBMPMemoryStream* Picture = nullptr;
    int32_t Annotations = 0;  // the thumbnail's count from its loading
    int32_t Page = 0;         // its number in the row
    std::exception_ptr Failure;
    bool Done = false;
  };
  std::vector<TJob> Jobs;
  for (int32_t Page : Pages)
    if (Page >= 1 && Page <= Strip->Count() && Strip->Thumbnail(Page - 1)->PDFStream) {
      TJob J;
      J.Thumbnail = Strip->Thumbnail(Page - 1);
      J.Source = J.Thumbnail->PDFStream;
      J.Source->AddRef();
      J.Annotations = J.Thumbnail->AnnotationCount;
      J.Page = Page;
      Jobs.push_back(J);
    }
  // The workers read a copy of the object: the editor may change its own meanwhile.
  std::vector<TPlacedObject> Objects = PlacedObjects(true);
  std::vector<std::unique_ptr<TDataProperties>> Copies;
  for (TPlacedObject& O : Objects) {
    Copies.push_back(O.Props->Clone());
    O.Props = Copies.back().get();
  }
  const TBitmapScale RangeScale = Scale;
  struct TRelease {
    std::vector<TJob>& Jobs;
    ~TRelease() {
      for (TJob& J : Jobs) {
        TKQMemoryStream::Release(J.Source);
        TKQMemoryStream::Release(J.PDF);
        TKQMemoryStream::Release(J.Picture);
      }
    }
  } Release{Jobs};
  const int32_t Workers = int32_t(std::min<size_t>(Jobs.size(), std::clamp(platform::UsableProcessors(), 1u, 4u)));
  QEventLoop Loop;
  std::atomic<size_t> Next{0};
  std::atomic<bool> Stop{false};
  int32_t Running = Workers;
  size_t Installed = 0;
  std::exception_ptr Failure;
  auto Install = [&] {
    while (!Failure && Installed < Jobs.size() && Jobs[Installed].Done) {
      TJob& J = Jobs[Installed];
      if (J.Failure) {
        Failure = J.Failure;
        break;
      }
      J.Thumbnail->ReplacePage(J.PDF, J.Picture);
      J.PDF = nullptr;
      J.Picture = nullptr;
      ++Installed;
      PageChanged(Strip);
    }
  };
  // The pages of a range share their fonts, as the loading workers' pages do.
  constexpr int64_t kSharedGlyphMaskBytes = int64_t(16) << 20;
  const auto SharedMasks = engine::NewSharedGlyphMasks(kSharedGlyphMaskBytes);
  std::vector<std::thread> Threads;
  for (int32_t W = 0; W < Workers; ++W)
    Threads.emplace_back([&] {
      const TThumbnailCaches Caches = TThumbnailCaches::ForThread(SharedMasks);
      for (;;) {
        const size_t I = Next.fetch_add(1);
        if (I >= Jobs.size() || Stop.load()) break;
        TJob& J = Jobs[I];
        try {
          ApplyObjectsToStream(*J.Source, Objects, RangeScale, {"ApplyToPage", J.Page}, J.PDF, J.Picture, J.Annotations,
                               Caches);
        } catch (...) {
          J.Failure = std::current_exception();
          Stop.store(true);
        }
        QMetaObject::invokeMethod(
            &Loop,
            [&, I] {
              Jobs[I].Done = true;
              Install();
            },
            Qt::QueuedConnection);
      }
      QMetaObject::invokeMethod(
          &Loop,
          [&] {
            if (--Running == 0) Loop.quit();
          },
          Qt::QueuedConnection);
    });
  if (Workers > 0) Loop.exec();
  for (std::thread& T : Threads) T.join();
  Install();
  if (Failure) std::rethrow_exception(Failure);
}

}  // namespace app
