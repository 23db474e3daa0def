// Value objects, the arena and PDF serialisation. The parser and stream decoding are in
// StructureParser.cpp.
#include "engine/core/objects/Structure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/EngineLimits.h"
#include "engine/core/text/Encoding.h"
#include "engine/core/text/Extra.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/text/NumberText.h"
#include "platform/memory/MemoryPoison.h"

namespace engine {

// Keeps PDF values as trees of small objects owned by one arena, TPDFStructure, and turns them
// into PDF text. The arena carves objects from slabs, registers them and shares the names used as
// common dictionary keys. Containers count a hold on their children, and DisposeObject refuses an
// object that is still held, so a parent must let go before a child can be freed. Writing descends
// through AppendTextWith, which carries an optional map for reference numbers; TPDFTextTemplate
// keeps such a text with gaps where the references go. Recursive walks share a depth counter and
// mark containers busy, so cycles end.
const char* const CommonKeyNames =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font][Contents][BaseFont][PDF]"
    "[Text][ImageB][ImageC][ImageI][Resources][ProcSet][ExtGState][Type1][TrueType][WinAnsiEncoding]"
    "[Filter][FlateDecode][Annot][URI][Goto][XYZ][iSVP][BriskPDF]";

namespace {

// Trees built through the methods can be nested deeper than anything the parser makes, or even
// contain themselves; walks stop here instead of exhausting the stack.
constexpr int kMaxWalkDepth = 4096;
// One count for the arrays and dictionaries nested in the current walk, whatever mix of methods is
// running. It is per thread, so walks on different threads do not add to each other's depth.
thread_local int gWalkDepth = 0;

// Marks a container as being walked for the length of one recursive step.
class TWalkGuard {
 public:
  // Test the flag with CheckWritable or CanWalk before building a guard. A guard placed on a
  // container that is already busy would clear the flag when it ends, while the outer walk still
  // relies on it.
  explicit TWalkGuard(bool& Busy) : busy_(Busy) {
    busy_ = true;
    ++gWalkDepth;
  }
  // Undoing the mark in the destructor also covers a walk that leaves by an exception or an early
  // return; otherwise the container would look like a cycle to later walks.
  ~TWalkGuard() {
    busy_ = false;
    --gWalkDepth;
  }
  TWalkGuard(const TWalkGuard&) = delete;
  TWalkGuard& operator=(const TWalkGuard&) = delete;

 private:
  bool& busy_;
};

// Writing raises for trees that contain themselves or nest beyond the walk limit.
void CheckWritable(bool Busy) {
  // The flag belongs to the container, so it is set here just when the current descent has come
  // back to a container it has not finished. The same child listed twice side by side passes,
  // because its first walk has ended by then.
  if (Busy) throw platform::EInvalidOperation("Object contains itself (WriteToString)");
  if (gWalkDepth >= kMaxWalkDepth) throw platform::EInvalidOperation("Object nesting too deep (WriteToString)");
}

// Other walks simply stop where writing would raise.
bool CanWalk(bool Busy) { return !Busy && gWalkDepth < kMaxWalkDepth; }

// A key is common when "[" + key + "]" occurs in CommonKeyNames.
bool IsCommonKey(const std::string& Key) {
  // The brackets make the match cover a whole key: Font gives [Font] and is found, while Box gives
  // [Box] and is not, although MediaBox contains it.
  std::string Probe;
  Probe.reserve(Key.size() + 2);
  Probe += '[';
  Probe += Key;
  Probe += ']';
  return std::string_view(CommonKeyNames).find(Probe) != std::string_view::npos;
}

const char kHexDigits[] = "0123456789ABCDEF";

// Rounds to the nearest integer, ties to even; false when the result does not fit 64 bits.
bool RoundToInt64(long double X, int64_t& Result) {
  // NaN and infinities are turned away before rounding. The upper bound is exclusive because 2^63
  // itself is one more than the largest int64_t, while the lower bound -2^63 does fit. Ties go to
  // even, so 2.5 gives 2 and 3.5 gives 4.
  if (!std::isfinite(X)) return false;
  long double R = std::nearbyintl(X);  // the default rounding mode rounds ties to even
  if (R < -9223372036854775808.0L || R >= 9223372036854775808.0L) return false;
  Result = static_cast<int64_t>(R);
  return true;
}

}  // namespace

// ================================================================================== TPDFObject

TPDFObject::TPDFObject(TPDFStructure* AOwner) : Owner(AOwner) {}

TPDFObject::~TPDFObject() = default;

bool TPDFObject::IsModified() { return Modified; }

// Replaces what Text held, whereas AppendText and AppendTextWith add to it. Containers depend on
// that appending, since parent and children write into one string.
void TPDFObject::WriteToString(std::string& Text) {
  Text.clear();
  AppendText(Text);
}

std::string TPDFObject::WriteToString() {
  std::string Text;
  AppendText(Text);
  return Text;
}

// May destroy this object, so the caller must not touch it afterwards unless something still holds
// it. An object without an arena is left alone.
void TPDFObject::Release() {
  if (Owner) Owner->DisposeObject(this);
}

void TPDFObject::Renumber(int32_t) {}

bool TPDFObject::Contains(TPDFObject*) { return false; }

void TPDFObject::SetObjectID(int32_t ANumber, int32_t AGeneration) {
  ObjectNumber = ANumber;
  Generation = AGeneration;
  HasObjectID = true;
}

// These casts are unchecked beyond the kind test, so they depend on each class's constructor
// storing its own Kind letter. A mismatch gives nil, which lets callers test and convert in one
// step.
TPDFBoolean* TPDFObject::AsBoolean() { return IsBoolean() ? static_cast<TPDFBoolean*>(this) : nullptr; }
TPDFNumeric* TPDFObject::AsNumeric() { return IsNumeric() ? static_cast<TPDFNumeric*>(this) : nullptr; }
TPDFString* TPDFObject::AsString() { return IsString() ? static_cast<TPDFString*>(this) : nullptr; }
TPDFName* TPDFObject::AsName() { return IsName() ? static_cast<TPDFName*>(this) : nullptr; }
TPDFArray* TPDFObject::AsArray() { return IsArray() ? static_cast<TPDFArray*>(this) : nullptr; }
TPDFDictionary* TPDFObject::AsDictionary() { return IsDictionary() ? static_cast<TPDFDictionary*>(this) : nullptr; }
TPDFStream* TPDFObject::AsStream() { return IsStream() ? static_cast<TPDFStream*>(this) : nullptr; }
TPDFIndRef* TPDFObject::AsIndRef() { return IsIndRef() ? static_cast<TPDFIndRef*>(this) : nullptr; }

// ================================================================================ simple kinds

TPDFBoolean::TPDFBoolean(TPDFStructure* AOwner) : TPDFObject(AOwner) { Kind = 'B'; }

void TPDFBoolean::AppendText(std::string& Text) { Text += Value ? "true" : "false"; }

TPDFNumeric::TPDFNumeric(TPDFStructure* AOwner) : TPDFObject(AOwner) { Kind = 'n'; }

// The number of decimals is a setting of the arena, so the same value can be written differently
// in two arenas; without an owner, four are used. Comparisons by text, such as IndexOfEqual,
// follow this setting too.
void TPDFNumeric::AppendText(std::string& Text) {
  Text += pdfbase::FormatPDFNumber(Value, Owner ? Owner->Decimals : 4);
}

void TPDFNumeric::SetValue(double AValue) {
  Value = AValue;
  Modified = true;
}

// Rounds first and then keeps the low 32 bits, so a value beyond the int32_t range wraps instead
// of being clamped: 4294967297 gives 1. Values that do not fit 64 bits, and NaN, give 0.
int32_t TPDFNumeric::GetInteger() const {
  int64_t N = 0;
  if (!RoundToInt64(Value, N)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(N)));
}

TPDFString::TPDFString(TPDFStructure* AOwner) : TPDFObject(AOwner) { Kind = 's'; }

// Hex strings take two digits per byte between angle brackets, so the bytes of Hi become <4869>.
// Otherwise a literal string is written in parentheses with backslash escapes. Bytes outside the
// escape list are copied as they are.
void TPDFString::AppendText(std::string& Text) {
  if (Hex != 0) {
    size_t At = Text.size();
    Text.resize(At + 2 + Value.size() * 2);
    Text[At++] = '<';
    for (unsigned char C : Value) {
      Text[At++] = kHexDigits[C >> 4];
      Text[At++] = kHexDigits[C & 15];
    }
    Text[At] = '>';
    return;
  }
  // Measure first, then fill, so the text grows once.
  size_t Extra = 0;
  // This list of escaped bytes must stay the same as the one in the filling loop below. The text
  // is resized from this count and then written by index, so a byte escaped in one loop but not in
  // the other would shift the end. For a(b the count is 1 and the size 2 + 3 + 1 = 6, which fits
  // (a\(b) exactly.
  for (unsigned char C : Value) {
    switch (C) {
      case 8:
      case 9:
      case 10:
      case 12:
      case 13:
      case '(':
      case ')':
      case '\\':
        ++Extra;
        break;
      default:
        break;
    }
  }
  size_t At = Text.size();
  Text.resize(At + 2 + Value.size() + Extra);
  Text[At++] = '(';
  for (unsigned char C : Value) {
    char Escape = 0;
    switch (C) {
      case 8:
        Escape = 'b';
        break;
      case 9:
        Escape = 't';
        break;
      case 10:
        Escape = 'n';
        break;
      case 12:
        Escape = 'f';
        break;
      case 13:
        Escape = 'r';
        break;
      case '(':
      case ')':
      case '\\':
        Escape = static_cast<char>(C);
        break;
      default:
        break;
    }
    if (Escape) {
      Text[At++] = '\\';
      Text[At++] = Escape;
    } else {
      Text[At++] = static_cast<char>(C);
    }
  }
  Text[At] = ')';
}

void TPDFString::SetValue(const std::string& AValue) {
  Value = AValue;
  Modified = true;
}

std::u16string TPDFString::GetWideValue() const {
  std::u16string W;
  PDFTextToWide(Value, W);
  return W;
}

// The converted text is written as a literal string from now on, even if the string was a hex one
// before. SetValue, by contrast, replaces the bytes and leaves the notation alone.
void TPDFString::SetWideValue(const std::u16string& AValue) {
  WideToPDFText(AValue, Value);
  Hex = 0;
  Modified = true;
}

TPDFName::TPDFName(TPDFStructure* AOwner) : TPDFObject(AOwner) { Kind = 'N'; }

// Delimiters, the number sign itself, and bytes outside 33 to 126 become a number sign and two hex
// digits, so a name A B is written /A#20B. Without this a space or slash inside a name would end
// it early for a reader.
void TPDFName::AppendText(std::string& Out) {
  Out += '/';
  for (unsigned char C : Text) {
    bool Escape = C < 33 || C > 126;
    switch (C) {
      case '/':
      case '(':
      case ')':
      case '#':
      case '%':
      case '[':
      case '{':
      case '}':
      case ']':
      case '<':
      case '>':
        Escape = true;
        break;
      default:
        break;
    }
    if (Escape) {
      Out += '#';
      Out += kHexDigits[C >> 4];
      Out += kHexDigits[C & 15];
    } else {
      Out += static_cast<char>(C);
    }
  }
}

// The old text is kept because the arena files names by text and has to find the slot under the
// former one. Going through here also moves the arena's name epoch, which tells dictionaries with
// a key index to rebuild it. An unregistered name has no slot, so nothing is reported for it.
void TPDFName::SetText(const std::string& AText) {
  std::string Old = std::move(Text);
  Text = AText;
  Modified = true;
  if (Owner && RegistryIndex() >= 0) Owner->NameTextChanged(this, Old);
}

TPDFIndRef::TPDFIndRef(TPDFStructure* AOwner) : TPDFObject(AOwner) { Kind = 'I'; }

void TPDFIndRef::AppendText(std::string& Text) { AppendTextWith(Text, nullptr); }

// Number and Gen start as the reference's own values, so a map may change one and leave the other.
// A map that returns false has no target for this reference, and null is written in its place.
// Without a map, object 12 of generation 0 gives 12 0 R.
void TPDFIndRef::AppendTextWith(std::string& Text, const TPDFReferenceMap* Map) {
  int32_t Number = RefNumber, Gen = RefGeneration;
  if (Map != nullptr && !Map->Map(*this, Number, Gen)) {
    Text += "null";
    return;
  }
  Text += std::to_string(Number);
  Text += ' ';
  Text += std::to_string(Gen);
  Text += " R";
}

// The addition is done unsigned so that overflow wraps instead of being undefined. Modified is not
// set here; the containers that pass the call down mark themselves.
void TPDFIndRef::Renumber(int32_t Offset) {
  RefNumber = static_cast<int32_t>(static_cast<uint32_t>(RefNumber) + static_cast<uint32_t>(Offset));
}

TPDFObject* TPDFIndRef::Resolve() { return Owner != nullptr && Owner->OnResolve ? Owner->OnResolve(this) : nullptr; }

TPDFObject* Dereference(TPDFObject* Value, const TPDFRefResolver& Resolve) {
  if (Value == nullptr || !Value->IsIndRef()) return Value;
  TPDFIndRef* Ref = Value->AsIndRef();
  return Resolve ? Resolve(Ref) : Ref->Resolve();
}

// The limit is tested before a step is taken, which also ends chains that loop. With MaxSteps 1, a
// reference to a number gives the number, but a reference to a reference to a number gives nil.
// With 0, a value that is no reference still comes back unchanged.
TPDFObject* DereferenceChain(TPDFObject* Value, const TPDFRefResolver& Resolve, int32_t MaxSteps) {
  if (MaxSteps < 0) MaxSteps = EngineLimits().MaxReferenceChain;
  for (int32_t Steps = 0; Value != nullptr && Value->IsIndRef(); ++Steps) {
    if (Steps >= MaxSteps) return nullptr;
    Value = Dereference(Value, Resolve);
  }
  return Value;
}

TPDFNull::TPDFNull(TPDFStructure* AOwner) : TPDFObject(AOwner) { Kind = '0'; }

void TPDFNull::AppendText(std::string& Text) { Text += "null"; }

// =================================================================================== TPDFArray

TPDFArray::TPDFArray(TPDFStructure* AOwner) : TPDFObject(AOwner) { Kind = 'A'; }

// A change anywhere below counts as a change of this array. A container already being walked
// answers false, which is harmless within a cycle because the outer call is still examining it.
// References are asked for their own flag and are not followed.
bool TPDFArray::IsModified() {
  if (Modified) return true;
  if (!CanWalk(busy_)) return false;
  TWalkGuard Guard(busy_);
  const int32_t Count = GetCount();
  for (int32_t I = 0; I < Count; ++I) {
    TPDFObject* Item = Items.v_[I];
    if (Item && Item->IsModified()) return true;
  }
  return false;
}

void TPDFArray::AppendText(std::string& Text) { AppendTextWith(Text, nullptr); }

// Items are separated by a space unless the last one ended its own line, as a dictionary does.
// Once more than 80 characters have gathered since the last break, a new line starts. The breaks
// therefore depend on how long the items are, including mapped reference numbers, and
// TPDFTextTemplate::Make has to allow for that.
void TPDFArray::AppendTextWith(std::string& Text, const TPDFReferenceMap* Map) {
  CheckWritable(busy_);
  TWalkGuard Guard(busy_);
  size_t Mark = Text.size();
  Text += "[ ";
  const int32_t Count = GetCount();
  for (int32_t I = 0; I < Count; ++I) {
    if (TPDFObject* Item = Items.v_[I]) Item->AppendTextWith(Text, Map);
    if (Text.back() != '\n') Text += ' ';
    if (Text.size() - Mark > 80) {
      Text += '\n';
      Mark = Text.size();
    }
  }
  Text += ']';
}

// The items are still held by this array when they are offered, so they stay registered. If the
// array itself goes, its holds are dropped but the items remain in the arena; DisposeTree is the
// call that frees children as well.
void TPDFArray::Release() {
  if (Owner) {
    const int32_t Count = GetCount();
    for (int32_t I = 0; I < Count; ++I) Owner->DisposeObject(Items.v_[I]);
  }
  Modified = true;
  TPDFObject::Release();
}

void TPDFArray::Renumber(int32_t Offset) {
  if (!CanWalk(busy_)) return;
  TWalkGuard Guard(busy_);
  const int32_t Count = GetCount();
  for (int32_t I = 0; I < Count; ++I)
    if (TPDFObject* Item = Items.v_[I]) Item->Renumber(Offset);
  if (Count > 0) Modified = true;
}

// Compares pointers among the direct items and does not look inside nested containers. Equality of
// content is what ContainsText and IndexOfEqual test.
bool TPDFArray::Contains(TPDFObject* Obj) {
  const int32_t Count = GetCount();
  for (int32_t I = 0; I < Count; ++I)
    if (Items.v_[I] == Obj) return true;
  return false;
}

// Reserved slots are nil entries at the end of the vector, beyond the logical count. With 5 slots
// of which 2 are reserved, the new item goes to index 3 and one reserved slot remains; with none
// reserved the vector grows.
void TPDFArray::Add(TPDFObject* Obj) {
  if (Obj) Obj->Hold();
  if (ReservedSlots > 0) {
    Items.v_[Items.v_.size() - static_cast<size_t>(ReservedSlots)] = Obj;
    --ReservedSlots;
  } else {
    Items.v_.push_back(Obj);
  }
  Modified = true;
}

// An index out of range is moved to the nearest end. The item is first added at position Count and
// then rotated into place: inserting x at 1 into a b c gives a b c x and then a x b c. Reserved
// slots behind the new item are not touched by the rotation.
void TPDFArray::Insert(int32_t Index, TPDFObject* Obj) {
  const int32_t Count = GetCount();
  Index = std::clamp(Index, 0, Count);
  Add(Obj);
  std::rotate(Items.v_.begin() + Index, Items.v_.begin() + Count, Items.v_.begin() + Count + 1);
}

void TPDFArray::AddItems(TPDFObject* const* Objs, size_t Count) {
  // Grows the vector at most once, by what the reserved slots do not cover: 5 slots with 2
  // reserved and 6 new items need 5 + 6 - 2 = 9.
  if (Count > size_t(ReservedSlots)) Items.v_.reserve(Items.v_.size() + Count - size_t(ReservedSlots));
  for (size_t I = 0; I < Count; ++I) Add(Objs[I]);
}

TPDFObject* TPDFArray::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return Items.v_[static_cast<size_t>(Index)];
}

// Later items move down by one and the freed position becomes a reserved slot, so the vector does
// not shrink and a following Add reuses it. The removed object loses this array's hold but stays
// registered in the arena. An index out of range does nothing.
void TPDFArray::Delete(int32_t Index) {
  const int32_t Count = GetCount();
  if (Index < 0 || Index >= Count) return;
  TPDFObject* Old = Items.v_[static_cast<size_t>(Index)];
  if (Owner) Owner->DisposeObject(Old);  // refused while this array holds it
  std::move(Items.v_.begin() + Index + 1, Items.v_.begin() + Count, Items.v_.begin() + Index);
  Items.v_[static_cast<size_t>(Count - 1)] = nullptr;
  ++ReservedSlots;
  if (Old) Old->Unhold();
  Modified = true;
}

// The new object is held before the old one is let go, so storing the same object again leaves its
// hold count as it was. Nil is accepted and leaves an empty item. This replaces existing items and
// cannot extend the array.
void TPDFArray::SetItem(int32_t Index, TPDFObject* Obj) {
  if (Index < 0 || Index >= GetCount()) return;
  TPDFObject* Old = Items.v_[static_cast<size_t>(Index)];
  if (Owner) Owner->DisposeObject(Old);  // refused while this array holds it
  if (Obj) Obj->Hold();
  Items.v_[static_cast<size_t>(Index)] = Obj;
  if (Old) Old->Unhold();
  Modified = true;
}

// N is the number of free slots wanted after the current items, not a total size. With 4 already
// reserved, asking for 10 adds 6. The slots are filled with nil, which Add and UnholdChildren rely
// on.
void TPDFArray::Reserve(int32_t N) {
  if (N <= ReservedSlots) return;
  Items.v_.resize(Items.v_.size() + static_cast<size_t>(N - ReservedSlots), nullptr);
  ReservedSlots = N;
}

bool TPDFArray::IsAllNumeric() const {
  const int32_t Count = GetCount();
  for (int32_t I = 0; I < Count; ++I) {
    TPDFObject* Item = Items.v_[I];
    if (!Item || !Item->IsNumeric()) return false;
  }
  return true;
}

namespace {
// An element's text for comparisons; a text that cannot be produced matches nothing.
bool TextOf(TPDFObject* Obj, std::string& Text) {
  // A nil object has an empty text and counts as success, so nil items match an empty search text
  // and one another. Text may be left partly written when false is returned.
  Text.clear();
  if (!Obj) return true;
  try {
    Obj->AppendText(Text);
    return true;
  } catch (const platform::Exception&) {
    return false;
  }
}
}  // namespace

bool TPDFArray::ContainsText(const std::string& Text) {
  std::string ItemText;
  const int32_t Count = GetCount();
  for (int32_t I = 0; I < Count; ++I)
    if (TextOf(Items.v_[I], ItemText) && ItemText == Text) return true;
  return false;
}

// Equality means the same written text, so separately made objects match, and references match by
// their numbers without being resolved. The wanted text is produced once; each item is written
// anew, which makes this costly for large nested items.
int32_t TPDFArray::IndexOfEqual(TPDFObject* Obj) {
  std::string Wanted, ItemText;
  if (!TextOf(Obj, Wanted)) return -1;
  const int32_t Count = GetCount();
  for (int32_t I = 0; I < Count; ++I)
    if (TextOf(Items.v_[I], ItemText) && ItemText == Wanted) return I;
  return -1;
}

void TPDFArray::UnholdChildren() {
  for (TPDFObject* Item : Items.v_)
    if (Item) Item->Unhold();
}

// ============================================================================== TPDFDictionary

TPDFDictionary::TPDFDictionary(TPDFStructure* AOwner) : TPDFObject(AOwner) { Kind = 'D'; }

bool TPDFDictionary::IsModified() {
  if (Modified) return true;
  if (!CanWalk(busy_)) return false;
  TWalkGuard Guard(busy_);
  for (const TPDFDictEntry& E : Entries.v_)
    if (E.Value && E.Value->IsModified()) return true;
  return false;
}

void TPDFDictionary::AppendText(std::string& Text) { AppendTextWith(Text, nullptr); }

void TPDFDictionary::AppendTextWith(std::string& Text, const TPDFReferenceMap* Map) {
  CheckWritable(busy_);
  TWalkGuard Guard(busy_);
  const size_t N = Entries.v_.size();
  // A dictionary with several entries is written one entry per line whatever the arena says;
  // LineBreaks decides for those with one entry or none. Without line breaks, a single entry gives
  // << /Type /Page >> followed by a newline.
  const bool Lines = N > 1 || (Owner ? Owner->LineBreaks : true);
  Text += "<<";
  Text += Lines ? '\n' : ' ';
  for (const TPDFDictEntry& E : Entries.v_) {
    const size_t EntryStart = Text.size();
    try {
      if (E.Key) E.Key->AppendText(Text);
      Text += ' ';
      if (E.Value) E.Value->AppendTextWith(Text, Map);
      if (Lines && Text.back() != '\n') Text += '\n';
    } catch (const platform::Exception&) {
      // Cuts off whatever the failed entry had already written, so the marker stands alone as a
      // PDF comment and the remaining entries still follow. Its newline is needed, since a PDF
      // comment runs to the end of the line. A child that raised inside a dictionary is therefore
      // handled here and does not reach the outer caller.
      Text.resize(EntryStart);
      Text += "% bug \n";
    }
  }
  if (N == 1 && !Lines) Text += ' ';
  Text += ">>\n";
}

void TPDFDictionary::Release() {
  // The entries stay registered: this dictionary still holds them while it asks, so the arena
  // would refuse every one of them; only the dictionary itself can go.
  Modified = true;
  TPDFObject::Release();
}

void TPDFDictionary::Renumber(int32_t Offset) {
  if (!CanWalk(busy_)) return;
  TWalkGuard Guard(busy_);
  for (const TPDFDictEntry& E : Entries.v_)
    if (E.Value) E.Value->Renumber(Offset);
  Modified = true;
}

bool TPDFDictionary::Contains(TPDFObject* Obj) {
  for (const TPDFDictEntry& E : Entries.v_)
    if (E.Key == Obj || E.Value == Obj) return true;
  return false;
}

namespace {
// Lets an entry without a key be looked up under the empty text. The static string exists because
// a reference is returned and must outlive the call.
inline const std::string& KeyText(const TPDFDictEntry& E) {
  static const std::string Empty;
  return E.Key ? E.Key->Text : Empty;
}
}  // namespace

// The index maps key text to position and is rebuilt when marked stale or when the arena's name
// epoch has moved, which happens on a rename or Clear. With duplicate keys emplace keeps the first
// position, the same one the linear search would find.
void TPDFDictionary::EnsureIndex() const {
  const uint64_t Epoch = Owner ? Owner->NameEpoch() : 0;
  if (index_ && !index_->Stale && index_->Epoch == Epoch) return;
  if (!index_) index_ = std::make_unique<TKeyIndex>();
  index_->Map.clear();
  index_->Map.reserve(Entries.v_.size());
  for (size_t I = 0; I < Entries.v_.size(); ++I) index_->Map.emplace(KeyText(Entries.v_[I]), static_cast<int32_t>(I));
  index_->Stale = false;
  index_->Epoch = Epoch;
}

// Small dictionaries are searched directly; from kIndexFrom entries on, the hash index is used. A
// hit is checked against the entry's present text, and a mismatch forces one rebuild before
// falling back to a full search. A miss is taken as final, so registered key names should be
// renamed with SetText, which moves the epoch.
int32_t TPDFDictionary::IndexOfKey(const std::string& Key) const {
  const size_t N = Entries.v_.size();
  if (N < kIndexFrom) {
    for (size_t I = 0; I < N; ++I)
      if (KeyText(Entries.v_[I]) == Key) return static_cast<int32_t>(I);
    return -1;
  }
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    EnsureIndex();
    auto It = index_->Map.find(Key);
    if (It == index_->Map.end()) return -1;
    const size_t I = static_cast<size_t>(It->second);
    if (I < N && KeyText(Entries.v_[I]) == Key) return It->second;
    IndexStale();  // a key was renamed behind our back
  }
  for (size_t I = 0; I < N; ++I)
    if (KeyText(Entries.v_[I]) == Key) return static_cast<int32_t>(I);
  return -1;
}

void TPDFDictionary::ReserveEntries(size_t N) { Entries.v_.reserve(Entries.v_.size() + N); }

// Keeps one entry per key text: an existing entry is replaced in its place, otherwise the pair
// goes to the end. The new objects are held before the old ones are let go, since they may be the
// same. Appending moves no other entry, so a current index gets one addition instead of a rebuild.
void TPDFDictionary::PutEntry(TPDFName* Key, TPDFObject* Value) {
  const std::string& Text = Key ? Key->Text : std::string();
  const int32_t I = IndexOfKey(Text);
  if (Key) Key->Hold();
  if (Value) Value->Hold();
  if (I >= 0) {
    TPDFDictEntry& E = Entries.v_[static_cast<size_t>(I)];
    if (E.Key) E.Key->Unhold();
    if (E.Value) E.Value->Unhold();
    E.Key = Key;
    E.Value = Value;
  } else {
    Entries.v_.push_back(TPDFDictEntry{Key, Value});
    if (index_ && !index_->Stale) index_->Map.emplace(Text, static_cast<int32_t>(Entries.v_.size() - 1));
  }
  Modified = true;
}

// Silently does nothing when the value is this dictionary itself or when there is no arena to make
// the key name. A nil value is stored as an entry, which GetValue then reports just like a missing
// key.
void TPDFDictionary::SetValue(const std::string& Key, TPDFObject* Value) {
  if (Value == this || !Owner) return;
  PutEntry(Owner->GetKeyName(Key), Value);
}

TPDFObject* TPDFDictionary::GetValue(const std::string& Key, bool ResolveRefs) const {
  const int32_t I = IndexOfKey(Key);
  if (I < 0) return nullptr;
  TPDFObject* V = Entries.v_[static_cast<size_t>(I)].Value;
  if (ResolveRefs) V = Dereference(V);
  return V;
}

TPDFDictEntry TPDFDictionary::GetEntry(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return TPDFDictEntry{};
  return Entries.v_[static_cast<size_t>(Index)];
}

// Looks at the direct value, so a type given through a reference yields an empty text.
// GetIntegerValue and GetTextValue do follow one reference.
std::string TPDFDictionary::GetTypeName() const {
  TPDFObject* V = GetValue("Type", false);
  return V && V->IsName() ? static_cast<TPDFName*>(V)->Text : std::string();
}

int32_t TPDFDictionary::GetIntegerValue(const std::string& Key, int32_t Default) const {
  TPDFObject* V = GetValue(Key, true);
  return V && V->IsNumeric() ? static_cast<TPDFNumeric*>(V)->GetInteger() : Default;
}

// Names and strings give their raw bytes, without the escapes used in writing, while an array
// gives its written form. Numbers, booleans and the remaining kinds give an empty text, as a
// missing key does.
std::string TPDFDictionary::GetTextValue(const std::string& Key) const {
  TPDFObject* V = GetValue(Key, true);
  if (!V) return std::string();
  switch (V->Kind) {
    case 'N':
      return static_cast<TPDFName*>(V)->Text;
    case 's':
      return static_cast<TPDFString*>(V)->Value;
    case 'A': {
      std::string Text;
      return TextOf(V, Text) ? Text : std::string();
    }
    default:
      return std::string();
  }
}

// Index must be valid; the callers take it from IndexOfKey. The entry is copied before the erase
// so that its objects can still be let go, and the index is dropped because later positions have
// moved.
void TPDFDictionary::RemoveAt(int32_t Index) {
  TPDFDictEntry E = Entries.v_[static_cast<size_t>(Index)];
  Entries.v_.erase(Entries.v_.begin() + Index);
  if (E.Key) E.Key->Unhold();
  if (E.Value) E.Value->Unhold();
  IndexStale();
  Modified = true;
}

void TPDFDictionary::RemoveKey(const std::string& Key) {
  const int32_t I = IndexOfKey(Key);
  if (I >= 0) RemoveAt(I);
}

void TPDFDictionary::DeleteKey(const std::string& Key) {
  const int32_t I = IndexOfKey(Key);
  if (I < 0) return;
  const TPDFDictEntry E = Entries.v_[static_cast<size_t>(I)];
  // Both are still held by this dictionary here, so the arena keeps them registered.
  if (E.Value && (E.Value->IsDictionary() || E.Value->IsArray())) E.Value->Release();
  if (Owner && E.Key && !IsCommonKey(E.Key->Text)) Owner->DisposeObject(E.Key);
  RemoveAt(I);
}

void TPDFDictionary::ClearEntries() {
  if (Owner) {
    for (const TPDFDictEntry& E : Entries.v_) {
      Owner->DisposeObject(E.Key);
      Owner->DisposeObject(E.Value);
    }
  }
  UnholdChildren();
  Entries.v_.clear();
  IndexStale();
  Modified = true;
}

// Within one arena the copy is shallow: both dictionaries share the same keys and values, with
// holds added. From another arena the source is written out and parsed into this one, so that no
// object is held across arenas. If the source cannot be written, the present entries stay.
void TPDFDictionary::Assign(TPDFDictionary* Source) {
  if (Source && Source != this) {
    TPDFDictionary* From = Source;
    if (Source->Owner != Owner && Owner) {
      std::string Text;
      From = nullptr;
      if (TextOf(Source, Text)) From = Owner->ParseObject(Text)->AsDictionary();
    }
    if (From) {
      std::vector<TPDFDictEntry> Copy = From->Entries.v_;
      for (const TPDFDictEntry& E : Copy) {
        if (E.Key) E.Key->Hold();
        if (E.Value) E.Value->Hold();
      }
      // The copied entries already carry their new holds, so children common to the old and the
      // new entries do not drop to zero in between.
      UnholdChildren();
      Entries.v_ = std::move(Copy);
      IndexStale();
    }
  }
  Modified = true;
}

void TPDFDictionary::UnholdChildren() {
  for (const TPDFDictEntry& E : Entries.v_) {
    if (E.Key) E.Key->Unhold();
    if (E.Value) E.Value->Unhold();
  }
}

// ================================================================================== TPDFStream

TPDFStream::TPDFStream(TPDFStructure* AOwner) : TPDFObject(AOwner) {
  // A stream made with an arena starts with its own empty dictionary, registered before the stream
  // is. The constructor that takes a dictionary adopts that one instead and accepts nil.
  Kind = 'S';
  if (AOwner) {
    Dict.p_ = AOwner->NewDictionary();
    Dict.p_->Hold();
  }
}

TPDFStream::TPDFStream(TPDFStructure* AOwner, const std::string& AData, TPDFDictionary* ADict)
    : TPDFObject(AOwner), Data(AData) {
  Kind = 'S';
  Dict.p_ = ADict;
  if (ADict) ADict->Hold();
}

void TPDFStream::AppendText(std::string& Text) { AppendTextWith(Text, nullptr); }

void TPDFStream::AppendTextWith(std::string& Text, const TPDFReferenceMap* Map) {
  // Through the base, whose friend this class is.
  if (TPDFObject* D = Dict.get()) D->AppendTextWith(Text, Map);
  AppendBody(Text);
}

// Writes the stored bytes unchanged and does not compare them with the Length entry, which belongs
// to the dictionary written before. SetData is what keeps the two in step.
void TPDFStream::AppendBody(std::string& Text) const {
  // The text is grown once to hold the data and the object's end: a string doubling as the data
  // arrive would hold the old and the new copy at once, three times a large stream's size.
  Text.reserve(Text.size() + Data.size() + 32);
  Text += "stream\n";
  Text += Data;
  Text += "\nendstream";
}

namespace {

// Notes where each reference's text starts and writes it as the shortest ("null") or the longest
// a reference can be.
class TReferenceProbe : public TPDFReferenceMap {
 public:
  // Text must be the very string being written to, because its size at the moment Map is called is
  // taken as the start of the reference. Starts is mutable since Map is const in the base class.
  TReferenceProbe(const std::string& Text, bool Longest) : text_(Text), longest_(Longest) {}
  bool Map(const TPDFIndRef& Ref, int32_t& Number, int32_t& Generation) const override {
    Starts.emplace_back(text_.size(), &Ref);
    Number = Generation = INT32_MIN;
    return longest_;
  }
  mutable std::vector<std::pair<size_t, const TPDFIndRef*>> Starts;

 private:
  const std::string& text_;
  const bool longest_;
};

}  // namespace

// Writes the object twice and keeps what both texts share between references. For an array of 5 0
// R and 7, the short text is [ null 7 ] and the long one has 25 characters in place of null. Both
// references start at 2 and both rests read the same, so the template is the two pieces with one
// hole at 2. A line break that moves with the length makes the pieces differ, and the result is
// false.
bool TPDFTextTemplate::Make(TPDFObject& Obj) {
  text_.clear();
  holes_.clear();
  made_ = false;
  stream_ = Obj.IsStream() ? Obj.AsStream() : nullptr;
  TPDFObject* Head = stream_ ? stream_->Dict.get() : &Obj;
  if (Head == nullptr) return false;
  // The text with every reference at its shortest and at its longest: where the rest is the same in
  // both, no length between moves it either (a line breaks where the length so far passes a bound).
  std::string Short, Long;
  TReferenceProbe A(Short, false), B(Long, true);
  try {
    Head->AppendMappedText(Short, A);
    Head->AppendMappedText(Long, B);
  } catch (const platform::Exception&) {
    return false;
  }
  if (A.Starts.size() != B.Starts.size()) return false;
  const std::string_view Null = "null";
  const std::string Longest = std::to_string(INT32_MIN) + ' ' + std::to_string(INT32_MIN) + " R";
  size_t FromA = 0, FromB = 0;
  for (size_t I = 0; I < A.Starts.size(); ++I) {
    const auto [AtA, RefA] = A.Starts[I];
    const auto [AtB, RefB] = B.Starts[I];
    if (RefA != RefB || AtA - FromA != AtB - FromB ||
        Short.compare(FromA, AtA - FromA, Long, FromB, AtB - FromB) != 0 ||
        Short.compare(AtA, Null.size(), Null) != 0 || Long.compare(AtB, Longest.size(), Longest) != 0)
      return false;
    text_.append(Short, FromA, AtA - FromA);
    holes_.push_back({text_.size(), const_cast<TPDFIndRef*>(RefA)});
    FromA = AtA + Null.size();
    FromB = AtB + Longest.size();
  }
  if (Short.compare(FromA, std::string::npos, Long, FromB, std::string::npos) != 0) return false;
  text_.append(Short, FromA);
  text_.shrink_to_fit();
  made_ = true;
  return true;
}

// Call this only after Make returned true. The holes point at the live references and a stream's
// data are read now, not copied earlier, so the object must still exist and the rest of its text
// must be unchanged. In the example at Make, a map from 5 to 12 gives [ 12 0 R 7 ].
void TPDFTextTemplate::Append(std::string& Text, const TPDFReferenceMap& Map) const {
  size_t From = 0;
  for (const THole& H : holes_) {
    Text.append(text_, From, H.At - From);
    H.Ref->AppendMappedText(Text, Map);
    From = H.At;
  }
  Text.append(text_, From);
  if (stream_) stream_->AppendBody(Text);
}

void TPDFStream::Release() {
  // A stream that is still held keeps its dictionary too, so it never points at a freed one.
  if (!Owner || RegistryIndex() < 0 || HoldCount() > 0) return;
  // The dictionary is detached before it is let go, so the UnholdChildren call inside
  // DisposeObject finds nothing and the hold is not dropped twice. A dictionary that something
  // else also holds survives.
  TPDFDictionary* D = Dict.p_;
  Dict.p_ = nullptr;
  if (D) {
    D->Unhold();
    D->Release();
  }
  Owner->DisposeObject(this);
}

void TPDFStream::Renumber(int32_t Offset) {
  if (Dict) Dict->Renumber(Offset);
  Modified = true;
}

bool TPDFStream::Contains(TPDFObject* Obj) { return Dict ? Dict->Contains(Obj) : false; }

// The new dictionary is stored before the old one is offered to the arena, so the stream does not
// point at a freed object. The old one goes unless something else holds it; its own children stay
// registered.
void TPDFStream::SetDict(TPDFDictionary* ADict) {
  TPDFDictionary* Old = Dict.p_;
  if (ADict != Old) {
    if (ADict) ADict->Hold();
    Dict.p_ = ADict;
    if (Old) {
      Old->Unhold();
      if (Owner) Owner->DisposeObject(Old);
    }
  }
  Modified = true;
}

void TPDFStream::SetData(const std::string& AData) { SetData(std::string(AData)); }

// Updates Length to the number of bytes stored, after any compression. A direct number is changed
// in place. A missing Length, or one given as a reference, is replaced by a new direct number, so
// the object the reference names is not altered.
void TPDFStream::SetData(std::string&& AData) {
  Data = std::move(AData);
  Modified = true;
  if (!Dict || !Owner) return;
  const double Size = static_cast<double>(Data.size());
  TPDFObject* Length = Dict->GetValue("Length", false);
  if (Length && Length->IsNumeric()) {
    static_cast<TPDFNumeric*>(Length)->SetValue(Size);
  } else {
    Dict->SetValue("Length", Owner->NewNumeric(Size));
  }
}

// The Filter entry has to agree with the bytes: compressed data name FlateDecode, plain data have
// no filter. An earlier Filter is removed in both cases, because leaving it would make a reader
// decode the data wrongly.
void TPDFStream::SetContent(const std::string& AData, bool Compress) {
  if (Compress) {
    SetData(pdfbase::FlateCompress(AData));
    if (Dict && Owner) {
      Dict->DeleteKey("Filter");
      Dict->SetValue("Filter", Owner->NewName("FlateDecode"));
    }
  } else {
    SetData(AData);
    if (Dict) Dict->DeleteKey("Filter");
  }
}

void TPDFStream::UnholdChildren() {
  if (Dict) Dict->Unhold();
}

// =============================================================================== TPDFStructure

TPDFStructure::TPDFStructure() { Clear(); }

TPDFStructure::~TPDFStructure() { FreeAll(); }

// Holds are ignored because the whole arena goes at once. Objects must be destroyed before the
// slabs they live in are released, and the free lists must be reset afterwards because their links
// point into those slabs.
void TPDFStructure::FreeAll() {
  std::vector<TPDFObject*> Objects;
  Objects.swap(registry_);
  holes_ = 0;
  for (TPDFObject* Obj : Objects)
    if (Obj) DestroyObject(Obj);
  slabs_.clear();
  slabNext_ = nullptr;
  slabLeft_ = 0;
  freeSlots_.fill(nullptr);
}

// Builds an object in a slot measured in units of 8 bytes, so a 48-byte type takes 6. The object
// is not registered yet: until RegisterObject has run, neither FreeAll nor DisposeObject would
// reach it. A constructor that throws gives its slot back.
template <class T, class... A>
T* TPDFStructure::Make(A&&... Args) {
  static_assert(sizeof(T) % 8 == 0 && sizeof(T) / 8 <= kMaxSlotUnits && alignof(T) <= 8);
  constexpr size_t Units = sizeof(T) / 8;
  void* Slot = AllocateSlot(Units);
  T* Obj = nullptr;
  try {
    Obj = new (Slot) T(this, std::forward<A>(Args)...);
  } catch (...) {
    FreeSlot(Slot, Units);
    throw;
  }
  Obj->slotUnits_ = static_cast<uint8_t>(Units);
  return Obj;
}

// Reuses a freed slot of exactly the same size first, then cuts from the current slab. A remainder
// too small for the request is left unused until the arena is cleared. Slabs double from 512
// bytes, so the fourth is 4096 and the tenth reaches 256 KiB. The first slab must be able to hold
// the largest slot, so kMaxSlotUnits may not exceed 64.
void* TPDFStructure::AllocateSlot(size_t Units) {
  if (void* Slot = freeSlots_[Units]) {
    platform::UnpoisonMemory(Slot, Units * 8);
    freeSlots_[Units] = *static_cast<void**>(Slot);
    return Slot;
  }
  const size_t Bytes = Units * 8;
  if (slabLeft_ < Bytes) {
    // Slabs grow with the arena: small scratch arenas stay small, documents take few slabs.
    const size_t Size = std::min<size_t>(size_t(512) << std::min<size_t>(slabs_.size(), 9), 256 * 1024);
    slabs_.push_back(std::unique_ptr<std::byte[]>(new std::byte[Size]));
    slabNext_ = slabs_.back().get();
    slabLeft_ = Size;
  }
  void* Slot = slabNext_;
  slabNext_ += Bytes;
  slabLeft_ -= Bytes;
  return Slot;
}

// Freed slots form one linked list per size, with the link stored in the slot's first bytes. The
// object must already be destroyed, as the link overwrites it.
void TPDFStructure::FreeSlot(void* Slot, size_t Units) {
  *static_cast<void**>(Slot) = freeSlots_[Units];
  freeSlots_[Units] = Slot;
  // The link stays readable; the rest of a freed slot is poisoned under AddressSanitizer, so that a
  // use after free is still caught inside the slabs.
  platform::PoisonMemory(static_cast<std::byte*>(Slot) + sizeof(void*), Units * 8 - sizeof(void*));
}

void TPDFStructure::DestroyObject(TPDFObject* Obj) {
  // The size is read before the destructor runs, because it is stored in the object itself. Zero
  // units means the object did not come from Make and was allocated with plain new.
  const size_t Units = Obj->slotUnits_;
  if (Units == 0) {
    delete Obj;
    return;
  }
  Obj->~TPDFObject();
  FreeSlot(Obj, Units);
}

// Invalidates pointers to the arena's objects and restores the writing settings, but leaves
// OnResolve in place. The name cache must be reset with the objects, since its slots point at
// names that are gone.
void TPDFStructure::Clear() {
  LineBreaks = true;
  Decimals = 4;
  FreeAll();
  ResetNameCache();
  ++nameEpoch_;
}

namespace {
// The common keys, each with its index.
const std::unordered_map<std::string_view, int>& CommonKeys() {
  // The views point into the constant key list, so they stay valid without copies. Indexes follow
  // the order of that list, MediaBox being 0 and Length 1, and they select the slots of
  // commonNames_.
  static const std::unordered_map<std::string_view, int> Index = [] {
    std::unordered_map<std::string_view, int> M;
    std::string_view All(CommonKeyNames);
    size_t At = 0;
    while ((At = All.find('[', At)) != std::string_view::npos) {
      const size_t Close = All.find(']', At);
      M.emplace(All.substr(At + 1, Close - At - 1), static_cast<int>(M.size()));
      At = Close;
    }
    return M;
  }();
  return Index;
}

// Index of a text among the common keys, -1 for any other text.
int CommonKeyIndex(const std::string& Text) {
  auto It = CommonKeys().find(std::string_view(Text));
  return It == CommonKeys().end() ? -1 : It->second;
}
}  // namespace

void TPDFStructure::ResetNameCache() {
  // With an empty registry no common key is present; NameRegistered keeps this current.
  commonNames_.assign(CommonKeys().size(), TNameSlot{nullptr, true});
  otherNames_.clear();
}

// Common texts use a fixed slot; other texts get one when Create asks for it. Without Create, nil
// means nobody has looked this text up, so there is no cached answer to keep current.
TPDFStructure::TNameSlot* TPDFStructure::NameSlot(const std::string& Text, bool Create) {
  const int Common = CommonKeyIndex(Text);
  if (Common >= 0) return &commonNames_[static_cast<size_t>(Common)];
  if (Create) return &otherNames_[Text];
  if (otherNames_.empty()) return nullptr;
  auto It = otherNames_.find(Text);
  return It == otherNames_.end() ? nullptr : &It->second;
}

// Registering twice has no effect. A name's text must be set before this call, because the name is
// entered in the cache under the text it has now.
void TPDFStructure::RegisterObject(TPDFObject* Obj) {
  if (!Obj || Obj->registryIndex_ >= 0) return;
  // Grows from a small start: scratch arenas that hold one parsed object are made by the thousand.
  if (registry_.size() == registry_.capacity()) registry_.reserve(std::max<size_t>(16, registry_.capacity() * 2));
  // Indexes are 32-bit: an arena of two billion objects would hold far more memory than exists.
  if (registry_.size() >= static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
  Obj->registryIndex_ = static_cast<int32_t>(registry_.size());
  registry_.push_back(Obj);
  if (Obj->IsName()) NameRegistered(static_cast<TPDFName*>(Obj));
}

// N counts additional objects, not a total. At least doubling the capacity keeps repeated small
// requests from copying the registry each time: with 10 of 16 slots used, asking for 8 more
// reserves 32 rather than 18.
void TPDFStructure::ReserveSlots(int32_t N) {
  if (N <= 0) return;
  const size_t Free = registry_.capacity() - registry_.size();
  if (static_cast<size_t>(N) > Free)
    registry_.reserve(std::max(registry_.size() + static_cast<size_t>(N), registry_.capacity() * 2));
}

int32_t TPDFStructure::GetObjectCount() const {
  return static_cast<int32_t>(static_cast<int64_t>(registry_.size()) - holes_);
}

// Closes the gaps without changing the order. The name cache depends on that, since a lower
// registry index stands for the name that comes first.
void TPDFStructure::Compact() {
  size_t To = 0;
  for (size_t From = 0; From < registry_.size(); ++From) {
    TPDFObject* Obj = registry_[From];
    if (!Obj) continue;
    Obj->registryIndex_ = static_cast<int32_t>(To);
    registry_[To++] = Obj;
  }
  registry_.resize(To);
  holes_ = 0;
}

// Gaps are closed first, so indexes from 0 to GetObjectCount() - 1 give live objects. Disposing of
// an object can shift the ones after it, so an index kept across a disposal may name another
// object.
TPDFObject* TPDFStructure::GetObject(int32_t Index) {
  if (holes_ > 0) Compact();
  if (Index < 0 || static_cast<size_t>(Index) >= registry_.size()) return nullptr;
  return registry_[static_cast<size_t>(Index)];
}

TPDFName* TPDFStructure::ScanForName(const std::string& Text) {
  for (TPDFObject* Obj : registry_)
    if (Obj && Obj->IsName() && static_cast<TPDFName*>(Obj)->Text == Text) return static_cast<TPDFName*>(Obj);
  return nullptr;
}

// A slot that is known but has no name records that the arena has no such name, which saves a
// scan. The text is compared again because a name's Text can also be set directly. A scan returns
// the first match in registry order.
TPDFName* TPDFStructure::FindName(const std::string& Text) {
  TNameSlot* Slot = NameSlot(Text, true);
  if (Slot->Known && (!Slot->Name || Slot->Name->Text == Text)) return Slot->Name;
  Slot->Name = ScanForName(Text);
  Slot->Known = true;
  return Slot->Name;
}

// Fills the slot just when the text was known to be absent. A name already there comes earlier in
// the registry and stays the answer; an unknown slot is left for FindName to scan.
void TPDFStructure::NameRegistered(TPDFName* Name) {
  TNameSlot* Slot = NameSlot(Name->Text, false);
  if (Slot && Slot->Known && !Slot->Name) Slot->Name = Name;
}

// The slot is made unknown rather than known to be absent, because a later name in the registry
// may have the same text.
void TPDFStructure::NameGone(TPDFName* Name) {
  TNameSlot* Slot = NameSlot(Name->Text, false);
  if (Slot && Slot->Name == Name) *Slot = TNameSlot{};
}

// The old text's slot becomes unknown if this name filled it. Under the new text the name with the
// lower registry index wins, so the cache gives the same answer a scan would.
void TPDFStructure::NameTextChanged(TPDFName* Name, const std::string& OldText) {
  ++nameEpoch_;
  TNameSlot* Old = NameSlot(OldText, false);
  if (Old && Old->Name == Name) *Old = TNameSlot{};
  TNameSlot* New = NameSlot(Name->Text, false);
  if (New && New->Known && (!New->Name || New->Name->RegistryIndex() > Name->RegistryIndex())) New->Name = Name;
}

// Common keys share one name object per arena, including one first made for another use; other
// keys get a new object on each call. The mark set here makes DisposeObject refuse the name, so it
// lives until the arena is cleared.
TPDFName* TPDFStructure::GetKeyName(const std::string& Text) {
  TPDFName* Name = IsCommonKey(Text) ? FindName(Text) : nullptr;
  if (!Name) Name = NewName(Text);
  Name->IsKeyName = true;
  return Name;
}

// Frees one object and lets go of its children without freeing them. Nil, objects of another
// arena, unregistered ones, key names and held objects are left alone. Obj must still be a live
// pointer, because its Owner is read before anything else is checked.
void TPDFStructure::DisposeObject(TPDFObject* Obj) {
  if (!Obj || Obj->Owner != this) return;
  const int64_t Index = Obj->registryIndex_;
  if (Index < 0 || static_cast<size_t>(Index) >= registry_.size() || registry_[static_cast<size_t>(Index)] != Obj)
    return;
  if (Obj->IsName() && static_cast<TPDFName*>(Obj)->IsKeyName) return;
  if (Obj->holdCount_ > 0) return;
  Obj->UnholdChildren();
  // Comes before the object is destroyed, since the cache slot is found through the name's text.
  if (Obj->IsName()) NameGone(static_cast<TPDFName*>(Obj));
  registry_[static_cast<size_t>(Index)] = nullptr;
  Obj->registryIndex_ = -1;
  ++holes_;
  DestroyObject(Obj);
  // Compacts when there are over 1024 gaps and they fill more than half the registry, so its cost
  // is spread over many disposals. With 3000 slots, 1500 gaps are not enough but 1501 are.
  if (holes_ > 1024 && static_cast<size_t>(holes_) * 2 > registry_.size()) Compact();
}

// Frees the root and those descendants that nothing else holds. A root that is still held is left
// untouched, and a child shared with a surviving object loses this tree's hold but stays.
void TPDFStructure::DisposeTree(TPDFObject* Root) {
  // Iterative, so that deep trees cannot exhaust the stack. A child is queued once, when its last
  // holder went; the queued mark (a hold count of -1) keeps an object held twice by one parent from
  // being queued twice.
  std::vector<TPDFObject*> Pending;
  std::vector<TPDFObject*> Children;
  const auto Queue = [&](TPDFObject* Obj) {
    if (Obj == nullptr || Obj->Owner != this || Obj->holdCount_ != 0 || Obj->registryIndex_ < 0) return;
    if (Obj->IsName() && static_cast<TPDFName*>(Obj)->IsKeyName) return;
    Obj->holdCount_ = -1;
    Pending.push_back(Obj);
  };
  Queue(Root);
  while (!Pending.empty()) {
    TPDFObject* Obj = Pending.back();
    Pending.pop_back();
    Obj->holdCount_ = 0;
    // The children are noted while the object still exists, but can be queued only after
    // DisposeObject has dropped its holds on them; before that their counts would not be zero.
    Children.clear();
    switch (Obj->Kind) {
      case 'A':
        for (TPDFObject* Item : static_cast<TPDFArray*>(Obj)->Items) Children.push_back(Item);
        break;
      case 'D':
        for (const TPDFDictEntry& E : static_cast<TPDFDictionary*>(Obj)->Entries) {
          Children.push_back(E.Key);
          Children.push_back(E.Value);
        }
        break;
      case 'S':
        Children.push_back(static_cast<TPDFStream*>(Obj)->Dict.get());
        break;
      default:
        break;
    }
    DisposeObject(Obj);
    for (TPDFObject* Child : Children) Queue(Child);
  }
}

TPDFBoolean* TPDFStructure::NewBoolean(bool Value) {
  auto* Obj = Make<TPDFBoolean>();
  Obj->Value = Value;
  RegisterObject(Obj);
  return Obj;
}

TPDFNumeric* TPDFStructure::NewNumeric(double Value) {
  auto* Obj = Make<TPDFNumeric>();
  Obj->Value = Value;
  Obj->Modified = true;
  RegisterObject(Obj);
  return Obj;
}

TPDFName* TPDFStructure::NewName(const std::string& Text) {
  auto* Obj = Make<TPDFName>();
  Obj->Text = Text;
  Obj->Modified = true;
  RegisterObject(Obj);
  return Obj;
}

TPDFString* TPDFStructure::NewString(const std::string& Value, bool Hex) {
  auto* Obj = Make<TPDFString>();
  Obj->Value = Value;
  Obj->Hex = Hex ? 1 : 0;
  Obj->Modified = true;
  RegisterObject(Obj);
  return Obj;
}

TPDFString* TPDFStructure::NewStringW(const std::u16string& Value) {
  auto* Obj = Make<TPDFString>();
  WideToPDFText(Value, Obj->Value);
  Obj->Modified = true;
  RegisterObject(Obj);
  return Obj;
}

TPDFArray* TPDFStructure::NewArray() {
  auto* Obj = Make<TPDFArray>();
  RegisterObject(Obj);
  return Obj;
}

// Reserving first lets the Add calls fill ready slots. The array takes a hold on each non-nil
// object, so one listed twice is held twice.
TPDFArray* TPDFStructure::NewArrayOf(std::span<TPDFObject* const> Objects) {
  auto* Obj = Make<TPDFArray>();
  Obj->Reserve(static_cast<int32_t>(Objects.size()));
  for (TPDFObject* Item : Objects) Obj->Add(Item);
  RegisterObject(Obj);
  return Obj;
}

TPDFArray* TPDFStructure::NewArrayOf(std::initializer_list<TPDFObject*> Objects) {
  return NewArrayOf(std::span<TPDFObject* const>(Objects.begin(), Objects.size()));
}

namespace {
// Expects an array fresh from Make and registers it last, so the numbers come before their array
// in the registry.
template <class T>
TPDFArray* NumberArray(TPDFStructure& Arena, TPDFArray* Obj, std::span<const T> Values) {
  Obj->Reserve(static_cast<int32_t>(Values.size()));
  for (T V : Values) Obj->Add(Arena.NewNumeric(static_cast<double>(V)));
  Arena.RegisterObject(Obj);
  return Obj;
}
}  // namespace

TPDFArray* TPDFStructure::NewIntegerArray(std::span<const int32_t> Values) {
  return NumberArray(*this, Make<TPDFArray>(), Values);
}

TPDFArray* TPDFStructure::NewIntegerArray(std::initializer_list<int32_t> Values) {
  return NewIntegerArray(std::span<const int32_t>(Values.begin(), Values.size()));
}

TPDFArray* TPDFStructure::NewNumberArray(std::span<const double> Values) {
  return NumberArray(*this, Make<TPDFArray>(), Values);
}

TPDFArray* TPDFStructure::NewNumberArray(std::initializer_list<double> Values) {
  return NewNumberArray(std::span<const double>(Values.begin(), Values.size()));
}

TPDFDictionary* TPDFStructure::NewDictionary() {
  auto* Obj = Make<TPDFDictionary>();
  RegisterObject(Obj);
  return Obj;
}

TPDFStream* TPDFStructure::NewStream(const std::string& Data, bool Compress) {
  auto* Obj = Make<TPDFStream>();
  Obj->SetContent(Data, Compress);
  RegisterObject(Obj);
  return Obj;
}

// Takes the data and dictionary as given: nothing is compressed and neither Length nor Filter is
// set, so the caller must supply matching entries.
TPDFStream* TPDFStructure::NewStreamWith(const std::string& Data, TPDFDictionary* Dict) {
  auto* Obj = Make<TPDFStream>(Data, Dict);
  RegisterObject(Obj);
  return Obj;
}

TPDFIndRef* TPDFStructure::NewIndRef(int32_t ObjectNumber, int32_t Generation) {
  auto* Obj = Make<TPDFIndRef>();
  Obj->RefNumber = ObjectNumber;
  Obj->RefGeneration = Generation;
  RegisterObject(Obj);
  return Obj;
}

TPDFNull* TPDFStructure::NewNull() {
  auto* Obj = Make<TPDFNull>();
  RegisterObject(Obj);
  return Obj;
}

// =============================================================================== TPDFRectangle

TPDFRectangle::TPDFRectangle(TPDFArray* Array) {
  // An array that does not have exactly four direct numbers leaves Source unset, and the getters
  // then return 0. References are not resolved, so a corner given by reference counts as not
  // numeric.
  if (!Array || Array->GetCount() != 4) return;
  for (int32_t I = 0; I < 4; ++I)
    if (!Array->GetItem(I) || !Array->GetItem(I)->IsNumeric()) return;
  Source = Array;
  Left = Array->GetItem(0)->AsNumeric();
  Bottom = Array->GetItem(1)->AsNumeric();
  Right = Array->GetItem(2)->AsNumeric();
  Top = Array->GetItem(3)->AsNumeric();
  // Swaps the pointers, not the values, so the array keeps its order. For [100 700 0 0], Left
  // becomes the third item and Bottom the fourth, giving a width of 100 and a height of 700. The
  // order is settled once, while later getters read the numbers as they are then.
  if (Right->Value < Left->Value) std::swap(Left, Right);
  if (Top->Value < Bottom->Value) std::swap(Top, Bottom);
}

double TPDFRectangle::GetLeft() const { return Source ? Left->Value : 0; }
double TPDFRectangle::GetBottom() const { return Source ? Bottom->Value : 0; }
double TPDFRectangle::GetRight() const { return Source ? Right->Value : 0; }
double TPDFRectangle::GetTop() const { return Source ? Top->Value : 0; }
double TPDFRectangle::GetWidth() const { return Source ? Right->Value - Left->Value : 0; }
double TPDFRectangle::GetHeight() const { return Source ? Top->Value - Bottom->Value : 0; }

double TPDFRectangle::GetValue(int32_t Index) const {
  // Bits above the low seven are ignored, so 130 is treated as 2 and gives the width. The order
  // differs from the array's: left, top, width, height, right, bottom. Other indexes give 0.
  switch (Index & 0x7F) {
    case 0:
      return GetLeft();
    case 1:
      return GetTop();
    case 2:
      return GetWidth();
    case 3:
      return GetHeight();
    case 4:
      return GetRight();
    case 5:
      return GetBottom();
    default:
      return 0;
  }
}

}  // namespace engine
