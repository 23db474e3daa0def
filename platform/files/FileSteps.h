// The small steps every writer of files takes, in one place: where a file's folder is, whether two
// names are one file, putting a folder's names on disk, and copying one file's bytes into another.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

struct stat;

namespace platform {

// The system's words for an errno value ("No space left on device").
std::string SystemReason(int Error);

// The folder Path lies in: "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& Path);

// Whether two stat results describe one file.
bool SameFile(const struct stat& A, const struct stat& B);

// Flushes Folder's names to disk, so that a file made, renamed or removed there stays so after a
// crash; false when the folder cannot be opened or flushed.
bool SyncFolder(const std::string& Folder);

// Called after each piece a copy writes, with the bytes copied so far; an answer other than 0 stops
// the copy with that reason (tests stop a write half-way with it).
using TCopyProgress = std::function<int(int64_t Copied)>;

struct TCopyResult {
  int Reason = 0;             // 0, or the system's reason the copy stopped
  bool WhileReading = false;  // the reason is the source's
  int64_t Copied = 0;
};

// Copies From's bytes from its first to To from To's present offset: Size bytes, or all there are
// when Size is negative. From is read at positions of its own (its offset stays); To is written in
// order, so that a FIFO or a device may take the bytes too. A source that ends before Size bytes
// stops the copy with EIO; a write that takes nothing, with ENOSPC.
TCopyResult CopyFileData(int From, int To, int64_t Size, const TCopyProgress& Progress = {});

}  // namespace platform
