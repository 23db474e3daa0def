#include "pdfbase/syntax/ObjectNumberMarks.h"

#include <algorithm>
#include <cstddef>

namespace pdfbase {

namespace {

// A file that claims more numbers than any real one holds gets bits for the first few million.
constexpr int64_t kMostBits = int64_t(1) << 22;

}  // namespace

void TObjectNumberMarks::Reset(int32_t Highest) {
  bits_.clear();
  beyond_.clear();
  Cover(Highest);
}

void TObjectNumberMarks::Cover(int32_t Highest) {
  const size_t Words = size_t((std::clamp<int64_t>(int64_t(Highest) + 1, 0, kMostBits) + 63) / 64);
  if (Words <= bits_.size()) return;
  bits_.resize(Words, 0);
  // Numbers marked beyond the old bits that now have their own move to them.
  for (auto It = beyond_.begin(); It != beyond_.end();) {
    if (*It >= 0 && size_t(*It) / 64 < Words) {
      bits_[size_t(*It) / 64] |= uint64_t(1) << (*It % 64);
      It = beyond_.erase(It);
    } else {
      ++It;
    }
  }
}

bool TObjectNumberMarks::Insert(int32_t Number) {
  // Bits grow by doubling, so that marks met in rising order cost no copy apiece.
  if (Number >= 0 && Number < kMostBits && size_t(Number) / 64 >= bits_.size())
    Cover(
        static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(Number, int64_t(bits_.size()) * 128), kMostBits - 1)));
  if (Number >= 0 && size_t(Number) / 64 < bits_.size()) {
    uint64_t& Word = bits_[size_t(Number) / 64];
    const uint64_t Bit = uint64_t(1) << (Number % 64);
    const bool Fresh = (Word & Bit) == 0;
    Word |= Bit;
    return Fresh;
  }
  return beyond_.insert(Number).second;
}

bool TObjectNumberMarks::Contains(int32_t Number) const {
  if (Number >= 0 && size_t(Number) / 64 < bits_.size()) return (bits_[size_t(Number) / 64] >> (Number % 64) & 1) != 0;
  return beyond_.count(Number) != 0;
}

}  // namespace pdfbase
