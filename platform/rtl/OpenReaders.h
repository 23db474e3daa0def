// The descriptors through which this process reads files it keeps open for a long time: an open
// document reads its objects from its file as they are needed, long after it was loaded. A writer
// that must write into such a file in place (platform/files/InPlaceWrite.h) first gives every one
// of them a private copy of the bytes they read, so that an open document never reads a mixture of
// two versions of its file, whichever of its users saves over it.
//
// Readers read with pread at positions of their own: the descriptor a reader holds may be pointed
// at the copy at any moment, and a copy has a file offset of its own.
#pragma once

#include <sys/types.h>

#include <functional>

namespace platform {

// Fd, open for reading, is read for as long as it stays registered. Unregister it before it is
// closed: its number may then name another file.
void RegisterReader(int Fd);
void UnregisterReader(int Fd);

// Calls Each for every registered descriptor that is open on the file Device and Inode, with the
// registry held, so that none is closed meanwhile; stops at the first answer that is not 0 and
// answers it (0 when every call answered 0, or none was made).
int ForEachReaderOf(dev_t Device, ino_t Inode, const std::function<int(int Fd)>& Each);

}  // namespace platform
