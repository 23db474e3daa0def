// The numbers new objects get: after the file's highest while any is left below the limit, then
// the numbers below that the file left free, lowest first; the limit itself never.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pdfbase/document/NewObjectNumbers.h"

namespace {

TEST(NewObjectNumbers, AfterTheHighestThenTheFreeNumbersBelowAndNeverTheLimit) {
  struct TCase {
    const char* Name;
    int32_t Highest, Limit;
    std::set<int32_t> Used;
    std::vector<int32_t> Given;  // the answers of as many calls, 0 once none is left
  } Cases[] = {
      {"numbers left above", 5, 100, {1, 2, 3, 4, 5}, {6, 7, 8}},
      {"an empty file", 0, 100, {}, {1, 2}},
      {"one below the limit left", 98, 100, {1, 98}, {99, 2, 3}},
      {"the highest below the limit used", 99, 100, {1, 2, 99}, {3, 4}},
      {"the limit used, free from 4", 100, 100, {1, 2, 3, 100}, {4, 5, 6}},
      {"the limit used, free only in the middle", 100, 100, {1, 2, 3, 4, 5, 6, 7, 100}, {8, 9}},
      {"every number below the limit used", 10, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 0}},
      {"a file past a lowered limit", 500, 10, {1, 2, 500}, {3, 4, 5, 6, 7, 8, 9, 0}},
      {"the highest there is", 2147483647, 2147483647, {1, 2, 2147483647}, {3, 4}},
      {"one below the highest there is", 2147483646, 2147483647, {2147483646}, {1, 2}},
      {"two below the highest there is", 2147483645, 2147483647, {2147483645}, {2147483646, 1}},
  };
  for (const TCase& C : Cases) {
    int32_t Asked = 0;
    pdfbase::TNewObjectNumbers Numbers(C.Highest, C.Limit, [&](int32_t N) {
      ++Asked;
      return C.Used.count(N) != 0;
    });
    std::vector<int32_t> Given;
    for (size_t I = 0; I < C.Given.size(); ++I) Given.push_back(Numbers.Take());
    EXPECT_EQ(Given, C.Given) << C.Name;
    // The free numbers are looked for once, not again for each object.
    EXPECT_LE(Asked, std::min<int64_t>(C.Highest, C.Limit)) << C.Name;
  }
}

}  // namespace
