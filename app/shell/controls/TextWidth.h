// Text measuring, help pages and other small routines of the kit that need the window layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/Canvas.h"

namespace app {

// The width in pixels of Text in Font; 0 for an empty text.
int32_t TextWidthOf(const std::string& Text, const platform::ui::TFont& Font);
// Opens the help page of Code for the current run mode with the desktop's opener; false when the
// page is missing. When the opener is missing or fails, OnFailure later receives a message that
// names the page and why.
bool ShowHelp(const std::string& Code, const std::function<void(const std::string& Why)>& OnFailure = nullptr);

}  // namespace app
