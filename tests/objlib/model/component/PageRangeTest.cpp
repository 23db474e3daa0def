/*
 * Checks how ExpandPageRange turns a range text and a page count into a list of page numbers, or
 * into an error whose message quotes an item or the whole text. Each table row makes one call with
 * a fresh list. The last test covers the bound on the list's length.
 */
#include <gtest/gtest.h>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/model/component/ComponentUtils.h"
#include "objlib/model/component/PageRange.h"

namespace objlib::test {
namespace {

// Order and repeats are kept, so "3,1,3" stays as written. A missing end is filled in with page 1
// or the count, an empty text means the whole document, and "$A" is read as hexadecimal 10.
TEST(ModelPageRange, ItemsExpandInTheOrderWritten) {
  struct {
    const char* Range;
    int32_t Count;
    std::vector<int32_t> Pages;
  } Cases[] = {
      {"1,3,5-12", 12, {1, 3, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"-3", 6, {1, 2, 3}},
      {"4-", 6, {4, 5, 6}},
      {"", 3, {1, 2, 3}},
      {"1 3", 3, {1, 3}},
      {"\"1-2\",3", 3, {1, 2, 3}},
      {"\" 2 - 3 \"", 3, {2, 3}},
      {"$A", 12, {10}},
      {"3,1,3", 3, {3, 1, 3}},
      {" 2 ,\t1 ", 3, {2, 1}},
      {"2 - 3", 3, {2, 1, 2, 3, 3}},  // blanks split: "2", "-" (1 to the count) and "3"
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Range);
    std::vector<int32_t> Pages;
    ExpandPageRange(C.Range, C.Count, Pages);
    EXPECT_EQ(Pages, C.Pages);
  }
}

// A lone number out of bounds is quoted by itself, while a faulty span quotes the whole text.
TEST(ModelPageRange, ErrorsNameTheItemOrTheWholeText) {
  struct {
    const char* Range;
    int32_t Count;
    const char* Message;
  } Cases[] = {
      {"2-1", 6, "Invalid page range (2-1)"},     {"0", 6, "Invalid page number (0)"},
      {"7", 6, "Invalid page number (7)"},        {"a", 6, "Invalid page range (a)"},
      {"3,1-a", 6, "Invalid page range (3,1-a)"}, {"1-7", 6, "Invalid page range (1-7)"},
      {"0-2", 6, "Invalid page range (0-2)"},     {"1,,2", 6, "Invalid page range (1,,2)"},
      {"1,", 6, "Invalid page range (1,)"},       {"", 0, "Invalid page range (1-0)"},
      {"1-2-3", 6, "Invalid page range (1-2-3)"}, {"99999999999", 6, "Invalid page range (99999999999)"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Range);
    std::vector<int32_t> Pages;
    try {
      ExpandPageRange(C.Range, C.Count, Pages);
      // Reached when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const EInvalidPageError& E) {
      EXPECT_EQ(E.Message(), C.Message);
    }
  }
}

TEST(ModelPageRange, ListsAreBounded) {
  // 2^24 pages named twice over: refused as a limit, before the list holds them.
  std::vector<int32_t> Pages;
  const int32_t Count = 1 << 24;
  EXPECT_THROW(ExpandPageRange("1-,1-", Count, Pages), ExLimitReached);
  // The list is reused after the throw, so the exact size also shows that nothing of the refused
  // call is left in it.
  ExpandPageRange("1-", Count, Pages);
  EXPECT_EQ(Pages.size(), size_t(Count));
}

}  // namespace
}  // namespace objlib::test
