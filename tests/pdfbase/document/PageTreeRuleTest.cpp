// The rules that decide which pages a file has, over a small model of objects of the test's own:
// which dictionary roots a tree, which are pages and which nodes, what a walk counts and in which
// order it meets the pages, and where it stops (cycles, the depth bound, references to nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "pdfbase/document/PageTreeRule.h"

namespace {

using pdfbase::TPageTreeCount;
using pdfbase::TPageTreeEntries;
using pdfbase::TPageTreeKid;
using pdfbase::TPageTreeKind;

// A dictionary of the model: what the rules read of it, its Kids (object numbers; 0 a number written
// in place, -N a page written in place) and its Count.
struct TDict {
  // An empty Type stands for a dictionary without one: Entries() derives TypeIsName from it.
  std::string Type;
  // Kept apart from the vector so that a present but empty Kids can be told from a missing one;
  // while it is false, Kids() gives null whatever the vector holds.
  bool KidsEntry = false;
  std::vector<int32_t> Kids;
  bool Contents = false;
  // -1 stands for a missing Count; the "no count" case below expects the walk to treat that as an
  // untrue count.
  int64_t Count = -1;
};

// The rules compare and return pointers into these maps, so a model has to outlive every access
// object and node taken from it. Adding objects to a std::map leaves the addresses of those
// already there valid.
struct TModel {
  std::map<int32_t, TDict> Objects;  // a number that is absent names nothing; 999 is a number, no dictionary
  std::map<int32_t, TDict> Direct;   // pages written in place, by -N

  // The adapter through which the rules read the model. Nodes and Kids are plain pointers, with
  // null for "no dictionary" and "no Kids".
  struct TAccess {
    using TNode = const TDict*;
    using TKids = const std::vector<int32_t>*;
    const TModel* M;
    TPageTreeEntries Entries(const TDict* D) const {
      TPageTreeEntries E;
      E.Type = D->Type;
      E.TypeIsName = !D->Type.empty();
      E.KidsPresent = D->KidsEntry;
      // The same flag as KidsPresent, because the model cannot express a Kids that is no array;
      // that case is covered by KindsOfDictionaries, which fills the entries by hand.
      E.HasKids = D->KidsEntry;
      E.HasContents = D->Contents;
      return E;
    }
    int64_t DeclaredCount(const TDict* D) const { return D->Count; }
    const std::vector<int32_t>* Kids(const TDict* D) const { return D->KidsEntry ? &D->Kids : nullptr; }
    int32_t KidCount(const std::vector<int32_t>* K) const { return static_cast<int32_t>(K->size()); }
    TPageTreeKid<const TDict*> Kid(const std::vector<int32_t>* K, int32_t I) const {
      TPageTreeKid<const TDict*> Out;
      Out.Present = true;
      const int32_t N = (*K)[static_cast<size_t>(I)];
      // Zero and negative numbers are not references, so IsRef and Number keep their defaults. -1
      // is looked up in Direct, while 0 is not put there by any test and so gives a present kid
      // without a dictionary.
      if (N <= 0) {
        const auto It = M->Direct.find(N);
        Out.Dict = It != M->Direct.end() ? &It->second : nullptr;
        return Out;
      }
      Out.IsRef = true;
      Out.Number = N;
      const auto It = M->Objects.find(N);
      // 999 gives null even when Objects holds it, as a reference to something that is no
      // dictionary. The rules thus see the same as for an absent number: a reference with its
      // number and a null Dict.
      Out.Dict = It != M->Objects.end() && N != 999 ? &It->second : nullptr;
      return Out;
    }
  };
  TAccess Access() const { return TAccess{this}; }
  // Unlike Kid(), this makes no exception for 999.
  const TDict* Get(int32_t N) const {
    const auto It = Objects.find(N);
    return It != Objects.end() ? &It->second : nullptr;
  }
};

// Sets KidsEntry even for an empty list. The Type is given, so cases about a missing or odd Type
// build their TDict directly.
TDict Node(std::vector<int32_t> Kids, int64_t Count) { return TDict{"Pages", true, std::move(Kids), false, Count}; }
TDict Page() { return TDict{"Page", false, {}, false, -1}; }

TEST(PageTreeRule, KindsOfDictionaries) {
  const struct {
    const char* Name;
    TPageTreeEntries E;
    TPageTreeKind Kind;
    bool LonePage;
  } Cases[] = {
      {"Type Pages", {"Pages", true, false, false, false}, TPageTreeKind::Pages, false},
      {"no Type, Kids", {"", false, true, true, false}, TPageTreeKind::Pages, false},
      {"Type Page", {"Page", true, false, false, false}, TPageTreeKind::Page, true},
      {"no Type, Contents", {"", false, false, false, true}, TPageTreeKind::Page, true},
      {"Contents and Kids", {"", false, true, true, true}, TPageTreeKind::Pages, false},
      {"Type Page and a Kids that is no array", {"Page", true, true, false, false}, TPageTreeKind::Page, false},
      {"a font", {"Font", true, false, false, false}, TPageTreeKind::Other, false},
      {"a misspelt Type with Kids", {"", false, true, true, false}, TPageTreeKind::Pages, false},
      {"nothing", {}, TPageTreeKind::Other, false},
  };
  // The two predicates may differ on the same entries: a Type Page with an unusable Kids is still
  // of kind Page, yet no lone page, because the Kids entry is present.
  for (const auto& C : Cases) {
    EXPECT_EQ(pdfbase::PageTreeKindOf(C.E), C.Kind) << C.Name;
    EXPECT_EQ(pdfbase::IsLonePage(C.E), C.LonePage) << C.Name;
  }
}

TEST(PageTreeRule, TheRootOfATreeFromWhatTheCatalogNames) {
  TModel M;
  M.Objects[2] = Node({3}, 1);
  M.Objects[3] = Page();
  M.Objects[4] = TDict{"Font", false, {}, false, -1};
  // Equal in content to object 2, so only the address tells which of the two was chosen; the
  // expectations therefore compare pointers.
  M.Objects[5] = Node({3}, 1);  // the file's last node
  M.Objects[6] = TDict{"", false, {}, false, -1};
  M.Objects[7] = TDict{"Pagez", true, {3}, false, 1};
  const auto Last = [&M]() { return M.Get(5); };
  const auto None = []() -> const TDict* { return nullptr; };
  const auto A = M.Access();
  EXPECT_EQ(pdfbase::PageTreeRootOf(A, M.Get(2), Last), M.Get(2));
  EXPECT_EQ(pdfbase::PageTreeRootOf(A, M.Get(3), None), M.Get(3)) << "a lone page roots a tree of itself";
  EXPECT_EQ(pdfbase::PageTreeRootOf(A, M.Get(3), Last), M.Get(5)) << "a Pages of Type Page gives way";
  EXPECT_EQ(pdfbase::PageTreeRootOf(A, M.Get(4), Last), M.Get(5)) << "so does one of another Type";
  EXPECT_EQ(pdfbase::PageTreeRootOf(A, M.Get(4), None), nullptr) << "a stray dictionary is no tree";
  EXPECT_EQ(pdfbase::PageTreeRootOf(A, M.Get(6), None), nullptr);
  EXPECT_EQ(pdfbase::PageTreeRootOf(A, M.Get(7), None), M.Get(7)) << "any dictionary with Kids";
  // With no dictionary named at all, the last node is not used in its place, although Last could
  // supply one.
  EXPECT_EQ(pdfbase::PageTreeRootOf(A, static_cast<const TDict*>(nullptr), Last), nullptr);
}

TEST(PageTreeRule, TheCatalogOfARebuiltFile) {
  // Both are empty and equal, so the expectations rest on their addresses alone.
  const TDict Named, Last;
  const auto LastCatalog = [&Last]() { return &Last; };
  EXPECT_EQ(pdfbase::CatalogOf(&Named, true, LastCatalog), &Named);
  EXPECT_EQ(pdfbase::CatalogOf(static_cast<const TDict*>(nullptr), true, LastCatalog), &Last);
  EXPECT_EQ(pdfbase::CatalogOf(static_cast<const TDict*>(nullptr), false, LastCatalog), nullptr)
      << "a trailer the file's index gave is taken as it stands";
}

TEST(PageTreeRule, AWalkCountsWhatTheKidsHold) {
  // Cuts are for nodes met again: in "a cycle", node 2 lists page 3 and node 4, which lists page 5
  // and node 2 again; that last step is cut, leaving 2 pages. A page listed twice is not cut but
  // counted twice. A node without Kids adds no pages, and its Count of 5 does not make the counts
  // untrue.
  const struct {
    const char* Name;
    std::map<int32_t, TDict> Objects;  // 2 is the root
    int64_t Pages;
    bool CountsTrue;
    // Cuts are the nodes not entered again, Lost the references that lead to no dictionary. A node
    // written in place and not entered appears in neither.
    size_t Cuts, Lost;
  } Cases[] = {
      {"true counts",
       {{2, Node({3, 4}, 3)}, {3, Page()}, {4, TDict{"", true, {5, 6}, false, 2}}, {5, Page()}, {6, Page()}},
       3,
       true,
       0,
       0},
      {"a count that lies", {{2, Node({3, 4}, 7)}, {3, Page()}, {4, Page()}}, 2, false, 0, 0},
      {"no count", {{2, Node({3}, -1)}, {3, Page()}}, 1, false, 0, 0},
      {"a cycle", {{2, Node({3, 4}, 2)}, {3, Page()}, {4, Node({5, 2}, 1)}, {5, Page()}}, 2, true, 1, 0},
      {"a node listed twice", {{2, Node({4, 4}, 1)}, {4, Node({5}, 1)}, {5, Page()}}, 1, true, 1, 0},
      {"a page listed twice", {{2, Node({3, 3}, 2)}, {3, Page()}}, 2, true, 0, 0},
      // A reference to nothing, or to no dictionary, is no page: a count that counts it lies.
      {"a missing page", {{2, Node({3, 9}, 2)}, {3, Page()}}, 1, false, 0, 1},
      {"a number for a page", {{2, Node({3, 999}, 1)}, {3, Page()}, {999, TDict{}}}, 1, true, 0, 1},
      {"a page written in place", {{2, Node({3, -1}, 2)}, {3, Page()}}, 2, true, 0, 0},
      {"a node written in place is not entered", {{2, Node({3, -2}, 1)}, {3, Page()}}, 1, true, 0, 0},
      {"other dictionaries",
       {{2, Node({3, 4}, 1)}, {3, TDict{"", false, {}, true, -1}}, {4, TDict{"Font", false, {}, false, -1}}},
       1,
       true,
       0,
       0},
      {"a node without Kids",
       {{2, Node({3, 4}, 1)}, {3, Page()}, {4, TDict{"Pages", false, {}, false, 5}}},
       1,
       true,
       0,
       0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TModel M;
    M.Objects = C.Objects;
    // Added to every case, but seen only by those that list -1 or -2 among their Kids. The node at
    // -2 holds page 3, so entering it would raise that case's total from 1 to 2.
    M.Direct[-1] = Page();
    M.Direct[-2] = Node({3}, 1);
    // The root goes in with its own object number, the one the cycle case refers back to.
    const TPageTreeCount Walk = pdfbase::CountPageTree(M.Access(), M.Get(2), 2);
    EXPECT_EQ(Walk.Pages, C.Pages);
    EXPECT_EQ(Walk.CountsTrue, C.CountsTrue);
    EXPECT_EQ(Walk.Cuts.size(), C.Cuts);
    EXPECT_EQ(Walk.Lost.size(), C.Lost);
    std::vector<std::string> Said;
    pdfbase::SayPageTreeFindings(
        Walk, "the test",
        [&Said](pdfbase::TPageTreeFinding, int32_t, int32_t, const std::string& Text) { Said.push_back(Text); });
    // One text is due for untrue counts however many there are, and one for each cut and each lost
    // reference: "a missing page" gives 1 + 0 + 1 = 2. The sum holds because no case here reaches
    // the depth bound.
    EXPECT_EQ(Said.size(), (C.CountsTrue ? 0u : 1u) + C.Cuts + C.Lost);
  }
}

TEST(PageTreeRule, AWalkMeetsThePagesInOrderUnderTheirNodes) {
  TModel M;
  M.Objects[2] = Node({10, 3, 11}, 4);
  M.Objects[3] = Node({12, 4}, 2);
  M.Objects[4] = Node({13}, 1);
  for (int32_t N : {10, 11, 12, 13}) M.Objects[N] = Page();
  // Records the walk as text, a bracket pair for each node and the number of each page, and keeps
  // the nodes entered but not yet left as a stack.
  struct TVisits : pdfbase::TPageTreeVisits<const TDict*> {
    const TModel* M;
    std::vector<const TDict*> Nodes;
    std::string Seen;
    void Enter(const TDict* Node) {
      Nodes.push_back(Node);
      Seen += "(";
    }
    void Leave() {
      Nodes.pop_back();
      Seen += ")";
    }
    void Page(const TDict* Holder, int32_t, const TPageTreeKid<const TDict*>& Kid) {
      // Holds only if Enter comes before a node's pages and Leave after its last kid. Page 11
      // shows it: it comes after node 3 has been left, so its holder has to be node 2 again.
      EXPECT_EQ(Holder, Nodes.back());
      Seen += std::to_string(Kid.Number);
    }
  } Visits;
  Visits.M = &M;
  const TPageTreeCount Walk = pdfbase::WalkPageTree(M.Access(), M.Get(2), 2, Visits);
  EXPECT_EQ(Walk.Pages, 4);
  // Node 2 opens and gives 10, node 3 opens and gives 12, node 4 gives 13; both inner nodes close
  // before 11.
  EXPECT_EQ(Visits.Seen, "(10(12(13))11)");
}

TEST(PageTreeRule, AWalkStopsAtTheDepthBoundAndSaysSo) {
  // A chain of nodes, the last holding a page: entered down to the bound, the root the first level.
  const auto Chain = [](int32_t Levels) {
    TModel M;
    // Together with the node after the loop this makes exactly Levels nodes, numbered 2 to Levels
    // + 1. For Levels = 1 the loop does not run, and node 2 holds page 3 directly.
    for (int32_t N = 2; N < Levels + 1; ++N) M.Objects[N] = Node({N + 1}, 1);
    M.Objects[Levels + 1] = Node({Levels + 2}, 1);
    M.Objects[Levels + 2] = Page();
    return M;
  };
  const TModel Within = Chain(pdfbase::kMaxPageTreeDepth);
  const TPageTreeCount Whole = pdfbase::CountPageTree(Within.Access(), Within.Get(2), 2);
  EXPECT_FALSE(Whole.TooDeep);
  EXPECT_EQ(Whole.Pages, 1);
  // One node more than the bound: the only page hangs below the node that is not entered, so the
  // total is 0 and TooDeep is what tells this from an empty tree.
  const TModel Beyond = Chain(pdfbase::kMaxPageTreeDepth + 1);
  const TPageTreeCount Deep = pdfbase::CountPageTree(Beyond.Access(), Beyond.Get(2), 2);
  EXPECT_TRUE(Deep.TooDeep);
  EXPECT_EQ(Deep.Pages, 0);
  std::string Said;
  pdfbase::SayPageTreeFindings(
      Deep, "the test",
      [&Said](pdfbase::TPageTreeFinding, int32_t, int32_t, const std::string& Text) { Said += Text + "\n"; });
  // The number is spelled out here, so a change of the bound or of the wording has to be carried
  // over.
  EXPECT_NE(Said.find("deeper than 512 levels"), std::string::npos) << Said;
}

TEST(PageTreeRule, CountsAreRoundedAndHeldIn32Bits) {
  EXPECT_EQ(pdfbase::RoundedPageCount(2.4), 2);
  EXPECT_EQ(pdfbase::RoundedPageCount(2.6), 3);
  EXPECT_EQ(pdfbase::RoundedPageCount(1e300), 2147483647);
  // The lower limit is the negated upper one, not INT32_MIN, so a held count can change sign
  // without overflow.
  EXPECT_EQ(pdfbase::RoundedPageCount(-1e300), -2147483647);
  // Not a number becomes -1, the value this model also uses for a missing Count.
  EXPECT_EQ(pdfbase::RoundedPageCount(std::nan("")), -1);
}

}  // namespace
