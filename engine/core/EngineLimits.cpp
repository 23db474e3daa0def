/*
 * Owns the single limits object, built on first call and changed through the returned reference.
 */
#include "engine/core/EngineLimits.h"

namespace engine {

TEngineLimits& EngineLimits() {
  static TEngineLimits limits;
  return limits;
}

}  // namespace engine
