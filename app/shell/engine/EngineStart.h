// The program's one engine facade: made by the start timer with its temp folder and render settings,
// and with the GDI+ hook installed before any worker renders; freed at shutdown.
#pragma once

#include <cstdint>
#include <memory>

#include "app/shell/core/ProgramState.h"
#include "engine/api/Facade.h"

namespace app {

extern std::unique_ptr<engine::TVarnettePDFLibrary> Engine;

// 0 when the facade is ready, -1 when its settings or the hook failed. Raises when the temp folder
// cannot be made ("Error setting temporary folder to: ") or written ("Privilege error for temporary
// folder: "). Progress becomes the progress method.
int32_t InitEngine(const TProgressMethod& Progress);
// Frees the facade.
void ReleaseEngine();

}  // namespace app
