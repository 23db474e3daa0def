// The COM calls the libraries make: apartments, new GUIDs and ProgID look-up.
#pragma once

#include <string>

#include "platform/win32/WinTypes.h"

namespace platform::win32 {

// Nothing here needs an apartment: both succeed and do nothing (CoInitialize answers S_OK).
HRESULT CoInitialize(void* Reserved);
HRESULT CoInitializeEx(void* Reserved, DWORD CoInit);
void CoUninitialize();

// A new random (version 4) GUID from the system's random source.
HRESULT CoCreateGuid(GUID* Guid);

// The class id registered for a ProgID (compared without case); CO_E_CLASSSTRING when none is.
// The XML stand-in's classes are registered from the start: "MSXML2.DOMDocument" (also ".3.0" and
// ".6.0"), "MSXML2.SAXXMLReader" and "MSXML2.MXXMLWriter" (also ".3.0" and ".6.0").
HRESULT CLSIDFromProgID(const WCHAR* ProgID, CLSID* Clsid);

// Makes a ProgID resolve to a class id (for stand-ins that provide a class).
void RegisterProgID(const std::u16string& ProgID, const CLSID& Clsid);

}  // namespace platform::win32
