// The whole versions that writes in place (InPlaceWrite.h) keep of a file, and the one look-up every
// load makes of them, whatever name or descriptor it opened the file by.
//
// The copy of DIR/STEM.EXT is DIR/STEM~quillmark-new~RANDOM.EXT. Where STEM or EXT must be cut to
// keep the name within the system's 255 bytes, it is DIR/CUT~quillmark-new-HASH~RANDOM.CUTEXT, HASH
// sixteen hex digits of the whole name, so that two files whose names begin alike never share the
// names of their copies.
//
// Where the file system keeps user attributes, two records tie a copy to its file exactly:
//   - the copy's own, user.quillmark.kept-for: the file's device, inode and full name, set before
//     the copy is named;
//   - the file's, user.quillmark.kept: the copies that belong to it, each marked as the one of the
//     save now writing into it (recorded and on disk before its first byte changes, gone once the
//     file is on disk whole) or as one of an earlier save that did not end and that a later save,
//     which ended, superseded.
// A load reads the file's record through the descriptor it opened, so that every name of the file
// (another hard link, a symbolic link) finds the copies. It also looks beside the file's real name
// (links followed), for copies whose own record names the file, and, where a copy carries no record
// (a file system without user attributes, a copy of an earlier version of the program), for those
// its name alone ties to the file. The writers never give these records to another file: a
// replaced file's user attributes go to its new version without them (FilePermissions.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct stat;

namespace platform {

struct TKeptVersion {
  enum class TState {
    Unfinished,  // of a save into the file that did not end: the file may be part written
    Untouched,   // of a save that did not end before it wrote into the file, which is as it was
    Gone,        // of a save that did not end, but the copy is no longer where the file's record says
    Older,       // of a save that did not end, superseded by a later save that ended
    Unknown,     // tied to the file by its name alone: whether a save ended after it is not known
  };
  std::string Path;  // absolute where a record named it or the file's folder could be resolved
  TState State = TState::Unknown;
  int64_t Written = 0;  // when the copy was written, seconds since 1970 (0 when gone)
  dev_t Device = 0;
  ino_t Inode = 0;
};

// The kept versions of the file Fd has open for reading, File being the name it was opened by:
// those of unfinished saves first, then older ones, each group by name.
std::vector<TKeptVersion> FindKeptVersions(int Fd, const std::string& File);

// The paths of FindKeptVersions for the file File names (opened to be asked); none when it cannot
// be opened.
std::vector<std::string> KeptVersionsOf(const std::string& File);

// What a load of File (open as Fd) says of its kept versions, in English, for the libraries'
// diagnostics; empty when there are none.
std::string KeptVersionsNotice(int Fd, const std::string& File);
std::string KeptVersionsNotice(const std::vector<TKeptVersion>& Kept, const std::string& File);

// The copies of unfinished saves among Kept, quoted and joined by ", ", for the notices; empty when
// there are none.
std::string UnfinishedCopiesList(const std::vector<TKeptVersion>& Kept);
// Written as the notices say it: local time, "2024-05-01 14:03".
std::string KeptVersionDate(int64_t Written);

// For the write in place: a name for a new copy of Target beside it, its random part fresh.
std::string NewKeptName(const std::string& Target);
// Records on Copy (a descriptor of the copy, not yet named) that it belongs to the file Target (as
// stat gave it); false where the file system keeps no user attributes.
bool MarkKeptCopy(int Copy, const struct stat& Target, const std::string& TargetPath);
void UnmarkKeptCopy(int Copy);
// Sets the record of File (open for writing as Out) to Copy, the copy of the save now writing into
// it (none when empty), and Earlier, the copies of earlier saves that stay, unfinished or older as
// each says (those of unknown state are left out), and puts it on disk. False when it could not be
// set or put on disk.
bool RecordKeptVersions(int Out, const std::string& Copy, const std::vector<TKeptVersion>& Earlier);
// Whether Attribute is one of the records above, which no file but their own may carry.
bool IsKeptVersionRecord(const std::string& Attribute);
// The absolute name of Path: its folder resolved, its own name as it stands.
std::string AbsoluteName(const std::string& Path);

}  // namespace platform
