// The rows component: fills the workspace, holds the rows container and a vertical scroll bar, and
// moves the container to scroll. Documents are added and removed here.
#pragma once

#include <QScrollBar>
#include <string>
#include <vector>

#include "app/shell/controls/ControlPoints.h"
#include "platform/ui/StandardControls.h"

namespace app {

class TKQContainer;
class TKQLiner;
class TKQSupport;

class TKQComponent : public platform::ui::TPanel, public IKQWheelTarget {
 public:
  TKQComponent(QWidget* Parent, TKQSupport* Support);

  TKQLiner* AddDocument(int32_t SourceKind, const std::string& FileName, int32_t Origin);
  // Adds picture files as pages of Row; raises "Failed to convert images (Add)" when that fails.
  bool AddImages(TKQLiner* Row, const std::vector<std::string>& Files);
  void RemoveDocument(TKQLiner* Row);
  void Arrange();
  // The size the workspace gives the list: applied at once, or queued while an operation runs (the
  // rows may not move under it) and applied once it is over.
  void RequestSize(QSize Size);
  // Applies the sizes queued while busy, oldest first, each after the current handler has returned.
  void FlushDeferredLayouts();
  void ScrollBarChange();
  // Moves the rows by Delta / 2 pixels (a positive delta moves them down), within the list's ends;
  // false, and nothing moves, while the scroll bar is disabled.
  bool ScrollTo(int32_t Delta);
  // The list takes the wheel while it can scroll.
  bool WantsWheel() const override { return ScrollBar->isEnabled(); }
  void Wheel(int32_t Delta) override { ScrollTo(Delta); }

  TKQContainer* Container = nullptr;
  QScrollBar* ScrollBar = nullptr;
  std::vector<QSize> DeferredLayouts;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

}  // namespace app
