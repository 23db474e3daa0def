/*
 * Checks the defaults of the drawing settings and the numbered options that change them.
 * InitGDIPlusSettings fills a settings object, and SetRenderOption then changes one field by
 * number, returning 1 when it takes the value and 0 when it refuses it.
 */
#include <gtest/gtest.h>

#include "engine/render/devices/state/RenderSettings.h"

namespace engine {
namespace {

TEST(RenderSettingsTest, Defaults) {
  TGDIPlusSettings s;
  // These fields are set to other values first, so the zeros found below come from the
  // initialisation.
  s.SmoothingModeOverride = 3;
  s.ProgressMessage = 9;
  InitGDIPlusSettings(s);
  EXPECT_EQ(s.GDIPlusPath, u"gdiplus.dll");
  EXPECT_TRUE(s.AntiAliasing && s.UseGDIPlus && s.Reserved && s.ApplyClipping && s.SuppressBackgroundThread);
  EXPECT_TRUE(s.DrawFormFields && s.DrawAnnotations && s.PolynomialCMYK);
  EXPECT_FALSE(s.SmoothImageScaling || s.ReuseLoadedGDIPlus || s.KeepDecodedImages || s.FormFieldsOnly ||
               s.ForceHighQuality || s.BatchPathPoints || s.SystemFontText);
  EXPECT_EQ(s.GDIPlusStartupMode, 1);
  EXPECT_EQ(s.SmoothingModeOverride + s.InterpolationModeOverride + s.PixelOffsetModeOverride, 0);
  EXPECT_EQ(s.ProgressMessage, 0u);
  EXPECT_FALSE(s.OnProgress);
}

// Options 0 to 12 exist, and the limits differ: option 5 takes 0 to 255, option 9 takes 10 but not
// 11, and option 10 refuses 0.
TEST(RenderSettingsTest, SetRenderOptionTable) {
  struct {
    int32_t option, value, result;
  } cases[] = {
      {13, 1, 0},  {-1, 1, 0},  {0, 2, 0},  {0, 0, 1},  {1, 0, 1},  {2, 1, 1},  {3, 1, 1},  {4, 0, 1},
      {5, 255, 1}, {5, 256, 0}, {5, -1, 0}, {6, 1, 1},  {7, 2, 1},  {7, 3, 0},  {8, 0, 1},  {9, 10, 1},
      {9, 11, 0},  {10, 0, 0},  {10, 4, 1}, {11, 7, 1}, {11, 8, 0}, {12, 1, 1}, {12, 5, 0},
  };
  for (const auto& c : cases) {
    TGDIPlusSettings s;
    InitGDIPlusSettings(s);
    // A refused value must leave the settings as they were, so they are compared with this copy.
    const TGDIPlusSettings before = s;
    EXPECT_EQ(SetRenderOption(s, c.option, c.value), c.result) << c.option << " " << c.value;
    if (c.result == 0) {
      EXPECT_EQ(s.UseGDIPlus, before.UseGDIPlus);
      EXPECT_EQ(s.MonoThreshold, before.MonoThreshold);
      EXPECT_EQ(s.SmoothingModeOverride, before.SmoothingModeOverride);
      EXPECT_EQ(s.GDIPlusStartupMode, before.GDIPlusStartupMode);
    }
  }
  TGDIPlusSettings s;
  InitGDIPlusSettings(s);
  // Each option gets a value unlike its default, so a number wired to the wrong field would show.
  SetRenderOption(s, 0, 0);
  SetRenderOption(s, 1, 0);
  SetRenderOption(s, 5, 128);
  SetRenderOption(s, 7, 2);
  SetRenderOption(s, 9, 3);
  SetRenderOption(s, 10, 2);
  SetRenderOption(s, 11, 6);
  SetRenderOption(s, 12, 3);
  EXPECT_FALSE(s.UseGDIPlus);
  EXPECT_FALSE(s.AntiAliasing);
  EXPECT_EQ(s.MonoThreshold, 128);
  EXPECT_EQ(s.GDIPlusStartupMode, 2);
  EXPECT_EQ(s.ThinLineWidth, 3);
  EXPECT_EQ(s.SmoothingModeOverride, 2);
  EXPECT_EQ(s.InterpolationModeOverride, 6);
  EXPECT_EQ(s.PixelOffsetModeOverride, 3);
}

}  // namespace
}  // namespace engine
