/*
 * Implements string, array and dictionary objects, and the walk that writes an object together
 * with what it refers to. A lookup first finds the raw value, then resolves a reference through
 * the container's document. A dictionary takes entries unsorted until the first search sorts it,
 * and stays sorted from then on. The writer keeps a stack of frames, one for each composite object
 * in progress, and writes an object's own text after its references have been visited. Two flags
 * carry state between these steps: Modified decides what an only-modified write puts out, and
 * Written keeps Visit from entering an object again.
 */
#include "objlib/cos/objects/Containers.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjectResolver.h"
#include "objlib/cos/objects/ObjectWriter.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "pdfbase/codecs/AsciiHex.h"

namespace objlib {

namespace {

// Folds ASCII letters only: 'e' (101) becomes 'E' (69), while bytes from 128 up stay as they are.
// Unsigned bytes keep those high values sorting after the letters.
unsigned char FoldCase(unsigned char C) { return C >= 'a' && C <= 'z' ? static_cast<unsigned char>(C - 32) : C; }

TvnPDBaseObject* ResolveThrough(TvnPDObjectResolver* Doc, TvnPDBaseObject* V) {
  // Without a document the reference itself comes back, so callers of Get and Lookup may still
  // receive an unresolved reference.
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
  // With a common prefix the shorter key sorts first: "Type" against "types" agrees on four
  // letters, then 4 < 5 gives -1. Sort, Find and Add must share this one order, or the binary
  // searches miss keys.
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

TvnPDObjectPtr CopyForAssign(const TvnPDBaseObject& Source, TvnPDObjectResolver* Doc) {
  // The new object is empty and belongs to Doc; the Assign of its kind then fills it. For arrays
  // and dictionaries Assign comes back here for each element, which makes the copy deep, whereas
  // TvnPDArray::Clone shares its elements.
  TvnPDObjectPtr Copy = Source.CreateEmptyOfKind(Doc);
  // Nulls, and what only the parser makes (commands, end of file, errors), copy as nulls.
  if (!Copy) return std::make_unique<TvnPDNull>();
  Copy->Assign(Source);
  return Copy;
}

TvnPDObjectPtr DirectCopy(const TvnPDBaseObject& Source, TvnPDObjectResolver* Doc) {
  TvnPDObjectPtr Copy = CopyForAssign(Source, Doc);
  // Cleared after the copy, because Assign takes over the source's numbers. -1 is the
  // constructors' default for an object without a number.
  Copy->ObjNum = -1;
  Copy->GenNum = -1;
  return Copy;
}

// Defined with the dictionary it looks into, so that the base class needs nothing of it.
bool TvnPDBaseObject::IsDictOfType(std::string_view TypeName) const {
  // The cast drops const because the search behind IsOfType may sort the entries on first use; the
  // set of entries does not change.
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
  // A source of another kind goes no further than the base Assign; the text and the hex flag stay.
  if (!Source.IsString()) return;
  const auto& S = static_cast<const TvnPDString&>(Source);
  value_ = S.value_;
  isHex_ = S.isHex_;
}

// Digits go out as stored, while literal bytes are escaped so that reading the text gives the same
// bytes back: the value a(b is written as (a\(b). A raw carriage return needs its escape because
// PDF readers take an unescaped line end inside a literal string as a line feed.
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
  // The last array to let go frees the container and its elements; until then the clones keep it
  // alive.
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
  // Add and Insert both drop null pointers, so Assign and the writer can dereference GetRaw for an
  // index within the bounds without a test.
  if (Obj) array_->Items.push_back(std::move(Obj));
  Modified = true;
}

void TvnPDArray::Insert(TvnPDObjectPtr Obj, int32_t Index) {
  Modified = true;
  if (!Obj) return;
  // An index outside the bounds moves to the nearer end: with three elements, 9 appends and -1
  // inserts at the front.
  const auto At = std::clamp<int32_t>(Index, 0, GetCount());
  array_->Items.insert(array_->Items.begin() + At, std::move(Obj));
}

void TvnPDArray::Delete(int32_t Index) {
  Modified = true;
  if (Index < 0 || Index >= GetCount()) return;
  array_->Items.erase(array_->Items.begin() + Index);
}

TvnPDObjectPtr TvnPDArray::Clone() const {
  // The constructor makes a container of its own, which is freed at once and replaced by the
  // shared one, raising its count from 1 to 2 for a first clone. Adding or deleting through either
  // array then shows in both, but each keeps its own Modified flag.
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
  // An index is a position in the current order, which the first search may change: after adding
  // Type and then Kids, index 0 is Type, but Kids once a lookup has sorted the entries.
  if (Index < 0 || Index >= GetCount()) return std::string();
  return keys_[static_cast<size_t>(Index)].Key;
}

void TvnPDDictionary::Sort() {
  if (sorted_) return;
  // Stable, so that entries with equal keys keep the order they were added in, and Find, which
  // stops at the first of them, returns the earliest.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const TvnDictEntry& A, const TvnDictEntry& B) { return CompareKeys(A.Key, B.Key) < 0; });
  sorted_ = true;
}

std::vector<TvnDictEntry>::iterator TvnPDDictionary::Find(std::string_view Key) {
  Sort();
  auto It = std::lower_bound(keys_.begin(), keys_.end(), Key,
                             [](const TvnDictEntry& E, std::string_view K) { return CompareKeys(E.Key, K) < 0; });
  // lower_bound stops at the first key not below the wanted one, which may be a different key;
  // that counts as missing.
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
  // Before the first search nothing is compared, so a duplicate key is accepted here and true is
  // returned.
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
  // Value is freed when Name is not a name object, though Modified has already been set.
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
  // Remove has to come first: it leaves the list sorted, and Add then refuses a key still present.
  // Key must not view the stored key of an entry, since that text is freed before Add reads it. A
  // null Value simply removes the key.
  Remove(Key);
  Add(Key, std::move(Value));
  Modified = true;
}

bool TvnPDDictionary::IsOfType(std::string_view TypeName) {
  // The raw value is tested, so a Type held through a reference does not match. The key is found
  // in any letter case, but the name itself must match exactly.
  TvnPDBaseObject* T = LookupRaw("Type");
  if (T == nullptr) T = LookupRaw("Types");
  return T != nullptr && T->IsName() && static_cast<TvnPDName*>(T)->GetValue() == TypeName;
}

TvnPDObjectPtr TvnPDDictionary::Clone() const {
  auto Copy = std::make_unique<TvnPDDictionary>(doc_, ObjNum, GenNum);
  Copy->keys_.reserve(keys_.size());
  for (const TvnDictEntry& E : keys_) Copy->keys_.push_back({E.Key, E.Value->Clone()});
  // Done on the copy because this const method leaves the source in its own order.
  Copy->Sort();
  Copy->Modified = true;
  return Copy;
}

void TvnPDDictionary::Assign(const TvnPDBaseObject& Source) {
  TvnPDBaseObject::Assign(Source);
  if (!Source.IsDict() || &Source == this) return;
  // Where a key exists on both sides the existing entry wins lookups: a sorted dictionary refuses
  // the new one, an unsorted one appends it behind and the stable sort keeps it there.
  for (const TvnDictEntry& E : static_cast<const TvnPDDictionary&>(Source).keys_)
    Add(E.Key, CopyForAssign(*E.Value, doc_));
}

// ---- The tree writer ----
// It sits here, with the containers whose WriteTo it is, and knows the stream object only through
// the base's DictForWrite and DataForWrite, so that the stream's unit stays above this one.

namespace {

bool IsComposite(const TvnPDBaseObject& Obj) { return Obj.IsArray() || Obj.IsDict() || Obj.IsStream(); }

// A stream belongs to the document of its dictionary (given one of its own when it has none).
TvnPDObjectResolver* DocOf(TvnPDBaseObject& Obj) {
  if (Obj.IsArray()) return static_cast<const TvnPDArray&>(Obj).GetDoc();
  if (Obj.IsDict()) return static_cast<const TvnPDDictionary&>(Obj).GetDoc();
  if (Obj.IsStream()) return Obj.DictForWrite()->GetDoc();
  return nullptr;
}

// The numbers of every reference in Obj (a stream: in its dictionary) and in the direct arrays and
// dictionaries inside it, in the order they stand.
void CollectRefs(TvnPDBaseObject& Obj, std::vector<int32_t>& Out) {
  const TvnPDBaseObject* Top = Obj.IsStream() ? Obj.DictForWrite() : &Obj;
  // An explicit stack of container and next index replaces recursion. An array holding reference
  // 5, an inner array with reference 7, then reference 9 yields 5, 7, 9.
  std::vector<std::pair<const TvnPDBaseObject*, int32_t>> Open{{Top, 0}};
  while (!Open.empty()) {
    auto& [C, I] = Open.back();
    const TvnPDBaseObject* V = nullptr;
    if (C->IsArray()) {
      V = static_cast<const TvnPDArray*>(C)->GetRaw(I);
    } else {
      V = static_cast<const TvnPDDictionary*>(C)->GetRawAt(I);
    }
    if (V == nullptr) {
      Open.pop_back();
      continue;
    }
    ++I;
    if (V->IsRef()) {
      Out.push_back(V->ObjNum);
    } else if (V->IsArray() || V->IsDict()) {
      Open.emplace_back(V, 0);
    }
  }
}

// One composite object being written. The range Begin to End is its share of the pending list,
// Next the reference to visit next, and OldNum the number to restore if the object turns out not
// to need writing.
struct TFrame {
  TvnPDBaseObject* Obj;
  TvnPDObjectResolver* Doc;
  int32_t OldNum;
  bool Indirect;
  size_t Begin, Next, End;  // Obj's referenced numbers in the shared pending list
};

// Walks depth first without recursing along references, so a long chain of objects costs frames on
// the heap and not call stack. The pending list grows and shrinks with the frames: the innermost
// frame's numbers are always at its end.
class TTreeWriter {
 public:
  TTreeWriter(TvnStream& AStream, bool AOnlyModified, TvnPDXRef* AXRef)
      : stream_(AStream), onlyModified_(AOnlyModified), xref_(AXRef) {}

  int64_t Run(TvnPDBaseObject& Root) {
    Enter(Root);
    int64_t RootBytes = 0;
    while (!frames_.empty()) {
      TFrame& F = frames_.back();
      if (F.Next < F.End) {
        // Next is advanced before Visit runs, because Visit may push a frame and so move F.
        Visit(pending_[F.Next++]);
        continue;
      }
      // Copied, since pop_back destroys the frame that Finish still needs.
      const TFrame Done = F;
      frames_.pop_back();
      pending_.resize(Done.Begin);
      const int64_t Bytes = Finish(Done);
      if (frames_.empty()) {
        RootBytes = Bytes;
      } else if (Done.Obj->Modified) {
        // The change spreads upwards, so an only-modified write also puts out the objects that
        // lead to a modified one. The returned count covers the root's own text, not that of its
        // children.
        MarkModified(frames_.back());
      }
    }
    return RootBytes;
  }

 private:
  void Enter(TvnPDBaseObject& Obj) {
    // OldNum is read before a new number is taken. Without a cross-reference table no object
    // counts as indirect, so none gets a number or an object header.
    TFrame F{&Obj, DocOf(Obj), Obj.ObjNum, Obj.IsIndirect() && xref_ != nullptr, 0, 0, 0};
    if (F.Indirect) {
      TakeObjectNumber(Obj, *xref_);
      // Set before the references are visited, so that a cycle ends: if A refers to B and B to A,
      // visiting B finds A already marked and does not enter it again.
      Obj.Written = true;
    }
    F.Begin = F.Next = pending_.size();
    CollectRefs(Obj, pending_);
    F.End = pending_.size();
    frames_.push_back(F);
  }

  static void MarkModified(TFrame& F) {
    // For a stream the flag goes to its dictionary, because Finish overwrites the stream's own
    // flag with the dictionary's.
    if (F.Obj->IsStream()) {
      F.Obj->DictForWrite()->Modified = true;
    } else {
      F.Obj->Modified = true;
    }
  }

  // The number of the nearest indirect object around a value. Direct containers pass on what they
  // were given, so a string in an array in a dictionary of object 12 is encrypted under 12.
  static int32_t ParentNumOf(const TvnPDBaseObject& Container, bool Indirect) {
    return Indirect ? Container.ObjNum : Container.ParentNum;
  }

  // One referenced object of the innermost frame.
  void Visit(int32_t Num) {
    TFrame& F = frames_.back();
    if (F.Doc == nullptr || F.Doc->IsWritten(Num)) return;
    TvnPDBaseObject* Child = F.Doc->FetchObject(Num);
    if (Child == nullptr || Child->Written) return;
    if (F.Obj->IsArray() && Child->IsNull()) return;
    if (Child->IsString() && F.Doc->EncryptionApplies()) {
      WriteEncryptedString(F, static_cast<TvnPDString&>(*Child));
      return;
    }
    Child->ParentNum = ParentNumOf(*F.Obj, F.Indirect);
    if (IsComposite(*Child)) {
      Enter(*Child);  // F is not used after this: the push may move it
      return;
    }
    Child->WriteTo(&stream_, onlyModified_, xref_);
    if (Child->Modified) MarkModified(F);
  }

  // An indirect string that an object refers to, written encrypted as its own object.
  void WriteEncryptedString(TFrame& F, TvnPDString& Str) {
    const bool ContainerModified = F.Obj->IsStream() ? F.Obj->DictForWrite()->Modified : F.Obj->Modified;
    if (onlyModified_ && !ContainerModified) return;
    std::string Out;
    const bool Indirect = Str.IsIndirect() && xref_ != nullptr;
    if (Indirect) {
      // The number has to be taken before the text is made, since the encryption below uses it.
      TakeObjectNumber(Str, *xref_);
      WriteObjectHeader(Str, stream_, *xref_);
    }
    Out = EncryptedHex(F.Doc, Str, Str.ObjNum, Str.GenNum);
    Str.Written = true;
    if (Indirect) Out += "\r\nendobj\r\n";
    stream_.WriteString(Out);
  }

  static std::string EncryptedHex(TvnPDObjectResolver* Doc, const TvnPDString& Str, int32_t Num, int32_t Gen) {
    // A hexadecimal string's digits decoded pair by pair: its bytes, UTF-16 text included.
    std::string Plain;
    if (Str.IsHex()) {
      pdfbase::AppendHexBytes(Str.GetRawValue().data(), Str.GetRawValue().size(), Plain);
    } else {
      Plain = Str.GetRawValue();
    }
    return "<" + BytesToHexStr(Doc->EncryptForWrite(Plain, Num, Gen)) + ">";
  }

  // The text of a direct array or dictionary C and everything inside it. Plain: no encryption (the
  // trailer's ID). Direct nesting is as deep as the parser allows, far below any stack's reach.
  void AppendBody(TvnPDBaseObject& C, bool Indirect, bool Plain, std::string& Out) {
    TvnPDObjectResolver* Doc = DocOf(C);
    const bool Encrypt = !Plain && Doc != nullptr && Doc->EncryptionApplies();
    const int32_t KeyNum = Indirect ? C.ObjNum : C.ParentNum;
    const int32_t KeyGen = Indirect ? C.GenNum : 0;
    auto Element = [&](TvnPDBaseObject& V, const std::string* Key) {
      if (V.IsRef() && Doc != nullptr && Doc->IsWritten(V.ObjNum)) {
        // The target may have a new number by now: if object 7 became 12, the reference is changed
        // to 12 here, in memory as well as in the text.
        if (TvnPDBaseObject* Target = Doc->FetchObject(V.ObjNum)) V.ObjNum = Target->ObjNum;
      } else if (V.IsRef() && !onlyModified_ && xref_ != nullptr && Doc != nullptr) {
        // A full write renumbers everything: a reference to an object that could not be written
        // (it cannot be read) would name another object of the new file; it reads as null.
        Out += "null ";
        return;
      }
      if (C.Modified) V.Modified = true;
      // Strings under the keys U and O stay unencrypted in whichever dictionary they stand, as
      // does everything below an ID array, through Plain.
      if (V.IsString() && Encrypt && (Key == nullptr || (*Key != "U" && *Key != "O"))) {
        Out += EncryptedHex(Doc, static_cast<TvnPDString&>(V), KeyNum, KeyGen);
        V.Written = true;
      } else if (Key != nullptr && *Key == "ID" && V.IsArray()) {
        V.ParentNum = KeyNum;
        AppendBody(V, false, true, Out);
      } else {
        V.ParentNum = KeyNum;
        if (V.IsArray() || V.IsDict()) {
          AppendBody(V, false, Plain, Out);
        } else if (!V.IsStream()) {
          if (V.IsRef()) V.GenNum = 0;
          static_cast<TvnPDScalar&>(V).AppendValue(Out);
          V.Written = true;
        }
      }
      Out += ' ';
    };
    if (C.IsDict()) {
      Out += "<<";
      for (const TvnDictEntry& E : static_cast<TvnPDDictionary&>(C).Entries()) {
        Out += '/';
        Out += TvnPDName::EncodeEscapes(E.Key);
        Out += ' ';
        Element(*E.Value, &E.Key);
      }
      Out += ">>";
    } else {
      auto& A = static_cast<TvnPDArray&>(C);
      Out += "[ ";
      for (int32_t I = 0; I < A.GetCount(); ++I) Element(*A.GetRaw(I), nullptr);
      Out += "]";
    }
    C.Written = true;
  }

  int64_t Finish(const TFrame& F) {
    TvnPDBaseObject& Obj = *F.Obj;
    TvnPDDictionary* D = Obj.DictForWrite();
    // A stream counts as modified exactly when its dictionary is.
    if (D != nullptr) Obj.Modified = D->Modified;
    if (onlyModified_ && !Obj.Modified) {
      if (F.Indirect) {
        // Nothing is written, so the number taken in Enter is given back. A composite child that
        // was modified has already marked this object, which then does not reach this branch.
        Obj.ObjNum = F.OldNum;
        xref_->SetSize(xref_->GetSize() - 1);
      }
      return 0;
    }
    int64_t Bytes = 0;
    if (F.Indirect) Bytes += WriteObjectHeader(Obj, stream_, *xref_);
    std::string Out;
    if (D == nullptr) {
      AppendBody(Obj, F.Indirect, false, Out);
      if (F.Indirect) Out += "\r\nendobj\r\n";
    } else {
      std::string Made;
      // Made is declared outside the call so that it outlives Data, which may view it, until the
      // data are written.
      const std::string_view Data = Obj.DataForWrite(F.Doc, Made);
      // The dictionary is written as a direct object, so it needs the stream's number handed down
      // for encrypting its strings.
      D->ParentNum = ParentNumOf(Obj, F.Indirect);
      AppendBody(*D, false, false, Out);
      Out += "\r\nstream\r\n";
      // The data goes out as it is, never copied into the text around it.
      Bytes += stream_.WriteString(Out) + stream_.Write(Data.data(), int64_t(Data.size()));
      Out = F.Indirect ? "\r\nendstream\r\nendobj\r\n" : "\r\nendstream";
    }
    return Bytes + stream_.WriteString(Out);
  }

  TvnStream& stream_;
  bool onlyModified_;
  TvnPDXRef* xref_;
  std::vector<TFrame> frames_;
  std::vector<int32_t> pending_;
};

}  // namespace

int64_t WriteObjectTree(TvnPDBaseObject& Root, TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef) {
  if (Stream == nullptr) throw ExInvalidStream("Invalid Stream");
  TTreeWriter Writer(*Stream, OnlyModified, XRef);
  return Writer.Run(Root);
}

// The containers write themselves through the walk above (the stream object too, in its own unit).
int64_t TvnPDArray::WriteTo(TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef) {
  return WriteObjectTree(*this, Stream, OnlyModified, XRef);
}

int64_t TvnPDDictionary::WriteTo(TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef) {
  return WriteObjectTree(*this, Stream, OnlyModified, XRef);
}

}  // namespace objlib
