// Arguments of the object-layer commands: "[--engine] [--password P] [--incremental]
// [--encrypt 40|128 USER OWNER] FILE ...".
#pragma once

#include <string>
#include <vector>

#include "pdfbase/crypto/PasswordKeys.h"
#include "platform/rtl/StrUtils.h"
#include "tools/qmtool/Command.h"

namespace qmtool {

struct CosArgs {
  bool engine = false;
  bool incremental = false;
  int encryptBits = 0;  // 0: no new encryption
  std::string userPassword, ownerPassword;
  std::string password;
  std::vector<std::string> files;
};

// A password from the command line (UTF-8) in the code page of RC4 passwords (Windows-1252).
inline std::string SecurityPassword(const std::string& Utf8) {
  return pdfbase::WideToSecurityCodePage(platform::Utf8ToUtf16(Utf8));
}

// False on a malformed list; the options a command does not take count as malformed.
inline bool ParseCosArgs(const Args& a, CosArgs& out, bool dump) {
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& s = a[i];
    if (s == "--password" && i + 1 < a.size()) {
      out.password = a[++i];
    } else if (dump && s == "--engine") {
      out.engine = true;
    } else if (!dump && s == "--incremental") {
      out.incremental = true;
    } else if (!dump && s == "--encrypt" && i + 3 < a.size()) {
      const std::string& bits = a[++i];
      if (bits != "40" && bits != "128") return false;
      out.encryptBits = bits == "40" ? 40 : 128;
      out.userPassword = a[++i];
      out.ownerPassword = a[++i];
    } else if (s.rfind("--", 0) == 0) {
      return false;
    } else {
      out.files.push_back(s);
    }
  }
  return true;
}

}  // namespace qmtool
