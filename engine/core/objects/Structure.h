// The engine's PDF object model: value objects (boolean, number, string, name, array, dictionary,
// stream, indirect reference, null), the arena that makes, registers and frees them, their PDF
// serialisation, the object syntax parser and the decoding of stream data through its filters.
//
// Ownership: an arena (TPDFStructure) owns every object made through its factories and frees them
// all with Clear or its destruction; containers only point at their children, and children may be
// shared. Objects made with a kind's constructor directly are not registered and are the maker's.
//
// Containers keep their children in read-only views (Items, Entries, Dict) that are changed only
// through their methods, so that the arena always knows which objects are still held and never
// frees one of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/objects/RefResolver.h"
#include "platform/rtl/SysUtils.h"

namespace engine {

class TPDFStructure;
class TPDFObject;
class TPDFBoolean;
class TPDFNumeric;
class TPDFString;
class TPDFName;
class TPDFArray;
class TPDFDictionary;
class TPDFStream;
class TPDFIndRef;
class TPDFNull;

// How a copy writes the references of an object it takes from another file: the number and
// generation to write for Ref, or false to write null (the copy lacks its target).
class TPDFReferenceMap {
 public:
  virtual ~TPDFReferenceMap() = default;
  virtual bool Map(const TPDFIndRef& Ref, int32_t& Number, int32_t& Generation) const = 0;
};

// The 31 dictionary keys whose name objects an arena shares; each stands in square brackets.
extern const char* const CommonKeyNames;

// A read-only view of a container's children: indexable and iterable like the vector behind it.
// Only the owning container class changes it.
template <class T, class Owner>
class TReadOnlyVector {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  const T& operator[](size_t I) const { return v_[I]; }
  size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }
  const std::vector<T>& vector() const { return v_; }
  int32_t Length() const { return static_cast<int32_t>(v_.size()); }

 private:
  friend Owner;
  std::vector<T> v_;
};

// A pointer member that only its owning class may change.
template <class T, class Owner>
class TReadOnlyPtr {
 public:
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  operator T*() const { return p_; }  // NOLINT(google-explicit-constructor): reads like a plain field
  T* get() const { return p_; }

 private:
  friend Owner;
  T* p_ = nullptr;
};

// ================================================================================ value objects

class TPDFObject {
 public:
  TPDFStructure* const Owner;  // the arena that made the object
  bool HasObjectID = false;    // set once the object was given an object number
  int32_t ObjectNumber = 0;
  int32_t Generation = 0;
  bool Modified = false;
  char Kind = 0;  // kind letter of the concrete class

  explicit TPDFObject(TPDFStructure* AOwner);
  virtual ~TPDFObject();
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;

  virtual bool IsModified();
  // The object's PDF text (replaces Text). May raise platform::Exception for an object tree that
  // contains itself or nests too deep.
  void WriteToString(std::string& Text);
  std::string WriteToString();
  // Appends the PDF text to Text (what WriteToString is built on).
  virtual void AppendText(std::string& Text) = 0;
  // The same text with every reference inside written as Map gives it, the object left as it is:
  // one parse serves copies with different numberings.
  void AppendMappedText(std::string& Text, const TPDFReferenceMap& Map) { AppendTextWith(Text, &Map); }
  // Asks the owner to dispose this object.
  virtual void Release();
  // Adds Offset to the object numbers of the references inside.
  virtual void Renumber(int32_t Offset);
  // True when Obj is a direct child (pointer identity).
  virtual bool Contains(TPDFObject* Obj);

  void SetObjectID(int32_t ANumber, int32_t AGeneration);
  void SetModified(bool Value) { Modified = Value; }

  // Kind tests and checked casts (nil when the object is of another kind).
  bool IsBoolean() const { return Kind == 'B'; }
  bool IsNumeric() const { return Kind == 'n'; }
  bool IsString() const { return Kind == 's'; }
  bool IsName() const { return Kind == 'N'; }
  bool IsArray() const { return Kind == 'A'; }
  bool IsDictionary() const { return Kind == 'D'; }
  bool IsStream() const { return Kind == 'S'; }
  bool IsIndRef() const { return Kind == 'I'; }
  bool IsNull() const { return Kind == '0'; }
  TPDFBoolean* AsBoolean();
  TPDFNumeric* AsNumeric();
  TPDFString* AsString();
  TPDFName* AsName();
  TPDFArray* AsArray();
  TPDFDictionary* AsDictionary();
  TPDFStream* AsStream();
  TPDFIndRef* AsIndRef();

  // Registry bookkeeping of the arena (read-only outside it).
  int64_t RegistryIndex() const { return registryIndex_; }
  int64_t HoldCount() const { return holdCount_; }

 protected:
  friend class TPDFStructure;
  friend class TPDFArray;
  friend class TPDFDictionary;
  friend class TPDFStream;
  // AppendText with the references mapped by Map when it is given.
  virtual void AppendTextWith(std::string& Text, const TPDFReferenceMap* /*Map*/) { AppendText(Text); }
  void Hold() { ++holdCount_; }
  void Unhold() { --holdCount_; }
  // Drops the holds this object has on its children (before it is freed).
  virtual void UnholdChildren() {}
  // Guards against trees that contain themselves.
  bool busy_ = false;

 private:
  // Millions of these live at once in a large document: the fields are packed into 40 bytes
  // (with the vtable pointer), and the factories' objects live in the arena's slabs.
  uint8_t slotUnits_ = 0;       // 8-byte units of the arena slot the object lives in; 0 when made by new
  int32_t registryIndex_ = -1;  // slot in the owner's registry, -1 when not registered
  int32_t holdCount_ = 0;       // container slots (and streams) that point at this object
};

class TPDFBoolean : public TPDFObject {
 public:
  bool Value = false;
  explicit TPDFBoolean(TPDFStructure* AOwner);
  void AppendText(std::string& Text) override;
  bool GetValue() const { return Value; }
  void SetValue(bool AValue) { Value = AValue; }  // leaves Modified alone
};

class TPDFNumeric : public TPDFObject {
 public:
  double Value = 0;
  explicit TPDFNumeric(TPDFStructure* AOwner);
  void AppendText(std::string& Text) override;
  double GetValue() const { return Value; }
  void SetValue(double AValue);
  // Rounded to the nearest integer (ties to even), low 32 bits; 0 when it cannot be converted.
  int32_t GetInteger() const;
};

class TPDFString : public TPDFObject {
 public:
  std::string Value;  // raw bytes
  uint8_t Hex = 0;    // 0 written as (literal), 1 as <hex>
  explicit TPDFString(TPDFStructure* AOwner);
  void AppendText(std::string& Text) override;
  const std::string& GetValue() const { return Value; }
  void SetValue(const std::string& AValue);
  std::u16string GetWideValue() const;
  void SetWideValue(const std::u16string& AValue);
};

class TPDFName : public TPDFObject {
 public:
  std::string Text;  // without "/" and with "#" escapes resolved; change it through SetText
  bool IsKeyName = false;
  explicit TPDFName(TPDFStructure* AOwner);
  void AppendText(std::string& Out) override;
  void SetText(const std::string& AText);
};

class TPDFArray : public TPDFObject {
 public:
  int32_t ReservedSlots = 0;  // unused tail of Items (nil)
  TReadOnlyVector<TPDFObject*, TPDFArray> Items;

  explicit TPDFArray(TPDFStructure* AOwner);
  bool IsModified() override;
  void AppendText(std::string& Text) override;
  void Release() override;
  void Renumber(int32_t Offset) override;
  bool Contains(TPDFObject* Obj) override;

  void Add(TPDFObject* Obj);
  // Obj at Index (clamped to 0..GetCount()), the items from there on one place further.
  void Insert(int32_t Index, TPDFObject* Obj);
  // Adds Count objects in one step, the room for them taken once.
  void AddItems(TPDFObject* const* Objs, size_t Count);
  int32_t GetCount() const { return static_cast<int32_t>(Items.size()) - ReservedSlots; }
  TPDFObject* GetItem(int32_t Index) const;
  void Delete(int32_t Index);
  void SetItem(int32_t Index, TPDFObject* Obj);
  void Reserve(int32_t N);
  bool IsAllNumeric() const;
  bool ContainsText(const std::string& Text);
  int32_t IndexOfEqual(TPDFObject* Obj);

 protected:
  void AppendTextWith(std::string& Text, const TPDFReferenceMap* Map) override;
  void UnholdChildren() override;
};

struct TPDFDictEntry {
  TPDFName* Key = nullptr;
  TPDFObject* Value = nullptr;
};

class TPDFDictionary : public TPDFObject {
 public:
  TReadOnlyVector<TPDFDictEntry, TPDFDictionary> Entries;  // insertion order = output order

  explicit TPDFDictionary(TPDFStructure* AOwner);
  bool IsModified() override;
  void AppendText(std::string& Text) override;
  void Release() override;
  void Renumber(int32_t Offset) override;
  bool Contains(TPDFObject* Obj) override;

  int32_t IndexOfKey(const std::string& Key) const;
  // Room for N entries, taken once before they are put.
  void ReserveEntries(size_t N);
  void PutEntry(TPDFName* Key, TPDFObject* Value);
  void SetValue(const std::string& Key, TPDFObject* Value);
  TPDFObject* GetValue(const std::string& Key, bool ResolveRefs = false) const;
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
  TPDFDictEntry GetEntry(int32_t Index) const;
  std::string GetTypeName() const;
  int32_t GetIntegerValue(const std::string& Key, int32_t Default) const;
  std::string GetTextValue(const std::string& Key) const;
  void RemoveKey(const std::string& Key);
  void DeleteKey(const std::string& Key);
  void ClearEntries();
  void Assign(TPDFDictionary* Source);

 protected:
  void AppendTextWith(std::string& Text, const TPDFReferenceMap* Map) override;
  void UnholdChildren() override;

 private:
  void RemoveAt(int32_t Index);
  void IndexStale() const {
    if (index_) index_->Stale = true;
  }
  // Key text to entry index, kept for large dictionaries so that building and searching them stays
  // linear; rebuilt when stale. Small dictionaries (nearly all) carry only the empty pointer.
  static constexpr size_t kIndexFrom = 16;
  struct TKeyIndex {
    std::unordered_map<std::string, int32_t> Map;
    bool Stale = true;
    uint64_t Epoch = 0;
  };
  mutable std::unique_ptr<TKeyIndex> index_;
  void EnsureIndex() const;
};

// How a stream decode ended.
enum class TPDFDecodeStatus : uint8_t {
  dsComplete,       // every filter ran to its end
  dsDamaged,        // a filter met damaged data: what it recovered went on through the later filters
  dsLimit,          // a filter's output reached MaxDecodedStreamSize (cut there), or the chain is longer
                    // than any real file uses: the filters after it did not run; wins over dsDamaged
  dsUnknownFilter,  // a filter name that is no filter the engine knows: Data is that filter's input
  dsImageFilter     // the chain reached an image filter: Data is that filter's input
};

struct TPDFDecodeResult {
  std::string Data;  // decoded bytes, as far as decoding went
  TPDFDecodeStatus Status = TPDFDecodeStatus::dsComplete;
  // The filter the status is about: its position in the /Filter chain and its name (the full name
  // for an abbreviation the engine knows); -1 and empty when complete.
  int32_t FilterIndex = -1;
  std::string FilterName;
  // When a filter met damaged data (Status dsDamaged, or dsLimit reached after it): the bytes that
  // filter gave, and the offset in that filter's input where it met the damage.
  size_t Recovered = 0;
  size_t DamageOffset = 0;
  // Set whenever decoding ended before an image filter (DCTDecode, JPXDecode, CCITTFaxDecode,
  // JBIG2Decode), even when an earlier filter was damaged and Status says so: the filter's full name
  // and the /DecodeParms dictionary at its position in the chain, resolved (nil when it has none).
  std::string ImageFilter;
  TPDFDictionary* ImageParms = nullptr;

  bool StoppedAtImage() const { return !ImageFilter.empty(); }
  // DecodeUpTo stopped at the bytes asked for: the data may go on.
  bool Cut = false;
};

class TPDFStream : public TPDFObject {
 public:
  TReadOnlyPtr<TPDFDictionary, TPDFStream> Dict;
  std::string Data;            // raw, still encoded
  void* Attachment = nullptr;  // kept for the document; never read, written or freed here

  // A stream with a new dictionary of the owner's.
  explicit TPDFStream(TPDFStructure* AOwner);
  // A stream around the given bytes and dictionary.
  TPDFStream(TPDFStructure* AOwner, const std::string& AData, TPDFDictionary* ADict);

  void AppendText(std::string& Text) override;
  void Release() override;
  void Renumber(int32_t Offset) override;
  bool Contains(TPDFObject* Obj) override;
  // What follows the dictionary in the stream's text: the data between its keywords.
  void AppendBody(std::string& Text) const;

  void SetDict(TPDFDictionary* ADict);
  void SetData(const std::string& AData);
  void SetData(std::string&& AData);
  void SetContent(const std::string& AData, bool Compress);

  // Data run through the general filters of the /Filter chain in order, up to the first image
  // filter, with a status that says how far it got and why it stopped. Abbreviated names count
  // (Fl, LZW, A85, AHx, RL, DCT, CCF). References inside /Filter and /DecodeParms, elements of
  // their arrays included, are resolved by Resolver when given, else through the arena. Raises
  // nothing for bad data; std::bad_alloc passes through. Limit bounds each filter's output (negative:
  // EngineLimits().MaxDecodedStreamSize); object and content streams pass their own, smaller limits.
  TPDFDecodeResult Decode(const TPDFRefResolver& Resolver = nullptr, int64_t Limit = -1);
  // The same decode for a caller that uses the decoded bytes as they come (image samples row by
  // row): when the chain ends in no image filter and no unknown filter, what Data would hold goes
  // to Sink instead, in order, and Data stays empty. Every filter of a chain of the general ones
  // (Flate, LZW, ASCII85, ASCIIHex, RunLength; identity Crypt filters passed over) decodes a piece
  // at a time from the one before (predictors undone row by row), and Sink gets pieces of at most
  // 64 KiB, so no filter's output is held whole; where a filter before the last meets the limit,
  // the filters after it decode what it gave before the cut (Data, decoded whole, is that filter's
  // output itself). Other chains hand it over at the end, as it was held, in pieces of the same
  // size. Otherwise Data is as above and Sink gets nothing. What Sink raises passes.
  TPDFDecodeResult Decode(const TPDFRefResolver& Resolver, int64_t Limit,
                          const std::function<void(const char* Bytes, size_t Count)>& Sink);

  // The first Count bytes of what Decode gives (all of it when shorter), for a reader that uses no
  // more: the last filter stops there, so a small stream that inflates to gigabytes costs Count.
  // Reaching Count is no limit (Cut says it); the filters before the last keep the general limit.
  TPDFDecodeResult DecodeUpTo(const TPDFRefResolver& Resolver, int64_t Count);

  // Data decoded through the /Filter chain. References inside /Filter are resolved by Resolver when
  // given, else through the arena. Output is bounded by Limit (negative:
  // EngineLimits().MaxDecodedStreamSize).
  void DecodeWith(std::string& Result, const TPDFRefResolver& Resolver = nullptr, int64_t Limit = -1);
  // The same data for a caller that uses them as they come (content read while it is decoded): they
  // go to Sink in order, a chain of general filters' a piece at a time as Decode with a sink hands
  // them (at most 64 KiB a piece, never whole), any other chain's in such pieces at the end. What
  // Sink raises passes.
  void DecodeWith(const TPDFRefResolver& Resolver, int64_t Limit,
                  const std::function<void(const char* Bytes, size_t Count)>& Sink);
  void GetDecodedData(std::string& Result) { DecodeWith(Result); }

 protected:
  void AppendTextWith(std::string& Text, const TPDFReferenceMap* Map) override;
  void UnholdChildren() override;
};

class TPDFIndRef : public TPDFObject {
 public:
  int32_t RefGeneration = 0;
  int32_t RefNumber = 0;
  explicit TPDFIndRef(TPDFStructure* AOwner);
  void AppendText(std::string& Text) override;
  void Renumber(int32_t Offset) override;  // leaves Modified alone
  // The referenced object through the owner's OnResolve; nil when there is none.
  TPDFObject* Resolve();

 protected:
  void AppendTextWith(std::string& Text, const TPDFReferenceMap* Map) override;
};

class TPDFNull : public TPDFObject {
 public:
  explicit TPDFNull(TPDFStructure* AOwner);
  void AppendText(std::string& Text) override;
};

// ======================================================================================== arena

using TPDFAddObjectEvent =
    std::function<void(void* Sender, int32_t& ObjectNumber, int32_t& Generation, TPDFObject* Obj)>;

// An object's mapped text (AppendMappedText) made once and written again under other numberings
// without walking the object: its text with the references taken out, and where each stood. Made
// only where a reference's length moves nothing else (an array breaks its lines by length). The
// object must outlive the template and stay as it is.
class TPDFTextTemplate {
 public:
  // False (and the template empty) when Obj's text cannot be made this way.
  bool Make(TPDFObject& Obj);
  bool Made() const { return made_; }
  // What AppendMappedText(Text, Map) appends.
  void Append(std::string& Text, const TPDFReferenceMap& Map) const;
  // The bytes it holds.
  size_t Size() const { return text_.size() + holes_.size() * sizeof(THole); }

 private:
  struct THole {
    size_t At;
    TPDFIndRef* Ref;
  };
  std::string text_;
  std::vector<THole> holes_;
  TPDFStream* stream_ = nullptr;  // a stream's data follows its dictionary's text
  bool made_ = false;
};

class TPDFStructure {
 public:
  TPDFRefResolver OnResolve;  // what TPDFIndRef::Resolve asks; empty resolves nothing
  TPDFAddObjectEvent OnAddObject;
  bool LineBreaks = true;  // every dictionary over several lines
  int32_t Decimals = 4;    // decimals of every number written

  TPDFStructure();
  virtual ~TPDFStructure();
  TPDFStructure(const TPDFStructure&) = delete;
  TPDFStructure& operator=(const TPDFStructure&) = delete;

  // Frees every object and restores the defaults.
  void Clear();
  void RegisterObject(TPDFObject* Obj);
  // Makes room for N more registrations without growing.
  void ReserveSlots(int32_t N);
  int32_t GetObjectCount() const;
  TPDFObject* GetObject(int32_t Index);
  // The first registered name with that text, nil when none.
  TPDFName* FindName(const std::string& Text);
  // The shared name object of a common key, else a new name; flagged as key name.
  TPDFName* GetKeyName(const std::string& Text);
  // Frees Obj unless it is not registered here, is a key name, or some object still holds it.
  void DisposeObject(TPDFObject* Obj);
  // Frees Root and then every object below it that nothing else holds (an indirect object's value
  // that is parsed again on its next use); the same refusals as DisposeObject apply to each.
  void DisposeTree(TPDFObject* Root);

  TPDFBoolean* NewBoolean(bool Value);
  TPDFNumeric* NewNumeric(double Value);
  TPDFName* NewName(const std::string& Text);
  TPDFString* NewString(const std::string& Value, bool Hex);
  TPDFString* NewStringW(const std::u16string& Value);
  TPDFArray* NewArray();
  TPDFArray* NewArrayOf(std::span<TPDFObject* const> Objects);
  TPDFArray* NewArrayOf(std::initializer_list<TPDFObject*> Objects);
  TPDFArray* NewIntegerArray(std::span<const int32_t> Values);
  TPDFArray* NewIntegerArray(std::initializer_list<int32_t> Values);
  TPDFArray* NewNumberArray(std::span<const double> Values);
  TPDFArray* NewNumberArray(std::initializer_list<double> Values);
  TPDFDictionary* NewDictionary();
  TPDFStream* NewStream(const std::string& Data, bool Compress);
  TPDFStream* NewStreamWith(const std::string& Data, TPDFDictionary* Dict);
  TPDFIndRef* NewIndRef(int32_t ObjectNumber, int32_t Generation);
  TPDFNull* NewNull();

  // Parses one value at StartPos (1-based) after whitespace and comments; Consumed is the number of
  // characters from StartPos to just after the value. Never nil: a TPDFNull when nothing parses.
  TPDFObject* ParseObjectAt(const std::string& Text, int32_t& Consumed, int32_t StartPos);
  TPDFObject* ParseObject(const std::string& Text);
  std::string DecodeHexString(const std::string& Text);

  // Bumped whenever a registered name changes its text (dictionary indexes notice it).
  uint64_t NameEpoch() const { return nameEpoch_; }

 private:
  friend class TPDFName;
  friend class TPDFObject;
  void FreeAll();
  void Compact();
  void NameRegistered(TPDFName* Name);
  void NameGone(TPDFName* Name);
  void NameTextChanged(TPDFName* Name, const std::string& OldText);
  TPDFName* ScanForName(const std::string& Text);
  void ResetNameCache();

  // The factories' objects live in slabs of this arena, with one list of freed slots per size, so
  // that an object costs its own bytes and no allocator header; the slabs go with Clear.
  template <class T, class... A>
  T* Make(A&&... Args);
  void* AllocateSlot(size_t Units);
  void FreeSlot(void* Slot, size_t Units);
  void DestroyObject(TPDFObject* Obj);
  static constexpr size_t kMaxSlotUnits = 32;
  std::vector<std::unique_ptr<std::byte[]>> slabs_;
  std::byte* slabNext_ = nullptr;
  size_t slabLeft_ = 0;
  std::array<void*, kMaxSlotUnits + 1> freeSlots_{};

  // The first registered name of a text, for the texts that FindName was asked about and for the
  // common keys; while Known is false the registry has to be searched again.
  struct TNameSlot {
    TPDFName* Name = nullptr;
    bool Known = false;
  };
  TNameSlot* NameSlot(const std::string& Text, bool Create);

  std::vector<TPDFObject*> registry_;   // registration order; nil where an object was freed
  int64_t holes_ = 0;                   // freed slots not yet compacted away
  std::vector<TNameSlot> commonNames_;  // one per common key
  std::unordered_map<std::string, TNameSlot> otherNames_;
  uint64_t nameEpoch_ = 0;
};

// ============================================================================= rectangle view

// A read-only view of a four-number array; the numbers are read live.
class TPDFRectangle {
 public:
  TPDFArray* Source = nullptr;  // nil when the array was not usable
  TPDFNumeric* Left = nullptr;
  TPDFNumeric* Bottom = nullptr;
  TPDFNumeric* Right = nullptr;
  TPDFNumeric* Top = nullptr;

  explicit TPDFRectangle(TPDFArray* Array);
  bool IsValid() const { return Source != nullptr; }
  double GetLeft() const;
  double GetBottom() const;
  double GetRight() const;
  double GetTop() const;
  double GetWidth() const;
  double GetHeight() const;
  // Low 7 bits of Index: 0 Left, 1 Top, 2 Width, 3 Height, 4 Right, 5 Bottom; else 0.
  double GetValue(int32_t Index) const;
};

// ============================================================================ string syntax

// Bytes of hex string syntax "<...>"; empty unless Text begins with "<" and ends with ">".
std::string HexStringDecode(const std::string& Text);
// Bytes of literal string syntax "(...)"; the first and last byte are dropped unconditionally.
std::string UnescapeLiteralString(const std::string& Text);
// RunLengthDecode; output bounded by EngineLimits().MaxDecodedStreamSize.
std::string DecodeRunLength(const std::string& Data);

}  // namespace engine
