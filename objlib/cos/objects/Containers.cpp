#include "objlib/cos/objects/Containers.h"

#include <algorithm>

#include "objlib/cos/objects/ObjectResolver.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/cos/objects/TextRoutines.h"

namespace objlib {

namespace {

unsigned char FoldCase(unsigned char C) { return C >= 'a' && C <= 'z' ? static_cast<unsigned char>(C - 32) : C; }

TvnPDBaseObject* ResolveThrough(TvnPDObjectResolver* Doc, TvnPDBaseObject* V) {
  if (V == nullptr || !V->IsRef() || Doc == nullptr) return V;
  return Doc->FetchObject(V->ObjNum);
}

}  // namespace

int CompareKeys(std::string_view A, std::string_view B) {
  const size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    const unsigned char X = FoldCase(static_cast<unsigned char>(A[I]));
    const unsigned char Y = FoldCase(static_cast<unsigned char>(B[I]));
    if (X != Y) return X < Y ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

TvnPDObjectPtr CopyForAssign(const TvnPDBaseObject& Source, TvnPDObjectResolver* Doc) {
  TvnPDObjectPtr Copy;
  switch (Source.GetObjectKind()) {
    case TvnPDObjectKind::Boolean:
      Copy = std::make_unique<TvnPDBoolean>(false);
      break;
    case TvnPDObjectKind::Integer:
      Copy = std::make_unique<TvnPDInteger>(0);
      break;
    case TvnPDObjectKind::Real:
      Copy = std::make_unique<TvnPDReal>(0.0);
      break;
    case TvnPDObjectKind::String:
      Copy = std::make_unique<TvnPDString>(std::string(), false);
      break;
    case TvnPDObjectKind::Name:
      Copy = std::make_unique<TvnPDName>(std::string_view());
      break;
    case TvnPDObjectKind::Array:
      Copy = std::make_unique<TvnPDArray>(Doc);
      break;
    case TvnPDObjectKind::Dictionary:
      Copy = std::make_unique<TvnPDDictionary>(Doc);
      break;
    case TvnPDObjectKind::Stream:
      Copy = TvnPDStream::CreateEmpty(Doc);
      break;
    case TvnPDObjectKind::IndirectRef:
      Copy = std::make_unique<TvnPDIndirectRef>(-1, -1);
      break;
    default:
      // Nulls, and what only the parser makes (commands, end of file, errors), copy as nulls.
      return std::make_unique<TvnPDNull>();
  }
  Copy->Assign(Source);
  return Copy;
}

// Defined with the dictionary it looks into, so that the base class needs nothing of it.
bool TvnPDBaseObject::IsDictOfType(std::string_view TypeName) const {
  return IsDict() && const_cast<TvnPDDictionary*>(static_cast<const TvnPDDictionary*>(this))->IsOfType(TypeName);
}

// ---- TvnPDString ----

std::unique_ptr<TvnPDString> TvnPDString::CreateUnicode(std::string_view Text) {
  return std::make_unique<TvnPDString>(TextToUTF16HexStr(Text), true);
}

std::string TvnPDString::GetValue() const { return isHex_ ? HexStrToText(value_) : value_; }

TvnPDObjectPtr TvnPDString::Clone() const {
  auto Copy = std::make_unique<TvnPDString>(value_, isHex_, ObjNum, GenNum);
  Copy->Modified = Modified;
  Copy->Written = Written;
  return Copy;
}

void TvnPDString::Assign(const TvnPDBaseObject& Source) {
  TvnPDBaseObject::Assign(Source);
  if (!Source.IsString()) return;
  const auto& S = static_cast<const TvnPDString&>(Source);
  value_ = S.value_;
  isHex_ = S.isHex_;
}

void TvnPDString::AppendValue(std::string& Out) const {
  if (isHex_) {
    Out += '<';
    Out += value_;
    Out += '>';
    return;
  }
  Out += '(';
  for (char C : value_) {
    switch (C) {
      case '(':
        Out += "\\(";
        break;
      case ')':
        Out += "\\)";
        break;
      case '\\':
        Out += "\\\\";
        break;
      case '\r':
        Out += "\\r";
        break;
      case '\b':
        Out += "\\b";
        break;
      case '\t':
        Out += "\\t";
        break;
      case '\n':
        Out += "\\n";
        break;
      case '\f':
        Out += "\\f";
        break;
      default:
        Out += C;
    }
  }
  Out += ')';
}

// ---- TvnPDArray ----

TvnPDArray::TvnPDArray(TvnPDObjectResolver* Doc, int32_t AObjNum, int32_t AGenNum)
    : TvnPDBaseObject(TvnPDObjectKind::Array, AObjNum, AGenNum), array_(new TvnArray) {
  array_->Doc = Doc;
}

TvnPDArray::~TvnPDArray() {
  if (--array_->RefCount == 0) delete array_;
}

TvnPDBaseObject* TvnPDArray::GetRaw(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return array_->Items[static_cast<size_t>(Index)].get();
}

TvnPDBaseObject* TvnPDArray::Get(int32_t Index) const { return ResolveThrough(array_->Doc, GetRaw(Index)); }

TvnPDObjectPtr TvnPDArray::GetCopy(int32_t Index) const {
  TvnPDBaseObject* V = Get(Index);
  return V != nullptr ? V->Clone() : std::make_unique<TvnPDNull>();
}

void TvnPDArray::Add(TvnPDObjectPtr Obj) {
  if (Obj) array_->Items.push_back(std::move(Obj));
  Modified = true;
}

void TvnPDArray::Insert(TvnPDObjectPtr Obj, int32_t Index) {
  Modified = true;
  if (!Obj) return;
  const auto At = std::clamp<int32_t>(Index, 0, GetCount());
  array_->Items.insert(array_->Items.begin() + At, std::move(Obj));
}

void TvnPDArray::Delete(int32_t Index) {
  Modified = true;
  if (Index < 0 || Index >= GetCount()) return;
  array_->Items.erase(array_->Items.begin() + Index);
}

TvnPDObjectPtr TvnPDArray::Clone() const {
  auto Copy = std::make_unique<TvnPDArray>(nullptr, ObjNum, GenNum);
  delete Copy->array_;
  Copy->array_ = array_;
  ++array_->RefCount;
  Copy->Modified = Modified;
  return Copy;
}

void TvnPDArray::Assign(const TvnPDBaseObject& Source) {
  TvnPDBaseObject::Assign(Source);
  if (!Source.IsArray() || &Source == this) return;
  const auto& A = static_cast<const TvnPDArray&>(Source);
  const int32_t N = A.GetCount();  // the source may share this container: copy only what it held
  for (int32_t I = 0; I < N; ++I) Add(CopyForAssign(*A.GetRaw(I), GetDoc()));
}

// ---- TvnPDDictionary ----

std::string TvnPDDictionary::GetKey(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return std::string();
  return keys_[static_cast<size_t>(Index)].Key;
}

void TvnPDDictionary::Sort() {
  if (sorted_) return;
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const TvnDictEntry& A, const TvnDictEntry& B) { return CompareKeys(A.Key, B.Key) < 0; });
  sorted_ = true;
}

std::vector<TvnDictEntry>::iterator TvnPDDictionary::Find(std::string_view Key) {
  Sort();
  auto It = std::lower_bound(keys_.begin(), keys_.end(), Key,
                             [](const TvnDictEntry& E, std::string_view K) { return CompareKeys(E.Key, K) < 0; });
  if (It != keys_.end() && CompareKeys(It->Key, Key) != 0) return keys_.end();
  return It;
}

TvnPDBaseObject* TvnPDDictionary::LookupRaw(std::string_view Key) {
  auto It = Find(Key);
  return It == keys_.end() ? nullptr : It->Value.get();
}

TvnPDBaseObject* TvnPDDictionary::Lookup(std::string_view Key) { return ResolveThrough(doc_, LookupRaw(Key)); }

TvnPDObjectPtr TvnPDDictionary::LookupCopy(std::string_view Key) {
  TvnPDBaseObject* V = Lookup(Key);
  return V != nullptr ? V->Clone() : std::make_unique<TvnPDNull>();
}

TvnPDBaseObject* TvnPDDictionary::GetRawAt(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return keys_[static_cast<size_t>(Index)].Value.get();
}

TvnPDBaseObject* TvnPDDictionary::GetValueAt(int32_t Index) const { return ResolveThrough(doc_, GetRawAt(Index)); }

bool TvnPDDictionary::Add(std::string_view Key, TvnPDObjectPtr Value) {
  if (!Value) return false;
  Modified = true;
  if (!sorted_) {
    keys_.push_back({std::string(Key), std::move(Value)});
    return true;
  }
  auto It = std::lower_bound(keys_.begin(), keys_.end(), Key,
                             [](const TvnDictEntry& E, std::string_view K) { return CompareKeys(E.Key, K) < 0; });
  if (It != keys_.end() && CompareKeys(It->Key, Key) == 0) return false;  // Value goes with this scope
  keys_.insert(It, {std::string(Key), std::move(Value)});
  return true;
}

bool TvnPDDictionary::AddByName(const TvnPDBaseObject& Name, TvnPDObjectPtr Value) {
  Modified = true;
  if (!Name.IsName()) return false;
  return Add(static_cast<const TvnPDName&>(Name).GetValue(), std::move(Value));
}

void TvnPDDictionary::Remove(std::string_view Key) {
  auto It = Find(Key);
  if (It == keys_.end()) return;
  // Every entry of the key goes (a file's dictionary may hold one twice), so SetValue replaces.
  auto End = It;
  while (End != keys_.end() && CompareKeys(End->Key, Key) == 0) ++End;
  keys_.erase(It, End);
  Modified = true;
}

void TvnPDDictionary::SetValue(std::string_view Key, TvnPDObjectPtr Value) {
  Remove(Key);
  Add(Key, std::move(Value));
  Modified = true;
}

bool TvnPDDictionary::IsOfType(std::string_view TypeName) {
  TvnPDBaseObject* T = LookupRaw("Type");
  if (T == nullptr) T = LookupRaw("Types");
  return T != nullptr && T->IsName() && static_cast<TvnPDName*>(T)->GetValue() == TypeName;
}

TvnPDObjectPtr TvnPDDictionary::Clone() const {
  auto Copy = std::make_unique<TvnPDDictionary>(doc_, ObjNum, GenNum);
  Copy->keys_.reserve(keys_.size());
  for (const TvnDictEntry& E : keys_) Copy->keys_.push_back({E.Key, E.Value->Clone()});
  Copy->Sort();
  Copy->Modified = true;
  return Copy;
}

void TvnPDDictionary::Assign(const TvnPDBaseObject& Source) {
  TvnPDBaseObject::Assign(Source);
  if (!Source.IsDict() || &Source == this) return;
  for (const TvnDictEntry& E : static_cast<const TvnPDDictionary&>(Source).keys_)
    Add(E.Key, CopyForAssign(*E.Value, doc_));
}

}  // namespace objlib
