#include "app/workspace/editor/EditorResources.h"

#include "app/shell/core/ProgramState.h"
#include "app/shell/ui/Resources.h"
#include "app/workspace/objects/Favorites.h"
#include "app/workspace/objects/TextMeasure.h"

namespace app {

void LoadEditorResources() {
  ListFonts();
  AllowedObjectKinds = 0x3F;  // Mark, Sign, Rect, Text, Note and Stamp
  ReleaseWithResources(ReleaseEditorResources);
  LoadFavorites();
}

void ReleaseEditorResources() { ReleaseFavorites(); }

}  // namespace app
