// Points against controls, and the control that takes the mouse wheel at a point.
#pragma once

#include <QPoint>
#include <QWheelEvent>
#include <QWidget>
#include <cstdint>

namespace app {

// True when 0 <= X <= client width and 0 <= Y <= client height (both edges included).
bool PointInControl(const QWidget* Control, int32_t X, int32_t Y);

// A panel that may take the mouse wheel. The workspace's panels answer whether they want it now
// (a list whose rows fit wants none) and move by a wheel's Delta (120 a notch, positive away from
// the user) when they do.
class IKQWheelTarget {
 public:
  virtual ~IKQWheelTarget() = default;
  virtual bool WantsWheel() const = 0;
  virtual void Wheel(int32_t Delta) = 0;
};

// The control that takes a wheel turned at ScreenPoint over Control: from the child of Control
// under the point (Control itself when there is none or it is disabled) up the parents, the first
// that wants the wheel; none when no control on the way does.
QWidget* ControlAtMouse(QWidget* Control, QPoint ScreenPoint);
// A wheel event's delta: the vertical turn, else the horizontal one.
int32_t WheelDelta(const QWheelEvent* Event);
// Hands a wheel event that reached Control on to the control ControlAtMouse finds; true when one
// took it. The event counts as handled either way.
bool PassWheel(QWidget* Control, QWheelEvent* Event);

}  // namespace app
