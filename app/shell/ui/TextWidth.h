// Text measuring, help pages and other small routines of the kit that need the window layer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Canvas.h"

namespace app {

// The width in pixels of Text in Font; 0 for an empty text.
int32_t TextWidthOf(const std::string& Text, const platform::ui::TFont& Font);
// Opens the help page of Code for the current run mode with the desktop's handler (not checked first).
bool ShowHelp(const std::string& Code);

}  // namespace app
