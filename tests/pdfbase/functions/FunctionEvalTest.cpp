// The function evaluators on data set up by hand, without an object model: what a loader of any
// library hands them is all they read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "pdfbase/functions/FunctionEval.h"

namespace pdfbase {
namespace {

std::vector<double> Eval(TPDFFunction& F, std::vector<double> In) {
  std::vector<double> out;
  F.Evaluate(In, out);
  return out;
}

void ExpectNear(const std::vector<double>& Got, const std::vector<double>& Want) {
  ASSERT_EQ(Got.size(), Want.size());
  for (size_t i = 0; i < Got.size(); ++i) EXPECT_NEAR(Got[i], Want[i], 1e-9) << "output " << i;
}

std::unique_ptr<TPDFType2Function> Exponential(double C0, double C1, double N) {
  auto f = std::make_unique<TPDFType2Function>();
  f->SetDomainAndRange({0, 1}, {});
  f->C0 = {C0};
  f->C1 = {C1};
  f->N = N;
  f->OutputCount = 1;
  return f;
}

TEST(FunctionEval, RoundToInt32RoundsHalfToEvenAndSaturates) {
  const struct {
    double in;
    int32_t out;
  } cases[] = {{2.5, 2},
               {3.5, 4},
               {-2.5, -2},
               {1e300, INT32_MAX},
               {-1e300, INT32_MIN},
               {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(RoundToInt32(c.in), c.out) << c.in;
}

TEST(FunctionEval, SampledTableFromPackedBytes) {
  TPDFType0Function f;
  f.SetDomainAndRange({0, 1}, {0, 1});
  f.Size = {3};
  f.BitsPerSample = 8;
  EXPECT_FALSE(f.Usable());
  ASSERT_EQ(f.PrepareTable(TFunctionLimits{}), 3);
  EXPECT_EQ(f.Encode, (TPDFDoubleArray{0, 2}));  // defaults filled from Size and Range
  EXPECT_EQ(f.Decode, (TPDFDoubleArray{0, 1}));
  f.UnpackSamples(std::string("\x00\xFF\x00", 3));
  ASSERT_TRUE(f.Usable());
  ExpectNear(Eval(f, {0.25}), {0.5});
  ExpectNear(Eval(f, {0.5}), {1});
  ExpectNear(Eval(f, {7}), {0});  // the input is clipped to the domain
  // Data that ends early: the samples it lacks read 0.
  TPDFType0Function shortData;
  shortData.SetDomainAndRange({0, 1}, {0, 1});
  shortData.Size = {2};
  shortData.BitsPerSample = 16;
  ASSERT_EQ(shortData.PrepareTable(TFunctionLimits{}), 4);
  shortData.UnpackSamples(std::string("\xFF\xFF\xFF", 3));
  EXPECT_EQ(shortData.Samples.size(), 1u);
  ExpectNear(Eval(shortData, {1}), {0});
}

TEST(FunctionEval, SampledTablesOutsideTheLimitsAreRefused) {
  const struct {
    int32_t bits;
    TPDFDoubleArray size;
    TFunctionLimits limits;
  } cases[] = {{7, {4}, {}}, {8, {0}, {}}, {8, {}, {}}, {8, {65}, {16, 64}}, {8, {8, 8}, {1, 1 << 20}}};
  for (const auto& c : cases) {
    TPDFType0Function f;
    f.SetDomainAndRange(c.size.size() == 2 ? TPDFDoubleArray{0, 1, 0, 1} : TPDFDoubleArray{0, 1}, {0, 1});
    f.Size = c.size;
    f.BitsPerSample = c.bits;
    EXPECT_EQ(f.PrepareTable(c.limits), 0) << c.bits;
    f.UnpackSamples("abcd");
    EXPECT_FALSE(f.Usable());
    ExpectNear(Eval(f, {0.5}), {0});
  }
}

TEST(FunctionEval, ExponentialAndStitching) {
  ExpectNear(Eval(*Exponential(0, 1, 2), {0.5}), {0.25});
  TPDFType3Function f;
  f.SetDomainAndRange({0, 1}, {});
  f.Bounds = {0.5, 1};
  f.Encode = {0, 1, 1, 0};
  f.Functions.push_back(Exponential(0, 1, 1));
  f.Functions.push_back(Exponential(10, 20, 1));
  f.OutputCount = 1;
  ExpectNear(Eval(f, {0.25}), {0.5});
  ExpectNear(Eval(f, {0.75}), {15});
  ExpectNear(Eval(f, {1}), {10});  // the second part's encode runs backwards
}

TEST(FunctionEval, CalculatorRunsItsCode) {
  using E = TPDFType4Function::TCodeEntry;
  EXPECT_EQ(TPDFType4Function::OperatorCode("abs"), 0);
  EXPECT_EQ(TPDFType4Function::OperatorCode("xor"), 39);
  EXPECT_EQ(TPDFType4Function::OperatorCode("nope"), -1);
  const auto op = [](const char* Name) {
    return E{TPDFType4Function::kOperator, 0, uint8_t(TPDFType4Function::OperatorCode(Name)), 0};
  };
  TPDFType4Function f;
  f.SetDomainAndRange({-100, 100, -100, 100}, {-1000, 1000});
  // { 2 copy gt { sub } { exch sub } ifelse }: the distance between the inputs.
  f.Code = {E{TPDFType4Function::kNumber, 2, 0, 0},
            op("copy"),
            op("gt"),
            E{TPDFType4Function::kOperator, 0, TPDFType4Function::opIfElse, 0},
            E{TPDFType4Function::kJump, 0, 0, 8},
            E{TPDFType4Function::kJump, 0, 0, 11},
            op("sub"),
            E{},
            op("exch"),
            op("sub"),
            E{}};
  ExpectNear(Eval(f, {7, 3}), {4});
  ExpectNear(Eval(f, {3, 7}), {4});
  // An error ends the program with the stack as it stands: 5 6 are left, the top one is the output.
  f.Code = {E{TPDFType4Function::kNumber, 1, 0, 0}, E{TPDFType4Function::kNumber, 0, 0, 0}, op("idiv")};
  ExpectNear(Eval(f, {5, 6}), {6});
}

}  // namespace
}  // namespace pdfbase
