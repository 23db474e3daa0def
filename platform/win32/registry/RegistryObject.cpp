/*
 * Carries named reads and writes over to the registry calls: UTF-8 names and text become UTF-16,
 * and error codes become a bool, an empty string or an ERegistryException. OpenKey and CloseKey
 * move the current key and its path together, and the value methods then work on that key, or on
 * the root while none is open. The object owns the current key's handle and closes it when another
 * key is opened, when the root changes and on destruction.
 */
#include "platform/win32/registry/RegistryObject.h"

#include <cstring>
#include <vector>

#include "platform/rtl/StrUtils.h"

namespace platform::win32 {

TRegistry::TRegistry(REGSAM Access) : access_(Access) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY Root) {
  CloseKey();
  root_ = Root;
}

namespace {

// With Current "Software\App", the key "View" gives "Software\App\View", while "\View" gives
// "View".
std::string Joined(const std::string& Current, const std::string& Key) {
  if (!Key.empty() && Key[0] == '\\') return Key.substr(1);
  return Current.empty() ? Key : Current + "\\" + Key;
}

}  // namespace

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  const bool FromRoot = !Key.empty() && Key[0] == '\\';
  const std::u16string Sub = platform::Utf8ToUtf16(FromRoot ? Key.substr(1) : Key);
  const HKEY From = FromRoot ? root_ : Base();
  HKEY Opened = 0;
  LONG R = CanCreate ? RegCreateKeyExW(From, Sub.c_str(), 0, nullptr, 0, access_, nullptr, &Opened, nullptr)
                     : RegOpenKeyExW(From, Sub.c_str(), 0, access_, &Opened);
  if (R != ERROR_SUCCESS) return false;
  const std::string NewPath = Joined(FromRoot ? std::string() : path_, FromRoot ? Key : Key);
  // The old key is closed after the new one has opened, because From may be that very handle and
  // CloseKey clears the path NewPath was built from. A failed open has already returned, leaving
  // key and path as they were.
  CloseKey();
  current_ = Opened;
  path_ = NewPath;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
  const REGSAM Saved = access_;
  // OpenKey takes its rights from access_, so the mask is swapped for this one call and put back
  // whether or not the key opened.
  access_ = KEY_READ;
  const bool Ok = OpenKey(Key, false);
  access_ = Saved;
  return Ok;
}

void TRegistry::CloseKey() {
  if (current_) RegCloseKey(current_);
  current_ = 0;
  path_.clear();
}

bool TRegistry::KeyExists(const std::string& Key) {
  HKEY Probe = 0;
  const bool FromRoot = !Key.empty() && Key[0] == '\\';
  const std::u16string Sub = platform::Utf8ToUtf16(FromRoot ? Key.substr(1) : Key);
  if (RegOpenKeyExW(FromRoot ? root_ : Base(), Sub.c_str(), 0, KEY_QUERY_VALUE, &Probe) != ERROR_SUCCESS) return false;
  RegCloseKey(Probe);
  return true;
}

bool TRegistry::ValueExists(const std::string& Name) {
  const std::u16string W = platform::Utf8ToUtf16(Name);
  return RegQueryValueExW(Base(), W.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string TRegistry::ReadString(const std::string& Name) {
  const std::u16string W = platform::Utf8ToUtf16(Name);
  DWORD Type = 0, Size = 0;
  if (RegQueryValueExW(Base(), W.c_str(), nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS) return std::string();
  if (Type != REG_SZ) throw ERegistryException("Invalid data type for '" + Name + "'");
  std::vector<uint8_t> Data(Size);
  if (RegQueryValueExW(Base(), W.c_str(), nullptr, &Type, Data.data(), &Size) != ERROR_SUCCESS)
    throw ERegistryException("Failed to get data for '" + Name + "'");
  // Size counts bytes: "ab" is stored as 6 with its NUL, giving three units, and the NUL is then
  // cut off.
  std::u16string Text(Size / 2, u'\0');
  memcpy(Text.data(), Data.data(), Text.size() * 2);
  if (const size_t Nul = Text.find(u'\0'); Nul != std::u16string::npos) Text.resize(Nul);
  return platform::Utf16ToUtf8(Text);
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  const std::u16string W = platform::Utf8ToUtf16(Name);
  const std::u16string V = platform::Utf8ToUtf16(Value) + u'\0';
  if (RegSetValueExW(Base(), W.c_str(), 0, REG_SZ, reinterpret_cast<const uint8_t*>(V.data()), DWORD(V.size() * 2)) !=
      ERROR_SUCCESS)
    throw ERegistryException("Failed to set data for '" + Name + "'");
}

int32_t TRegistry::ReadInteger(const std::string& Name) {
  const std::u16string W = platform::Utf8ToUtf16(Name);
  DWORD Type = 0, Size = 4;
  uint32_t Value = 0;
  // Text of up to one character fits the four bytes as well, so the type is tested besides the
  // result.
  if (RegQueryValueExW(Base(), W.c_str(), nullptr, &Type, reinterpret_cast<uint8_t*>(&Value), &Size) != ERROR_SUCCESS ||
      Type != REG_DWORD)
    throw ERegistryException("Invalid data type for '" + Name + "'");
  // The bits are kept, so 0xFFFFFFFF reads as -1.
  return int32_t(Value);
}

void TRegistry::WriteInteger(const std::string& Name, int32_t Value) {
  const std::u16string W = platform::Utf8ToUtf16(Name);
  if (RegSetValueExW(Base(), W.c_str(), 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&Value), 4) != ERROR_SUCCESS)
    throw ERegistryException("Failed to set data for '" + Name + "'");
}

}  // namespace platform::win32
