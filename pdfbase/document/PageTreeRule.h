// Which pages a file has, decided once for every reader of both libraries: which dictionary is the
// catalog, which one roots its page tree, which dictionaries of that tree are pages and which are
// nodes above them, and how many pages the tree holds. A damaged file read by the engine's loader,
// by its direct access (the copies of pages, the program's page loader) or by the object-level
// model then gives one answer: the same pages, or the same refusal in the same words.
//
// Each reader answers the rules' questions about its own objects through an access type:
//
//   struct TAccess {
//     using TNode = ...;  // a dictionary of the reader's own, nullable (a pointer)
//     using TKids = ...;  // an array of the reader's own, nullable (a pointer)
//     TPageTreeEntries Entries(TNode Dict) const;          // what the rules read of it
//     int64_t DeclaredCount(TNode Node) const;             // its Count (RoundedPageCount), -1 when none
//     TKids Kids(TNode Node) const;                        // its Kids resolved; null when no array
//     int32_t KidCount(TKids Kids) const;
//     TPageTreeKid<TNode> Kid(TKids Kids, int32_t I) const; // element I
//   };
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdfbase/syntax/ObjectNumberMarks.h"

namespace pdfbase {

enum class TPageTreeKind : uint8_t { Other, Page, Pages };

// What the rules read of one dictionary.
struct TPageTreeEntries {
  std::string Type;          // the name its Type entry holds as written; empty when none or no name
  bool TypeIsName = false;   // its Type entry is a name (written in place)
  bool KidsPresent = false;  // it has a Kids entry, whatever it holds
  bool HasKids = false;      // its Kids entry holds an array or an indirect reference
  bool HasContents = false;  // it has a Contents entry
};

// A node (Type Pages, or no Type and Kids), a page (Type Page, or a dictionary that is no node and
// has Contents), or neither.
TPageTreeKind PageTreeKindOf(const TPageTreeEntries& E);

// A root that is itself a page (no Kids at all, and a page by PageTreeKindOf), as a file whose page
// tree node was lost leaves it: every reader takes it as a tree of that one page, and says so with
// kLonePageRootRepair.
bool IsLonePage(const TPageTreeEntries& E);

// A Count value as the rules take it: rounded to the nearest integer, held within 32 bits; -1 for
// one that is not finite.
int64_t RoundedPageCount(double Value);

// What every road says of a file whose catalog leads to no page tree, neither by its
// cross-reference index nor by the index a scan of the file rebuilt.
extern const char kNoPageTreeEvenAfterRebuild[];
extern const char kLonePageRootRepair[];

// One element of a node's Kids, as the reader found it.
template <class TNode>
struct TPageTreeKid {
  bool Present = false;  // false: the element is out of range or unreadable
  bool IsRef = false;    // an indirect reference (else a value written in place)
  int32_t Number = 0;    // a reference's object number and generation
  int32_t Generation = 0;
  TNode Dict{};  // the dictionary the element gives (resolved, or written in place); null when none
  // Set by a reader that told what a referenced dictionary is from its text alone
  // (ReadPlainPageTreeEntries), without building it: Dict stays null and Kind says what it is, a page
  // or neither. A node is always resolved, as the walk reads its Kids.
  bool Told = false;
  TPageTreeKind Kind = TPageTreeKind::Other;
  // Set by the walk for a page: the same page object was met before in the tree. A reader that
  // changes pages gives this place a copy of its own, so that a change to one page reaches one.
  bool Again = false;
  bool IsDictionary() const { return Told || Dict != TNode{}; }
};

// The catalog a reader takes: the dictionary the trailer's Root names (Named). A file whose index
// a scan of its bytes rebuilt keeps no trustworthy trailer; when its Root names no dictionary
// there, the file's last object of Type Catalog (LastCatalog(), null when none) stands in.
template <class TNode, class TLast>
TNode CatalogOf(TNode Named, bool Rebuilt, TLast&& LastCatalog) {
  if (Named != TNode{} || !Rebuilt) return Named;
  return LastCatalog();
}

// The dictionary that roots a document's pages, from what its catalog's Pages entry gives
// (resolved; null when none): Pages itself when it is a node, a lone page or any dictionary with
// Kids; when its Type names another kind (an image, a font), the file's last dictionary of Type
// Pages (LastPagesNode(), null when none) stands in. Null: the file has no page tree.
template <class TAccess, class TLast>
typename TAccess::TNode PageTreeRootOf(const TAccess& A, typename TAccess::TNode Pages, TLast&& LastPagesNode) {
  using TNode = typename TAccess::TNode;
  if (Pages == TNode{}) return TNode{};
  const TPageTreeEntries E = A.Entries(Pages);
  if (E.TypeIsName && E.Type != "Pages")
    if (TNode Last = LastPagesNode(); Last != TNode{}) return Last;
  if (E.HasKids) return Pages;
  // A stray dictionary (an image's, a font's) is no tree: taking it would make a page of it.
  return PageTreeKindOf(E) != TPageTreeKind::Other ? Pages : TNode{};
}

// How many levels of nodes a walk of a page tree enters, the root the first. Every reader of both
// libraries, every look-up of a page and every writer stops at this one bound, so that a tree deeper
// than it (only damage or a hostile file makes one: real trees are a handful of levels deep) gives the
// same pages on every road.
inline constexpr int32_t kMaxPageTreeDepth = 512;

// What a walk of a page tree found.
struct TPageTreeCount {
  // A Kids element that leads to a node met before: Holder's Kids element Index names Target.
  struct TCut {
    int32_t Holder = 0;
    int32_t Index = 0;
    int32_t Target = 0;
    int32_t TargetGeneration = 0;
  };
  // A Kids element that is a reference to no dictionary (the object is missing, or is something
  // else): no page, on every road.
  struct TLost {
    int32_t Holder = 0;
    int32_t Index = 0;
    int32_t Number = 0;
    int32_t Generation = 0;
  };
  static constexpr size_t kLostSaid = 16;  // of the lost elements, the first this many are named
  // A Kids element a writer keeps: a page, or a node the walk entered. Again: a page listed before,
  // or one written in place in Kids, which a writer writes as a copy of its own in this place (one
  // object in two places of a tree is a damaged tree to every reader, and a page that is no object
  // of its own is one to some).
  struct TKept {
    int32_t Index = 0;
    bool Again = false;
    bool Node = false;  // a node the walk entered; else a page
  };
  // A node's Kids as the walk read them: how many elements they list, and those a writer keeps.
  struct TNodeKids {
    int32_t Listed = 0;
    std::vector<TKept> Kept;
    // The node's Kids are written as they stand.
    bool Whole() const;
  };

  int64_t Pages = 0;       // pages found, a page listed twice counted twice
  bool CountsTrue = true;  // every node's Count is the pages found below it
  bool TooDeep = false;    // nodes below the depth bound were not entered
  // Pages found below each node, by object number (the root under the number given to the walk).
  std::unordered_map<int32_t, int64_t> NodePages;
  // Each node entered, by object number: what a writer keeps of its Kids.
  std::unordered_map<int32_t, TNodeKids> NodeKids;
  std::vector<TCut> Cuts;
  std::vector<TLost> Lost;
  // The first node whose Count is wrong: its number and what it claims.
  int32_t WrongNode = 0;
  int64_t WrongCount = 0;
};

// What a walk tells a reader that builds its own list of pages as it goes; the walk calls these in
// document order. The defaults do nothing.
template <class TNode>
struct TPageTreeVisits {
  // A node is entered (the root first): the pages up to the matching Leave lie below it.
  void Enter(TNode /*Node*/) {}
  void Leave() {}
  // Element Index of Holder's Kids is a page.
  void Page(TNode /*Holder*/, int32_t /*Index*/, const TPageTreeKid<TNode>& /*Kid*/) {}
};

// Walks the tree under Root (object RootNumber) in document order without changing it. The pages
// are what it finds; a node's Count only claims them. A page held directly in Kids counts as a
// page; a node held there is not entered. A node is entered once: an element leading back to one
// met before is a cut. A reference to no dictionary is no page: a copy could not take it, and a
// blank page put in its place would be one the file never had. Nodes deeper than kMaxPageTreeDepth
// levels are not entered; pages are counted up to 2^31 - 1.
template <class TAccess, class TVisits>
TPageTreeCount WalkPageTree(const TAccess& A, typename TAccess::TNode Root, int32_t RootNumber, TVisits& Visit) {
  using TNode = typename TAccess::TNode;
  using TKids = typename TAccess::TKids;
  constexpr int64_t kMaxPages = 2147483647;
  TPageTreeCount Result;
  const TKids RootKids = Root != TNode{} ? A.Kids(Root) : TKids{};
  if (RootKids == TKids{}) return Result;  // no tree to hold a count against

  struct TFrame {
    TNode Node;
    int32_t Number;
    TKids Kids;
    int32_t Count;
    int32_t Next;
    int64_t Pages;
  };
  std::vector<TFrame> Stack{{Root, RootNumber, RootKids, A.KidCount(RootKids), 0, 0}};
  TObjectNumberMarks Visited;
  Visited.Insert(RootNumber);
  TObjectNumberMarks PagesMet;  // pages by object number, for a page listed again
  // The Kept list of the node being read: nodes are entered depth first, so one look-up a node.
  std::vector<TPageTreeCount::TKept>* Kept = nullptr;
  const auto Listed = [&Result, &Kept](int32_t Number, int32_t Count) {
    TPageTreeCount::TNodeKids& Kids = Result.NodeKids[Number];
    Kids.Listed = std::max(0, Count);
    Kids.Kept.reserve(static_cast<size_t>(Kids.Listed));  // nearly every element is kept
    Kept = &Kids.Kept;
  };
  Listed(RootNumber, Stack.back().Count);
  const auto Keep = [&Kept](int32_t Index, bool Again, bool Node) { Kept->push_back({Index, Again, Node}); };
  constexpr size_t Deepest = static_cast<size_t>(kMaxPageTreeDepth);
  Visit.Enter(Root);
  while (!Stack.empty()) {
    TFrame& F = Stack.back();
    if (F.Next >= F.Count) {
      const TFrame Done = F;
      Stack.pop_back();
      Visit.Leave();
      const int64_t Pages = Done.Pages;
      Result.NodePages[Done.Number] = Pages;
      if (A.DeclaredCount(Done.Node) != Pages && Result.CountsTrue) {
        Result.CountsTrue = false;
        Result.WrongNode = Done.Number;
        Result.WrongCount = A.DeclaredCount(Done.Node);
      }
      if (Stack.empty()) {
        Result.Pages = Pages;
      } else {
        Stack.back().Pages = std::min(kMaxPages, Stack.back().Pages + Done.Pages);
        Kept = &Result.NodeKids[Stack.back().Number].Kept;
      }
      continue;
    }
    const int32_t Index = F.Next++;
    const TNode Holder = F.Node;
    TPageTreeKid<TNode> Kid = A.Kid(F.Kids, Index);
    if (!Kid.Present) continue;
    if (!Kid.IsRef) {
      // A page written directly into Kids is still a page of the tree (readers find it there).
      if (Kid.Dict != TNode{} && PageTreeKindOf(A.Entries(Kid.Dict)) == TPageTreeKind::Page) {
        F.Pages = std::min(kMaxPages, F.Pages + 1);
        Keep(Index, true, false);
        Visit.Page(Holder, Index, Kid);
      }
      continue;
    }
    if (!Kid.IsDictionary()) {
      Result.Lost.push_back({F.Number, Index, Kid.Number, Kid.Generation});
      continue;
    }
    const TPageTreeKind Kind = Kid.Told ? Kid.Kind : PageTreeKindOf(A.Entries(Kid.Dict));
    if (Kind == TPageTreeKind::Page) {
      F.Pages = std::min(kMaxPages, F.Pages + 1);
      Kid.Again = !PagesMet.Insert(Kid.Number);
      Keep(Index, Kid.Again, false);
      Visit.Page(Holder, Index, Kid);
    } else if (Kind == TPageTreeKind::Pages && Kid.Dict != TNode{}) {
      if (!Visited.Insert(Kid.Number)) {
        Result.Cuts.push_back({F.Number, Index, Kid.Number, Kid.Generation});
        continue;
      }
      const TKids Kids = A.Kids(Kid.Dict);
      if (Kids == TKids{}) {
        Result.NodePages[Kid.Number] = 0;
        continue;
      }
      if (Stack.size() >= Deepest) {
        Result.TooDeep = true;
        continue;
      }
      Keep(Index, false, true);
      Listed(Kid.Number, A.KidCount(Kids));
      Stack.push_back({Kid.Dict, Kid.Number, Kids, A.KidCount(Kids), 0, 0});  // F is not used after this
      Visit.Enter(Kid.Dict);
    }
  }
  return Result;
}

template <class TAccess>
TPageTreeCount CountPageTree(const TAccess& A, typename TAccess::TNode Root, int32_t RootNumber) {
  TPageTreeVisits<typename TAccess::TNode> None;
  return WalkPageTree(A, Root, RootNumber, None);
}

// What a writer writes of the tree a walk read, so that its output holds the pages every reader of
// the file finds and nothing else: the nodes whose Kids or Count differ from what the rule keeps,
// each with the elements to keep in order and the pages below it. Every other Kids element (a
// number, null, a reference to no dictionary, a node met again or below the depth bound, a
// dictionary that is no page) is left out; a page listed again is written as a copy of its own.
struct TPageTreeRewrite {
  int32_t Node = 0;
  int64_t Pages = 0;
  bool KidsChanged = false;
  const std::vector<TPageTreeCount::TKept>* Kept = nullptr;  // into the walk's NodeKids
};
std::vector<TPageTreeRewrite> PageTreeRewrites(const TPageTreeCount& Walk,
                                               const std::function<int64_t(int32_t Node)>& DeclaredCount);

enum class TPageTreeFinding : uint8_t { CountWrong, LoopCut, NoPage };

// What a walk found wrong, in words a reader's diagnostics record: a Count that is not true (and
// that the pages are counted by walking the tree instead), each cycle it cut, the Kids elements it
// left out as no page, a tree too deep to walk whole. Reader names who counts ("the document", "the direct-access
// reader"). Each finding is given to Say (kind, object number and generation it concerns or 0, text).
template <class TSay>
void SayPageTreeFindings(const TPageTreeCount& Walk, const std::string& Reader, TSay&& Say) {
  if (!Walk.CountsTrue) {
    const std::string Claim =
        Walk.WrongCount < 0 ? std::string("no usable Count") : "Count " + std::to_string(Walk.WrongCount);
    const auto Found = Walk.NodePages.find(Walk.WrongNode);
    const int64_t Pages = Found != Walk.NodePages.end() ? Found->second : 0;
    Say(TPageTreeFinding::CountWrong, Walk.WrongNode, 0,
        "page-tree node has " + Claim + " but its Kids hold " + std::to_string(Pages) + " page" +
            (Pages == 1 ? "" : "s") + "; " + Reader + " counts the pages by walking the tree (" +
            std::to_string(Walk.Pages) + " in all)");
  }
  for (const TPageTreeCount::TCut& Cut : Walk.Cuts)
    Say(TPageTreeFinding::LoopCut, Cut.Target, Cut.TargetGeneration,
        "page-tree node met a second time (Kids element " + std::to_string(Cut.Index) + " of object " +
            std::to_string(Cut.Holder) + " leads back to it); " + Reader + " does not enter it again");
  for (size_t I = 0; I < Walk.Lost.size() && I < TPageTreeCount::kLostSaid; ++I)
    Say(TPageTreeFinding::NoPage, Walk.Lost[I].Number, Walk.Lost[I].Generation,
        "page-tree Kids element " + std::to_string(Walk.Lost[I].Index) + " of object " +
            std::to_string(Walk.Lost[I].Holder) + " names no dictionary; " + Reader + " leaves it out, as no page");
  if (Walk.Lost.size() > TPageTreeCount::kLostSaid)
    Say(TPageTreeFinding::NoPage, 0, 0,
        std::to_string(Walk.Lost.size() - TPageTreeCount::kLostSaid) +
            " further page-tree Kids elements name no dictionary; " + Reader + " leaves them out");
  if (Walk.TooDeep)
    Say(TPageTreeFinding::CountWrong, 0, 0,
        "page tree deeper than " + std::to_string(kMaxPageTreeDepth) + " levels; " + Reader +
            " leaves out the pages below that depth");
}

}  // namespace pdfbase
