// The root class of the object layer's objects, streams and model classes, and its byte buffer.
#pragma once

#include <cstdint>
#include <vector>

namespace objlib {

class TvnObject {
 public:
  virtual ~TvnObject() = default;
};

using Bytes = std::vector<uint8_t>;

}  // namespace objlib
