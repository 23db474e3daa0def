// PDF functions read from small hand-made dictionaries and streams, evaluated at a few points.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/render/paint/Functions.h"

namespace engine {
namespace {

using namespace std::string_literals;

// An arena whose objects can be named by number, for functions that refer to others.
class TFunctionFixture {
 public:
  TFunctionFixture() {
    Arena.OnResolve = [this](TPDFIndRef* Ref) -> TPDFObject* {
      auto it = Objects.find(Ref->RefNumber);
      return it == Objects.end() ? nullptr : it->second;
    };
  }
  // A dictionary, or a stream when Data is given; object Number when it is positive.
  TPDFObject* Make(const std::string& DictText, const std::string* Data = nullptr, int32_t Number = 0) {
    TPDFObject* obj = Arena.ParseObject(DictText);
    EXPECT_TRUE(obj->IsDictionary()) << DictText;
    if (Data != nullptr) obj = Arena.NewStreamWith(*Data, obj->AsDictionary());
    if (Number > 0) {
      obj->SetObjectID(Number, 0);
      Objects[Number] = obj;
    }
    return obj;
  }
  std::unique_ptr<pdfbase::TPDFFunction> Function(const std::string& DictText, const std::string& Data) {
    return CreatePDFFunction(Make(DictText, &Data));
  }
  std::unique_ptr<pdfbase::TPDFFunction> Calculator(const std::string& Program, int32_t Inputs = 0,
                                                    int32_t Outputs = 1) {
    std::string dict = "<< /FunctionType 4 /Domain [";
    for (int32_t i = 0; i < Inputs; ++i) dict += " -1000 1000";
    dict += "] /Range [";
    for (int32_t i = 0; i < Outputs; ++i) dict += " -1000 1000";
    dict += "] >>";
    return Function(dict, Program);
  }
  TPDFStructure Arena;
  std::map<int32_t, TPDFObject*> Objects;
};

std::vector<double> Eval(pdfbase::TPDFFunction& F, std::vector<double> In) {
  std::vector<double> out;
  F.Evaluate(In, out);
  return out;
}

void ExpectNear(const std::vector<double>& Got, const std::vector<double>& Want) {
  ASSERT_EQ(Got.size(), Want.size());
  for (size_t i = 0; i < Got.size(); ++i) EXPECT_NEAR(Got[i], Want[i], 1e-9) << "output " << i;
}

TEST(FunctionsTest, FactoryPicksByType) {
  TFunctionFixture f;
  const struct {
    std::string dict;
    bool stream;
    bool made;
  } cases[] = {
      {"<< /FunctionType 2 /Domain [0 1] >>", false, true},
      {"<< /FunctionType 2.2 /Domain [0 1] >>", false, true},
      {"<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", true, true},
      {"<< /FunctionType 1 >>", false, false},
      {"<< /FunctionType 5 >>", false, false},
      {"<< /FunctionType /Two >>", false, false},
      {"<< /Domain [0 1] >>", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dict);
    const std::string data = "{}";
    auto fn = CreatePDFFunction(f.Make(c.dict, c.stream ? &data : nullptr));
    EXPECT_EQ(fn != nullptr, c.made);
  }
  EXPECT_EQ(CreatePDFFunction(nullptr), nullptr);
  EXPECT_EQ(CreatePDFFunction(f.Arena.ParseObject("[1 2]")), nullptr);
}

TEST(FunctionsTest, Sampled) {
  TFunctionFixture f;
  const struct {
    const char* name;
    std::string dict;
    std::string data;
    std::vector<double> in, out;
  } cases[] = {
      {"two samples interpolated", "/Size [2] /BitsPerSample 8", "\x00\xFF"s, {0.5}, {0.5}},
      {"at a sample", "/Size [2] /BitsPerSample 8", "\x00\xFF"s, {1}, {1}},
      {"input clipped to Domain", "/Size [2] /BitsPerSample 8", "\x00\xFF"s, {7}, {1}},
      {"4 bits: high nibble first", "/Size [2] /BitsPerSample 4", "\x0F"s, {0}, {0}},
      {"4 bits: low nibble second", "/Size [2] /BitsPerSample 4", "\x0F"s, {1}, {1}},
      {"12 bits across bytes", "/Size [2] /BitsPerSample 12", "\x00\x0F\xFF"s, {1}, {1}},
      {"16 bits", "/Size [3] /BitsPerSample 16", "\x00\x00\x80\x00\xFF\xFF"s, {0.5}, {0x8000 / 65535.0}},
      {"32 bits", "/Size [2] /BitsPerSample 32", "\x00\x00\x00\x00\xFF\xFF\xFF\xFF"s, {0.25}, {0.25}},
      {"Decode maps samples", "/Size [2] /BitsPerSample 8 /Decode [1 0]", "\x00\xFF"s, {0}, {1}},
      {"Encode reverses", "/Size [2] /BitsPerSample 8 /Encode [1 0]", "\x00\xFF"s, {0}, {1}},
      {"short data reads 0", "/Size [4] /BitsPerSample 8", "\xFF\xFF"s, {1}, {0}},
      {"Range clips the decoded value", "/Size [2] /BitsPerSample 8 /Decode [0 2]", "\x00\xFF"s, {1}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fn = f.Function("<< /FunctionType 0 /Domain [0 1] /Range [0 1] " + c.dict + " >>", c.data);
    ASSERT_NE(fn, nullptr);
    ExpectNear(Eval(*fn, c.in), c.out);
  }
  // Two inputs, two outputs: outputs vary fastest, then the first input.
  const std::string grid = "\x00\x00\xFF\x00\x00\xFF\xFF\xFF"s;  // (0,0) (1,0) (0,1) (1,1) of (r, g)
  auto two = f.Function("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1] /Size [2 2] /BitsPerSample 8 >>", grid);
  ASSERT_NE(two, nullptr);
  ExpectNear(Eval(*two, {0.5, 0.5}), {0.5, 0.5});
  ExpectNear(Eval(*two, {1, 0}), {1, 0});
  ExpectNear(Eval(*two, {0.25, 1}), {0.25, 1});
  EXPECT_EQ(two->SampleCount, 2);
}

TEST(FunctionsTest, SampledThatCannotBeEvaluatedIsNoFunction) {
  TFunctionFixture f;
  const std::string tenBytes(10, '\x7F');
  const struct {
    const char* name;
    std::string keys;
  } cases[] = {
      {"BitsPerSample 0", "/Size [2] /BitsPerSample 0"},
      {"BitsPerSample 64", "/Size [2] /BitsPerSample 64"},
      {"BitsPerSample 3", "/Size [2] /BitsPerSample 3"},
      {"no BitsPerSample", "/Size [2]"},
      {"no Size", "/BitsPerSample 8"},
      {"Size 0", "/Size [0] /BitsPerSample 8"},
      {"Size past the sample limit", "/Size [1073741824] /BitsPerSample 8"},
      {"Size product overflowing", "/Domain [0 1 0 1 0 1] /Size [4294967296 4294967296 4294967296] /BitsPerSample 8"},
      {"more inputs than the limit",
       "/Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] "
       "/Size [1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1] /BitsPerSample 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string domain = c.keys.find("/Domain") == std::string::npos ? "/Domain [0 1] " : "";
    EXPECT_EQ(f.Function("<< /FunctionType 0 " + domain + "/Range [0 1] " + c.keys + " >>", tenBytes), nullptr);
  }
  // A table the data does not fill decodes what there is; the rest reads 0.
  auto big = f.Function("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [1000000] /BitsPerSample 8 >>", tenBytes);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(static_cast<pdfbase::TPDFType0Function*>(big.get())->Samples.size(), 10u);
  ExpectNear(Eval(*big, {0}), {127 / 255.0});
  ExpectNear(Eval(*big, {1}), {0});
}

TEST(FunctionsTest, Exponential) {
  TFunctionFixture f;
  const struct {
    const char* name;
    std::string dict;
    double in;
    std::vector<double> out;
  } cases[] = {
      {"without Range: one output per C0", "/C0 [1 0 0] /C1 [0 0 1]", 0.25, {0.75, 0, 0.25}},
      {"defaults", "", 0.3, {0.3}},
      {"N 2", "/N 2", 0.5, {0.25}},
      {"input clipped to Domain", "/C0 [0] /C1 [1]", 3, {1}},
      {"outputs clipped to Range", "/C0 [0] /C1 [4] /Range [0 1]", 0.5, {1}},
      {"short C1 reads 0", "/C0 [1 1] /C1 [0]", 1, {0, 0}},
      {"negative power of 0 is 0", "/N -1", 0, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fn = CreatePDFFunction(f.Make("<< /FunctionType 2 /Domain [0 1] " + c.dict + " >>"));
    ASSERT_NE(fn, nullptr);
    ExpectNear(Eval(*fn, {c.in}), c.out);
  }
}

TEST(FunctionsTest, Stitching) {
  TFunctionFixture f;
  // Parts that show the input they were given: identity and twice the input.
  f.Make("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>", nullptr, 10);
  f.Make("<< /FunctionType 2 /Domain [0 10] /C0 [0] /C1 [2] >>", nullptr, 11);
  auto fn = CreatePDFFunction(
      f.Make("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [10 0 R 11 0 R] >>"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->OutputCount, 1);  // from the parts, without a Range
  EXPECT_EQ(fn->SampleCount, 6);
  const struct {
    double in, out;
  } cases[] = {
      {0.5, 1.0},   // a bound belongs to the lower part, whose input is then 1
      {0.75, 1.0},  // the second part with input 0.5
      {0, 0},      {1, 2}, {-3, 0}, {9, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    ExpectNear(Eval(*fn, {c.in}), {c.out});
  }
  // A missing part gives zeros; a cycle back to the function gives a nil part, never a loop.
  f.Make("<< /FunctionType 3 /Domain [0 1] /Range [0 1] /Bounds [0.5] /Functions [12 0 R 10 0 R] >>", nullptr, 12);
  auto cyclic = CreatePDFFunction(f.Objects[12]);
  ASSERT_NE(cyclic, nullptr);
  auto* three = static_cast<pdfbase::TPDFType3Function*>(cyclic.get());
  ASSERT_EQ(three->Functions.size(), 2u);
  EXPECT_EQ(three->Functions[0], nullptr);
  EXPECT_NE(three->Functions[1], nullptr);
  ExpectNear(Eval(*cyclic, {0.25}), {0});
  ExpectNear(Eval(*cyclic, {0.75}), {0.5});
  // Two functions naming each other: the inner one's part back to the outer is nil.
  f.Make("<< /FunctionType 3 /Domain [0 1] /Functions [14 0 R] >>", nullptr, 13);
  f.Make("<< /FunctionType 3 /Domain [0 1] /Functions [13 0 R] >>", nullptr, 14);
  auto mutual = CreatePDFFunction(f.Objects[13]);
  ASSERT_NE(mutual, nullptr);
  ExpectNear(Eval(*mutual, {0.5}), {});
}

TEST(FunctionsTest, StitchingIsBoundedInDepthAndParts) {
  TFunctionFixture f;
  // A chain of distinct stitching functions deeper than the limit ends in nil parts.
  const int32_t chain = 40;
  for (int32_t i = 0; i < chain; ++i)
    f.Make("<< /FunctionType 3 /Domain [0 1] /Range [0 1] /Functions [" + std::to_string(101 + i) + " 0 R] >>", nullptr,
           100 + i);
  f.Make("<< /FunctionType 2 /Domain [0 1] >>", nullptr, 100 + chain);
  auto deep = CreatePDFFunction(f.Objects[100]);
  ASSERT_NE(deep, nullptr);
  int32_t depth = 0;
  for (pdfbase::TPDFFunction* p = deep.get(); p != nullptr; ++depth) {
    auto* s = dynamic_cast<pdfbase::TPDFType3Function*>(p);
    p = s != nullptr ? s->Functions[0].get() : nullptr;
  }
  EXPECT_EQ(depth, EngineLimits().MaxFunctionDepth);
  // Each level naming the next ten times would build 10^10 functions: the part budget stops it.
  for (int32_t level = 0; level < 10; ++level) {
    std::string parts;
    for (int32_t k = 0; k < 10; ++k) parts += std::to_string(301 + level) + " 0 R ";
    f.Make("<< /FunctionType 3 /Domain [0 1] /Functions [" + parts + "] >>", nullptr, 300 + level);
  }
  f.Make("<< /FunctionType 2 /Domain [0 1] >>", nullptr, 310);
  auto wide = CreatePDFFunction(f.Objects[300]);
  ASSERT_NE(wide, nullptr);
  std::vector<double> out;
  wide->Evaluate({0.05}, out);
  EXPECT_EQ(out.size(), 1u);
}

TEST(FunctionsTest, Calculator) {
  TFunctionFixture f;
  const struct {
    std::string program;
    std::vector<double> out;  // the stack, deepest first
  } cases[] = {
      {"{ 2 3 exch sub }", {1}},
      {"{ 3 2 exch sub }", {-1}},
      {"{ 1 2 3 3 1 roll }", {3, 1, 2}},
      {"{ 1 2 3 3 -1 roll }", {2, 3, 1}},
      {"{ 1 2 3 3 7 roll }", {3, 1, 2}},
      {"{ 5 2 idiv }", {2}},
      {"{ -7 2 idiv }", {-3}},
      {"{ -7 2 mod }", {-1}},
      {"{ 0 1 atan }", {0}},
      {"{ -1 0 atan }", {270}},
      {"{ 1 1 atan }", {45}},
      {"{ 2.5 round }", {2}},
      {"{ 3.5 round }", {4}},
      {"{ -2.7 cvi }", {-2}},
      {"{ -2.7 truncate }", {-2}},
      {"{ -2.5 floor }", {-3}},
      {"{ -2.5 ceiling }", {-2}},
      {"{ 16 -2 bitshift }", {4}},
      {"{ 1 3 bitshift }", {8}},
      {"{ 1 33 bitshift }", {2}},
      {"{ 12 10 and 12 10 or 12 10 xor }", {8, 14, 6}},
      {"{ 0 not 1 not }", {-1, -2}},
      {"{ 1 { 5 } if }", {5}},
      {"{ 0 { 5 } { 6 } ifelse }", {6}},
      {"{ 1 { 5 } { 6 } ifelse 7 }", {5, 7}},
      {"{ 2 { 5 } if }", {}},
      {"{ 1 { 1 { 2 } if 3 } if 4 }", {2, 3, 4}},
      {"1 2 add", {3}},
      {" \r\n { 1 2 add } ", {3}},
      {"{ 9 sqrt 90 sin 0 cos 2 3 exp 100 log }", {3, 1, 1, 8, 2}},
      {"{ 2 3 lt 2 3 gt 2 2 eq 2 2 ne 2 2 ge 3 2 le true false }", {1, 0, 1, 0, 1, 0, 1, 0}},
      {"{ 1 2 dup 3 copy 2 index }", {1, 2, 2, 1, 2, 2, 1}},
      {"{ 4 -3.5 abs neg 2 div 1.5 mul pop }", {4}},
      {"{ 1 0 div -1 sqrt 0 ln }", {0, 0, 0}},  // not finite: 0
      {"{ 1 2 0 idiv 3 }", {1}},                // the program ends at the division by zero
      {"{ 1 2 0 mod 3 }", {1}},
      {"{ 1 2 frobnicate 3 }", {1, 2}},  // an unknown operator stops the parse there
      {"{ 1 { 2 } 3 }", {1}},            // a block that is no if or ifelse
      {"{ 1 { 2 }", {1}},                // a block cut short
      {"{ 1 2 5 copy 9 }", {1, 2}},      // counts outside the stack end the program
      {"{ 1 2 2 index 9 }", {1, 2}},
      {"{ 1 2 -1 index 9 }", {1, 2}},
      {"{ 1 2 3 1 roll 9 }", {1, 2}},
      {"{ dup 9 }", {}},
      {"{ exch }", {0, 0}},  // values missing under an operator read 0
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto fn = f.Calculator(c.program, 0, static_cast<int32_t>(c.out.size()));
    ASSERT_NE(fn, nullptr);
    // Read one more output than the stack should hold: the extra one is 0 at the bottom.
    auto wide = f.Calculator(c.program, 0, static_cast<int32_t>(c.out.size()) + 1);
    std::vector<double> want = c.out;
    want.insert(want.begin(), 0.0);
    ExpectNear(Eval(*wide, {}), want);
  }
}

TEST(FunctionsTest, CalculatorInputsOutputsAndBounds) {
  TFunctionFixture f;
  // Inputs are pushed in order, clipped to Domain; outputs come from the top down, clipped to Range.
  auto fn = f.Function("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 0.5] >>", "{ exch }");
  ASSERT_NE(fn, nullptr);
  ExpectNear(Eval(*fn, {0.25, 0.75}), {0.75, 0.25});
  ExpectNear(Eval(*fn, {-5, 5}), {1, 0});
  ExpectNear(Eval(*fn, {0.25}), {0, 0.25});  // a missing input reads 0
  // Doubling the stack 40 times stops at the stack limit instead of growing.
  std::string doubling = "{ 1";
  for (int i = 0; i < 40; ++i) doubling += " " + std::to_string(int64_t(1) << i) + " copy";
  doubling += " }";
  auto grow = f.Calculator(doubling, 0, 2);
  ExpectNear(Eval(*grow, {}), {1, 1});
  // A hundred values fit; the hundred-and-first ends the program.
  std::string hundred = "{";
  for (int i = 1; i <= 101; ++i) hundred += " " + std::to_string(i);
  hundred += " }";
  ExpectNear(Eval(*f.Calculator(hundred, 0, 1), {}), {100});
  // Blocks nested past the parser's bound stop the parse instead of the process.
  const std::string deep = "{ 1 " + std::string(100000, '{') + " }";
  ExpectNear(Eval(*f.Calculator(deep, 0, 1), {}), {1});
  // A program past the size limit is not run.
  TScopedEngineLimits scoped;
  EngineLimits().MaxCalculatorProgram = 8;
  ExpectNear(Eval(*f.Calculator("{ 1 2 3 4 5 6 add }", 0, 1), {}), {0});
}

TEST(FunctionsTest, EvaluateReusesTheCallersArray) {
  TFunctionFixture f;
  std::vector<std::unique_ptr<pdfbase::TPDFFunction>> fns;
  fns.push_back(f.Function("<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [2] /BitsPerSample 8 >>",
                           "\x00\xFF\xFF\x00"s));
  fns.push_back(CreatePDFFunction(f.Make("<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] >>")));
  fns.push_back(f.Calculator("{ dup }", 1, 2));
  for (auto& fn : fns) {
    ASSERT_NE(fn, nullptr);
    std::vector<double> out;
    fn->Evaluate({0.5}, out);
    const double* data = out.data();
    for (int i = 0; i < 100; ++i) fn->Evaluate({i / 100.0}, out);
    EXPECT_EQ(out.data(), data);
    EXPECT_EQ(out.size(), 2u);
  }
}

}  // namespace
}  // namespace engine
