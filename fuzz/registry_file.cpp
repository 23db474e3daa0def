// The settings file lies in the user's folder and may hold anything: parse, look up and write back.
#include <cstdint>
#include <string>

#include "platform/win32/registry/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::win32::TRegistryFileContent Content;
  Content.Parse(std::string(reinterpret_cast<const char*>(data), size));
  platform::win32::TRegistryValue Value;
  Content.Find("Software\\QuillmarkDesk\\5.5", "Language", Value);
  const std::string Out = Content.Serialise();
  platform::win32::TRegistryFileContent Again;
  Again.Parse(Out);
  if (Again.Serialise() != Out) __builtin_trap();  // what we write, we read back the same
  return 0;
}
