// The VCL's registry object over the registry calls: one root key, one current key, typed reads and
// writes by value name. Writes and typed reads that fail raise ERegistryException.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/SysUtils.h"
#include "platform/win32/registry/Registry.h"

namespace platform::win32 {

class ERegistryException : public platform::Exception {
  using platform::Exception::Exception;
};

class TRegistry {
 public:
  explicit TRegistry(REGSAM Access = KEY_ALL_ACCESS);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return root_; }
  void SetRootKey(HKEY Root);
  REGSAM Access() const { return access_; }
  HKEY CurrentKey() const { return current_; }
  const std::string& CurrentPath() const { return path_; }

  // A path starting with a backslash is taken from the root, otherwise from the current key.
  bool OpenKey(const std::string& Key, bool CanCreate);
  bool OpenKeyReadOnly(const std::string& Key);
  void CloseKey();
  bool KeyExists(const std::string& Key);
  bool ValueExists(const std::string& Name);

  // A missing value reads as empty; a value of another type raises.
  std::string ReadString(const std::string& Name);
  void WriteString(const std::string& Name, const std::string& Value);
  // A missing value or one of another type raises.
  int32_t ReadInteger(const std::string& Name);
  void WriteInteger(const std::string& Name, int32_t Value);

 private:
  HKEY Base() const { return current_ ? current_ : root_; }
  HKEY root_ = HKEY_CURRENT_USER;
  HKEY current_ = 0;
  REGSAM access_;
  std::string path_;
};

}  // namespace platform::win32
