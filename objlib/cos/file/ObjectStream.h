// The objects of one object stream, parsed once from its decoded data. The stream is decoded within
// the object-stream limit, its count of objects is believed only as far as the header window can
// hold that many pairs, and its objects are read without streams or decryption (the stream as a
// whole was decrypted).
#pragma once

#include <cstdint>
#include <vector>

#include "objlib/cos/objects/Objects.h"

namespace objlib {

class TvnPDObjectResolver;

class TvnObjectStream : public TvnObject {
 public:
  // Reads object stream StreamNum from StreamObj, the object the table fetched for that number,
  // noting what it cannot read in Doc's diagnostics; empty when it cannot be read (then every
  // GetObject is an error object).
  TvnObjectStream(TvnPDObjectPtr StreamObj, TvnPDObjectResolver* Doc, int32_t AStreamNum);

  // A copy of object Index when it carries number ObjNum; otherwise a new error object.
  TvnPDObjectPtr GetObject(int32_t Index, int32_t ObjNum) const;
  // Object Index itself, handed over (null once taken); its number in ObjNum.
  TvnPDObjectPtr Take(int32_t Index, int32_t& ObjNum);
  int32_t GetStreamNum() const { return streamNum_; }
  int32_t GetObjNum(int32_t Index) const { return objNums_[static_cast<size_t>(Index)]; }
  // Whether GetObject gives object ObjNum (not taken, found at Index or by its number).
  bool Holds(int32_t Index, int32_t ObjNum) const;
  int32_t GetCount() const { return static_cast<int32_t>(objects_.size()); }

 private:
  void Read(TvnPDObjectPtr Obj, TvnPDObjectResolver* Doc);
  // Index of object ObjNum: Index when it carries that number, else found by number; -1 when absent.
  int32_t Find(int32_t Index, int32_t ObjNum) const;

  int32_t streamNum_;
  TvnPDBaseObjects objects_;
  std::vector<int32_t> objNums_;
};

}  // namespace objlib
