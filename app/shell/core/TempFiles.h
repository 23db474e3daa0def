// The program's private temp folder and the files the program makes and removes: the folder made at
// start where no other user can plant a name, replaced by another or emptied at the end without
// following a link; new sub-folders in it; deletion that leaves read-only and system files alone; and
// time stamps that make names unique.
#pragma once

#include <string>

namespace app {

// The temp base from the environment: "temp", "tmp", "USERPROFILE", TMPDIR, then /tmp.
std::string TempBaseFolder();
// Makes the per-user parent and a new process folder in it under Base; empty on any refusal, with
// the path refused and why in Why.
std::string MakePrivateTempFolder(const std::string& Base, std::string* Why = nullptr);
// A new process folder where no other user can plant a name: in $XDG_RUNTIME_DIR, else in a private
// "quillmark" folder of the user's cache folder ($XDG_CACHE_HOME, else ~/.cache); empty when neither
// can be had, with every path refused and why in Why.
std::string MakeFallbackTempFolder(std::string* Why = nullptr);
// The private "quillmark" folder of the user's cache folder ($XDG_CACHE_HOME, else ~/.cache), made
// when missing; empty when there is no cache folder (Why left as it was) or the folder cannot be had
// (the path refused and why in Why).
std::string PrivateCacheFolder(std::string* Why = nullptr);
// Replaces the temp folder by Folder (made by the caller) and removes the one it replaces.
void ReplaceTempFolder(const std::string& Folder);
// Deletes every entry of the folder that is not a folder, never following a link, then the folder
// itself when that left it empty.
void EmptyAndRemoveFolder(const std::string& Folder);

// True when the file is gone or was deleted; false for a read-only or system file or a folder.
bool DeleteFileSafe(const std::string& FileName, bool RemoveFolder);
// A new sub-folder of the temp folder, named by the clock's ticks and "+", with its slash.
void NewTempName(std::string& Folder);
// The local time as "YYYYMMDD-hhmmssmmm"; two in a row differ.
void DateTimeStamp(std::string& Text);

}  // namespace app
