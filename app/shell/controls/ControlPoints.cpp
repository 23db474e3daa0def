/*
 * Routes a wheel turn to the nearest control that wants it: PassWheel asks ControlAtMouse for the
 * taker and gives it the delta from WheelDelta.
 */
#include "app/shell/controls/ControlPoints.h"

namespace app {

bool PointInControl(const QWidget* Control, int32_t X, int32_t Y) {
  return Control && X >= 0 && X <= Control->width() && Y >= 0 && Y <= Control->height();
}

QWidget* ControlAtMouse(QWidget* Control, QPoint ScreenPoint) {
  if (!Control) return nullptr;
  // childAt returns the deepest descendant, so the loop below climbs to the direct child of
  // Control before the search begins.
  QWidget* W = Control->childAt(Control->mapFromGlobal(ScreenPoint));
  while (W && W->parentWidget() != Control) W = W->parentWidget();
  if (!W || !W->isEnabled()) W = Control;
  for (; W; W = W->parentWidget()) {
    const auto* Target = dynamic_cast<const IKQWheelTarget*>(W);
    if (Target && Target->WantsWheel()) return W;
  }
  return nullptr;
}

int32_t WheelDelta(const QWheelEvent* Event) {
  const QPoint D = Event->angleDelta();
  return D.y() != 0 ? D.y() : D.x();
}

bool PassWheel(QWidget* Control, QWheelEvent* Event) {
  Event->accept();
  QWidget* Target = ControlAtMouse(Control, Event->globalPosition().toPoint());
  // When Control itself is the taker, nothing is forwarded and the caller gets false.
  if (!Target || Target == Control) return false;
  dynamic_cast<IKQWheelTarget*>(Target)->Wheel(WheelDelta(Event));
  return true;
}

}  // namespace app
