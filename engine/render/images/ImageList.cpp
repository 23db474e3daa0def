/*
 * Stores image records in call order.
 */
#include "engine/render/images/ImageList.h"

namespace engine {

void TPDFImageList::Add(const TPDFImageListItem& Item) {
  Items.push_back(Item);
  // Resets the copy only; the caller's Item keeps its Slot.
  Items.back().Slot = -1;
}

}  // namespace engine
