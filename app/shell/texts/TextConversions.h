// The platform's text conversions the shell relies on: integers in Delphi syntax, Booleans, trimming.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/StrUtils.h"

namespace app {

using platform::TryStrToInt;
int32_t StrToIntDef(const std::string& Text, int32_t Default);
// "True" or "False" in any case, or a number (non-zero is true); anything else gives Default.
bool StrToBoolDef(const std::string& Text, bool Default);
// Removes characters up to and including the blank (codes 0 to 32) at both ends.
std::string Trim(const std::string& Text);

}  // namespace app
