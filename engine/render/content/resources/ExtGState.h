// The gs operator: copies what a graphics-state parameter dictionary of the run's resources says into
// the run's graphics state (line parameters, font, dash, soft-mask flag, alpha constants, blend mode).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

class TPDFContentFrame;
class TPDFObject;
class TPDFVantrel;
class TVPLSoftmask;

// Name is the operand as the content wrote it: a slash and the resource name.
void ApplyExtGState(TPDFContentFrame& Frame, std::string_view Name);

// Draws the mask's group G through the device and installs it as the soft mask of later painting,
// where the device composes soft masks. The mask must outlive the call only.
void RenderSoftMaskGroup(TPDFContentFrame& Frame, TPDFVantrel& Device, TVPLSoftmask& Mask);

// The blend-mode number of a blend-mode name, or -1 for a name that is not one. The last four
// (Hue, Saturation, Color, Luminosity) are answered only when NonSeparable is set.
int32_t BlendModeNumber(const std::string& Name, bool NonSeparable);

// The blend mode a BM entry asks for: its name, or the first name of an array that is a mode this
// device draws (a file lists the modes it prefers first); -1 when there is none. Resolve gives the
// object an item refers to.
int32_t BlendModeOf(TPDFObject* BM, bool NonSeparable, const std::function<TPDFObject*(TPDFObject*)>& Resolve);

}  // namespace engine
