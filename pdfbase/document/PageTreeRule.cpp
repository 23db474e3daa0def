#include "pdfbase/document/PageTreeRule.h"

#include <cmath>

namespace pdfbase {

TPageTreeKind PageTreeKindOf(const TPageTreeEntries& E) {
  if (E.Type == "Pages") return TPageTreeKind::Pages;
  if (E.Type.empty() && E.HasKids) return TPageTreeKind::Pages;
  if (E.Type == "Page") return TPageTreeKind::Page;
  if (E.HasContents && !E.HasKids) return TPageTreeKind::Page;
  return TPageTreeKind::Other;
}

bool IsLonePage(const TPageTreeEntries& E) { return !E.KidsPresent && PageTreeKindOf(E) == TPageTreeKind::Page; }

int64_t RoundedPageCount(double Value) {
  constexpr double kMax = 2147483647.0;
  if (!std::isfinite(Value)) return -1;
  if (Value >= kMax) return static_cast<int64_t>(kMax);
  if (Value <= -kMax) return -static_cast<int64_t>(kMax);
  return static_cast<int64_t>(std::nearbyint(Value));
}

const char kNoPageTreeEvenAfterRebuild[] = "no catalog with a page tree, even after a rebuild";

const char kLonePageRootRepair[] =
    "the catalog's Pages is a page, not a page-tree node: a node holding that one page was put above it";

}  // namespace pdfbase
