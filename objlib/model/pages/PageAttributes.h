// What the page tree hands down: the attributes a page inherits from the nodes above it (MediaBox,
// CropBox, Resources, Rotate). The six-number matrix they refer to lies with the graphics.
#pragma once

#include <memory>
#include <string>

#include "objlib/model/document/Element.h"
#include "objlib/model/document/Rect.h"
#include "objlib/model/graphics/Matrix.h"

namespace objlib {

class TvnPDResource;

// A node's own entry wins; without one the nearest ancestor's applies. The ancestor's values are
// captured when the object is made (boxes copied, resources shared), so no chain of parents is kept
// and a tree of any depth frees in constant stack.
class TvnPDInheritedProperty : public TvnPDElement {
 public:
  TvnPDInheritedProperty(TvnPDDocument* ADoc, TvnPDDictionary* ANode, TvnPDInheritedProperty* AParent);
  ~TvnPDInheritedProperty() override;

  // Null when neither the node nor an ancestor has the box (a box that is no array counts as none).
  TvnPDRect* GetMediaBox();
  TvnPDRect* GetCropBox();
  // Null when no ancestor has Resources.
  TvnPDResource* GetResources();
  std::shared_ptr<TvnPDResource> ShareResources();
  int32_t GetRotate();

 private:
  TvnPDRect* Box(const char* Key, std::unique_ptr<TvnPDRect>& Own, bool& Read, const std::unique_ptr<TvnPDRect>& Up);

  std::unique_ptr<TvnPDRect> upMedia_, upCrop_, ownMedia_, ownCrop_;
  bool mediaRead_ = false, cropRead_ = false, resRead_ = false;
  std::shared_ptr<TvnPDResource> upRes_, ownRes_;
  int32_t upRotate_ = 0;
};

}  // namespace objlib
