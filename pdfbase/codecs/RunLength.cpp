#include "pdfbase/codecs/RunLength.h"

#include <algorithm>
#include <cstdint>

namespace pdfbase {

// RunLengthDecode of Data appended to Out, which grows to at most Limit bytes.
TRunLengthEnd AppendRunLength(const std::string& Data, size_t Limit, std::string& Out) {
  TRunLengthEnd End;
  const uint8_t* In = reinterpret_cast<const uint8_t*>(Data.data());
  const size_t N = Data.size();
  size_t I = 0;
  while (I < N) {
    const size_t RunAt = I;
    const uint8_t L = In[I++];
    if (L == 128) break;
    if (Out.size() >= Limit) {
      End.AtLimit = true;
      End.StoppedAt = RunAt;
      break;
    }
    size_t Want = 0;
    size_t Take = 0;
    if (L < 128) {
      Want = static_cast<size_t>(L) + 1;
      const size_t Count = std::min(Want, N - I);
      Take = std::min(Count, Limit - Out.size());
      Out.append(reinterpret_cast<const char*>(In + I), Take);
      I += Count;
      if (Count < Want) End.Cut = true;
    } else if (I < N) {
      Want = 257 - static_cast<size_t>(L);
      Take = std::min(Want, Limit - Out.size());
      Out.append(Take, static_cast<char>(In[I]));
      ++I;
    } else {
      End.Cut = true;
    }
    if (End.Cut || Take < Want) {
      End.AtLimit = !End.Cut;
      End.StoppedAt = RunAt;
      break;
    }
  }
  return End;
}

}  // namespace pdfbase
