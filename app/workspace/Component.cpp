/*
 * Scrolls a column of document rows by sliding a container behind a fixed panel. Adding a row,
 * importing pictures and resizing all end in Arrange, which lays out the rows, derives the scroll
 * range and moves the container to match the bar. Removing a row is handed to the container.
 */
#include "app/workspace/Component.h"

#include <QWheelEvent>

#include "app/workspace/Collection.h"
#include "app/workspace/Container.h"
#include "app/workspace/Liner.h"
#include "platform/rtl/SysUtils.h"

namespace app {

namespace {
constexpr int32_t kScrollBarWidth = 16;
}

TKQComponent::TKQComponent(QWidget* Parent, TKQSupport* Support) : TPanel(Parent) {
  setObjectName("Comp");
  Container = new TKQContainer(this, Support);
  ScrollBar = new QScrollBar(Qt::Vertical, this);
  ScrollBar->setObjectName("Scr");
  ScrollBar->setEnabled(false);
  connect(ScrollBar, &QScrollBar::valueChanged, this, [this] { ScrollBarChange(); });
}

TKQLiner* TKQComponent::AddDocument(int32_t SourceKind, const std::string& FileName, int32_t Origin) {
  TKQLiner* Row = Container->AddRow(SourceKind, FileName, Origin);
  Arrange();
  return Row;
}

bool TKQComponent::AddImages(TKQLiner* Row, const std::vector<std::string>& Files) {
  if (!Row || Files.empty()) return true;
  // However the import ends the rows are laid out again, and a cancelled import closes its row.
  struct TAfter {
    TKQComponent* Self;
    TKQLiner* Row;
    ~TAfter() {
      Self->Arrange();
      if (Row->Strip->Cancelled) Self->RemoveDocument(Row);
    }
  } After{this, Row};
  if (!Row->AddImageFiles(Files)) throw platform::Exception("Failed to convert images (Add)");
  return true;
}

void TKQComponent::RemoveDocument(TKQLiner* Row) { Container->PostRelease(Row); }

void TKQComponent::Arrange() {
  const int32_t Width = width() - kScrollBarWidth;
  Container->LayoutRows(Width, height());
  // What the rows need beyond the panel is the range: a container 900 high in a panel of 600 gives
  // 0 to 300, and the value 300 puts its top at -300.
  const int32_t Overflow = std::max(0, Container->height() - height());
  ScrollBar->setGeometry(Width, 0, kScrollBarWidth, height());
  ScrollBar->setRange(0, Overflow);
  ScrollBar->setPageStep(std::max(1, height()));
  ScrollBar->setSingleStep(TKQLiner::kCollapsedHeight);
  ScrollBar->setEnabled(Overflow > 0);
  // valueChanged comes only when the value changes, so the container is placed here as well.
  ScrollBarChange();
}

void TKQComponent::ScrollBarChange() { Container->move(0, -ScrollBar->value()); }

void TKQComponent::resizeEvent(QResizeEvent* Event) {
  TPanel::resizeEvent(Event);
  Arrange();
}

void TKQComponent::wheelEvent(QWheelEvent* Event) {
  // One wheel notch, 120 units, moves the rows by 50 pixels.
  if (ScrollBar->isEnabled()) ScrollBar->setValue(ScrollBar->value() - Event->angleDelta().y() / 120 * 50);
}

}  // namespace app
