#include "app/shell/core/ProgressEstimate.h"

namespace app {

int64_t TProgressEstimate::Update(int32_t Count, int32_t Position, TTime Now) {
  if (Count < 1) return -1;
  if (!started_ || Count != count_ || Position < position_) {
    // The first page of an operation may come only after its preparation, or a report may come
    // from the middle of a run: the pace is measured from the first report on, never from a page alone.
    started_ = true;
    count_ = Count;
    startPosition_ = Position;
    position_ = Position;
    StartTime = LastPageTime = Now;
    return -1;
  }
  position_ = Position;
  LastPageTime = Now;
  const int64_t Done = Position - startPosition_;
  if (Done <= 0) return -1;
  const double Taken = std::chrono::duration<double, std::milli>(Now - StartTime).count();
  const double Left = double(Count > Position ? Count - Position : 0) * (Taken / double(Done)) / 1000;
  return int64_t(Left) + 1;
}

}  // namespace app
