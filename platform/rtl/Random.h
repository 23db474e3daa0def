// Unpredictable bytes from the kernel, for names no one can foresee, ids and, under the crypto
// library's own fallback, keys.
#pragma once

#include <cstddef>

namespace platform {

// Fills Buffer with Count bytes from the kernel's cryptographic source (getrandom, or /dev/urandom
// where the kernel lacks it), waiting out signals. False with errno set when neither answered in
// full; the buffer must then not be used.
bool RandomBytes(void* Buffer, size_t Count);

}  // namespace platform
