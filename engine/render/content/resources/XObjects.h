// The Do operator: finds the named XObject in the run's resources and draws it, a form as content of
// its own under its matrix and bounding box, an image through the image code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class TPDFContentFrame;
class TPDFObject;
class TPDFRenderView;
class TPDFStream;

// Name is the operand as the content wrote it: a slash and the resource name, # escapes undone here.
void DoXObject(TPDFContentFrame& Frame, std::string_view Name);
// Draws one form XObject in the frame's run; Reference is how it was reached (nil for none).
void DrawFormXObject(TPDFContentFrame& Frame, TPDFStream* Form, TPDFObject* Reference);
// Draws one image XObject; KeyText names it ("12.0.R" for reference 12 0, empty without one).
void DrawImageXObject(TPDFContentFrame& Frame, TPDFStream* Image, TPDFObject* Reference, const std::string& KeyText);

// A name token's text without its slash and with every #xx escape replaced by its byte; a # not
// followed by two hex digits stays as it is.
std::string DecodeNameToken(std::string_view Token);
// The first Count numbers of an array whose elements are all numbers (each resolved): with Exact
// the array holds exactly Count, else at least Count. False, with Out untouched, otherwise.
bool ReadNumberArray(TPDFRenderView& R, TPDFObject* Array, double* Out, int32_t Count, bool Exact);

}  // namespace engine
