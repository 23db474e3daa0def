// Points against controls.
#pragma once

#include <QWidget>
#include <cstdint>

namespace app {

// True when 0 <= X <= client width and 0 <= Y <= client height (both edges included).
bool PointInControl(const QWidget* Control, int32_t X, int32_t Y);

}  // namespace app
