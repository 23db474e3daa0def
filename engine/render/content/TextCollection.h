// Text collection for the text funnel: instead of drawing, a text-showing operator's codes become
// Unicode runs (words, or single characters under wide spacing) handed to the funnel with their
// place, size, font and colour. The text matrix advances exactly as when the text is drawn.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/render/content/state/GraphicsState.h"
#include "engine/render/devices/outputs/TextFunnel.h"

namespace engine {

class TPDFRenderView;
class TPDFFontCollection;
class TPDFFontCollectionData;

// The bytes a string operand shows: a literal string unescaped; a hexadecimal one decoded, and, when it
// is UTF-16 text (FE FF first), that text in the system's 8-bit code page.
std::string ShownBytes(std::string_view Operand);

// The width of code Code of the composite font F, CID its CID as text showing maps it: by the code
// itself where the font has a ToUnicode map and no program, else by the CID, then by the CID the
// code's CMap gives, then the font's default. False when the font has no width for it.
bool FindCompositeWidth(const TPDFFontCollection& Fonts, const TPDFFontCollectionData& F, uint16_t Code, int32_t CID,
                        int32_t& Width);

// The colour record of text filled in State's colour (CMYK text when the funnel asks for it and the
// fill is CMYK or a separation over CMYK).
TPDFTextColor GetTextColor(const TPDFGraphicsState& State, bool CMYKColors);

// Collects the text of one text-showing operator (Operands: its strings and adjustments, in order)
// into Funnel, and advances State's text matrix.
void CollectText(TPDFRenderView& R, TPDFGraphicsState& State, std::span<const std::string_view> Operands,
                 TPDFTextFunnel& Funnel);

}  // namespace engine
