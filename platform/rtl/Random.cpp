#include "platform/rtl/Random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

// Count bytes from Source (a call like read), retried when a signal cuts it short: how many came.
template <class TSource>
size_t Fill(uint8_t* Into, size_t Count, TSource&& Source) {
  size_t Done = 0;
  while (Done < Count) {
    const ssize_t Got = Source(Into + Done, Count - Done);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) {
      if (Got == 0) errno = EIO;
      break;
    }
    Done += static_cast<size_t>(Got);
  }
  return Done;
}

}  // namespace

bool RandomBytes(void* Buffer, size_t Count) {
  auto* Into = static_cast<uint8_t*>(Buffer);
  // The kernel call first: it blocks only until the pool is seeded once after boot.
  size_t Done = Fill(Into, Count, [](uint8_t* P, size_t N) { return ::getrandom(P, N, 0); });
  if (Done == Count) return true;
  const int Fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  Done += Fill(Into + Done, Count - Done, [Fd](uint8_t* P, size_t N) { return ::read(Fd, P, N); });
  const int Reason = errno;
  ::close(Fd);
  errno = Reason;
  return Done == Count;
}

}  // namespace platform
