#include "platform/ui/ScreenCursors.h"

#include <map>

namespace platform::ui {

namespace {

QCursor PlatformCursor(TCursor Id) {
  switch (Id) {
    case crDrag:
      return QCursor(Qt::DragMoveCursor);
    case crNoDrop:
      return QCursor(Qt::ForbiddenCursor);
    default:
      return QCursor(Qt::ArrowCursor);
  }
}

// Installed cursors by id; an id absent here shows the platform's own.
std::map<TCursor, QCursor>& Installed() {
  static std::map<TCursor, QCursor> Cursors;
  return Cursors;
}

}  // namespace

QCursor ScreenCursor(TCursor Id) {
  const auto It = Installed().find(Id);
  return It == Installed().end() ? PlatformCursor(Id) : It->second;
}

void SetScreenCursor(TCursor Id, const QCursor& Cursor) {
  // The platform's own shapes are not kept: the table then holds no pixmap past the application.
  if (Cursor.shape() != Qt::BitmapCursor && Cursor.shape() == PlatformCursor(Id).shape())
    Installed().erase(Id);
  else
    Installed()[Id] = Cursor;
}

}  // namespace platform::ui
