// Who may read and write a file the program writes: the one rule of every writer that puts a
// finished file in a target's place (the replacing writer, the saves that build their output in
// work files, the move across file systems), so that a saved file is open to exactly the users the
// file it replaces was open to, and a new file to those a file made there by any other program
// would be.
//
// A writer makes its file its owner's alone (CreateLockedFile with mode 0600, under a name no one
// can foresee) in the folder of its target, writes it whole, and only in the moment before the
// rename gives it what it is to keep:
//   - in place of a file: that file's owner, group, access ACL, mode and the user's own extended
//     attributes (user.*, such as the address a download came from or the desktop's tags). A
//     member of the file's group may give a file of its own that group; only a process that may
//     give files away (root) can keep another user's owner. The access ACL is the
//     system.posix_acl_access attribute, copied as it stands, as cp copies it.
//   - a new file: what creating it there gives: the folder's default ACL masked by 0666 as the
//     system masks it (the umask then plays no part), else 0666 less the umask. Its group, and the
//     named entries of a default ACL, it already has from the folder, having been made there.
// What cannot be given this way is never dropped silently: the writers then write the finished
// bytes into the file they replace instead (see ReplacingFile.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/SysUtils.h"

struct stat;

namespace platform {

class TFilePermissions {
 public:
  // The permissions of File (links not followed), a regular file St describes.
  static TFilePermissions OfFile(const std::string& File, const struct stat& St);
  // What a regular file created in Folder gets.
  static TFilePermissions ForNewFileIn(const std::string& Folder);

  // Gives them to Fd, a file of the caller's made in the folder they are for: owner and group first
  // (a change of either clears the set-id bits), then the access ACL, then the mode. False, with
  // Lost naming what could not be given ("its owner (alice)", "its group (staff)", "its access
  // list", "its extended attributes"), when one of them could not be given; Fd then still has its own
  // mode, so that it stays as private as it was made. A file system that keeps no modes leaves the
  // mode as it was, which is no failure.
  bool GiveTo(int Fd, std::string& Lost) const;
  // Gives Fd, a file of the caller's, what it may of them without opening it to anyone the file
  // they were read from was closed to: the group where the caller may give it, the access ACL, the
  // extended attributes and the mode. Where the group could not be given, the file's group gets its
  // rights through an entry of the access ACL, and the copy's own group none; where the ACL could
  // not be given, the mode alone, less the group's bits where the group could not be given. For a
  // copy of a file kept beside it, which whoever could read the file must be able to read.
  void GiveAsFarAsSafe(int Fd) const;

  unsigned Mode() const { return mode_; }

 private:
  // The user.* attributes onto Fd; false when one could not be given, or they could not be read.
  bool GiveAttributes(int Fd) const;
  bool ofFile_ = false;   // a file's own, owner, group and ACL with the mode
  bool listRead_ = true;  // the access ACL was read (or there is none)
  unsigned mode_ = 0600;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  std::string list_;  // the access ACL attribute as the system stores it; empty for none
  bool attributesRead_ = true;
  std::vector<std::pair<std::string, std::string>> attributes_;  // user.* names and values
};

// The mode bits of a regular file created in Folder with 0666, as the system gives them: through
// the folder's default ACL when it has one, else less the process's umask.
unsigned NewFileModeIn(const std::string& Folder);

// The refusal of a target the caller may not write (links followed): "\"FILE\" is read-only;
// nothing was written", naming the owner when it is another user's. Raised before anything is
// written, or said when a finished file was kept from taking its place.
class EReadOnlyTarget : public EFCreateError {
 public:
  explicit EReadOnlyTarget(const std::string& File);
  const std::string& File() const { return file_; }

 private:
  std::string file_;
};

// The refusal's text when File exists and the caller may not write it (its mode, its ACL, or an
// immutable flag say so), or when it is a file nobody may write (no write bit in its mode), which
// binds every user as a read-only file binds administrators elsewhere: root too; empty when it may,
// and for a missing or unreachable file, a folder, or one whose check fails otherwise, whose write
// then says its own reason.
std::string ReadOnlyTargetReason(const std::string& File);
// Raises EReadOnlyTarget where ReadOnlyTargetReason has a text.
void RefuseReadOnlyTarget(const std::string& File);

}  // namespace platform
