// A set of object numbers: a bit each for the numbers a file uses (up to a bound), a hash set for
// any beyond. A selection of pages marks every object it collects, hundreds a page, a split or a
// load makes thousands of selections, and a walk of a page tree marks every page it meets, a million
// in a long tree: bits cost neither a node nor a hash apiece.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace pdfbase {

class TObjectNumberMarks {
 public:
  // Empties the set, with bits for the numbers up to Highest.
  void Reset(int32_t Highest);
  // Bits for the numbers up to Highest too, the marks kept.
  void Cover(int32_t Highest);
  // Marks Number (the bits grown to it, within the bound); true when it was not marked.
  bool Insert(int32_t Number);
  bool Contains(int32_t Number) const;

 private:
  std::vector<uint64_t> bits_;
  std::unordered_set<int32_t> beyond_;
};

}  // namespace pdfbase
