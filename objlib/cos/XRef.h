// The cross-reference table as objects fill it while they are written: each indirect object takes
// the next number (Size + 1) and registers where its header starts. Offsets are 64-bit.
#pragma once

#include <cstdint>
#include <vector>

#include "objlib/cos/Root.h"

namespace objlib {

// One row: type 0 free, 1 in use at Offset, 2 inside object stream Offset at index GenNum.
class TvnPDXRefEntry : public TvnObject {
 public:
  TvnPDXRefEntry() = default;
  TvnPDXRefEntry(int64_t AOffset, int32_t AGenNum, uint8_t AInUse) : Offset(AOffset), GenNum(AGenNum), InUse(AInUse) {}
  int64_t GetOffset() const { return Offset; }
  void SetOffset(int64_t Value) { Offset = Value; }
  int32_t GetGenNum() const { return GenNum; }
  void SetGenNum(int32_t Value) { GenNum = Value; }
  uint8_t GetInUse() const { return InUse; }
  void SetInUse(uint8_t Value) { InUse = Value; }

  int64_t Offset = -1;
  int32_t GenNum = -1;
  uint8_t InUse = 0;
};

class TvnPDXRef : public TvnObject {
 public:
  struct TRow {
    int64_t Offset = -1;
    int32_t GenNum = -1;
    uint8_t InUse = 0;
  };

  int32_t GetSize() const { return size_; }
  void SetSize(int32_t Value) { size_ = Value; }
  int32_t GetFirst() const { return first_; }
  void SetFirst(int32_t Value) { first_ = Value; }
  int64_t GetStartXRef() const { return startXRef_; }
  void SetStartXRef(int64_t Value) { startXRef_ = Value; }
  bool IsModified() const { return modified_; }

  // Copies the entry into row ObjNum, growing the rows when it lies past their end; raises
  // ExLimitReached for a number outside 0..MaxObjectNumber.
  void AddEntry(int32_t ObjNum, const TvnPDXRefEntry& Entry);
  void EnsureEntries(int32_t Count);
  int32_t GetEntryCount() const { return static_cast<int32_t>(rows_.size()); }
  // Null outside the rows.
  const TRow* GetEntry(int32_t Index) const;

 private:
  std::vector<TRow> rows_;
  int32_t size_ = 0;
  int32_t first_ = 0;
  int64_t startXRef_ = 0;
  bool modified_ = false;
};

}  // namespace objlib
