// The built-in drawings of the fourteen standard stamp names: content streams of filled outlines in a
// design box of about 120 x 32 units, origin at the lower left, kept compressed in the program.
#pragma once

#include <string>

namespace engine {

// The content of the named stamp; an unknown name (compared exactly, bytes and case) gives "Draft".
void StandardStampContent(const std::string& Name, std::string& Content);

}  // namespace engine
