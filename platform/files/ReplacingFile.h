// A new version of a file, written beside it and moved over it only once it is complete, so that a
// failed or interrupted write never touches the file it replaces. Every command that writes an
// output goes through this one class; its temporary file is a work file (WorkFiles.h): one namer,
// one place and one clean-up for every file a writer makes.
// These files are their owner's alone while they are written, however open the folder is; they
// take on the permissions their target keeps only in the moment before they take its place (see
// FilePermissions.h): a replaced file's owner, group, access list, mode and extended attributes, or
// a new file's. Where a rename would lose the replaced file's owner, group, access list or other
// names (hard links), the finished file is written into it in place instead (InPlaceWrite.h), as
// careful editors do. A target the user may not write (a read-only file, another user's file in
// the user's folder) is refused before anything is written: "\"FILE\" is read-only; nothing was
// written".
// A FIFO or a character device (also behind a link) is written in place, without a temporary file:
// renaming over it would put a regular file where it was. Other special files are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/FileSteps.h"
#include "platform/rtl/Classes.h"

namespace platform {

class TDescriptorStream;
class TOpenReader;

class TPDFReplacingFile {
 public:
  // Creates the temporary file for Target (a link is followed: the file it points to is replaced;
  // in a shared sticky folder such as /tmp only under LinkMayBeFollowed, else it is refused), once
  // the abandoned files of its folder are gone. Raises platform::EReadOnlyTarget for a target the
  // caller may not write, and platform::EFCreateError, naming the target and the system's reason,
  // when it cannot make the file (also for a FIFO no process reads, a block device or a socket).
  // A work file (Synced false) is renamed without waiting for the disk: it is made again from its
  // sources after a crash, and a thousand syncs cost more than the copying itself.
  explicit TPDFReplacingFile(const std::string& Target, bool Synced = true);
  // Removes the temporary file unless Commit succeeded.
  ~TPDFReplacingFile();
  TPDFReplacingFile(const TPDFReplacingFile&) = delete;
  TPDFReplacingFile& operator=(const TPDFReplacingFile&) = delete;

  // The temporary file; every write that comes short (a full disk) is remembered.
  platform::TStream& Stream();
  // A file the new version is made from as it is written (a document's own file, read where its
  // objects are needed), kept by the caller until the commit; nil adds none. The commit refuses
  // when another program changed one since it was opened ("\"NAME\" was changed by another
  // program since it was opened; nothing was written"), however far the write went: a change
  // after the last byte read is found too.
  void MadeFrom(const TOpenReader* Source);
  // Flushes to disk (unless a work file), gives the file the replaced file's permissions (a new
  // file's where none is replaced), renames it over the target and closes it; or writes it into the
  // target in place where a rename would lose what the target keeps.
  // False with Error set when any step or any earlier write failed, or a source changed (MadeFrom):
  // the target, the system's reason such as "No space left on device", and what became of the
  // target, which is unchanged but for a write in place that stopped half-way, whose message says
  // so and names the file that holds the whole new version. Callers say Error as it stands.
  bool Commit(std::string& Error);
  // Writes all of From's bytes (read at positions of their own, from its first) to the stream: a
  // write that comes short is kept as the stream's own are; a read that fails is answered.
  TCopyResult WriteFileData(int From);
  // The system's reason for the first write that came short ("No space left on device"); empty
  // while every write went through.
  std::string WriteFailure() const;
  const std::string& Target() const { return target_; }
  const std::string& TemporaryName() const { return temp_; }

 private:
  void OpenInPlace(unsigned Mode);
  std::string target_;
  std::string folder_;
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;  // place in the signal handler's list
  bool committed_ = false;
  bool synced_ = true;
  bool inPlace_ = false;  // a FIFO or a device: written directly, never renamed over
  std::unique_ptr<TDescriptorStream> stream_;
  std::vector<const TOpenReader*> sources_;
};

// Puts the finished file Work in Target's place by the writer's rules: links followed as it follows
// them, a target the caller may not write refused, the replaced file's permissions kept (a new
// file's given where none is replaced), a FIFO or a character device given Work's bytes in place,
// other special files refused. Work is renamed when it lies in the followed target's folder (a
// work file made beside the target), else copied; it is gone afterwards either way (kept beside
// the target only by a write in place that stopped half-way). False with Error set as Commit sets
// it (also for a read or write of the copy that failed).
bool ReplaceWithFile(const std::string& Work, const std::string& Target, bool Synced, std::string& Error);

// The system's rule for links: in a folder that everyone may write to and that keeps each user's
// files to their owner (mode bits o+w and sticky, such as /tmp), a link is followed only when the
// folder's owner or the caller owns it. Modes and owners as stat gives them.
bool LinkMayBeFollowed(unsigned FolderMode, unsigned FolderOwner, unsigned LinkOwner, unsigned Caller);

}  // namespace platform
