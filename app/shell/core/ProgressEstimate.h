// The time an operation over pages has left, from the pages it has done since it began and the time
// that took. The caller gives the times, so the estimate does not depend on a clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace app {

class TProgressEstimate {
 public:
  using TTime = std::chrono::steady_clock::time_point;

  // The next report starts a new operation.
  void Restart() { started_ = false; }

  // A report of Position pages done out of Count at Now. Answers the whole seconds left, at least 1,
  // or -1 while there is nothing to estimate from: the operation's first report (it sets StartTime),
  // no page done since, or a count below 1. A report that goes back or changes the count begins a
  // new operation.
  int64_t Update(int32_t Count, int32_t Position, TTime Now);

  TTime StartTime{}, LastPageTime{};

 private:
  bool started_ = false;
  int32_t count_ = 0, startPosition_ = 0, position_ = 0;
};

}  // namespace app
