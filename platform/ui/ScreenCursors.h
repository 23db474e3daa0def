// The screen's table of shared cursors (the VCL's Screen.Cursors) for the ones a program may replace:
// the cursors a control shows while something is dragged over a place that takes it or not.
// GUI thread only.
#pragma once

#include <QCursor>
#include <cstdint>

namespace platform::ui {

using TCursor = int32_t;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;

// The cursor installed under Id; the platform's own until one is installed (crDrag the move arrow,
// crNoDrop the forbidden sign, any other id the arrow).
QCursor ScreenCursor(TCursor Id);
void SetScreenCursor(TCursor Id, const QCursor& Cursor);

}  // namespace platform::ui
