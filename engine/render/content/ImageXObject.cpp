// The image branch of Do: the render view decodes and draws the image through the run's device.
#include "engine/render/content/ContentFrame.h"
#include "engine/render/content/RenderView.h"
#include "engine/render/content/XObjects.h"

namespace engine {

void DrawImageXObject(TPDFContentFrame& Frame, TPDFStream* Image, TPDFObject* Reference, const std::string&) {
  Frame.FrameView().DrawImageXObject(Frame.FrameDevice(), Image, Reference, Frame.FrameState(), &Frame);
}

}  // namespace engine
