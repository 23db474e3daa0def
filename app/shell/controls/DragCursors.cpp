/*
 * Swaps the screen's drag and no-drop cursors for a program cursor and back again. DragCursorState
 * guards against repeated installs and also tells whether the platform's pair is being held in
 * Saved.
 */
#include "app/shell/controls/DragCursors.h"

#include <QCursor>
#include <optional>

#include "app/shell/controls/PictureControls.h"
#include "app/shell/core/ProgramState.h"
#include "app/shell/ui/Resources.h"
#include "platform/ui/ScreenCursors.h"

namespace app {

namespace ui = platform::ui;

namespace {

struct TSavedCursors {
  QCursor Drag, NoDrop;
};

std::optional<TSavedCursors>& Saved() {
  static std::optional<TSavedCursors> Cursors;
  return Cursors;
}

void Install(const TRVKBitmapCursor* Cursor, uint8_t State) {
  if (DragCursorState == State) return;
  // Only the step out of state 0 saves: going from move (1) to copy (2) would otherwise store the
  // program's own cursor as the platform's.
  if (DragCursorState == 0) Saved() = TSavedCursors{ui::ScreenCursor(ui::crDrag), ui::ScreenCursor(ui::crNoDrop)};
  if (Cursor && Cursor->Handle()) {
    ui::SetScreenCursor(ui::crDrag, *Cursor->Handle());
    ui::SetScreenCursor(ui::crNoDrop, *Cursor->Handle());
  } else if (Saved()) {
    // Without this, a missing copy cursor would leave the move cursor on screen.
    ui::SetScreenCursor(ui::crDrag, Saved()->Drag);
    ui::SetScreenCursor(ui::crNoDrop, Saved()->NoDrop);
  }
  DragCursorState = State;
}

}  // namespace

void SetMoveCursor() { Install(MoveCursor.get(), 1); }

void SetCopyCursor() { Install(CopyCursor.get(), 2); }

void RestoreDragCursors() {
  if (DragCursorState == 0) return;
  if (Saved()) {
    ui::SetScreenCursor(ui::crDrag, Saved()->Drag);
    ui::SetScreenCursor(ui::crNoDrop, Saved()->NoDrop);
    Saved().reset();
  }
  DragCursorState = 0;
}

}  // namespace app
