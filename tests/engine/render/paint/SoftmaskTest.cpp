#include <gtest/gtest.h>

#include <string>

#include "engine/render/paint/Softmask.h"

namespace engine {
namespace {

// A mask loaded from the dictionary's text.
struct TMask {
  explicit TMask(const std::string& Dict) {
    Structure = std::make_unique<TPDFStructure>();
    TPDFObject* obj = Structure->ParseObject(Dict);
    Mask.Load(obj != nullptr && obj->IsDictionary() ? obj->AsDictionary() : nullptr);
  }
  std::unique_ptr<TPDFStructure> Structure;
  TVPLSoftmask Mask{nullptr};
};

TEST(Softmask, ReadsKindBackdropAndTransfer) {
  struct TCase {
    const char* Dict;
    int Kind;
    int Backdrop;
    double B0, B1, Transferred;  // transfer of 0.25
  } cases[] = {
      {"<< /S /Luminosity /BC [1 0 0] >>", 1, 3, 1, 0, 0.25},
      {"<< /S /Alpha /BC [1 0 0] >>", 0, 0, 0, 0, 0.25},  // an alpha mask has no backdrop
      {"<< /S /Luminosity /BC [0.5 /X] >>", 1, 2, 0.5, 0, 0.25},
      // One input to one output is kept; two outputs are dropped for the identity.
      {"<< /S /Alpha /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>", 0, 0, 0, 0, 0.75},
      {"<< /S /Alpha /TR << /FunctionType 2 /Domain [0 1] /C0 [1 0] /C1 [0 1] /N 1 >> >>", 0, 0, 0, 0, 0.25},
      {"<< /S /Alpha /TR /Identity >>", 0, 0, 0, 0, 0.25},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Dict);
    TMask m(c.Dict);
    EXPECT_EQ(m.Mask.Kind, c.Kind);
    EXPECT_EQ(m.Mask.GetBackdropCount(), c.Backdrop);
    EXPECT_DOUBLE_EQ(m.Mask.GetBackdrop(0), c.B0);
    EXPECT_DOUBLE_EQ(m.Mask.GetBackdrop(1), c.B1);
    EXPECT_DOUBLE_EQ(m.Mask.GetBackdrop(-1), 0.0);
    EXPECT_DOUBLE_EQ(m.Mask.GetBackdrop(m.Mask.GetBackdropCount()), 0.0);
    EXPECT_NEAR(m.Mask.ApplyTransfer({0.25}), c.Transferred, 1e-9);
  }
}

}  // namespace
}  // namespace engine
