/*
 * Keeps the rows of a cross-reference table and writes them as a classic section. Slot finds or
 * makes a number's place, in a vector for closely numbered rows or a map for distant ones;
 * StoreRow, AddEntry and GetEntry all go through it. A writer registers rows with AddEntry, which
 * marks the table modified, and WriteXRef then emits the numbers from first_ to size_.
 */
#include "objlib/cos/objects/XRef.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"

namespace objlib {

namespace {

// A row still at its defaults counts as no row; a free row given as 0 65535 is held.
bool IsEmpty(const TvnPDXRef::TRow& R) { return R.Offset < 0 && R.GenNum < 0 && R.InUse == 0; }

}  // namespace

TvnPDXRef::TRow* TvnPDXRef::Slot(int32_t Num, bool Create) {
  if (Num < 0) return nullptr;
  const auto N = static_cast<size_t>(Num);
  if (N < dense_.size()) return &dense_[N];
  if (!Create) {
    auto It = sparse_.find(Num);
    return It == sparse_.end() ? nullptr : &It->second;
  }
  // Dense storage only as far as the rows held can fill it; a lone number far out stays sparse.
  const size_t Bound = 2 * held_ + 4096;
  // With no rows held the bound is 4096: number 5000 goes to the map, number 10 makes the vector
  // 11 long.
  if (N >= Bound) return &sparse_[Num];
  const size_t NewSize = std::min(Bound, std::max(N + 1, dense_.size() * 2));
  dense_.resize(NewSize);
  // Rows the vector now covers must leave the map, since a lookup tries the vector first and would
  // no longer find them.
  for (auto It = sparse_.begin(); It != sparse_.end();) {
    if (static_cast<size_t>(It->first) < NewSize) {
      dense_[static_cast<size_t>(It->first)] = It->second;
      It = sparse_.erase(It);
    } else {
      ++It;
    }
  }
  return &dense_[N];
}

void TvnPDXRef::StoreRow(int32_t Num, const TRow& Row) {
  TRow* S = Slot(Num, true);
  if (S == nullptr || !IsEmpty(*S)) return;
  *S = Row;
  ++held_;
  // count_ is one past the highest number, so INT32_MAX is left out to avoid overflow.
  if (Num < INT32_MAX) count_ = std::max(count_, Num + 1);
  size_ = std::max(size_, Num);
}

void TvnPDXRef::AddEntry(int32_t ObjNum, const TvnPDXRefEntry& Entry) {
  if (ObjNum < 0 || ObjNum > ObjlibLimits().MaxObjectNumber)
    throw ExLimitReached("object number " + std::to_string(ObjNum) + " is beyond the highest allowed");
  TRow* S = Slot(ObjNum, true);
  if (IsEmpty(*S)) ++held_;
  *S = {Entry.InUse == 1 ? Entry.Offset - headerOffset_ : Entry.Offset, Entry.GenNum, Entry.InUse};
  if (ObjNum < INT32_MAX) count_ = std::max(count_, ObjNum + 1);
  modified_ = true;
}

const TvnPDXRef::TRow* TvnPDXRef::GetEntry(int32_t Index) const {
  const TRow* S = const_cast<TvnPDXRef*>(this)->Slot(Index, false);
  return S == nullptr || IsEmpty(*S) ? nullptr : S;
}

std::vector<int32_t> TvnPDXRef::GetRowNumbers() const {
  std::vector<int32_t> Out;
  Out.reserve(held_);
  for (size_t N = 0; N < dense_.size(); ++N)
    if (!IsEmpty(dense_[N])) Out.push_back(static_cast<int32_t>(N));
  for (const auto& [Num, Row] : sparse_)
    if (!IsEmpty(Row)) Out.push_back(Num);
  std::sort(Out.begin(), Out.end());
  return Out;
}

void TvnPDXRef::WriteXRef(TvnStream& Stream) {
  if (!modified_) return;
  startXRef_ = Stream.GetPos() - headerOffset_;
  AddEntry(0, TvnPDXRefEntry(0, 65535, 0));
  const int64_t Last = size_;
  std::string Out = "xref\r\n" + std::to_string(first_) + " " + std::to_string(Last + 1 - first_) + "\r\n";
  char Row[32];
  for (int64_t N = first_; N <= Last; ++N) {
    const TRow* R = GetEntry(static_cast<int32_t>(N));
    const int64_t Offset = R != nullptr ? std::max<int64_t>(R->Offset, 0) : 0;
    if (Offset > 9999999999LL) throw ExLimitReached("an object lies past the offsets a cross-reference table can hold");
    const int32_t Gen = R != nullptr ? std::clamp(R->GenNum, 0, 65535) : 0;
    const bool Used = R != nullptr && R->InUse != 0;
    // Each row takes exactly 20 bytes, line end included, because readers locate rows by
    // multiplication.
    std::snprintf(Row, sizeof Row, "%010lld %05d %c\r\n", static_cast<long long>(Offset), Gen, Used ? 'n' : 'f');
    Out += Row;
    if (Out.size() >= (1u << 20)) {
      Stream.WriteString(Out);
      Out.clear();
    }
  }
  Stream.WriteString(Out);
}

}  // namespace objlib
