// The image branch of Do: the render view decodes and draws the image through the run's device.
#include "engine/render/content/resources/XObjects.h"
#include "engine/render/content/state/ContentFrame.h"
#include "engine/render/content/state/RenderView.h"

namespace engine {

void DrawImageXObject(TPDFContentFrame& Frame, TPDFStream* Image, TPDFObject* Reference, const std::string&) {
  Frame.FrameView().DrawImageXObject(Frame.FrameDevice(), Image, Reference, Frame.FrameState(), &Frame);
}

}  // namespace engine
