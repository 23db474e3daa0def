/*
 * Expands a page-range text such as "1,3-5" into page numbers. The text is first split into items,
 * then each item is read as a range or a single number, checked against the page count and the
 * entry limit, and appended. Order and repeats are kept as written, and a bad item ends the work
 * with an exception.
 */
#include "objlib/model/component/PageRange.h"

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/model/component/ComponentUtils.h"

namespace objlib {

namespace {

// Without the cast, bytes above 127 would be negative where char is signed and would count as
// blanks.
bool IsRangeBlank(char C) { return static_cast<unsigned char>(C) <= ' '; }

std::string TrimRangePart(const std::string& Text) {
  size_t First = 0, Last = Text.size();
  while (First < Last && IsRangeBlank(Text[First])) ++First;
  while (Last > First && IsRangeBlank(Text[Last - 1])) --Last;
  return Text.substr(First, Last - First);
}

// Items as a comma text splits them: blanks and commas separate, "..." keeps both (a doubled quote
// inside stands for one, an unclosed quote runs to the end), and an empty place between two commas
// or after a last comma is an item of its own.
std::vector<std::string> SplitItems(const std::string& Text) {
  std::vector<std::string> Items;
  size_t P = 0;
  const size_t N = Text.size();
  while (P < N && IsRangeBlank(Text[P])) ++P;
  while (P < N) {
    std::string Item;
    if (Text[P] == '"') {
      ++P;
      while (P < N) {
        if (Text[P] == '"') {
          if (P + 1 < N && Text[P + 1] == '"') {
            Item += '"';
            P += 2;
            continue;
          }
          ++P;
          break;
        }
        Item += Text[P++];
      }
    } else {
      // Between two commas nothing is consumed here, which yields the empty item; the comma is
      // then skipped below, so the loop still advances.
      const size_t Start = P;
      while (P < N && !IsRangeBlank(Text[P]) && Text[P] != ',') ++P;
      Item.assign(Text, Start, P - Start);
    }
    Items.push_back(std::move(Item));
    while (P < N && IsRangeBlank(Text[P])) ++P;
    if (P < N && Text[P] == ',') {
      // "1," thus yields "1" and an empty item, which ExpandPageRange rejects as no number.
      if (P + 1 == N) Items.emplace_back();
      ++P;
      while (P < N && IsRangeBlank(Text[P])) ++P;
    }
  }
  return Items;
}

[[noreturn]] void RaiseBadRange(const std::string& Text) {
  throw EInvalidPageError("Invalid page range (" + Text + ")");
}

void ReserveRange(std::vector<int32_t>& Pages, int64_t More) {
  // Compares with the room left instead of adding, so nothing overflows; this relies on each
  // append being preceded by this check.
  if (More < 0 || static_cast<uint64_t>(More) > kMaxPageRangeEntries - Pages.size())
    throw ExLimitReached("Page range lists more than " + std::to_string(kMaxPageRangeEntries) + " pages");
}

}  // namespace

void ExpandPageRange(const std::string& Range, int32_t PageCount, std::vector<int32_t>& Pages) {
  Pages.clear();
  // For a document without pages this becomes "1-0", which is rejected below, so callers wanting
  // no exception test the count first.
  const std::string Text = Range.empty() ? "1-" + std::to_string(PageCount) : Range;
  for (const std::string& Item : SplitItems(Text)) {
    const size_t Dash = Item.find('-');
    if (Dash != std::string::npos) {
      // Blanks around the dash reach this point inside a quoted item; unquoted, they split the
      // range into separate items.
      const std::string FirstText = TrimRangePart(Item.substr(0, Dash));
      const std::string LastText = TrimRangePart(Item.substr(Dash + 1));
      // A missing end takes the document's: with 6 pages, "-3" is 1 to 3, "4-" is 4 to 6 and "-"
      // is all six.
      int32_t First = 1, Last = PageCount;
      if (!FirstText.empty() && !TryStrToInteger(FirstText, First)) RaiseBadRange(Text);
      if (!LastText.empty() && !TryStrToInteger(LastText, Last)) RaiseBadRange(Text);
      if (First < 1 || First > Last || Last > PageCount) RaiseBadRange(Item);
      ReserveRange(Pages, int64_t(Last) - First + 1);
      // Leaving after the last page is stored means P is never raised beyond Last, which could
      // overflow at the largest 32-bit value.
      for (int32_t P = First;; ++P) {
        Pages.push_back(P);
        if (P == Last) break;
      }
    } else {
      int32_t Number = 0;
      if (!TryStrToInteger(Item, Number)) RaiseBadRange(Text);
      if (Number < 1 || Number > PageCount)
        throw EInvalidPageError("Invalid page number (" + std::to_string(Number) + ")");
      ReserveRange(Pages, 1);
      Pages.push_back(Number);
    }
  }
}

}  // namespace objlib
