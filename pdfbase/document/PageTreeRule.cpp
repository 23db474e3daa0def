/*
 * Classifies page-tree dictionaries as nodes, pages or neither, and compares a finished walk's
 * kept Kids and page totals with what each node declares to list the nodes a writer must rewrite.
 */
#include "pdfbase/document/PageTreeRule.h"

#include <algorithm>
#include <cmath>

namespace pdfbase {

TPageTreeKind PageTreeKindOf(const TPageTreeEntries& E) {
  if (E.Type == "Pages") return TPageTreeKind::Pages;
  if (E.Type.empty() && E.HasKids) return TPageTreeKind::Pages;
  if (E.Type == "Page") return TPageTreeKind::Page;
  // Another Type name does not rule this out: Type Font with Contents and no Kids is a page.
  if (E.HasContents && !E.HasKids) return TPageTreeKind::Page;
  return TPageTreeKind::Other;
}

bool IsLonePage(const TPageTreeEntries& E) { return !E.KidsPresent && PageTreeKindOf(E) == TPageTreeKind::Page; }

int64_t RoundedPageCount(double Value) {
  constexpr double kMax = 2147483647.0;
  // Infinity has to be caught before the clamps, which would make it 2147483647.
  if (!std::isfinite(Value)) return -1;
  if (Value >= kMax) return static_cast<int64_t>(kMax);
  if (Value <= -kMax) return -static_cast<int64_t>(kMax);
  // Ties go to even in the default rounding mode: 2.5 gives 2, 3.5 gives 4.
  return static_cast<int64_t>(std::nearbyint(Value));
}

bool TPageTreeCount::TNodeKids::Whole() const {
  // Left-out elements make Kept shorter: 3 listed with 2 kept is not whole.
  if (Kept.size() != static_cast<size_t>(Listed)) return false;
  for (size_t I = 0; I < Kept.size(); ++I)
    if (Kept[I].Again || Kept[I].Index != static_cast<int32_t>(I)) return false;
  return true;
}

std::vector<TPageTreeRewrite> PageTreeRewrites(const TPageTreeCount& Walk,
                                               const std::function<int64_t(int32_t Node)>& DeclaredCount) {
  std::vector<TPageTreeRewrite> Out;
  for (const auto& [Node, Kids] : Walk.NodeKids) {
    const auto Found = Walk.NodePages.find(Node);
    const int64_t Pages = Found != Walk.NodePages.end() ? Found->second : 0;
    const bool KidsChanged = !Kids.Whole();
    // A declared -1 never equals a total, so that node is rewritten.
    if (!KidsChanged && DeclaredCount(Node) == Pages) continue;
    // Kept points into Walk, which must outlive the returned list.
    Out.push_back({Node, Pages, KidsChanged, &Kids.Kept});
  }
  // In number order, so that what a writer adds (the copies of pages listed again) comes out the
  // same on every run.
  std::sort(Out.begin(), Out.end(),
            [](const TPageTreeRewrite& L, const TPageTreeRewrite& R) { return L.Node < R.Node; });
  return Out;
}

const char kNoPageTreeEvenAfterRebuild[] = "no catalog with a page tree, even after a rebuild";

const char kLonePageRootRepair[] =
    "the catalog's Pages is a page, not a page-tree node: a node holding that one page was put above it";

}  // namespace pdfbase
