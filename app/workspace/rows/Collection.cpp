#include "app/workspace/rows/Collection.h"

#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <functional>

#include "app/shell/controls/DragCursors.h"
#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/texts/Messages.h"
#include "app/shell/ui/MessageBox.h"
#include "app/workspace/BackgroundWork.h"
#include "app/workspace/import/ImageImport.h"
#include "app/workspace/pages/PageLoader.h"
#include "app/workspace/rows/StripBar.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ScreenCursors.h"

namespace app {

namespace {
constexpr int32_t kStripBarHeight = TKQCollection::kHeight - TKQThumbnail::kSize;
// How often a loading row places the pages that came: about 30 times a second.
constexpr std::chrono::milliseconds kPlacePace{33};
}  // namespace

TKQCollection::TKQCollection(QWidget* Parent) : QWidget(Parent), bar_(new TStripBar(this)) {
  setObjectName("Coll");
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  bar_->setTracking(true);
  bar_->setRange(0, 0);
  bar_->setSingleStep(kCellWidth / 4);
  // A scroll moves the cells already drawn (where nothing lies over the strip) and paints only those
  // it brings into view.
  connect(bar_, &QScrollBar::valueChanged, this, [this](int Value) {
    scroll(scrolledTo_ - Value, 0, QRect(0, 0, width(), TKQThumbnail::kSize));
    scrolledTo_ = Value;
    // The pages moved under a still mouse: the frame goes to the page now under it.
    if (hovered_ && !dragging_) {
      const QPoint At = mapFromGlobal(QCursor::pos());
      const int32_t Index = rect().contains(At) && At.y() < TKQThumbnail::kSize ? ThumbnailAt(At.x()) : -1;
      SetHover(Index >= 0 ? Thumbnail(Index) : nullptr);
    }
  });
  resize(width(), kHeight);
}

TKQCollection::~TKQCollection() = default;

void TKQCollection::SetName(const std::string& Name) {
  name_ = Name;
  setObjectName(QString::fromStdString(Name));
  for (auto& T : thumbnails_) T->Name = name_ + "_Thb_" + std::to_string(T->PageNumber);
}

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

void TKQCollection::ScrollIntoView(int32_t Index) {
  const int32_t Left = Index * kCellWidth, Right = Left + kCellWidth;
  if (Left < ScrollPosition())
    ScrollTo(Left);
  else if (Right > ScrollPosition() + width())
    ScrollTo(Right - width());
}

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

// What a load came to so far; Finished once nothing more is placed.
struct TKQCollection::TLoadOutcome {
  bool Answer = true;
  bool Encrypted = false;
  bool Finished = false;
  int32_t FailedPage = 0;
  std::string FailedWhy;
  std::string OpenWhy;
  std::vector<TLimitOmission> Omissions;
  // Page objects the file's tree names and the file does not hold, as the loader counted them.
  int32_t LeftOut = -1;
  std::vector<int32_t> LeftOutObjects;
  // The whole versions that saves into the file which did not end kept, as the loader found them.
  std::vector<platform::TKeptVersion> Kept;
};

bool TKQCollection::Process(const std::string& FileName) {
  if (Events.SetBusy) Events.SetBusy(this, true);
  setEnabled(false);
  Cancelled = false;
  OpenFailure.clear();
  TLoadOutcome Out;
  {
    QEventLoop Loop;
    // Pages are placed in batches, one at most every kPlacePace: each placing moves the row and
    // repaints it, its scroll bar and the progress, which done for every page cost the window
    // several times the drawing of the cells it shows. The workers do not wait for it.
    QTimer Pace;
    Pace.setSingleShot(true);
    std::chrono::steady_clock::time_point Placed{};
    std::function<void()> Place;
    // Declared after the loop and the timer: its workers are joined before they go away, and a
    // wake-up still queued for the loop is dropped with it.
    std::unique_ptr<TPageLoader> Loader;
    Loader = std::make_unique<TPageLoader>(FileName, TPageLoader::DefaultWorkers(), [&] {
      QMetaObject::invokeMethod(
          &Loop,
          [&] {
            if (Out.Finished || Pace.isActive()) return;
            const auto Since = std::chrono::steady_clock::now() - Placed;
            if (Since < kPlacePace && Loader->OpenState() == TPageLoader::TOpenState::Opened) {
              Pace.start(std::chrono::ceil<std::chrono::milliseconds>(kPlacePace - Since));
              return;
            }
            Place();
          },
          Qt::QueuedConnection);
    });
    Place = [&, this] {
      if (Out.Finished) return;
      if (!LoaderOpened(*Loader, Out)) {
        if (Out.Finished) Loop.quit();
        return;
      }
      const auto Now = std::chrono::steady_clock::now();
      const int32_t Before = Count();
      PlaceBatch(*Loader, FileName, Out);
      // Only a placing that placed pages holds the next one back: the one when the count comes,
      // before the first page, would keep that page from the window for a pace.
      if (Count() > Before) Placed = Now;
      ShowPlaced(Before);
      if (Out.Finished || Loader->Done()) {
        Out.Finished = true;
        Loop.quit();
      }
    };
    QObject::connect(&Pace, &QTimer::timeout, &Loop, [&] { Place(); });
    Loop.exec();
    // Every wake-up from here on finds the load finished. The workers end their pages and free
    // what they read of the file (tens of milliseconds for a long manual, more on a busy machine)
    // while the window goes on serving its repaints.
    Loader->Cancel();
    Out.Kept = Loader->KeptVersions();
    RunInBackground([&Loader](TBackgroundTask&) { Loader.reset(); }, nullptr);
  }
  // A save into the file that did not end kept the whole version it was writing beside it: the
  // user learns where, whether the file opened or not (it may be part written).
  const std::string Kept = KeptVersionsText(Out.Kept, FileName);
  if (!Kept.empty()) Out.OpenWhy += (Out.OpenWhy.empty() ? "" : "\r\n") + Kept;
  if (!Kept.empty() && Out.FailedPage > 0) Out.FailedWhy += (Out.FailedWhy.empty() ? "" : "\r\n") + Kept;
  const bool Answer = FinishLoad(FileName, Out);
  // A cancelled load's row goes: only pages that stay are spoken of.
  if (Answer && !Cancelled) TellLimitOmissions(Out.Omissions);
  // Pages the file lost are not in the row: the user is told, or the row would be taken for the
  // whole document and saved as such.
  std::string Notice = LeftOutPagesText(FileName, Out.LeftOut, Out.LeftOutObjects, Count());
  if (!Kept.empty()) Notice += (Notice.empty() ? "" : "\r\n\r\n") + Kept;
  if (Answer && !Cancelled && !Notice.empty()) ShowMsgBox(window(), Notice, DefaultMsgBoxCaption(), 48);
  return Answer;
}

bool TKQCollection::LoaderOpened(const TPageLoader& Loader, TLoadOutcome& Out) {
  switch (Loader.OpenState()) {
    case TPageLoader::TOpenState::Pending:
      return false;
    case TPageLoader::TOpenState::Failed:
      Out.Answer = false;
      Out.OpenWhy = Loader.OpenError();
      Out.Finished = true;
      return false;
    case TPageLoader::TOpenState::Encrypted:
      Out.Encrypted = true;
      Out.Finished = true;
      return false;
    case TPageLoader::TOpenState::Opened:
      if (Out.LeftOut < 0) Out.LeftOut = Loader.PagesLeftOut(&Out.LeftOutObjects);
      break;
  }
  return true;
}

void TKQCollection::PlaceBatch(TPageLoader& Loader, const std::string& FileName, TLoadOutcome& Out) {
  const int32_t N = Loader.PageCount();
  std::vector<TPageLoader::TPage> Pages = Loader.TakeInOrder();
  auto ReleaseFrom = [&Pages](size_t First) {
    for (size_t Rest = First; Rest < Pages.size(); ++Rest) {
      TKQMemoryStream::Release(Pages[Rest].Picture);
      TKQMemoryStream::Release(Pages[Rest].PDF);
    }
  };
  for (size_t k = 0; k < Pages.size() && !Out.Finished; ++k) {
    TPageLoader::TPage& Page = Pages[k];
    if (!Page.Extracted) {
      // A page that cannot be copied out stops the load: a row without it would save a
      // document that lost a page.
      Out.FailedPage = Page.Number;
      Out.FailedWhy = Page.ErrorText;
      ReleaseFrom(k);
      Out.Finished = true;
      break;
    }
    if (!Page.Rendered && Page.Picture->Size() == 0) Out.Answer = false;
    if (!Page.LimitOmission.empty()) NoteLimitOmission(Out.Omissions, FileName, Page.Number, Page.LimitOmission);
    auto Thumbnail = std::make_unique<TKQThumbnail>(Page.Number, Page.Picture, Page.PDF);
    Thumbnail->AnnotationCount = Page.AnnotationCount;
    Thumbnail->KeepShown(Page.Shown);
    Add(std::move(Thumbnail));
    bool Cancel = false;
    if (Events.OnProgress) Events.OnProgress(this, &Cancel, N, Page.Number);
    if (Cancel) {
      ReleaseFrom(k + 1);
      Cancelled = true;
      Out.Finished = true;
    }
  }
}

void TKQCollection::ShowPlaced(int32_t Before) {
  if (Count() <= Before) return;
  HasPages = true;
  UpdateRange();
  // The newest page stays in view while the document loads.
  const int32_t Right = Count() * kCellWidth;
  if (Right >= width()) ScrollTo(Right - width());
  update(Before * kCellWidth - ScrollPosition(), 0, (Count() - Before) * kCellWidth, TKQThumbnail::kSize);
}

bool TKQCollection::FinishLoad(const std::string& FileName, const TLoadOutcome& Out) {
  ScrollTo(0);
  HasPages = Count() > 0;
  setEnabled(true);
  if (OnPagesChanged) OnPagesChanged();
  if (Events.SetBusy) Events.SetBusy(this, false);
  OpenFailure = Out.OpenWhy;
  if (Out.FailedPage > 0)
    throw platform::Exception(LanguageFormat(3044, "Error processing the page %1 in \"%2\" document (Process)",
                                             {std::to_string(Out.FailedPage), FileName}) +
                              (Out.FailedWhy.empty() ? "" : ": " + Out.FailedWhy));
  if (Out.Encrypted) {
    std::string Name = FileName;
    if (const size_t Slash = Name.find_last_of('/'); Slash != std::string::npos) Name.erase(0, Slash + 1);
    throw platform::Exception(LanguageFormat(3045, "This document is encrypted and it can't be loaded.(%1)", {Name}));
  }
  return Out.Answer;
}

void TKQCollection::TellLimitOmissions(const std::vector<TLimitOmission>& Omissions) {
  const std::string Text = LimitOmissionsText(Omissions);
  if (!Text.empty()) ShowMsgBox(window(), Text, DefaultMsgBoxCaption(), 48);
}

void TKQCollection::AppendPage(std::unique_ptr<TKQThumbnail> Thumbnail) {
  Thumbnail->SetPageNumber(Count() + 1);
  Add(std::move(Thumbnail));
  HasPages = true;
  UpdateRange();
  const int32_t Right = Count() * kCellWidth;
  if (Right >= width()) ScrollTo(Right - width());
  update();
}

bool TKQCollection::ImportImages(const std::vector<std::string>& Files) {
  if (Files.empty()) return true;
  if (Events.SetBusy) Events.SetBusy(this, true);
  setEnabled(false);
  Cancelled = false;
  struct TFinally {
    TKQCollection* Self;
    ~TFinally() {
      Self->ScrollTo(0);
      Self->HasPages = Self->Count() > 0;
      Self->setEnabled(true);
      if (Self->OnPagesChanged) Self->OnPagesChanged();
      if (Self->Events.SetBusy) Self->Events.SetBusy(Self, false);
    }
  } Finally{this};
  ScrollTo(bar_->maximum());
  return ImportTIFF(*this, Files);
}

void TKQCollection::SetCurrentThumbnail(TKQThumbnail* Thumbnail) {
  CurrentThumbnail = Thumbnail;
  if (Thumbnail && OnCurrentChanged) OnCurrentChanged();
}

void TKQCollection::SelectAll(bool Selected) {
  for (auto& T : thumbnails_) T->SetSelected(Selected);
  update();
}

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
    if (CurrentThumbnail == T.get()) CurrentThumbnail = nullptr;
    if (hovered_ == T.get()) hovered_ = nullptr;
    return true;
  });
  focus_ = -1;
  Renumber();
}

std::vector<TKQThumbnail*> TKQCollection::SelectedThumbnails() const {
  std::vector<TKQThumbnail*> Out;
  for (const auto& T : thumbnails_)
    if (T->Selected) Out.push_back(T.get());
  return Out;
}

void TKQCollection::InsertThumbnails(int32_t Position, const std::vector<TKQThumbnail*>& List) {
  if (List.empty()) return;
  const bool AtEnd = Position < 1 || Position > Count();
  const size_t At = AtEnd ? thumbnails_.size() : size_t(Position - 1);
  std::vector<std::unique_ptr<TKQThumbnail>> Copies;
  Copies.reserve(List.size());
  for (size_t k = 0; k < List.size(); ++k) {
    Copies.push_back(List[k]->Clone(int32_t(At + k + 1)));
    if (AtEnd) Copies.back()->SetSelected(true);
  }
  TKQThumbnail* Last = Copies.back().get();
  thumbnails_.insert(thumbnails_.begin() + std::ptrdiff_t(At), std::make_move_iterator(Copies.begin()),
                     std::make_move_iterator(Copies.end()));
  focus_ = -1;
  Renumber();
  if (AtEnd) {
    SetCurrentThumbnail(Last);
    ScrollTo(bar_->maximum());
  }
}

void TKQCollection::RemoveThumbnails(const std::vector<TKQThumbnail*>& List) {
  if (List.empty()) return;
  std::erase_if(thumbnails_, [this, &List](const std::unique_ptr<TKQThumbnail>& T) {
    if (std::find(List.begin(), List.end(), T.get()) == List.end()) return false;
    if (CurrentThumbnail == T.get()) CurrentThumbnail = nullptr;
    if (hovered_ == T.get()) hovered_ = nullptr;
    return true;
  });
  focus_ = -1;
  press_ = -1;
  dragging_ = false;
  Renumber();
}

void TKQCollection::ShowMarker(int32_t Index, uint8_t Side) {
  bool Changed = false;
  for (int32_t i = 0; i < Count(); ++i) {
    TKQThumbnail& T = *Thumbnail(i);
    const uint8_t Want = i == Index ? (Side & 3) : 0;
    if ((T.DrawFlags & 3) != Want) {
      T.DrawFlags = uint8_t((T.DrawFlags & ~3) | Want);
      Changed = true;
    }
  }
  if (Changed) update();
}

void TKQCollection::paintEvent(QPaintEvent* Event) {
  QPainter Painter(this);
  const uint32_t Background = platform::ui::clWhite;
  // Only the cells in the part asked for: a scroll asks for the ones it brings into view.
  const QRect Area = Event->rect() & QRect(0, 0, width(), TKQThumbnail::kSize);
  if (Area.isEmpty()) return;
  Painter.fillRect(Area, Qt::white);
  const int32_t Scroll = ScrollPosition();
  const int32_t First = (Scroll + Area.left()) / kCellWidth;
  const int32_t Last = std::min(Count() - 1, (Scroll + Area.right()) / kCellWidth);
  for (int32_t i = First; i <= Last; ++i) Thumbnail(i)->Paint(Painter, i * kCellWidth - Scroll, Background);
}

// A press only notes the page: the release selects it, a move of 5 pixels makes it a drag (left
// moves, right copies).
void TKQCollection::mousePressEvent(QMouseEvent* Event) {
  setFocus();
  if (AppBusy) return;
  press_ = -1;
  dragging_ = false;
  if (Event->button() != Qt::LeftButton && Event->button() != Qt::RightButton) return;
  press_ = ThumbnailAt(int32_t(Event->position().x()));
  pressAt_ = Event->position().toPoint();
  pressButton_ = Event->button();
  pressShift_ = Event->modifiers();
}

void TKQCollection::mouseMoveEvent(QMouseEvent* Event) {
  if (AppBusy) return;
  if (!dragging_) {
    const int32_t Index =
        Event->position().y() < TKQThumbnail::kSize ? ThumbnailAt(int32_t(Event->position().x())) : -1;
    SetHover(Index >= 0 ? Thumbnail(Index) : nullptr);
  }
  if (press_ < 0 || press_ >= Count()) return;
  if (!dragging_) {
    if ((Event->position().toPoint() - pressAt_).manhattanLength() < 5) return;
    dragging_ = true;
    dragMode_ = pressButton_ == Qt::RightButton ? 2 : 1;
    if (dragMode_ == 2)
      SetCopyCursor();
    else
      SetMoveCursor();
    setCursor(platform::ui::ScreenCursor(platform::ui::crDrag));
  }
  if (Events.OnPageDrag) Events.OnPageDrag(this, press_, Event->globalPosition().toPoint(), 0, dragMode_);
}

void TKQCollection::mouseReleaseEvent(QMouseEvent* Event) {
  const int32_t Pressed = press_;
  const bool WasDragging = dragging_;
  press_ = -1;
  dragging_ = false;
  if (WasDragging) {
    unsetCursor();
    RestoreDragCursors();
    if (!AppBusy && Events.OnPageDrag && Pressed < Count())
      Events.OnPageDrag(this, Pressed, Event->globalPosition().toPoint(), 1, dragMode_);
    dragMode_ = 0;
    return;
  }
  if (AppBusy || Event->button() != pressButton_) return;
  const int32_t Index = ThumbnailAt(int32_t(Event->position().x()));
  const Qt::KeyboardModifiers Shift = Event->modifiers() ? Event->modifiers() : pressShift_;
  if (Event->button() == Qt::LeftButton) {
    if (Index >= 0)
      ClickPage(Index, Shift);
    else
      SelectAll(false);
    if (Events.SetCurrentRow && parentWidget()) Events.SetCurrentRow(parentWidget());
    return;
  }
  // A right release opens the menu, on an unselected page after selecting it as a click does.
  if (Index >= 0 && !Thumbnail(Index)->Selected) ClickPage(Index, Shift);
  if (Events.OnContextPopup) Events.OnContextPopup(this, Index, Event->globalPosition().toPoint());
}

// A double click on a page opens it in the page editor.
void TKQCollection::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (AppBusy || Event->button() != Qt::LeftButton) return;
  const int32_t Index = ThumbnailAt(int32_t(Event->position().x()));
  if (Index >= 0 && Events.OnOpenPage) Events.OnOpenPage(this, Index);
}

// Arrows move the current page (Shift extends the selection); the row's page commands take the rest.
void TKQCollection::keyPressEvent(QKeyEvent* Event) {
  if (AppBusy) return;
  const int Key = Event->key();
  if ((Key == Qt::Key_Left || Key == Qt::Key_Right || Key == Qt::Key_Home || Key == Qt::Key_End) && Count() > 0) {
    const int32_t Current = focus_ >= 0 && focus_ < Count() ? focus_
                            : CurrentThumbnail              ? IndexOf(CurrentThumbnail)
                                                            : -1;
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

void TKQCollection::Wheel(int32_t Delta) { ScrollTo(ScrollPosition() - Delta); }

void TKQCollection::wheelEvent(QWheelEvent* Event) {
  if (WantsWheel())
    Wheel(WheelDelta(Event));
  else
    PassWheel(this, Event);
  Event->accept();
}

// The page under the mouse shows the red frame (the workspace gives the strip the keys).
void TKQCollection::enterEvent(QEnterEvent* Event) {
  QWidget::enterEvent(Event);
  if (AppBusy) return;
  const int32_t Index = ThumbnailAt(int32_t(Event->position().x()));
  SetHover(Index >= 0 ? Thumbnail(Index) : nullptr);
}

void TKQCollection::leaveEvent(QEvent* Event) {
  QWidget::leaveEvent(Event);
  SetHover(nullptr);
}

void TKQCollection::SetHover(TKQThumbnail* Thumbnail) {
  if (Thumbnail == hovered_) return;
  if (hovered_) hovered_->ClearHoverFrame();
  hovered_ = Thumbnail;
  if (hovered_) hovered_->DrawHoverFrame();
  update();
}

}  // namespace app
