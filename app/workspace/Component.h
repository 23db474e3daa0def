// The rows component: fills the workspace, holds the rows container and a vertical scroll bar, and
// moves the container to scroll. Documents are added and removed here.
#pragma once

#include <QScrollBar>
#include <string>
#include <vector>

#include "platform/ui/StandardControls.h"

namespace app {

class TKQContainer;
class TKQLiner;
class TKQSupport;

class TKQComponent : public platform::ui::TPanel {
 public:
  TKQComponent(QWidget* Parent, TKQSupport* Support);

  TKQLiner* AddDocument(int32_t SourceKind, const std::string& FileName, int32_t Origin);
  // Adds picture files as pages of Row; raises "Failed to convert images (Add)" when that fails.
  bool AddImages(TKQLiner* Row, const std::vector<std::string>& Files);
  void RemoveDocument(TKQLiner* Row);
  void Arrange();
  void ScrollBarChange();

  TKQContainer* Container = nullptr;
  QScrollBar* ScrollBar = nullptr;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
};

}  // namespace app
