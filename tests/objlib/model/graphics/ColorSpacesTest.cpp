/*
 * Checks colour spaces and functions built from small PDF objects: object texts go into a
 * document, are fetched by number, become a TvnPDColorSpace or TvnPDFunction, and are run on
 * values with known results. Colour components are fixed point with 65536 for 1.0, while functions
 * work on doubles. Self-referring, cut and oversized descriptions are tried too, and must end in a
 * null, in black or in zero samples. One test takes its colour spaces by name from page resources
 * instead.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/model/graphics/ColorSpaces.h"
#include "objlib/model/graphics/Functions.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/Resources.h"
#include "tests/objlib/model/ModelTestFiles.h"

namespace objlib::test {
namespace {

// A document whose object 10 onwards are the objects given; fetch them by number.
struct TObjects {
  // Keeps the document open while the pointers that operator[] hands out are in use, so a TObjects
  // has to outlive them.
  std::unique_ptr<TOpenedModel> M;
  explicit TObjects(std::vector<std::pair<int, std::string>> Objects) {
    // Object 2 is an empty page tree put in front of the given objects, so a test must not use
    // number 2 itself.
    Objects.insert(Objects.begin(), {2, "<< /Type /Pages /Kids [] /Count 0 >>"});
    M = OpenModel(TreeFile(Objects));
  }
  TvnPDBaseObject* operator[](int N) { return M->Doc.GetBaseDoc()->FetchObject(N); }
};

// Components not given stay 0. The copy has no bounds check, so V must not hold more values than a
// TvnColor.
TvnColor Color(std::initializer_list<int32_t> V) {
  TvnColor C{};
  std::copy(V.begin(), V.end(), C.begin());
  return C;
}

std::array<int32_t, 3> RGBOf(TvnPDColorSpace& S, const TvnColor& C) {
  std::array<int32_t, 3> R{};
  S.GetRGB(C, R);
  return R;
}

TEST(ModelColorSpaces, FactoryAndDeviceFormulas) {
  TObjects O({{10, "/DeviceCMYK"},
              {11, "/G"},
              {12, "[/ICCBased 13 0 R]"},
              {13, "<< /N 3 /Length 0 >>\nstream\n\nendstream"},
              {14, "[/Foo]"},
              {15, "<< /Nothing 1 >>"},
              {16, "/Pattern"}});
  EXPECT_EQ(TvnPDColorSpace::CreateFromObject(O[10], "")->GetMode(), csDeviceCMYK);
  // The abbreviated name /G is accepted outside inline images too.
  EXPECT_EQ(TvnPDColorSpace::CreateFromObject(O[11], "")->GetMode(), csDeviceGray);
  auto Icc = TvnPDColorSpace::CreateFromObject(O[12], "CS1");
  ASSERT_NE(Icc, nullptr);
  EXPECT_EQ(Icc->GetMode(), csICCBased);
  // The profile stream is empty, so the component count comes from its /N, and the colour below
  // passes through unchanged as RGB.
  EXPECT_EQ(Icc->GetNComps(), 3);
  EXPECT_TRUE(Icc->IsNamed("CS1"));
  EXPECT_EQ(RGBOf(*Icc, Color({65536, 0, 65536})), (std::array<int32_t, 3>{65536, 0, 65536}));
  // An array of an unknown family gives null, while a dictionary with no known entry falls back to
  // DeviceRGB. Object 15 serves as the RGB space below for that reason.
  EXPECT_EQ(TvnPDColorSpace::CreateFromObject(O[14], ""), nullptr);
  EXPECT_EQ(TvnPDColorSpace::CreateFromObject(O[15], "")->GetMode(), csDeviceRGB);
  EXPECT_EQ(TvnPDColorSpace::CreateFromObject(O[16], "")->GetMode(), csPattern);

  auto RGB = TvnPDColorSpace::CreateFromObject(O[15], "");
  int32_t Gray = 0;
  RGB->GetGray(Color({65536, 0, 0}), Gray);
  // Red weighs 0.3 in the grey formula: 0.3 * 65536 = 19660.8, rounded to 19661.
  EXPECT_EQ(Gray, 19661);
  std::array<int32_t, 4> K{};
  RGB->GetCMYK(Color({0, 0, 0}), K);
  // Black goes wholly into the fourth component instead of being spread over the first three.
  EXPECT_EQ(K, (std::array<int32_t, 4>{0, 0, 0, 65536}));
  auto CMYK = TvnPDColorSpace::CreateFromObject(O[10], "");
  EXPECT_EQ(RGBOf(*CMYK, Color({0, 0, 0, 0})), (std::array<int32_t, 3>{65536, 65536, 65536}));
  // Pure cyan shows that the conversion is not the plain complement, which would give (0, 1, 1).
  EXPECT_EQ(RGBOf(*CMYK, Color({65536, 0, 0, 0})), (std::array<int32_t, 3>{0, ToFixed(0.6784), ToFixed(0.9373)}));
  CMYK->GetGray(Color({65536, 65536, 65536, 65536}), Gray);
  EXPECT_EQ(Gray, 0);
  CMYK->GetGray(Color({0, 0, 0, 0}), Gray);
  EXPECT_EQ(Gray, 65536);
  // Rounding halves up would give 1 here, so this is the line that tells the two roundings apart;
  // 1.5 becomes 2 either way.
  EXPECT_EQ(ToFixed(0.5 / 65536), 0);  // ties to even
  EXPECT_EQ(ToFixed(1.5 / 65536), 2);
}

TEST(ModelColorSpaces, LabIndexedSeparationDeviceN) {
  TObjects O({{10, "[/Lab << /WhitePoint [1 1 1] >>]"},
              {11, "[/Indexed /DeviceRGB 1 <000000FFFFFF>]"},
              {12, "[/Separation /Black /DeviceCMYK 13 0 R]"},
              {13, "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Length 3 >>\nstream\n{ }\nendstream"},
              {14, "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>]"},
              {15, "[/DeviceN [/A /B] /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]"},
              {16, "[/Indexed /DeviceRGB 255 <FF0000>]"},
              {17, "[/Separation /Spot]"}});
  auto Lab = TvnPDColorSpace::CreateFromObject(O[10], "");
  // Lab components keep their own range in fixed point: L is 100 * 65536, not 1.0. With a and b at
  // 0 that is white.
  EXPECT_EQ(RGBOf(*Lab, Color({ToFixed(100), 0, 0})), (std::array<int32_t, 3>{65536, 65536, 65536}));
  auto Idx = TvnPDColorSpace::CreateFromObject(O[11], "");
  // The component of an Indexed colour is the index in fixed point, so 65536 is entry 1, the bytes
  // FFFFFF.
  EXPECT_EQ(RGBOf(*Idx, Color({65536})), (std::array<int32_t, 3>{65536, 65536, 65536}));
  EXPECT_EQ(RGBOf(*Idx, Color({0})), (std::array<int32_t, 3>{0, 0, 0}));
  // A Black separation without a usable tint transform: the RGB of (0, 0, 0, t).
  auto Black = TvnPDColorSpace::CreateFromObject(O[12], "");
  // Object 13 is a type 4 function, which TvnPDFunction::Parse refuses, so the tint has to arrive
  // by another way: 32768 is a tint of 0.5 and becomes K = 0.5.
  std::array<int32_t, 3> Expected{};
  CMYKToRGBFixed({0, 0, 0, 32768}, Expected);
  EXPECT_EQ(RGBOf(*Black, Color({32768})), Expected);
  auto Spot = TvnPDColorSpace::CreateFromObject(O[14], "");
  EXPECT_EQ(RGBOf(*Spot, Color({65536})), (std::array<int32_t, 3>{65536, 0, 0}));
  TvnColor D{};
  // A separation starts at full tint. D begins as zeros, so the 65536 can only come from the call.
  Spot->GetDefaultColor(D);
  EXPECT_EQ(D[0], 65536);
  auto N = TvnPDColorSpace::CreateFromObject(O[15], "");
  EXPECT_EQ(N->GetNComps(), 2);
  // The function has no C0 or C1, so it runs from 0 to 1 and the first component, 1.0, comes out
  // as grey 1.0. Starting at -1 shows that GetGray wrote the value.
  int32_t Gray = -1;
  N->GetGray(Color({65536, 0}), Gray);
  EXPECT_EQ(Gray, 65536);
  // HiVal 255 over 3 bytes: index 1000 is clamped to 255, whose unfilled entry reads 0.
  auto Short = TvnPDColorSpace::CreateFromObject(O[16], "");
  // A full table would take 256 * 3 = 768 bytes. Entry 0 is red, so black also shows that the
  // index did not fall back to 0.
  EXPECT_EQ(RGBOf(*Short, Color({ToFixed(1000)})), (std::array<int32_t, 3>{0, 0, 0}));
  // No alternate or tint transform at all: black, never a null.
  auto Bare = TvnPDColorSpace::CreateFromObject(O[17], "");
  EXPECT_EQ(RGBOf(*Bare, Color({65536})), (std::array<int32_t, 3>{0, 0, 0}));
  std::array<int32_t, 4> K{};
  Bare->GetCMYK(Color({65536}), K);
  EXPECT_EQ(K[3], 65536);
  EXPECT_NE(Spot->Copy(), nullptr);
}

// Objects 10 and 11 name themselves as their base or alternate space, and 12 and 13 name each
// other. Creating and using them must come to an end instead of recursing.
TEST(ModelColorSpaces, SpacesInsideThemselvesAndHostileTables) {
  TObjects O({{10, "[/Indexed 10 0 R 1 <000000FFFFFF>]"},
              {11, "[/Separation /S 11 0 R << /FunctionType 2 /Domain [0 1] /N 1 >>]"},
              {12, "[/Indexed 13 0 R 0 <00>]"},
              {13, "[/Indexed 12 0 R 0 <00>]"}});
  for (int N : {10, 11, 12}) {
    auto S = TvnPDColorSpace::CreateFromObject(O[N], "");
    // Refusing such a space is as good as an answer of black; both outcomes pass.
    if (!S) continue;
    EXPECT_EQ(RGBOf(*S, Color({65536})), (std::array<int32_t, 3>{0, 0, 0}));
  }
}

TEST(ModelColorSpaces, ResourcesReadTheirSpaces) {
  auto M = OpenModel(TreeFile({{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                               {3,
                                "<< /Type /Page /MediaBox [0 0 10 10] /Resources << /ColorSpace << /CS0 /DeviceCMYK "
                                "/CS1 [/Indexed /DeviceRGB 0 <FF0000>] >> >> >>"},
                               {4, "<< /Type /Page /MediaBox [0 0 10 10] /Resources << /ColorSpace 5 >> >>"}}));
  TvnPDResource* R = M->Doc.GetPage(1)->FindResources();
  EXPECT_EQ(R->GetColorSpace("CS0")->GetMode(), csDeviceCMYK);
  EXPECT_EQ(R->GetColorSpace("CS1")->GetMode(), csIndexed);
  // Resource names are matched with their case, so cs1 does not find CS1.
  EXPECT_EQ(R->GetColorSpace("cs1"), nullptr);
  // The second page gives the number 5 where a dictionary of colour spaces belongs, and the lookup
  // must answer null.
  EXPECT_EQ(M->Doc.GetPage(2)->FindResources()->GetColorSpace("CS0"), nullptr);
}

double Eval(TvnPDFunction& F, double X) {
  // Both arrays have the largest size a function may use, so Transform has room whatever the
  // number of outputs. Only the first output is returned.
  double In[kMaxFunctionValues] = {X}, Out[kMaxFunctionValues] = {};
  F.Transform(In, Out);
  return Out[0];
}

TEST(ModelFunctions, KindsAndTheirValues) {
  TObjects O({{10, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>"},
              {11, "<< /FunctionType 2 /Domain [0 1] /N 2 >>"},
              {12, "<< /FunctionType 3 /Domain [0 1] /Functions [10 0 R 11 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>"},
              {13,
               "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /Filter /ASCIIHexDecode "
               "/Length 5 >>\nstream\n00FF>\nendstream"},
              {14,
               "<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 /Filter /ASCIIHexDecode /Length 5 "
               ">>\nstream\n00FF>\nendstream"},
              {15, "<< /FunctionType 1 /Domain [0 1] >>"},
              {16, "<< /FunctionType 4 /Domain [0 1] /Range [0 1] /Length 5 >>\nstream\n{ 1 }\nendstream"},
              {17, "/Identity"}});
  auto E = TvnPDFunction::Parse(O[10]);
  ASSERT_NE(E, nullptr);
  // From C0 = 0 to C1 = 1 with exponent 2: 0.5 squared is 0.25.
  EXPECT_DOUBLE_EQ(Eval(*E, 0.5), 0.25);
  auto E2 = TvnPDFunction::Parse(O[11]);
  ASSERT_NE(E2, nullptr);
  EXPECT_EQ(E2->GetOutputSize(), 1);
  EXPECT_DOUBLE_EQ(Eval(*E2, 0.5), 0.25);
  auto S = TvnPDFunction::Parse(O[12]);
  ASSERT_NE(S, nullptr);
  // The bound 0.5 splits the domain, and Encode stretches each half to 0..1: 0.25 becomes 0.25 /
  // 0.5, and 0.75 becomes (0.75 - 0.5) / 0.5. Both parts then square 0.5.
  EXPECT_DOUBLE_EQ(Eval(*S, 0.25), 0.25);  // the first part at 0.5
  EXPECT_DOUBLE_EQ(Eval(*S, 0.75), 0.25);  // the second part at 0.5
  auto Sampled = TvnPDFunction::Parse(O[13]);
  ASSERT_NE(Sampled, nullptr);
  // The two samples are 0 and 255, read as 0 and 1, with linear interpolation between them. The
  // input 2 further down is clamped to the domain's end, 1.
  EXPECT_DOUBLE_EQ(Eval(*Sampled, 0.25), 0.25);
  EXPECT_DOUBLE_EQ(Eval(*Sampled, 1), 1);
  EXPECT_DOUBLE_EQ(Eval(*Sampled, 2), 1);
  // Refused in turn: a sampled function without Range, a type that does not exist, and a type 4
  // function even though it is well formed.
  EXPECT_EQ(TvnPDFunction::Parse(O[14]), nullptr);
  EXPECT_EQ(TvnPDFunction::Parse(O[15]), nullptr);
  EXPECT_EQ(TvnPDFunction::Parse(O[16]), nullptr);
  auto Id = TvnPDFunction::Parse(O[17]);
  ASSERT_NE(Id, nullptr);
  EXPECT_EQ(Id->GetType(), ftIdentity);
  EXPECT_DOUBLE_EQ(Eval(*Id, 0.3), 0.3);
  auto Copy = Sampled->Copy();
  EXPECT_DOUBLE_EQ(Eval(*Copy, 0.25), 0.25);
}

// Object 10 contains itself, 16 and 17 contain each other, 11 declares a sample count far beyond
// its ten bytes, 12 and 13 have sample widths of 0 and 64 bits, and 14 joins no functions. Parse
// has to return null for them without following the loops or allocating the declared size.
TEST(ModelFunctions, HostileDescriptionsAreRefusedQuickly) {
  TObjects O(
      {{10, "<< /FunctionType 3 /Domain [0 1] /Functions [10 0 R] /Bounds [] /Encode [0 1] >>"},
       {11,
        "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2147483647 2147483647] /BitsPerSample 8 "
        "/Length 10 >>\nstream\n0123456789\nendstream"},
       {12,
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 0 /Length 2 >>\nstream\nab\nendstream"},
       {13,
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 64 /Length 2 "
        ">>\nstream\nab\nendstream"},
       {14, "<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>"},
       {15,
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8 /Length 1 "
        ">>\nstream\n\xFF\nendstream"},
       {16, "<< /FunctionType 3 /Domain [0 1] /Functions [17 0 R 17 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>"},
       {17, "<< /FunctionType 3 /Domain [0 1] /Functions [16 0 R] /Bounds [] /Encode [0 1] >>"}});
  for (int N : {10, 11, 12, 13, 14, 16}) {
    SCOPED_TRACE(N);
    EXPECT_EQ(TvnPDFunction::Parse(O[N]), nullptr);
  }
  auto Short = TvnPDFunction::Parse(O[15]);  // samples the data lacks read 0
  ASSERT_NE(Short, nullptr);
  // Only the first of four samples is present: FF gives 1 at input 0, and the missing fourth gives
  // 0 at input 1.
  EXPECT_DOUBLE_EQ(Eval(*Short, 0), 1);
  EXPECT_DOUBLE_EQ(Eval(*Short, 1), 0);
}

}  // namespace
}  // namespace objlib::test
