// The graphics state of a content run: what q saves and Q restores, colours, line style, the
// transformation, text state and the clip the device holds for it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/objects/Matrix.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/paint/Pattern.h"

namespace engine {

struct TPDFGraphicsState {
  double CurrentX = 110, CurrentY = 700;
  int32_t FillColor = 0;
  std::string FillColorPS = "0 setgray";
  std::array<double, 4> FillComponents{0, 0, 0, 0};
  // Patterns are shared with the renderer's cache, so that a saved state keeps its pattern alive
  // whatever the cache drops.
  std::shared_ptr<TVPLPattern> FillPattern;
  // Pattern space to the device, fixed when the pattern is chosen; and an uncoloured pattern's colour.
  TPDFMatrix FillPatternMatrix{1, 0, 0, 1, 0, 0};
  int32_t FillPatternColor = 0;
  int32_t StrokeColor = 0;
  std::string StrokeColorPS = "0 setgray";
  std::string FillColorSpace = "DeviceGray";
  std::string StrokeColorSpace = "DeviceGray";
  std::shared_ptr<TVPLPattern> StrokePattern;
  TPDFMatrix StrokePatternMatrix{1, 0, 0, 1, 0, 0};
  int32_t StrokePatternColor = 0;
  std::string AlternateName;
  double LineWidth = 1;
  int32_t LineCap = 0;
  int32_t LineJoin = 0;
  double MiterLimit = 10;
  TPDFMatrix CTM{1, 0, 0, 1, 0, 0};
  TPDFMatrix TextMatrix{1, 0, 0, 1, 0, 0};
  TPDFMatrix TextLineMatrix{1, 0, 0, 1, 0, 0};
  double HorizontalScaling = 100;
  double FontSize = 12;
  std::string FontName;
  double Leading = 0, CharSpacing = 0, WordSpacing = 0, TextRise = 0;
  int32_t TextRenderMode = 0;
  double StrokeAlpha = 1, FillAlpha = 1;
  uint8_t BlendMode = 0;
  TPDFClipHandle SavedClip = 0;
  double DashPhase = 0;
  std::vector<double> DashArray;
  bool SoftMaskActive = false;
};

}  // namespace engine
