// The font data built into the program, read by resource number: what the CMap reader and the font
// knowledge above it are handed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/render/fonts/BuiltInResources.h"
#include "engine/render/fonts/CMap.h"

namespace engine {
namespace {

TEST(BuiltInResources, NumbersOutsideTheTableReadNothing) {
  for (int32_t Id : {-1, 0, PredefinedCMapResourceBase, 0x10000, 0x7FFFFFFF})
    EXPECT_TRUE(ReadBuiltInResource(Id).empty()) << Id;
}

TEST(BuiltInResources, PredefinedCMapsAndTheGlyphListInflate) {
  struct TCase {
    int32_t Id;
    const char* Holds;
  };
  const TCase Cases[] = {
      {PredefinedCMapResourceBase + PredefinedCMapNumber("Identity-H"), "begincmap"},
      {PredefinedCMapResourceBase + PredefinedCMapNumber("UniJIS-UCS2-H"), "begincidrange"},
      {GlyphListResource, "0041"},
  };
  for (const TCase& C : Cases) {
    const std::string Text = ReadBuiltInResource(C.Id);
    EXPECT_NE(Text.find(C.Holds), std::string::npos) << C.Id << ": " << Text.substr(0, 80);
  }
  // The CMap reader's own road to the same bytes.
  EXPECT_EQ(LoadPredefinedCMapText("Identity-H"),
            ReadBuiltInResource(PredefinedCMapResourceBase + PredefinedCMapNumber("Identity-H")));
}

TEST(BuiltInResources, TheDingbatsFontIsADataFile) {
  const std::filesystem::path File = DingbatsFontFileName();
  EXPECT_EQ(File.filename(), "VRNDingbats.ttf");
  EXPECT_FALSE(ReadBuiltInResource(DingbatsFontResource).empty()) << File;
}

}  // namespace
}  // namespace engine
