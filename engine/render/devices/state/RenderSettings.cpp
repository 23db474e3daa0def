/*
 * Fills the settings record with its starting values and changes single fields by option number.
 * InitGDIPlusSettings replaces the whole record, so it has to run before SetRenderOption or the
 * chosen values are lost.
 */
#include "engine/render/devices/state/RenderSettings.h"

namespace engine {

void InitGDIPlusSettings(TGDIPlusSettings& Settings) {
  // A fresh record also drops a progress callback and any mode overrides set earlier; fields not
  // named below fall back to their member initialisers.
  Settings = TGDIPlusSettings{};
  Settings.GDIPlusPath = u"gdiplus.dll";
  Settings.AntiAliasing = true;
  Settings.UseGDIPlus = true;
  Settings.Reserved = true;
  Settings.ApplyClipping = true;
  Settings.SuppressBackgroundThread = true;
  Settings.GDIPlusStartupMode = 1;
  Settings.DrawFormFields = true;
  Settings.DrawAnnotations = true;
  Settings.PolynomialCMYK = true;
}

int32_t SetRenderOption(TGDIPlusSettings& Settings, int32_t Option, int32_t Value) {
  auto inRange = [Value](int32_t lo, int32_t hi) { return Value >= lo && Value <= hi; };
  // Switch options only pick their field here and share the check and store after the switch.
  // Numeric options check their own range and return at once.
  bool* flag = nullptr;
  switch (Option) {
    case 0:
      flag = &Settings.UseGDIPlus;
      break;
    case 1:
      flag = &Settings.AntiAliasing;
      break;
    case 2:
      flag = &Settings.Reserved;
      break;
    case 3:
      flag = &Settings.SmoothImageScaling;
      break;
    case 4:
      flag = &Settings.ApplyClipping;
      break;
    case 6:
      flag = &Settings.ReuseLoadedGDIPlus;
      break;
    case 8:
      flag = &Settings.SuppressBackgroundThread;
      break;
    case 5:
      if (!inRange(0, 255)) return 0;
      Settings.MonoThreshold = Value;
      return 1;
    case 7:
      if (!inRange(0, 2)) return 0;
      Settings.GDIPlusStartupMode = static_cast<uint8_t>(Value);
      return 1;
    case 9:
      if (!inRange(0, 10)) return 0;
      Settings.ThinLineWidth = Value;
      return 1;
    case 10:
      // The override options refuse 0, the value that the record starts with.
      if (!inRange(1, 4)) return 0;
      Settings.SmoothingModeOverride = Value;
      return 1;
    case 11:
      if (!inRange(1, 7)) return 0;
      Settings.InterpolationModeOverride = Value;
      return 1;
    case 12:
      if (!inRange(1, 4)) return 0;
      Settings.PixelOffsetModeOverride = Value;
      return 1;
    default:
      return 0;
  }
  // Only 0 and 1 are accepted, so a value of 2 leaves the switch as it was.
  if (!inRange(0, 1)) return 0;
  *flag = Value == 1;
  return 1;
}

}  // namespace engine
