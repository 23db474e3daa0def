// Page-range texts of the document component: items separated by commas or white space, each in
// double quotes or not, each a page number or "first-last" (first missing: 1; last missing: the
// page count). An empty text is every page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace objlib {

// The list the ranges expand to, 1-based, in the order written (ranges ascending, repeats kept).
// Raises EInvalidPageError "Invalid page range (%s)" for an item that is no number or range (with
// the whole text) or a range outside 1..PageCount or backwards (with the item), "Invalid page number
// (%d)" for a number outside 1..PageCount, and ExLimitReached for a list longer than
// kMaxPageRangeEntries. Numbers take the run time's syntax ("$" hexadecimal included).
void ExpandPageRange(const std::string& Range, int32_t PageCount, std::vector<int32_t>& Pages);

// A text of a few kilobytes may name a big document's pages many times over; the list stays below
// this (64 MiB of page numbers).
constexpr size_t kMaxPageRangeEntries = size_t(1) << 24;

}  // namespace objlib
