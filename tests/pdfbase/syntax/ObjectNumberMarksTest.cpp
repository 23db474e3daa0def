// The set of object numbers that a selection of pages and a walk of a page tree mark: bits for the
// numbers a file uses, grown as marks come, a hash set beyond them.
#include <gtest/gtest.h>

#include <cstdint>

#include "pdfbase/syntax/ObjectNumberMarks.h"

namespace {

// The marks a selection keeps of the objects it collected: numbers within the file's range and
// far beyond it (and a range grown past numbers marked beyond it) are each marked once.
TEST(ObjectNumberMarks, EachNumberIsNewOnceWhereverItLies) {
  pdfbase::TObjectNumberMarks Marks;
  Marks.Reset(100);
  const int32_t Numbers[] = {0, 1, 63, 64, 100, 101, 127, 128, 5000, 2147483647, -1, -2147483647 - 1};
  for (const int32_t N : Numbers) {
    EXPECT_FALSE(Marks.Contains(N)) << N;
    EXPECT_TRUE(Marks.Insert(N)) << N;
    EXPECT_FALSE(Marks.Insert(N)) << N;
    EXPECT_TRUE(Marks.Contains(N)) << N;
  }
  EXPECT_FALSE(Marks.Contains(2)) << "a neighbour in the same word";
  EXPECT_FALSE(Marks.Contains(5001));
  Marks.Cover(10000);
  for (const int32_t N : Numbers) EXPECT_FALSE(Marks.Insert(N)) << N;
  EXPECT_TRUE(Marks.Insert(9999));
  Marks.Cover(50);  // never narrower
  EXPECT_TRUE(Marks.Contains(5000));
  Marks.Reset(10);
  for (const int32_t N : Numbers) EXPECT_FALSE(Marks.Contains(N)) << N;
  EXPECT_FALSE(Marks.Contains(9999));
}

// A walk marks the pages it meets without knowing the file's numbers beforehand: a set never reset
// takes marks in any order, each new once.
TEST(ObjectNumberMarks, ASetNeverResetTakesMarksAsTheyCome) {
  pdfbase::TObjectNumberMarks Marks;
  for (int32_t N = 1; N <= 200000; N += 3) EXPECT_TRUE(Marks.Insert(N)) << N;
  for (int32_t N = 200000; N >= 1; --N) EXPECT_EQ(Marks.Contains(N), N % 3 == 1) << N;
  for (const int32_t N : {4194303, 4194304, 2147483647, -5}) {
    EXPECT_TRUE(Marks.Insert(N)) << N;
    EXPECT_FALSE(Marks.Insert(N)) << N;
  }
  EXPECT_FALSE(Marks.Contains(4194302));
  EXPECT_TRUE(Marks.Contains(199999));
}

}  // namespace
