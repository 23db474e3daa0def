// A page of the workspace opened in the page editor: the thumbnail's one-page PDF loaded into a
// facade of its own, the editor shown, and the neighbouring page opened next when the editor was
// left by an arrow.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/StandardControls.h"

class QObject;
class QWidget;

namespace app {

class TKQSupport;

// What the main window gives the editor it opens, and takes back.
struct TOpenPageOptions {
  // The page shows the annotations hatched over it (the main window's "Annotations" item).
  bool PaintAnnotations = false;
  // Called with true before the page renders and with false once it has.
  std::function<void(bool Rendering)> OnRendering;
  // The state the editor opens in; the state it was closed in afterwards.
  platform::ui::TWindowState State = platform::ui::TWindowState::wsNormal;
};

// Raises "Invalid PDF Stream (ButtonDblClk)" when the page's PDF does not load, and the editor's
// render failure; the workspace is idle again afterwards in every case.
void OpenPageFromWorkspace(QWidget* Owner, TKQSupport& Support, QObject* Strip, int32_t Index,
                           TOpenPageOptions& Options);

}  // namespace app
