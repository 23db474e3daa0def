// The program's message box: a borderless skinned window with a caption band, an icon, a centred
// message, up to three buttons and an optional one-line edit field. Flags are the Windows MB_ button,
// icon and default-button values plus three bits of our own for the edit field; the result is the
// Windows button id.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/ui/ComponentPack.h"

namespace app {

constexpr uint32_t MsgBoxDigitsOnly = 0x20000000;
constexpr uint32_t MsgBoxMasked = 0x40000000;
constexpr uint32_t MsgBoxEditField = 0x80000000;

// The characters a file name cannot hold.
constexpr char ForbiddenNameChars[] = {'*', '?', ':', '"', '\\', '/', '|', '<', '>'};
bool IsForbiddenNameChar(char C);

// The product's title with one blank before it.
std::string DefaultMsgBoxCaption();
// The caption of the boxes that report an error, in the language in force.
std::string ErrorCaption();

class TKQMsgBox : public platform::ui::TForm {
 public:
  explicit TKQMsgBox(QWidget* Owner);
  ~TKQMsgBox() override;

  platform::ui::TAdvToolBarPager* ToolBarPager;
  platform::ui::TAdvToolBarOfficeStyler StylerOffice;
  platform::ui::TImage *ImgInf, *ImgWar, *ImgQue, *ImgErr;
  platform::ui::TLabel* lblMessage;
  platform::ui::TAdvGlowButton *BtOne, *BtTwo, *BtThree;
  platform::ui::TEdit* EdText;

  bool KeyPressed = false;
  int32_t DefaultResult = 0, CancelResult = 0, HeldResult = 0;
  bool DigitsOnly = false, AnyText = false;

  void OnFormKeyDown(uint16_t Key);
  void OnFormKeyUp(uint16_t Key);
  void EdTextChange();

 private:
  void FormCreate();
};

// Shows the box modally and returns the answer. With the edit field and EditText given, EditText
// pre-fills it and receives its trimmed text whatever the answer.
int32_t ShowMsgBox(QWidget* Owner, const std::string& Text, const std::string& Caption, uint32_t Flags,
                   std::string* EditText = nullptr, bool AnyText = false);

// Called with the box just before it runs modally (tests drive it from here).
extern std::function<void(TKQMsgBox&)> MsgBoxShownHook;

}  // namespace app
