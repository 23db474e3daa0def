// The program file's version texts and a few system facts. The version texts come from the product's
// one name-and-version constant.
#pragma once

#include <cstdint>
#include <string>

namespace app {

class TExeInfo {
 public:
  TExeInfo();
  virtual ~TExeInfo() = default;

  std::string CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTradeMark, OriginalFileName,
      ProductName, ProductVersion, Comments;
  std::string ComputerName, OSName, WindowsDir, SystemDir, TempDir;
  std::string Version() const { return "1.2.0.0"; }

  virtual uint32_t GetBuildVersion() const { return 0x01020000; }
  virtual void ReadVersionInfo();
  virtual std::string GetComputerName() const;
  // The running system's name and release as uname gives them ("Linux 6.1.0-13-amd64"); "Unknown"
  // when the system does not say.
  virtual std::string GetWindowsVersion() const;
};

}  // namespace app
