#include "app/workspace/editor/EditorPictures.h"

#include "app/workspace/objects/MarkPicture.h"

// The pictures are read by the tree's own decoders and written beside their target, then renamed.
namespace app {

void ImportPicture(const std::string& Source, const std::string& Target) { ImportSignPicture(Source, Target, false); }

bool ExtractMarkPicture(const std::string& Source, const std::string& Target, int Threshold, int Percent) {
  return ImportMarkPicture(Source, Target, Threshold, Percent);
}

}  // namespace app
