/*
 * Looks a variable up in the process's environ block by a name compared without case and hands its
 * value out as UTF-16, either as a string or through the Windows buffer convention.
 */
#include "platform/win32/process/Environment.h"

#include <cstring>

#include "platform/rtl/StrUtils.h"

extern char** environ;

namespace platform::win32 {

bool GetEnvironmentText(const std::u16string& Name, std::u16string& Value) {
  const std::string name = Utf16ToUtf8(Name);
  // The first '=' of an entry ends its name, so a name that holds one cannot match and counts as
  // not set.
  if (name.empty() || name.find('=') != std::string::npos || environ == nullptr) return false;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq == nullptr) continue;
    std::string key(*e, static_cast<size_t>(eq - *e));
    // When entries differ in case alone, the first one in environ wins.
    if (CompareTextAscii(key, name) == 0) {
      // Values are bytes as file names are (TMPDIR, HOME): their bytes that are not UTF-8 are kept.
      Value = FileNameToWide(eq + 1);
      return true;
    }
  }
  return false;
}

DWORD GetEnvironmentVariableW(const WCHAR* Name, WCHAR* Buffer, DWORD Size) {
  std::u16string value;
  if (Name == nullptr || !GetEnvironmentText(Name, value)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return CopyTextOut(value, Buffer, Size);
}

}  // namespace platform::win32
