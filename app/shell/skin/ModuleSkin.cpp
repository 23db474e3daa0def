/*
 * Chooses where the program's skin comes from and keeps the bound result in SkinRoot. Skin text
 * and skin files go through the two loaders of the skin binding, and LoadFileOrBuiltIn joins them
 * so that a file that fails to load ends in the built-in skin. The two free functions share the
 * one Skin object: LoadSkin replaces it and looks for Default.skin, while LoadSkinFile keeps an
 * existing object and changes only its content.
 */
#include "app/shell/skin/ModuleSkin.h"

#include <sys/stat.h>

#include "app/shell/core/ProgramState.h"
#include "platform/rtl/SysUtils.h"

namespace app {

// This text must stay well-formed, keep XMLModuleSkin as its root and fit kSkinFileLimit: the
// constructor and the fallback both parse it and have nothing else to turn to. Element names must
// match the accessors letter by letter, DefautFont included.
const char* const kDefaultSkinText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><XMLModuleSkin>"
    "\t<Header>\t\t<Version>1.00</Version>\t"
    "\t<Caption>Default</Caption>\t\t<DefautFont>Arial</DefautFont>"
    "\t\t<DefautFontSize>8</DefautFontSize>\t</Header>"
    "\t<General>\t\t<TitleColor>#984807</TitleColor>\t\t<DescriptionColor>#707170</DescriptionColor>"
    "\t\t<RoundedPanelColor>#EEDDBA</RoundedPanelColor>\t\t<BottomTextColor>#984807</BottomTextColor>"
    "\t\t<RequiredColor>#FAE39D</RequiredColor>\t\t<HelpColor1>#984807</HelpColor1>"
    "\t\t<HelpColor2>#77933C</HelpColor2>\t\t<LabelValidationColor>#339966</LabelValidationColor>"
    "\t\t<LabelWarningColor>#FF0000</LabelWarningColor>\t</General>"
    "\t<Office>\t\t<Style/>\t\t<Transparent>False</Transparent>\t\t<Use>True</Use>\t</Office>"
    "\t<Background>\t\t<Gradient>False</Gradient>\t\t<Color>#F3E0A9</Color>\t\t<ColorTo>#F3E0A9</ColorTo>"
    "\t\t<Picture>notused.png</Picture>\t</Background>"
    "\t<Button>\t\t<BorderColor>#808080</BorderColor>\t\t<BorderColorHot>#808080</BorderColorHot>"
    "\t\t<BorderColorDown>#808080</BorderColorDown>\t\t<BorderColorChecked>#808080</BorderColorChecked>"
    "\t\t<Color>#EEDDBA</Color>\t\t<ColorTo>#F7F0E0</ColorTo>\t\t<ColorChecked>#E4A22D</ColorChecked>"
    "\t\t<ColorCheckedTo>#F0BB53</ColorCheckedTo>\t\t<ColorDisabled>#D1D1D1</ColorDisabled>"
    "\t\t<ColorDisabledTo>#F2F2F2</ColorDisabledTo>\t\t<ColorDown>#E4A22D</ColorDown>"
    "\t\t<ColorDownTo>#F0BB53</ColorDownTo>\t\t<ColorHot>#E4A22D</ColorHot>"
    "\t\t<ColorHotTo>#F0BB53</ColorHotTo>\t\t<ColorMirror>#EEDDBA</ColorMirror>"
    "\t\t<ColorMirrorTo>#F7F0E0</ColorMirrorTo>\t\t<ColorMirrorHot>#FBD479</ColorMirrorHot>"
    "\t\t<ColorMirrorHotTo>#F0BB53</ColorMirrorHotTo>\t\t<ColorMirrorDown>#FBD479</ColorMirrorDown>"
    "\t\t<ColorMirrorDownTo>#F0BB53</ColorMirrorDownTo>"
    "\t\t<ColorMirrorChecked>#FBD479</ColorMirrorChecked>"
    "\t\t<ColorMirrorCheckedTo>#F0BB53</ColorMirrorCheckedTo>"
    "\t\t<ColorMirrorDisabled>#D1D1D1</ColorMirrorDisabled>"
    "\t\t<ColorMirrorDisabledTo>#F2F2F2</ColorMirrorDisabledTo>\t\t<TextColor>#000000</TextColor>"
    "\t\t<DescriptionText>#000000</DescriptionText>\t\t<TextFontSize>8</TextFontSize>"
    "\t\t<DescriptionTextFontSize>8</DescriptionTextFontSize>\t\t<BorderWidth>1</BorderWidth>\t</Button>"
    "\t<Caption>\t\t<BorderColor>clnone</BorderColor>\t\t<Color>#E4A22D</Color>"
    "\t\t<ColorTo>#F0BB53</ColorTo>\t\t<ColorMirror>#F0BB53</ColorMirror>"
    "\t\t<ColorMirrorTo>#FBD479</ColorMirrorTo>\t\t<TextColor>#000000</TextColor>\t</Caption>"
    "\t<Panel>\t\t<Color>#FBFBF2</Color>\t\t<ColorTo>#FBFBF2</ColorTo>"
    "\t\t<BorderColor>#808080</BorderColor>\t\t<BorderColorHot>#808080</BorderColorHot>\t</Panel>"
    "\t<Label>\t\t<TextColor>#000000</TextColor>\t</Label>"
    "\t<Grid>\t\t<FixedColor>#83CDFF</FixedColor>\t\t<FixedColorTo>#FFFFFF</FixedColorTo>"
    "\t\t<Color>#FFFFFF</Color>\t\t<ColorTo>#FFFFFF</ColorTo>\t\t<LineColor>#7195C5</LineColor>"
    "\t\t<HeaderTextColor>#000000</HeaderTextColor>\t\t<TextColor>#000000</TextColor>"
    "\t\t<SelectedRowColor>#FED9B4</SelectedRowColor>\t</Grid></XMLModuleSkin>";

// Raises with a prefix when the built-in text does not load, so an object that exists has started
// with a bound skin.
TModuleSkin::TModuleSkin() {
  try {
    LoadFromXMLText(kDefaultSkinText);
  } catch (const std::exception& E) {
    throw platform::Exception(std::string("[TModuleSkin.Create]..") + E.what());
  }
}

TModuleSkin::~TModuleSkin() = default;

void TModuleSkin::LoadFromXML(const std::string& FileName) {
  struct stat St;
  // A path that stat cannot reach returns without raising, so LoadFileOrBuiltIn does not fall back
  // for it and the skin held before stays.
  if (stat(FileName.c_str(), &St) != 0) return;
  // Dropped before the load, so a failure leaves a null SkinRoot and not the former skin. A caller
  // that catches the exception must fill it again before use.
  SkinRoot.reset();
  try {
    SkinRoot = LoadXMLModuleSkin(FileName);
  } catch (const std::exception& E) {
    throw platform::Exception(std::string("[TModuleSkin.LoadFromXML]..") + E.what());
  }
}

// The assignment happens only after a successful parse; when the text is refused, SkinRoot keeps
// what it held, unlike in LoadFromXML.
void TModuleSkin::LoadFromXMLText(const std::string& Text) { SkinRoot = LoadXMLModuleSkinText(Text); }

void TModuleSkin::LoadFileOrBuiltIn(const std::string& FileName) {
  try {
    LoadFromXML(FileName);
  } catch (const std::exception&) {
    // LoadFromXML has emptied SkinRoot by the time it raises from the load, so this line is what
    // makes the object usable again.
    LoadFromXMLText(kDefaultSkinText);
  }
}

void LoadSkinFile(const std::string& FileName) {
  // A new object already holds the built-in skin, so a missing file still leaves something to draw
  // with.
  if (!Skin) Skin = std::make_unique<TModuleSkin>();
  Skin->LoadFileOrBuiltIn(FileName);
}

void LoadSkin() {
  // The whole object is replaced, so pointers to the earlier one must not be kept across this
  // call.
  Skin = std::make_unique<TModuleSkin>();
  struct stat St;
  // CommonFolder must end with its separator, as the rest is appended directly. An empty one skips
  // this candidate and goes straight to SkinsFolder.
  std::string FileName = CommonFolder.empty() ? std::string() : CommonFolder + "Skins/Default.skin";
  if (FileName.empty() || stat(FileName.c_str(), &St) != 0) FileName = SkinsFolder + "Default.skin";
  // Should the file vanish between this check and the load, LoadFromXML returns quietly and the
  // constructor's built-in skin remains.
  if (stat(FileName.c_str(), &St) != 0)
    Skin->LoadFromXMLText(kDefaultSkinText);
  else
    LoadSkinFile(FileName);
}

}  // namespace app
