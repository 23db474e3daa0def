// RunLengthDecode: runs of literal bytes and repeated bytes up to the end-of-data mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdfbase/codecs/BlockInput.h"

namespace pdfbase {

// How a run-length decode ended short of its end-of-data mark.
struct TRunLengthEnd {
  bool Cut = false;      // a run lacks bytes the input does not have
  bool AtLimit = false;  // the output reached the limit with runs still to come
  size_t StoppedAt = 0;  // input offset of the run it stopped at
};

// RunLengthDecode a piece at a time: the runs are read from the input as the decoded bytes are asked
// for, so that neither the data nor what it decodes to is held whole. The decoded bytes stop at Limit;
// a run cut short by the end of the input ends them, unless MissingByte (0..255) is given: the run
// then keeps its length, its missing bytes taking that value (the object layer's rule).
class TRunLengthReader {
 public:
  TRunLengthReader(TByteSource Source, size_t Limit, int MissingByte = -1);
  TRunLengthReader(const void* Data, size_t Size, size_t Limit, int MissingByte = -1);

  // Up to Count decoded bytes into Buffer; 0 only once the data has ended (End says how).
  size_t Read(uint8_t* Buffer, size_t Count);
  const TRunLengthEnd& End() const { return end_; }
  int64_t Produced() const { return int64_t(produced_); }

 private:
  bool StartRun();

  TBlockInput in_;
  size_t limit_;
  int missing_;
  size_t produced_ = 0;
  // The run being decoded: bytes still to copy from the input, then bytes still to repeat.
  size_t copyLeft_ = 0, fillLeft_ = 0;
  uint8_t fill_ = 0;
  bool lastRun_ = false;  // the input cut the run short: the data ends with it
  size_t runAt_ = 0;
  bool ended_ = false;
  TRunLengthEnd end_;
};

// RunLengthDecode of Data appended to Out, which grows to at most Limit bytes (the rules of
// TRunLengthReader).
TRunLengthEnd AppendRunLength(const std::string& Data, size_t Limit, std::string& Out, int MissingByte = -1);

// RunLengthEncode of Data: runs of 2 to 128 equal bytes as one repeat, other bytes as literal runs of
// up to 128, then the end-of-data mark 128.
std::string EncodeRunLength(const std::string& Data);

}  // namespace pdfbase
