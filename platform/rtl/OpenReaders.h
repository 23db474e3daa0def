// The files this process reads for a long time: an open document reads its objects from its file as
// they are needed, long after it was loaded. A writer of this process that must write into such a
// file in place (platform/files/InPlaceWrite.h) first gives every one of its readers a private copy
// of the bytes they read, so that an open document never reads a mixture of two versions of its
// file, whichever of its users saves over it.
//
// Another program that writes the file in place gives no copy: the reader finds the file changed
// (TOpenReader::Unchanged) before it uses a byte read after the change, and reads nothing more
// from it; the document then refuses to write from it ("... was changed by another program since
// it was opened; nothing was written"), on every road of both libraries.
//
// Readers read with pread at positions of their own: the descriptor a reader holds may be pointed
// at the copy at any moment, and a copy has a file offset of its own.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// A regular file open for reading through Fd, as it was when the reader was made. Registered while
// it lives; the descriptor is its owner's, left open when the reader goes (unregister first: its
// number may then name another file).
class TOpenReader {
 public:
  // FileName names the file in messages; Seen is what fstat said of Fd when it was opened (asked
  // again when null).
  TOpenReader(int Fd, std::string FileName, const struct stat* Seen = nullptr);
  ~TOpenReader();
  TOpenReader(const TOpenReader&) = delete;
  TOpenReader& operator=(const TOpenReader&) = delete;

  // Whether the file still holds the bytes it held when it was opened: asked of the system (one
  // fstat) after every read and before every write from it, until it is settled for good, once the
  // reader was pointed at a private copy (which nothing changes) or found the file changed.
  // Thread-safe: a writer may point the reader at its copy meanwhile.
  bool Unchanged() const;
  // Whether a change was found, without asking the system.
  bool Changed() const { return state_.load(std::memory_order_acquire) == kChanged; }
  // "\"NAME\" was changed by another program since it was opened".
  std::string ChangedReason() const;
  int Fd() const { return fd_; }
  const std::string& FileName() const { return fileName_; }

 private:
  friend int ForEachReaderOf(const struct stat& File, const std::function<int(int Fd)>& Each);
  static constexpr uint8_t kWatched = 0, kPrivate = 1, kChanged = 2;
  // What tells one version of a file from the next (see Is in the unit).
  struct TVersion {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    struct timespec Modified {};
  };
  bool Is(const struct stat& Now) const;

  int fd_;
  std::string fileName_;
  TVersion seen_;
  mutable std::atomic<uint8_t> state_{kWatched};
};

// Calls Each for every reader of this process open on File (the regular file a writer is about to
// overwrite in place, as fstat showed it before the writer changed anything), with the registry
// held, so that none goes meanwhile. Each points the reader's descriptor at a private copy of the
// file's bytes: the reader is taken as unchanged for good from then on, unless Each fails. A reader
// that finds File other than it was when it was opened is not called: it was changed by another
// program first, and reads no more. Stops at the first answer that is not 0 and answers it (0 when
// every call answered 0, or none was made).
int ForEachReaderOf(const struct stat& File, const std::function<int(int Fd)>& Each);

}  // namespace platform
