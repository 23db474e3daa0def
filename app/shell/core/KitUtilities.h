// Small routines of the in-house kit: the case-insensitive wildcard match, special folders, the local
// time as a day number.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/DateUtils.h"

namespace app {

// "*" stands for any run of characters, "?" for one; ASCII letters compare without case. A mask that
// is exactly "*" matches anything, the empty text too; otherwise an empty text matches only an empty
// mask (so "**" does not match it). Work is bounded by text length times mask length.
bool WildcardMatch(std::string_view Text, std::string_view Mask);
// The same for file names and masks of any length.
bool MatchesMask(const std::string& Text, const std::string& Mask);

// The path of a shell special folder without a trailing separator; empty when the platform fails.
void GetSpecialFolderPath(int CSIDL, std::string& Path);

platform::TDateTime LocalNow();

}  // namespace app
