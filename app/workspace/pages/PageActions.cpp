/*
 * Runs the page commands, page drags, focus changes and rotations on the strips of thumbnails that
 * the rows hold. Pages change place by inserting their thumbnails into the target strip first and
 * removing them from the source strip afterwards. The clipboard holds no pages of its own: it is a
 * mark on thumbnails that stay in their strip, a mode on their row and a pointer to that row in
 * TKQSupport, and these three are set and cleared together. Rotation collects references to the
 * streams, works on them in the background and then installs the results. Event handlers on the
 * row or the workspace can refuse a deletion or a break before anything has changed.
 */
#include "app/workspace/pages/PageActions.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/workspace/BackgroundWork.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/pages/PagePicture.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Component.h"
#include "app/workspace/rows/Container.h"
#include "app/workspace/rows/Liner.h"
#include "engine/api/Facade.h"
#include "platform/rtl/SysUtils.h"

namespace app {

namespace {

// A drop left of this x within a cell goes before the page, and from it on after the page.
constexpr int32_t kHalfCell = TKQThumbnail::kSize / 2;

// Progress with no cancel: the panel shows the number of pages carried.
void Announce(TKQLiner* Row, int32_t Pages) {
  if (Row->Events.OnProgress) Row->Events.OnProgress(Row, nullptr, 0, Pages);
}

// The document name a break gives: doc.pdf -> doc(2).pdf beside it.
std::string BrokenOffName(const std::string& Source, int32_t Number) {
  std::string Stem = Source;
  // A dot counts as the start of an extension only after the last slash: "/a.b/doc" with number 2
  // gives "/a.b/doc(2).pdf".
  const size_t Dot = Stem.find_last_of('.'), Slash = Stem.find_last_of('/');
  if (Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash)) Stem.erase(Dot);
  return Stem + "(" + std::to_string(Number) + ").pdf";
}

// The source row still has to exist here, since its thumbnails are unmarked through the pointer.
// With no source nothing happens.
void ClearClipboard(TKQSupport& Support) {
  TKQLiner* Source = Support.ClipboardSource;
  if (!Source) return;
  for (int32_t i = 0; i < Source->Strip->Count(); ++i) Source->Strip->Thumbnail(i)->ClipboardMark = 0;
  Source->ClipboardMode = 0;
  Support.ClipboardSource = nullptr;
}

// The marked thumbnails are gathered into a list before anything is inserted, because Row may
// itself be the source and its strip then changes during the paste. Marks and selection are taken
// off the originals after the insertion.
void Paste(TKQSupport& Support, TKQLiner* Row) {
  TKQLiner* Source = Support.ClipboardSource;
  if (!Source) return;
  Row->Strip->SelectAll(false);
  std::vector<TKQThumbnail*> Pages;
  for (int32_t i = 0; i < Source->Strip->Count(); ++i)
    if (Source->Strip->Thumbnail(i)->ClipboardMark == Source->ClipboardMode && Source->ClipboardMode != 0)
      Pages.push_back(Source->Strip->Thumbnail(i));
  // Mode 1 is a cut and 2 a copy, as RunPageCommand sets them.
  const bool Cut = Source->ClipboardMode == 1;
  Announce(Row, int32_t(Pages.size()));
  Row->Strip->InsertThumbnails(-1, Pages);
  for (TKQThumbnail* T : Pages) {
    T->ClipboardMark = 0;
    T->SetSelected(false);
  }
  if (Cut && !Pages.empty()) {
    // The originals leave only now, as the insertion above works from the same pointers.
    Source->Strip->RemoveThumbnails(Pages);
    Source->SetModified(true);
  }
  // A cut or a copy is pasted once.
  ClearClipboard(Support);
  if (!Pages.empty()) Row->SetModified(true);
  Source->Strip->update();
  Row->Strip->update();
  Announce(Row, 0);
}

// Moves the pages from index At to the end into a new document: At 3 in a strip of 10 takes pages
// 4 to 10. An index outside the strip does nothing, while 0 is accepted and moves every page.
void Break(TKQSupport& Support, TKQLiner* Row, int32_t At) {
  TKQCollection* Strip = Row->Strip;
  if (At < 0 || At >= Strip->Count()) return;
  std::vector<TKQThumbnail*> Pages;
  for (int32_t i = At; i < Strip->Count(); ++i) Pages.push_back(Strip->Thumbnail(i));
  bool Accept = true;
  // Asked before the new document exists, so a refusal leaves nothing to undo.
  if (Support.OnSplit) Support.OnSplit(Row, Accept);
  if (!Accept) return;
  TKQLiner* New = Support.Comp->AddDocument(1, "", 0);
  try {
    New->LoadDocument();
  } catch (...) {
    // The pages are still in their old strip at this point, so removing the new document is enough
    // to restore the workspace before the error goes on.
    Support.Comp->RemoveDocument(New);
    throw;
  }
  New->SetDocumentName(BrokenOffName(Row->FileName, Row->NextCopyNumber()));
  Announce(Row, int32_t(Pages.size()));
  New->Strip->InsertThumbnails(-1, Pages);
  Strip->RemoveThumbnails(Pages);
  Row->SetModified(true);
  New->SetModified(true);
  Announce(Row, 0);
  Strip->SelectAll(false);
  New->Strip->SelectAll(false);
  Support.SetCurrentLiner(New);
  Support.Arrange();
}

}  // namespace

void RunPageCommand(TKQSupport& Support, TKQLiner* Row, uint8_t Command, int32_t PopupIndex) {
  if (AppBusy || !Row) return;
  TKQCollection* Strip = Row->Strip;
  switch (Command) {
    case 0:
    case 1:
      Strip->SelectAll(Command == 0);
      break;
    case 2:
    case 3: {
      // The old clipboard is cleared before the new one is set, since it may belong to this same
      // row and clearing resets the row's mode.
      ClearClipboard(Support);
      Support.ClipboardSource = Row;
      Row->ClipboardMode = Command == 2 ? 1 : 2;
      for (TKQThumbnail* T : Strip->SelectedThumbnails()) T->ClipboardMark = Row->ClipboardMode;
      break;
    }
    case 4:
      Paste(Support, Row);
      break;
    case 5: {
      const std::vector<TKQThumbnail*> Pages = Strip->SelectedThumbnails();
      if (Pages.empty()) break;
      bool Accept = true;
      // The second argument tells the handler whether more than one page is to go.
      if (Row->Events.OnDeletePages) Row->Events.OnDeletePages(Row, Pages.size() > 1, Accept);
      if (!Accept) break;
      // Only the deleted pages lose their marks; other marked pages of the row can still be
      // pasted.
      if (Support.ClipboardSource == Row)
        for (TKQThumbnail* T : Pages)
          if (T->ClipboardMark) T->ClipboardMark = 0;
      Announce(Row, int32_t(Pages.size()));
      Strip->RemoveThumbnails(Pages);
      Row->SetModified(true);
      Announce(Row, 0);
      break;
    }
    case 6:
      Break(Support, Row, PopupIndex);
      break;
    case 7: {
      // Without a current page the index is -1 and nothing breaks. In a strip of 5 pages only the
      // indexes 1 to 3 do.
      const int32_t At = Strip->CurrentThumbnail ? Strip->IndexOf(Strip->CurrentThumbnail) : -1;
      // The keys never break off at either end.
      if (At <= 0 || At >= Strip->Count() - 1) break;
      Break(Support, Row, At);
      break;
    }
    case 8:
      Row->ButtonClick(1);
      break;
    default:
      break;
  }
}

// The result counts the pages as they stand before a moved page is taken out. Over the page at
// index 4, the left half gives 5 and the right half 6.
int32_t CalcDropPosition(const TKQCollection* Source, int32_t Dragged, uint8_t Mode, const TKQCollection* Target,
                         int32_t TargetIndex, int32_t X) {
  const int32_t P = TargetIndex + 1;
  const bool Left = X < kHalfCell;
  // A copy may land anywhere, even beside its original, so the checks for moves don't apply.
  if (Mode == 2) return Left ? P : P + 1;
  if (Mode != 1) return -1;
  if (Source == Target) {
    // With page index 3 dragged, a drop on itself, on the left half of index 4 or on the right
    // half of index 2 would leave the order as it is.
    if (Dragged == TargetIndex) return -1;
    // Beside itself a page goes nowhere.
    if (Left && Dragged == TargetIndex - 1) return -1;
    if (!Left && Dragged == TargetIndex + 1) return -1;
  }
  return Left ? P : P + 1;
}

// Finds the row and page under the mouse, works out the position and updates the markers on each
// call; only a Kind other than 0 goes on to carry the pages.
void DragOverPages(TKQSupport& Support, TKQCollection* Source, int32_t Index, QPoint Global, uint8_t Kind,
                   uint8_t Mode) {
  // What lies under the mouse: a page of some strip, or a row's empty part.
  TKQLiner* OverRow = nullptr;
  int32_t OverIndex = -1, CellX = 0;
  for (TKQLiner* Row : Support.Rows()) {
    if (!Row->isVisible() || !Row->rect().contains(Row->mapFromGlobal(Global))) continue;
    OverRow = Row;
    const QPoint InStrip = Row->Strip->mapFromGlobal(Global);
    if (Row->Strip->isVisible() && Row->Strip->rect().contains(InStrip)) {
      OverIndex = Row->Strip->ThumbnailAt(InStrip.x());
      // The view's x plus the scroll offset is the x in the whole strip, and the cell's left edge
      // is then subtracted. Were cells 100 wide, x 30 scrolled by 250 would be 80 within index 2.
      if (OverIndex >= 0) CellX = InStrip.x() + Row->Strip->ScrollPosition() - OverIndex * TKQCollection::kCellWidth;
    }
    break;
  }
  int32_t Position = -1;
  TKQCollection* Target = OverRow ? OverRow->Strip : nullptr;
  // Over a page its half decides. Over the empty part of another row the pages go to its end; over
  // that of their own row, nowhere.
  if (OverRow && OverIndex >= 0)
    Position = CalcDropPosition(Source, Index, Mode, Target, OverIndex, CellX);
  else if (OverRow && Target != Source)
    Position = Target->Count() + 1;
  for (TKQLiner* Row : Support.Rows())
    if (Row->Strip != Target || Position < 0 || OverIndex < 0) Row->Strip->ShowMarker(-1, 0);
  // Marker 1 stands for a drop before the page and 2 for one after it.
  if (Position >= 0 && OverIndex >= 0) Target->ShowMarker(OverIndex, Position == OverIndex + 1 ? 1 : 2);
  if (Kind == 0) return;
  for (TKQLiner* Row : Support.Rows()) Row->Strip->ShowMarker(-1, 0);
  if (Position < 0 || !Target) return;
  // The pages carried: the dragged one and every selected page of its strip, in page order.
  std::vector<TKQThumbnail*> Pages;
  for (int32_t i = 0; i < Source->Count(); ++i)
    if (i == Index || Source->Thumbnail(i)->Selected) Pages.push_back(Source->Thumbnail(i));
  // The cast is unchecked and relies on a strip being a direct child of its row.
  auto* SourceRow = static_cast<TKQLiner*>(Source->parentWidget());
  Announce(SourceRow, int32_t(Pages.size()));
  // Position includes the dragged pages, so the insertion has to precede the removal. Moving page
  // 2 to the right half of page 5 gives 6; with page 2 already gone, that would be one place too
  // far.
  Target->InsertThumbnails(Position, Pages);
  if (Mode == 1) {
    // Pages are about to leave the strip that holds the marks, so its clipboard is dropped as a
    // whole.
    if (Support.ClipboardSource == SourceRow) ClearClipboard(Support);
    Source->RemoveThumbnails(Pages);
    SourceRow->SetModified(true);
  }
  OverRow->SetModified(true);
  Source->update();
  Target->update();
  Announce(SourceRow, 0);
}

namespace {

// The keys go to Control, in the window the user works in; a control that does not show (the
// container while no document is open) takes none.
void FocusTo(QWidget* Control) {
  if (Control && Control->isVisible() && !Control->hasFocus() && Control->window()->isActiveWindow())
    Control->setFocus(Qt::MouseFocusReason);
}

}  // namespace

// Null gives false, as a dynamic_cast of null is null.
bool IsStripOrRow(const QWidget* Control) {
  return dynamic_cast<const TKQCollection*>(Control) || dynamic_cast<const TKQLiner*>(Control);
}

void HoverEnter(TKQSupport& Support, QWidget* Control) {
  TKQComponent* List = Support.Comp;
  if (IsStripOrRow(Control))
    FocusTo(Control);
  else if (Control == List->Container || Control == List->ScrollBar || Control == List || Control == &Support)
    FocusTo(List->Container);
}

// A control not named here, the scroll bar among them, leaves the focus where it is.
void HoverLeave(TKQSupport& Support, QWidget* Control) {
  TKQComponent* List = Support.Comp;
  if (IsStripOrRow(Control))
    FocusTo(List->Container);
  else if (Control == List->Container || Control == List)
    FocusTo(Control->parentWidget() ? Control->parentWidget()->parentWidget() : nullptr);
  else if (Control == &Support)
    FocusTo(Support.parentWidget());
}

// Works in three stages: take references to the streams, turn them in the background, then install
// the results. A page that fails doesn't stop the others. Nothing happens while the program is
// busy or when no page is selected.
void RotateSelectedPages(TKQSupport& Support, TKQLiner* Row, int32_t Angle) {
  if (AppBusy || !Row) return;
  const std::vector<TKQThumbnail*> Pages = Row->Strip->SelectedThumbnails();
  if (Pages.empty()) return;
  // Jobs[i] belongs to Pages[i] throughout; a job without new streams explains itself in Why.
  struct TJob {
    TPDFMemoryStream* PDF = nullptr;  // the page as it is (a reference of our own)
    TBMPMemoryStream* Picture = nullptr;
    TPDFMemoryStream* NewPDF = nullptr;  // both new streams, or neither
    TBMPMemoryStream* NewPicture = nullptr;
    std::string Why;
  };
  std::vector<TJob> Jobs(Pages.size());
  for (size_t i = 0; i < Pages.size(); ++i) {
    Jobs[i].PDF = Pages[i]->PDFStream;
    Jobs[i].Picture = Pages[i]->PictureStream;
    // These references keep the old streams alive for the background task, whatever happens to the
    // thumbnail meanwhile.
    if (Jobs[i].PDF) Jobs[i].PDF->AddRef();
    if (Jobs[i].Picture) Jobs[i].Picture->AddRef();
  }
  // Runs on every way out, exceptions included, and drops both our references and any new streams
  // that were not installed.
  struct TRelease {
    std::vector<TJob>& Jobs;
    ~TRelease() {
      for (TJob& J : Jobs) {
        TKQMemoryStream::Release(J.PDF);
        TKQMemoryStream::Release(J.Picture);
        TKQMemoryStream::Release(J.NewPDF);
        TKQMemoryStream::Release(J.NewPicture);
      }
    }
  } Release{Jobs};
  Support.SetBusy(Row, true);
  const int32_t Count = int32_t(Jobs.size());
  try {
    RunInBackground(
        [&Jobs, Angle](TBackgroundTask& Task) {
          engine::TVarnettePDFLibrary Facade;
          for (size_t i = 0; i < Jobs.size(); ++i) {
            TJob& J = Jobs[i];
            if (!J.PDF || !J.Picture) {
              J.Why = LanguageText(3056, "the page has no PDF");
            } else {
              // Both streams are made new; the thumbnail takes them only when both are whole.
              auto PDF = std::make_unique<TPDFMemoryStream>();
              auto Picture = std::make_unique<TBMPMemoryStream>();
              // If either rotation fails, the unique pointers free what was made and the job keeps
              // neither stream.
              if (RotatePageStream(Facade, *J.PDF, Angle, *PDF, J.Why)) {
                if (RotatePicture(*J.Picture, Angle, *Picture)) {
                  J.NewPDF = PDF.release();
                  J.NewPicture = Picture.release();
                } else {
                  J.Why = LanguageText(3057, "its picture cannot be turned");
                }
              }
            }
            // Failed pages are counted too, so the progress reaches the full count.
            Task.Report(int32_t(i + 1));
          }
        },
        [Row, Count](int32_t Position) {
          if (Row->Events.OnProgress) Row->Events.OnProgress(Row, nullptr, Count, Position);
          return false;
        });
  } catch (...) {
    Support.SetBusy(Row, false);
    throw;
  }
  std::string Failed;
  bool Changed = false;
  for (size_t i = 0; i < Jobs.size(); ++i) {
    TJob& J = Jobs[i];
    if (J.NewPDF) {
      Pages[i]->ReplacePage(J.NewPDF, J.NewPicture);
      // The thumbnail has taken the new streams; cleared here, they are not released a second time
      // at the end.
      J.NewPDF = nullptr;
      J.NewPicture = nullptr;
      Changed = true;
    } else {
      // Builds a list such as "3 (the page has no PDF), 7 (its picture cannot be turned)".
      Failed += (Failed.empty() ? "" : ", ") + std::to_string(Pages[i]->PageNumber) + " (" + J.Why + ")";
    }
  }
  if (Changed) Row->SetModified(true);
  Row->Strip->update();
  Support.SetBusy(Row, false);
  // Raised last, when the pages that did turn are installed and the row is no longer busy.
  if (!Failed.empty())
    throw platform::Exception(LanguageFormat(3049, "These pages could not be rotated: %1", {Failed}));
}

}  // namespace app
