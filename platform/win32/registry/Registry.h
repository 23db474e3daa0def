// The registry subset the application uses, kept as one INI-style file per root key:
// HKEY_CURRENT_USER in $XDG_CONFIG_HOME/quillmark/registry.ini, HKEY_LOCAL_MACHINE read-only in
// /etc/quillmark/registry.ini. A file holds "[key path]" sections and "name=text" or "name=dword:hex"
// lines ("@" names the default value), in UTF-8 or in UTF-16 (told by its mark or its content);
// lines that fit neither are skipped, and a file over 1 MiB, of bytes that are not text or that
// this user may not open or read reads as empty, as does a folder, a socket or a device in its place (a FIFO reads
// as an empty file). Every write rewrites the file through a private temp file, fsync and rename; a file that did not
// read whole is first kept under a new name ("registry.ini.unreadable"), and the write is refused when it cannot be
// or when what is there is no file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win32/WinTypes.h"

namespace platform::win32 {

using HKEY = intptr_t;
using REGSAM = DWORD;

constexpr HKEY HKEY_CURRENT_USER = static_cast<HKEY>(0x80000001u);
constexpr HKEY HKEY_LOCAL_MACHINE = static_cast<HKEY>(0x80000002u);

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr LONG kRegistryFileLimit = 1 << 20;

// Results are error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...). Key paths
// and value names compare without ASCII case; leading and trailing backslashes of a path are ignored.
LONG RegOpenKeyExW(HKEY Key, const WCHAR* SubKey, DWORD Options, REGSAM Desired, HKEY* Result);
LONG RegCreateKeyExW(HKEY Key, const WCHAR* SubKey, DWORD Reserved, WCHAR* Class, DWORD Options, REGSAM Desired,
                     void* SecurityAttributes, HKEY* Result, DWORD* Disposition);
LONG RegCloseKey(HKEY Key);
// REG_SZ data is UTF-16 with its NUL; REG_DWORD four bytes. With Data null only Type and the size are
// given; a buffer too small gives ERROR_MORE_DATA with the size needed.
LONG RegQueryValueExW(HKEY Key, const WCHAR* ValueName, DWORD* Reserved, DWORD* Type, uint8_t* Data, DWORD* DataSize);
LONG RegSetValueExW(HKEY Key, const WCHAR* ValueName, DWORD Reserved, DWORD Type, const uint8_t* Data, DWORD DataSize);
LONG RegDeleteValueW(HKEY Key, const WCHAR* ValueName);

constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_BADKEY = 1010;

// The file behind a root key; an empty path restores the default. For tests and for the sandboxed.
void SetRegistryFile(HKEY Root, const std::string& Path);
std::string RegistryFile(HKEY Root);
// What the last keeping aside of an unreadable file did, given once, for the program to tell the
// user in its language: why the file did not read and the name it is kept under (empty when it
// could not be kept, and so was left as it was and nothing written). Both empty when nothing was
// met since.
struct TRegistryNotice {
  std::string Problem;
  std::string KeptAs;
  bool operator==(const TRegistryNotice&) const = default;
};
TRegistryNotice TakeRegistryNotice();

// The parsed form of a registry file, for the reader's tests and fuzzing: the value of Name under
// Key, false when absent. Type receives REG_SZ or REG_DWORD.
struct TRegistryValue {
  DWORD Type = REG_NONE;
  std::string Text;  // REG_SZ, UTF-8
  DWORD Number = 0;  // REG_DWORD
};
class TRegistryFileContent {
 public:
  TRegistryFileContent();
  ~TRegistryFileContent();
  void Parse(const std::string& Bytes);
  std::string Serialise() const;
  bool HasKey(const std::string& Key) const;
  void AddKey(const std::string& Key);
  bool Find(const std::string& Key, const std::string& Name, TRegistryValue& Value) const;
  void Set(const std::string& Key, const std::string& Name, const TRegistryValue& Value);
  bool Remove(const std::string& Key, const std::string& Name);
  size_t KeyCount() const;
  // Why the last bytes parsed did not read whole (too large, not text, a line that fits no form);
  // empty when every line was taken.
  const std::string& Problem() const;
  // For a file whose bytes could not be had at all: no keys, and Why as the problem.
  void SetUnread(const std::string& Why);

 private:
  struct TData;
  std::unique_ptr<TData> data_;
};

}  // namespace platform::win32
