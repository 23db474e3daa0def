// The number of a CMap program's token, shared by both libraries' CMap parsers.
#pragma once

#include <cstdint>
#include <string_view>

namespace pdfbase {

// A token's value: the hexadecimal number inside angle brackets (white space between digits
// skipped) or a decimal integer with an optional "+"; false for anything else, for a negative or
// empty number and for one beyond 32 bits.
bool ParseTokenValue(std::string_view Token, uint32_t& Value);

}  // namespace pdfbase
