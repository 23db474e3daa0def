/*
 * Checks how dictionaries are measured and split in raw text, without a full parser. One test asks
 * for the length up to the matching end, another feeds text to a scan that reports entries with
 * their positions through a callback, and the last decodes the escapes in names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfbase/syntax/DictionaryEntries.h"

namespace {

using pdfbase::TDictionaryEntryScan;

TEST(DictionaryEntries, BalancedLengthStepsOverWhatNestsAndStopsAtTheEnd) {
  const struct {
    const char* Text;
    // Counted from the opening "<<" to just after its matching ">>"; 0 means the end was not
    // found.
    size_t Length;
  } Cases[] = {
      {"<< /A 1 >> rest", 10},
      {"<< /A << /B 2 >> /C [1 2] >>", 28},
      {"<< /A (a >> b) /B <4142> >>x", 27},
      {"<< /A 1 % >> in a comment\n>>", 28},
      {"<< /A [1 2 >>", 13},  // an array left open does not keep ">>" from closing the dictionary
      {"<< /A (cut", 0},
      {"<< /A << /B 1 >>", 0},
  };
  for (const auto& C : Cases) EXPECT_EQ(pdfbase::BalancedDictionaryLength(C.Text), C.Length) << C.Text;
}

TEST(DictionaryEntries, EntriesNameWhereKeysAndValuesStand) {
  const std::string Text = "<< /Filter /Standard /O <00ff> /Nested << /X 1 >> /U (u) >>";
  std::vector<TDictionaryEntryScan::TEntry> Entries;
  TDictionaryEntryScan Scan;
  Scan.OnEntry = [&](const TDictionaryEntryScan::TEntry& E) { Entries.push_back(E); };
  // The last argument is the position of the first byte, so all reported positions are shifted by
  // 100: the slash of Filter at offset 3 becomes 103.
  Scan.Feed(Text.data(), Text.size(), 100);
  ASSERT_TRUE(Scan.Closed);
  EXPECT_EQ(Scan.End, 100 + static_cast<int64_t>(Text.size()));
  // The X inside Nested is part of that entry's value and not reported by itself.
  ASSERT_EQ(Entries.size(), 4u);
  EXPECT_EQ(Entries[0].Key, "Filter");
  EXPECT_EQ(Entries[0].KeyStart, 103);
  // An entry runs up to the next key, so the space after its value belongs to it.
  EXPECT_EQ(Text.substr(size_t(Entries[0].KeyStart - 100), size_t(Entries[0].ValueEnd - Entries[0].KeyStart)),
            "/Filter /Standard ");
  EXPECT_EQ(Entries[2].Key, "Nested");
  EXPECT_EQ(Entries[3].Key, "U");

  // Cut before its end: the entries before the last are whole, the last is unfinished.
  const std::string Cut = "<< /Filter /Standard /O <00";
  Entries.clear();
  TDictionaryEntryScan Short;
  Short.OnEntry = [&](const TDictionaryEntryScan::TEntry& E) { Entries.push_back(E); };
  Short.Feed(Cut.data(), Cut.size(), 0);
  EXPECT_FALSE(Short.Closed);
  ASSERT_EQ(Entries.size(), 1u);
  // The open entry is not passed to the callback and has to be fetched from the scan.
  EXPECT_EQ(Short.Unfinished().Key, "O");
}

TEST(DictionaryEntries, NamesTakeTheirHexEscapes) {
  EXPECT_EQ(pdfbase::NameFromWritten("Encr#79pt"), "Encrypt");
  EXPECT_EQ(pdfbase::NameFromWritten("A#20B"), "A B");
  EXPECT_EQ(pdfbase::NameFromWritten("Plain"), "Plain");
  // A "#" without two hex digits after it stays as written.
  EXPECT_EQ(pdfbase::NameFromWritten("End#4"), "End#4");
  EXPECT_EQ(pdfbase::NameFromWritten("Not#zzhex"), "Not#zzhex");
  EXPECT_EQ(pdfbase::NameFromWritten("#41#42"), "AB");
}

}  // namespace
