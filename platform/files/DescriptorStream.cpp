/*
 * Passes a stream's reads, writes and moves to a file descriptor, whose kernel offset is the
 * position when it is seekable; otherwise the count of bytes written stands in for it.
 */
#include "platform/files/DescriptorStream.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

int32_t TDescriptorStream::Read(void* Buffer, int32_t Count) {
  if (!seekable_ || Count <= 0) return 0;
  char* P = static_cast<char*>(Buffer);
  int32_t Done = 0;
  while (Done < Count) {
    const ssize_t N = ::read(fd_, P + Done, static_cast<size_t>(Count - Done));
    if (N < 0 && errno == EINTR) continue;
    // An error ends the loop just as the end of the file does, so a short count does not tell
    // which it was.
    if (N <= 0) break;
    Done += static_cast<int32_t>(N);
  }
  return Done;
}

int32_t TDescriptorStream::Write(const void* Buffer, int32_t Count) {
  const int32_t Done = Count > 0 ? WriteToDescriptor(fd_, Buffer, Count, Error) : 0;
  written_ += Done;
  return Done;
}

int64_t TDescriptorStream::Seek(int64_t Offset, platform::TSeekOrigin Origin) {
  // After 10 bytes written, Seek(10, soBeginning) and Seek(0, soEnd) both answer 10, while Seek(4,
  // soBeginning) answers -1.
  if (!seekable_) {
    // Asking where we are is fine; moving is not, and the output would be wrong without it.
    if (Origin != platform::TSeekOrigin::soBeginning ? Offset == 0 : Offset == written_) return written_;
    if (Error == 0) Error = ESPIPE;
    return -1;
  }
  const int Whence = Origin == platform::TSeekOrigin::soBeginning ? SEEK_SET
                     : Origin == platform::TSeekOrigin::soCurrent ? SEEK_CUR
                                                                  : SEEK_END;
  return ::lseek(fd_, Offset, Whence);
}

void TDescriptorStream::SetSize(int64_t NewSize) {
  if (!seekable_ || ::ftruncate(fd_, static_cast<off_t>(NewSize)) != 0)
    throw platform::EStreamError("Stream size cannot be changed");
  // ftruncate leaves the offset alone; from beyond the new end, the next write would leave a gap
  // of zeros.
  if (Position() > NewSize) Seek(NewSize, platform::TSeekOrigin::soBeginning);
}

void TDescriptorStream::Reset(int Fd) {
  fd_ = Fd;
  written_ = 0;
  if (seekable_) ::lseek(fd_, 0, SEEK_END);
}

}  // namespace platform
