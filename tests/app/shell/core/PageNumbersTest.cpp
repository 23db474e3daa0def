// Page ranges as the user types them, and the small number routines.
#include <gtest/gtest.h>

#include <vector>

#include "app/shell/core/PageNumbers.h"

using namespace app;

TEST(PageRangeToList, Cases) {
  // Pages come out ascending and without repeats. An end beyond Count is cut to it, but a range
  // that starts at 0 or runs backwards is dropped whole.
  struct {
    const char* Text;
    int32_t Count;
    std::vector<int32_t> Pages;
  } const Cases[] = {
      {"1,3-5,7,9-", 12, {1, 3, 4, 5, 7, 9, 10, 11, 12}},
      {"5-3", 12, {}},
      {"0-2", 12, {}},
      {"2-99", 10, {2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"3,3,2", 10, {2, 3}},
      {"-4", 10, {}},
      {" 1 , 2 - 3 ,x, ,", 5, {1, 2, 3}},
      {"1-1000000", 1000000, {}},
  };
  for (const auto& C : Cases) {
    std::vector<int32_t> Pages;
    PageRangeToList(C.Text, C.Count, Pages);
    // The table holds no list for this case, so only the number of pages is checked.
    if (C.Count == 1000000) {
      EXPECT_EQ(Pages.size(), 1000000u);  // linear, not quadratic
      continue;
    }
    EXPECT_EQ(Pages, C.Pages) << C.Text;
  }
}

TEST(SmallRoutines, NumbersAndArrays) {
  EXPECT_EQ(RoundHalfUp(2.5), 3);
  EXPECT_EQ(RoundHalfUp(2.49), 2);
  EXPECT_DOUBLE_EQ(ScaleToPage(100), 24.0);
  std::vector<int32_t> A;
  int32_t Count = 0, Capacity = 0;
  // Stores 11 down to 1, so the value 5 sits at index 11 - 5 = 6.
  for (int i = 0; i < 11; ++i) AddInt(A, 11 - i, Count, Capacity);
  EXPECT_EQ(Capacity, 20);
  EXPECT_EQ(IndexOfInt(A, 5), 6);
  EXPECT_EQ(IndexOfInt(A, 99), -1);
  // The upper bound is the last index itself, here 10.
  SortInts(A, 0, Count - 1);
  EXPECT_EQ(A[0], 1);
  EXPECT_EQ(A[10], 11);
}
