// The platform's colour names and system colours in one table: "clRed" and its kin, the system
// colours (clBtnFace is 0xFF00000F, index 15 of Windows' classic default scheme, never the desktop
// theme) and the run time's colour texts ("clSilver", "$00C0C0C0", "12632256").
#pragma once

#include <string>

#include "platform/graphics/Graphics.h"

namespace platform {

constexpr TColor clDefault = 0x20000000;

// The colour of a name ("clRed", any case); false for a name not in the table.
bool IdentToColor(const std::string& Ident, TColor& Color);
// The name of a colour of the table; false for any other value.
bool ColorToIdent(TColor Color, std::string& Ident);
// A name of the table, else an integer text of the run time ("$00BBGGRR", decimal, negative values as
// their 32 bits); raises EConvertError for anything else.
TColor StringToColor(const std::string& Text);
// A system colour (high byte 0xFF) from the fixed table (0 past its end); any other value with its
// high byte cleared.
TColor ColorToRGB(TColor Color);

}  // namespace platform
