// The stand-in as the module "gdiplus.dll": its entries by export name, so that code that binds GDI+
// at run time (LoadLibraryW, GetProcAddress) finds this implementation.
#pragma once

namespace platform::gdiplus {

// Registers the module once per process; later calls do nothing.
void RegisterModule();

}  // namespace platform::gdiplus
