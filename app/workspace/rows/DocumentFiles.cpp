/*
 * Keeps the file on disk, the row's path and the program's document lists in step when a document
 * is renamed, closed or saved. A row with a HostName is listed in HostDocumentList as
 * "HostName=path", one without in CreatedDocumentList by its path alone. FileOrigin decides what
 * may happen to the file: above 0 a rename moves it, above 1 closing deletes it. For a save,
 * SaveTarget gives the path to write and NoteHostSave then records it.
 */
#include "app/workspace/rows/DocumentFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "app/shell/core/ProgramState.h"
#include "app/shell/core/TempFiles.h"
#include "app/shell/texts/Messages.h"
#include "platform/rtl/SysUtils.h"

namespace app {

namespace {

// Keeps the trailing slash, so a name can be appended directly: "/a/b.pdf" gives "/a/". A path
// without a slash gives an empty folder.
std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

std::string NamePartOf(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

[[noreturn]] void RaiseSystem(int Error, const std::string& Path) {
  throw platform::Exception(SystemFailureText(Error, Path));
}

// The entry "Name=value" of List whose name is Name, or the end.
std::vector<std::string>::iterator FindName(std::vector<std::string>& List, const std::string& Name) {
  return std::find_if(List.begin(), List.end(), [&Name](const std::string& Entry) {
    const size_t Equal = Entry.find('=');
    // An entry without "=" is compared whole, since substr then takes the full string.
    return Entry.substr(0, Equal) == Name;
  });
}

void SetHostEntry(const std::string& HostName, const std::string& FileName) {
  auto It = FindName(HostDocumentList, HostName);
  if (It == HostDocumentList.end())
    HostDocumentList.push_back(HostName + "=" + FileName);
  else
    *It = HostName + "=" + FileName;
}

void EraseValue(std::vector<std::string>& List, const std::string& Value) {
  auto It = std::find(List.begin(), List.end(), Value);
  if (It != List.end()) List.erase(It);
}

// Moves From to To without replacing a file already there: the new name is linked first, which fails
// when it exists, and the old one removed.
int MoveNoReplace(const std::string& From, const std::string& To) {
  if (::link(From.c_str(), To.c_str()) != 0) {
    if (errno == EEXIST) return EEXIST;
    // Filesystems without hard links: a rename after a check (the folder is the program's own).
    struct stat St;
    if (::lstat(To.c_str(), &St) == 0) return EEXIST;
    return ::rename(From.c_str(), To.c_str()) == 0 ? 0 : errno;
  }
  if (::unlink(From.c_str()) != 0) {
    // Saved first because the unlink that takes the new name back may overwrite errno.
    const int Error = errno;
    ::unlink(To.c_str());
    return Error;
  }
  return 0;
}

}  // namespace

void RenameDocumentFile(TDocumentFile& Row, const std::string& NewName) {
  std::string NewPath = FolderOf(Row.FileName) + NewName;
  const std::string OldPath = Row.FileName;
  struct stat St;
  // With no file to move, only the row's path changes; FileOrigin, Modified and the lists stay as
  // they are.
  if (::stat(OldPath.c_str(), &St) != 0) {
    Row.FileName = NewPath;
    return;
  }
  if (Row.FileOrigin > 0) {
    if (const int Error = MoveNoReplace(OldPath, NewPath)) RaiseSystem(Error, NewPath);
  } else {
    // With FileOrigin 0 or less the original stays untouched, and the document continues as a copy
    // in a new temp folder.
    std::string Folder;
    NewTempName(Folder);
    NewPath = Folder + NewName;
    std::error_code Error;
    if (!std::filesystem::copy_file(OldPath, NewPath, std::filesystem::copy_options::none, Error))
      RaiseSystem(Error ? Error.value() : EEXIST, NewPath);
  }
  // Reached only after the move or copy succeeded; a failure raises above and leaves the row and
  // the lists unchanged.
  Row.FileName = NewPath;
  // The value 2 is above 1, so DestroyDocumentFile will delete the renamed file.
  if (Row.Untitled) Row.FileOrigin = 2;
  Row.Modified = true;
  if (Row.HostName.empty()) {
    auto It = std::find(CreatedDocumentList.begin(), CreatedDocumentList.end(), OldPath);
    if (It != CreatedDocumentList.end()) *It = NewPath;
  } else {
    SetHostEntry(Row.HostName, NewPath);
  }
}

void DestroyDocumentFile(const TDocumentFile& Row) {
  if (!Row.HostName.empty()) {
    auto It = FindName(HostDocumentList, Row.HostName);
    if (It != HostDocumentList.end()) HostDocumentList.erase(It);
    if (Row.FileOrigin > 1) DeleteFileSafe(Row.FileName, true);
    DestroyedHostList.push_back(Row.HostName);
  } else {
    EraseValue(CreatedDocumentList, Row.FileName);
    if (Row.FileOrigin > 1) DeleteFileSafe(Row.FileName, true);
  }
}

// Drops the list entry as DestroyDocumentFile does, but leaves the file on disk and adds nothing
// to DestroyedHostList.
void RemoveHostDocument(const TDocumentFile& Row) {
  if (!Row.HostName.empty()) {
    auto It = FindName(HostDocumentList, Row.HostName);
    if (It != HostDocumentList.end()) HostDocumentList.erase(It);
  } else {
    EraseValue(CreatedDocumentList, Row.FileName);
  }
}

std::string SaveTarget(const TDocumentFile& Row, const std::string& FileName, bool UpdateRow) {
  // The save stays in the row's own folder and takes only the name: a row at /t/1/a.pdf saved as
  // /home/b.pdf goes to /t/1/b.pdf.
  if (RunMode == 2 && UpdateRow) return FolderOf(Row.FileName) + NamePartOf(FileName);
  return FileName;
}

void NoteHostSave(TDocumentFile& Row, const std::string& Target, bool UpdateRow, bool WasUntitled, bool WasModified) {
  if (RunMode != 2 || !UpdateRow) return;
  // Saving an unmodified, already named document under its own path changes nothing worth
  // recording.
  if (Target == Row.FileName && !WasUntitled && !WasModified) return;
  if (Row.HostName.empty()) {
    // The search needs the old path, so it comes before Row.FileName is replaced.
    auto It = std::find(CreatedDocumentList.begin(), CreatedDocumentList.end(), Row.FileName);
    Row.FileName = Target;
    if (It == CreatedDocumentList.end()) {
      CreatedDocumentList.push_back(Target);
      // A path newly entered in the list turns any origin above 1 into 3, which still lets closing
      // delete the file.
      if (Row.FileOrigin > 1) Row.FileOrigin = 3;
    } else {
      *It = Target;
    }
  } else {
    Row.FileName = Target;
    SetHostEntry(Row.HostName, Target);
  }
}

}  // namespace app
