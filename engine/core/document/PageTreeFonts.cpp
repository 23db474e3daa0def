// Registering a font resource on the selected page.
#include "engine/api/fonts/Font.h"
#include "engine/core/document/PageTree.h"

namespace engine {

void TPDFPageTree::AddFontResource(TPDFFont* Font) {
  if (Font == nullptr || Font->FontRef == nullptr) return;
  AddResource("Font", Font->ResourceName, Font->FontRef);
}

}  // namespace engine
