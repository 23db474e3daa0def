// The skin object: the bound skin document and the appliers that turn its values into the colours,
// fonts and switches of the window controls. Loading is here; the appliers live with the controls in
// the application's window layer.
#pragma once

#include <cstdint>
#include <string>

#include "app/shell/skin/SkinFile.h"

namespace platform::ui {
class TAdvToolBarOfficeStyler;
class TAdvGlowButton;
class TLabel;
class TPanel;
class TAdvOfficeCheckBox;
class TMemo;
class TEdit;
class TAdvOfficeComboBox;
class TAdvSelector;
class TAdvNavBar;
}  // namespace platform::ui

namespace app {

class TVLRBCButtonV2;

// The default skin, one line of 2,735 bytes.
extern const char* const kDefaultSkinText;

class TModuleSkin {
 public:
  // Holds the built-in skin.
  TModuleSkin();
  ~TModuleSkin();

  IXMLXMLModuleSkinType SkinRoot;

  // A missing file changes nothing; a failing one leaves SkinRoot empty and raises.
  void LoadFromXML(const std::string& FileName);
  void LoadFromXMLText(const std::string& Text);
  // LoadFromXML, and the built-in skin on any failure.
  void LoadFileOrBuiltIn(const std::string& FileName);
  static int32_t StrToColor(const std::string& Text) { return ColorTextToColor(Text); }

  void ApplyToolBarStyler(platform::ui::TAdvToolBarOfficeStyler& Styler) const;
  void ApplyGlowButton(platform::ui::TAdvGlowButton& Button) const;
  void ApplyVLRBCButton(TVLRBCButtonV2& Button) const;
  void ApplyLabel(platform::ui::TLabel& Label) const;
  void ApplyPanel(platform::ui::TPanel& Panel) const;
  void ApplyCheckBox(platform::ui::TAdvOfficeCheckBox& CheckBox) const;
  void ApplyMemo(platform::ui::TMemo& Memo) const;
  void ApplyEdit(platform::ui::TEdit& Edit) const;
  void ApplyComboBox(platform::ui::TAdvOfficeComboBox& ComboBox) const;
  void ApplySelector(platform::ui::TAdvSelector& Selector) const;
  void ApplyNavBar(platform::ui::TAdvNavBar& NavBar) const;
};

// Skin := the built-in skin, then "Default.skin" of the Common folder's Skins folder, else of the
// program's data folder, when one exists; a file that fails gives the built-in skin.
void LoadSkin();
// Loads FileName into Skin (made when missing); on any failure the built-in skin.
void LoadSkinFile(const std::string& FileName);

}  // namespace app
