/*
 * Gathers the program's version texts and the host's name, system and temporary folder once, when
 * the object is constructed. The version texts are fixed values or product constants, and the
 * system facts come from POSIX calls with a fallback for when they fail.
 */
#include "app/shell/core/ExeInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include "quillmark/Version.h"

namespace app {

TExeInfo::TExeInfo() {
  // ReadVersionInfo, called next, replaces every one of these placeholders.
  for (std::string* S : {&CompanyName, &FileDescription, &FileVersion, &InternalName, &LegalCopyright, &LegalTradeMark,
                         &OriginalFileName, &ProductName, &ProductVersion, &Comments})
    *S = "Updated at run-time";
  // Virtual calls made in a constructor run this class's own versions, so an override in a derived
  // class has no effect on the values filled here.
  ReadVersionInfo();
  ComputerName = GetComputerName();
  OSName = GetWindowsVersion();
  const char* Tmp = getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  TempDir = Tmp && Tmp[0] ? Tmp : "/tmp";
}

void TExeInfo::ReadVersionInfo() {
  CompanyName.clear();
  FileDescription = quillmark::kProductName;
  FileVersion = quillmark::kProductVersion;
  InternalName = "quillmark";
  LegalCopyright.clear();
  LegalTradeMark.clear();
  OriginalFileName = "quillmark";
  ProductName = quillmark::kProductName;
  ProductVersion = quillmark::kProductVersion;
  Comments.clear();
}

std::string TExeInfo::GetComputerName() const {
  char Name[256] = {};
  // One byte less than the buffer is offered, so the zeroed last byte still ends a name that fills
  // it.
  if (gethostname(Name, sizeof Name - 1) != 0) return std::string();
  return Name;
}

std::string TExeInfo::GetWindowsVersion() const {
  struct utsname Name;
  if (uname(&Name) != 0 || Name.sysname[0] == '\0') return "Unknown";
  std::string Text = Name.sysname;
  if (Name.release[0] != '\0') Text += std::string(" ") + Name.release;
  return Text;
}

}  // namespace app
