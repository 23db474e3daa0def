#include "app/shell/core/KitUtilities.h"

#include <vector>

#include "platform/win32/files/Shell.h"

namespace app {

namespace {

char Upper(char C) { return C >= 'a' && C <= 'z' ? char(C - 32) : C; }

}  // namespace

// Match(i, j) answers for the text from i and the mask from j, computed from the ends backwards one
// text position at a time, so the recursive definition's answers come without its exponential work.
bool WildcardMatch(std::string_view Text, std::string_view Mask) {
  const size_t N = Text.size(), M = Mask.size();
  auto OnlyStar = [&](size_t j) { return j + 1 == M && Mask[j] == '*'; };
  // Row for i = N (the empty rest of the text).
  std::vector<char> Next(M + 1), Row(M + 1);
  for (size_t j = 0; j <= M; ++j) Next[j] = j == M || OnlyStar(j);
  for (size_t i = N; i-- > 0;) {
    Row[M] = 0;  // a non-empty text against an empty mask
    for (size_t j = M; j-- > 0;) {
      if (OnlyStar(j))
        Row[j] = 1;
      else if (Mask[j] == '*')
        Row[j] = Row[j + 1] || Next[j];
      else if (Mask[j] == '?')
        Row[j] = Next[j + 1];
      else
        Row[j] = Upper(Mask[j]) == Upper(Text[i]) && Next[j + 1];
    }
    Next.swap(Row);
  }
  return Next[0];
}

bool MatchesMask(const std::string& Text, const std::string& Mask) { return WildcardMatch(Text, Mask); }

void GetSpecialFolderPath(int CSIDL, std::string& Path) { Path = platform::win32::SpecialFolderPath(CSIDL, false); }

platform::TDateTime LocalNow() { return platform::Now(); }

}  // namespace app
