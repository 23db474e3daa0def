#include "pdfbase/codecs/RunLength.h"

#include <algorithm>
#include <cstdint>

namespace pdfbase {

// RunLengthDecode of Data appended to Out, which grows to at most Limit bytes.
TRunLengthEnd AppendRunLength(const std::string& Data, size_t Limit, std::string& Out, int MissingByte) {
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
      if (Count < Want && MissingByte >= 0) {
        const size_t Fill = std::min(Want - Count, Limit - Out.size());
        Out.append(Fill, static_cast<char>(MissingByte));
        Take += Fill;
        if (Take < Want) End.AtLimit = true;
        End.Cut = true;
        End.StoppedAt = RunAt;
        break;
      }
      if (Count < Want) End.Cut = true;
    } else if (I < N) {
      Want = 257 - static_cast<size_t>(L);
      Take = std::min(Want, Limit - Out.size());
      Out.append(Take, static_cast<char>(In[I]));
      ++I;
    } else {
      End.Cut = true;
      if (MissingByte >= 0) {
        Want = 257 - static_cast<size_t>(L);
        Take = std::min(Want, Limit - Out.size());
        Out.append(Take, static_cast<char>(MissingByte));
        End.AtLimit = Take < Want;
        End.StoppedAt = RunAt;
        break;
      }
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

namespace pdfbase {

std::string EncodeRunLength(const std::string& Data) {
  std::string Out;
  Out.reserve(Data.size() + Data.size() / 128 + 2);
  const auto* p = reinterpret_cast<const uint8_t*>(Data.data());
  const size_t n = Data.size();
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && p[i + run] == p[i]) ++run;
    if (run >= 2) {
      Out.push_back(static_cast<char>(257 - run));
      Out.push_back(static_cast<char>(p[i]));
      i += run;
      continue;
    }
    // A literal ends before two equal neighbours, which start the next repeat.
    size_t len = 1;
    while (i + len < n && len < 128 && !(i + len + 1 < n && p[i + len] == p[i + len + 1])) ++len;
    Out.push_back(static_cast<char>(len - 1));
    Out.append(Data, i, len);
    i += len;
  }
  Out.push_back(static_cast<char>(128));
  return Out;
}

}  // namespace pdfbase
