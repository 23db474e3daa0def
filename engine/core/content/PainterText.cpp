// The painter's text state.
#include "engine/core/content/Painter.h"

namespace engine {

void TPDFPainter::SetFont(TPDFFont* AFont, double Size) {
  if (!(Size > 0)) Size = 1;
  if (AFont == nullptr) return;
  Font = AFont;
  TextSize = Size;
  DecorationWidth = Size * 6.25 / 100;
  DecorationOffset = 0;
  // The font operator ("/" resource name, size, "Tf") is built here once the writing fonts exist;
  // until then no font can be selected, so FontText keeps its value.
  FontPending = true;
  TextColorPending = true;
  FillColorPending = true;
}

}  // namespace engine
