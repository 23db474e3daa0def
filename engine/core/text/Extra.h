// The engine's small containers and the routines every other engine unit calls: byte-string
// helpers, number and date text, page ranges, random resource names, files by wide path, insertion
// into streams and a 128-bit remainder.
//
// Byte strings are std::string holding 8-bit PDF data; positions in them are 1-based wherever a
// routine takes or gives a position. Wide strings are std::u16string.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Types.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"

namespace engine {

// ===================================================================================== lists

// One item of a string list: the string (owned) and an object pointer (never owned).
struct TBriskPDFStringItem {
  std::string FString;
  void* FObject = nullptr;
};

// A list of (byte string, object) items with optional sorting, a duplicates rule and name=value
// access. Indexes are 0-based; out-of-range indexes are ignored by setters and give nil or an empty
// string from getters. The fields are kept in step by the methods; read them, do not write them
// (except Duplicates and CaseSensitive before items are added).
class TBriskPDFStringList {
 public:
  // Values of Duplicates. Any other value accepts duplicates when adding and stops a search at the
  // first match it meets.
  static constexpr uint8_t dupIgnore = 0;
  static constexpr uint8_t dupAccept = 1;

  std::vector<TBriskPDFStringItem> Items;  // Count items, in list order
  int32_t Count = 0;
  int32_t Capacity = 0;
  bool Sorted = false;
  bool CaseSensitive = false;
  uint8_t Duplicates = dupIgnore;

  TBriskPDFStringList() = default;
  virtual ~TBriskPDFStringList() = default;
  TBriskPDFStringList(const TBriskPDFStringList&) = default;
  TBriskPDFStringList& operator=(const TBriskPDFStringList&) = default;

  int32_t Add(const std::string& S);
  int32_t AddObject(const std::string& S, void* AObject);
  void AddStrings(const TBriskPDFStringList& Other);
  void Insert(int32_t Index, const std::string& S);
  void InsertObject(int32_t Index, const std::string& S, void* AObject);
  void Delete(int32_t Index);
  void Clear();

  int32_t GetCount() const { return Count; }
  std::string GetString(int32_t Index) const;
  void PutString(int32_t Index, const std::string& S);
  void* GetObject(int32_t Index) const;
  template <class T>
  T* GetObjectAs(int32_t Index) const {
    return static_cast<T*>(GetObject(Index));
  }
  void PutObject(int32_t Index, void* AObject);
  void Exchange(int32_t Index1, int32_t Index2);

  // Binary search (meaningful on a sorted list): True when found; Index is the match or the place
  // where S would be inserted.
  bool Find(const std::string& S, int32_t& Index) const;
  int32_t IndexOf(const std::string& S) const;
  int32_t IndexOfObject(const void* AObject) const;
  int32_t IndexOfName(const std::string& Name) const;
  std::string GetValue(const std::string& Name) const;

  void SetSorted(bool Value);
  void Sort();

  std::string GetText() const;  // every string followed by CR LF
  void SetText(const std::string& Text);
  void SaveToStream(platform::TStream& Stream) const;

  // The list's string comparison: negative, zero or positive.
  int32_t CompareStrings(const std::string& A, const std::string& B) const;

 private:
  void Grow();
  void InsertItem(int32_t Index, const std::string& S, void* AObject);
  void QuickSort(int32_t L, int32_t R, int32_t DepthLeft);
};

// The same list comparing strings case-sensitively.
class TBriskPDFCaseSensitiveStringList : public TBriskPDFStringList {
 public:
  TBriskPDFCaseSensitiveStringList() { CaseSensitive = true; }
};

// A list of Integers.
class TBriskPDFIntegerList {
 public:
  int32_t Add(int32_t Value);                  // returns the new index
  int32_t GetItem(int32_t Index) const;        // raises platform::EListError out of range
  void PutItem(int32_t Index, int32_t Value);  // raises platform::EListError out of range
  int32_t IndexOf(int32_t Value) const;        // linear search, -1 when absent
  bool Contains(int32_t Value) const { return IndexOf(Value) >= 0; }
  void Sort();  // ascending
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void Delete(int32_t Index);  // raises platform::EListError out of range
  void Clear() { items_.clear(); }

 private:
  std::vector<int32_t> items_;
};

// A set of non-negative 32-bit values split into pages of 65536 values. A page takes memory only
// once it holds a value; it keeps a sorted list of its values until a bit map (8 KB) is smaller.
// Memory therefore grows with the number of values added, never with their size, so numbers that a
// file names cannot make it allocate large amounts. Look-ups remember the last page, so one object
// is not for concurrent readers.
class TVPLIntegerPages {
 public:
  TVPLIntegerPages() = default;
  TVPLIntegerPages(const TVPLIntegerPages& Other) { *this = Other; }
  TVPLIntegerPages(TVPLIntegerPages&& Other) noexcept { *this = std::move(Other); }
  TVPLIntegerPages& operator=(const TVPLIntegerPages& Other);
  TVPLIntegerPages& operator=(TVPLIntegerPages&& Other) noexcept;

  bool Add(uint32_t Value);  // True when the value was not yet present
  bool Contains(uint32_t Value) const;
  void Clear();
  size_t PageCount() const { return pages_.size(); }
  size_t MemoryUsed() const;  // bytes held by the pages' value stores

 private:
  static constexpr size_t kBitmapWords = 65536 / 64;
  // A page switches to a bit map when its list would outgrow the map.
  static constexpr size_t kListLimit = kBitmapWords * 8 / sizeof(uint16_t);
  struct TPage {
    std::vector<uint16_t> Values;      // sorted, while Bits is empty
    std::unique_ptr<uint64_t[]> Bits;  // kBitmapWords words once the list was too long
  };
  TPage* PageOf(uint32_t PageNo) const;
  std::unordered_map<uint32_t, TPage> pages_;
  mutable TPage* lastPage_ = nullptr;
  mutable uint32_t lastPageNo_ = 0;
};

// Integers in insertion order with constant-time membership. Negative values are refused (object
// numbers are never negative): Add ignores them and Contains gives False.
class TBriskPDFIntegerList2 {
 public:
  std::vector<int32_t> Items = std::vector<int32_t>(1000);  // Count in use; doubles when full
  int32_t Count = 0;
  TVPLIntegerPages Pages;

  void Add(int32_t Value);
  bool Contains(int32_t Value) const;
  int32_t GetItem(int32_t Index) const;  // 0 out of range
};

// 64-bit file offsets; sorted on demand, then searched for the offset that follows a given one.
class TVPLSortedInt64List {
 public:
  std::vector<int64_t> Items = std::vector<int64_t>(1000);
  int32_t Count = 0;

  void Add(int64_t Value);
  void Sort();
  int64_t NextAfter(int64_t Value) const;
};

// Integer pairs, sorted by key on demand and searched by key.
class TVPLIntegerPairList {
 public:
  std::vector<int32_t> Keys = std::vector<int32_t>(1000);
  std::vector<int32_t> Values = std::vector<int32_t>(1000);
  int32_t Count = 0;

  void Add(int32_t Key, int32_t Value);
  void Sort();
  int32_t Find(int32_t Key) const;  // the key's value, 0 when absent (sort first)
};

// 16-bit pairs, sorted by key on demand and searched by key.
class TVPLWordPairList {
 public:
  std::vector<uint16_t> Keys = std::vector<uint16_t>(1000);
  std::vector<uint16_t> Values = std::vector<uint16_t>(1000);
  int32_t Count = 0;
  bool Found = false;  // outcome of the last Find

  void Add(uint16_t Key, uint16_t Value);
  void Sort();
  uint16_t Find(uint16_t Key);  // the key's value, 0 when absent (sort first)
};

// A set of Integers with constant-time Add and Contains. Negative values are refused: Add gives
// False (as for a value already present) and Contains gives False.
class TVPLSortedUniqueIntegerList {
 public:
  TVPLIntegerPages Pages;

  bool Add(int32_t Value);  // True when the value was not yet present
  bool Contains(int32_t Value) const;
  void Clear() { Pages.Clear(); }
};

// ================================================================================== routines

using TBriskPDFPageList = std::vector<int32_t>;

// Flags of TextReplace.
constexpr uint8_t rfReplaceAll = 1;
constexpr uint8_t rfIgnoreCase = 2;

// Byte-string helpers.
int32_t TextPos(const std::string& Needle, const std::string& Haystack);   // 1-based, 0 when absent
std::string TextTrim(const std::string& S);                                // drops bytes below 33 at both ends
std::string TextCopy(const std::string& S, int32_t Index, int32_t Count);  // Index 1-based, clipped
bool TextStartsWith(const std::string& S, const std::string& Affix);
bool TextEndsWith(const std::string& S, const std::string& Affix);
int32_t TextToInt(const std::string& S);  // raises platform::EConvertError on bad text
int32_t TextToIntDef(const std::string& S, int32_t Default);
int64_t TextToInt64Def(const std::string& S, int64_t Default);
std::string IntToText(int64_t Value);
std::string IntToHexText(int32_t Value, int32_t Digits);  // negative values as 8 digits, two's complement
std::string IntToHexText(int64_t Value, int32_t Digits);  // negative values as 16 digits
std::string TextUpperCase(const std::string& S);
std::string TextReplace(const std::string& S, const std::string& OldPattern, const std::string& NewPattern,
                        uint8_t Flags);
std::string FormatFloatText(const std::string& Pattern, double Value);
double TextToFloat(const std::string& S);  // raises platform::EConvertError on bad text
std::string FormatDateTimeText(const std::string& Pattern, platform::TDateTime Value);
int32_t TextCompare(const std::string& A, const std::string& B);        // case-sensitive
int32_t TextCompareNoCase(const std::string& A, const std::string& B);  // case-insensitive
std::string StringToAnsi(const std::string& S);
std::string AnsiToString(const std::string& S);
std::string BoolToTF(bool Value);     // "T" or "F"
bool TFToBool(const std::string& S);  // True only for exactly "T"
bool IsNaNSingle(uint32_t Bits);
bool SameDouble(double A, double B);
std::string ExtractDelimitedField(const std::string& S, char Delimiter, int32_t N);
std::string IntToZeroPadded(int64_t Value, int32_t Width);

// Numbers from text.
bool IsDecimalText(const std::string& S);
double StrToDecimal(const std::string& S);
double ParseDecimal(const std::string& S);
double ParseDecimalExp(const std::string& S);

// Dates. PDFDateNow gives "D:yyyymmddhhmmss" and "Z" or the offset as +hh'mm' / -hh'mm'.
std::string PDFDateNow();
// The same text for a given local time and offset from UTC in minutes (east positive).
std::string PDFDateText(platform::TDateTime Local, int32_t OffsetMinutes);

// Page ranges such as "1,3-5,9-7" into page numbers within [Min, Max]; empty on any failure the
// flags ask for. Never raises.
void ParsePageRange(const std::string& Text, int32_t Min, int32_t Max, TBriskPDFPageList& Pages, bool Sort,
                    bool AllowDuplicates, bool FailOnDuplicate, bool FailOnBadChar, bool FailOnOutOfRange);

// 8 random lower-case hexadecimal digits.
std::string NewRandomName();

// Files by wide path.
constexpr intptr_t INVALID_WIDE_FILE_HANDLE = -1;
// Mode of TBriskPDFWideFileStream and OpenWideFileStream that creates (or truncates) the file.
constexpr uint32_t BriskPDFWideFileCreate = 0xFFFF;

std::u16string GetTempFolder();  // always ends in the path delimiter
intptr_t WideFileOpen(const std::u16string& FileName, uint32_t Mode);
intptr_t WideFileCreate(const std::u16string& FileName);
bool WideFileExists(const std::u16string& FileName);
bool WideDirectoryExists(const std::u16string& FileName);
bool WideDeleteFile(const std::u16string& FileName);
std::u16string WideExtractFileName(const std::u16string& FileName);
std::u16string WideExtractFilePath(const std::u16string& FileName);

// A stream over a file opened by wide path.
class TBriskPDFWideFileStream : public platform::TStream {
 public:
  intptr_t Handle = INVALID_WIDE_FILE_HANDLE;

  // Mode BriskPDFWideFileCreate (or any mode whose high byte is all ones) creates, any other mode
  // opens with WideFileOpen; raises platform::EFCreateError "Error" when that fails.
  TBriskPDFWideFileStream(const std::u16string& FileName, uint32_t Mode);
  ~TBriskPDFWideFileStream() override;
  TBriskPDFWideFileStream(const TBriskPDFWideFileStream&) = delete;
  TBriskPDFWideFileStream& operator=(const TBriskPDFWideFileStream&) = delete;

  int32_t Read(void* Buffer, int32_t Count) override;                   // 0 on failure
  int32_t Write(const void* Buffer, int32_t Count) override;            // 0 on failure
  int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override;  // -1 on failure
  void SetSize(int64_t NewSize) override;                               // raises platform::EOSError on failure
  void SetSize(int32_t NewSize);
};

std::unique_ptr<TBriskPDFWideFileStream> OpenWideFileStream(const std::u16string& FileName, uint32_t Mode);

// Inserts Bytes at Position, moving the tail up through one 64 KB buffer; the stream's position is
// kept, moved up with the tail when it was at or after Position.
void InsertIntoStream(platform::TStream& Stream, const std::string& Bytes, int64_t Position);

// Remainder of the 128-bit number W (least significant word first) divided by Divisor.
uint32_t Mod128Step(uint32_t Carry, uint32_t Word, uint32_t Divisor);
uint32_t Mod128(const uint32_t (&W)[4], uint32_t Divisor);

// True when the system resolves the ProgID to a COM class id.
bool ProgIDRegistered(const std::u16string& ProgID);

}  // namespace engine
