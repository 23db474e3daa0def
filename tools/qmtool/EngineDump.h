// cosdump --engine: the same dump made from the engine's reading of the file, for comparison.
#pragma once

#include <string>

namespace qmtool {

// Prints the dump of File as the engine reads it; the exit code (1 when it does not load, 2 when
// the file cannot be opened).
int RunEngineDump(const std::string& File, const std::string& Password);

}  // namespace qmtool
