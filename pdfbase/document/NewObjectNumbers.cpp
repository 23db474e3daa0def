#include "pdfbase/document/NewObjectNumbers.h"

#include <algorithm>
#include <utility>

namespace pdfbase {

TNewObjectNumbers::TNewObjectNumbers(int32_t Highest, int32_t Limit, std::function<bool(int32_t Number)> Taken)
    : above_(int64_t(std::max(Highest, 0)) + 1),
      limit_(Limit),
      highest_(std::clamp(Highest, 0, std::max(Limit - 1, 0))),
      taken_(std::move(Taken)) {}

int32_t TNewObjectNumbers::Take() {
  if (above_ < limit_) return static_cast<int32_t>(above_++);
  // The cursor only moves on: a number given below is never looked at again, and a file that uses
  // every number below its highest costs one walk over them.
  while (below_ < highest_)
    if (const int32_t Number = ++below_; !taken_ || !taken_(Number)) return Number;
  return 0;
}

}  // namespace pdfbase
