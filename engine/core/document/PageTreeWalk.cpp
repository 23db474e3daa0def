#include "engine/core/document/PageTreeWalk.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/core/Diagnostics.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"

namespace engine {

namespace {

constexpr int64_t kMaxPages = 2147483647;

}  // namespace

// ============================================================================ inheritance

TInheritanceWalk::TInheritanceWalk(TPDFDictionary* Start, const TPDFRefResolver& Resolve)
    : node_(Start), resolve_(Resolve), mark_(Start) {}

void TInheritanceWalk::Next() {
  if (node_ == nullptr) return;
  if (steps_++ >= EngineLimits().MaxReferenceChain) {
    node_ = nullptr;
    return;
  }
  TPDFObject* Parent = Dereference(node_->GetValue("Parent"), resolve_);
  TPDFDictionary* Next = Parent != nullptr && Parent->IsDictionary() ? Parent->AsDictionary() : nullptr;
  if (Next == mark_) {
    node_ = nullptr;
    return;
  }
  if (++sinceMark_ == power_) {
    mark_ = Next;
    power_ = power_ < (1 << 30) ? power_ * 2 : power_;
    sinceMark_ = 0;
  }
  node_ = Next;
}

TPDFDictionary* FindInheritedHolder(TPDFDictionary* Start, const std::string& Key, const TPDFRefResolver& Resolve) {
  for (TInheritanceWalk Walk(Start, Resolve); Walk.Node() != nullptr; Walk.Next())
    if (Walk.Node()->IndexOfKey(Key) >= 0) return Walk.Node();
  return nullptr;
}

// ============================================================================== page counts

TPageTreeKind PageTreeKind(TPDFDictionary* Dict) {
  if (Dict == nullptr) return TPageTreeKind::Other;
  const std::string Type = Dict->GetTypeName();
  if (Type == "Pages") return TPageTreeKind::Pages;
  TPDFObject* Kids = Dict->GetValue("Kids");
  const bool HasKids = Kids != nullptr && (Kids->IsArray() || Kids->IsIndRef());
  if (Type.empty() && HasKids) return TPageTreeKind::Pages;
  if (Type == "Page") return TPageTreeKind::Page;
  if (Dict->GetValue("Contents") != nullptr && !HasKids) return TPageTreeKind::Page;
  return TPageTreeKind::Other;
}

TPDFDictionary* PageTreeRootOf(TPDFDictionary* Pages, const std::function<TPDFDictionary*()>& LastPagesNode) {
  if (Pages == nullptr) return nullptr;
  TPDFObject* Type = Pages->GetValue("Type");
  if (Type != nullptr && Type->IsName() && Type->AsName()->Text != "Pages" && LastPagesNode)
    if (TPDFDictionary* Last = LastPagesNode()) return Last;
  TPDFObject* Kids = Pages->GetValue("Kids");
  if (Kids != nullptr && (Kids->IsArray() || Kids->IsIndRef())) return Pages;
  // A stray dictionary (an image's, a font's) is no tree: taking it would make a page of it.
  return PageTreeKind(Pages) != TPageTreeKind::Other ? Pages : nullptr;
}

TPDFDictionary* CatalogPageTreeRoot(TPDFDictionary* Catalog, const TPDFRefResolver& Resolve,
                                    const std::function<TPDFDictionary*()>& LastPagesNode) {
  TPDFObject* Pages = Catalog != nullptr ? Dereference(Catalog->GetValue("Pages"), Resolve) : nullptr;
  return PageTreeRootOf(Pages != nullptr && Pages->IsDictionary() ? Pages->AsDictionary() : nullptr, LastPagesNode);
}

const char kNoPageTreeEvenAfterRebuild[] = "no catalog with a page tree, even after a rebuild";

const char kLonePageRootRepair[] =
    "the catalog's Pages is a page, not a page-tree node: a node holding that one page was put above it";

bool IsLonePageRoot(TPDFDictionary* Root) {
  return Root != nullptr && Root->GetValue("Kids") == nullptr && PageTreeKind(Root) == TPageTreeKind::Page;
}

int64_t DeclaredPageCount(TPDFDictionary* Node) {
  TPDFObject* V = Node != nullptr ? Node->GetValue("Count", true) : nullptr;
  if (V == nullptr || !V->IsNumeric()) return -1;
  const double D = V->AsNumeric()->GetValue();
  if (!std::isfinite(D)) return -1;
  if (D >= double(kMaxPages)) return kMaxPages;
  if (D <= -double(kMaxPages)) return -kMaxPages;
  return static_cast<int64_t>(std::nearbyint(D));
}

TPageTreeCount CountPageTree(TPDFDictionary* Root, int32_t RootNumber, const TPDFRefResolver& Resolve,
                             bool CountDangling) {
  TPageTreeCount Result;
  auto KidsOf = [&Resolve](TPDFDictionary* Node) -> TPDFArray* {
    TPDFObject* Kids = Dereference(Node->GetValue("Kids"), Resolve);
    return Kids != nullptr && Kids->IsArray() ? Kids->AsArray() : nullptr;
  };
  TPDFArray* RootKids = Root != nullptr ? KidsOf(Root) : nullptr;
  if (RootKids == nullptr) return Result;  // no tree to hold a count against

  struct TFrame {
    TPDFDictionary* Node;
    int32_t Number;
    TPDFArray* Kids;
    int32_t Next;
    int64_t Pages;
    int64_t Dangling;  // elements below that name no object: missing pages, not a count that lies
  };
  std::vector<TFrame> Stack{{Root, RootNumber, RootKids, 0, 0, 0}};
  std::unordered_set<int32_t> Visited{RootNumber};
  const size_t MaxDepth = static_cast<size_t>(std::max(1, EngineLimits().MaxNestingDepth));
  while (!Stack.empty()) {
    TFrame& F = Stack.back();
    if (F.Next >= F.Kids->GetCount()) {
      const TFrame Done = F;
      Stack.pop_back();
      const int64_t Pages = std::min(kMaxPages, Done.Pages + (CountDangling ? Done.Dangling : 0));
      Result.NodePages[Done.Number] = Pages;
      if (DeclaredPageCount(Done.Node) != std::min(kMaxPages, Done.Pages + Done.Dangling) && Result.CountsTrue) {
        Result.CountsTrue = false;
        Result.WrongNode = Done.Number;
        Result.WrongCount = DeclaredPageCount(Done.Node);
      }
      if (Stack.empty()) {
        Result.Pages = Pages;
      } else {
        Stack.back().Pages = std::min(kMaxPages, Stack.back().Pages + Done.Pages);
        Stack.back().Dangling = std::min(kMaxPages, Stack.back().Dangling + Done.Dangling);
      }
      continue;
    }
    const int32_t Index = F.Next++;
    TPDFObject* Element = F.Kids->GetItem(Index);
    if (Element == nullptr) continue;
    if (!Element->IsIndRef()) {
      // A page written directly into Kids is still a page of the tree (readers find it there).
      if (Element->IsDictionary() && PageTreeKind(Element->AsDictionary()) == TPageTreeKind::Page)
        F.Pages = std::min(kMaxPages, F.Pages + 1);
      continue;
    }
    TPDFObject* Value = Dereference(Element, Resolve);
    TPDFDictionary* Dict = Value != nullptr && Value->IsDictionary() ? Value->AsDictionary() : nullptr;
    if (Dict == nullptr) {
      if (Value == nullptr) F.Dangling = std::min(kMaxPages, F.Dangling + 1);
      continue;
    }
    const TPageTreeKind Kind = PageTreeKind(Dict);
    if (Kind == TPageTreeKind::Page) {
      F.Pages = std::min(kMaxPages, F.Pages + 1);
    } else if (Kind == TPageTreeKind::Pages) {
      const TPDFIndRef* Ref = Element->AsIndRef();
      if (!Visited.insert(Ref->RefNumber).second) {
        Result.Cuts.push_back({F.Number, Index, Ref->RefNumber, Ref->RefGeneration});
        continue;
      }
      TPDFArray* Kids = KidsOf(Dict);
      if (Kids == nullptr) {
        Result.NodePages[Ref->RefNumber] = 0;
        continue;
      }
      if (Stack.size() >= MaxDepth) {
        Result.TooDeep = true;
        continue;
      }
      Stack.push_back({Dict, Ref->RefNumber, Kids, 0, 0, 0});  // F is not used after this
    }
  }
  return Result;
}

void RecordPageTreeFindings(TPDFDiagnostics* Sink, const TPageTreeCount& Walk, const std::string& Reader) {
  if (Sink == nullptr) return;
  if (!Walk.CountsTrue) {
    const std::string Claim =
        Walk.WrongCount < 0 ? std::string("no usable Count") : "Count " + std::to_string(Walk.WrongCount);
    const auto Found = Walk.NodePages.find(Walk.WrongNode);
    const int64_t Pages = Found != Walk.NodePages.end() ? Found->second : 0;
    Sink->Add(TPDFDiagnosticKind::PageCountWrong, Walk.WrongNode, 0, -1,
              "page-tree node has " + Claim + " but its Kids hold " + std::to_string(Pages) + " page" +
                  (Pages == 1 ? "" : "s") + "; " + Reader + " counts the pages by walking the tree (" +
                  std::to_string(Walk.Pages) + " in all)");
  }
  for (const TPageTreeCount::TCut& Cut : Walk.Cuts)
    Sink->Add(TPDFDiagnosticKind::LoopCut, Cut.Target, Cut.TargetGeneration, -1,
              "page-tree node met a second time (Kids element " + std::to_string(Cut.Index) + " of object " +
                  std::to_string(Cut.Holder) + " leads back to it); " + Reader + " does not enter it again");
  if (Walk.TooDeep)
    Sink->Add(TPDFDiagnosticKind::PageCountWrong, 0, 0, -1,
              "page tree deeper than " + std::to_string(EngineLimits().MaxNestingDepth) + " levels; " + Reader +
                  " leaves out the pages below that depth");
}

}  // namespace engine
