// Folders only their user may enter, made where other users can plant names first (the shared temp
// folder): a name found already there is used only when it is a real folder (never through a link)
// that belongs to the user, and is closed to everyone else before use.
#pragma once

#include <string>

namespace platform::win32 {

// Makes Folder (mode 0700) when it does not exist, or takes the one there when it is a folder of the
// user's own, not a link; its group and other rights are removed. False when it cannot be had, with
// the reason in Why ("it belongs to another user", "it is a link", ...).
bool TakePrivateFolder(const std::string& Folder, std::string* Why = nullptr);

// A new folder (mode 0700) inside Parent named Prefix and six random characters. Parent must be a
// folder of the user's own, not a link, that no one else may write to; the new folder is made in
// the very folder that was checked, and held locked (flock) until the process ends. The answer ends
// with "/"; empty on failure, with the reason in Why.
std::string MakeFolderIn(const std::string& Parent, const std::string& Prefix, std::string* Why = nullptr);

// Removes the folders of Parent named Prefix, a process id, "-" and more (what MakeFolderIn made
// with Prefix + pid + "-") whose process no longer runs and whose lock nobody holds: a killed
// program's temp folder and the work files in it. Folders of running processes (those of another pid
// namespace by their lock), links and what is not the user's own stay.
// Answers how many folders went.
int RemoveAbandonedFolders(const std::string& Parent, const std::string& Prefix);

}  // namespace platform::win32
