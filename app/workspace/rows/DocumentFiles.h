// A document row's file kept in step with what the user does, and the three document lists of a
// host-driven editing run (created documents, host documents as "host name=file", destroyed host
// names) that the main window reports to the host at closing: renaming and destroying a row's file,
// forgetting a row in the lists, and the lists' bookkeeping after a save. Without Qt: the row is
// seen through the fields these steps read and change.
#pragma once

#include <cstdint>
#include <string>

namespace app {

struct TDocumentFile {
  std::string FileName;  // full path
  std::string HostName;  // the host's name for a document it sent; empty for every other
  // 0 the user's own file, 1 a file the host sent, 2 a new document's file the program made in a
  // host-driven run, 3 such a file after its first save.
  int32_t FileOrigin = 0;
  bool Untitled = false;
  bool Modified = false;
};

// The row's file takes the bare name NewName in its own folder: a file the program holds (origin
// above 0) is moved, and an existing file of that name makes the move fail; the user's own file
// (origin 0) is copied into a new private temp folder and stays untouched. A file that does not
// exist only renames the row. Raises platform::Exception with the system's reason and the new path
// in double quotes; the row is unchanged then. Otherwise an untitled row gets origin 2, the row is
// modified and the host lists follow.
void RenameDocumentFile(TDocumentFile& Row, const std::string& NewName);
// Forgets the row in the host lists and deletes its file when the program made it (origin above 1);
// a host document's name joins the destroyed list.
void DestroyDocumentFile(const TDocumentFile& Row);
// Forgets the row in the host lists only.
void RemoveHostDocument(const TDocumentFile& Row);
// Where a save of the row goes: in a host-driven editing run with UpdateRow the chosen name's file
// part in the folder of the row's file (the run keeps its documents there); else FileName itself.
std::string SaveTarget(const TDocumentFile& Row, const std::string& FileName, bool UpdateRow);
// The lists after a save of the row to Target in a host-driven editing run (with UpdateRow), when
// Target differs from the row's file, or the row was untitled or modified before: the row takes
// Target as its name and its entry follows. Nothing outside such a run.
void NoteHostSave(TDocumentFile& Row, const std::string& Target, bool UpdateRow, bool WasUntitled, bool WasModified);

}  // namespace app
