// Text collection for the text funnel: instead of drawing, a text-showing operator's codes become
// Unicode runs (words, or single characters under wide spacing) handed to the funnel with their
// place, size, font and colour. The text matrix advances exactly as when the text is drawn.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/render/content/GraphicsState.h"
#include "engine/render/devices/TextFunnel.h"

namespace engine {

class TPDFRenderView;

// The bytes a string operand shows: a literal string unescaped; a hexadecimal one decoded, and, when it
// is UTF-16 text (FE FF first), that text in the system's 8-bit code page.
std::string ShownBytes(std::string_view Operand);

// The colour record of text filled in State's colour (CMYK text when the funnel asks for it and the
// fill is CMYK or a separation over CMYK).
TPDFTextColor GetTextColor(const TPDFGraphicsState& State, bool CMYKColors);

// Collects the text of one text-showing operator (Operands: its strings and adjustments, in order)
// into Funnel, and advances State's text matrix.
void CollectText(TPDFRenderView& R, TPDFGraphicsState& State, std::span<const std::string_view> Operands,
                 TPDFTextFunnel& Funnel);

}  // namespace engine
