/*
 * Builds graphics state dictionaries in memory and checks the fill and stroke opacity that
 * TvnPDGState reads from them. The two come from the keys ca and CA, which differ only in case,
 * and -1 stands for an opacity that is not set.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "objlib/cos/objects/Containers.h"
#include "objlib/model/graphics/GraphicsState.h"

namespace objlib::test {
namespace {

TEST(ModelGraphicsState, OpacitiesAreReadFromTheirExactKeys) {
  struct TCase {
    const char* Name;
    // Each entry holds a function that makes its value, because the dictionary takes a unique_ptr
    // and an initializer list could not hand one over. The lambdas capture nothing, so they
    // convert to plain function pointers.
    std::vector<std::pair<const char*, TvnPDObjectPtr (*)()>> Entries;
    double Fill, Stroke;
  };
  const auto Half = []() -> TvnPDObjectPtr { return std::make_unique<TvnPDReal>(0.5); };
  const auto One = []() -> TvnPDObjectPtr { return std::make_unique<TvnPDInteger>(1); };
  const auto Name = []() -> TvnPDObjectPtr { return std::make_unique<TvnPDName>("Normal"); };
  const TCase Cases[] = {
      {"both", {{"ca", Half}, {"CA", One}}, 0.5, 1}, {"stroke only: ca is not CA", {{"CA", Half}}, -1, 0.5},
      {"fill only", {{"ca", One}}, 1, -1},           {"no numbers", {{"ca", Name}, {"CA", Name}}, -1, -1},
      {"neither", {{"BM", Name}}, -1, -1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TvnPDDictionary Dict(nullptr);
    for (const auto& [Key, Make] : C.Entries) ASSERT_TRUE(Dict.Add(Key, Make()));
    TvnPDGState State(nullptr, "GS1", &Dict, nullptr);
    EXPECT_EQ(State.GetFillOpacity(), C.Fill);
    EXPECT_EQ(State.GetStrokeOpacity(), C.Stroke);
    EXPECT_TRUE(State.IsNamed("GS1"));
    EXPECT_FALSE(State.IsNamed("gs1"));
  }
}

TEST(ModelGraphicsState, WithoutADictionaryNothingIsSet) {
  TvnPDGState State(nullptr, "GS1", nullptr, nullptr);
  EXPECT_EQ(State.GetFillOpacity(), -1);
  EXPECT_EQ(State.GetStrokeOpacity(), -1);
}

}  // namespace
}  // namespace objlib::test
