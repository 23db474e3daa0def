// The numbers objects added to a file's get, one rule for every writer and reader of both
// libraries: a copy of a page listed twice, a dictionary a save adds, a page the model inserts.
#pragma once

#include <cstdint>
#include <functional>

namespace pdfbase {

// Gives the numbers after the highest one a file uses while any is left below Limit (the highest
// number a library reads or writes), then the numbers below that the file left free, lowest first:
// a file that already uses the highest number there is (2147483647) still takes new objects. Limit
// itself is never given: the Size a writer gives, one past the highest number, must stay a number
// a file may hold, and only a file that used Limit already has one that does not. Taken tells
// whether a number below the highest is in use; the numbers given here count as taken without it.
class TNewObjectNumbers {
 public:
  TNewObjectNumbers(int32_t Highest, int32_t Limit, std::function<bool(int32_t Number)> Taken);
  // The next number; 0 when none is left.
  int32_t Take();

 private:
  int64_t above_;  // the next number after the highest
  int32_t limit_;
  int32_t below_ = 0;  // the last number below the highest looked at
  int32_t highest_;    // where the numbers looked at below end
  std::function<bool(int32_t)> taken_;
};

}  // namespace pdfbase
