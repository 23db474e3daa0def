// Writing a finished file into the file it replaces, for a target that a rename would rob of what it
// keeps (its owner, its group, its access list or its other names), as careful editors do. The
// target's inode stays; its bytes change. Done so that nothing is lost whatever stops it:
//   - room for the whole new version is had first, so that a full disk or a size limit leaves the
//     target as it was;
//   - documents of this process that still read the target (OpenReaders.h) are given a private copy
//     of its present bytes first, so that they never read a mixture of two versions;
//   - the whole new version is kept beside the target under a name the user can find and no
//     clean-up takes, readable by whoever could read the target, and on disk with its folder before
//     the first byte of the target is overwritten, the target's record naming it (KeptVersions.h);
//     it goes only once the target holds all of the new version on disk. A write stopped half-way
//     (a crash, a kill, a failing disk) leaves it there, and the next load of the target names it,
//     by whatever name (FindKeptVersions);
//   - copies that earlier writes which did not end left stay, as older versions once this write
//     ended, but for those holding the very bytes the target held before it or holds after it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct stat;

namespace platform {

// Writes Fd, the finished file Work, into the regular file Target (Replaced, as stat gave it before
// the write was chosen) in place, to keep what Lost names. Work is gone afterwards unless the write
// stopped half-way. 0, or the system's reason with Error set: either the target is unchanged and
// Error says so, or it is left part written and Error names the file that holds the whole new
// version.
int WriteInPlace(int Fd, const std::string& Work, const std::string& Target, const struct stat& Replaced,
                 const std::string& Lost, std::string& Error);

// For tests: called after each piece of the target written in place, with the bytes written so
// far; an answer other than 0 stops the write with that reason. Empty: none.
void SetInPlaceWriteProgress(std::function<int(int64_t Written)> Progress);

}  // namespace platform
