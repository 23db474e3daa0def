// A new version of a file, written beside it and moved over it only once it is complete, so that a
// failed or interrupted write never touches the file it replaces. Every command that writes an
// output goes through this one class, so temporary files have one name, one place and one clean-up:
//
//   FOLDER/.NAME.tmp              beside the target NAME, hidden, made with O_EXCL
//   FOLDER/.NAME.N.tmp            N = 1 to 15 while other writers of the same target run
//
// A writer holds an advisory lock on its temporary file until the rename, and the system drops the
// lock when the writer dies, however it dies: so the next write to the same target removes what a
// killed writer left (nobody holds its lock) without touching a file another process is writing.
// A FIFO or a character device (also behind a link) is written in place, without a temporary file:
// renaming over it would put a regular file where it was. Other special files are refused.
//
// InstallTemporaryFileCleanup removes the temporary files still open when SIGTERM, SIGINT or SIGHUP
// arrives, then lets the signal end the process as it would have.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/Classes.h"

namespace platform {

class TPDFReplacingFile {
 public:
  // Creates the temporary file for Target (a link is followed: the file it points to is replaced;
  // in a shared sticky folder such as /tmp only under LinkMayBeFollowed, else it is refused).
  // Raises platform::EFCreateError, naming the target and the system's reason, when it cannot (also
  // for a FIFO no process reads, a block device or a socket).
  // A work file (Synced false) is renamed without waiting for the disk: it is made again from its
  // sources after a crash, and a thousand syncs cost more than the copying itself.
  explicit TPDFReplacingFile(const std::string& Target, bool Synced = true);
  // Removes the temporary file unless Commit succeeded.
  ~TPDFReplacingFile();
  TPDFReplacingFile(const TPDFReplacingFile&) = delete;
  TPDFReplacingFile& operator=(const TPDFReplacingFile&) = delete;

  // The temporary file; every write that comes short (a full disk) is remembered.
  platform::TStream& Stream();
  // Flushes to disk (unless a work file), closes, keeps the replaced file's permissions and renames over the target.
  // False with Error set (the target, and the system's reason such as "No space left on device")
  // when any step or any earlier write failed; the target is then unchanged.
  bool Commit(std::string& Error);
  // The system's reason for the first write that came short ("No space left on device"); empty
  // while every write went through.
  std::string WriteFailure() const;
  const std::string& Target() const { return target_; }
  const std::string& TemporaryName() const { return temp_; }

 private:
  class TDescriptorStream;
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
};

// Puts the finished file Work in Target's place by the writer's rules: links followed as it follows
// them, the replaced file's permissions kept, a FIFO or a character device given Work's bytes in
// place, other special files refused. Work is renamed when it lies on the followed target's file
// system (a work file made beside the target), else copied; it is gone afterwards either way. False
// with Error set (the target and the system's reason) when the target is unchanged.
bool ReplaceWithFile(const std::string& Work, const std::string& Target, bool Synced, std::string& Error);

// The system's rule for links: in a folder that everyone may write to and that keeps each user's
// files to their owner (mode bits o+w and sticky, such as /tmp), a link is followed only when the
// folder's owner or the caller owns it. Modes and owners as stat gives them.
bool LinkMayBeFollowed(unsigned FolderMode, unsigned FolderOwner, unsigned LinkOwner, unsigned Caller);

// The temporary name of Target's writer in Slot (0 to 15).
std::string TemporaryFileName(const std::string& Target, int Slot);

// The work file a save that builds its output in steps (the row save, the page pictures) makes
// beside Target: Target's name without its extension, "~", this process's id, "~tmp" and Ending
// ("doc.pdf" and ".pdf" give "doc~4242~tmp.pdf"). The id makes the file its writer's own: two saves
// of one target never share one, and one a killed process left is known for what it is.
std::string WorkFileBeside(const std::string& Target, const std::string& Ending);

// Removes the work files in Folder that WorkFileBeside named for processes that no longer run (a
// save killed mid-way); those of running processes, links and what is not the caller's own stay.
// The saves call it for their target's folder. Answers how many went.
int RemoveAbandonedWorkFiles(const std::string& Folder);

// Whether no process of this id runs any more (false for this process, and for one that runs but
// may not be signalled).
bool ProcessIsGone(int64_t Pid);

// Installs the signal handlers that remove open temporary files (once per process; the program
// calls it at start-up).
void InstallTemporaryFileCleanup();

}  // namespace platform
