/*
 * File helpers that report failure in what they return: finding and syncing a path's folder,
 * comparing file identities, and copying data between descriptors.
 */
#include "platform/files/FileSteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/rtl/Classes.h"

namespace platform {

std::string SystemReason(int Error) { return std::strerror(Error); }

std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  // "a/b" gives "a", "/b" gives "/" and "b" gives ".".
  return Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
}

// Inode numbers repeat across file systems, so the device must match too.
bool SameFile(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

bool SyncFolder(const std::string& Folder) {
  const int Fd = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return false;
  // A file's own fsync need not cover its name; syncing the folder makes a rename or creation in
  // it last.
  const bool Synced = ::fsync(Fd) == 0;
  ::close(Fd);
  return Synced;
}

// A negative Size copies up to the end of From. Reading starts at From's byte 0 and leaves its
// offset unmoved, while To is written from wherever it stands.
TCopyResult CopyFileData(int From, int To, int64_t Size, const TCopyProgress& Progress) {
  // A megabyte a piece: few calls for a large file, little memory for a small one.
  constexpr int64_t kPiece = int64_t(1) << 20;
  const int64_t BufferSize = Size < 0 ? kPiece : std::clamp<int64_t>(Size, 1, kPiece);
  const std::unique_ptr<char[]> Buffer(new char[size_t(BufferSize)]);
  TCopyResult R;
  while (Size < 0 || R.Copied < Size) {
    const int64_t Want = Size < 0 ? BufferSize : std::min(BufferSize, Size - R.Copied);
    const ssize_t N = ::pread(From, Buffer.get(), size_t(Want), off_t(R.Copied));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 || (N == 0 && Size >= 0)) {
      R.Reason = N < 0 ? errno : EIO;  // shorter than it was
      R.WhileReading = true;
      return R;
    }
    if (N == 0) break;
    int Failure = 0;
    const int32_t Written = WriteToDescriptor(To, Buffer.get(), int32_t(N), Failure);
    // Counted before the check, so Copied includes the part of a piece that was written before a
    // failure.
    R.Copied += Written;
    if (Written != N) {
      R.Reason = Failure != 0 ? Failure : ENOSPC;
      return R;
    }
    if (Progress) {
      // A nonzero answer stops the copy and becomes its Reason, even after the last piece.
      if (const int Stop = Progress(R.Copied); Stop != 0) {
        R.Reason = Stop;
        return R;
      }
    }
  }
  return R;
}

}  // namespace platform
