// The page's annotations as the renderer draws them: appearance streams mapped onto their
// rectangles, link borders, and the built-in drawings of stamps that have no appearance.
#pragma once

namespace engine {

class TPDFContentFrame;
class TPDFDictionary;

// Walks Page's Annots and draws those this render shows. On devices other than the matrix devices
// the pass with Highlights set draws only highlights (under the content), the other pass the rest.
void DrawPageAnnotations(TPDFContentFrame& Frame, TPDFDictionary* Page, bool Highlights);
// Draws one annotation that the walk found visible.
void DrawAnnotation(TPDFContentFrame& Frame, TPDFDictionary* Annot);

}  // namespace engine
