// The page editor's start-up resources: the installed fonts, the object kinds offered and the
// favorites of the Objects folder, freed with the shared pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/shell/core/ProgramState.h"
#include "app/shell/engine/EngineStart.h"
#include "app/shell/ui/Resources.h"
#include "app/workspace/editor/EditorResources.h"
#include "app/workspace/objects/DataProperties.h"
#include "app/workspace/objects/Favorites.h"
#include "tests/support/TestSupport.h"

namespace app {
namespace {

namespace fs = std::filesystem;

class EditorResources : public ::testing::Test {
 protected:
  void SetUp() override {
    TUtilsRoots Roots;
    Roots.ProgramFolder = (dir / "bin").string();
    Roots.DataFolder = (dir / "share").string() + "/";
    Roots.LocalAppData = (dir / "data").string();
    Roots.TempBase = dir.path().string();
    InitializeUtils(Roots);
  }
  void TearDown() override {
    ReleaseResources();
    FinalizeUtils();
  }
  qmtest::TempDir dir;
};

// The favorites come in name order (two of one name both) and go with the shared pictures. A
// host-driven editing run keeps only the kinds it offers.
TEST_F(EditorResources, FontsKindsAndFavoritesComeAndGoWithTheSharedPictures) {
  fs::create_directories(ObjectsFolder);
  const struct {
    uint8_t Kind;
    const char* Name;
  } Stored[] = {{dkRect, "frame"}, {dkText, "Same"}, {dkNote, "Same"}, {dkStamp, "Approved"}};
  for (const auto& F : Stored) {
    TDataProperties P(F.Kind);
    P.Name = F.Name;
    P.SaveToFile();
  }
  Engine = std::make_unique<engine::TVarnettePDFLibrary>();
  LoadEditorResources();
  EXPECT_FALSE(FontList.empty());
  EXPECT_EQ(AllowedObjectKinds, 0x3F);
  EXPECT_EQ(FavoriteList, (std::vector<std::string>{"Approved", "frame", "Same", "Same"}));
  ASSERT_EQ(Favorites().size(), 4u);
  EXPECT_EQ(Favorites()[0].Item->x(), 1);
  // Loading again lists them once.
  LoadEditorResources();
  EXPECT_EQ(Favorites().size(), 4u);
  ReleaseResources();
  EXPECT_TRUE(Favorites().empty());
  EXPECT_TRUE(FavoriteList.empty());
  // Rectangles and stamps offered: a host-driven editing run drops the text and the note, a
  // standalone run (or one of run kind 1) keeps them.
  AllowedObjectKinds = 1 << dkRect | 1 << dkStamp;
  for (const uint8_t Mode : {1, 2}) {
    RunMode = Mode;
    LoadFavorites();
    EXPECT_EQ(Favorites().size(), Mode == 2 ? 2u : 4u) << int(Mode);
  }
  RunMode = 0;
  ReleaseFavorites();
}

// A file that is no favorite stops the load with an error naming it; the favorites read before it
// are still freed with the shared pictures.
TEST_F(EditorResources, AnUnreadableFavoriteStopsTheLoadAndWhatWasReadIsFreed) {
  fs::create_directories(ObjectsFolder);
  TDataProperties P(dkRect);
  P.Name = "Box";
  P.SaveToFile();
  std::ofstream(ObjectsFolder + "Cut.Rect.pconfig", std::ios::binary) << std::string("\x00\x01\x02", 3);
  try {
    LoadEditorResources();
    ADD_FAILURE() << "no error";
  } catch (const EFavoritesFileError& E) {
    EXPECT_NE(std::string(E.what()).find(ObjectsFolder + "Cut.Rect.pconfig"), std::string::npos) << E.what();
  }
  EXPECT_EQ(Favorites().size(), 1u);
  ReleaseResources();
  EXPECT_TRUE(Favorites().empty());
}

}  // namespace
}  // namespace app
