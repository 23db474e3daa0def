// The one record that carries every rendering choice from the caller to the renderer and the drawing
// device. Holders keep copies, so a change after a renderer took its copy does not reach it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace engine {

// Progress sink: (message, wParam, lParam) where lParam is 2000 + the percentage consumed.
using TPDFProgressSink = std::function<void(uint32_t Message, int32_t WParam, int32_t LParam)>;

struct TGDIPlusSettings {
  std::u16string GDIPlusPath;
  bool AntiAliasing = false;
  bool UseGDIPlus = false;
  bool Reserved = false;
  bool SmoothImageScaling = false;
  bool ApplyClipping = false;
  int32_t MonoThreshold = 0;
  bool SuppressBackgroundThread = false;
  bool ReuseLoadedGDIPlus = false;
  uint8_t GDIPlusStartupMode = 0;
  int32_t ReservedValue = 0;
  bool DrawFormFields = false;
  bool DrawAnnotations = false;
  // DeviceCMYK by the colour manager's polynomial unless a caller asks otherwise, so that every back
  // end and every road to one shows the same colours.
  bool PolynomialCMYK = true;
  bool KeepDecodedImages = false;
  bool FormFieldsOnly = false;
  bool ForceHighQuality = false;
  int32_t ThinLineWidth = 0;
  int32_t SmoothingModeOverride = 0;
  int32_t InterpolationModeOverride = 0;
  int32_t PixelOffsetModeOverride = 0;
  bool BatchPathPoints = false;
  bool SystemFontText = false;
  // Set above the render's resolution for a small render that is averaged down (a thumbnail): lines
  // are as thin as at this resolution (a zero width one of its pixels), and a pen thinner than a
  // device pixel draws one pixel with its paint faded by the share of the pixel the line covers, so
  // the average darkens as it would from a render at this resolution. The GDI+ back end honours it.
  double HairlineResolution = 0;
  uint32_t ProgressWindow = 0;
  uint32_t ProgressMessage = 0;
  int32_t ProgressWParam = 0;
  // Stands in for the progress window: the engine posts no window messages, it calls this.
  TPDFProgressSink OnProgress;
};

void InitGDIPlusSettings(TGDIPlusSettings& Settings);

// Stores Value into the field that public render option Option names; 1 when stored, 0 (and nothing
// changed) for an unknown option or a value outside the option's range.
int32_t SetRenderOption(TGDIPlusSettings& Settings, int32_t Option, int32_t Value);

}  // namespace engine
