// Numbers among content-stream operands, read as the renderer reads them.
#pragma once

#include <string_view>

namespace engine {

// An operand as a number: a plain decimal (digits, at most one ".", "-" only in front, at most nine
// fraction digits read) or 0 for any other text, whole parts beyond 64 bits included.
double ContentNumber(std::string_view Token);

}  // namespace engine
