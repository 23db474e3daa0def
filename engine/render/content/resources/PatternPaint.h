// Patterns in a content run: finding a Pattern colour's or sh operand's resource (loaded once per
// dictionary and kept by the renderer), and drawing the cells of tiling patterns for the device that
// paints them, through the renderer's one guard for content run from content.
#pragma once

#include <memory>
#include <string_view>

#include "engine/core/objects/Matrix.h"

namespace engine {

class TPDFContentFrame;
class TVPLPattern;

// The pattern named Name (with its slash) in the run's Pattern resources, else its Shading
// resources; nil when neither holds a dictionary or stream of that name.
std::shared_ptr<TVPLPattern> FindPattern(TPDFContentFrame& Frame, std::string_view Name);

// The native library's cell of a tiling pattern, placed by Matrix (pattern space to the device):
// the pattern's content drawn on a tile of the library at device resolution, its pixels kept in the
// pattern (CellPixels) for the library to repeat. A cell of no size or of the pixel cap or more
// disables the pattern (PatternType 0). Nothing happens on other devices.
void RenderTilingCell(TPDFContentFrame& Frame, TVPLPattern& Pattern, const TPDFMatrix& Matrix, int32_t Color);

// Draws the cells the next fill (or stroke) with a tiling pattern needs, placed by Matrix (pattern
// space to the device) and painted in Color when the pattern is uncoloured, and hands them to the
// frame's device. Steps of the size of the painted area or more are painted copy by copy; smaller
// ones repeat one cell. Nothing is painted for a cell of no size. On the native library the cell
// is the pattern's own (RenderTilingCell).
void PreparePatternCells(TPDFContentFrame& Frame, TVPLPattern& Pattern, const TPDFMatrix& Matrix, int32_t Color,
                         bool Stroke);

}  // namespace engine
