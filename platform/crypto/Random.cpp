#include "platform/crypto/Random.h"

#include <openssl/rand.h>

#include <climits>
#include <cstdint>

#include "platform/rtl/Random.h"

namespace platform::crypto {

bool RandomBytes(void* Buffer, size_t Count) {
  if (platform::RandomBytes(Buffer, Count)) return true;
  // No kernel source answered: OpenSSL's generator seeds itself from whatever the system offers.
  auto* p = static_cast<uint8_t*>(Buffer);
  for (size_t done = 0; done < Count;) {
    size_t n = Count - done;
    if (n > INT_MAX) n = INT_MAX;
    if (RAND_bytes(p + done, static_cast<int>(n)) != 1) return false;
    done += n;
  }
  return true;
}

}  // namespace platform::crypto
