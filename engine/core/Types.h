// Dynamic array types shared across the engine.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

using TVPLByteArray = std::vector<uint8_t>;
using TVPLIntegerArray = std::vector<int32_t>;
using TVPLDoubleArray = std::vector<double>;

}  // namespace engine
