/*
 * Keeps cross-reference rows in a vector indexed by object number, so they can be filled in any
 * order and rows not yet filled read as free.
 */
#include "objlib/cos/XRef.h"

#include <algorithm>
#include <string>

#include "objlib/cos/Exceptions.h"
#include "objlib/cos/ObjlibLimits.h"

namespace objlib {

void TvnPDXRef::AddEntry(int32_t ObjNum, const TvnPDXRefEntry& Entry) {
  if (ObjNum < 0 || ObjNum > ObjlibLimits().MaxObjectNumber)
    throw ExLimitReached("object number " + std::to_string(ObjNum) + " is beyond the highest allowed");
  // Growing to at least double keeps rising numbers from resizing each time; number 5 in an empty
  // table makes 1029 rows.
  if (static_cast<size_t>(ObjNum) >= rows_.size())
    rows_.resize(std::max<size_t>(static_cast<size_t>(ObjNum) + 1024, rows_.size() * 2));
  rows_[static_cast<size_t>(ObjNum)] = {Entry.Offset, Entry.GenNum, Entry.InUse};
  modified_ = true;
}

void TvnPDXRef::EnsureEntries(int32_t Count) {
  if (Count > 0 && static_cast<size_t>(Count) > rows_.size()) rows_.resize(static_cast<size_t>(Count));
}

// The pointer goes stale once AddEntry or EnsureEntries grows the rows.
const TvnPDXRef::TRow* TvnPDXRef::GetEntry(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= rows_.size()) return nullptr;
  return &rows_[static_cast<size_t>(Index)];
}

}  // namespace objlib
