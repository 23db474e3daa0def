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

// RunLengthDecode of Data appended to Out, which grows to at most Limit bytes.
TRunLengthEnd AppendRunLength(const std::string& Data, size_t Limit, std::string& Out);

}  // namespace pdfbase
