// The engine's containers: string list, integer lists, offset list, pair lists and integer sets.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/text/Extra.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace engine {

namespace {

// Next slot count of an array that doubles; refuses to pass the largest Integer count.
size_t Doubled(size_t current) {
  constexpr size_t kMax = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  // Throwing here, not clamping, means a caller that sees a full array gets either a larger one or
  // an exception, so its next write stays inside the array.
  if (current >= kMax) throw platform::EOutOfMemory("List capacity exceeded");
  // 1000 slots become 2000, and an empty array starts at 16 because doubling 0 would give no room.
  return std::min(std::max<size_t>(current * 2, 16), kMax);
}

// One gapped insertion step at position i.
template <class K, class V>
void GappedInsert(std::vector<K>& keys, std::vector<V>* values, int32_t i, int32_t gap) {
  // Key and value are copied out first, because the shifts below overwrite slot i.
  K key = keys[static_cast<size_t>(i)];
  V value{};
  if (values) value = (*values)[static_cast<size_t>(i)];
  int32_t j = i;
  // Slots i-gap, i-2*gap and so on are already in order from earlier steps, so the scan can stop
  // at the first key that is not larger. Equal keys are not passed, which saves moves.
  while (j >= gap && keys[static_cast<size_t>(j - gap)] > key) {
    keys[static_cast<size_t>(j)] = keys[static_cast<size_t>(j - gap)];
    if (values) (*values)[static_cast<size_t>(j)] = (*values)[static_cast<size_t>(j - gap)];
    j -= gap;
  }
  keys[static_cast<size_t>(j)] = key;
  if (values) (*values)[static_cast<size_t>(j)] = value;
}

// Shell sort with the gap shrinking by 2.2 (rounded, ties to even) after each pass; values, when
// given, move with their keys.
template <class K, class V>
void SortPairs(std::vector<K>& keys, std::vector<V>* values, int32_t count) {
  // The count is clipped to what the arrays really hold, and a negative count becomes 0, so the
  // passes cannot index past either array.
  count = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(std::max(count, 0)),
                                                values ? std::min(keys.size(), values->size()) : keys.size()));
  int32_t gap = count / 2;
  while (gap > 0) {
    for (int32_t i = gap; i < count; ++i) GappedInsert(keys, values, i, gap);
    // For 10 items the gaps run 5, 2, 1, 0. Of all positive gaps only 1 rounds to 0, so the last
    // pass always has gap 1, a plain insertion sort that leaves the keys fully ordered. A divisor
    // that let a larger gap fall to 0 would break this.
    gap = static_cast<int32_t>(std::nearbyint(gap / 2.2));
  }
}

// Lower bound over the first count keys.
template <class K>
int32_t LowerBound(const std::vector<K>& keys, int32_t count, K key) {
  // Half-open range: keys before l are smaller than key, keys from h on are not. For 10, 20, 20,
  // 30 and key 20, h drops to 2, then to 1, l rises to 1, and the result is 1, the first of the
  // equal keys. When every key is smaller the result is count, so callers must check it before
  // indexing.
  int32_t l = 0, h = count;
  while (h > l) {
    int32_t m = l + (h - l) / 2;
    if (key > keys[static_cast<size_t>(m)])
      l = m + 1;
    else
      h = m;
  }
  return l;
}

// Appends a pair, doubling both arrays together when they are full.
template <class K, class V>
void AppendPair(std::vector<K>& keys, std::vector<V>& values, int32_t& count, K key, V value) {
  if (static_cast<size_t>(count) >= keys.size() || static_cast<size_t>(count) >= values.size()) {
    // Sizing from the larger array gives both the same length again, so one index stays valid in
    // both.
    const size_t n = Doubled(std::max(keys.size(), values.size()));
    keys.resize(n);
    values.resize(n);
  }
  keys[static_cast<size_t>(count)] = key;
  values[static_cast<size_t>(count)] = value;
  ++count;
}

// Binary search of sorted pairs; True with the key's value when the key is present.
template <class K, class V>
bool FindPair(const std::vector<K>& keys, const std::vector<V>& values, int32_t count, K key, V& value) {
  // The same clipping as in SortPairs, so a search covers the range that was sorted.
  count = static_cast<int32_t>(
      std::min<size_t>(static_cast<size_t>(std::max(count, 0)), std::min(keys.size(), values.size())));
  if (count == 0) return false;
  const int32_t l = LowerBound(keys, count, key);
  // The lower bound is only a candidate: it may be count, or the next larger key. Of several equal
  // keys the first in sorted order wins; the sort is not stable, so that need not be the pair
  // added first.
  if (l < count && keys[static_cast<size_t>(l)] == key) {
    value = values[static_cast<size_t>(l)];
    return true;
  }
  // value is left untouched here, so whatever the caller preset is its answer for an absent key.
  return false;
}

}  // namespace

// ------------------------------------------------------------------------- TBriskPDFStringList

int32_t TBriskPDFStringList::CompareStrings(const std::string& A, const std::string& B) const {
  // Find, QuickSort, IndexOf and IndexOfName all compare through here. A list sorted under one
  // setting of CaseSensitive must be searched under the same one, or the binary search can miss
  // items.
  return CaseSensitive ? platform::CompareStrAscii(A, B) : platform::CompareTextAscii(A, B);
}

// Raises Capacity in steps that grow with the list: 0, 4, 8, 12, 28, 44, 60, 76, 95, then by a
// quarter each time. Capacity is the list's own figure, which decides when InsertItem calls this;
// the vector is only asked to reserve as much.
void TBriskPDFStringList::Grow() {
  int32_t delta = Capacity > 64 ? Capacity / 4 : (Capacity > 8 ? 16 : 4);
  // Tested by subtraction because Capacity + delta could overflow. Near the limit the step is cut
  // to what is left, and only a list already at the limit raises.
  if (Capacity > std::numeric_limits<int32_t>::max() - delta) {
    if (Capacity == std::numeric_limits<int32_t>::max()) throw platform::EOutOfMemory("List capacity exceeded");
    delta = std::numeric_limits<int32_t>::max() - Capacity;
  }
  Capacity += delta;
  Items.reserve(static_cast<size_t>(Capacity));
}

// The shared insertion step of AddObject and InsertObject. It does no range check, so callers must
// pass an Index from 0 to Count.
void TBriskPDFStringList::InsertItem(int32_t Index, const std::string& S, void* AObject) {
  if (Count == Capacity) Grow();
  Items.insert(Items.begin() + Index, TBriskPDFStringItem{S, AObject});
  ++Count;
}

int32_t TBriskPDFStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

// An unsorted list appends without looking for duplicates. A sorted list lets Find choose the
// place; with dupIgnore a match returns the existing index, and the item there keeps its old
// object, so AObject is not stored.
int32_t TBriskPDFStringList::AddObject(const std::string& S, void* AObject) {
  int32_t index;
  if (!Sorted) {
    index = Count;
  } else if (Find(S, index) && Duplicates == dupIgnore) {
    return index;
  }
  InsertItem(index, S, AObject);
  return index;
}

void TBriskPDFStringList::AddStrings(const TBriskPDFStringList& Other) {
  if (&Other == this) {
    // Adding a list to itself works from a snapshot: Count would grow along with the loop below,
    // and the insertions move the very strings being read.
    const std::vector<TBriskPDFStringItem> copy(Items.begin(), Items.begin() + Count);
    for (const auto& it : copy) AddObject(it.FString, it.FObject);
    return;
  }
  for (int32_t i = 0; i < Other.Count; ++i)
    AddObject(Other.Items[static_cast<size_t>(i)].FString, Other.Items[static_cast<size_t>(i)].FObject);
}

void TBriskPDFStringList::Insert(int32_t Index, const std::string& S) { InsertObject(Index, S, nullptr); }

// Index may equal Count, which appends. Neither Sorted nor Duplicates is consulted here.
void TBriskPDFStringList::InsertObject(int32_t Index, const std::string& S, void* AObject) {
  if (Index < 0 || Index > Count) return;
  InsertItem(Index, S, AObject);
}

// Later items move down one index. The object is not freed, and Capacity stays, so the next
// insertion need not grow the list.
void TBriskPDFStringList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count) return;
  Items.erase(Items.begin() + Index);
  --Count;
}

// Capacity goes back to 0 with the storage, so growth starts over from 4. Sorted, CaseSensitive
// and Duplicates keep their settings.
void TBriskPDFStringList::Clear() {
  Items.clear();
  Items.shrink_to_fit();
  Count = 0;
  Capacity = 0;
}

std::string TBriskPDFStringList::GetString(int32_t Index) const {
  if (Index < 0 || Index >= Count) return std::string();
  return Items[static_cast<size_t>(Index)].FString;
}

void TBriskPDFStringList::PutString(int32_t Index, const std::string& S) {
  if (Index < 0 || Index >= Count) return;
  Items[static_cast<size_t>(Index)].FString = S;
}

void* TBriskPDFStringList::GetObject(int32_t Index) const {
  if (Index < 0 || Index >= Count) return nullptr;
  return Items[static_cast<size_t>(Index)].FObject;
}

void TBriskPDFStringList::PutObject(int32_t Index, void* AObject) {
  if (Index < 0 || Index >= Count) return;
  Items[static_cast<size_t>(Index)].FObject = AObject;
}

void TBriskPDFStringList::Exchange(int32_t Index1, int32_t Index2) {
  if (Index1 < 0 || Index1 >= Count || Index2 < 0 || Index2 >= Count) return;
  std::swap(Items[static_cast<size_t>(Index1)], Items[static_cast<size_t>(Index2)]);
}

// Items before l compare below S and items after h do not, so l ends as the insertion place when
// there is no match.
bool TBriskPDFStringList::Find(const std::string& S, int32_t& Index) const {
  bool result = false;
  int32_t l = 0, h = Count - 1;
  while (l <= h) {
    int32_t i = l + (h - l) / 2;
    int32_t c = CompareStrings(Items[static_cast<size_t>(i)].FString, S);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        result = true;
        // Setting l past h ends the loop at this match. With dupAccept the search instead goes on
        // to the left, so Index becomes the first of the equal items.
        if (Duplicates != dupAccept) l = i;
      }
    }
  }
  Index = l;
  return result;
}

int32_t TBriskPDFStringList::IndexOf(const std::string& S) const {
  if (Sorted) {
    int32_t index;
    return Find(S, index) ? index : -1;
  }
  // Comparing the first byte spares a full comparison for most mismatches. It is valid only when
  // case matters, since otherwise "a" and "A" could be equal; an empty S has no first byte and
  // takes the plain loop.
  if (CaseSensitive && !S.empty()) {
    const char first = S[0];
    for (int32_t i = 0; i < Count; ++i) {
      const std::string& item = Items[static_cast<size_t>(i)].FString;
      if ((item.empty() || item[0] == first) && CompareStrings(item, S) == 0) return i;
    }
    return -1;
  }
  for (int32_t i = 0; i < Count; ++i)
    if (CompareStrings(Items[static_cast<size_t>(i)].FString, S) == 0) return i;
  return -1;
}

int32_t TBriskPDFStringList::IndexOfObject(const void* AObject) const {
  for (int32_t i = 0; i < Count; ++i)
    if (Items[static_cast<size_t>(i)].FObject == AObject) return i;
  return -1;
}

int32_t TBriskPDFStringList::IndexOfName(const std::string& Name) const {
  for (int32_t i = 0; i < Count; ++i) {
    const std::string& item = Items[static_cast<size_t>(i)].FString;
    // The name ends at the first "=", so "Title=a=b" has the name "Title". Items without "=" are
    // skipped, and the first matching item wins.
    size_t eq = item.find('=');
    if (eq != std::string::npos && CompareStrings(item.substr(0, eq), Name) == 0) return i;
  }
  return -1;
}

std::string TBriskPDFStringList::GetValue(const std::string& Name) const {
  int32_t i = IndexOfName(Name);
  if (i < 0) return std::string();
  const std::string& item = Items[static_cast<size_t>(i)].FString;
  // The name compared equal, so it is as long as the part before "=" in the ASCII-folding compare.
  const size_t start = Name.size() + 1;
  // For "Title=a=b" start is 6 and the value is "a=b". "Title=" gives an empty string, the same
  // answer as an absent name, so use IndexOfName to tell the two apart.
  return start >= item.size() ? std::string() : item.substr(start);
}

// Sorting happens only on the change from unsorted to sorted, and before the flag is set. Turning
// the flag off leaves the items in their present order.
void TBriskPDFStringList::SetSorted(bool Value) {
  if (Value && !Sorted) Sort();
  Sorted = Value;
}

void TBriskPDFStringList::Sort() {
  if (Count < 2) return;
  // Depth budget: a hostile order of strings must not drive the recursion or the time out of bounds.
  int32_t depth = 2;
  // Two levels for each halving of Count: 1000 items halve 9 times, giving a budget of 20.
  for (int32_t n = Count; n > 1; n >>= 1) depth += 2;
  QuickSort(0, Count - 1, depth);
}

void TBriskPDFStringList::QuickSort(int32_t L, int32_t R, int32_t DepthLeft) {
  while (L < R) {
    // The budget drops on every partition, whether reached by recursion or by the loop, because
    // each call passes on its reduced copy.
    if (DepthLeft-- <= 0) {
      // Degenerate partitions: finish this range in guaranteed n log n time.
      std::sort(Items.begin() + L, Items.begin() + R + 1,
                [this](const TBriskPDFStringItem& a, const TBriskPDFStringItem& b) {
                  // Strictly less: std::sort needs a strict ordering, and "<=" would break its
                  // contract.
                  return CompareStrings(a.FString, b.FString) < 0;
                });
      return;
    }
    int32_t i = L, j = R;
    // p is the pivot's index, not a copy of its string. The unsigned sum avoids signed overflow
    // for large indexes.
    int32_t p = static_cast<int32_t>((static_cast<uint32_t>(L) + static_cast<uint32_t>(R)) >> 1);
    do {
      while (CompareStrings(Items[static_cast<size_t>(i)].FString, Items[static_cast<size_t>(p)].FString) < 0) ++i;
      while (CompareStrings(Items[static_cast<size_t>(j)].FString, Items[static_cast<size_t>(p)].FString) > 0) --j;
      // Items equal to the pivot stop both scans and are swapped too, so a run of identical
      // strings splits near the middle and not at one end.
      if (i <= j) {
        if (i != j) std::swap(Items[static_cast<size_t>(i)], Items[static_cast<size_t>(j)]);
        // A swap may move the pivot item itself; p follows it so that both scans keep comparing
        // with the same string.
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurse into the smaller side and loop on the larger, so the stack stays logarithmic; the two
    // sides are disjoint, so the order in which they are sorted does not change the result.
    if (j - L < R - i) {
      if (L < j) QuickSort(L, j, DepthLeft);
      L = i;
    } else {
      if (i < R) QuickSort(i, R, DepthLeft);
      R = j;
    }
  }
}

std::string TBriskPDFStringList::GetText() const {
  size_t total = 0;
  // The 2 is for CR LF, so the text is built with a single allocation.
  for (int32_t i = 0; i < Count; ++i) total += Items[static_cast<size_t>(i)].FString.size() + 2;
  std::string text;
  text.reserve(total);
  for (int32_t i = 0; i < Count; ++i) {
    text += Items[static_cast<size_t>(i)].FString;
    text += "\r\n";
  }
  return text;
}

// Splits at CR, LF and zero bytes. A run of them counts as one break, so "a", CR LF, CR LF, "b"
// gives two items, and empty strings written by GetText do not come back. Lines go through Add, so
// a sorted list orders them and applies Duplicates.
void TBriskPDFStringList::SetText(const std::string& Text) {
  Clear();
  // Empty text gives one empty string, whereas text made only of breaks gives no items.
  if (Text.empty()) {
    Add(std::string());
    return;
  }
  size_t i = 0;
  const size_t n = Text.size();
  while (i < n) {
    while (i < n && (Text[i] == '\r' || Text[i] == '\n' || Text[i] == '\0')) ++i;
    size_t start = i;
    while (i < n && Text[i] != '\r' && Text[i] != '\n' && Text[i] != '\0') ++i;
    if (i > start) Add(Text.substr(start, i - start));
  }
}

// Writes item by item, without first building the whole text in memory as GetText does.
void TBriskPDFStringList::SaveToStream(platform::TStream& Stream) const {
  for (int32_t i = 0; i < Count; ++i) {
    Stream.WriteString(Items[static_cast<size_t>(i)].FString);
    Stream.WriteString("\r\n");
  }
}

// ------------------------------------------------------------------------ TBriskPDFIntegerList

namespace {
// Marked noreturn because GetItem, PutItem and Delete go on to use the index right after their
// check, relying on this call not coming back.
[[noreturn]] void ListIndexError(int32_t Index) {
  throw platform::EListError("List index out of bounds (" + std::to_string(Index) + ")");
}
}  // namespace

// The size limit keeps the returned index and Count() within int32_t.
int32_t TBriskPDFIntegerList::Add(int32_t Value) {
  if (items_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw platform::EOutOfMemory("List capacity exceeded");
  items_.push_back(Value);
  return static_cast<int32_t>(items_.size()) - 1;
}

int32_t TBriskPDFIntegerList::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  return items_[static_cast<size_t>(Index)];
}

void TBriskPDFIntegerList::PutItem(int32_t Index, int32_t Value) {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  items_[static_cast<size_t>(Index)] = Value;
}

int32_t TBriskPDFIntegerList::IndexOf(int32_t Value) const {
  auto it = std::find(items_.begin(), items_.end(), Value);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

// A plain ordering, not a subtraction: far-apart values would overflow the difference.
void TBriskPDFIntegerList::Sort() { std::sort(items_.begin(), items_.end()); }

void TBriskPDFIntegerList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  items_.erase(items_.begin() + Index);
}

// ---------------------------------------------------------------------------- TVPLIntegerPages

TVPLIntegerPages& TVPLIntegerPages::operator=(const TVPLIntegerPages& Other) {
  // Needed because Clear below would destroy the source on self-assignment.
  if (this == &Other) return *this;
  Clear();
  for (const auto& [no, page] : Other.pages_) {
    // Each page is rebuilt with its own bit map, since a unique_ptr cannot be shared. The look-up
    // cache is not copied: it would point into Other's pages.
    TPage& copy = pages_[no];
    copy.Values = page.Values;
    if (page.Bits) {
      copy.Bits = std::make_unique<uint64_t[]>(kBitmapWords);
      std::memcpy(copy.Bits.get(), page.Bits.get(), kBitmapWords * sizeof(uint64_t));
    }
  }
  return *this;
}

TVPLIntegerPages& TVPLIntegerPages::operator=(TVPLIntegerPages&& Other) noexcept {
  if (this == &Other) return *this;
  pages_ = std::move(Other.pages_);
  Other.pages_.clear();
  // Both caches may point into the nodes that changed hands.
  lastPage_ = nullptr;
  Other.lastPage_ = nullptr;
  return *this;
}

TVPLIntegerPages::TPage* TVPLIntegerPages::PageOf(uint32_t PageNo) const {
  // The null test matters because lastPageNo_ starts at 0, which is also a real page number. A
  // page that is not found is not cached, so a later Add can create it.
  if (lastPage_ != nullptr && lastPageNo_ == PageNo) return lastPage_;
  auto it = pages_.find(PageNo);
  if (it == pages_.end()) return nullptr;
  // unordered_map nodes never move, so the pointer stays valid until Clear.
  lastPage_ = const_cast<TPage*>(&it->second);
  lastPageNo_ = PageNo;
  return lastPage_;
}

bool TVPLIntegerPages::Add(uint32_t Value) {
  // The upper 16 bits choose the page and the lower 16 the place in it: 70000 is page 1, low part
  // 4464.
  const uint32_t pageNo = Value >> 16;
  const uint16_t low = static_cast<uint16_t>(Value & 0xFFFF);
  TPage* page = PageOf(pageNo);
  if (page == nullptr) {
    // Creates an empty page, which is filled below. The cache is set by hand because PageOf caches
    // only pages it finds.
    page = &pages_[pageNo];
    lastPage_ = page;
    lastPageNo_ = pageNo;
  }
  if (page->Bits) {
    // Low part 4464 is bit 48 of word 69, as 69 * 64 + 48 = 4464.
    uint64_t& word = page->Bits[low >> 6];
    const uint64_t bit = uint64_t(1) << (low & 63);
    if (word & bit) return false;
    word |= bit;
    return true;
  }
  // The list must stay sorted, since Contains uses a binary search; the lower bound serves both as
  // duplicate test and as insertion place.
  auto it = std::lower_bound(page->Values.begin(), page->Values.end(), low);
  if (it != page->Values.end() && *it == low) return false;
  // kListLimit is 4096 two-byte values, 8192 bytes, exactly the size of the map. The 4097th
  // distinct value of a page triggers the switch.
  if (page->Values.size() < kListLimit) {
    page->Values.insert(it, low);
    return true;
  }
  // The list has grown as large as a bit map: switch to the map.
  page->Bits = std::make_unique<uint64_t[]>(kBitmapWords);
  for (uint16_t v : page->Values) page->Bits[v >> 6] |= uint64_t(1) << (v & 63);
  page->Bits[low >> 6] |= uint64_t(1) << (low & 63);
  // Swapping with an empty vector releases the list's memory, which clear() would keep. From here
  // on Bits alone holds the page, and a page does not turn back into a list.
  std::vector<uint16_t>().swap(page->Values);
  return true;
}

bool TVPLIntegerPages::Contains(uint32_t Value) const {
  const TPage* page = PageOf(Value >> 16);
  if (page == nullptr) return false;
  const uint16_t low = static_cast<uint16_t>(Value & 0xFFFF);
  if (page->Bits) return (page->Bits[low >> 6] >> (low & 63)) & 1;
  return std::binary_search(page->Values.begin(), page->Values.end(), low);
}

// The cached pointer must go with the pages it points into. lastPageNo_ may stay, as it is read
// only while lastPage_ is set.
void TVPLIntegerPages::Clear() {
  pages_.clear();
  lastPage_ = nullptr;
}

size_t TVPLIntegerPages::MemoryUsed() const {
  size_t bytes = 0;
  // Counts the capacity of a list, not its length. The map's own nodes and buckets are not
  // included.
  for (const auto& [no, page] : pages_)
    bytes += page.Bits ? kBitmapWords * sizeof(uint64_t) : page.Values.capacity() * sizeof(uint16_t);
  return bytes;
}

// ----------------------------------------------------------------------- TBriskPDFIntegerList2

void TBriskPDFIntegerList2::Add(int32_t Value) {
  // A negative value must be stopped before the cast: -1 would turn into 4294967295 and be stored
  // as a valid number.
  if (Value < 0) return;
  // Items.size() is the number of slots, not of values; only the first Count slots are in use.
  if (static_cast<size_t>(Count) >= Items.size()) Items.resize(Doubled(Items.size()));
  Items[static_cast<size_t>(Count)] = Value;
  ++Count;
  // A repeated value is appended to Items again but held once in Pages, so Count can exceed the
  // number of distinct values.
  Pages.Add(static_cast<uint32_t>(Value));
}

bool TBriskPDFIntegerList2::Contains(int32_t Value) const {
  return Value >= 0 && Pages.Contains(static_cast<uint32_t>(Value));
}

int32_t TBriskPDFIntegerList2::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count) return 0;
  return Items[static_cast<size_t>(Index)];
}

// ------------------------------------------------------------------------- TVPLSortedInt64List

void TVPLSortedInt64List::Add(int64_t Value) {
  if (static_cast<size_t>(Count) >= Items.size()) Items.resize(Doubled(Items.size()));
  Items[static_cast<size_t>(Count)] = Value;
  ++Count;
}

void TVPLSortedInt64List::Sort() { SortPairs<int64_t, int>(Items, nullptr, Count); }

// Requires Sort after the last Add. With 100, 200, 200, 300 stored, 100 gives 200, 150 gives 200
// and 200 gives 300.
int64_t TVPLSortedInt64List::NextAfter(int64_t Value) const {
  if (Count <= 0) return 0;
  int32_t l = LowerBound(Items, Count, Value);
  const int32_t last = Count - 1;
  // With no larger offset the last one is returned, so 300 and 400 both give 300. The result can
  // therefore be equal to or below Value; an empty list gives 0.
  if (l >= last) return Items[static_cast<size_t>(last)];
  if (Items[static_cast<size_t>(l)] != Value) return Items[static_cast<size_t>(l)];
  // Steps over repeats of Value, so the result is a different offset and not another copy of the
  // same one.
  for (int32_t i = l + 1; i <= last; ++i)
    if (Items[static_cast<size_t>(i)] != Value) return Items[static_cast<size_t>(i)];
  return Items[static_cast<size_t>(last)];
}

// ------------------------------------------------------------------------- TVPLIntegerPairList

void TVPLIntegerPairList::Add(int32_t Key, int32_t Value) { AppendPair(Keys, Values, Count, Key, Value); }

void TVPLIntegerPairList::Sort() { SortPairs(Keys, &Values, Count); }

// A stored value of 0 and an absent key give the same result.
int32_t TVPLIntegerPairList::Find(int32_t Key) const {
  int32_t value = 0;
  FindPair(Keys, Values, Count, Key, value);
  return value;
}

// ---------------------------------------------------------------------------- TVPLWordPairList

void TVPLWordPairList::Add(uint16_t Key, uint16_t Value) { AppendPair(Keys, Values, Count, Key, Value); }

void TVPLWordPairList::Sort() { SortPairs(Keys, &Values, Count); }

// Not const, because it records the outcome in Found, which tells a stored 0 from an absent key
// until the next call.
uint16_t TVPLWordPairList::Find(uint16_t Key) {
  uint16_t value = 0;
  Found = FindPair(Keys, Values, Count, Key, value);
  return value;
}

// ------------------------------------------------------------------ TVPLSortedUniqueIntegerList

bool TVPLSortedUniqueIntegerList::Add(int32_t Value) {
  // Refused before the cast, which would otherwise turn a negative number into a large valid one.
  if (Value < 0) return false;
  return Pages.Add(static_cast<uint32_t>(Value));
}

bool TVPLSortedUniqueIntegerList::Contains(int32_t Value) const {
  return Value >= 0 && Pages.Contains(static_cast<uint32_t>(Value));
}

}  // namespace engine
