// Resources of the program: the RCDATA blocks the engine reads by number. Nothing is linked into an
// executable image here; data is registered by the code that owns it (memory that lives as long as the
// process, or a loader that produces the bytes on first use), and the resource calls find it by type
// and integer identifier. Every module handle sees the same table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/WinTypes.h"

namespace platform::win32 {

using LPCWSTR = const WCHAR*;
struct TResourceEntry;
using HRSRC = TResourceEntry*;
using HGLOBAL = TResourceEntry*;

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

constexpr uint16_t RT_RCDATA_ID = 10;

// An integer identifier in the pointer form the resource calls take.
inline LPCWSTR MAKEINTRESOURCEW(uint16_t Id) { return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(Id)); }
inline LPCWSTR RT_RCDATA() { return MAKEINTRESOURCEW(RT_RCDATA_ID); }

// Registers Size bytes at Data (not copied; they must outlive every use) under Type and Id. A later
// registration of the same pair replaces the earlier one.
void RegisterResource(uint16_t Type, uint16_t Id, const void* Data, size_t Size);
// Registers a producer that FindResourceW runs once, the first time the resource is asked for; its
// bytes are then kept for the life of the process. A producer that throws or returns nothing leaves
// the resource missing (and is asked again next time); std::bad_alloc propagates.
void RegisterResourceLoader(uint16_t Type, uint16_t Id, std::function<std::string()> Loader);

// Finds a resource by integer name and integer type; nullptr (and the last error) when there is none.
// Names given as strings are not supported and are never found.
HRSRC FindResourceW(HMODULE Module, LPCWSTR Name, LPCWSTR Type);
HGLOBAL LoadResource(HMODULE Module, HRSRC Resource);
DWORD SizeofResource(HMODULE Module, HRSRC Resource);
// The resource's bytes, valid for the life of the process; nullptr for a null handle.
const void* LockResource(HGLOBAL Resource);

}  // namespace platform::win32
