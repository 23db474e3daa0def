/*
 * Tests a point, in the control's own coordinates, against its size; a null control contains none.
 */
#include "app/shell/ui/ControlPoints.h"

namespace app {

bool PointInControl(const QWidget* Control, int32_t X, int32_t Y) {
  return Control && X >= 0 && X <= Control->width() && Y >= 0 && Y <= Control->height();
}

}  // namespace app
