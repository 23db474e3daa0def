// The files the writers make, and their one namer, place and clean-up: every file a writer makes
// is named
//
//   FOLDER/.STEM~quillmark~RANDOM.EXT   hidden, tagged, twelve random letters and digits, made with
//                                       O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600
//
// with STEM the target's name and EXT ".tmp" for the replacing writer's temporary file
// (.out.pdf~quillmark~Xq3v9TbL0wZe.tmp), and for the work files of the saves that build their
// output in steps (TWorkFile below) their stem and ending (.doc~quillmark~Xq3v9TbL0wZe.pdf). No file
// of a user's own carries the tag by chance, and no one can foresee the names.
//
// A writer holds an advisory lock on its file until the rename, and the system drops the lock when
// the writer dies, however it dies: so the next write into the same folder removes what a killed
// writer left (a tagged file of the user's own that nobody holds) without touching a file another
// process is writing, nor any file of the user's own, whatever its name.
//
// InstallTemporaryFileCleanup removes the temporary files still open when SIGTERM, SIGINT or SIGHUP
// arrives, then lets the signal end the process as it would have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace platform {

class TDescriptorStream;

// How many letters and digits the random part of a writer's name has.
constexpr size_t kRandomNameLength = 12;
// Whether Part is such a random part.
bool IsRandomNamePart(std::string_view Part);
// Stem cut to Bytes at most, at the start of a UTF-8 character, so that the names made from it
// (and a replacing writer's temporary name for those) stay within the system's limit of 255 bytes.
std::string ShortStem(const std::string& Stem, size_t Bytes = 100);

// Lists Path (a temporary file just made) for the signal handlers of InstallTemporaryFileCleanup:
// its place in their list, or -1 when it could not be listed (the next write beside it still
// removes it once its writer is gone). Unlisted once it is renamed or removed.
int ListOpenTemporaryFile(const std::string& Path);
void UnlistOpenTemporaryFile(int Slot);

// Creates Name for one writer alone: made new with O_CREAT|O_EXCL|O_NOFOLLOW (so nothing already at
// the name, a link least of all, is ever opened), read-write with Mode less the umask, and locked
// (flock) for as long as the descriptor stays open, which tells the clean-ups it is in use. The
// descriptor; -1 with errno set otherwise, EEXIST when the name is taken and another must be tried.
int CreateLockedFile(const std::string& Name, unsigned Mode);

// Length letters and digits from the system's random source, for names no other user can foresee.
// Raises platform::Exception when the source fails.
std::string RandomNamePart(size_t Length);

// The one namer of the files the writers make: in Folder, ".", Stem (its first 100 bytes),
// "~quillmark~", twelve random letters and digits and Ending, which is one of ".pdf", ".tif",
// ".bmp", ".png", ".jpg" and ".tmp", made by CreateLockedFile with mode 0600, a taken name giving
// way to a new one. The descriptor, with Name set; -1 with Reason the system's errno value, or 0
// when every name tried was taken. Raises platform::EFCreateError for another ending.
int CreateWorkFile(const std::string& Folder, const std::string& Stem, const std::string& Ending, std::string& Name,
                   int& Reason);

// A work file of a save that builds its output in steps (the row save, the page pictures), named
// by CreateWorkFile (".doc~quillmark~Xq3v9TbL0wZe.pdf"), and locked for its whole life:
// RemoveAbandonedWorkFiles takes only work files nobody holds. A replacing writer whose target is a
// live work file hands its locked file to the work file when it commits, so the lock stays with
// the name. The file goes with the object, unless it was moved away (into its target's place)
// meanwhile; the signal handlers of InstallTemporaryFileCleanup remove it too.
// No work file could be made in Folder: Reason is the system's errno value, 0 when every name
// tried was taken. The message is in English; the program says it in its own language from Folder
// and Reason.
class EWorkFileError : public EFCreateError {
 public:
  EWorkFileError(const std::string& Folder, int Reason);
  const std::string& Folder() const { return folder_; }
  int Reason() const { return reason_; }

 private:
  std::string folder_;
  int reason_;
};

class TWorkFile {
 public:
  // Raises platform::EWorkFileError naming Folder and the system's reason when no file can be made.
  TWorkFile(const std::string& Folder, const std::string& Stem, const std::string& Ending);
  ~TWorkFile();
  TWorkFile(const TWorkFile&) = delete;
  TWorkFile& operator=(const TWorkFile&) = delete;

  const std::string& Name() const { return name_; }
  // The file's bytes, for writers that take a stream.
  platform::TStream& Stream();
  // Appends Size bytes; raises platform::EWriteError naming the file and the system's reason ("No
  // space left on device") when they do not all go.
  void Write(const void* Data, size_t Size);

 private:
  friend class TPDFReplacingFile;
  // Gives Fd (a replacing writer's committed file, locked) to the live work file that was the
  // file Device and Inode, in place of its own; false when no work file was that file.
  static bool TakeOver(uint64_t Device, uint64_t Inode, int Fd);
  std::string name_;
  int fd_ = -1;
  uint64_t device_ = 0, inode_ = 0;  // the file the name led to when it was last ours
  int slot_ = -1;                    // place in the signal handler's list
  std::unique_ptr<TDescriptorStream> stream_;
};

// The work file a save makes beside Target to move into its place at the end: Target's folder and
// its name without the extension as the stem ("doc.pdf" and ".pdf" give
// ".doc~quillmark~Xq3v9TbL0wZe.pdf"). ReplaceWithFile gives it the target's permissions.
std::unique_ptr<TWorkFile> WorkFileBeside(const std::string& Target, const std::string& Ending);

// Whether Name (without its folder) is a name CreateWorkFile makes, or the temporary name earlier
// versions' replacing writers gave a work file (.NAME.tmp, .NAME.1.tmp to .NAME.15.tmp with NAME
// a work file's). The names of other programs' temporary files (.out.pdf.tmp, .out.pdf.3.tmp) and
// of still earlier versions (STEM~RANDOM~tmp.EXT), which a user's own file may carry, are not.
bool IsWorkFileName(const std::string& Name);

// Removes from Folder the work files nobody holds (a save killed mid-way): those IsWorkFileName
// knows, regular files of the caller's own, whose lock a non-blocking flock gets. A live save's
// file stays wherever its process runs (another pid namespace too), and so do links, other users'
// files and every other name. The saves call it for the folders they write work files in. Answers
// how many went.
int RemoveAbandonedWorkFiles(const std::string& Folder);

// RemoveAbandonedWorkFiles as every replacing write runs it before making its work file: at each
// write into a folder of fewer than 64 names, and into a larger one once in every N / 64 writes the
// process makes there (N its names at the last sweep), so that writing the thousands of pages of a
// cut row into one folder does not read its whole listing at every page.
void RemoveAbandonedWorkFilesNowAndThen(const std::string& Folder);

// Whether no process of this id runs any more (false for this process, and for one that runs but
// may not be signalled).
bool ProcessIsGone(int64_t Pid);

// Installs the signal handlers that remove open temporary files (once per process; the program
// calls it at start-up).
void InstallTemporaryFileCleanup();

// Has a write past the process's file-size limit (ulimit -f) fail with "File too large", which
// every writer reports and cleans up after, rather than end the process without a word as the
// system's default for SIGXFSZ does. The program and qmtool call it at start-up.
void LetWritesPastTheSizeLimitFail();

}  // namespace platform
