// RunLengthDecode: runs of literal bytes and repeated bytes up to the end-of-data mark.
#pragma once

#include <cstddef>
#include <string>

namespace pdfbase {

// How a run-length decode ended short of its end-of-data mark.
struct TRunLengthEnd {
  bool Cut = false;      // a run lacks bytes the input does not have
  bool AtLimit = false;  // the output reached the limit with runs still to come
  size_t StoppedAt = 0;  // input offset of the run it stopped at
};

// RunLengthDecode of Data appended to Out, which grows to at most Limit bytes. A run cut short by the
// end of Data ends the output, unless MissingByte (0..255) is given: the run then keeps its length,
// its missing bytes taking that value (the object layer's rule).
TRunLengthEnd AppendRunLength(const std::string& Data, size_t Limit, std::string& Out, int MissingByte = -1);

// RunLengthEncode of Data: runs of 2 to 128 equal bytes as one repeat, other bytes as literal runs of
// up to 128, then the end-of-data mark 128.
std::string EncodeRunLength(const std::string& Data);

}  // namespace pdfbase
