// Strings, arrays and dictionaries. Arrays and dictionaries know their document, so lookups resolve
// indirect references through it; they own their values. Array clones share one element container
// (counted); a dictionary clone copies its values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "objlib/cos/objects/Objects.h"

namespace objlib {

class TvnPDString final : public TvnPDScalar {
 public:
  // Literal strings hold their bytes (escapes decoded); hexadecimal ones the digits as read.
  TvnPDString(std::string AValue, bool AIsHex, int32_t AObjNum = -1, int32_t AGenNum = -1)
      : TvnPDScalar(TvnPDObjectKind::String, AObjNum, AGenNum), value_(std::move(AValue)), isHex_(AIsHex) {}
  // A hexadecimal string "FEFF" + each byte of Text as a UTF-16 unit.
  static std::unique_ptr<TvnPDString> CreateUnicode(std::string_view Text);

  // The bytes: a hexadecimal string's digits decoded.
  std::string GetValue() const;
  const std::string& GetRawValue() const { return value_; }
  // Leaves the hex flag and Modified as they are.
  void SetValue(std::string Text) { value_ = std::move(Text); }
  bool IsHex() const { return isHex_; }
  TvnPDObjectPtr Clone() const override;
  TvnPDObjectPtr CreateEmptyOfKind(TvnPDObjectResolver*) const override {
    return std::make_unique<TvnPDString>(std::string(), false);
  }
  void Assign(const TvnPDBaseObject& Source) override;
  void AppendValue(std::string& Out) const override;

 private:
  std::string value_;
  bool isHex_;
};

// The element container arrays and their clones share.
struct TvnArray {
  TvnPDObjectResolver* Doc = nullptr;
  TvnPDBaseObjects Items;
  int32_t RefCount = 1;
};

class TvnPDArray final : public TvnPDBaseObject {
 public:
  explicit TvnPDArray(TvnPDObjectResolver* Doc, int32_t AObjNum = -1, int32_t AGenNum = -1);
  ~TvnPDArray() override;
  TvnPDArray(const TvnPDArray&) = delete;
  TvnPDArray& operator=(const TvnPDArray&) = delete;

  int32_t GetCount() const { return static_cast<int32_t>(array_->Items.size()); }
  // The element, a reference resolved through the document; null outside the bounds.
  TvnPDBaseObject* Get(int32_t Index) const;
  TvnPDBaseObject* GetRaw(int32_t Index) const;
  // A clone of Get(Index), or a new null.
  TvnPDObjectPtr GetCopy(int32_t Index) const;
  void Add(TvnPDObjectPtr Obj);
  void Insert(TvnPDObjectPtr Obj, int32_t Index);
  // Gives back the room growth left past the last element (a parsed array is seldom added to).
  void Compact() { array_->Items.shrink_to_fit(); }
  // Frees the element; nothing outside the bounds (Modified is set either way).
  void Delete(int32_t Index);
  TvnPDObjectResolver* GetDoc() const { return array_->Doc; }
  // Shares the element container.
  TvnPDObjectPtr Clone() const override;
  TvnPDObjectPtr CreateEmptyOfKind(TvnPDObjectResolver* Doc) const override {
    return std::make_unique<TvnPDArray>(Doc);
  }
  // Numbers, then a copy of each source element appended.
  void Assign(const TvnPDBaseObject& Source) override;
  int64_t WriteTo(TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef) override;

 private:
  TvnArray* array_;
};

struct TvnDictEntry {
  std::string Key;  // without the slash
  TvnPDObjectPtr Value;
};

class TvnPDDictionary final : public TvnPDBaseObject {
 public:
  explicit TvnPDDictionary(TvnPDObjectResolver* ADoc, int32_t AObjNum = -1, int32_t AGenNum = -1)
      : TvnPDBaseObject(TvnPDObjectKind::Dictionary, AObjNum, AGenNum), doc_(ADoc) {
    Modified = true;
  }
  TvnPDDictionary(const TvnPDDictionary&) = delete;
  TvnPDDictionary& operator=(const TvnPDDictionary&) = delete;

  int32_t GetCount() const { return static_cast<int32_t>(keys_.size()); }
  // Empty outside the bounds.
  std::string GetKey(int32_t Index) const;
  // The value, a reference resolved through the document; null when missing.
  TvnPDBaseObject* Lookup(std::string_view Key);
  TvnPDBaseObject* LookupRaw(std::string_view Key);
  TvnPDObjectPtr LookupCopy(std::string_view Key);
  TvnPDBaseObject* GetValueAt(int32_t Index) const;
  TvnPDBaseObject* GetRawAt(int32_t Index) const;
  // Appends until the first search; afterwards inserts in key order and refuses a key already
  // present (the value is then freed): false when refused.
  bool Add(std::string_view Key, TvnPDObjectPtr Value);
  bool AddByName(const TvnPDBaseObject& Name, TvnPDObjectPtr Value);
  // Frees the value and removes the entry (every one of the key); nothing when the key is missing.
  void Remove(std::string_view Key);
  void SetValue(std::string_view Key, TvnPDObjectPtr Value);
  // Gives back the room growth left past the last entry (a parsed dictionary is seldom added to).
  void Compact() { keys_.shrink_to_fit(); }
  // The raw Type (or, without one, Types) is the name TypeName.
  bool IsOfType(std::string_view TypeName);
  TvnPDObjectResolver* GetDoc() const { return doc_; }
  void SetDoc(TvnPDObjectResolver* ADoc) { doc_ = ADoc; }
  const std::vector<TvnDictEntry>& Entries() const { return keys_; }
  // A new dictionary with a clone of every value, its keys sorted.
  TvnPDObjectPtr Clone() const override;
  TvnPDObjectPtr CreateEmptyOfKind(TvnPDObjectResolver* Doc) const override {
    return std::make_unique<TvnPDDictionary>(Doc);
  }
  // Numbers, then a copy of each source entry added; existing entries stay.
  void Assign(const TvnPDBaseObject& Source) override;
  int64_t WriteTo(TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef) override;

 private:
  void Sort();
  // The first entry of Key in the sorted list, or its end.
  std::vector<TvnDictEntry>::iterator Find(std::string_view Key);

  TvnPDObjectResolver* doc_;
  std::vector<TvnDictEntry> keys_;
  bool sorted_ = false;
};

// Key comparison: letter case does not count ("Type" and "type" are one key).
int CompareKeys(std::string_view A, std::string_view B);

// A new object holding a deep copy of Source for a container of Doc (see Assign): null, command,
// end-of-file and error values become nulls.
TvnPDObjectPtr CopyForAssign(const TvnPDBaseObject& Source, TvnPDObjectResolver* Doc);
// The same copy made to stand directly inside another object of Doc: it holds no object number,
// whatever number Source has.
TvnPDObjectPtr DirectCopy(const TvnPDBaseObject& Source, TvnPDObjectResolver* Doc);

}  // namespace objlib
