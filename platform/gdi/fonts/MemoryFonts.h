// Fonts a process adds from memory for itself: found by their family name by every later font
// request of the process, before the installed fonts, until they are removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/GdiTypes.h"

namespace platform::gdi {

// Copies the font (a TrueType or OpenType file, or a collection: all of its faces) and makes its faces
// available by family. Returns a handle for RemoveFontMemResourceEx and the number of faces added in
// *Fonts; 0 when nothing in the bytes is a face FreeType can read, when Reserved is not nil or when
// Fonts is nil.
win32::HANDLE AddFontMemResourceEx(const void* Font, win32::DWORD Size, void* Reserved, win32::DWORD* Fonts);
// Removes the faces a handle added; fonts made of them stay usable until deleted. Zero for a handle
// that is not live.
win32::BOOL RemoveFontMemResourceEx(win32::HANDLE Handle);
// The family names (UTF-8) of the faces a live handle added, in face order; empty for others.
std::vector<std::string> MemoryFontFamilies(win32::HANDLE Handle);

}  // namespace platform::gdi
