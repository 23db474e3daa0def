// What the document component's settings window shows of a component and hands back on OK, as plain
// data: the window knows nothing of the library, and the library's side (the simple PDF interface)
// nothing of the window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace app {

// The e-mail fields the window fills. The password lives in memory only and is wiped when it goes.
struct TPDFSettingsEMail {
  std::string Host, UserID, Password, FromAddress, Subject;
  std::vector<std::string> Body, RecipientList, CCList, BCCList;
  TPDFSettingsEMail() = default;
  TPDFSettingsEMail(const TPDFSettingsEMail&) = default;
  TPDFSettingsEMail& operator=(const TPDFSettingsEMail&) = default;
  ~TPDFSettingsEMail();
};

// What the window shows of a component (texts in UTF-8) and what it hands back on OK.
struct TPDFSettingsData {
  std::string Title, Subject, Author, Creator, Keywords, About;
  int32_t PageCount = 0;
  bool IsOwner = false;
  // HideToolbar, HideMenubar, HideWindowUI, FitWindow, CenterWindow, DisplayDocTitle.
  std::array<bool, 6> ViewerPreferences{};
  // Written on OK.
  bool OpenAfterSave = false;
  bool EMailAfterSave = false;
  // Filled on OK only with EMailAfterSave checked; otherwise kept as it was.
  TPDFSettingsEMail EMailInfo;
};

}  // namespace app
