// The image branch of Do: the renderer decodes and draws the image through the run's device.
#include "engine/render/ContentFrame.h"
#include "engine/render/Renderer.h"
#include "engine/render/XObjects.h"

namespace engine {

void DrawImageXObject(TPDFContentFrame& Frame, TPDFStream* Image, TPDFObject* Reference, const std::string&) {
  Frame.FrameRenderer().DrawImageXObject(Frame.FrameDevice(), Image, Reference, Frame.FrameState());
}

}  // namespace engine
