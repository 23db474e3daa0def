// The image branch of Do. Images are drawn by the image code; until it is wired in, an image
// XObject draws nothing and the page goes on.
#include "engine/render/XObjects.h"

namespace engine {

void DrawImageXObject(TPDFContentFrame&, TPDFStream*, TPDFObject*, const std::string&) {}

}  // namespace engine
