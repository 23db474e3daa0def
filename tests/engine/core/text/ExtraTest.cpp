/*
 * Checks the general helpers of the engine: string and integer lists, page range parsing, number
 * and date text, random names, stream insertion, a 128-bit remainder and files with wide names.
 * Expected results come from fixed tables or from a slower independent calculation, such as
 * NaivePageRange, std::sort or unsigned __int128. Random inputs use fixed seeds, so a failing case
 * comes back on the next run. Two tests change state shared by the whole process, the TZ variable
 * and the engine limits, and each holds a scope object while doing so. Tests that create files
 * work in a temporary folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>

#include "engine/core/EngineLimits.h"
#include "engine/core/text/Extra.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win32/files/FileApi.h"
#include "tests/support/TestSupport.h"

using namespace engine;

namespace {

// Copies the list into a vector, so that order, length and contents are compared in one
// expectation.
std::vector<std::string> Strings(const TBriskPDFStringList& l) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < l.GetCount(); ++i) v.push_back(l.GetString(i));
  return v;
}

// "D:" and fourteen digits, then "Z" or a sign, two digits, "'", two digits, "'".
bool IsPDFDate(const std::string& d) {
  // Tests the bounds before each character, so a text that is too short gives false instead of
  // reading past its end.
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i)
      if (i >= d.size() || !std::isdigit(static_cast<unsigned char>(d[i]))) return false;
    return true;
  };
  // After this check the text has at least 16 characters, so index 16 is where the zone begins.
  if (d.compare(0, 2, "D:") != 0 || !digits(2, 14)) return false;
  if (d.size() == 17) return d[16] == 'Z';
  // 2 + 14 + 1 + 2 + 1 + 2 + 1 = 23 characters, as in D:20240131174501+01'00'. The length is
  // tested first, which keeps the fixed indexes below in range.
  return d.size() == 23 && (d[16] == '+' || d[16] == '-') && digits(17, 2) && d[19] == '\'' && digits(20, 2) &&
         d[22] == '\'';
}

bool IsLowerHex8(const std::string& s) {
  return s.size() == 8 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Turns a file system path, taken as UTF-8, into the UTF-16 form that the wide file functions
// take.
std::u16string Wide(const std::filesystem::path& p) { return platform::Utf8ToUtf16(p.string()); }

// Sets TZ for one scope.
class ScopedTZ {
 public:
  // The old value is copied before setenv, because the pointer from getenv may no longer be valid
  // afterwards.
  explicit ScopedTZ(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // localtime_r need not look at TZ again by itself, so the C library is told about the change
    // here and once more on restoring.
    tzset();
  }
  // A variable that was not set before is removed, not set to an empty text, since an empty TZ is
  // a setting of its own.
  ~ScopedTZ() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Tells a TZ that was set but empty from one that was not set; old_ is empty in both cases.
  bool had_ = false;
  std::string old_;
};

}  // namespace

// ============================================================================ string list

TEST(TBriskPDFStringList, SortedListIgnoresDuplicatesAndReturnsExistingIndex) {
  // Ignoring duplicates is the default of a sorted list: the second "a" adds nothing and returns
  // the index of the first.
  TBriskPDFStringList l;
  l.SetSorted(true);
  EXPECT_EQ(l.Add("a"), 0);
  EXPECT_EQ(l.Add("a"), 0);
  EXPECT_EQ(l.GetCount(), 1);
  EXPECT_EQ(l.Add("c"), 1);
  // "b" goes between "a" and "c", so "c" moves from index 1 to 2.
  EXPECT_EQ(l.Add("b"), 1);
  EXPECT_EQ(l.Add("A"), 0);  // case-insensitive: same as "a"
  EXPECT_EQ(Strings(l), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(TBriskPDFStringList, AcceptedDuplicatesAreKeptAndFindGivesTheLeftmost) {
  TBriskPDFStringList l;
  // Duplicates is set before the adds, since it decides what Add does with a string already
  // present.
  l.Duplicates = TBriskPDFStringList::dupAccept;
  l.SetSorted(true);
  for (const char* s : {"b", "a", "b", "c", "b", "b"}) l.Add(s);
  EXPECT_EQ(l.GetCount(), 6);
  int32_t index = -1;
  // The sorted list is a, b, b, b, b, c. A search may meet any of the four equal strings, but the
  // answer has to be the first, index 1.
  EXPECT_TRUE(l.Find("b", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(l.Find("bb", index));
  EXPECT_EQ(index, 5);  // insertion point
  EXPECT_EQ(l.IndexOf("c"), 5);
}

TEST(TBriskPDFStringList, CaseRules) {
  TBriskPDFStringList ci;
  TBriskPDFCaseSensitiveStringList cs;
  EXPECT_FALSE(ci.CaseSensitive);
  EXPECT_TRUE(cs.CaseSensitive);
  // Both lists are filled through the base class pointer, so the same calls serve the two case
  // rules.
  for (TBriskPDFStringList* l : {static_cast<TBriskPDFStringList*>(&ci), static_cast<TBriskPDFStringList*>(&cs)}) {
    l->Add("Height");
    // An empty string is an ordinary item: it takes index 1 and can be found there.
    l->Add("");
    l->Add("Width");
  }
  EXPECT_EQ(ci.IndexOf("WIDTH"), 2);
  EXPECT_EQ(cs.IndexOf("WIDTH"), -1);
  EXPECT_EQ(cs.IndexOf("Width"), 2);
  EXPECT_EQ(cs.IndexOf(""), 1);
  // Case-sensitive order: letters without case first, then lower before upper.
  cs.Clear();
  // The strings go in unsorted, so SetSorted(true) has to order what the list already holds, not
  // just later additions.
  for (const char* s : {"b", "B", "A", "a", "ab", "Ab"}) cs.Add(s);
  cs.SetSorted(true);
  EXPECT_EQ(Strings(cs), (std::vector<std::string>{"a", "A", "ab", "Ab", "b", "B"}));
  int32_t index;
  EXPECT_TRUE(cs.Find("Ab", index));
  EXPECT_EQ(index, 3);
}

// The name ends at the first "=", so "Two==b" has the name "Two" and the value "=b". A line
// without "=" has no name. When a name occurs twice, ignoring case, the first one wins.
TEST(TBriskPDFStringList, NameValueAccess) {
  TBriskPDFStringList l;
  for (const char* s : {"NoEquals", "Key=Value", "Empty=", "Two==b", "key=second"}) l.Add(s);
  EXPECT_EQ(l.IndexOfName("NoEquals"), -1);
  EXPECT_EQ(l.IndexOfName("KEY"), 1);
  EXPECT_EQ(l.GetValue("key"), "Value");
  EXPECT_EQ(l.GetValue("Empty"), "");
  EXPECT_EQ(l.GetValue("Two"), "=b");
  // A missing name and an empty value both give "", so GetValue alone cannot tell them apart.
  EXPECT_EQ(l.GetValue("Missing"), "");
}

// CR, LF and NUL all end a string, and a run of them counts as one cut, so no empty strings appear
// between or before lines. The empty text is the exception and gives one empty string.
TEST(TBriskPDFStringList, SetTextCutsAtLineBreaksAndNul) {
  struct Case {
    std::string text;
    std::vector<std::string> items;
  } cases[] = {
      {"", {""}},
      {"\r\n", {}},
      {"a\r\n\r\nb", {"a", "b"}},
      {std::string("x\0y\rz\n", 6), {"x", "y", "z"}},
      {"\n\nonly", {"only"}},
  };
  for (const auto& c : cases) {
    TBriskPDFStringList l;
    // SetText must replace the contents, so "old" may not show up in any result.
    l.Add("old");
    l.SetText(c.text);
    EXPECT_EQ(Strings(l), c.items) << c.text;
  }
  TBriskPDFStringList l;
  l.SetText("a\nb");
  // Every string is followed by CR LF, the last one too, whatever break the text was read with.
  EXPECT_EQ(l.GetText(), "a\r\nb\r\n");
  platform::TMemoryStream m;
  l.SaveToStream(m);
  EXPECT_EQ(m.AsString(), "a\r\nb\r\n");
}

// Writes to an index outside the list do nothing, and reads return "" or a null pointer. None of
// them throws, unlike the integer list below.
TEST(TBriskPDFStringList, IndexesOutOfRangeAreIgnored) {
  TBriskPDFStringList l;
  int marker = 0;
  l.AddObject("a", &marker);
  l.Insert(5, "x");
  l.Insert(-1, "x");
  l.Delete(1);
  l.Delete(-1);
  l.PutString(3, "x");
  l.PutObject(3, nullptr);
  l.Exchange(0, 4);
  EXPECT_EQ(l.GetCount(), 1);
  EXPECT_EQ(l.GetString(1), "");
  EXPECT_EQ(l.GetObject(-1), nullptr);
  EXPECT_EQ(l.GetObjectAs<int>(0), &marker);
  EXPECT_EQ(l.IndexOfObject(&marker), 0);
  // Insert also works at the end and into a sorted list without re-sorting.
  l.SetSorted(true);
  // Index 1 equals the count here, which makes this an append. After both inserts the list is
  // still marked as sorted but holds z, a, 0, so keeping the order is up to the caller of Insert.
  l.Insert(1, "0");
  l.Insert(0, "z");
  EXPECT_EQ(Strings(l), (std::vector<std::string>{"z", "a", "0"}));
}

TEST(TBriskPDFStringList, CapacityGrowsByTheRule) {
  TBriskPDFStringList l;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 100; ++i) {
    l.Add(std::to_string(i));
    // Records the capacity only when it changes. The steps are 4 up to 12, then 16 up to 76, then
    // a quarter rounded down: 76 + 19 = 95 and 95 + 23 = 118.
    if (capacities.empty() || capacities.back() != l.Capacity) capacities.push_back(l.Capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  l.Clear();
  EXPECT_EQ(l.Capacity, 0);
  EXPECT_EQ(l.Count, 0);
}

TEST(TBriskPDFStringList, SortMatchesComparisonAndSurvivesHostileOrders) {
  std::mt19937 rng(7);
  TBriskPDFStringList l;
  std::set<std::string> unique;
  while (unique.size() < 3000) {
    std::string s;
    // The forty characters from 'A' on include capitals and some small letters, so strings that
    // differ only in case do occur.
    for (int k = 0, n = static_cast<int>(rng() % 6) + 1; k < n; ++k) s += static_cast<char>('A' + rng() % 40);
    // Uniqueness is judged in lower case, matching the list's own case rule, so the list starts
    // without equal strings.
    if (unique.insert(platform::AsciiLowerCase(s)).second) l.Add(s);
  }
  // The list is source and target at once, so the append must not run on into the strings it has
  // just added. The doubled strings also give Sort equal neighbours.
  l.AddStrings(l);  // self-append: each string twice
  l.Sort();
  for (int32_t i = 1; i < l.GetCount(); ++i) ASSERT_LE(l.CompareStrings(l.GetString(i - 1), l.GetString(i)), 0);

  // Sorted, reversed and equal inputs of some size must neither recurse deeply nor take long.
  for (int kind = 0; kind < 3; ++kind) {
    TBriskPDFStringList big;
    for (int i = 0; i < 100000; ++i) {
      char buf[16];
      // Zero padding to eight digits makes text order the same as number order. Kind 0 rises, kind
      // 1 falls and kind 2 repeats one string.
      std::snprintf(buf, sizeof buf, "%08d", kind == 0 ? i : kind == 1 ? 100000 - i : 7);
      big.Add(buf);
    }
    big.SetSorted(true);
    // Looks at every 997th neighbouring pair, which is enough to notice disorder without reading
    // the whole list.
    for (int32_t i = 1; i < big.GetCount(); i += 997) ASSERT_LE(big.GetString(i - 1), big.GetString(i));
  }
}

// =========================================================================== integer lists

TEST(TBriskPDFIntegerList, AddSortSearchAndIndexErrors) {
  TBriskPDFIntegerList l;
  for (int32_t v : {5, INT32_MIN, 3, INT32_MAX, -1}) l.Add(v);
  // Before Sort the values keep the order in which they were added.
  EXPECT_EQ(l.IndexOf(3), 2);
  EXPECT_FALSE(l.Contains(4));
  l.Sort();  // values far apart must not overflow a difference
  EXPECT_EQ(l.GetItem(0), INT32_MIN);
  EXPECT_EQ(l.GetItem(1), -1);
  EXPECT_EQ(l.GetItem(4), INT32_MAX);
  // The list holds five values, so 5 is the first bad index. After the delete below, 4 is.
  EXPECT_THROW(l.GetItem(5), platform::EListError);
  EXPECT_THROW(l.GetItem(-1), platform::EListError);
  l.Delete(0);
  EXPECT_EQ(l.Count(), 4);
  EXPECT_THROW(l.Delete(4), platform::EListError);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

// Items is storage with room to spare: 3000 values sit in 4000 places. Count is the length, not
// Items.size().
TEST(TBriskPDFIntegerList2, KeepsOrderAndAnswersMembership) {
  TBriskPDFIntegerList2 l;
  EXPECT_EQ(l.Items.size(), 1000u);
  for (int32_t v = 2999; v >= 0; --v) l.Add(v * 7);
  EXPECT_EQ(l.Count, 3000);
  EXPECT_EQ(l.Items.size(), 4000u);
  EXPECT_EQ(l.GetItem(0), 2999 * 7);
  EXPECT_EQ(l.GetItem(2999), 0);
  // Reading outside the list gives 0, which is also the true value at index 2999, so the result
  // alone does not show a bad index.
  EXPECT_EQ(l.GetItem(3000), 0);
  EXPECT_EQ(l.GetItem(-1), 0);
  EXPECT_TRUE(l.Contains(7));
  EXPECT_FALSE(l.Contains(8));
  EXPECT_FALSE(l.Contains(1 << 30));
}

TEST(TBriskPDFIntegerList2, NumbersNearTheTopCostLittleAndNegativesAreRefused) {
  TBriskPDFIntegerList2 l;
  // These values fall into three pages of 65536 numbers: 0x7FFF twice, 0x7FFE and 1000. That stays
  // within the limit of four pages checked below.
  for (int32_t v : {INT32_MAX, INT32_MAX - 65536, 0x7FFF0000, 65536 * 1000}) l.Add(v);
  // Negative numbers are dropped without an error, so Count stays at 4.
  l.Add(-1);
  l.Add(INT32_MIN);
  EXPECT_EQ(l.Count, 4);
  EXPECT_TRUE(l.Contains(INT32_MAX));
  EXPECT_TRUE(l.Contains(0x7FFF0000));
  EXPECT_FALSE(l.Contains(INT32_MAX - 1));
  EXPECT_FALSE(l.Contains(-1));
  EXPECT_FALSE(l.Contains(INT32_MIN));
  EXPECT_LE(l.Pages.PageCount(), 4u);
  EXPECT_LT(l.Pages.MemoryUsed(), 1024u);

  // One value in each of 32768 pages: a few bytes each instead of 64 KB each.
  TBriskPDFIntegerList2 spread;
  // Page p gets the offset p, so the values differ in both halves of the number. The largest,
  // 32767 * 65536 + 32767 = 2147450879, still fits an int32_t.
  for (int32_t p = 0; p < 32768; ++p) spread.Add(p * 65536 + (p % 65536));
  EXPECT_EQ(spread.Pages.PageCount(), 32768u);
  EXPECT_LT(spread.Pages.MemoryUsed(), 32768u * 16);
  EXPECT_TRUE(spread.Contains(32767 * 65536 + 32767));
  // Same page as the value before but offset 0, which was not added there.
  EXPECT_FALSE(spread.Contains(32767 * 65536));
}

TEST(TVPLIntegerPages, DensePageSwitchesToBitMap) {
  TVPLIntegerPages pages;
  std::vector<uint32_t> values(65536);
  // The values 0x10000 to 0x1FFFF fill exactly one page. Shuffling them makes the additions arrive
  // in no order.
  for (uint32_t i = 0; i < 65536; ++i) values[i] = 0x10000 + i;
  std::shuffle(values.begin(), values.end(), std::mt19937(3));
  // Adds every second value, 32768 in all. The second pass must report each as already present,
  // and the odd positions must stay absent.
  for (size_t i = 0; i < values.size(); i += 2) EXPECT_TRUE(pages.Add(values[i]));
  for (size_t i = 0; i < values.size(); i += 2) ASSERT_FALSE(pages.Add(values[i]));
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(pages.Contains(values[i]), i % 2 == 0);
  EXPECT_EQ(pages.PageCount(), 1u);
  // 65536 bits are 8192 bytes. Held as 16-bit numbers, the 32768 values would take 65536 bytes.
  EXPECT_EQ(pages.MemoryUsed(), 8192u);
  // The last number of the page before and the first of the page after must not match by their low
  // 16 bits.
  EXPECT_FALSE(pages.Contains(0xFFFF));
  EXPECT_FALSE(pages.Contains(0x20000));
  // Copies are deep; a move leaves the source empty.
  TVPLIntegerPages copy(pages);
  EXPECT_TRUE(copy.Contains(values[0]));
  // Odd positions were never added to the original, so this value is new in the copy and must not
  // appear in the original.
  EXPECT_TRUE(copy.Add(values[1]));
  EXPECT_FALSE(pages.Contains(values[1]));
  TVPLIntegerPages moved(std::move(copy));
  EXPECT_TRUE(moved.Contains(values[0]));
  EXPECT_EQ(copy.PageCount(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from set is empty
  EXPECT_FALSE(copy.Contains(values[0]));
  pages.Clear();
  EXPECT_EQ(pages.PageCount(), 0u);
  EXPECT_FALSE(pages.Contains(values[0]));
}

TEST(TVPLSortedUniqueIntegerList, AddContainsClear) {
  TVPLSortedUniqueIntegerList s;
  EXPECT_TRUE(s.Add(5));
  EXPECT_FALSE(s.Add(5));
  EXPECT_TRUE(s.Contains(5));
  // Asking allocates nothing.
  EXPECT_FALSE(s.Contains(70000));
  // 70000 lies in the second page, so a lookup that created pages would raise the count to 2.
  EXPECT_EQ(s.Pages.PageCount(), 1u);
  EXPECT_TRUE(s.Add(INT32_MAX));
  EXPECT_TRUE(s.Contains(INT32_MAX));
  EXPECT_FALSE(s.Add(-5));  // refused, reported like a value already present
  EXPECT_FALSE(s.Contains(-5));
  EXPECT_FALSE(s.Add(INT32_MIN));
  s.Clear();
  EXPECT_FALSE(s.Contains(5));
  // After Clear the value counts as new again.
  EXPECT_TRUE(s.Add(5));
}

// =========================================================================== offset list

TEST(TVPLSortedInt64List, NextAfter) {
  TVPLSortedInt64List l;
  EXPECT_EQ(l.NextAfter(5), 0);
  for (int64_t v : {300, 100, 200}) l.Add(v);
  // The values go in unsorted; Sort has to run before the lookups.
  l.Sort();
  const std::pair<int64_t, int64_t> cases[] = {{100, 200}, {150, 200}, {300, 300}, {999, 300}, {0, 100}, {-5, 100}};
  for (auto [v, next] : cases) EXPECT_EQ(l.NextAfter(v), next) << v;

  TVPLSortedInt64List d;
  for (int64_t v : {100, 100, 100, 200, 200}) d.Add(v);
  d.Sort();
  // Repeated values are stepped over as a group, so the answer after 100 is 200 and not the next
  // 100.
  EXPECT_EQ(d.NextAfter(100), 200);
  EXPECT_EQ(d.NextAfter(200), 200);
  TVPLSortedInt64List same;
  for (int64_t v : {7, 7, 7}) same.Add(v);
  EXPECT_EQ(same.NextAfter(7), 7);
}

TEST(TVPLSortedInt64List, ShellSortOrdersSignedValues) {
  std::mt19937_64 rng(11);
  for (int n : {0, 1, 2, 3, 5, 1000, 1001, 5003}) {
    TVPLSortedInt64List l;
    std::vector<int64_t> ref;
    for (int i = 0; i < n; ++i) {
      int64_t v = static_cast<int64_t>(rng());
      // Every tenth value repeats the first, which is INT64_MIN, so the sort meets the lowest
      // possible number and many equal ones.
      if (i % 10 == 0) v = ref.empty() ? INT64_MIN : ref[0];
      l.Add(v);
      ref.push_back(v);
    }
    l.Sort();
    std::sort(ref.begin(), ref.end());
    // Compares over the length of ref, so any places of Items beyond the n values are not looked
    // at.
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), l.Items.begin())) << n;
  }
}

// ============================================================================== pair lists

TEST(TVPLIntegerPairList, SortByKeyThenFind) {
  TVPLIntegerPairList l;
  EXPECT_EQ(l.Find(1), 0);
  std::mt19937 rng(5);
  std::vector<int32_t> keys(2500);
  // The keys are multiples of 3 from -3000 to 4497, all different, which is why the order check
  // below can be strict.
  for (int32_t i = 0; i < 2500; ++i) keys[static_cast<size_t>(i)] = i * 3 - 3000;
  std::shuffle(keys.begin(), keys.end(), rng);
  // Each value is odd and so never 0. A result of 0 from Find therefore means that the key is
  // absent: key 3 gives 7, and key 4 gives 0.
  for (int32_t k : keys) l.Add(k, k * 2 + 1);
  l.Sort();
  for (int32_t i = 1; i < l.Count; ++i) ASSERT_LT(l.Keys[static_cast<size_t>(i - 1)], l.Keys[static_cast<size_t>(i)]);
  EXPECT_EQ(l.Find(-3000), -5999);
  EXPECT_EQ(l.Find(3), 7);
  EXPECT_EQ(l.Find(4), 0);
  EXPECT_EQ(l.Find(INT32_MAX), 0);
}

// Find returns 0 both for a missing key and for a stored 0. Found, set by the latest Find, tells
// them apart, so it has to be read before the next call.
TEST(TVPLWordPairList, FoundTellsAbsentFromZeroValue) {
  TVPLWordPairList l;
  EXPECT_EQ(l.Find(1), 0);
  EXPECT_FALSE(l.Found);
  l.Add(0xFFFF, 9);
  l.Add(40, 0);
  l.Add(2, 5);
  l.Sort();
  EXPECT_EQ(l.Keys[0], 2);
  // As a signed 16-bit number 0xFFFF would be -1 and come first.
  EXPECT_EQ(l.Keys[2], 0xFFFF);  // unsigned order
  EXPECT_EQ(l.Find(40), 0);
  EXPECT_TRUE(l.Found);
  EXPECT_EQ(l.Find(41), 0);
  EXPECT_FALSE(l.Found);
  EXPECT_EQ(l.Find(0xFFFF), 9);
  EXPECT_TRUE(l.Found);
}

TEST(TVPLWordPairList, SortOfOneAndTwo) {
  TVPLWordPairList one;
  one.Add(9, 1);
  one.Sort();
  EXPECT_EQ(one.Keys[0], 9);
  TVPLWordPairList two;
  two.Add(9, 1);
  two.Add(3, 2);
  two.Sort();
  EXPECT_EQ(two.Keys[0], 3);
  // The values have to move with their keys: 3 was added with 2, and 9 with 1.
  EXPECT_EQ(two.Values[0], 2);
  EXPECT_EQ(two.Values[1], 1);
}

// ============================================================================= page ranges

namespace {

// One call of ParsePageRange with its expected pages. The flags stand in the order of the
// parameters. An empty result covers both a refused text and one that names no page in range.
struct RangeCase {
  const char* text;
  int32_t min, max;
  bool sort, allowDup, failDup, failBad, failOut;
  std::vector<int32_t> pages;
};

// The walk exactly as described, step by step, for small inputs only.
std::vector<int32_t> NaivePageRange(const std::string& text, int32_t min, int32_t max, bool sort, bool allowDup,
                                    bool failDup, bool failBad, bool failOut) {
  // From here to the end ok records a failure, and pages collects numbers in the order in which
  // they are met.
  std::vector<int32_t> pages;
  bool ok = true;
  std::string clean;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == '-')
      clean += c;
    else if (failBad)
      ok = false;
  }
  // A text with nothing usable left counts as a failure, which has the same empty result.
  if (clean.empty()) ok = false;
  while (ok && !clean.empty()) {
    size_t comma = clean.find(',');
    std::string part = clean.substr(0, comma);
    // Without a comma the part is the whole remainder, and the empty rest ends the loop.
    clean = comma == std::string::npos ? "" : clean.substr(comma + 1);
    size_t dash = part.find('-');
    // -1 marks a missing or unreadable number. Real numbers cannot be negative here, because the
    // first dash always splits the part.
    int32_t a = TextToIntDef(dash == std::string::npos ? part : part.substr(0, dash), -1);
    int32_t b = dash == std::string::npos ? a : TextToIntDef(part.substr(dash + 1), -1);
    // A part without two readable numbers is skipped and the walk goes on, even with failBad set.
    // "1-2-3" splits into 1 and "2-3", which is no number.
    if (a < 0 || b < 0) continue;
    // The counter has 64 bits, so a range that ends at INT32_MAX can step past its end without
    // overflow. The direction follows the order of the two numbers.
    for (int64_t p = a; ok && (a <= b ? p <= b : p >= b); p += a <= b ? 1 : -1) {
      if (p >= min && p <= max) {
        bool present = std::find(pages.begin(), pages.end(), p) != pages.end();
        // failDup takes precedence over allowDup: a repeated page ends the walk whatever allowDup
        // says.
        if (present && failDup) ok = false;
        if (!present || allowDup) pages.push_back(static_cast<int32_t>(p));
      } else if (failOut) {
        ok = false;
      }
    }
  }
  // A failure anywhere discards the pages found so far, so the caller never gets part of a result.
  if (!ok) pages.clear();
  if (sort) std::sort(pages.begin(), pages.end());
  return pages;
}

}  // namespace

TEST(ParsePageRange, GoldenCases) {
  using V = std::vector<int32_t>;
  // Some cases worth tracing: "2, 4 ,x" is stripped to "2,4," and gives 2 and 4. In "3-,-3,,4" the
  // first three parts lack a number, so only 4 remains. "99999999999" does not fit an int32_t and
  // is skipped. "7-3,1-9" runs 7 down to 3 and then adds just the pages not seen yet: 1, 2, 8, 9.
  // "2000000000-1" is clipped to the limits and still counts down from 5.
  const RangeCase cases[] = {
      {"1,3-5,9-7", 1, 20, false, false, false, false, false, V{1, 3, 4, 5, 9, 8, 7}},
      {"1,3-5,9-7", 1, 20, true, false, false, false, false, V{1, 3, 4, 5, 7, 8, 9}},
      {"2, 4 ,x", 1, 10, false, false, false, false, false, V{2, 4}},
      {"2, 4 ,x", 1, 10, false, false, false, true, false, V{}},
      {"5-3", 1, 10, false, false, false, false, false, V{5, 4, 3}},
      {"1,1", 1, 10, false, false, false, false, false, V{1}},
      {"1,1", 1, 10, false, true, false, false, false, V{1, 1}},
      {"1,1", 1, 10, false, false, true, false, false, V{}},
      {"1,1", 1, 10, false, true, true, false, false, V{}},
      {"0-3", 1, 10, false, false, false, false, false, V{1, 2, 3}},
      {"0-3", 1, 10, false, false, false, false, true, V{}},
      {"", 1, 10, false, false, false, false, false, V{}},
      {"abc", 1, 10, false, false, false, false, false, V{}},
      {"3-,-3,,4", 1, 10, false, false, false, false, false, V{4}},
      {"1-2-3,2", 1, 10, false, false, false, false, false, V{2}},
      {"99999999999,2", 1, 10, false, false, false, false, false, V{2}},
      {"1-3,2-5", 1, 10, false, false, false, false, false, V{1, 2, 3, 4, 5}},
      {"1-3,2-5", 1, 10, false, true, false, false, false, V{1, 2, 3, 2, 3, 4, 5}},
      {"1-3,2-5", 1, 10, false, false, true, false, false, V{}},
      {"7-3,1-9", 1, 10, false, false, false, false, false, V{7, 6, 5, 4, 3, 1, 2, 8, 9}},
      {"2-4,9-1", 1, 10, false, false, false, false, false, V{2, 3, 4, 9, 8, 7, 6, 5, 1}},
      {"1-2000000000", 1, 5, false, false, false, false, false, V{1, 2, 3, 4, 5}},
      {"2000000000-1", 1, 5, false, false, false, false, false, V{5, 4, 3, 2, 1}},
      {"1-2000000000", 1, 5, false, false, false, false, true, V{}},
      {"8-12", 10, 9, false, false, false, false, false, V{}},
      {"4,2", -5, 3, true, false, false, false, false, V{2}},
  };
  for (const auto& c : cases) {
    // Starts with a page already in the list, so a call that refuses its text must also empty the
    // old contents.
    TBriskPDFPageList pages{42};
    ParsePageRange(c.text, c.min, c.max, pages, c.sort, c.allowDup, c.failDup, c.failBad, c.failOut);
    EXPECT_EQ(pages, c.pages) << '"' << c.text << "\" [" << c.min << "," << c.max << "] " << c.sort << c.allowDup
                              << c.failDup << c.failBad << c.failOut;
  }
}

TEST(ParsePageRange, AgreesWithTheStepByStepWalk) {
  std::mt19937 rng(1234);
  // Commas and dashes are repeated so that they are drawn more often. The closing NUL is left out
  // by the "- 1" below.
  const char alphabet[] = "0123456789,,--- x";
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int k = 0, n = static_cast<int>(rng() % 14); k < n; ++k) text += alphabet[rng() % (sizeof alphabet - 1)];
    // min runs from -1 to 4 and max from 0 to 39, so limits with min above max occur too.
    const int32_t min = static_cast<int32_t>(rng() % 6) - 1, max = static_cast<int32_t>(rng() % 40);
    // Five bits, one for each flag of the call.
    const unsigned flags = rng() % 32;
    // Keep the walk of the reference small: pages above 10^5 are out of its reach.
    if (text.find_first_of("0123456789") != std::string::npos) {
      bool big = false;
      int digits = 0;
      for (char ch : text) {
        // A space or an "x" does not end a number, because both are stripped before reading: "12
        // 345" becomes 12345, five digits. A comma or a dash does end it.
        digits = std::isdigit(static_cast<unsigned char>(ch)) ? digits + 1 : (ch == ' ' || ch == 'x' ? digits : 0);
        big = big || digits > 4;
      }
      if (big) continue;
    }
    TBriskPDFPageList got;
    ParsePageRange(text, min, max, got, flags & 1, flags & 2, flags & 4, flags & 8, flags & 16);
    ASSERT_EQ(got, NaivePageRange(text, min, max, flags & 1, flags & 2, flags & 4, flags & 8, flags & 16))
        << '"' << text << "\" " << min << " " << max << " " << flags;
  }
}

TEST(ParsePageRange, HugeRangesFinishAtOnce) {
  TBriskPDFPageList pages;
  // The whole Integer range as pages: more than one text may produce, so nothing.
  ParsePageRange("0-2147483647", 0, INT32_MAX, pages, false, false, false, false, false);
  EXPECT_TRUE(pages.empty());
  // The same wide range repeated: pages already present cost nothing.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "1-100000,";
  // Sorted and without duplicates, so the last page of the result is also the highest.
  ParsePageRange(text, 1, INT32_MAX, pages, true, false, false, false, false);
  ASSERT_EQ(pages.size(), 100000u);
  EXPECT_EQ(pages.back(), 100000);
  // A falling range starting at the highest int32_t: eight pages, with INT32_MAX first.
  ParsePageRange("2147483647-2147483640", 0, INT32_MAX, pages, false, false, false, false, false);
  EXPECT_EQ(pages.front(), INT32_MAX);
  EXPECT_EQ(pages.size(), 8u);
}

TEST(ParsePageRange, ResultLengthIsBounded) {
  // The limit changed below is global, so this object holds the settings for the length of the
  // test.
  TScopedEngineLimits keep;
  EngineLimits().MaxPageListLength = 1000;
  TBriskPDFPageList pages;
  ParsePageRange("1-1000", 1, 5000, pages, false, false, false, false, false);
  EXPECT_EQ(pages.size(), 1000u);
  // One page over the limit empties the result; it is not cut to 1000 pages.
  ParsePageRange("1-1001", 1, 5000, pages, false, false, false, false, false);
  EXPECT_TRUE(pages.empty());
  // The limit counts the pages of the result with their repeats: 600 + 600 is above 1000, though
  // there are just 600 different pages.
  ParsePageRange("1-600,1-600", 1, 5000, pages, false, true, false, false, false);
  EXPECT_TRUE(pages.empty());
}

// ============================================================================ byte strings

TEST(ByteStrings, PositionsTrimCopyAffixes) {
  // Positions count from 1, and 0 means not found. An empty search text is not found either.
  EXPECT_EQ(TextPos("lo", "hello lo"), 4);
  EXPECT_EQ(TextPos("x", "hello"), 0);
  EXPECT_EQ(TextPos("", "hello"), 0);
  // Trims bytes up to the space at both ends, control characters and NUL included. Byte 0xA0 is
  // kept, and so are spaces inside the text.
  EXPECT_EQ(TextTrim(std::string("\0 \t ab c\r\n", 10)), "ab c");
  EXPECT_EQ(TextTrim(" \x01 "), "");
  EXPECT_EQ(TextTrim("\xA0x\xA0"), "\xA0x\xA0");
  // An index below 1 is taken as 1 and the count stays as given, so (0, 2) gives "ab". A count
  // past the end stops at the end, and one below 1 gives nothing.
  const std::tuple<int32_t, int32_t, const char*> copies[] = {{1, 3, "abc"}, {4, 10, "def"}, {0, 2, "ab"}, {-5, 1, "a"},
                                                              {7, 1, ""},    {2, 0, ""},     {2, -1, ""},  {6, 1, "f"}};
  for (auto [index, count, want] : copies) EXPECT_EQ(TextCopy("abcdef", index, count), want) << index << "," << count;
  EXPECT_TRUE(TextStartsWith("%PDF-1.7", "%PDF-"));
  EXPECT_FALSE(TextStartsWith("%PD", "%PDF-"));
  EXPECT_TRUE(TextEndsWith("file.pdf", ".pdf"));
  EXPECT_FALSE(TextEndsWith("file.PDF", ".pdf"));
  EXPECT_TRUE(TextEndsWith("x", ""));
  // Only ASCII letters change; byte 0xE9 stays as it is.
  EXPECT_EQ(TextUpperCase("abc\xE9z1"), "ABC\xE9Z1");
  EXPECT_EQ(StringToAnsi(std::string("a\0\xFF", 3)), std::string("a\0\xFF", 3));
  EXPECT_EQ(AnsiToString("x"), "x");
}

// "$" starts a hexadecimal number, which may use all bits of the type: $ffffffff is -1 in 32 bits.
// Spaces are accepted before the number but not after it. TextToInt throws where TextToIntDef
// returns the given default.
TEST(ByteStrings, IntegerConversions) {
  const std::pair<const char*, int32_t> good[] = {
      {"12", 12},   {" 12", 12},       {"-2147483648", INT32_MIN}, {"+7", 7},
      {"$FF", 255}, {"$ffffffff", -1}, {"2147483647", INT32_MAX},  {"-$10", -16},
      {"007", 7}};
  for (auto [text, value] : good) {
    EXPECT_EQ(TextToInt(text), value) << text;
    EXPECT_EQ(TextToIntDef(text, 99), value) << text;
  }
  for (const char* bad : {"", "2147483648", "-2147483649", "12 ", "1.5", "$", "$100000000", "0x10", "-", "1e3"}) {
    EXPECT_THROW(TextToInt(bad), platform::EConvertError) << bad;
    EXPECT_EQ(TextToIntDef(bad, 99), 99) << bad;
  }
  EXPECT_EQ(TextToInt64Def("9223372036854775807", 0), INT64_MAX);
  EXPECT_EQ(TextToInt64Def("-9223372036854775808", 0), INT64_MIN);
  EXPECT_EQ(TextToInt64Def("9223372036854775808", 5), 5);
  EXPECT_EQ(TextToInt64Def("99999999999999999999", 5), 5);
  EXPECT_EQ(TextToInt64Def("$FFFFFFFFFFFFFFFF", 5), -1);
  // 2^32, the first value that would turn into 0 if cut to 32 bits.
  EXPECT_EQ(TextToInt64Def("4294967296", 5), 4294967296LL);
  EXPECT_EQ(IntToText(-42), "-42");
  EXPECT_EQ(IntToText(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToHexText(255, 4), "00FF");
  EXPECT_EQ(IntToHexText(0x1234, 1), "1234");
  // The width is a minimum and never shortens. A negative number shows all digits of its type, 8
  // for an int32_t and 16 for an int64_t.
  EXPECT_EQ(IntToHexText(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHexText(int64_t(-1), 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHexText(int64_t(0), 0), "0");
}

TEST(ByteStrings, Replace) {
  // Without rfReplaceAll only the first match is replaced.
  EXPECT_EQ(TextReplace("a-b-c", "-", "+", 0), "a+b-c");
  EXPECT_EQ(TextReplace("a-b-c", "-", "+", rfReplaceAll), "a+b+c");
  EXPECT_EQ(TextReplace("xAbxaB", "ab", "_", rfReplaceAll | rfIgnoreCase), "x_x_");
  EXPECT_EQ(TextReplace("xAbxaB", "ab", "_", rfReplaceAll), "xAbxaB");
  // The search goes on behind the inserted text; otherwise the new "a" would match again without
  // end.
  EXPECT_EQ(TextReplace("aaa", "a", "aa", rfReplaceAll), "aaaaaa");
  EXPECT_EQ(TextReplace("abc", "", "x", rfReplaceAll), "abc");
}

TEST(ByteStrings, SmallHelpers) {
  EXPECT_EQ(BoolToTF(true), "T");
  EXPECT_EQ(BoolToTF(false), "F");
  EXPECT_TRUE(TFToBool("T"));
  // Nothing but the exact text "T" is true.
  for (const char* s : {"t", "F", "", "TT", "True"}) EXPECT_FALSE(TFToBool(s)) << s;
  // The argument is the bit pattern of a single: exponent bits all set and a nonzero fraction,
  // with either sign. A zero fraction means infinity.
  EXPECT_TRUE(IsNaNSingle(0x7FC00000));
  EXPECT_TRUE(IsNaNSingle(0xFF800001));
  EXPECT_FALSE(IsNaNSingle(0x7F800000));  // infinity
  EXPECT_FALSE(IsNaNSingle(0x3F800000));
  // The tolerance is relative, about 1e-12 of the value, so 1e20 may differ by far more than 1
  // may. Near zero, where a relative tolerance would vanish, an absolute one applies.
  EXPECT_TRUE(SameDouble(1, 1 + 1e-13));
  EXPECT_FALSE(SameDouble(1, 1 + 1e-11));
  EXPECT_TRUE(SameDouble(0, 1e-12));
  EXPECT_FALSE(SameDouble(0, 3e-12));
  EXPECT_TRUE(SameDouble(1e20, 1e20 * (1 + 5e-13)));
  EXPECT_FALSE(SameDouble(NAN, NAN));
  // Letters compare without case first, and the lower case form comes first on a tie: a, A, b.
  EXPECT_LT(TextCompare("a", "A"), 0);
  EXPECT_LT(TextCompare("A", "b"), 0);
  EXPECT_EQ(TextCompareNoCase("Width", "WIDTH"), 0);
  EXPECT_GT(TextCompareNoCase("b", "A"), 0);
}

TEST(ByteStrings, ExtractDelimitedField) {
  const char* want[] = {"", "a", "b", "", "c", ""};
  // Fields count from 1. Field 0 and numbers past the last field give "", the same as an empty
  // field such as the third.
  for (int32_t n = 0; n <= 5; ++n) EXPECT_EQ(ExtractDelimitedField("a,b,,c", ',', n), want[n]) << n;
  // A NUL ends the text, so the comma behind it starts no second field.
  EXPECT_EQ(ExtractDelimitedField(std::string("a\0b,c", 5), ',', 1), "a");
  EXPECT_EQ(ExtractDelimitedField(std::string("a\0b,c", 5), ',', 2), "");
  EXPECT_EQ(ExtractDelimitedField("x", ',', 256), "");
  EXPECT_EQ(ExtractDelimitedField(",", ',', 2), "");
  EXPECT_EQ(ExtractDelimitedField("", ',', 1), "");
}

TEST(ByteStrings, IntToZeroPadded) {
  // The width is a minimum, so 123456 keeps its six digits at width 3. A negative number is
  // written as zero, and a width below 1 adds no padding.
  const std::tuple<int64_t, int32_t, const char*> cases[] = {{42, 5, "00042"}, {123456, 3, "123456"}, {-1, 3, "000"},
                                                             {0, 1, "0"},      {7, 0, "7"},           {7, -4, "7"}};
  for (auto [v, w, want] : cases) EXPECT_EQ(IntToZeroPadded(v, w), want) << v << "," << w;
}

// ============================================================================ float text

TEST(FloatText, Patterns) {
  // "0" always prints a digit and "#" only a needed one, so "#" turns 0 into an empty text. Digits
  // before the point are never dropped: "00" prints 123 in full. Sections after ";" serve negative
  // numbers and zero, and quoted text is copied. A number that rounds to zero loses its sign, as
  // with -0.2.
  const std::tuple<const char*, double, const char*> cases[] = {
      {"00", 5, "05"},
      {"00", 5.5, "06"},
      {"00", 2.5, "03"},
      {"00", 123, "123"},
      {"000", 123.4, "123"},
      {"00000", 42, "00042"},
      {"0000000000", 1234567, "0001234567"},
      {"00", -5, "-05"},
      {"00", -0.2, "00"},
      {"0.00", 3.14159, "3.14"},
      {"0.00", 2.005, "2.00"},  // 2.005 is 2.00499... in binary
      {"0.00", 0.125, "0.13"},  // an exact half rounds away from zero
      {"0.##", 2.5, "2.5"},
      {"0.##", 2, "2"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#", 0, ""},
      {"0;(0)", -3, "(3)"},
      {"0;(0);zero", 0, "zero"},
      {"'x'00'y'", 7, "x07y"},
      {"", -2.5, "-2.5"},
  };
  for (auto [pattern, v, want] : cases) EXPECT_EQ(FormatFloatText(pattern, v), want) << pattern << " " << v;
}

TEST(FloatText, TextToFloat) {
  // A number too small for a double becomes 0, while one too large is an error below.
  const std::pair<const char*, double> good[] = {{"1.5", 1.5}, {" 2 ", 2},      {"-1e3", -1000}, {".5", 0.5},
                                                 {"5.", 5},    {"+1E-2", 0.01}, {"1e-400", 0}};
  for (auto [text, v] : good) EXPECT_DOUBLE_EQ(TextToFloat(text), v) << text;
  // "inf", "nan" and "0x10" are refused although strtod would read them, and so is a comma as the
  // decimal sign.
  for (const char* bad : {"", "abc", "1e", "inf", "nan", "1e999", "1,5", "0x10", ".", "1.2.3", "- 1"})
    EXPECT_THROW(TextToFloat(bad), platform::EConvertError) << bad;
}

// ======================================================================== decimal numbers

TEST(Decimals, IsDecimalText) {
  // The check is looser than a number: "", "-" and "--1" pass. A true result does not mean that
  // the text holds a usable value.
  for (const char* yes : {"", "12", "-1.5", " 3.0 ", "--1", ".5", "-"}) EXPECT_TRUE(IsDecimalText(yes)) << yes;
  for (const char* no : {"1-2", "1.2.3", "1e5", "+1", "1,5", "0x1"}) EXPECT_FALSE(IsDecimalText(no)) << no;
}

TEST(Decimals, ParseDecimal) {
  // At most nine decimals count, so the tenth digit of the first case is lost. Text that is no
  // number gives 0, and so does a whole part too large for 64 bits. The last case has the lowest
  // int64_t as its whole part, which still fits.
  const std::pair<const char*, double> cases[] = {{"1.1234567891", 1.123456789},
                                                  {"-0.5", -0.5},
                                                  {"1-2", 0},
                                                  {"42", 42},
                                                  {" 7.25 ", 7.25},
                                                  {"abc", 0},
                                                  {"-12", -12},
                                                  {".5", 0.5},
                                                  {"-.25", -0.25},
                                                  {"3.", 3},
                                                  {"99999999999999999999", 0},
                                                  {"", 0},
                                                  {"-9223372036854775808.5", -9223372036854775808.5}};
  for (auto [text, v] : cases) {
    EXPECT_DOUBLE_EQ(ParseDecimal(text), v) << text;
    // Both functions have to give the same result for every case.
    EXPECT_DOUBLE_EQ(StrToDecimal(text), v) << text;
  }
}

TEST(Decimals, ParseDecimalExp) {
  // The exponent needs a capital "E": "12" and "1e5" give 0. A missing exponent counts as 0, so
  // "1E" is 1. Zero stays 0 under a huge exponent.
  const std::pair<const char*, double> cases[] = {{"1.5E3", 1500},  {"2E0", 2}, {"12", 0},    {"1E-2", 0.01},
                                                  {"-2.5E2", -250}, {"1E", 1},  {"0E999", 0}, {"1e5", 0}};
  for (auto [text, v] : cases) EXPECT_DOUBLE_EQ(ParseDecimalExp(text), v) << text;
  // Exponents beyond a Double stay finite.
  EXPECT_EQ(ParseDecimalExp("1E999"), DBL_MAX);
  // The exponent is the largest int64_t. The sign of the number is kept when the result is held at
  // the limit.
  EXPECT_EQ(ParseDecimalExp("-1E9223372036854775807"), -DBL_MAX);
  EXPECT_EQ(ParseDecimalExp("1E-999"), 0);
}

// ================================================================================== dates

TEST(Dates, PDFDateText) {
  platform::TDateTime t;
  // The cases below all use t, so the test stops here if it cannot be made.
  ASSERT_TRUE(platform::TryEncodeDateTime(2024, 1, 31, 17, 45, 1, 0, t));
  // The offset is in minutes: 330 = 5 * 60 + 30 gives +05'30'. The digits of the time are the same
  // in every row, since the offset is only appended and does not shift the time.
  const std::pair<int32_t, const char*> cases[] = {{60, "D:20240131174501+01'00'"},   {-300, "D:20240131174501-05'00'"},
                                                   {0, "D:20240131174501Z"},          {330, "D:20240131174501+05'30'"},
                                                   {-570, "D:20240131174501-09'30'"}, {840, "D:20240131174501+14'00'"}};
  for (auto [offset, want] : cases) EXPECT_EQ(PDFDateText(t, offset), want) << offset;
  // "mm" is the month and "nn" the minutes.
  EXPECT_EQ(FormatDateTimeText("yyyy-mm-dd hh:nn:ss", t), "2024-01-31 17:45:01");
}

TEST(Dates, PDFDateNowFollowsTheLocalZone) {
  // TZ counts hours west of Greenwich, so its sign is the reverse of the one in the date: EST5
  // gives -05'00'. The last zone has daylight time from the first to the last day of the year, so
  // its offset is -3 + 1 = -2 hours.
  const std::pair<const char*, const char*> zones[] = {
      {"EST5", "-05'00'"}, {"UTC0", "Z"}, {"IST-5:30", "+05'30'"}, {"XST3XDT,J1,J365/25", "-02'00'"}};
  for (auto [tz, suffix] : zones) {
    ScopedTZ scope(tz);
    const std::string date = PDFDateNow();
    EXPECT_TRUE(IsPDFDate(date)) << date;
    EXPECT_TRUE(TextEndsWith(date, suffix)) << tz << " " << date;
    // The digits are the local time of now.
    time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", &local);
    // The date and this clock reading are taken one after the other, so they may fall on different
    // days around midnight. The last minute of the day is left out.
    if (local.tm_hour != 23 || local.tm_min != 59) {
      EXPECT_EQ(date.substr(2, 8), day) << tz;
    }
  }
}

// ========================================================================= random names

TEST(NewRandomName, EightLowerCaseHexDigitsAndDistinct) {
  // 2000 names make about 2 million pairs against 4.3 billion possible values, so even one clash
  // is unlikely if the names are evenly spread.
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = NewRandomName();
    ASSERT_TRUE(IsLowerHex8(name)) << name;
    seen.insert(name);
  }
  EXPECT_GE(seen.size(), 1999u);  // a 32-bit collision among 2000 is possible but rare
}

// ================================================================ insertion and remainder

TEST(InsertIntoStream, MovesTheTailAndThePosition) {
  std::string original(200000, '\0');
  // The i / 256 term makes each run of 256 bytes differ from the one before, so a block that lands
  // one run off is noticed.
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 7 + i / 256);
  // The position moves along with the tail: it grows by the inserted length if it is at or behind
  // the insertion point, and stays otherwise. So at 70000 a position of 69999 stays, while 70000
  // becomes 70002. An insertion point outside the stream is moved to its start or end.
  struct Case {
    int64_t at, position;
    std::string bytes;
    int64_t wantPosition;
  } cases[] = {{0, 10, "abc", 13},
               {200000, 5, "xyz", 5},
               {200000, 200000, "q", 200001},
               {70000, 69999, "0123456789", 69999},
               {70000, 70000, "ab", 70002},
               {65536, 0, std::string(70000, 'z'), 0},
               {5, 1, "", 1},
               {-4, 3, "n", 4},
               {300000, 2, "e", 2}};
  for (const auto& c : cases) {
    platform::TMemoryStream m;
    m.WriteString(original);
    m.SetPosition(c.position);
    InsertIntoStream(m, c.bytes, c.at);
    // Brings the insertion point into range the way InsertIntoStream has to, so the expected text
    // can be built with insert.
    const int64_t at = std::clamp<int64_t>(c.at, 0, 200000);
    std::string want = original;
    want.insert(static_cast<size_t>(at), c.bytes);
    EXPECT_EQ(m.Position(), c.wantPosition) << c.at;
    EXPECT_TRUE(m.AsString() == want) << c.at;
  }
}

TEST(Mod128, RemaindersAgreeWithWideArithmetic) {
  // Word 0 is the lowest, so this is 2^96. It leaves 1 because 2^96 is 4^48 and 4 leaves 1.
  const uint32_t w[4] = {0, 0, 0, 1};
  EXPECT_EQ(Mod128(w, 3), 1u);
  const uint32_t ones[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  EXPECT_EQ(Mod128(ones, 3), 0u);  // 2^128 - 1 is divisible by 3
  EXPECT_EQ(Mod128(ones, 0), 0u);  // no divisor: no trap
  std::mt19937 rng(99);
  for (int i = 0; i < 2000; ++i) {
    uint32_t x[4] = {static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()),
                     static_cast<uint32_t>(rng())};
    // Setting the lowest bit keeps the random divisor from being zero, which would break the
    // reference calculation. Every third round divides by 3.
    const uint32_t d = i % 3 == 0 ? 3 : (static_cast<uint32_t>(rng()) | 1);
    unsigned __int128 v = (static_cast<unsigned __int128>(x[3]) << 96) | (static_cast<unsigned __int128>(x[2]) << 64) |
                          (static_cast<unsigned __int128>(x[1]) << 32) | x[0];
    ASSERT_EQ(Mod128(x, d), static_cast<uint32_t>(v % d));
  }
  // One step takes the remainder so far as the upper word and the next word as the lower one: 2 *
  // 2^32 + 5 leaves the same as 2 + 5 = 7, which is 1.
  EXPECT_EQ(Mod128Step(2, 5, 3), static_cast<uint32_t>(((uint64_t(2) << 32) + 5) % 3));
}

// =============================================================================== wide files

TEST(WideFiles, CreateWriteSeekReadResize) {
  qmtest::TempDir dir;
  // The UTF-8 bytes spell a name with an accented letter, a space and a euro sign, so the name
  // must survive the conversion to UTF-16 and back to the file system.
  const std::u16string path = Wide(dir / "caf\xC3\xA9 \xE2\x82\xAC.bin");
  {
    TBriskPDFWideFileStream s(path, BriskPDFWideFileCreate);
    EXPECT_NE(s.Handle, INVALID_WIDE_FILE_HANDLE);
    s.WriteString("hello world");
    EXPECT_EQ(s.Seek(0, platform::TSeekOrigin::soCurrent), 11);
    // Five bytes before the end of 11 is position 6. Only five bytes are left there, so the read
    // for eight returns 5.
    EXPECT_EQ(s.Seek(-5, platform::TSeekOrigin::soEnd), 6);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 5);
    EXPECT_STREQ(buf, "world");
    // A move to before the start or from an unknown origin fails with -1 and no exception.
    EXPECT_EQ(s.Seek(-1, platform::TSeekOrigin::soBeginning), -1);
    EXPECT_EQ(s.Seek(0, static_cast<platform::TSeekOrigin>(3)), -1);
    EXPECT_EQ(s.Seek(2, static_cast<platform::TSeekOrigin>(0x80)), 2);  // only the low 7 bits count
    // SetSize has a 32-bit and a 64-bit form; the casts choose which one is called.
    s.SetSize(int32_t(5));
    EXPECT_EQ(s.Size(), 5);
    s.SetSize(int64_t(1) << 20);
    EXPECT_EQ(s.Size(), int64_t(1) << 20);
    EXPECT_THROW(s.SetSize(int64_t(-1)), platform::EOSError);
  }
  EXPECT_TRUE(WideFileExists(path));
  EXPECT_FALSE(WideDirectoryExists(path));
  EXPECT_TRUE(WideDirectoryExists(Wide(dir.path())));
  EXPECT_FALSE(WideFileExists(Wide(dir.path())));
  {
    auto s = OpenWideFileStream(path, platform::fmOpenRead | platform::fmShareDenyWrite);
    EXPECT_EQ(s->Size(), int64_t(1) << 20);
    // The refused write shows up as a count of 0, not as an exception, so callers have to look at
    // the result.
    EXPECT_EQ(s->Write("x", 1), 0);  // opened for reading only
    char buf[5];
    EXPECT_EQ(s->Read(buf, 5), 5);
    // The first five bytes have survived both the cut to 5 and the growth to 1 MiB.
    EXPECT_EQ(std::string(buf, 5), "hello");
  }
  {
    // Creating again truncates.
    TBriskPDFWideFileStream s(path, platform::fmCreate);
    EXPECT_EQ(s.Size(), 0);
  }
  EXPECT_TRUE(WideDeleteFile(path));
  EXPECT_FALSE(WideDeleteFile(path));
  EXPECT_FALSE(WideFileExists(path));
  // Deleting a folder through this function fails.
  EXPECT_FALSE(WideDeleteFile(Wide(dir.path())));
}

TEST(WideFiles, OpenModes) {
  qmtest::TempDir dir;
  const std::u16string path = Wide(dir / "m.bin");
  const std::u16string missing = Wide(dir / "missing.bin");
  EXPECT_EQ(WideFileOpen(missing, 0), INVALID_WIDE_FILE_HANDLE);
  EXPECT_FALSE(WideFileExists(missing));  // opening never creates
  // A failed open throws the same exception class as a failed create, with the fixed message
  // checked below.
  EXPECT_THROW(TBriskPDFWideFileStream(missing, 0), platform::EFCreateError);
  try {
    TBriskPDFWideFileStream s(missing, platform::fmOpenReadWrite);
  } catch (const platform::EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Error");
  }
  qmtest::WriteFile(dir / "m.bin", "data");
  // The access sits in the low bits and goes up to 2; the sharing mode sits in the next four bits
  // and goes up to 4. Here 3 has a bad access, and 0x50 and 0xF2 a bad sharing mode.
  for (uint32_t bad : {3u, 0x50u, 0xF2u}) EXPECT_EQ(WideFileOpen(path, bad), INVALID_WIDE_FILE_HANDLE) << bad;
  EXPECT_EQ(qmtest::ReadFile(dir / "m.bin"), "data");
  for (uint32_t access = 0; access <= 2; ++access) {
    for (uint32_t share = 0; share <= 4; ++share) {
      // The shift binds before the "|": access 2 with sharing mode 3 gives 0x32.
      intptr_t h = WideFileOpen(path, access | share << 4);
      ASSERT_NE(h, INVALID_WIDE_FILE_HANDLE) << access << " " << share;
      // Each handle is closed before the next round, since one opened without sharing would keep
      // the following opens out.
      platform::win32::CloseHandle(h);
    }
  }
  // A file held without sharing keeps other openers out; shared holders coexist.
  {
    TBriskPDFWideFileStream held(path, platform::fmOpenReadWrite | platform::fmShareExclusive);
    // Offering to share does not help the second opener; the first holder's mode decides.
    EXPECT_EQ(WideFileOpen(path, platform::fmOpenRead | platform::fmShareDenyNone), INVALID_WIDE_FILE_HANDLE);
    EXPECT_EQ(WideFileCreate(path), INVALID_WIDE_FILE_HANDLE);
  }
  EXPECT_EQ(qmtest::ReadFile(dir / "m.bin"), "data");  // the refused create did not truncate it
  {
    TBriskPDFWideFileStream a(path, platform::fmOpenRead | platform::fmShareDenyNone);
    // The second stream denies writers, which the first is not, so both can be open at once.
    TBriskPDFWideFileStream b(path, platform::fmOpenRead | platform::fmShareDenyWrite);
    EXPECT_EQ(b.Size(), 4);
  }
  EXPECT_EQ(WideFileOpen(Wide(dir.path()), 0), INVALID_WIDE_FILE_HANDLE);  // a folder is not a file
}

TEST(WideFiles, InsertIntoAFileAcrossChunks) {
  qmtest::TempDir dir;
  std::string original(150000, 'a');
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>('a' + i % 26);
  qmtest::WriteFile(dir / "f.bin", original);
  {
    TBriskPDFWideFileStream s(Wide(dir / "f.bin"), platform::fmOpenReadWrite);
    s.SetPosition(100000);
    // The 137655 bytes behind the insertion point move by just eight, so old and new place
    // overlap. Copying them forward from the front would overwrite bytes not yet moved.
    InsertIntoStream(s, "INSERTED", 12345);
    // The position 100000 lies behind the insertion point and so moves with its byte.
    EXPECT_EQ(s.Position(), 100008);
  }
  std::string want = original;
  want.insert(12345, "INSERTED");
  EXPECT_TRUE(qmtest::ReadFile(dir / "f.bin") == want);
}

TEST(WideFiles, PathParts) {
  // The cut is after the last "/", which stays with the folder, so folder plus name always gives
  // the path back.
  const std::tuple<const char16_t*, const char16_t*, const char16_t*> cases[] = {
      {u"/tmp/a/b.pdf", u"b.pdf", u"/tmp/a/"},
      {u"b.pdf", u"b.pdf", u""},
      {u"", u"", u""},
      {u"/tmp/dir/", u"", u"/tmp/dir/"},
      {u"/x", u"x", u"/"}};
  for (auto [path, name, folder] : cases) {
    EXPECT_EQ(WideExtractFileName(path), name);
    EXPECT_EQ(WideExtractFilePath(path), folder);
  }
}

TEST(WideFiles, TempFolderEndsInDelimiter) {
  const std::u16string t = GetTempFolder();
  // Stops here on an empty result, because front() and back() need at least one character.
  ASSERT_FALSE(t.empty());
  // The closing "/" lets callers append a file name directly.
  EXPECT_EQ(t.back(), u'/');
  EXPECT_EQ(t.front(), u'/');
  EXPECT_TRUE(WideDirectoryExists(t));
}

TEST(ProgIDRegistered, KnowsTheXmlClasses) {
  EXPECT_TRUE(ProgIDRegistered(u"MSXML2.DOMDocument.6.0"));
  // Case does not matter, and the class is also known without a version at the end.
  EXPECT_TRUE(ProgIDRegistered(u"msxml2.domdocument"));
  EXPECT_FALSE(ProgIDRegistered(u"No.Such.Class"));
  EXPECT_FALSE(ProgIDRegistered(u""));
}
