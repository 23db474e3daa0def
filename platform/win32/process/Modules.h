// Modules: libraries loaded at run time and their exported entry points. Modules the program carries
// itself (such as "gdiplus.dll", the GDI+ stand-in) are registered by name with their export table;
// any other name is a shared-library file opened with dlopen. Either way a library that is missing
// fails to load and one without a wanted export loads but does not give that entry, as on Windows.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/WinTypes.h"

namespace platform::win32 {

using FARPROC = void (*)();

// Error-mode flags of SetErrorMode.
constexpr uint32_t SEM_FAILCRITICALERRORS = 0x0001;
constexpr uint32_t SEM_NOOPENFILEERRORBOX = 0x8000;

struct TModuleExport {
  const char* Name;
  FARPROC Address;
};

// Casts any function pointer to an export address.
template <typename F>
FARPROC ExportAddress(F* Function) {
  return reinterpret_cast<FARPROC>(Function);
}

// Registers a module the program carries under its DLL name (compared without case; ".dll" is
// implied when a name has no extension). A path names it too when its folder is the program's own.
// Registering the same name again replaces the table for later loads.
void RegisterBuiltinModule(const std::u16string& Name, std::vector<TModuleExport> Exports);

// Loads a module and counts the reference; 0 and ERROR_MOD_NOT_FOUND when it cannot be loaded (a
// file that does not exist or is no loadable library).
HMODULE LoadLibraryW(const WCHAR* FileName);
// The handle of a module this process has loaded, without counting a reference; 0 when not loaded.
HMODULE GetModuleHandleW(const WCHAR* ModuleName);
// Drops one reference; the module is unloaded with the last one. False for an unknown handle.
BOOL FreeLibrary(HMODULE Module);
// An exported entry point; nullptr and ERROR_PROC_NOT_FOUND when the module has no such export.
FARPROC GetProcAddress(HMODULE Module, const char* ProcName);
// An identity of the export table a built-in module was loaded with, unique for the process: two
// loads with the same identity answer every name alike, so entries bound once can be reused. 0 for a
// module loaded from a file and for a handle that names no module.
uint64_t BuiltinModuleSerial(HMODULE Module);
// The file of a module; Module 0 is the program itself. Returns the characters copied without the
// NUL, truncating to Size - 1 (and ERROR_INSUFFICIENT_BUFFER) when the buffer is too small.
DWORD GetModuleFileNameW(HMODULE Module, WCHAR* FileName, DWORD Size);
// The modules this process has loaded, for the current-process pseudo handle (-1) only: as many
// handles as Bytes holds are written and Needed takes the bytes the whole list needs. False and
// ERROR_INVALID_HANDLE for any other process.
BOOL EnumProcessModules(HANDLE Process, HMODULE* Modules, DWORD Bytes, DWORD* Needed);
// Sets the process's error mode and returns the previous one. No dialog is ever shown here; the mode
// is kept so that callers that save and restore it see their own values.
uint32_t SetErrorMode(uint32_t Mode);

}  // namespace platform::win32
