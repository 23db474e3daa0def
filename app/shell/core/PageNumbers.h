// Page numbers and lengths: a page range as the user types it ("1,3-5,9-") made a sorted list of page
// numbers, the small integer-list routines it uses, and screen pixels as page units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

int32_t IndexOfInt(const std::vector<int32_t>& Array, int32_t Value);
void AddInt(std::vector<int32_t>& Array, int32_t Value, int32_t& Count, int32_t& Capacity);
void SortInts(std::vector<int32_t>& Array, int32_t Low, int32_t High);
void PageRangeToList(const std::string& Text, int32_t PageCount, std::vector<int32_t>& Pages);
double ScaleToPage(int32_t Pixels);
int32_t RoundHalfUp(double Value);

}  // namespace app
