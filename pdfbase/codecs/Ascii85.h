// ASCII85 decoding and encoding of PDF stream data.
#pragma once

#include <string>

#include "platform/rtl/Classes.h"

namespace pdfbase {

// Decoded bytes of ASCII85 text ending in "~>"; empty when there is no "~>". Never fails.
std::string DecodeASCII85(const std::string& Data);

// How far a decode bends the format for readers with rules of their own.
struct TASCII85Rules {
  // A "~" ends the data, and data without one decodes to its end (a partial group padded with "u").
  bool EndOptional = false;
  // Characters outside "!".."u" other than white space (and "z" inside a group) enter the group
  // with their code minus 33 instead of being dropped; a group's value wraps at 32 bits.
  bool StrayCharactersCount = false;
};
std::string DecodeASCII85(const std::string& Data, const TASCII85Rules& Rules);
// ASCII85 text of Data: "z" for four zero bytes, CR LF after lines of 71 to 75 characters, "~>" last.
std::string EncodeASCII85(const std::string& Data);
// Writes the ASCII85 text of the whole Input (read from its start) to Output; passes on the
// streams' exceptions.
void EncodeASCII85Stream(platform::TStream& Input, platform::TStream& Output);

}  // namespace pdfbase
