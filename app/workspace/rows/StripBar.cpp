/*
 * Replaces the scroll bar's immediate repaints with one queued check per batch of changes, which
 * repaints only when the handle or the end flags differ from those last painted.
 */
#include "app/workspace/rows/StripBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace app {

TStripBar::TStripBar(QWidget* Parent) : QScrollBar(Qt::Horizontal, Parent) {}

void TStripBar::sliderChange(SliderChange Change) {
  if (Change == SliderOrientationChange || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
    QScrollBar::sliderChange(Change);
    return;
  }
  // Changes made before the event loop reaches the queued check share it, and it reads their final
  // state.
  if (checkQueued_) return;
  checkQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        checkQueued_ = false;
        if (Shown() != painted_) update();
      },
      Qt::QueuedConnection);
}

void TStripBar::paintEvent(QPaintEvent* Event) {
  // Before the first paint painted_ is empty and so differs from whatever Shown() returns.
  painted_ = Shown();
  QScrollBar::paintEvent(Event);
}

TStripBar::TShown TStripBar::Shown() const {
  QStyleOptionSlider Option;
  initStyleOption(&Option);
  return TShown{style()->subControlRect(QStyle::CC_ScrollBar, &Option, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum()};
}

}  // namespace app
