// The skin's appliers: which skin value goes to which control property.
#include "app/shell/controls/GradientButton.h"
#include "app/shell/skin/ModuleSkin.h"
#include "app/shell/texts/TextConversions.h"
#include "platform/ui/ComponentPack.h"

namespace app {

namespace ui = platform::ui;

namespace {

// Shortens the step from a skin value, which is text, to a control colour; the appliers below pass
// every skin colour through it.
ui::TColor C(const std::string& Text) { return ui::TColor(TModuleSkin::StrToColor(Text)); }

// The 24 glow-button colours from the Button section, by the same names.
template <typename T>
void ButtonColours(const TXMLButtonType& B, T& A) {
  // T may be any appearance type that has these 24 members, which lets glow buttons, the V2 button
  // and the tool bar styler share one mapping. A colour added here must therefore exist in each of
  // those types. Only colours are set: rounding, gradient directions and fonts are left to the
  // callers.
  A.BorderColor = C(B.BorderColor());
  A.BorderColorHot = C(B.BorderColorHot());
  A.BorderColorDown = C(B.BorderColorDown());
  A.BorderColorChecked = C(B.BorderColorChecked());
  A.Color = C(B.Color());
  A.ColorTo = C(B.ColorTo());
  A.ColorChecked = C(B.ColorChecked());
  A.ColorCheckedTo = C(B.ColorCheckedTo());
  A.ColorDisabled = C(B.ColorDisabled());
  A.ColorDisabledTo = C(B.ColorDisabledTo());
  A.ColorDown = C(B.ColorDown());
  A.ColorDownTo = C(B.ColorDownTo());
  A.ColorHot = C(B.ColorHot());
  A.ColorHotTo = C(B.ColorHotTo());
  A.ColorMirror = C(B.ColorMirror());
  A.ColorMirrorTo = C(B.ColorMirrorTo());
  A.ColorMirrorHot = C(B.ColorMirrorHot());
  A.ColorMirrorHotTo = C(B.ColorMirrorHotTo());
  A.ColorMirrorDown = C(B.ColorMirrorDown());
  A.ColorMirrorDownTo = C(B.ColorMirrorDownTo());
  A.ColorMirrorChecked = C(B.ColorMirrorChecked());
  A.ColorMirrorCheckedTo = C(B.ColorMirrorCheckedTo());
  A.ColorMirrorDisabled = C(B.ColorMirrorDisabled());
  A.ColorMirrorDisabledTo = C(B.ColorMirrorDisabledTo());
}

// Gives the hot and pressed states, their mirror parts and the checked state the same direction.
// Other directions keep their value. Unlike ButtonColours it takes only the glow button's
// appearance type, and ApplyVLRBCButton does not call it.
void VerticalGradients(ui::TGlowButtonAppearance& A) {
  A.GradientHot = A.GradientMirrorHot = A.GradientDown = A.GradientMirrorDown = A.GradientChecked =
      ui::TGradientDirection::gdVertical;
}

}  // namespace

// Combines three skin sections: colours, text colour and text size from Button, the font name from
// Header and the rounding from Office. The fields are assigned directly, so the closing update
// asks for one repaint after all of them.
void TModuleSkin::ApplyGlowButton(ui::TAdvGlowButton& Button) const {
  const auto B = SkinRoot->Button();
  ButtonColours(B, Button.Appearance);
  // Text that does not read as a boolean counts as false, so the button then gets square corners.
  Button.Rounded = StrToBoolDef(SkinRoot->Office().Use(), false);
  VerticalGradients(Button.Appearance);
  Button.Font.Color = C(B.TextColor());
  Button.Font.Name = SkinRoot->Header().DefautFont();
  Button.Font.SetSize(B.TextFontSize());
  Button.update();
}

void TModuleSkin::ApplyVLRBCButton(TVLRBCButtonV2& Button) const {
  const auto B = SkinRoot->Button();
  ButtonColours(B, Button.Appearance);
  // Read once and given to both the appearance and the button, so that the two rounding flags
  // agree.
  const bool Use = StrToBoolDef(SkinRoot->Office().Use(), false);
  Button.Appearance.Rounded = Use;
  Button.Rounded = Use;
  Button.BorderWidth = B.BorderWidth();
  Button.Transparent = StrToBoolDef(SkinRoot->Office().Transparent(), false);
  // Title is a local font: changing it does nothing to the button until SetTitleFont hands it
  // back. Starting from the present font keeps the properties that are not set here. The
  // description font below goes the same way.
  TFont Title = Button.TitleFont();
  Title.Color = C(B.TextColor());
  Title.Name = SkinRoot->Header().DefautFont();
  Title.SetSize(B.TextFontSize());
  Button.SetTitleFont(Title);
  TFont Description = Button.DescriptionFont();
  Description.Name = SkinRoot->Header().DefautFont();
  // The description has its own colour and size in the skin but shares the font name with the
  // title.
  Description.Color = C(B.DescriptionText());
  Description.SetSize(B.DescriptionTextFontSize());
  Button.SetDescriptionFont(Description);
}

// Sets the font's name and colour but not its size, so a label keeps the size its window gave it.
// Being transparent, it lets the skinned surface behind it show through.
void TModuleSkin::ApplyLabel(ui::TLabel& Label) const {
  Label.Font.Name = SkinRoot->Header().DefautFont();
  Label.Font.Color = C(SkinRoot->Label().TextColor());
  Label.Transparent = true;
  Label.update();
}

// Takes just the section's first colour. ColorTo, the other end of the panel gradient, is used by
// the appliers for combo boxes, navigation bars and tool bars.
void TModuleSkin::ApplyPanel(ui::TPanel& Panel) const {
  Panel.Color = C(SkinRoot->Panel().Color());
  Panel.update();
}

// The text colour comes from the Label section, so check box captions match the labels around
// them.
void TModuleSkin::ApplyCheckBox(ui::TAdvOfficeCheckBox& CheckBox) const {
  CheckBox.Font.Name = SkinRoot->Header().DefautFont();
  CheckBox.Font.Color = C(SkinRoot->Label().TextColor());
}

// Changes a local font and sets it back, which leaves size and style as they were.
void TModuleSkin::ApplyMemo(ui::TMemo& Memo) const {
  TFont F = Memo.Font();
  F.Name = SkinRoot->Header().DefautFont();
  F.Color = C(SkinRoot->Label().TextColor());
  Memo.SetFont(F);
}

// Unlike ApplyMemo, this changes only the font name; an edit keeps its text colour.
void TModuleSkin::ApplyEdit(ui::TEdit& Edit) const {
  TFont F = Edit.Font();
  F.Name = SkinRoot->Header().DefautFont();
  Edit.SetFont(F);
}

void TModuleSkin::ApplyComboBox(ui::TAdvOfficeComboBox& ComboBox) const {
  const auto B = SkinRoot->Button();
  const auto P = SkinRoot->Panel();
  // Only the normal, pressed and hot pairs are passed to the drop-down button; the skin's mirror,
  // checked and disabled colours are not used here.
  ComboBox.Button.Color = C(B.Color());
  ComboBox.Button.ColorTo = C(B.ColorTo());
  ComboBox.Button.ColorDown = C(B.ColorDown());
  ComboBox.Button.ColorDownTo = C(B.ColorDownTo());
  ComboBox.Button.ColorHot = C(B.ColorHot());
  ComboBox.Button.ColorHotTo = C(B.ColorHotTo());
  ComboBox.Font.Color = C(SkinRoot->Label().TextColor());
  // The selected entry gets the panel's gradient with the label's text colour, not the button
  // colours.
  ComboBox.SelectionColor = C(P.Color());
  ComboBox.SelectionColorTo = C(P.ColorTo());
  ComboBox.SelectionTextColor = C(SkinRoot->Label().TextColor());
  ComboBox.SelectionGradient = ui::TGradientDirection::gdVertical;
  // The border is set only when the control is disabled at the time of the call; an enabled one
  // keeps the border it has. Enabling or disabling it later does not change the border by itself.
  if (!ComboBox.isEnabled()) ComboBox.BorderColor = ui::clBtnShadow;
}

// The normal state takes a single colour, while pressed and hot take a pair each. The border
// follows the same rule as in ApplyComboBox.
void TModuleSkin::ApplySelector(ui::TAdvSelector& Selector) const {
  const auto B = SkinRoot->Button();
  Selector.Color = C(B.Color());
  Selector.ColorDown = C(B.ColorDown());
  Selector.ColorDownTo = C(B.ColorDownTo());
  Selector.ColorHot = C(B.ColorHot());
  Selector.ColorHotTo = C(B.ColorHotTo());
  if (!Selector.isEnabled()) Selector.BorderColor = ui::clBtnShadow;
}

void TModuleSkin::ApplyNavBar(ui::TAdvNavBar& NavBar) const {
  const auto B = SkinRoot->Button();
  const auto P = SkinRoot->Panel();
  NavBar.Style = ui::TNavBarStyle::esCustom;
  // The active item wears the pressed button's colours, so it looks held down.
  NavBar.ActiveColor = C(B.ColorDown());
  NavBar.ActiveColorTo = C(B.ColorDownTo());
  NavBar.BorderColor = C(P.BorderColor());
  // Captions here and sections below use the same panel pair and so look alike.
  NavBar.CaptionColor = C(P.Color());
  NavBar.CaptionColorTo = C(P.ColorTo());
  NavBar.DefaultTabColor = C(B.Color());
  NavBar.DefaultTabColorTo = C(B.ColorTo());
  NavBar.DownTabColor = C(B.ColorDownTo());  // crossed on purpose: the pressed tab runs the other way
  NavBar.DownTabColorTo = C(B.ColorDown());
  NavBar.HoverTabColor = C(B.ColorHot());
  NavBar.HoverTabColorTo = C(B.ColorHotTo());
  NavBar.SectionColor = C(P.Color());
  NavBar.SectionColorTo = C(P.ColorTo());
  // The splitter fades from the panel's border colour into the panel colour.
  NavBar.SplitterColor = C(P.BorderColor());
  NavBar.SplitterColorTo = C(P.Color());
}

// Spreads four skin sections over the styler: Caption for the pager and group captions, Panel for
// surfaces and borders, Button for tabs and glow buttons, Header for font names and the pager
// caption's size. Where the skin has no separate value for a state, a neighbouring one is reused.
void TModuleSkin::ApplyToolBarStyler(ui::TAdvToolBarOfficeStyler& S) const {
  const auto B = SkinRoot->Button();
  const auto P = SkinRoot->Panel();
  const auto Cap = SkinRoot->Caption();
  const auto H = SkinRoot->Header();
  S.Style = ui::TToolBarStyle::bsCustom;
  S.PagerCaption.BorderColor = C(Cap.BorderColor());
  S.PagerCaption.Color = C(Cap.Color());
  S.PagerCaption.ColorTo = C(Cap.ColorTo());
  S.PagerCaption.ColorMirror = C(Cap.ColorMirror());
  S.PagerCaption.ColorMirrorTo = C(Cap.ColorMirrorTo());
  S.PageAppearance.BorderColor = C(P.BorderColor());
  S.PageAppearance.Color = C(P.Color());
  S.PageAppearance.ColorTo = C(P.ColorTo());
  // The mirror pair is the page pair reversed: it starts with the colour on which the first pair
  // ends, so the two gradients meet without a step.
  S.PageAppearance.ColorMirror = C(P.ColorTo());
  S.PageAppearance.ColorMirrorTo = C(P.Color());
  // A reference, so everything set through T lands in the styler itself.
  ui::TTabAppearance& T = S.TabAppearance;
  T.BackGround.Color = C(P.Color());
  T.BackGround.ColorTo = C(P.ColorTo());
  T.BorderColor = C(P.BorderColor());
  // The Button section is read for no disabled border colour, so the far end of the panel gradient
  // serves here.
  T.BorderColorDisabled = C(P.ColorTo());
  T.BorderColorDown = C(B.BorderColorDown());
  T.BorderColorHot = C(B.BorderColorHot());
  T.BorderColorSelected = C(P.BorderColor());
  T.BorderColorSelectedHot = C(B.BorderColorHot());
  T.Color = C(B.Color());
  T.ColorTo = C(B.ColorTo());
  T.ColorDisabled = C(B.ColorDisabled());
  T.ColorDisabledTo = C(B.ColorDisabledTo());
  T.ColorHot = C(B.ColorHot());
  T.ColorHotTo = C(B.ColorHotTo());
  T.ColorMirror = C(B.ColorMirror());
  T.ColorMirrorTo = C(B.ColorMirrorTo());
  T.ColorMirrorDisabled = C(B.ColorMirrorDisabled());
  T.ColorMirrorDisabledTo = C(B.ColorMirrorDisabledTo());
  T.ColorMirrorHot = C(B.ColorMirrorHot());
  T.ColorMirrorHotTo = C(B.ColorMirrorHotTo());
  // A selected tab takes the same colours as a normal one, here and in the two lines for
  // ColorSelected.
  T.ColorMirrorSelected = C(B.ColorMirror());
  T.ColorMirrorSelectedTo = C(B.ColorMirrorTo());
  T.ColorSelected = C(B.Color());
  T.ColorSelectedTo = C(B.ColorTo());
  T.TextColor = T.TextColorDisabled = T.TextColorHot = T.TextColorSelected = C(B.TextColor());
  S.Color.Direction = ui::TGradientDirection::gdVertical;
  S.BorderColor = C(P.BorderColor());
  S.BorderColorHot = C(P.BorderColorHot());
  // The hot tool bar has the same surface as the normal one; only its border colour, set above,
  // may differ.
  S.Color.Color = S.ColorHot.Color = C(P.Color());
  S.Color.ColorTo = S.ColorHot.ColorTo = C(P.ColorTo());
  S.PagerCaption.TextColor = C(Cap.TextColor());
  S.PagerCaption.Font.SetSize(H.DefautFontSize());
  S.PagerCaption.Font.Name = H.DefautFont();
  // These four fonts get the name only and keep their sizes; the pager caption alone also takes
  // the size from the Header section.
  S.Font.Name = S.CaptionFont.Name = T.Font.Name = S.GroupAppearance.Font.Name = H.DefautFont();
  // Normal and hot captions share each value, so pointing at a caption does not change its look.
  S.CaptionAppearance.CaptionBorderColor = S.CaptionAppearance.CaptionBorderColorHot = C(Cap.BorderColor());
  S.CaptionAppearance.CaptionColor = S.CaptionAppearance.CaptionColorHot = C(Cap.Color());
  S.CaptionAppearance.CaptionColorHotTo = S.CaptionAppearance.CaptionColorTo = C(Cap.ColorTo());
  S.CaptionAppearance.CaptionTextColor = S.CaptionAppearance.CaptionTextColorHot = C(Cap.TextColor());
  ButtonColours(B, S.GlowButtonAppearance);
  VerticalGradients(S.GlowButtonAppearance);
  // Has to follow the two calls above, so that the compact buttons take over the finished colours
  // and directions.
  S.CompactGlowButtonAppearance = S.GlowButtonAppearance;
}

}  // namespace app
