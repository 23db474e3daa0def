// Unpredictable bytes for keys and IVs, from the operating system's cryptographic random source.
#pragma once

#include <cstddef>

namespace platform::crypto {

// Fills Buffer with Count cryptographically secure random bytes; false when no secure source answered
// (the buffer content is then unspecified and must not be used).
bool RandomBytes(void* Buffer, size_t Count);

}  // namespace platform::crypto
