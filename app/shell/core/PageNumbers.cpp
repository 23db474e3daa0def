/*
 * Turns a typed page range into a sorted list without duplicates, and holds the integer-list and
 * rounding helpers. PageRangeToList collects pages through AddInt, trims the spare room and sorts;
 * parts it cannot use are passed over without an error.
 */
#include "app/shell/core/PageNumbers.h"

#include <algorithm>
#include <cmath>

#include "app/shell/texts/TextConversions.h"

namespace app {

int32_t IndexOfInt(const std::vector<int32_t>& Array, int32_t Value) {
  for (size_t i = 0; i < Array.size(); ++i)
    if (Array[i] == Value) return int32_t(i);
  return -1;
}

// Capacity must equal the array's size on entry. Count is the part in use: the eleventh value
// finds 10 of 10 taken and grows the array to 20.
void AddInt(std::vector<int32_t>& Array, int32_t Value, int32_t& Count, int32_t& Capacity) {
  if (Count >= Capacity) {
    Capacity += 10;
    Array.resize(size_t(Capacity));
  }
  Array[size_t(Count)] = Value;
  ++Count;
}

void SortInts(std::vector<int32_t>& Array, int32_t Low, int32_t High) {
  // High is inclusive. An empty list arrives as 0 to -1 and returns here.
  if (Low < 0 || High >= int32_t(Array.size()) || Low >= High) return;
  std::sort(Array.begin() + Low, Array.begin() + High + 1);
}

void PageRangeToList(const std::string& Text, int32_t PageCount, std::vector<int32_t>& Pages) {
  std::string S;
  for (char C : Text)
    if (C != ' ') S += C;
  S = Trim(S);
  std::vector<int32_t> Array(10);
  int32_t Count = 0, Capacity = 10;
  // Pages are 1 to PageCount; a table of those taken answers what IndexOfInt would, in constant time.
  std::vector<bool> Taken(size_t(std::max(PageCount, 0)) + 1);
  // Page must lie within 1 to PageCount, as it indexes the table directly; the callers check this
  // first.
  auto Add = [&](int32_t Page) {
    if (!Taken[size_t(Page)]) {
      Taken[size_t(Page)] = true;
      AddInt(Array, Page, Count, Capacity);
    }
  };
  auto Split = [](const std::string& T, char Sep) {
    std::vector<std::string> Parts;
    if (T.empty()) return Parts;
    size_t P = 0;
    for (;;) {
      const size_t Q = T.find(Sep, P);
      Parts.push_back(T.substr(P, Q == std::string::npos ? std::string::npos : Q - P));
      if (Q == std::string::npos) break;
      P = Q + 1;
    }
    return Parts;
  };
  for (const std::string& RawItem : Split(S, ',')) {
    const std::vector<std::string> Parts = Split(Trim(RawItem), '-');
    if (Parts.empty()) continue;
    int32_t Start;
    // An item is dropped when its first part is no page of the document, so "-5" adds nothing.
    if (!TryStrToInt(Parts[0], Start) || Start < 1 || Start > PageCount) continue;
    if (Parts.size() == 1) {
      Add(Start);
      continue;
    }
    int32_t End;
    // An end that is no number means the last page: with 10 pages, "9-" adds 9 and 10. The last
    // part counts, so "1-2-8" runs from 1 to 8, and "5-3" adds nothing.
    if (!TryStrToInt(Parts.back(), End)) End = PageCount;
    End = std::min(End, PageCount);
    for (int32_t P = Start; P <= End; ++P) Add(P);
  }
  Array.resize(size_t(Count));
  SortInts(Array, 0, Count - 1);
  Pages = std::move(Array);
}

double ScaleToPage(int32_t Pixels) { return Pixels * 0.24; }

// For values from zero up, halves go up: 2.5 becomes 6 / 2 = 3, while 2.4 gives 5.8, cut to 5, and
// 5 / 2 = 2.
int32_t RoundHalfUp(double Value) { return int32_t(std::trunc(2 * Value + 1)) / 2; }

}  // namespace app
