// Registering an image resource, and everything its Form draws, on the selected page.
#include "engine/api/images/Image.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/document/PatternObject.h"
#include "engine/core/text/Extra.h"

namespace engine {

void TPDFPageTree::AddImageResource(TPDFImage* Image) {
  if (Image == nullptr || Image->Reference == nullptr) return;
  // Inner images go first and recursively, so that what they draw is registered on the page too;
  // the check above passes over a null one or one without a Reference.
  for (const auto& Inner : Image->Images) AddImageResource(Inner.get());
  for (const TEMFGraphicState& State : Image->GraphicStates)
    if (State.Reference != nullptr) AddExtGStateResource(State.Name, State.Reference);
  for (const auto& Pattern : Image->Patterns) {
    if (!Pattern || Pattern->Image == nullptr) continue;
    // WritePatternObject replaces Pattern->Reference for each colour, so it must be registered
    // before the next round. A pattern named P with two colours gives P_0 and P_1.
    for (size_t k = 0; k < Pattern->Colors.size(); ++k)
      if (Pattern->WritePatternObject(*Pattern->Image, Pattern->Colors[k]) && Pattern->Reference != nullptr)
        AddPatternResource(Pattern->Name + "_" + IntToText(int64_t(k)), Pattern->Reference);
  }
  AddResource("XObject", Image->ResourceName, Image->Reference);
}

}  // namespace engine
