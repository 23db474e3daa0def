// A page of the workspace opened in the page editor: the thumbnail's one-page PDF loaded into a
// facade of its own, the editor shown, and the neighbouring page opened next when the editor was
// left by an arrow.
#pragma once

#include <cstdint>

class QObject;
class QWidget;

namespace app {

class TKQSupport;

// Raises "Invalid PDF Stream (ButtonDblClk)" when the page's PDF does not load, and the editor's
// render failure; the workspace is idle again afterwards in every case.
void OpenPageFromWorkspace(QWidget* Owner, TKQSupport& Support, QObject* Strip, int32_t Index);

}  // namespace app
