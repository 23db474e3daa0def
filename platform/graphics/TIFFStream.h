// libtiff reading and writing through a stream: the one client every TIFF the platform reads or
// writes goes through. libtiff says nothing on the console; what it says last, and what the stream
// raised, are kept for the caller instead, as no exception may unwind through libtiff's C frames.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/rtl/Classes.h"

struct tiff;

namespace platform {

class TTIFFStream {
 public:
  explicit TTIFFStream(TStream& Stream) : stream_(Stream) {}
  TTIFFStream(const TTIFFStream&) = delete;
  TTIFFStream& operator=(const TTIFFStream&) = delete;

  // The TIFF in the stream opened with libtiff's Mode ("r", "rm", "w", "wl", ...); nullptr when
  // libtiff refuses it. A single allocation of libtiff's above MaxSingleAlloc bytes (when above 0)
  // fails. The caller ends it with Close while this client lives.
  tiff* Open(const char* Mode, int64_t MaxSingleAlloc = 0);
  // Closes T (nothing when null), then raises the out-of-memory a stream call met meanwhile.
  void Close(tiff* T);
  // Raises the out-of-memory a stream call met, now that libtiff returned.
  void RethrowOutOfMemory();

  // The first failure of the stream, as its exception said it; empty when there was none.
  const std::string& Error() const { return error_; }
  // What libtiff last reported as an error; empty when it reported none.
  const std::string& Message() const { return message_; }

  // libtiff's calls into the client (defined beside it).
  struct TCalls;

 private:
  TStream& stream_;
  std::string error_, message_;
  std::exception_ptr outOfMemory_;
};

}  // namespace platform
