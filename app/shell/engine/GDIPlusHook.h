// The engine's GDI+ calls counted: GDI+ is in the process before any window, and once the facade
// exists 66 of the engine's process-wide entries are replaced by wrappers that call the real entry
// and count. Devices of the same module take those entries (engine/render/devices/libraries/GDIPlus.h), so the
// count covers every page rendered. On the 1st call and every 1000th after it the progress method
// runs with 0 (pending messages are processed), but only on the thread that installed the hook, the
// GUI thread: workers render too and only count.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/WinTypes.h"

namespace app {

constexpr int32_t kHookedGDIPlusEntries = 66;

extern std::string GDIPlusPath;
extern platform::win32::HMODULE GDIPlusModuleHandle;
extern bool GDIPlusOwnLoad;

// Finds or loads GDI+ (the program folder's, then by name alone); raises the system's error when
// neither loads. Runs after InitializeUtils.
void InitializeGDIPlusModule();
// Frees the library when this unit loaded it.
void FinalizeGDIPlusModule();
// Binds the engine's process-wide table and replaces the hooked entries by their wrappers; raises
// "Can not initialize GDIPlus" when the engine cannot bind GDI+. Once per process.
void InstallGDIPlusHook();
// Run by every wrapper after the real call: 1 when the count wrapped to 0, else 0.
int32_t GDIPlusCallCounter();
// Calls since the progress method last ran (0 to 999).
int32_t GDIPlusCallCount();
// Every wrapped call since the process started.
int64_t GDIPlusCallTotal();
// A module of this process whose file name (the name part of FileName) matches, ignoring case; with
// a folder in FileName a module of exactly that path is preferred. 0 when there is none.
platform::win32::HMODULE FindProcessModule(const std::string& FileName);

}  // namespace app
