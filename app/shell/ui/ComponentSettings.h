// The document component's settings window shown for a component before its save, from whichever
// thread saves: the window belongs to the GUI thread, so a worker's save waits for it there.
#pragma once

#include <cstdint>

#include "app/shell/core/ComponentSettingsData.h"

class QWidget;

namespace app {

// Shows the settings window for Data modally on the GUI thread (the caller's, or the GUI thread's
// while the calling worker waits) and answers its modal result (1 OK, 2 Cancel); Cancel without an
// application. The window's error is raised to the caller.
int32_t ShowComponentSettings(TPDFSettingsData& Data, QWidget* Owner = nullptr);

}  // namespace app
