// The colour spaces of a resource dictionary: listed in order under their keys, and bounded as one
// description is whatever the file puts in the dictionary.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/model/graphics/ColorSpaces.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/Resources.h"
#include "pdfbase/codecs/Flate.h"
#include "tests/objlib/model/ModelTestFiles.h"

namespace objlib::test {
namespace {

// A one-page document whose page resources are Resources and whose objects 10 onwards are Objects.
std::unique_ptr<TOpenedModel> PageWith(const std::string& Resources, std::vector<std::pair<int, std::string>> Objects) {
  Objects.insert(Objects.begin(),
                 {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                  {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources " + Resources + " >>"}});
  return OpenModel(TreeFile(Objects));
}

std::vector<std::string> Names(TvnPDResource& R) {
  std::vector<std::string> Out;
  for (const auto& S : R.GetColorSpaces()) Out.push_back(S->GetName() + ":" + ColorSpaceFamilyName(S->GetMode()));
  return Out;
}

bool NoteSays(TOpenedModel& M, const std::string& Text) {
  for (const auto& E : M.Doc.GetBaseDoc()->GetDiagnostics().Entries())
    if (E.Kind == TvnPDDiagnosticKind::LimitReached && E.Message.find(Text) != std::string::npos) return true;
  return false;
}

TEST(ModelResources, ColourSpacesAreListedInOrderUnderTheirKeys) {
  auto M = PageWith(
      "<< /ColorSpace << /Spot 10 0 R /CS0 /DeviceCMYK /Odd [/Foo] /Pal [/I /RGB 1 <FF000000FF00>] >> >>",
      {{10, "[/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>]"}});
  TvnPDResource& R = *M->Doc.GetPage(1)->FindResources();
  EXPECT_EQ(Names(R), (std::vector<std::string>{"Spot:Separation", "CS0:DeviceCMYK", "Pal:Indexed"}));
  const TvnPDColorSpace* Spot = R.GetColorSpace("Spot");
  ASSERT_NE(Spot, nullptr);
  ASSERT_NE(Spot->GetTintTransform(), nullptr);
  ASSERT_NE(Spot->GetAlternate(), nullptr);
  EXPECT_EQ(Spot->GetAlternate()->GetMode(), csDeviceCMYK);
  EXPECT_EQ(R.GetColorSpace("Pal")->GetAlternate()->GetMode(), csDeviceRGB);
  EXPECT_EQ(R.GetColorSpace("CS0")->GetTintTransform(), nullptr);
  EXPECT_EQ(&R.GetColorSpaces(), &R.GetColorSpaces());  // made once
}

// A dictionary past the bound: entries up to it are kept, the rest left out with a diagnostic, and
// what all entries make together stays within one description's budget.
TEST(ModelResources, HostileColourSpaceDictionariesStayBounded) {
  TScopedObjlibLimits Scope;
  ObjlibLimits().MaxFunctionParts = 16;
  // 40 device names: the first 16 are kept.
  std::string Many = "<< /ColorSpace <<";
  for (int I = 0; I < 40; ++I) Many += " /N" + std::to_string(I) + " /DeviceRGB";
  auto Names40 = PageWith(Many + " >> >>", {});
  EXPECT_EQ(Names40->Doc.GetPage(1)->FindResources()->GetColorSpaces().size(), 16u);
  EXPECT_TRUE(NoteSays(*Names40, "the entries from 17 on are left out"));

  // One DeviceN, whose tint transform stitches 6 functions, named 12 times: 8 parts each (the space,
  // the stitching function and its 6), so two fit; the budget ends the list.
  std::string Heavy = "<< /ColorSpace <<";
  for (int I = 0; I < 12; ++I) Heavy += " /H" + std::to_string(I) + " 10 0 R";
  auto Repeated = PageWith(Heavy + " >> >>",
                           {{10, "[/DeviceN [/A] /DeviceGray 11 0 R]"},
                            {11,
                             "<< /FunctionType 3 /Domain [0 1] /Functions [12 0 R 12 0 R 12 0 R 12 0 R 12 0 R 12 0 R] "
                             "/Bounds [0.2 0.4 0.6 0.8 0.9] /Encode [0 1 0 1 0 1 0 1 0 1 0 1] >>"},
                            {12, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}});
  const auto& Kept = Repeated->Doc.GetPage(1)->FindResources()->GetColorSpaces();
  EXPECT_EQ(Kept.size(), 2u);
  EXPECT_TRUE(NoteSays(*Repeated, "colour spaces and functions"));

  // A space inside itself has no base; a chain of bases deeper than objects may nest ends there.
  ObjlibLimits().MaxFunctionParts = 4096;
  ObjlibLimits().MaxNestingDepth = 8;
  std::vector<std::pair<int, std::string>> Chain{{10, "[/Indexed 10 0 R 0 <00>]"}};
  for (int I = 0; I < 20; ++I) Chain.push_back({20 + I, "[/Indexed " + std::to_string(21 + I) + " 0 R 0 <00>]"});
  Chain.push_back({40, "/DeviceRGB"});
  auto Loops = PageWith("<< /ColorSpace << /Self 10 0 R /Deep 20 0 R >> >>", Chain);
  TvnPDResource& R = *Loops->Doc.GetPage(1)->FindResources();
  ASSERT_NE(R.GetColorSpace("Self"), nullptr);
  EXPECT_EQ(R.GetColorSpace("Self")->GetAlternate(), nullptr);
  int Depth = 0;
  for (const TvnPDColorSpace* S = R.GetColorSpace("Deep"); S != nullptr; S = S->GetAlternate()) ++Depth;
  EXPECT_EQ(Depth, 8);
  std::array<int32_t, 3> RGB{1, 1, 1};
  R.GetColorSpace("Deep")->GetRGB(TvnColor{}, RGB);
  EXPECT_EQ(RGB, (std::array<int32_t, 3>{0, 0, 0}));
}

// A lookup table or a sampled function read from a stream takes only its own bytes from the
// stream's start: data running far past them (here past the decoding limit) are never decoded.
TEST(ModelResources, TablesReadOnlyTheirOwnBytesOfAStream) {
  TScopedObjlibLimits Scope;
  ObjlibLimits().MaxDecodedStreamSize = int64_t(1) << 20;
  const std::string Table =
      pdfbase::FlateCompress(std::string("\xFF\x00\x00\x00\x80\xFF", 6) + std::string(size_t(8) << 20, '\x11'));
  const std::string Samples = pdfbase::FlateCompress(std::string("\x00\xFF", 2) + std::string(size_t(8) << 20, 'x'));
  auto M = PageWith(
      "<< /ColorSpace << /Pal [/Indexed /DeviceRGB 1 10 0 R] /Spot [/Separation /S /DeviceGray 11 0 R] >> >>",
      {{10,
        "<< /Filter /FlateDecode /Length " + std::to_string(Table.size()) + " >>\nstream\n" + Table + "\nendstream"},
       {11, "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /Filter /FlateDecode /Length " +
                std::to_string(Samples.size()) + " >>\nstream\n" + Samples + "\nendstream"}});
  TvnPDResource& R = *M->Doc.GetPage(1)->FindResources();
  std::array<int32_t, 3> RGB{};
  TvnColor C{};
  C[0] = ToFixed(1);
  R.GetColorSpace("Pal")->GetRGB(C, RGB);
  EXPECT_EQ(RGB, (std::array<int32_t, 3>{0, ToFixed(128 / 255.0), 65536}));
  int32_t Gray = 0;
  R.GetColorSpace("Spot")->GetGray(C, Gray);
  EXPECT_EQ(Gray, 65536);
}

}  // namespace
}  // namespace objlib::test
