// The document component's settings dialog as the program answers it: before a save that asks for
// it, the component's information, page count, viewer preferences, owner and mail flag are handed
// to a window as plain data, and on OK opening after the save and the mail data are written back.
#pragma once

#include <cstdint>
#include <functional>

#include "app/shell/core/ComponentSettingsData.h"

namespace app {

// Shows the window for Data and answers its modal result (1 OK writes back, 2 Cancel stops the
// save). Called on the thread that saves; Data belongs to that call.
using TComponentSettingsWindow = std::function<int32_t(TPDFSettingsData& Data)>;

// Makes Window every component's settings dialog (once, at start-up); null takes it away again, and
// the component then saves without asking.
void SetComponentSettingsWindow(TComponentSettingsWindow Window);

}  // namespace app
