/*
 * Checks that adding an item to an image list stores an independent copy whose slot is reset to
 * -1.
 */
#include <gtest/gtest.h>

#include "engine/render/images/ImageList.h"

namespace {

TEST(ImageList, AddKeepsACopyWithoutASlot) {
  engine::TPDFImageList List;
  engine::TPDFImageListItem Item;
  Item.Kind = 1;
  Item.Width = 4;
  Item.Data = "bytes";
  Item.Corners = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
  Item.Slot = 7;
  List.Add(Item);
  // Changed between the two adds, so an entry sharing the caller's item would lose "bytes".
  Item.Data = "changed";
  List.Add(Item);
  ASSERT_EQ(List.Items.size(), 2u);
  EXPECT_EQ(List.Items[0].Slot, -1);
  EXPECT_EQ(List.Items[0].Data, "bytes");
  EXPECT_EQ(List.Items[0].Corners[1].x, 1);
  EXPECT_EQ(List.Items[1].Data, "changed");
  EXPECT_EQ(Item.Slot, 7);
}

}  // namespace
