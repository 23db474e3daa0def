/*
 * Draws a horizontal strip of page thumbnails and handles loading, selecting, scrolling and
 * removing them. Process runs a loader with its own workers and a nested event loop; pages arrive
 * through that loop, become thumbnails and widen the scroll range. Mouse clicks and arrow keys end
 * in ClickPage, which keeps three things apart: the pages' Selected flags, CurrentThumbnail as the
 * anchor of a range, and focus_ as the index the arrows start from. Removing pages ends in
 * Renumber, since numbers and names follow the order in thumbnails_.
 */
#include "app/workspace/Collection.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>

#include "app/shell/core/Utils.h"
#include "app/workspace/PageLoader.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Canvas.h"

namespace app {

namespace {
constexpr int32_t kStripBarHeight = TKQCollection::kHeight - TKQThumbnail::kSize;
}

TKQCollection::TKQCollection(QWidget* Parent) : QWidget(Parent), bar_(new QScrollBar(Qt::Horizontal, this)) {
  setObjectName("Coll");
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  bar_->setTracking(true);
  bar_->setRange(0, 0);
  bar_->setSingleStep(kCellWidth / 4);
  connect(bar_, &QScrollBar::valueChanged, this, [this] { update(); });
  resize(width(), kHeight);
}

TKQCollection::~TKQCollection() = default;

void TKQCollection::SetName(const std::string& Name) {
  name_ = Name;
  setObjectName(QString::fromStdString(Name));
  for (auto& T : thumbnails_) T->Name = name_ + "_Thb_" + std::to_string(T->PageNumber);
}

// Adds the scroll position before dividing into cells. The gap between pictures, the space after
// the last page and a negative X give -1, so a click there selects nothing.
int32_t TKQCollection::ThumbnailAt(int32_t X) const {
  if (X < 0) return -1;
  const int32_t Content = X + ScrollPosition();
  const int32_t Index = Content / kCellWidth;
  if (Index >= Count() || Content % kCellWidth >= TKQThumbnail::kSize) return -1;
  return Index;
}

int32_t TKQCollection::IndexOf(const TKQThumbnail* Thumbnail) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (thumbnails_[size_t(i)].get() == Thumbnail) return i;
  return -1;
}

int32_t TKQCollection::SelectedCount() const {
  return int32_t(std::count_if(thumbnails_.begin(), thumbnails_.end(), [](const auto& T) { return T->Selected; }));
}

void TKQCollection::ScrollTo(int32_t X) { bar_->setValue(X); }

// Scrolls by the least amount that shows the whole cell. With cells 100 wide, a strip 350 wide and
// position 0, index 3 spans 300 to 400, so the strip moves to 50.
void TKQCollection::ScrollIntoView(int32_t Index) {
  const int32_t Left = Index * kCellWidth, Right = Left + kCellWidth;
  if (Left < ScrollPosition())
    ScrollTo(Left);
  else if (Right > ScrollPosition() + width())
    ScrollTo(Right - width());
}

// The bar's value is the content's left offset, so its maximum is the overhang: 1000 of cells in a
// strip 400 wide gives 0 to 600.
void TKQCollection::UpdateRange() {
  const int32_t Range = CellsWidth() > width() ? CellsWidth() - width() : 0;
  bar_->setRange(0, Range);
  bar_->setPageStep(std::max(1, width()));
}

void TKQCollection::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  bar_->setGeometry(0, height() - kStripBarHeight, width(), kStripBarHeight);
  UpdateRange();
}

void TKQCollection::Add(std::unique_ptr<TKQThumbnail> Thumbnail) {
  Thumbnail->Name = name_ + "_Thb_" + std::to_string(Thumbnail->PageNumber);
  thumbnails_.push_back(std::move(Thumbnail));
}

// Numbers run from 1 in strip order. OnPagesChanged comes last, when the count and range it may
// read are settled.
void TKQCollection::Renumber() {
  for (int32_t i = 0; i < Count(); ++i) {
    TKQThumbnail& T = *thumbnails_[size_t(i)];
    T.SetPageNumber(i + 1);
    T.Name = name_ + "_Thb_" + std::to_string(i + 1);
  }
  HasPages = Count() > 0;
  UpdateRange();
  update();
  if (OnPagesChanged) OnPagesChanged();
}

// Returns once loading has ended. False means the document didn't open or a page came without a
// picture, and pages already added stay. A cancel shows in Cancelled, not in the answer, and an
// encrypted document raises.
bool TKQCollection::Process(const std::string& FileName) {
  if (Events.SetBusy) Events.SetBusy(this, true);
  // The nested loop below still delivers input, so the strip is disabled to keep clicks and keys
  // from changing the pages during the load.
  setEnabled(false);
  Cancelled = false;
  bool Answer = true, Encrypted = false;
  {
    QEventLoop Loop;
    bool Finished = false;
    // Declared after the loop: its workers are joined before the loop goes away, and a wake-up
    // still queued for the loop is dropped with it.
    TPageLoader Loader(FileName, TPageLoader::DefaultWorkers(), [&Loop, &Finished, &Answer, &Encrypted, this, &Loader] {
      QMetaObject::invokeMethod(
          &Loop,
          [&Loop, &Finished, &Answer, &Encrypted, this, &Loader] {
            // Wake-ups queued before the loop quit may still run; the flag makes them do nothing.
            if (Finished) return;
            switch (Loader.OpenState()) {
              case TPageLoader::TOpenState::Pending:
                return;
              case TPageLoader::TOpenState::Failed:
                Answer = false;
                Finished = true;
                Loop.quit();
                return;
              case TPageLoader::TOpenState::Encrypted:
                Encrypted = true;
                Finished = true;
                Loop.quit();
                return;
              case TPageLoader::TOpenState::Opened:
                break;
            }
            const int32_t N = Loader.PageCount();
            std::vector<TPageLoader::TPage> Pages = Loader.TakeInOrder();
            for (size_t k = 0; k < Pages.size(); ++k) {
              TPageLoader::TPage& Page = Pages[k];
              if (!Page.Rendered && Page.Picture->Size() == 0) Answer = false;
              Add(std::make_unique<TKQThumbnail>(Page.Number, Page.Picture, nullptr));
              HasPages = true;
              // The range has to grow first: the bar clamps ScrollTo to it, and the new page would
              // stay out of reach.
              UpdateRange();
              // The newest page stays in view while the document loads.
              const int32_t Right = Page.Number * kCellWidth;
              if (Right >= width()) ScrollTo(Right - width());
              update();
              bool Cancel = false;
              if (Events.OnProgress) Events.OnProgress(this, &Cancel, N, Page.Number);
              if (Cancel) {
                // Page k already belongs to its thumbnail; those after it have no owner yet and
                // would leak.
                for (size_t Rest = k + 1; Rest < Pages.size(); ++Rest) TKQMemoryStream::Release(Pages[Rest].Picture);
                Cancelled = true;
                Finished = true;
                Loop.quit();
                return;
              }
            }
            if (Loader.Done()) {
              Finished = true;
              Loop.quit();
            }
          },
          Qt::QueuedConnection);
    });
    Loop.exec();
    Loader.Cancel();
  }
  ScrollTo(0);
  HasPages = Count() > 0;
  setEnabled(true);
  if (OnPagesChanged) OnPagesChanged();
  if (Events.SetBusy) Events.SetBusy(this, false);
  // Raised only now, with the strip enabled again and the busy state lifted. The message carries
  // the bare name: /a/b/x.pdf becomes x.pdf.
  if (Encrypted) {
    std::string Name = FileName;
    if (const size_t Slash = Name.find_last_of('/'); Slash != std::string::npos) Name.erase(0, Slash + 1);
    throw platform::Exception("This document is encrypted and it can't be loaded.(" + Name + ")");
  }
  return Answer;
}

void TKQCollection::SetCurrentThumbnail(TKQThumbnail* Thumbnail) {
  CurrentThumbnail = Thumbnail;
  if (Thumbnail && OnCurrentChanged) OnCurrentChanged();
}

void TKQCollection::SelectAll(bool Selected) {
  for (auto& T : thumbnails_) T->SetSelected(Selected);
  update();
}

// A plain click selects just this page, Ctrl toggles it, and both make it current. Shift selects
// the range from the current page and leaves that anchor in place: with index 2 current, Shift on
// 5 selects 2 to 5, then Shift on 0 selects 0 to 2. Shift with Ctrl adds the range to what is
// selected.
void TKQCollection::ClickPage(int32_t Index, Qt::KeyboardModifiers Shift) {
  if (Index < 0 || Index >= Count()) return;
  TKQThumbnail* Clicked = Thumbnail(Index);
  focus_ = Index;
  if (Shift & Qt::ShiftModifier) {
    const int32_t Anchor = CurrentThumbnail ? IndexOf(CurrentThumbnail) : Index;
    const int32_t From = std::min(Anchor, Index), To = std::max(Anchor, Index);
    if (!(Shift & Qt::ControlModifier))
      for (int32_t i = 0; i < Count(); ++i) Thumbnail(i)->SetSelected(i >= From && i <= To);
    else
      for (int32_t i = From; i <= To; ++i) Thumbnail(i)->SetSelected(true);
  } else if (Shift & Qt::ControlModifier) {
    Clicked->SetSelected(!Clicked->Selected);
    SetCurrentThumbnail(Clicked);
  } else {
    for (auto& T : thumbnails_) T->SetSelected(T.get() == Clicked);
    SetCurrentThumbnail(Clicked);
  }
  update();
}

void TKQCollection::RemoveSelected() {
  std::erase_if(thumbnails_, [this](const std::unique_ptr<TKQThumbnail>& T) {
    if (!T->Selected) return false;
    // The raw pointer has to go before erase_if destroys the page it points to.
    if (CurrentThumbnail == T.get()) CurrentThumbnail = nullptr;
    return true;
  });
  focus_ = -1;
  Renumber();
}

void TKQCollection::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  const uint32_t Background = platform::ui::clWhite;
  Painter.fillRect(0, 0, width(), TKQThumbnail::kSize, Qt::white);
  const int32_t Scroll = ScrollPosition();
  const int32_t First = Scroll / kCellWidth;
  // Limits painting to cells in view. With cells 100 wide, position 250 and a width of 300 these
  // are 2 to 5, cell 2 starting at -50; an empty strip gives -1 and no pass.
  const int32_t Last = std::min(Count() - 1, (Scroll + width()) / kCellWidth);
  for (int32_t i = First; i <= Last; ++i) Thumbnail(i)->Paint(Painter, i * kCellWidth - Scroll, Background);
}

void TKQCollection::mousePressEvent(QMouseEvent* Event) {
  setFocus();
  if (AppBusy || Event->button() != Qt::LeftButton) return;
  const int32_t Index = ThumbnailAt(int32_t(Event->position().x()));
  if (Index >= 0) ClickPage(Index, Event->modifiers());
}

// Arrows move the current page (Shift extends the selection); the row's page commands take the rest.
void TKQCollection::keyPressEvent(QKeyEvent* Event) {
  if (AppBusy) return;
  const int Key = Event->key();
  if ((Key == Qt::Key_Left || Key == Qt::Key_Right || Key == Qt::Key_Home || Key == Qt::Key_End) && Count() > 0) {
    const int32_t Current = focus_ >= 0 && focus_ < Count() ? focus_
                            : CurrentThumbnail              ? IndexOf(CurrentThumbnail)
                                                            : -1;
    // With no page to start from, Current is -1, so Left and Right both land on index 0, and Shift
    // then acts as a plain click.
    int32_t Next = Key == Qt::Key_Left    ? std::max(0, Current - 1)
                   : Key == Qt::Key_Right ? std::min(Count() - 1, Current + 1)
                   : Key == Qt::Key_Home  ? 0
                                          : Count() - 1;
    const Qt::KeyboardModifiers Shift = Event->modifiers() & Qt::ShiftModifier;
    if (Shift && Current >= 0) {
      // The anchor stays where the range began.
      TKQThumbnail* Anchor = CurrentThumbnail;
      ClickPage(Next, Qt::ShiftModifier);
      CurrentThumbnail = Anchor;
    } else {
      ClickPage(Next, Qt::NoModifier);
    }
    ScrollIntoView(Next);
    return;
  }
  if (OnKey && OnKey(Key, Event->modifiers())) return;
  QWidget::keyPressEvent(Event);
}

void TKQCollection::wheelEvent(QWheelEvent* Event) {
  // A wheel notch is 120 units and moves one cell; a sideways turn counts when there is no
  // vertical one.
  const int32_t Delta = Event->angleDelta().y() != 0 ? Event->angleDelta().y() : Event->angleDelta().x();
  ScrollTo(ScrollPosition() - Delta / 120 * kCellWidth);
}

}  // namespace app
