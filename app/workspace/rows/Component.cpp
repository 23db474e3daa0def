/*
 * Scrolls a stack of document rows by moving the container that holds them behind a fixed
 * viewport. Adding a row, importing images or resizing the panel leads to Arrange, which stacks
 * the rows, derives the bar's range from the overflow and moves the container to match. Wheel
 * turns over the panel and over the bar meet in ScrollTo. Size requests made while AppBusy is set
 * wait in DeferredLayouts until FlushDeferredLayouts posts them back.
 */
#include "app/workspace/rows/Component.h"

#include <QWheelEvent>
#include <algorithm>

#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Container.h"
#include "app/workspace/rows/Liner.h"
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
  // The wheel over the bar moves the list as it does over the rows.
  ScrollBar->installEventFilter(this);
}

TKQLiner* TKQComponent::AddDocument(int32_t SourceKind, const std::string& FileName, int32_t Origin) {
  TKQLiner* Row = Container->AddRow(SourceKind, FileName, Origin);
  // Arrange must come first: it extends the bar's range by the new row, and that range decides
  // where the maximum below lies.
  Arrange();
  // The new row is the last: the list shows its end.
  if (ScrollBar->isEnabled()) ScrollBar->setValue(ScrollBar->maximum());
  return Row;
}

bool TKQComponent::AddImages(TKQLiner* Row, const std::vector<std::string>& Files) {
  if (!Row || Files.empty()) return true;
  // However the import ends the rows are laid out again, and a cancelled import closes its row.
  struct TAfter {
    TKQComponent* Self;
    TKQLiner* Row;
    // Runs on a normal return and also while an exception unwinds, so a failed import still gets
    // its layout.
    ~TAfter() {
      Self->Arrange();
      if (Row->Strip->Cancelled) Self->RemoveDocument(Row);
    }
  } After{this, Row};
  if (!Row->AddImageFiles(Files)) throw platform::Exception(LanguageText(3046, "Failed to convert images (Add)"));
  return true;
}

void TKQComponent::RemoveDocument(TKQLiner* Row) { Container->PostRelease(Row); }

void TKQComponent::Arrange() {
  const int32_t Width = width() - kScrollBarWidth;
  Container->LayoutRows(Width, height());
  // LayoutRows makes the container at least as high as this panel, so rows that fit give 0. Rows
  // of 500 pixels in a 300-pixel panel give 200.
  const int32_t Overflow = std::max(0, Container->height() - height());
  ScrollBar->setGeometry(Width, 0, kScrollBarWidth, height());
  ScrollBar->setRange(0, Overflow);
  ScrollBar->setPageStep(std::max(1, height()));
  ScrollBar->setSingleStep(TKQLiner::kCollapsedHeight);
  ScrollBar->setEnabled(Overflow > 0 && !AppBusy);
  // Rows that fit show no scroll bar at all.
  ScrollBar->setVisible(Overflow > 0);
  // setRange emits valueChanged only if it has to clamp the value, so the container is placed
  // explicitly here.
  ScrollBarChange();
}

void TKQComponent::ScrollBarChange() { Container->move(0, -ScrollBar->value()); }

void TKQComponent::RequestSize(QSize Size) {
  if (AppBusy) {
    DeferredLayouts.push_back(Size);
    return;
  }
  if (size() != Size) resize(Size);
}

void TKQComponent::FlushDeferredLayouts() {
  // The calls are queued, so none can append to the vector during this loop. Each checks AppBusy
  // again when it runs and may be deferred once more.
  for (const QSize& Size : DeferredLayouts)
    QMetaObject::invokeMethod(
        this, [this, Size] { RequestSize(Size); }, Qt::QueuedConnection);
  DeferredLayouts.clear();
}

void TKQComponent::resizeEvent(QResizeEvent* Event) {
  TPanel::resizeEvent(Event);
  Arrange();
}

bool TKQComponent::ScrollTo(int32_t Delta) {
  if (!ScrollBar->isEnabled()) return false;
  // A delta of 120 lowers the value by 60, which moves the rows down 60 pixels.
  ScrollBar->setValue(std::clamp(ScrollBar->value() - Delta / 2, 0, ScrollBar->maximum()));
  return true;
}

void TKQComponent::wheelEvent(QWheelEvent* Event) {
  if (!ScrollTo(WheelDelta(Event))) PassWheel(this, Event);
  Event->accept();
}

bool TKQComponent::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ScrollBar && Event->type() == QEvent::Wheel) {
    wheelEvent(static_cast<QWheelEvent*>(Event));
    return true;
  }
  return TPanel::eventFilter(Watched, Event);
}

}  // namespace app
