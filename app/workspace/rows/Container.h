// The panel that holds one row per open document, stacked from the top in the order the rows were
// made; it grows with them and the rows component moves it to scroll. It names new documents.
#pragma once

#include <string>
#include <vector>

#include "app/shell/controls/ControlPoints.h"
#include "app/workspace/WorkspaceEvents.h"
#include "platform/ui/StandardControls.h"

namespace app {

class TKQLiner;
class TKQSupport;

class TKQContainer : public platform::ui::TPanel, public IKQWheelTarget {
 public:
  TKQContainer(QWidget* Parent, TKQSupport* Support);

  // A row for a document; an empty FileName names a new document in the temp folder.
  TKQLiner* AddRow(int32_t SourceKind, const std::string& FileName, int32_t Origin);
  // Takes the row out of the layout now and frees it once the current handler has returned.
  void PostRelease(TKQLiner* Row);
  // Rows in screen order, released ones left out.
  std::vector<TKQLiner*> Rows() const;
  // Stacks the rows; the container's height becomes their sum (at least MinHeight).
  void LayoutRows(int32_t Width, int32_t MinHeight);

  // The wheel goes on to the panel under the mouse that wants it (the list).
  bool WantsWheel() const override { return false; }
  void Wheel(int32_t) override {}

  int32_t NewDocumentCount = 0;
  TKQSupport* Support;

 protected:
  void wheelEvent(QWheelEvent* Event) override { PassWheel(this, Event); }

 private:
  std::vector<TKQLiner*> rows_;
};

}  // namespace app
