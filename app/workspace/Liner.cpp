/*
 * Shows one document as a row: a header with caption and close button above a strip of pages.
 * Input arrives through the callbacks set on the strip and an event filter on the button, and
 * turns into page commands or calls to the owner's handlers. LoadPending and Modified shape the
 * caption, so UpdateCaption has to follow a change to either.
 */
#include "app/workspace/Liner.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "app/shell/core/Utils.h"
#include "app/workspace/Collection.h"
#include "platform/ui/ComponentPack.h"

namespace app {

namespace ui = platform::ui;

std::string FileNamePart(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

TKQLiner::TKQLiner(QWidget* Parent, const TKQEvents& RowEvents) : TPanel(Parent), Events(RowEvents) {
  resize(Parent ? Parent->width() : 400, kExpandedHeight);
  CaptionLabel = new ui::TLabel(this);
  CaptionLabel->Transparent = true;
  // Lets clicks on the caption fall through to the row.
  CaptionLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  CloseButton = new ui::TImage(this);
  CloseButton->resize(24, 24);
  CloseButton->Stretch = true;
  CloseButton->Center = true;
  CloseButton->Transparent = true;
  CloseButton->Picture.LoadFromFile(ImagesFolder + "QMD_Close24.png");
  CloseButton->installEventFilter(this);
  Strip = new TKQCollection(this);
  Strip->Events = Events;
  Strip->move(0, 26);
  Strip->OnPagesChanged = [this] { UpdateCaption(); };
  Strip->OnCurrentChanged = [this] {
    if (Events.SetCurrentRow) Events.SetCurrentRow(this);
  };
  Strip->OnKey = [this](int Key, Qt::KeyboardModifiers Shift) { return PageKey(Key, Shift); };
  SetName("Liner");
}

void TKQLiner::SetName(const std::string& Name) {
  setObjectName(QString::fromStdString(Name));
  CaptionLabel->setObjectName(QString::fromStdString(Name + "_Lbl"));
  CloseButton->setObjectName(QString::fromStdString(Name + "_Close"));
  Strip->SetName(Name + "_Coll");
}

void TKQLiner::SetActive(bool Value) {
  Active = Value;
  update();
}

void TKQLiner::UpdateCaption() {
  std::string Caption = FileNamePart(FileName);
  if (!LoadPending) {
    const int32_t N = Strip->Count();
    // One page takes text 2; 0 or 5 pages take text 3.
    Caption += " (" + std::to_string(N) + " " + Events.Text(N == 1 ? 2 : 3) + ")";
  }
  CaptionLabel->Font.Style = Modified ? ui::fsBold : 0;
  CaptionLabel->SetCaption(Caption);
  const ui::TRect Extent = CaptionLabel->TextRect(std::max(1, width() - 28 - 104));
  // The label's bottom edge stays at 24, so a text 16 high starts at y 8.
  CaptionLabel->setGeometry(28, 24 - Extent.Height(), Extent.Width(), Extent.Height());
}

bool TKQLiner::LoadDocument() {
  if (Untitled) {
    LoadPending = false;
    UpdateCaption();
    return true;
  }
  bool Answer = false;
  try {
    Answer = Strip->Process(FileName);
  } catch (...) {
    LoadPending = false;
    UpdateCaption();
    throw;
  }
  // Process reports its pages while LoadPending is still set, so the count is missing from the
  // caption until the update that follows here.
  LoadPending = false;
  UpdateCaption();
  return Answer;
}

bool TKQLiner::PageKey(int Key, Qt::KeyboardModifiers Shift) {
  // This local hides the row's own Modified flag: here it means that Shift, Ctrl or Alt is held.
  const bool Modified = Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (Key == Qt::Key_Escape) {
    RunPageCommand(1);
    return true;
  }
  if (Key == Qt::Key_Delete) {
    RunPageCommand(5);
    return true;
  }
  if (Modified && Key == Qt::Key_A) {
    RunPageCommand(0);
    return true;
  }
  return false;
}

// Command 0 selects all pages, 1 clears the selection and 5 deletes the selected pages; other
// numbers do nothing.
void TKQLiner::RunPageCommand(uint8_t Command) {
  if (AppBusy) return;
  switch (Command) {
    case 0:
    case 1:
      Strip->SelectAll(Command == 0);
      break;
    case 5: {
      const int32_t Selected = Strip->SelectedCount();
      if (Selected == 0) break;
      bool Accept = true;
      // The handler may refuse by clearing Accept; without a handler the pages go at once.
      if (Events.OnDeletePages) Events.OnDeletePages(this, Selected > 1, Accept);
      if (!Accept) break;
      // No cancel pointer is passed here, unlike during a load, so a handler has to test it before
      // writing through it.
      if (Events.OnProgress) Events.OnProgress(this, nullptr, 0, Selected);
      Strip->RemoveSelected();
      // Set before UpdateCaption, which shows a modified row's name in bold.
      Modified = true;
      UpdateCaption();
      if (Events.OnProgress) Events.OnProgress(this, nullptr, 0, 0);
      break;
    }
    default:
      break;
  }
}

void TKQLiner::resizeEvent(QResizeEvent* Event) {
  TPanel::resizeEvent(Event);
  CloseButton->move(width() - 26, 0);
  Strip->resize(width(), TKQCollection::kHeight);
}

// The header's gradient band shows which row is the current one.
void TKQLiner::paintEvent(QPaintEvent* Event) {
  TPanel::paintEvent(Event);
  if (!Active) return;
  QPainter Painter(this);
  ui::TCanvas Canvas(Painter, ui::TRect{0, 0, width(), height()});
  ui::PaintVerticalGradient(Canvas, ui::TRect{0, 0, width(), 24}, RowColor, RowColorTo);
}

bool TKQLiner::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == CloseButton && Event->type() == QEvent::MouseButtonRelease) {
    // The release is swallowed even while busy, when the row stays open.
    if (!AppBusy && OnClose) OnClose(this);
    return true;
  }
  return TPanel::eventFilter(Watched, Event);
}

}  // namespace app
