/*
 * Applies a TModuleSkin to newly made controls and compares the fields it sets, first with the
 * built-in skin and then with skins read from XML text. The XML gives colours as #RRGGBB while the
 * controls hold 0xBBGGRR, so #E4A22D is expected back as 0x2DA2E4. Each test owns its skin and
 * loads it before the Apply calls that should show the result.
 */
#include <gtest/gtest.h>

#include "app/shell/controls/GradientButton.h"
#include "app/shell/skin/ModuleSkin.h"
#include "platform/ui/ComponentPack.h"

using namespace app;
namespace ui = platform::ui;

TEST(SkinAppliers, GlowButtonAndGradientButton) {
  TModuleSkin Skin;
  ui::TAdvGlowButton B;
  Skin.ApplyGlowButton(B);
  EXPECT_EQ(B.Appearance.BorderColor, 0x808080u);
  EXPECT_EQ(B.Appearance.Color, 0xBADDEEu);
  EXPECT_EQ(B.Appearance.ColorDown, 0x2DA2E4u);
  EXPECT_EQ(B.Appearance.ColorMirrorDisabledTo, 0xF2F2F2u);
  EXPECT_TRUE(B.Rounded);
  EXPECT_EQ(B.Appearance.GradientChecked, ui::TGradientDirection::gdVertical);
  EXPECT_EQ(B.Font.Name, "Arial");
  EXPECT_EQ(B.Font.Size(), 8);
  TVLRBCButtonV2 V;
  Skin.ApplyVLRBCButton(V);
  EXPECT_TRUE(V.Rounded);
  EXPECT_TRUE(V.Appearance.Rounded);
  EXPECT_EQ(V.BorderWidth, 1);
  EXPECT_FALSE(V.Transparent);
  EXPECT_EQ(V.TitleFont().Name, "Arial");
  EXPECT_EQ(V.DescriptionFont().Color, 0u);
  // B and V are already rounded from the calls above, so the checks also prove that the appliers
  // write false over an earlier true. Text that is no boolean, such as "maybe", counts as false.
  for (const char* Use : {"False", "FALSE", "maybe"}) {
    Skin.LoadFromXMLText(std::string("<XMLModuleSkin><Office><Use>") + Use + "</Use></Office></XMLModuleSkin>");
    Skin.ApplyGlowButton(B);
    Skin.ApplyVLRBCButton(V);
    EXPECT_FALSE(B.Rounded) << Use;
    EXPECT_FALSE(V.Rounded) << Use;
    EXPECT_EQ(B.Appearance.Color, 0u);  // missing colours read black
  }
}

TEST(SkinAppliers, LabelPanelComboSelectorNavBar) {
  TModuleSkin Skin;
  // The font element has to keep the spelling DefautFont, since the Tahoma checks below have no
  // other source.
  Skin.LoadFromXMLText(
      "<XMLModuleSkin><Header><DefautFont>Tahoma</DefautFont></Header><Label><TextColor>#010203</TextColor></Label>"
      "<Panel><Color>#FBFBF2</Color><ColorTo>#FFFFFF</ColorTo><BorderColor>#808080</BorderColor></Panel>"
      "<Button><ColorDown>#E4A22D</ColorDown><ColorDownTo>#F0BB53</ColorDownTo></Button></XMLModuleSkin>");
  ui::TLabel L;
  // Starts from the opposite value, so the check proves that ApplyLabel sets it.
  L.Transparent = false;
  Skin.ApplyLabel(L);
  EXPECT_TRUE(L.Transparent);
  EXPECT_EQ(L.Font.Color, 0x030201u);
  EXPECT_EQ(L.Font.Name, "Tahoma");
  ui::TPanel P;
  Skin.ApplyPanel(P);
  EXPECT_EQ(P.Color, 0xF2FBFBu);
  ui::TAdvOfficeComboBox Enabled, Disabled;
  // A marker colour: the enabled combo box must keep its own border, while the disabled one gets
  // clBtnShadow.
  Enabled.BorderColor = 0x111111;
  Disabled.setEnabled(false);
  Skin.ApplyComboBox(Enabled);
  Skin.ApplyComboBox(Disabled);
  EXPECT_EQ(Enabled.BorderColor, 0x111111u);
  EXPECT_EQ(Disabled.BorderColor, ui::clBtnShadow);
  EXPECT_EQ(Enabled.SelectionColorTo, 0xFFFFFFu);
  ui::TAdvSelector S;
  S.setEnabled(false);
  Skin.ApplySelector(S);
  EXPECT_EQ(S.BorderColor, ui::clBtnShadow);
  EXPECT_EQ(S.ColorDown, 0x2DA2E4u);
  ui::TAdvNavBar N;
  Skin.ApplyNavBar(N);
  // ActiveColor and ActiveColorTo follow ColorDown and ColorDownTo; the down tab takes the same
  // pair swapped, so its gradient runs the other way.
  EXPECT_EQ(N.ActiveColor, 0x2DA2E4u);
  EXPECT_EQ(N.ActiveColorTo, 0x53BBF0u);
  EXPECT_EQ(N.DownTabColor, 0x53BBF0u);  // crossed
  EXPECT_EQ(N.DownTabColorTo, 0x2DA2E4u);
  EXPECT_EQ(N.Style, ui::TNavBarStyle::esCustom);
  ui::TEdit E;
  Skin.ApplyEdit(E);
  EXPECT_EQ(E.Font().Name, "Tahoma");
  ui::TMemo M;
  Skin.ApplyMemo(M);
  // The XML names no memo or check box colour; both fonts take the label's TextColor, #010203.
  EXPECT_EQ(M.Font().Color, 0x030201u);
  ui::TAdvOfficeCheckBox C;
  Skin.ApplyCheckBox(C);
  EXPECT_EQ(C.Font.Color, 0x030201u);
}

TEST(SkinAppliers, ToolBarStyler) {
  TModuleSkin Skin;
  ui::TAdvToolBarOfficeStyler S;
  // No XML is loaded here, so the expected values are those of the built-in skin.
  Skin.ApplyToolBarStyler(S);
  EXPECT_EQ(S.Style, ui::TToolBarStyle::bsCustom);
  EXPECT_EQ(S.PagerCaption.BorderColor, 0x1FFFFFFFu);
  EXPECT_EQ(S.PagerCaption.Color, 0x2DA2E4u);
  EXPECT_EQ(S.PageAppearance.ColorMirror, 0xF2FBFBu);
  EXPECT_EQ(S.TabAppearance.BorderColorDisabled, 0xF2FBFBu);
  EXPECT_EQ(S.TabAppearance.ColorSelected, 0xBADDEEu);
  EXPECT_EQ(S.PagerCaption.Font.Name, "Arial");
  EXPECT_EQ(S.PagerCaption.Font.Size(), 8);
  EXPECT_EQ(S.CaptionAppearance.CaptionColorHotTo, 0x53BBF0u);
  EXPECT_EQ(S.GlowButtonAppearance.ColorMirrorHot, 0x79D4FBu);
  // Both button sizes must end up equal, so a field changed for one has to be changed for the
  // other.
  EXPECT_TRUE(S.CompactGlowButtonAppearance == S.GlowButtonAppearance);
  EXPECT_EQ(S.Color.Direction, ui::TGradientDirection::gdVertical);
}
