// How the content-stream writers spell what they write: operators end with CR LF, and matrix
// numbers carry three decimals with "." whatever the locale.
#pragma once

#include <string>

#include "objlib/cos/objects/TextRoutines.h"

namespace objlib::content_text {

inline constexpr const char* kEol = "\r\n";

inline std::string F3(double V) { return FloatToStrFDot(V, 1, 10, 3); }

}  // namespace objlib::content_text
