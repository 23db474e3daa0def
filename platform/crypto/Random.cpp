#include "platform/crypto/Random.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstdint>

namespace platform::crypto {

bool RandomBytes(void* Buffer, size_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  size_t done = 0;
  // The kernel source first: it blocks only until the pool is seeded once after boot.
  while (done < Count) {
    ssize_t got = getrandom(p + done, Count - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(got);
  }
  if (done == Count) return true;
  // Kernels without getrandom: OpenSSL's generator seeds itself from whatever the system offers.
  while (done < Count) {
    size_t n = Count - done;
    if (n > INT_MAX) n = INT_MAX;
    if (RAND_bytes(p + done, static_cast<int>(n)) != 1) return false;
    done += n;
  }
  return true;
}

}  // namespace platform::crypto
