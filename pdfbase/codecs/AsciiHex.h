// ASCIIHexDecode: hex digits to bytes, as stream data and hex strings both read them.
#pragma once

#include <cstddef>
#include <string>

namespace pdfbase {

// Hex digits of Text[0, N) to bytes: every ASCII letter and digit counts, all else is dropped; a
// letter beyond F stands for a digit that gives the byte 0 in its pair; an odd count is completed
// with "0". Returns the offset of the first letter beyond F, or N when there is none.
size_t AppendHexBytes(const char* Text, size_t N, std::string& Out);

// The object layer's ASCIIHexDecode of Text[0, N): white space (0, 9, 10, 12, 13, 32) is skipped, ">"
// ends the data, any other character that is no hex digit counts as the digit 0; an odd last digit
// is completed with 0, and data that ends without ">" after a whole pair gains one 0 byte.
void AppendHexBytesToEnd(const char* Text, size_t N, std::string& Out);

}  // namespace pdfbase
