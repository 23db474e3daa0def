// The page tree: look-up in flat, nested and damaged trees, selection and the painter's stream,
// measuring and boxes with their fall-backs, resources, note annotations, and the read-only page
// access that leaves a document as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "engine/core/EngineLimits.h"
#include "engine/core/content/Painter.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/document/PageTreeWalk.h"
#include "pdfbase/codecs/Flate.h"
#include "tests/engine/core/document/DocumentTestFiles.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace engine;

// A file of the given objects (number 1 must be the catalog) with a table naming all of them.
std::string FileOf(const std::vector<std::pair<int32_t, std::string>>& Objects) {
  xreftest::TPdfBuilder B;
  for (const auto& [n, body] : Objects) B.Obj(n, body);
  // The table gets a row for every number up to the highest, so the objects may leave gaps in
  // their numbering and come in any order.
  return doctest::Finish(B);
}

// A document loaded from those objects; the test fails when it does not load.
struct TLoaded {
  TPDFDocument Doc;
  explicit TLoaded(const std::vector<std::pair<int32_t, std::string>>& Objects) {
    // A non-fatal expectation, because gtest's fatal assertions return from the function and
    // cannot be used in a constructor.
    EXPECT_EQ(doctest::LoadBytes(Doc, FileOf(Objects)), TPDFDocument::LoadOK);
  }
  TPDFPageTree& Tree() { return *Doc.PageTree; }
  // Gives 0 for no page, a number no indirect object has, so one comparison covers both a wrong
  // page and a missing one.
  int32_t NumberOf(TPDFDictionary* Page) { return Page != nullptr ? Page->ObjectNumber : 0; }
};

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";

std::string Page(int32_t Parent, const std::string& Extra = "") {
  return "<< /Type /Page /Parent " + std::to_string(Parent) + " 0 R " + Extra + " >>";
}

// A tree whose root 2 (with RootEntries) holds a chain of nodes 3 .. Last - 1, one inside the
// other, the last holding page Last; every one names the one above as its Parent.
std::vector<std::pair<int32_t, std::string>> ChainToPage(int32_t Last, const std::string& RootEntries) {
  // With Last 30 the nodes are 2 to 29 and page 30 is 28 Parent steps below the root. Values given
  // in RootEntries are therefore reached only by climbing the whole chain, which is how the tests
  // meet the limit on its length.
  std::vector<std::pair<int32_t, std::string>> Objects = {
      {1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + RootEntries + " >>"}};
  // Each node names n - 1 as Parent and n + 1 as its only kid; for the last node, Last - 1, that
  // kid is the page itself.
  for (int32_t n = 3; n < Last; ++n)
    Objects.push_back({n, "<< /Type /Pages /Parent " + std::to_string(n - 1) + " 0 R /Kids [" + std::to_string(n + 1) +
                              " 0 R] /Count 1 >>"});
  Objects.push_back({Last, Page(Last - 1)});
  return Objects;
}

// ============================================================================== look-up

TEST(PageTreeLookup, FlatTreeIndexesKidsDirectly) {
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 3 >>"},
             {10, Page(2)},
             {11, Page(2)},
             {12, Page(2)}});
  TPDFPageTree& T = L.Tree();
  ASSERT_EQ(T.GetPageCount(), 3);
  for (int32_t n = 1; n <= 3; ++n) {
    // Kid n of the root is object 9 + n, so page 2 must be object 11. The look-up fields move
    // along with each page found.
    EXPECT_EQ(L.NumberOf(T.FindPage(n)), 9 + n);
    EXPECT_EQ(T.CurrentNumber, 9 + n);
    EXPECT_EQ(T.CurrentNode, L.Doc.PagesRoot);
  }
  EXPECT_EQ(T.FindPage(0), nullptr);
  EXPECT_EQ(T.FindPage(4), nullptr);
  // Reference and page number are each other's inverse: page 2 gives the reference to 11, and that
  // reference gives 2 back. Neither selects a page, so the fields end on object 10 although the
  // last page found before was object 12.
  TPDFIndRef* Ref = T.GetPageReference(2);
  ASSERT_NE(Ref, nullptr);
  EXPECT_EQ(Ref->RefNumber, 11);
  EXPECT_EQ(T.GetPageNumberOfRef(Ref), 2);
  EXPECT_EQ(T.SelectedPage, 1);
  EXPECT_EQ(T.CurrentNumber, 10) << "the look-up fields follow the selected page again";
}

TEST(PageTreeLookup, NestedTreesCountThroughTheirNodes) {
  // Root: page 10, node 3 (pages 11, 12 and node 4 with 13, 14), an untyped node 5 (page 15), a
  // foreign dictionary 6 that counts nothing, page 16.
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [10 0 R 3 0 R 5 0 R 6 0 R 16 0 R] /Count 7 >>"},
             {3, "<< /Type /Pages /Parent 2 0 R /Kids [11 0 R 12 0 R 4 0 R] /Count 4 >>"},
             {4, "<< /Type /Pages /Parent 3 0 R /Kids [13 0 R 14 0 R] /Count 2 >>"},
             {5, "<< /Parent 2 0 R /Kids [15 0 R] /Count 1 >>"},
             {6, "<< /Type /Annot >>"},
             {10, Page(2)},
             {11, Page(3)},
             {12, Page(3)},
             {13, Page(4)},
             {14, Page(4)},
             {15, Page(5)},
             {16, Page(2)}});
  TPDFPageTree& T = L.Tree();
  // The walk in order: 10, then 11 and 12, then 13 and 14 inside node 4, then 15 and 16. Node 5
  // counts for its Kids although it has no Type, and object 6 takes no page number although it
  // takes a place in the root's Kids.
  ASSERT_EQ(T.GetPageCount(), 7);
  // Asked out of order, repeatedly: the same answers.
  for (int32_t round = 0; round < 2; ++round)
    for (int32_t n : {7, 1, 4, 2, 6, 5, 3}) EXPECT_EQ(L.NumberOf(T.FindPage(n)), 9 + n) << "page " << n;
  T.FindPage(5);
  // Page 5 is object 14, the second kid of node 4, so the current node is the one that holds the
  // page directly and not the root.
  EXPECT_EQ(L.NumberOf(T.CurrentNode), 4);
  EXPECT_EQ(T.CurrentNumber, 14);
  for (int32_t n = 1; n <= 7; ++n) {
    // Built by hand and not taken from a Kids array: the page must be recognised by its object
    // number, not by the reference object.
    TPDFIndRef Ref(L.Doc.Arena.get());
    Ref.RefNumber = 9 + n;
    EXPECT_EQ(T.GetPageNumberOfRef(&Ref), n) << "through the document's look-up";
  }
}

TEST(PageTreeLookup, CountsThatLieAreRecountedFromTheKids) {
  // Node 3 claims 5 pages but holds 1, the root claims 7, negative, zero or 2^31 - 1 for its three:
  // the tree is counted by walking it, every page is found in order, and the diagnostics say so.
  for (const std::string RootCount : {"7", "-3", "0", "2147483647", "3"}) {
    SCOPED_TRACE(RootCount);
    TLoaded L({{1, kCatalog},
               {2, "<< /Type /Pages /Kids [10 0 R 3 0 R 12 0 R] /Count " + RootCount + " >>"},
               {3, "<< /Type /Pages /Kids [11 0 R] /Count 5 >>"},
               {10, Page(2)},
               {11, Page(3)},
               {12, Page(2)}});
    TPDFPageTree& T = L.Tree();
    ASSERT_EQ(T.GetPageCount(), 3);
    EXPECT_EQ(L.NumberOf(T.FindPage(1)), 10);
    EXPECT_EQ(L.NumberOf(T.FindPage(2)), 11);
    EXPECT_EQ(L.NumberOf(T.FindPage(3)), 12);
    EXPECT_EQ(L.NumberOf(T.FindPageReadOnly(2)), 11);
    // The number after the last real page finds nothing, even where the root's Count claims 7
    // pages or more.
    EXPECT_EQ(T.FindPage(4), nullptr);
    EXPECT_TRUE(L.Doc.Diagnostics.Has(TPDFDiagnosticKind::PageCountWrong));
  }
  // True counts record nothing.
  TLoaded Sound({{1, kCatalog},
                 {2, "<< /Type /Pages /Kids [10 0 R 3 0 R 12 0 R] /Count 3 >>"},
                 {3, "<< /Type /Pages /Kids [11 0 R] /Count 1 >>"},
                 {10, Page(2)},
                 {11, Page(3)},
                 {12, Page(2)}});
  EXPECT_EQ(Sound.Tree().GetPageCount(), 3);
  EXPECT_FALSE(Sound.Doc.Diagnostics.Has(TPDFDiagnosticKind::PageCountWrong));
}

// The pages of the tree the document's root holds, in the order the page-tree rule's walk meets
// them: their object numbers.
std::vector<int32_t> RulePages(TPDFDocument& Doc) {
  // Overrides just the call for a page and notes the number under which the kid was listed. The
  // list comes from the walk alone and not from the look-up or its cache, which is why the tests
  // can measure the look-up against it.
  struct TVisits : pdfbase::TPageTreeVisits<TPDFDictionary*> {
    std::vector<int32_t> Numbers;
    void Page(TPDFDictionary*, int32_t, const pdfbase::TPageTreeKid<TPDFDictionary*>& Kid) {
      Numbers.push_back(Kid.Number);
    }
  } Visits;
  TPDFDictionary* Root = Doc.PageTree->Root;
  // A tree without a root is walked with number 0.
  pdfbase::WalkPageTree(TPDFPageTreeAccess{}, Root, Root != nullptr ? Root->ObjectNumber : 0, Visits);
  return Visits.Numbers;
}

// Nodes of Per pages each under root 2, page k object 1000 + k, the pages of Lost missing; every
// Count as written.
std::vector<std::pair<int32_t, std::string>> TreeLosing(int32_t Pages, int32_t Per, const std::set<int32_t>& Lost) {
  std::vector<std::pair<int32_t, std::string>> Objects = {{1, kCatalog}};
  std::string RootKids;
  // Page k sits in node 10 + (k - 1) / Per. For 300 pages in nodes of 30 these are nodes 10 to 19,
  // and page 150 is the last kid of node 14, which holds 121 to 150.
  for (int32_t First = 1, Node = 10; First <= Pages; First += Per, ++Node) {
    std::string Kids;
    const int32_t Last = std::min(Pages, First + Per - 1);
    for (int32_t k = First; k <= Last; ++k) {
      // A lost page keeps its reference in Kids and its share of the Counts; just its object is
      // left out. That makes the Counts wrong by the number of lost pages.
      Kids += std::to_string(1000 + k) + " 0 R ";
      if (Lost.count(k) == 0) Objects.push_back({1000 + k, Page(Node)});
    }
    Objects.push_back({Node, "<< /Type /Pages /Parent 2 0 R /Kids [" + Kids + "] /Count " +
                                 std::to_string(Last - First + 1) + " >>"});
    RootKids += std::to_string(Node) + " 0 R ";
  }
  Objects.push_back({2, "<< /Type /Pages /Kids [" + RootKids + "] /Count " + std::to_string(Pages) + " >>"});
  return Objects;
}

// A chain of Levels nodes, root 2 the first: node L holds page 1000 + L and then node L + 1.
std::vector<std::pair<int32_t, std::string>> ChainOfPages(int32_t Levels) {
  std::vector<std::pair<int32_t, std::string>> Objects = {{1, kCatalog}};
  for (int32_t L = 1; L <= Levels; ++L) {
    // Level 1 is the root, object 2, and deeper levels are 10 + L. Level 20 is thus node 30, with
    // Parent 29, page 1020, next node 31 and, in a chain of 40, a Count of 40 - 20 + 1 = 21. Level
    // 2 alone has to name 2 as its Parent.
    const int32_t Node = L == 1 ? 2 : 10 + L;
    Objects.push_back({1000 + L, Page(Node)});
    Objects.push_back({Node, "<< /Type /Pages " +
                                 (L == 1 ? std::string() : "/Parent " + std::to_string(L == 2 ? 2 : 9 + L) + " 0 R ") +
                                 "/Kids [" + std::to_string(1000 + L) + " 0 R" +
                                 (L == Levels ? std::string() : " " + std::to_string(11 + L) + " 0 R") + "] /Count " +
                                 std::to_string(Levels - L + 1) + " >>"});
  }
  return Objects;
}

// The object numbers expected of TreeLosing and ChainOfPages, in page order with the lost ones
// left out; after a gap, page N is no longer object 1000 + N.
std::vector<int32_t> PageNumbers(int32_t From, int32_t To, const std::set<int32_t>& Lost = {}) {
  std::vector<int32_t> Numbers;
  for (int32_t k = From; k <= To; ++k)
    if (Lost.count(k) == 0) Numbers.push_back(1000 + k);
  return Numbers;
}

TEST(PageTreeLookup, EveryTreeGivesOneCountAndOnePageNFromTheFirstCall) {
  // Trees as damage leaves them, small and big: the count is the rule's from the first call on, and
  // page N is the page the rule's walk meets N-th, whichever call asks for it and in whatever order.
  const std::vector<std::pair<int32_t, std::string>> Small = {
      {1, kCatalog}, {10, Page(2)}, {11, Page(3)}, {12, Page(2)}, {3, "<< /Type /Pages /Kids [11 0 R] /Count 5 >>"}};
  // Takes the objects by value, so the shared small tree stays without a root and each shape can
  // add its own.
  const auto With = [](std::vector<std::pair<int32_t, std::string>> Objects,
                       const std::pair<int32_t, std::string>& More) {
    Objects.push_back(More);
    return Objects;
  };
  // The chains are built from the walk's own bound, so that they stay one at it and one just past
  // it when the bound changes. Deeper levels add no pages: 600 levels give as many as the bound.
  const int32_t Deepest = pdfbase::kMaxPageTreeDepth;
  const struct {
    const char* Name;
    std::vector<std::pair<int32_t, std::string>> Objects;
    // The object number of each page in order, position 0 for page 1. In the shape with four root
    // elements and four pages, elements 9 and 8 are missing and node 3 holds three pages, so
    // taking root element N for page N would go wrong although the numbers match.
    std::vector<int32_t> Pages;
  } Shapes[] = {
      {"300 pages in nodes of 30, page 150 lost", TreeLosing(300, 30, {150}), PageNumbers(1, 300, {150})},
      {"the first, a middle and the last of 300 lost", TreeLosing(300, 30, {1, 151, 300}),
       PageNumbers(1, 300, {1, 151, 300})},
      {"a whole node of 300 lost",
       TreeLosing(300, 30, {121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135,
                            136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150}),
       PageNumbers(1, 300, {121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135,
                            136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150})},
      {"5 pages, the third lost", TreeLosing(5, 5, {3}), PageNumbers(1, 5, {3})},
      {"a lie past the first and the last page",
       With(Small, {2, "<< /Type /Pages /Kids [10 0 R 12 0 R 3 0 R] /Count 7 >>"}),
       {10, 12, 11}},
      {"as many root elements as pages, not one page each",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [9 0 R 10 0 R 3 0 R 8 0 R] /Count 4 >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids [11 0 R 12 0 R 13 0 R] /Count 3 >>"},
        {10, Page(2)},
        {11, Page(3)},
        {12, Page(3)},
        {13, Page(3)}},
       {10, 11, 12, 13}},
      {"a node holding itself and one without Kids",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [10 0 R 3 0 R 4 0 R] /Count 4 >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 2 >>"},
        {4, "<< /Type /Pages /Count 1 >>"},
        {10, Page(2)}},
       {10}},
      {"a chain as deep as the bound", ChainOfPages(Deepest), PageNumbers(1, Deepest)},
      {"a chain one level deeper", ChainOfPages(Deepest + 1), PageNumbers(1, Deepest)},
      {"a chain of 600 levels", ChainOfPages(600), PageNumbers(1, Deepest)},
  };
  for (const auto& S : Shapes) {
    SCOPED_TRACE(S.Name);
    TLoaded L(S.Objects);
    TPDFPageTree& T = L.Tree();
    const int32_t Count = static_cast<int32_t>(S.Pages.size());
    ASSERT_EQ(T.GetPageCount(), Count);
    EXPECT_EQ(RulePages(L.Doc), S.Pages);
    // Asked out of order, around the lost pages and back: the same page for N every time.
    const int32_t Mid = std::max(1, Count / 2);
    std::vector<int32_t> Order = {Count, std::min(Count, Mid + 1), Mid, std::min(Count, Mid + 1), 1};
    for (int32_t n = Count; n >= 1; --n) Order.push_back(n);
    for (int32_t n : Order) {
      const int32_t Want = S.Pages[static_cast<size_t>(n) - 1];
      // The read-only look-up is asked first, before FindPage or the selection can have put the
      // page within easy reach.
      EXPECT_EQ(L.NumberOf(T.FindPageReadOnly(n)), Want) << "page " << n;
      EXPECT_EQ(L.NumberOf(T.FindPage(n)), Want) << "page " << n;
      T.SelectPage(n);
      EXPECT_EQ(L.NumberOf(T.PageDict), Want) << "page " << n;
      // Counted again after each page, as neither looking up nor selecting may change how many
      // pages there are. Fatal, because the numbers that follow would mean nothing otherwise.
      ASSERT_EQ(T.GetPageCount(), Count) << "after page " << n;
    }
    EXPECT_EQ(T.FindPage(Count + 1), nullptr);
    // Two ways back from a reference to the page number, which must agree. In a tree of one page
    // the same number is asked three times, which does no harm.
    for (int32_t n : {1, Mid, Count}) {
      TPDFIndRef Ref(L.Doc.Arena.get());
      Ref.RefNumber = S.Pages[static_cast<size_t>(n) - 1];
      EXPECT_EQ(T.GetPageNumberOfRef(&Ref), n);
      EXPECT_EQ(T.FindPageNumberByLookup(&Ref), n);
    }
    EXPECT_EQ(T.GetPageCount(), Count);
  }
}

TEST(PageTreeLookup, CountingReadsNoPageWhole) {
  // The walk tells each page from its text: a document counts its pages, true Counts or lying ones,
  // and reads whole only the pages it looks up (page 1 is selected when it loads).
  for (const bool Lie : {false, true}) {
    SCOPED_TRACE(Lie);
    std::vector<std::pair<int32_t, std::string>> Objects =
        TreeLosing(300, 30, Lie ? std::set<int32_t>{150} : std::set<int32_t>{});
    TLoaded L(Objects);
    TPDFPageTree& T = L.Tree();
    const auto Read = [&L] {
      std::vector<int32_t> Numbers;
      // Numbers above 1000 are the pages; the catalog, the root and nodes 10 to 19 stay out of the
      // list, since reading those whole is not what is tested here.
      for (const auto& O : L.Doc.IndObjs)
        if (O->ObjectNumber > 1000 && O->Loaded) Numbers.push_back(O->ObjectNumber);
      return Numbers;
    };
    ASSERT_EQ(T.GetPageCount(), Lie ? 299 : 300);
    EXPECT_EQ(Read(), std::vector<int32_t>{1001});
    // Page 200 is object 1200 while all pages are there; with 150 missing before it, each later
    // page moves up by one and page 200 is object 1201.
    EXPECT_EQ(L.NumberOf(T.FindPage(200)), Lie ? 1201 : 1200);
    // The exact list matters: the look-up may read the page asked for, but none of its neighbours.
    EXPECT_EQ(Read(), (std::vector<int32_t>{1001, Lie ? 1201 : 1200}));
  }
}

TEST(PageTreeLookup, CountingReadsNoNodeWhole) {
  // The count reads each plainly written node's Kids and Count from its text: a chain of 40 nodes,
  // its Counts true or one lying, is counted with no node below the root's Kids read whole (the
  // look-up of page 1 reads those), and finds what the walk over parsed nodes finds.
  for (const bool Lie : {false, true}) {
    SCOPED_TRACE(Lie);
    std::vector<std::pair<int32_t, std::string>> Objects = ChainOfPages(40);
    if (Lie)
      for (auto& [Number, Text] : Objects)
        if (Number == 30) Text.replace(Text.find("/Count "), std::string::npos, "/Count 99 >>");
    TLoaded L(Objects);
    ASSERT_EQ(L.Tree().GetPageCount(), 40);
    std::vector<int32_t> Read;
    // Takes in the nodes from level 3 down, objects 13 to 50. Root 2 and node 12 are left out, as
    // the look-up of page 1 reads them, and so are the pages above 1000.
    for (const auto& O : L.Doc.IndObjs)
      if (O->ObjectNumber > 12 && O->ObjectNumber < 1000 && O->Loaded) Read.push_back(O->ObjectNumber);
    EXPECT_EQ(Read, std::vector<int32_t>{});
    EXPECT_EQ(L.Doc.Diagnostics.Has(TPDFDiagnosticKind::PageCountWrong), Lie);
    // Comes after the check of what was read, because this walk goes over parsed nodes and would
    // load them itself.
    EXPECT_EQ(RulePages(L.Doc), PageNumbers(1, 40));
    EXPECT_EQ(L.NumberOf(L.Tree().FindPage(33)), 1033);
  }
}

// Catalog 1 and root 2 written plainly; pages 1001 .. 1000 + Streams * PerStream in object streams
// 101 .. 100 + Streams, in the root's order: the first PerStream pages in the first stream and so
// on, or, Interleaved, page I in stream I modulo Streams. A cross-reference stream names them all.
std::string PagesInObjectStreams(int32_t Streams, int32_t PerStream, bool Interleaved) {
  const int32_t Pages = Streams * PerStream;
  std::map<int32_t, std::vector<int32_t>> Members;
  // With 12 streams of 20 pages, the page at I = 20 goes into stream 102 in order, and into 101 +
  // 20 % 12 = 109 when interleaved. Interleaved, the walk changes streams at every page and is
  // back at the first one after 12.
  for (int32_t I = 0; I < Pages; ++I) Members[101 + (Interleaved ? I % Streams : I / PerStream)].push_back(1001 + I);
  xreftest::TPdfBuilder B("%PDF-1.5\n");
  std::string Kids;
  for (int32_t I = 0; I < Pages; ++I) Kids += std::to_string(1001 + I) + " 0 R ";
  std::map<int32_t, std::string> Rows;
  // Writes an ordinary object and notes its row at once: type 1, the offset that Obj returns,
  // generation 0.
  const auto Plain = [&Rows, &B](int32_t Number, const std::string& Body) {
    Rows[Number] =
        xreftest::Field(1, 1) + xreftest::Field(static_cast<uint64_t>(B.Obj(Number, Body)), 4) + xreftest::Field(0, 1);
  };
  Plain(1, kCatalog);
  Plain(2, "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Pages) + " >>");
  for (const auto& [Stream, InIt] : Members) {
    std::string Header, Body;
    for (size_t K = 0; K < InIt.size(); ++K) {
      // The header pairs each object number with its offset counted from the end of the header,
      // which First gives. The offset is the body's length before the page is appended, so these
      // two lines cannot change places.
      Header += std::to_string(InIt[K]) + " " + std::to_string(Body.size()) + " ";
      Body += Page(2, "/MediaBox [0 0 200 200]") + "\n";
      // Type 2 rows name the stream and the index in it. The index field is one byte wide, so a
      // stream can hold at most 256 pages here.
      Rows[InIt[K]] = xreftest::Field(2, 1) + xreftest::Field(static_cast<uint64_t>(Stream), 4) +
                      xreftest::Field(static_cast<uint64_t>(K), 1);
    }
    Plain(Stream, doctest::StreamBody(pdfbase::FlateCompress(Header + Body),
                                      "/Filter /FlateDecode /Type /ObjStm /N " + std::to_string(InIt.size()) +
                                          " /First " + std::to_string(Header.size())));
  }
  // The cross-reference stream's number also sets Size, so it has to lie above all other numbers
  // used; the pages of the test end at 1240.
  doctest::EndWithXRefStream(B, std::move(Rows), 3000);
  return B.Data;
}

TEST(PageTreeLookup, CountingHoldsOneObjectStreamOfPagesAtATime) {
  // Pages told from their text in object streams: the count decodes a stream once and lets it go
  // when the walk moves on, so a load holds only the stream of page 1, which its look-up reads.
  // Pages that wander between the streams make a stream wanted again held from then on, so that
  // none is decoded more than twice.
  struct {
    const char* Name;
    bool Interleaved;
    size_t Held;
  } const Cases[] = {{"in order", false, 1}, {"interleaved", true, 12}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPDFDocument Doc;
    ASSERT_EQ(doctest::LoadBytes(Doc, PagesInObjectStreams(12, 20, C.Interleaved)), TPDFDocument::LoadOK);
    ASSERT_EQ(Doc.PageTree->GetPageCount(), 240);
    // In order, just the stream of page 1 is left. Interleaved, the walk returns to each of the 12
    // streams, so all of them stay held.
    EXPECT_EQ(Doc.GetObjectStreamCount(), C.Held);
    EXPECT_EQ(Doc.Diagnostics.Count(), 0u);
    // Page 1 and page 21 are in different streams in both layouts, and 240 is the last page; each
    // is found whether its stream is still held or was let go.
    for (const int32_t N : {1, 21, 37, 240}) {
      TPDFDictionary* P = Doc.PageTree->FindPage(N);
      EXPECT_EQ(P != nullptr ? P->ObjectNumber : 0, 1000 + N);
    }
  }
}

// A walk's findings in a text that compares them whole.
std::string WalkText(const TPageTreeCount& W) {
  // Puts the totals first, then the pages under each node, the kids kept per node, the loops cut
  // and the elements lost. Two walks that differ in one of these give different texts, and a
  // failing test prints both.
  std::string T = std::to_string(W.Pages) + (W.CountsTrue ? " true " : " lies ") + (W.TooDeep ? "deep " : "") +
                  std::to_string(W.WrongNode) + "/" + std::to_string(W.WrongCount) + ";";
  // Copied into an ordered map, so that the text depends on the entries and not on the order in
  // which the container hands them out. The kids below are sorted by node the same way.
  for (const auto& [Node, Pages] : std::map<int32_t, int64_t>(W.NodePages.begin(), W.NodePages.end()))
    T += " " + std::to_string(Node) + ":" + std::to_string(Pages);
  for (const auto& [Node, Kids] : std::map<int32_t, TPageTreeCount::TNodeKids>(W.NodeKids.begin(), W.NodeKids.end())) {
    T += " [" + std::to_string(Node) + " of " + std::to_string(Kids.Listed) + ":";
    // A kept kid is its index in Kids, with a after it when it is marked Again and n when it is
    // marked as a node: 2a or 0n.
    for (const auto& K : Kids.Kept) T += " " + std::to_string(K.Index) + (K.Again ? "a" : "") + (K.Node ? "n" : "");
    T += "]";
  }
  for (const auto& C : W.Cuts)
    T += " cut " + std::to_string(C.Holder) + "." + std::to_string(C.Index) + ">" + std::to_string(C.Target);
  for (const auto& Lost : W.Lost)
    T += " lost " + std::to_string(Lost.Holder) + "." + std::to_string(Lost.Index) + ">" + std::to_string(Lost.Number);
  return T;
}

TEST(PageTreeLookup, NodesReadFromTheirTextCountAsTheirParse) {
  // Node 3 under node 4 (after page 11, so that the look-up of page 1 leaves it), written each way: read from its text
  // or left to the parser, the count finds what the walk over parsed objects finds, pages, loops, lost elements and
  // wrong Counts alike.
  const struct {
    const char* Node;
    // Whether the node can be read from its text. Kids behind a reference, a comment, an escaped
    // letter in a name, a missing Type, an element that is no reference and a fractional Count all
    // leave it to the parser.
    bool Read;
  } Cases[] = {
      {"<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 12 0 R] /Count 2 >>", true},
      {"<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 12 0 R] /Count 5 >>", true},
      {"<< /Type /Pages /Kids [10 0 R 3 0 R 2 0 R 99 0 R 13 0 R] /Count /No >>", true},
      // A page listed twice: the load copies it, and reads its node whole for that.
      {"<< /Type /Pages /Kids [10 0 R 12 0 R 10 0 R] /Count 3 >>", false},
      {"<< /Type /Pages /Kids [13 0 R 12 0 R] /Count 3 >>", true},
      {"<< /Type /Pages /Kids 20 0 R /Count 2 >>", false},
      {"<< /Type /Pages /Kids [10 0 R 12 0 R] % two\n/Count 2 >>", false},
      {"<< /Type /Pag#65s /Kids [10 0 R 12 0 R] /Count 2 >>", false},
      {"<< /Kids [10 0 R 12 0 R] /Count 2 >>", false},
      {"<< /Type /Pages /Kids [10 0 R 12 0 R null] /Count 2 >>", false},
      {"<< /Type /Pages /Kids [10 0 R 12 0 R] /Count 2.4 >>", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Node);
    // Page 1 is object 11, straight under the root, so loading has no need to enter node 4 or node
    // 3. In the case whose Kids are 10, 3, 2, 99 and 13, pages 10 and 14 count, 3 and 2 lead back
    // into the tree, and 99 is missing.
    TLoaded L({{1, kCatalog},
               {2, "<< /Type /Pages /Kids [11 0 R 4 0 R] /Count 3 >>"},
               {3, C.Node},
               {4, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 2 >>"},
               {10, Page(3)},
               {11, Page(2)},
               {12, Page(3)},
               {13, "<< /Type /Pages /Parent 3 0 R /Kids [14 0 R] /Count 1 >>"},
               {14, Page(13)},
               {20, "[10 0 R 12 0 R]"}});
    pdfbase::TPlainPageTreeNode Node;
    // Asked before the walks below, so that it tells how the node stands right after the load.
    EXPECT_EQ(L.Doc.FindIndObj(3)->ReadPlainNode(Node), C.Read);
    TPDFDictionary* Root = L.Tree().Root;
    // Gives the walk a node from its text, or false to have it parsed. An object that cannot be
    // found is left to the parser too.
    const TPDFPageNodeReader ReadNode = [&L](TPDFIndRef* Ref, pdfbase::TPlainPageTreeNode& N) {
      TPDFIndObj* O = L.Doc.FindIndObj(Ref->RefNumber);
      return O != nullptr && O->ReadPlainNode(N);
    };
    // The same root is walked twice, first with the text reader and then without it. The order
    // counts: the walk without it parses the nodes, after which the first would no longer be
    // reading them from text.
    const TPageTreeCount Read = CountPageTree(Root, 2, nullptr, nullptr, &ReadNode);
    const TPageTreeCount Parsed = CountPageTree(Root, 2, nullptr);
    EXPECT_EQ(WalkText(Read), WalkText(Parsed));
    EXPECT_EQ(L.Tree().GetPageCount(), Parsed.Pages);
  }
}

TEST(PageTreeLookup, RealTreesFindThePagesOfTheRulesWalk) {
  // Every page of the real manuals, looked up, is the page the rule's walk meets in its place.
  const auto Dir = qmtest::CorpusDir();
  if (Dir.empty()) QM_SKIP_CORPUS("no corpus PDFs");
  // Counts the pages really compared, so that the test cannot pass on files that offered none.
  int32_t Compared = 0;
  for (const auto& File : qmtest::CorpusFiles("pdf/real", ".pdf")) {
    SCOPED_TRACE(File.filename().string());
    TPDFDocument Doc;
    ASSERT_EQ(doctest::LoadBytes(Doc, qmtest::ReadFile(File)), TPDFDocument::LoadOK);
    TPDFPageTree& T = *Doc.PageTree;
    const std::vector<int32_t> Pages = RulePages(Doc);
    ASSERT_EQ(T.GetPageCount(), static_cast<int32_t>(Pages.size()));
    // The manuals can be long, so a sample of the pages is looked up, while the count is checked
    // against the whole walk.
    for (int32_t n : qmtest::SamplePages(static_cast<int32_t>(Pages.size()), 200)) {
      TPDFDictionary* Found = T.FindPageReadOnly(n);
      ASSERT_NE(Found, nullptr) << "page " << n;
      EXPECT_EQ(Found->ObjectNumber, Pages[static_cast<size_t>(n) - 1]) << "page " << n;
      ++Compared;
    }
    // Real manuals have true Counts; a diagnostic here would mean that the count goes wrong on
    // sound trees.
    EXPECT_FALSE(Doc.Diagnostics.Has(TPDFDiagnosticKind::PageCountWrong));
  }
  EXPECT_GT(Compared, 200);
}

TEST(PageTreeLookup, NegativeCountsCountNothing) {
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [3 0 R 11 0 R] /Count 2 >>"},
             {3, "<< /Type /Pages /Kids [] /Count -5 >>"},
             {11, Page(2)}});
  // Node 3 has no kids and a Count of -5. Were that number added to the pages passed over, page 1
  // would not land on object 11, the second element.
  EXPECT_EQ(L.NumberOf(L.Tree().FindPage(1)), 11);
}

TEST(PageTreeLookup, KidsLoopsReadAsNotFound) {
  // The root leads to 3, 3 to 4, and 4 back to 3 and to the root. No page is anywhere in it,
  // though each Count says 3.
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [3 0 R] /Count 3 >>"},
             {3, "<< /Type /Pages /Kids [4 0 R] /Count 3 >>"},
             {4, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 3 >>"}});
  TPDFPageTree& T = L.Tree();
  ASSERT_EQ(T.GetPageCount(), 0);  // the counts claim pages the loop holds none of
  for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(T.FindPage(n), nullptr);
  // Selecting in a tree without pages leaves no selected page, and measuring then gives 0 instead
  // of failing.
  T.SelectPage(2);
  EXPECT_EQ(T.PageDict, nullptr);
  EXPECT_EQ(T.GetPageBox("MediaBox", 2), 0);
}

TEST(PageTreeLookup, HugeCountIsBoundedByTheObjects) {
  TLoaded L(
      {{1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2147483647 >>"}, {3, Page(2)}, {4, Page(2)}});
  TPDFPageTree& T = L.Tree();
  // The cache is sized by the count: the file's 2^31-1 would ask for gigabytes.
  const int32_t Count = T.GetPageCount();
  // A range and not an exact number: at least the two real pages, at most about as many as the
  // file has objects. What matters is that the size of the cache cannot follow the Count.
  EXPECT_GE(Count, 2);
  ASSERT_LE(Count, static_cast<int32_t>(L.Doc.IndObjs.size()) + 2);
  EXPECT_EQ(T.PageCache.size(), static_cast<size_t>(Count));
  EXPECT_EQ(L.NumberOf(T.FindPage(2)), 4);
  for (int32_t n = 3; n <= Count; ++n) EXPECT_EQ(T.FindPage(n), nullptr);
  // A number far out of range must neither move the selection off page 1 nor make the cache grow
  // to reach it.
  T.SelectPage(2147483647);
  EXPECT_EQ(T.SelectedPage, 1);
  EXPECT_EQ(T.PageCache.size(), static_cast<size_t>(Count));
}

TEST(PageTreeLookup, NodesHoldingThemselvesOrAnAncestorFindNothingThere) {
  // Node 3 lists its page and itself; node 4 its page and the root. The walk that counts the pages
  // cuts both loops: three pages, found in order.
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 12 0 R] /Count 5 >>"},
             {3, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 3 0 R] /Count 2 >>"},
             {4, "<< /Type /Pages /Parent 2 0 R /Kids [11 0 R 2 0 R] /Count 2 >>"},
             {10, Page(3)},
             {11, Page(4)},
             {12, Page(2)}});
  TPDFPageTree& T = L.Tree();
  ASSERT_EQ(T.GetPageCount(), 3);
  struct TCase {
    int32_t Page, Number;  // 0: nothing found
  } Cases[] = {{1, 10}, {2, 11}, {3, 12}, {4, 0}};
  // The second round asks for pages already found once, and for page 4, already not found: both
  // answers have to stay the same.
  for (int32_t round = 0; round < 2; ++round)
    for (const TCase& C : Cases) EXPECT_EQ(L.NumberOf(T.FindPage(C.Page)), C.Number) << "page " << C.Page;
}

TEST(PageTreeLookup, ALoopBetweenPagesHidesNoPageAfterIt) {
  // Node 3 lists, between its two pages, the root or itself: the look-up passes the loop's element
  // by, as the walk that counts the pages cuts it, and finds the page after it, whether the counts
  // are true or claim the pages the loop leads to.
  const struct {
    // The loop's reference and the Counts that go with it. In the first two cases the Counts are
    // true, 2 pages in the node and 3 in all; in the third the node claims 5, its own 2 and the 3
    // of the root it names, and the root 6.
    const char* Loop;
    int32_t RootCount, NodeCount;
  } Cases[] = {{"2 0 R", 3, 2}, {"3 0 R", 3, 2}, {"2 0 R", 6, 5}, {"3 0 R", 7, 4}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Loop) + " " + std::to_string(C.RootCount));
    TLoaded L({{1, kCatalog},
               {2, "<< /Type /Pages /Kids [3 0 R 12 0 R] /Count " + std::to_string(C.RootCount) + " >>"},
               {3, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R " + std::string(C.Loop) + " 11 0 R] /Count " +
                       std::to_string(C.NodeCount) + " >>"},
               {10, Page(3)},
               {11, Page(3)},
               {12, Page(2)}});
    TPDFPageTree& T = L.Tree();
    ASSERT_EQ(T.GetPageCount(), 3);
    // The page after the loop is object 11, page 2. Were the loop's element counted as a page, 11
    // would become page 3 and 12 would be out of reach.
    for (int32_t round = 0; round < 2; ++round)
      for (int32_t N = 1; N <= 3; ++N) EXPECT_EQ(L.NumberOf(T.FindPage(N)), 9 + N) << "page " << N;
    EXPECT_EQ(L.NumberOf(T.FindPageReadOnly(2)), 11);
  }
}

TEST(PageTreeLookup, AKidNamingNoDictionaryIsNoPage) {
  // Every road (the copies of pages, the object layer) finds the pages a tree holds; an element that
  // names a missing object or no dictionary is none of them, and nothing stands in for it.
  const struct {
    const char* Name;
    std::string Node;
  } Cases[] = {
      {"missing object first", "<< /Type /Pages /Parent 2 0 R /Kids [99 0 R 11 0 R] /Count 2 >>"},
      {"missing object last", "<< /Type /Pages /Parent 2 0 R /Kids [11 0 R 98 0 R] /Count 2 >>"},
      {"a number", "<< /Type /Pages /Parent 2 0 R /Kids [12 0 R 11 0 R] /Count 2 >>"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Root and node both claim 2 pages while just object 11 is one. Object 12 exists but is a
    // number, which is as little a page as a missing object.
    TLoaded L({{1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>"}, {3, C.Node}, {11, Page(3)}, {12, "7"}});
    TPDFPageTree& T = L.Tree();
    // Taken before the look-ups, to show that asking for the page that is not there adds no object
    // to the document.
    const size_t Objects = L.Doc.IndObjs.size();
    EXPECT_EQ(T.GetPageCount(), 1);
    // Loading already selected page 1, which must be object 11 even where the broken element comes
    // before it in Kids.
    EXPECT_EQ(L.NumberOf(T.PageDict), 11);
    EXPECT_EQ(L.NumberOf(T.FindPage(1)), 11);
    EXPECT_EQ(T.FindPage(2), nullptr);
    EXPECT_EQ(L.Doc.IndObjs.size(), Objects) << "no page was made";
    EXPECT_TRUE(L.Doc.Diagnostics.Has(TPDFDiagnosticKind::BrokenObjectSkipped));
  }
}

TEST(PageTreeLookup, EmptyTreeAnswersNothing) {
  // A tree without a root is a valid object: it has a painter with its usual settings, and each
  // question gets an empty answer instead of a null access.
  TPDFPageTree T(nullptr);
  EXPECT_EQ(T.GetPageCount(), 0);
  EXPECT_EQ(T.FindPage(1), nullptr);
  T.SelectPage(1);
  EXPECT_EQ(T.PageDict, nullptr);
  EXPECT_EQ(T.GetPageWidth(), 0);
  EXPECT_EQ(T.GetPageBox("CropBox", 0), 0);
  EXPECT_EQ(T.GetResources(), nullptr);
  // Has no page to put a note on and must simply return.
  T.AddNoteAnnotation(0, u"t", 1, 2, 3, 4, 5, 6, u"c", 0, 0, 0, false);
  EXPECT_EQ(T.Painter->Decimals, 4);
}

// ============================================================================ measuring

TEST(PageTreeMeasure, SizesComeFromTheNearestMediaBox) {
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [3 0 R 12 0 R] /Count 3 /MediaBox [0 0 500 700] >>"},
             {3, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 11 0 R] /Count 2 /MediaBox 5 0 R >>"},
             {5, "[10 20 310 -180]"},
             {10, Page(3)},
             {11, Page(3, "/MediaBox [0 0 100 /Foo]")},
             {12, Page(2, "/MediaBox [0 0 7 0 R 8 0 R]")},
             {7, "595.5"},
             {8, "842"}});
  TPDFPageTree& T = L.Tree();
  struct TCase {
    int32_t Page;
    double Width, Height;
  } Cases[] = {{1, 300, 200}, {2, 100, 0}, {3, 595.5, 842}};
  // Page 1 takes node 3's box through a reference: from 10 to 310 is 300 wide, from 20 to -180 is
  // 200 high. Page 2 keeps its own box although one entry is a name, which gives height 0 and no
  // step up to the parent. Page 3 has two of its numbers behind references.
  for (const TCase& C : Cases) {
    T.SelectPage(C.Page);
    EXPECT_EQ(T.GetPageWidth(), C.Width) << "page " << C.Page;
    EXPECT_EQ(T.GetPageHeight(), C.Height) << "page " << C.Page;
  }
}

TEST(PageTreeMeasure, PageWithoutMediaBoxGetsTheDefault) {
  TLoaded L({{1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, Page(2)}});
  TPDFPageTree& T = L.Tree();
  // Asked before the width on purpose: GetPageBox just looks and finds nothing, while GetPageWidth
  // writes the default box into the page. Swapping the two lines would make this one give 612.
  EXPECT_EQ(T.GetPageBox("MediaBox", 2), 0) << "no box before measuring";
  EXPECT_EQ(T.GetPageWidth(), 612);
  EXPECT_EQ(T.GetPageHeight(), 792);
  EXPECT_EQ(T.PageDict->GetValue("MediaBox")->WriteToString(), "[ 0 0 612 792 ]");
  // After measuring, the page has a MediaBox, and ArtBox falls back to it; item 4 is the right
  // edge.
  EXPECT_EQ(T.GetPageBox("ArtBox", 4), 612);
}

TEST(PageTreeMeasure, PageOutsideItsTreeTakesTheRootsDirectMediaBox) {
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] >>"},
             {3, "<< /Type /Page >>"}});
  // Page 3 has no Parent, so the climb ends at the page itself. The size then comes from the box
  // standing in the root, not from the default of 612 by 792.
  EXPECT_EQ(L.Tree().GetPageWidth(), 300);
  EXPECT_EQ(L.Tree().GetPageHeight(), 400);
}

TEST(PageTreeMeasure, ParentLoopsEndTheSearch) {
  // The page's Parent leads to a node whose Parent leads back to the page.
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
             {3, "<< /Type /Page /Parent 4 0 R >>"},
             {4, "<< /Type /Pages /Parent 3 0 R /Kids [3 0 R] /Count 1 >>"}});
  TPDFPageTree& T = L.Tree();
  ASSERT_NE(T.PageDict, nullptr);
  // Each kind of climb is tried on the loop from 3 to 4 and back: boxes, rotation and any
  // inherited value. Each must come to an end with nothing found.
  EXPECT_EQ(T.GetPageBox("TrimBox", 0), 0);
  EXPECT_EQ(L.Doc.GetPageRotation(), 0);
  EXPECT_EQ(L.Doc.GetInheritedValue(T.PageDict, "Resources"), nullptr);
  EXPECT_EQ(T.GetPageWidth(), 612);
  // With nothing to inherit, the page is given a resource dictionary, so the result is not null
  // even here.
  EXPECT_NE(T.GetResources(), nullptr);
}

TEST(PageTreeMeasure, APageThatIsItsOwnParentEndsTheSearchAtOnce) {
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 /MediaBox [0 0 50 50] >>"},
             {3, "<< /Type /Page /Parent 3 0 R /CropBox [0 0 10 20] >>"}});
  TPDFPageTree& T = L.Tree();
  ASSERT_NE(T.PageDict, nullptr);
  // ArtBox is missing, so the page's CropBox [0 0 10 20] answers; item 3 is the height, 20. It is
  // found on the page before any Parent is followed.
  EXPECT_EQ(T.GetPageBox("ArtBox", 3), 20) << "its own CropBox";
  EXPECT_EQ(L.Doc.GetPageRotation(), 0) << "the root's Rotate is not its ancestor";
  EXPECT_EQ(FindInheritedValue(T.PageDict, "MediaBox"), nullptr);
  // The root is no ancestor of a page that names itself as Parent, so its Rotate does not count.
  // The size takes the root's box all the same, as a last resort before the default.
  EXPECT_EQ(T.GetPageWidth(), 50) << "the root's direct MediaBox";
}

TEST(PageTreeMeasure, InheritedValuesStopAtTheChainLimit) {
  TScopedEngineLimits Keep;
  // Page 30's Parent chain runs through nodes 29 .. 3 to the root 2, which alone has the values.
  TLoaded L(ChainToPage(30, "/Rotate 270 /MediaBox [0 0 40 60]"));
  TPDFPageTree& T = L.Tree();
  ASSERT_EQ(L.NumberOf(T.PageDict), 30);
  EXPECT_EQ(L.Doc.GetPageRotation(), 270);
  EXPECT_EQ(T.GetPageBox("TrimBox", 4), 40);
  // The root is 28 Parent steps above page 30, so a limit of 8 ends the climb long before it. The
  // same questions now give 0, as if the values were not there, and the document itself has not
  // changed.
  EngineLimits().MaxReferenceChain = 8;
  EXPECT_EQ(L.Doc.GetPageRotation(), 0);
  EXPECT_EQ(T.GetPageBox("TrimBox", 4), 0);
}

TEST(PageTreeMeasure, RotationOfEachPageIsItsOwnOrTheNearestAncestors) {
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [10 0 R 3 0 R 13 0 R] /Count 4 /Rotate 180 >>"},
             {3, "<< /Type /Pages /Parent 2 0 R /Kids [11 0 R 12 0 R] /Count 2 /Rotate 5 0 R >>"},
             {5, "-90"},
             {10, Page(2)},
             {11, Page(3)},
             {12, Page(3, "/Rotate 90")},
             {13, Page(2, "/Rotate /Ninety")}});
  TPDFPageTree& T = L.Tree();
  struct TCase {
    int32_t Page, Rotation;
  } Cases[] = {{1, 180}, {2, -90}, {3, 90}, {4, 0}};
  for (const TCase& C : Cases) {
    T.SelectPage(C.Page);
    EXPECT_EQ(L.Doc.GetPageRotation(), C.Rotation) << "page " << C.Page;
  }
  T.SelectPage(2);
  // The new value is written on the page, which until now took its rotation from node 3. The
  // node's entry, which is shared, is not the one changed.
  ASSERT_TRUE(L.Doc.SetPageRotation(270));
  EXPECT_EQ(T.PageDict->GetValue("Rotate")->AsNumeric()->Value, 270);
  T.SelectPage(3);
  EXPECT_EQ(L.Doc.GetPageRotation(), 90) << "a sibling keeps its own";
  T.SelectPage(2);
  EXPECT_EQ(L.Doc.GetPageRotation(), 270);
}

TEST(PageTreeMeasure, BoxesFallBackAsTheFacadeNamesThem) {
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 /CropBox [10 20 110 220] >>"},
             {10, Page(2, "/MediaBox [0 0 200 300] /BleedBox [150 250 50 40]")},
             {11, "<< /Type /Page /MediaBox [0 0 200 300] /TrimBox [1 2 3] >>"}});
  TPDFPageTree& T = L.Tree();
  // Item: 0 Left, 1 Top, 2 Width, 3 Height, 4 Right, 5 Bottom.
  struct TCase {
    int32_t Page;
    const char* Box;
    double Items[6];
  } Cases[] = {
      {1, "MediaBox", {0, 300, 200, 300, 200, 0}},  {1, "CropBox", {10, 220, 100, 200, 110, 20}},
      {1, "TrimBox", {10, 220, 100, 200, 110, 20}},  // only an inherited CropBox
      {1, "ArtBox", {10, 220, 100, 200, 110, 20}},  {1, "BleedBox", {50, 250, 100, 210, 150, 40}},  // normalised
      {2, "CropBox", {0, 300, 200, 300, 200, 0}},  // outside the tree: MediaBox
      {2, "TrimBox", {0, 0, 0, 0, 0, 0}},          // present but not four numbers
  };
  // The inherited CropBox [10 20 110 220] gives left 10, top 220, width 100, height 200, right 110
  // and bottom 20, and stands in for the missing TrimBox and ArtBox. BleedBox [150 250 50 40] has
  // its corners put in order first. Page 2's TrimBox has three numbers and gives zeros, with no
  // fall-back.
  for (const TCase& C : Cases) {
    T.SelectPage(C.Page);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(T.GetPageBox(C.Box, i), C.Items[i]) << C.Box << " item " << i;
  }
  // Items run from 0 to 5; the number after them gives 0 even for a box that exists.
  EXPECT_EQ(T.GetPageBox("MediaBox", 6), 0);
}

// ======================================================================= selection and contents

std::string ContentsText(TLoaded& L) { return L.Tree().PageDict->GetValue("Contents")->WriteToString(); }

TEST(PageTreeContents, SelectingAndMeasuringLeaveTheDocumentAlone) {
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 >>"},
             {10, Page(2, "/MediaBox [0 0 10 10] /Contents 12 0 R")},
             {11, Page(2)},
             {12, doctest::StreamBody("0 0 m")}});
  const size_t Before = L.Doc.IndObjs.size();
  // Page 2 has no Contents, so it would be the one to receive a new stream if selecting made one.
  // Coming back to page 1 checks that leaving a page adds nothing either.
  for (int32_t n : {1, 2, 1}) {
    L.Tree().SelectPage(n);
    EXPECT_TRUE(L.Tree().PainterReady);
    L.Tree().GetPageWidth();
    L.Tree().GetPageBox("ArtBox", 0);
  }
  EXPECT_EQ(L.Doc.IndObjs.size(), Before);
  L.Tree().SelectPage(1);
  // Contents is still the single reference as written; it is turned into an array when something
  // is drawn, not before.
  EXPECT_EQ(ContentsText(L), "12 0 R");
  EXPECT_EQ(L.Tree().ContentStreams.size(), 1u);
}

// Contents as written, with the engine's new objects (numbered after Before) named by what they
// hold: "q" and "Q" for its saves and restores, "N" for its marked stream, "Do" for the stream that
// draws the form holding the page's own content.
std::string NamedContents(TLoaded& L, int32_t Before) {
  // The value is resolved, so Contents may be the page's own array or a reference to one. Each
  // item has to be a reference to a stream.
  TPDFArray* Contents = L.Tree().PageDict->GetValue("Contents", true)->AsArray();
  std::string Text = "[";
  for (int32_t i = 0; i < Contents->GetCount(); ++i) {
    TPDFIndRef* Ref = Contents->GetItem(i)->AsIndRef();
    TPDFStream* S = Ref->Resolve()->AsStream();
    // Numbers up to Before belong to the file and are shown as they are. For newer ones the LC key
    // is asked first and the text after it, because what is drawn into the marked stream can hold
    // the same operators.
    if (Ref->RefNumber <= Before)
      Text += " " + std::to_string(Ref->RefNumber) + " 0 R";
    else if (S->Dict->GetValue("LC") != nullptr)
      Text += " N";
    else
      Text += S->Data.find(" Do") != std::string::npos ? " Do" : S->Data.find('q') != std::string::npos ? " q" : " Q";
  }
  return Text + " ]";
}

TEST(PageTreeContents, DrawingGoesIntoOneMarkedStreamAfterThePagesOwnContentWrapped) {
  struct TCase {
    const char* Name;
    std::string Contents;  // the page's Contents entry
    std::string Expected;  // Contents after drawing
  } Cases[] = {
      {"missing", "", "[ N ]"},
      {"single reference", "/Contents 12 0 R", "[ q 12 0 R Q N ]"},
      {"array of foreign streams", "/Contents [12 0 R]", "[ q 12 0 R Q N ]"},
      {"reference to an array", "/Contents 13 0 R", "[ q 12 0 R Q N ]"},
  };
  for (const TCase& C : Cases) {
    TLoaded L({{1, kCatalog},
               {2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"},
               {10, Page(2, C.Contents)},
               {12, doctest::StreamBody("0 0 m")},
               {13, "[12 0 R]"}});
    TPDFPageTree& T = L.Tree();
    // Taken before drawing, so that the streams which drawing creates have higher numbers and can
    // be told from the file's.
    const int32_t Before = L.Doc.IndObjs.back()->ObjectNumber;
    T.Painter->DrawLine(1, 2, 3, 4);
    EXPECT_EQ(NamedContents(L, Before), C.Expected) << C.Name;
    // The index counts from 1, so being equal to the size means that the last stream is the one
    // drawn into. A page without Contents gets that stream alone, as there is nothing to wrap.
    ASSERT_EQ(T.ContentIndex, static_cast<int32_t>(T.ContentStreams.size())) << C.Name;
    TPDFStream* Marked = T.ContentStreams.back();
    EXPECT_EQ(Marked->Dict->GetValue("LC")->WriteToString(), "/iSVP") << C.Name;
    // The stream already holds what the painter has, without the page being left or the document
    // saved.
    EXPECT_EQ(Marked->Data, T.Painter->GetContent()) << C.Name;
    EXPECT_NE(Marked->Data.find("1 2 m"), std::string::npos) << C.Name;
  }
}

TEST(PageTreeContents, TheMarkedStreamIsContinuedWhileItIsSmall) {
  const std::string Small = doctest::StreamBody("0 0 m 5 5 l S", "/LC /iSVP");
  const std::string Large = doctest::StreamBody(std::string(500001, ' '), "/LC /iSVP");
  const std::string Filtered = "<< /LC /iSVP /Filter /FlateDecode /Length 0 >>\nstream\n\nendstream";
  struct TCase {
    const char* Name;
    std::string Last;
    bool Continued;
    // A stream that Contents names twice would show each new line twice, so it is not continued
    // even though it is small and marked.
    int32_t Named = 1;  // times the page's Contents names it
  } Cases[] = {{"small marked", Small, true},
               {"large marked", Large, false},
               {"filtered marked", Filtered, false},
               {"foreign", doctest::StreamBody("0 0 m"), false},
               {"small marked, named twice", Small, false, 2}};
  for (const TCase& C : Cases) {
    std::string Refs;
    for (int32_t i = 0; i < C.Named; ++i) Refs += "12 0 R ";
    TLoaded L({{1, kCatalog},
               {2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"},
               {10, Page(2, "/Contents [" + Refs + "]")},
               {12, C.Last}});
    TPDFPageTree& T = L.Tree();
    // When the stream is continued, the painter starts out with its text, followed by a blank that
    // keeps the next operator apart. Otherwise it starts empty.
    EXPECT_EQ(T.Painter->Content, C.Continued ? "0 0 m 5 5 l S " : "") << C.Name;
    T.Painter->DrawLine(1, 2, 3, 4);
    // Continuing adds nothing to Contents. A new stream comes with the wrap around the old
    // content, so three entries are added: the save, the restore and the marked stream. Named
    // twice, that makes 2 + 3 = 5.
    EXPECT_EQ(T.PageDict->GetValue("Contents")->AsArray()->GetCount(), C.Continued ? 1 : C.Named + 3) << C.Name;
    if (C.Continued) {
      // Searching backwards from position 0 can match just at the start, so this asks whether the
      // old text still comes first.
      EXPECT_EQ(doctest::StreamData(L.Doc, 12).rfind("0 0 m 5 5 l S ", 0), 0u) << C.Name;
    }
  }
}

// Pages whose own content leaves a translation, a clip or saves open at its end, or restores more
// than it saved, as real files do: enough saves before it and restores after it that what the
// engine draws starts in the page's first graphics state.
TEST(PageTreeContents, ThePagesOwnContentLeavesNoStateToTheEngine) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Streams;
    // Saves are 1 plus the deepest fall below the start; restores are what is then still open at
    // the end. Two restores at the start give 3 saves, of which 2 are used up and 1 is left to
    // restore; two open saves give 1 save and 2 + 1 = 3 restores.
    int32_t Saves, Restores;
  } Cases[] = {
      {"unbalanced cm", {"BT /F1 9 Tf (Index) Tj ET 1 0 0 1 450 79.203 cm"}, 1, 1},
      {"leftover clip", {"0 0 10 10 re W n 0 0 m 5 5 l S"}, 1, 1},
      {"open save after cm", {"1 0 0 1 450 79 cm q 2 0 0 2 0 0 cm"}, 1, 2},
      {"open saves", {"q q 1 0 0 1 5 5 cm"}, 1, 3},
      {"restores below the start", {"Q Q 1 0 0 1 5 5 cm"}, 3, 1},
      {"balanced across streams", {"q 1 0 0 1 5 5 cm", "Q 2 0 0 2 0 0 cm"}, 1, 1},
      {"q and Q in strings and image data", {"BT (q Q) Tj ET BI /W 1 /H 1 /CS /G /BPC 8 ID Q EI (Q) Tj"}, 1, 1},
      {"restores in an array", {"[(a) Q Q] TJ 1 0 0 1 5 5 cm"}, 1, 1},
      {"a restore among an inline image's entries", {"BI /W 1 /H 1 Q ID x EI 1 0 0 1 5 5 cm"}, 1, 1},
      {"ID without BI", {"ID Q 1 0 0 1 5 5 cm"}, 2, 1},
      {"a string running on into the next stream", {"(a", "q) Q 1 0 0 1 5 5 cm"}, 2, 1},
      {"a comment at the end", {"q 1 0 0 1 5 5 cm % the end"}, 1, 2},
  };
  for (const TCase& C : Cases) {
    std::vector<std::pair<int32_t, std::string>> Objects = {{1, kCatalog},
                                                            {2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"}};
    std::string Refs;
    for (size_t i = 0; i < C.Streams.size(); ++i) {
      // The streams are numbered from 20 on in their order. They are read as one content: the
      // string begun in the first stream of one case ends in the second, so the q in it is text
      // and just the Q after it counts.
      Objects.push_back({int32_t(20 + i), doctest::StreamBody(C.Streams[i])});
      Refs += std::to_string(20 + i) + " 0 R ";
    }
    Objects.push_back({10, Page(2, "/Contents [" + Refs + "]")});
    TLoaded L(Objects);
    TPDFPageTree& T = L.Tree();
    T.Painter->DrawLine(1, 2, 3, 4);
    TPDFArray* Contents = T.PageDict->GetValue("Contents")->AsArray();
    // The page's own streams stay where they are, between the saves in front and the restores and
    // the marked stream behind.
    ASSERT_EQ(Contents->GetCount(), int32_t(C.Streams.size()) + 3) << C.Name;
    auto Text = [&](int32_t i) { return Contents->GetItem(i)->AsIndRef()->Resolve()->AsStream()->Data; };
    // The restores begin with a line break, which ends a comment the page's content may close
    // with. Without it the first Q would be part of that comment.
    std::string Saves, Restores = "\n";
    for (int32_t i = 0; i < C.Saves; ++i) Saves += "q\n";
    for (int32_t i = 0; i < C.Restores; ++i) Restores += "Q\n";
    EXPECT_EQ(Text(0), Saves) << C.Name;
    EXPECT_EQ(Text(Contents->GetCount() - 2), Restores) << C.Name;
    EXPECT_EQ(Text(Contents->GetCount() - 1), T.Painter->GetContent()) << C.Name;
  }
}

// The page is wrapped once: drawing again continues the marked stream, and a marked stream that
// filled up is followed by a new one without a second wrap; a page that only looks wrapped is not.
TEST(PageTreeContents, APageIsWrappedOnce) {
  // Marked as the engine's own but too long to be continued, so the next drawing has to open
  // another stream after it.
  const std::string Full = doctest::StreamBody(std::string(500001, ' '), "/LC /iSVP");
  // More lines than the engine's saves or restores ever take.
  const auto Lines = [](const std::string& Line) {
    std::string Text;
    for (int i = 0; i < 5000; ++i) Text += Line;
    return Text;
  };
  struct TCase {
    const char* Name;
    // Stream 30 saves, 12 is the page's content, 31 restores and 32 is the full marked stream.
    // Without 32 the q and Q could be any writer's and the page is wrapped again; without 30 the Q
    // does not belong to a wrap.
    std::string Contents;
    std::string Expected;
  } Cases[] = {
      {"wrapped, marked stream full", "[30 0 R 12 0 R 31 0 R 32 0 R]", "[ 30 0 R 12 0 R 31 0 R 32 0 R N ]"},
      {"saves and restores of another writer", "[30 0 R 12 0 R 31 0 R]", "[ q 30 0 R 12 0 R 31 0 R Q N ]"},
      {"a restore with no save before", "[12 0 R 31 0 R 32 0 R]", "[ q 12 0 R 31 0 R 32 0 R Q N ]"},
      // More saves or restores than the renderer keeps: the saves of a wrap cannot hold the content.
      {"more restores than the engine writes", "[30 0 R 12 0 R 33 0 R 32 0 R]", "[ Do N ]"},
      {"more saves than the engine writes", "[34 0 R 12 0 R 31 0 R 32 0 R]", "[ Do N ]"},
  };
  for (const TCase& C : Cases) {
    TLoaded L({{1, kCatalog},
               {2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"},
               {10, Page(2, "/Contents " + C.Contents)},
               {12, doctest::StreamBody("1 0 0 1 450 79 cm")},
               {30, doctest::StreamBody("q")},
               {31, doctest::StreamBody("Q")},
               {32, Full},
               {33, doctest::StreamBody(Lines("Q\n"))},
               {34, doctest::StreamBody(Lines("q\n"))}});
    TPDFPageTree& T = L.Tree();
    const int32_t Before = L.Doc.IndObjs.back()->ObjectNumber;
    T.Painter->DrawLine(1, 2, 3, 4);
    // Selecting the page again makes the tree read its Contents anew. It has to recognise the wrap
    // it has just written, and the second line has to join the first in the same stream.
    T.SelectPage(1);
    T.Painter->DrawLine(5, 6, 7, 8);
    EXPECT_EQ(NamedContents(L, Before), C.Expected) << C.Name;
    const std::string Drawn = T.ContentStreams.back()->Data;
    EXPECT_NE(Drawn.find("1 2 m"), std::string::npos) << C.Name;
    EXPECT_NE(Drawn.find("5 6 m"), std::string::npos) << C.Name;
  }
}

// Each operator is followed by a blank, so the text can be joined to more content without two
// tokens running together.
std::string Times(const std::string& Op, int32_t N) {
  std::string Text;
  for (int32_t i = 0; i < N; ++i) Text += Op + " ";
  return Text;
}

// Content the saves of a wrap cannot hold goes into a form the page draws: content that restores
// more than the renderer keeps saved, or that wrapped would nest deeper than that, or that leaves a
// string, dictionary, array or inline image open to take in what follows. A form's content is read
// on its own, so whatever it does ends with it.
TEST(PageTreeContents, ContentTheSavesCannotHoldGoesIntoAForm) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Streams;
    bool Form;
    // At 8, seven restores need 1 + 7 = 8 saves, which fits; eight would need 9. Seven saves
    // inside the wrap reach 8, eight reach 9. Four restores and then eight saves need 5 saves in
    // front, fall to 1 and climb to 9, although without the wrap they would end at no more than 8.
    int32_t Depth;  // the saves the renderer keeps
  } Cases[] = {
      {"restores the renderer keeps saved, less one", {Times("Q", 7) + "1 0 0 1 5 5 cm"}, false, 8},
      {"restores as many as it keeps", {Times("Q", 8) + "1 0 0 1 5 5 cm"}, true, 8},
      {"saves it keeps, less one", {Times("q", 7) + Times("Q", 7)}, false, 8},
      {"saves as many as it keeps", {Times("q", 8) + Times("Q", 8)}, true, 8},
      {"restores, then saves that the wrap lifts past it", {Times("Q", 4), Times("q", 4) + "q q q q"}, true, 8},
      {"restores past the default depth", {Times("Q", 4096) + "1 0 0 1 450 79 cm"}, true, 4096},
      {"restores within it", {Times("Q", 4095) + "1 0 0 1 450 79 cm"}, false, 4096},
      {"a string left open", {"0 0 m (a"}, true, 8},
      {"a string closed in the next stream", {"0 0 m (a", "b) Tj"}, false, 8},
      {"a dictionary left open", {"/P << /A 1"}, true, 8},
      {"a hex string left open", {"<41"}, true, 8},
      {"an array left open", {"[1 2"}, true, 8},
      {"an inline image without its end", {"BI /W 1 /H 1 ID x"}, true, 8},
      {"an inline image without its data", {"BI /W 1 /H 1"}, true, 8},
      {"a comment at the end", {"0 0 m % (the end"}, false, 8},
  };
  for (const TCase& C : Cases) {
    TScopedEngineLimits Limits;
    // Set before the file is loaded and drawn on, so that the whole case runs with the same depth.
    EngineLimits().MaxGraphicsStateDepth = C.Depth;
    std::vector<std::pair<int32_t, std::string>> Objects = {
        {1, kCatalog}, {2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"}, {40, "<< /ProcSet [/PDF] >>"}};
    // The two outcomes a case can have: Wrapped is the Contents expected around the untouched
    // streams, Joined the text expected inside the form. In Joined a blank follows each stream, so
    // the last token of one cannot merge with the first of the next.
    std::string Refs, Wrapped = "[ q", Joined;
    for (size_t i = 0; i < C.Streams.size(); ++i) {
      Objects.push_back({int32_t(20 + i), doctest::StreamBody(C.Streams[i])});
      Refs += std::to_string(20 + i) + " 0 R ";
      Wrapped += " " + std::to_string(20 + i) + " 0 R";
      Joined += C.Streams[i] + " ";
    }
    Objects.push_back({10, Page(2, "/MediaBox [0 0 200 100] /Resources 40 0 R /Contents [" + Refs + "]")});
    TLoaded L(Objects);
    TPDFPageTree& T = L.Tree();
    // Object 40 is the highest number in these files, so anything above it was made by drawing.
    const int32_t Before = 40;
    T.Painter->DrawLine(1, 2, 3, 4);
    // Moving the content into a form is no refusal: the line is drawn in either case and stands in
    // the last stream.
    EXPECT_TRUE(T.DrawingRefused.empty()) << C.Name;
    EXPECT_EQ(T.ContentStreams.back()->Data, T.Painter->GetContent()) << C.Name;
    if (!C.Form) {
      EXPECT_EQ(NamedContents(L, Before), Wrapped + " Q N ]") << C.Name;
      continue;
    }
    ASSERT_EQ(NamedContents(L, Before), "[ Do N ]") << C.Name;
    const std::string Draw = T.ContentStreams[0]->Data;
    // The stream is a slash, the form's name and then a blank, Do and a line break. The name
    // therefore starts at 1 and is five characters shorter than the whole, as the next look-up
    // takes it.
    ASSERT_EQ(Draw.substr(Draw.size() - 4), " Do\n") << C.Name;
    TPDFDictionary* XObjects = T.GetResources()->GetValue("XObject", true)->AsDictionary();
    ASSERT_NE(XObjects, nullptr) << C.Name;
    TPDFObject* Named = XObjects->GetValue(Draw.substr(1, Draw.size() - 5), true);
    ASSERT_TRUE(Named != nullptr && Named->IsStream()) << C.Name;
    TPDFStream* Form = Named->AsStream();
    EXPECT_EQ(Form->Dict->GetTextValue("Subtype"), "Form") << C.Name;
    // The form covers the page's MediaBox, so nothing of the content is cut off, and it names the
    // same Resources reference, so that the names in the content still mean the same things.
    EXPECT_EQ(Form->Dict->GetValue("BBox")->WriteToString(), "[ 0 0 200 100 ]") << C.Name;
    EXPECT_EQ(Form->Dict->GetValue("Resources")->WriteToString(), "40 0 R") << C.Name;
    std::string Held;
    Form->GetDecodedData(Held);
    // The content moves over unchanged, open string or missing end included; the form's end is
    // what stops it.
    EXPECT_EQ(Held, Joined) << C.Name;
  }
}

// Content longer than the engine reads of a page's content cannot be checked: drawing on the page
// goes nowhere, the page stays as it was, and the page tree says why. Each stream named counts as
// often as it is named, its raw data too.
TEST(PageTreeContents, ContentPastTheContentLimitIsNotDrawnOn) {
  std::string Again, Damaged;
  // Named 200 times, the 11 bytes of stream 20 make 2200, and the 100 raw bytes of stream 21 make
  // 20000. Each goes past a limit of 1000, though the file itself is short.
  for (int32_t i = 0; i < 200; ++i) Again += "20 0 R ", Damaged += "21 0 R ";
  struct TCase {
    const char* Name;
    std::string Contents;
    bool Drawn;
  } Cases[] = {
      {"a stream within the limit", "[22 0 R]", true},
      {"a stream past it", "23 0 R", false},
      {"a compressed stream decoding past it", "[24 0 R]", false},
      {"a short stream named again and again", "[" + Again + "]", false},
      {"data decoding to nothing, named again and again", "[" + Damaged + "]", false},
  };
  for (const TCase& C : Cases) {
    TScopedEngineLimits Limits;
    EngineLimits().MaxContentStreamSize = 1000;
    // Streams 22 and 23 lie on either side of the edge: 999 bytes can be drawn on, 1000 cannot.
    // Stream 24 is short in the file and 5000 bytes when decoded, so its length as written says
    // nothing.
    TLoaded L({{1, kCatalog},
               {2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"},
               {10, Page(2, "/Contents " + C.Contents)},
               {20, doctest::StreamBody("0 0 m 1 1 l")},
               {21, doctest::StreamBody(std::string(100, 'x'), "/Filter /FlateDecode")},
               {22, doctest::StreamBody(std::string(998, ' ') + "S")},
               {23, doctest::StreamBody(std::string(999, ' ') + "S")},
               {24, doctest::StreamBody(pdfbase::FlateCompress(std::string(5000, ' ')), "/Filter /FlateDecode")}});
    TPDFPageTree& T = L.Tree();
    // The page's text and the number of objects before drawing, to show that a refused drawing
    // leaves no trace, not even an empty stream or a wrap.
    const std::string Page = T.PageDict->WriteToString();
    const size_t Objects = L.Doc.IndObjs.size();
    T.Painter->DrawLine(1, 2, 3, 4);
    if (C.Drawn) {
      EXPECT_TRUE(T.DrawingRefused.empty()) << C.Name;
      EXPECT_NE(T.PageDict->WriteToString(), Page) << C.Name;
      continue;
    }
    EXPECT_EQ(T.DrawingRefused,
              "page 1: its content is longer than the 1000 bytes the engine reads of a page's content; nothing is "
              "drawn on it")
        << C.Name;
    EXPECT_TRUE(L.Doc.Diagnostics.Has(TPDFDiagnosticKind::LimitSkipped)) << C.Name;
    // A second try after the refusal must change nothing either.
    T.Painter->DrawLine(5, 6, 7, 8);
    EXPECT_EQ(T.PageDict->WriteToString(), Page) << C.Name;
    EXPECT_EQ(L.Doc.IndObjs.size(), Objects) << C.Name;
    T.SelectPage(1);
    // The reason belongs to the drawing that was refused; selecting the page clears it, even when
    // it is the same page.
    EXPECT_TRUE(T.DrawingRefused.empty()) << C.Name;
  }
}

// Pages, forms and arrays that share what a page's Contents names: drawing on page 1 gives it an
// array of its own and changes nothing page 2 or a form reads, in the document and in its save.
TEST(PageTreeContents, DrawingStaysOnThePageItIsMadeOn) {
  const std::string Kids = "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 >>";
  const std::string Form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10]";
  struct TCase {
    const char* Name;
    std::vector<std::pair<int32_t, std::string>> Objects;
    // Arrays, streams and nodes that something besides page 1 reads. In the last case that
    // includes the marked stream 22: it is small and would be continued, but page 2 shows it as
    // well.
    std::vector<int32_t> Shared;  // objects that must stay as they are
  } Cases[] = {
      {"one array for two pages",
       {{2, Kids}, {10, Page(2, "/Contents 13 0 R")}, {11, Page(2, "/Contents 13 0 R")}, {13, "[12 0 R]"}},
       {12, 13}},
      {"an array for pages of two parents",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R] /Count 1 >>"},
        {4, "<< /Type /Pages /Parent 2 0 R /Kids [11 0 R] /Count 1 >>"},
        {10, Page(3, "/Contents 13 0 R")},
        {11, Page(4, "/Contents 13 0 R")},
        {13, "[12 0 R]"}},
       {3, 4, 12, 13}},
      {"an array a form names too",
       {{2, Kids},
        {10, Page(2, "/Contents 13 0 R")},
        {11, Page(2, "/Contents 15 0 R /Resources << /XObject << /Fm 14 0 R >> >>")},
        {13, "[12 0 R]"},
        {14, doctest::StreamBody("0 0 m", Form + " /PieceInfo << /Q << /Private 13 0 R >> >>")},
        {15, doctest::StreamBody("/Fm Do")}},
       {12, 13, 14, 15}},
      {"a content stream a form draws too",
       {{2, Kids},
        {10, Page(2, "/Contents [12 0 R]")},
        {11, Page(2, "/Contents 15 0 R /Resources << /XObject << /Fm 12 0 R >> >>")},
        {12, doctest::StreamBody("Q 1 0 0 1 5 5 cm", Form)},
        {15, doctest::StreamBody("/Fm Do")}},
       {12, 15}},
      {"one stream twice in an array",
       {{2, Kids}, {10, Page(2, "/Contents [12 0 R 12 0 R]")}, {11, Page(2, "/Contents 12 0 R")}},
       {12}},
      {"a page that inherits nothing",
       {{2, Kids}, {10, "<< /Type /Page /Contents 13 0 R >>"}, {11, Page(2, "/Contents 13 0 R")}, {13, "[12 0 R]"}},
       {12, 13}},
      {"an array drawn on for both pages before",
       {{2, Kids},
        {10, Page(2, "/Contents 13 0 R")},
        {11, Page(2, "/Contents 13 0 R")},
        {13, "[20 0 R 12 0 R 21 0 R 22 0 R]"},
        {20, doctest::StreamBody("q")},
        {21, doctest::StreamBody("\nQ\n")},
        {22, doctest::StreamBody("0 0 m 5 5 l S", "/LC /iSVP")}},
       {12, 13, 20, 21, 22}},
  };
  // Reads a page's content by its page number in whichever document it is given, so that the
  // loaded document and its saved copy are compared by the same means.
  const auto ContentOf = [](TPDFDocument& Doc, int32_t N) {
    std::string Text;
    for (TPDFStream* S : TPDFPageTree::GetContentStreams(Doc.PageTree->FindPage(N))) {
      std::string Data;
      S->GetDecodedData(Data);
      Text += Data + " ";
    }
    return Text;
  };
  for (const TCase& C : Cases) {
    std::vector<std::pair<int32_t, std::string>> Objects = {{1, kCatalog}};
    Objects.insert(Objects.end(), C.Objects.begin(), C.Objects.end());
    // Most cases share one content stream, which starts with a restore too many and so needs the
    // wrap. The case that makes object 12 a form brings its own, and two objects of one number
    // would not do.
    if (std::none_of(Objects.begin(), Objects.end(), [](const auto& O) { return O.first == 12; }))
      Objects.push_back({12, doctest::StreamBody("Q 1 0 0 1 5 5 cm 0 0 1 rg 0 0 5 5 re f")});
    TLoaded L(Objects);
    std::map<int32_t, std::string> Kept;
    for (int32_t n : C.Shared) Kept[n] = L.Doc.FindIndObj(n)->GetObject()->WriteToString();
    // Page 2 is read before anything is drawn: its dictionary to compare in the document, its
    // content to compare in the saved file.
    const std::string Second = L.Tree().FindPage(2)->WriteToString(), SecondContent = ContentOf(L.Doc, 2);
    L.Tree().SelectPage(1);
    L.Tree().Painter->DrawLine(1, 2, 3, 4);
    // Asked without following a reference: page 1 must hold an array of its own. Had it kept the
    // reference to 13, its new entries would appear on page 2 too.
    EXPECT_TRUE(L.Tree().PageDict->GetValue("Contents", false)->IsArray()) << C.Name;
    for (const auto& [n, Text] : Kept)
      EXPECT_EQ(L.Doc.FindIndObj(n)->GetObject()->WriteToString(), Text) << C.Name << ", object " << n;
    EXPECT_EQ(L.Tree().FindPage(2)->WriteToString(), Second) << C.Name;
    const std::string Saved = L.Doc.SaveToString();
    EXPECT_EQ(qmtest::QpdfComplaint(Saved), "") << C.Name;
    // The saved file is loaded afresh, so a change that just the writing brings about is caught as
    // well. The line must be in page 1's content and not in page 2's.
    TPDFDocument Again;
    ASSERT_EQ(doctest::LoadBytes(Again, Saved), TPDFDocument::LoadOK) << C.Name;
    EXPECT_EQ(ContentOf(Again, 2), SecondContent) << C.Name;
    const std::string First = ContentOf(Again, 1);
    EXPECT_NE(First.find("1 2 m"), std::string::npos) << C.Name;
    EXPECT_EQ(ContentOf(Again, 2).find("1 2 m"), std::string::npos) << C.Name;
  }
}

TEST(PageTreeContents, BrokenEntriesBecomeEmptyStreamsAndDirectStreamsAreNotDrawnOn) {
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 >>"},
             {10, Page(2, "/Contents [77 0 R null 12 0 R]")},
             {11, Page(2, "/Contents 5")},
             {12, doctest::StreamBody("0 0 m")}});
  TPDFPageTree& T = L.Tree();
  // Of the three entries, one missing, one null and one a stream, just the last counts while
  // nothing is drawn.
  EXPECT_EQ(T.ContentStreams.size(), 1u);
  T.Painter->DrawLine(0, 0, 1, 1);
  // One save, the three entries, one restore and the marked stream make 6. The two broken entries
  // now refer to empty streams, so that each item can be resolved to a stream, as the loop below
  // checks.
  EXPECT_EQ(T.ContentStreams.size(), 6u);  // wrapped in a save and a restore
  TPDFArray* Contents = T.PageDict->GetValue("Contents")->AsArray();
  for (int32_t i = 0; i < Contents->GetCount(); ++i) {
    TPDFObject* Item = Contents->GetItem(i);
    ASSERT_TRUE(Item->IsIndRef());
    EXPECT_TRUE(Item->AsIndRef()->Resolve()->IsStream());
  }
  EXPECT_TRUE(T.TakesDrawing());
  T.SelectPage(2);
  // Contents is the number 5, which the page may not lose without a word, so the painter is not
  // attached and drawing creates no object.
  EXPECT_FALSE(T.PainterReady);
  const size_t Before = L.Doc.IndObjs.size();
  T.Painter->DrawLine(0, 0, 1, 1);
  EXPECT_EQ(L.Doc.IndObjs.size(), Before);
  // The page says why, until another page is selected.
  EXPECT_FALSE(T.TakesDrawing());
  // Asked a second time on purpose: asking must not use up the refusal.
  EXPECT_FALSE(T.TakesDrawing());
  EXPECT_EQ(T.DrawingRefused,
            "page 2: its Contents is a number, not a content stream's reference or an array of them; nothing is drawn "
            "on it");
  T.SelectPage(1);
  EXPECT_TRUE(T.TakesDrawing());
}

TEST(PageTreeContents, SelectionEventAndAnnotationList) {
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 >>"},
             {10, Page(2, "/Annots [12 0 R]")},
             {11, Page(2, "/Annots 13 0 R")},
             {12, "<< /Type /Annot /Subtype /Text /Rect [1 2 3 4] >>"},
             {13, "[12 0 R 12 0 R]"}});
  TPDFPageTree& T = L.Tree();
  std::vector<int32_t> Seen;
  // Set after loading, so the selection of page 1 that the load makes is not among those seen.
  T.OnSelectPage = [&](TPDFDictionary* P) { Seen.push_back(P != nullptr ? P->ObjectNumber : 0); };
  EXPECT_EQ(T.Annots.GetCount(), 1);
  T.SelectPage(2);
  // The list is read through the reference to 13 and counts entries, so the same annotation named
  // twice makes 2.
  EXPECT_EQ(T.Annots.GetCount(), 2);
  T.SelectPage(3);  // out of range: the selected page again
  EXPECT_EQ(T.SelectedPage, 2);
  // The number 3 is out of range, yet the event comes again with page 2's object 11: a caller
  // hears of each SelectPage and not just of changes.
  EXPECT_EQ(Seen, (std::vector<int32_t>{11, 11}));
}

// ================================================================================ resources

TEST(PageTreeResources, OwnInheritedOrNew) {
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [10 0 R 3 0 R] /Count 3 /Resources << /Font << >> >> >>"},
             {3, "<< /Type /Pages /Parent 2 0 R /Kids [11 0 R 12 0 R] /Count 2 /Resources 5 0 R >>"},
             {5, "<< /XObject << >> >>"},
             {10, Page(2, "/Resources 6 0 R")},
             {6, "<< /ProcSet [/PDF] >>"},
             {11, Page(3)},
             {12, Page(3, "/Resources 7")}});
  TPDFPageTree& T = L.Tree();
  // Page 1 has its own entry, and that it lacks a Font does not matter: the nearest dictionary is
  // taken whole and not merged with the root's.
  EXPECT_EQ(T.GetResources()->ObjectNumber, 6);
  T.SelectPage(2);
  EXPECT_EQ(T.GetResources()->ObjectNumber, 5) << "the direct parent's";
  T.SelectPage(3);
  TPDFDictionary* Fresh = T.GetResources();
  ASSERT_NE(Fresh, nullptr);
  EXPECT_EQ(Fresh->GetCount(), 0);
  // The number 7 is no dictionary. It is replaced on the page by a new, empty one, and node 3's is
  // not used in its place.
  EXPECT_EQ(T.PageDict->GetValue("Resources"), Fresh);
}

TEST(PageTreeResources, RegistrationGoesToResourcesInheritedFromFurtherUp) {
  // Page 10 inherits its resources from the root, two levels up: registering there keeps them in
  // reach of its content, where a new dictionary on the page would hide them.
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 5 0 R >>"},
             {3, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R] /Count 1 >>"},
             {5, "<< /Font << /F1 6 0 R >> >>"},
             {10, Page(3)}});
  TPDFPageTree& T = L.Tree();
  // Object 20 is not in the file; registering just writes the reference and does not follow it.
  T.AddExtGStateResource("GS", L.Doc.Arena->NewIndRef(20, 0));
  EXPECT_EQ(T.PageDict->GetValue("Resources"), nullptr);
  EXPECT_EQ(L.Doc.FindIndObj(5)->GetObject()->WriteToString(),
            "<<\n/Font <<\n/F1 6 0 R\n>>\n/ExtGState <<\n/GS 20 0 R\n>>\n>>\n");
}

TEST(PageTreeResources, RegistrationKeepsDirectEntriesAndReplacesOtherReferences) {
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"},
             {10, Page(2,
                       "/Resources << /ExtGState << /Same 20 0 R /Other 21 0 R /Direct << /ca 1 >> >> "
                       "/Pattern 5 >>")}});
  TPDFPageTree& T = L.Tree();
  TPDFIndRef* Ref = L.Doc.Arena->NewIndRef(20, 0);
  // Same already names 20 and stays, Other changes from 21 to 20, Direct keeps its dictionary and
  // New is appended. The order of the entries does not change.
  for (const char* Name : {"Same", "Other", "Direct", "New"}) T.AddExtGStateResource(Name, Ref);
  TPDFDictionary* States = T.GetResources()->GetValue("ExtGState")->AsDictionary();
  EXPECT_EQ(States->WriteToString(), "<<\n/Same 20 0 R\n/Other 20 0 R\n/Direct <<\n/ca 1\n>>\n/New 20 0 R\n>>\n");
  T.AddPatternResource("P1", Ref);
  // The Pattern entry was the number 5, which can hold no names, so a dictionary takes its place.
  EXPECT_EQ(T.GetResources()->GetValue("Pattern")->WriteToString(), "<<\n/P1 20 0 R\n>>\n");
  // With a dictionary given, the entry goes there and the page's resources are not touched; the
  // missing ExtGState category is made on the way.
  TPDFDictionary* Elsewhere = L.Doc.Arena->NewDictionary();
  T.AddExtGStateResource("GS", Ref, Elsewhere);
  EXPECT_EQ(Elsewhere->WriteToString(), "<<\n/ExtGState <<\n/GS 20 0 R\n>>\n>>\n");
}

// ============================================================================== annotations

TEST(PageTreeNotes, NoteAndPopupJoinTheAnnotations) {
  TLoaded L(
      {{1, kCatalog}, {2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"}, {10, Page(2, "/MediaBox [0 0 600 800]")}});
  TPDFPageTree& T = L.Tree();
  // Icons of 100 and more carry no modification date.
  struct TCase {
    int32_t Icon;
    const char* Name;
    double Width, Height;
  } Cases[] = {{0, "Note", 20, 24},      {1, "Comment", 22, 24}, {2, "Help", 22, 24},
               {103, "Insert", 14, 14},  {104, "Key", 26, 16},   {5, "NewParagraph", 22, 24},
               {6, "Paragraph", 22, 24}, {9, "Note", 20, 24},    {-1, "Note", 20, 24}};
  int32_t Index = 0;
  for (const TCase& C : Cases) {
    const bool Dated = C.Icon < 100;
    T.AddNoteAnnotation(C.Icon, u"Reviewer \u00e9", 100, 700, 150, 650, 200, 100, u"Text \u03a9", 1, 0.5, 0, true);
    // Each call appends two entries, the note at Index and its popup right after it, which is why
    // Index moves on by 2.
    ASSERT_EQ(T.Annots.GetCount(), Index + 2);
    T.Annots.LoadAnnotation(Index);
    EXPECT_EQ(T.Annots.GetTextProperty(annSubtype), u"Text");
    EXPECT_EQ(T.Annots.GetTextProperty(annTitle), u"Reviewer \u00e9");
    EXPECT_EQ(T.Annots.GetTextProperty(annContents), u"Text \u03a9");
    EXPECT_EQ(T.Annots.GetNumberProperty(annLeft), 100);
    // The first pair of numbers is the note's left and top. Its size is not among the arguments
    // but comes from the icon.
    EXPECT_EQ(T.Annots.GetNumberProperty(annTop), 700);
    EXPECT_EQ(T.Annots.GetNumberProperty(annWidth), C.Width) << C.Icon;
    EXPECT_EQ(T.Annots.GetNumberProperty(annHeight), C.Height) << C.Icon;
    EXPECT_EQ(T.Annots.GetIntegerProperty(annFlags), 28);
    EXPECT_EQ(T.Annots.GetNumberProperty(annGreen), 0.5);
    EXPECT_EQ(T.Annots.GetTextProperty(annModified).empty(), !Dated) << C.Icon;
    TPDFDictionary* Note = T.Annots.Annots->GetItem(Index)->AsIndRef()->Resolve()->AsDictionary();
    EXPECT_EQ(Note->GetValue("Name")->AsName()->Text, C.Name);
    TPDFDictionary* Popup = Note->GetValue("Popup", true)->AsDictionary();
    ASSERT_NE(Popup, nullptr);
    // Note and popup name each other, so the test follows Popup from the note and Parent back
    // again.
    EXPECT_EQ(Popup->GetValue("Parent")->AsIndRef()->RefNumber, Note->ObjectNumber);
    // The popup is given by its left and top, 150 and 650, and its size, 200 by 100. The right
    // edge is 150 + 200 = 350 and the bottom 650 - 100 = 550, as y grows upwards.
    EXPECT_EQ(Popup->GetValue("Rect")->WriteToString(), "[ 150 550 350 650 ]");
    EXPECT_EQ(Popup->GetValue("Open")->WriteToString(), "true");
    EXPECT_EQ(Popup->GetValue("F")->AsNumeric()->Value, 25);
    T.Annots.LoadAnnotation(Index + 1);
    EXPECT_EQ(T.Annots.GetTextProperty(annSubtype), u"Popup");
    Index += 2;
  }
}

TEST(PageTreeNotes, ExistingAnnotationsAreKept) {
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"},
             {10, Page(2, "/Annots 11 0 R")},
             {11, "[12 0 R]"},
             {12, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"}});
  TPDFPageTree& T = L.Tree();
  T.AddNoteAnnotation(0, u"", 1, 1, 1, 1, 1, 1, u"", 0, 0, 0, false);
  TPDFArray* List = L.Doc.FindIndObj(11)->GetObject()->AsArray();
  // The link that was there and the two new entries. They went into array 11, which the page
  // refers to, and not into a new array on the page.
  EXPECT_EQ(List->GetCount(), 3);
  EXPECT_EQ(T.Annots.Annots, List);
}

// ======================================================================== read-only access

// Everything the read-only accessors give for every page of a tree, as one text; a document saved
// before and after it must be the same bytes.
std::string ReadEveryPage(TPDFPageTree& T) {
  std::ostringstream Out;
  const int32_t Count = T.GetPageCount();
  // Goes one below the first page and one past the last, so the answers for numbers out of range
  // become part of the text too.
  for (int32_t n = 0; n <= Count + 1; ++n) {
    TPDFIndRef* Ref = nullptr;
    TPDFDictionary* Page = T.FindPageReadOnly(n, &Ref);
    Out << n << ": " << (Page != nullptr ? Page->ObjectNumber : -1) << " ref " << (Ref != nullptr ? Ref->RefNumber : 0);
    if (Page == nullptr) {
      Out << "\n";
      continue;
    }
    TPDFDictionary* Resources = TPDFPageTree::GetInheritedResources(Page);
    // A direct dictionary has no object number and shows as 0, no dictionary at all as -1; the
    // expected lines tell the two apart.
    Out << " res " << (Resources != nullptr ? Resources->ObjectNumber : -1);
    Out << " rot " << TPDFPageTree::GetNormalisedRotation(Page);
    for (const char* Box : {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"}) {
      const TPDFPageRect R = T.GetPageBoxRect(Page, Box);
      Out << " " << Box << " " << R.Left << " " << R.Bottom << " " << R.Right << " " << R.Top;
    }
    Out << " contents";
    for (TPDFStream* S : TPDFPageTree::GetContentStreams(Page)) Out << " " << S->ObjectNumber;
    Out << "\n";
  }
  return Out.str();
}

// Reads every page of Doc and expects its save unchanged; returns what was read.
std::string ReadAndCompareSaves(TPDFDocument& Doc, const std::string& Name) {
  // Saved twice before anything is read: if two saves of an untouched document differed, a
  // difference after reading would prove nothing about the reading.
  const std::string First = Doc.SaveToString();
  const std::string Before = Doc.SaveToString();
  EXPECT_EQ(First, Before) << Name << ": saving twice differs, the comparison below means nothing";
  const size_t Objects = Doc.IndObjs.size();
  const std::string Read = ReadEveryPage(*Doc.PageTree);
  EXPECT_EQ(ReadEveryPage(*Doc.PageTree), Read) << Name << ": a second reading differs";
  EXPECT_EQ(Doc.IndObjs.size(), Objects) << Name;
  // Compares inside EXPECT_TRUE, so that a failure prints the message and not two whole files.
  EXPECT_TRUE(Doc.SaveToString() == Before) << Name << ": reading changed the document";
  return Read;
}

// In the first tree page 1 passes over node 4, whose Resources is a number, and finds the root's
// in object 5. Page 2 lists a null, a missing object and a number among its Contents and is left
// with streams 20 and 21. Page 3 names no Parent: it gets the root's MediaBox but no resources.
TEST(PageTreeReadOnly, TrickyTreesReadAsExpectedAndStayUnchanged) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<int32_t, std::string>> Objects;
    // Rotations come out as 0, 90, 180 or 270: 450 gives 90, -90 gives 270 and -540 gives 180,
    // while 45, 90.5 and a number too large give 0. A Rotate that is a name is passed over for the
    // root's here, unlike in GetPageRotation.
    std::map<int32_t, std::string> Expected;  // page number -> its line of ReadEveryPage
  } Cases[] = {
      {"resources two levels up, a page without any, direct pages",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R 12 0 R] /Count 3 /Resources 5 0 R /MediaBox [0 0 400 500] >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 2 >>"},
        {4, "<< /Type /Pages /Parent 3 0 R /Kids [10 0 R 11 0 R] /Count 2 /Resources 7 >>"},
        {5, "<< /Font << >> >>"},
        {10, Page(4, "/Contents 20 0 R")},
        {11, Page(4, "/Resources << >> /Contents [20 0 R null 99 0 R 6 0 R 21 0 R]")},
        {12, "<< /Type /Page /Contents 22 0 R >>"},
        {6, "42"},
        {20, doctest::StreamBody("0 0 m")},
        {21, doctest::StreamBody("1 1 m")},
        {22, "[21 0 R 20 0 R]"}},
       {{1,
         "1: 10 ref 10 res 5 rot 0 MediaBox 0 0 400 500 CropBox 0 0 400 500 BleedBox 0 0 400 500 TrimBox 0 0 "
         "400 500 ArtBox 0 0 400 500 contents 20"},
        {2,
         "2: 11 ref 11 res 0 rot 0 MediaBox 0 0 400 500 CropBox 0 0 400 500 BleedBox 0 0 400 500 TrimBox 0 0 "
         "400 500 ArtBox 0 0 400 500 contents 20 21"},
        {3,
         "3: 12 ref 12 res -1 rot 0 MediaBox 0 0 400 500 CropBox 0 0 400 500 BleedBox 0 0 400 500 TrimBox 0 0 "
         "400 500 ArtBox 0 0 400 500 contents 21 20"}}},
      {"dangling kids past the selected page",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [10 0 R 3 0 R] /Count 4 >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids [98 0 R 11 0 R 97 0 R] /Count 3 >>"},
        {10, Page(2)},
        {11, Page(3)}},
       {{2,
         "2: 11 ref 11 res -1 rot 0 MediaBox 0 0 612 792 CropBox 0 0 612 792 BleedBox 0 0 612 "
         "792 TrimBox 0 0 612 792 ArtBox 0 0 612 792 contents"},
        {3, "3: -1 ref 0"}}},
      {"parent loops and kids loops",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [10 0 R 3 0 R] /Count 3 /Rotate 90 >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 2 >>"},
        {10, "<< /Type /Page /Parent 4 0 R >>"},
        {4, "<< /Type /Pages /Parent 10 0 R /Kids [10 0 R] /Count 1 /Rotate 180 >>"}},
       {{1,
         "1: 10 ref 10 res -1 rot 180 MediaBox 0 0 612 792 CropBox 0 0 612 792 BleedBox 0 0 612 792 TrimBox 0 0 "
         "612 792 ArtBox 0 0 612 792 contents"},
        {2, "2: -1 ref 0"},  // the counts claim three pages; the tree holds one
        {3, ""}}},
      {"rotations",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R] /Count 7 /Rotate -90 >>"},
        {10, Page(2, "/Rotate 450")},
        {11, Page(2)},
        {12, Page(2, "/Rotate 45")},
        {13, Page(2, "/Rotate 90.5")},
        {14, Page(2, "/Rotate /Ninety")},
        {15, Page(2, "/Rotate 5 0 R")},
        {16, Page(2, "/Rotate 1000000000000000000000")},
        {5, "-540"}},
       {{1,
         "1: 10 ref 10 res -1 rot 90 MediaBox 0 0 612 792 CropBox 0 0 612 792 BleedBox 0 0 612 792 TrimBox 0 0 "
         "612 792 ArtBox 0 0 612 792 contents"},
        {2,
         "2: 11 ref 11 res -1 rot 270 MediaBox 0 0 612 792 CropBox 0 0 612 792 BleedBox 0 0 612 792 TrimBox 0 0 "
         "612 792 ArtBox 0 0 612 792 contents"},
        {3,
         "3: 12 ref 12 res -1 rot 0 MediaBox 0 0 612 792 CropBox 0 0 612 792 BleedBox 0 0 612 792 TrimBox 0 0 "
         "612 792 ArtBox 0 0 612 792 contents"},
        {4,
         "4: 13 ref 13 res -1 rot 0 MediaBox 0 0 612 792 CropBox 0 0 612 792 BleedBox 0 0 612 792 TrimBox 0 0 "
         "612 792 ArtBox 0 0 612 792 contents"},
        {5,
         "5: 14 ref 14 res -1 rot 270 MediaBox 0 0 612 792 CropBox 0 0 612 792 BleedBox 0 0 612 792 TrimBox 0 0 "
         "612 792 ArtBox 0 0 612 792 contents"},
        {6,
         "6: 15 ref 15 res -1 rot 180 MediaBox 0 0 612 792 CropBox 0 0 612 792 BleedBox 0 0 612 792 TrimBox 0 0 "
         "612 792 ArtBox 0 0 612 792 contents"},
        {7,
         "7: 16 ref 16 res -1 rot 0 MediaBox 0 0 612 792 CropBox 0 0 612 792 BleedBox 0 0 612 792 TrimBox 0 0 "
         "612 792 ArtBox 0 0 612 792 contents"}}},
      {"boxes missing or malformed",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [10 0 R 3 0 R] /Count 4 /MediaBox [0 0 300 400] /CropBox [10 10 290 390] >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids [11 0 R 12 0 R 13 0 R] /Count 3 /MediaBox [0 0 100 /Foo] >>"},
        {10, Page(2, "/MediaBox [200 300 0 0] /TrimBox [50 50 250 350] /ArtBox [400 400 500 500]")},
        {11, Page(3, "/CropBox [-50 -50 7 0 R 8 0 R] /BleedBox [1 2 3]")},
        {12, Page(3, "/MediaBox [0 0 0 792] /CropBox 9 0 R")},
        {13, Page(3, "/MediaBox [0 0 null 5] /TrimBox [1 1 2 2]")},
        {7, "60"},
        {8, "500"},
        {9, "[5 5 50 50]"}},
       {{1,
         "1: 10 ref 10 res -1 rot 0 MediaBox 0 0 200 300 CropBox 10 10 200 300 BleedBox 10 10 200 300 TrimBox 50 "
         "50 200 300 ArtBox 10 10 200 300 contents"},
        {2,
         "2: 11 ref 11 res -1 rot 0 MediaBox 0 0 300 400 CropBox 0 0 60 400 BleedBox 0 0 60 400 TrimBox 0 0 60 400 "
         "ArtBox 0 0 60 400 contents"},
        {3,
         "3: 12 ref 12 res -1 rot 0 MediaBox 0 0 300 400 CropBox 5 5 50 50 BleedBox 5 5 50 50 TrimBox 5 5 50 50 "
         "ArtBox 5 5 50 50 contents"},
        {4,
         "4: 13 ref 13 res -1 rot 0 MediaBox 0 0 300 400 CropBox 10 10 290 390 BleedBox 10 10 290 390 TrimBox 1 1 "
         "2 2 ArtBox 10 10 290 390 contents"}}},
  };
  for (const TCase& C : Cases) {
    // Boxes are put in order and cut to the MediaBox: with a MediaBox of 200 by 300, the CropBox
    // [10 10 290 390] becomes 10 10 200 300. An ArtBox wholly outside it gives way to the CropBox,
    // and a MediaBox with a name, a null or no width to the next one above.
    TLoaded L(C.Objects);
    const std::string Read = ReadAndCompareSaves(L.Doc, C.Name);
    std::map<int32_t, std::string> Lines;
    std::istringstream In(Read);
    // Each line starts with its page number, and atoi stops at the colon after it.
    for (std::string Line; std::getline(In, Line);) Lines[std::atoi(Line.c_str())] = Line;
    // A page that was not read has no line, and asking the map for it gives an empty text. That is
    // what the loops case expects for page 3: its tree holds one page, so the reading ends at
    // number 2.
    for (const auto& [n, Line] : C.Expected) EXPECT_EQ(Lines[n], Line) << C.Name << ", page " << n;
  }
}

TEST(PageTreeReadOnly, TheSelectingLookUpNumbersPagesTheSameWay) {
  // Kids entries that name no object are no pages: the read-only and the selecting look-ups number
  // the two pages the same way, and selecting makes nothing.
  TLoaded L({{1, kCatalog},
             {2, "<< /Type /Pages /Kids [10 0 R 3 0 R] /Count 4 >>"},
             {3, "<< /Type /Pages /Parent 2 0 R /Kids [98 0 R 11 0 R 97 0 R] /Count 3 >>"},
             {10, Page(2)},
             {11, Page(3)}});
  TPDFPageTree& T = L.Tree();
  EXPECT_EQ(L.NumberOf(T.FindPageReadOnly(2)), 11);
  EXPECT_EQ(T.FindPageReadOnly(3), nullptr);
  EXPECT_EQ(T.SelectedPage, 1);
  // The root, not node 3, where page 2 was found a moment ago: a read-only look-up keeps its place
  // to itself.
  EXPECT_EQ(L.NumberOf(T.CurrentNode), 2) << "the look-up fields stay on the selected page";
  const size_t Objects = L.Doc.IndObjs.size();
  T.SelectPage(2);
  EXPECT_EQ(T.SelectedPage, 2);
  for (int32_t n = 1; n <= 2; ++n) {
    TPDFIndRef* Ref = nullptr;
    TPDFDictionary* Page = T.FindPageReadOnly(n, &Ref);
    ASSERT_NE(Page, nullptr) << n;
    // Both look-ups must give the same dictionary object, not just one with the same content, so
    // that a change made through one is seen through the other.
    EXPECT_EQ(Page, T.FindPage(n)) << n;
    ASSERT_NE(Ref, nullptr);
    EXPECT_EQ(Ref->RefNumber, Page->ObjectNumber);
  }
  EXPECT_EQ(L.Doc.IndObjs.size(), Objects) << "no page was made";
}

TEST(PageTreeReadOnly, LimitsAndEmptyTrees) {
  TScopedEngineLimits Keep;
  TLoaded L(ChainToPage(20, "/Rotate 90 /Resources << >>"));
  TPDFPageTree& T = L.Tree();
  TPDFDictionary* Page = T.FindPageReadOnly(1);
  ASSERT_NE(Page, nullptr);
  EXPECT_EQ(TPDFPageTree::GetNormalisedRotation(Page), 90);
  EXPECT_NE(TPDFPageTree::GetInheritedResources(Page), nullptr);
  // Page 20 is 18 steps below the root, so with a limit of 8 the same two questions no longer
  // reach the root's values.
  EngineLimits().MaxReferenceChain = 8;
  EXPECT_EQ(TPDFPageTree::GetNormalisedRotation(Page), 0);
  EXPECT_EQ(TPDFPageTree::GetInheritedResources(Page), nullptr);

  TPDFPageTree Empty(nullptr);
  EXPECT_EQ(Empty.FindPageReadOnly(1), nullptr);
  // The static readers take a null page and give their empty answers: a box without width,
  // rotation 0, no resources and no streams.
  EXPECT_EQ(Empty.GetPageBoxRect(nullptr, "CropBox").Width(), 0);
  EXPECT_EQ(TPDFPageTree::GetNormalisedRotation(nullptr), 0);
  EXPECT_EQ(TPDFPageTree::GetInheritedResources(nullptr), nullptr);
  EXPECT_TRUE(TPDFPageTree::GetContentStreams(nullptr).empty());
}

// Real files: reading every page changes nothing, and rotation and boxes agree with pdfinfo's.
TEST(PageTreeReadOnly, CorpusFilesReadLikePdfinfoAndStayUnchanged) {
  const auto Dir = qmtest::CorpusDir();
  if (Dir.empty()) QM_SKIP_CORPUS("no corpus PDFs");
  std::vector<std::filesystem::path> Files = qmtest::CorpusFiles("pdf/structure", ".pdf");
  // The damaged files are named one by one, as each has a fault in its page tree or its boxes that
  // the reading has to cope with.
  for (const char* Name : {"pdf/damaged/opf-T02-02_002_page-tree-kids-links-recursive.pdf",
                           "pdf/damaged/opf-T02-02_007_page-tree-wrong-count.pdf",
                           "pdf/damaged/opf-T02-03_008_page-object-mediabox-missing.pdf",
                           "pdf/damaged/pdfjs-Pages-tree-refs.pdf", "pdf/real/debian-gnu-standards.pdf"})
    Files.push_back(Dir / Name);
  // Damaged files, and these whose page tree pdfinfo finds no count in, are no reference where it
  // refuses them; every other file it must answer on.
  const std::set<std::string> Refused = {"pdfium-page_tree_empty_node.pdf", "pikepdf-cyclic-toc.pdf"};
  const bool Oracle = qmtest::HaveTool("pdfinfo");
  int32_t Compared = 0;
  for (const auto& File : Files) {
    if (!std::filesystem::exists(File)) continue;
    TPDFDocument Doc;
    if (doctest::LoadBytes(Doc, qmtest::ReadFile(File)) != TPDFDocument::LoadOK) continue;
    const std::string Name = File.filename().string();
    // Done for each file that loads, before pdfinfo comes into it, so that this half of the test
    // runs without the tool too.
    ReadAndCompareSaves(Doc, Name);
    TPDFPageTree& T = *Doc.PageTree;
    const int32_t Count = T.GetPageCount();
    if (!Oracle || Count == 0) continue;
    const auto Info = qmtest::RunCached({"pdfinfo", "-box", "-f", "1", "-l", std::to_string(Count), File.string()}, 60);
    const bool Damaged = File.parent_path().filename() == "damaged" || Refused.count(Name) != 0;
    // A damaged file is passed over when pdfinfo fails on it. For any other file a missing answer
    // is reported as a failure, so that a broken tool cannot quietly empty the comparison.
    if (Damaged ? Info.exitCode != 0 : !qmtest::OracleAnswered("pdfinfo", Info)) continue;
    // "Page    3 rot:  90" and "Page    3 CropBox:  x0 y0 x1 y1" lines.
    std::istringstream In(Info.out);
    for (std::string Line; std::getline(In, Line);) {
      int32_t N = 0;
      char What[16] = {};
      double V[4] = {};
      // A line for the rotation fills three values and one for a box six. Other lines of the
      // output do not get past the page number and the word after it. The width of 15 leaves room
      // for the terminator in What.
      const int Got =
          std::sscanf(Line.c_str(), "Page %d %15[A-Za-z]: %lf %lf %lf %lf", &N, What, &V[0], &V[1], &V[2], &V[3]);
      if (Got < 3 || N < 1 || N > Count) continue;
      TPDFDictionary* Page = T.FindPageReadOnly(N);
      if (Page == nullptr) continue;
      const std::string Key = What;
      if (Key == "rot") {
        // Taken modulo 360 so that both sides are in the same range.
        EXPECT_EQ(TPDFPageTree::GetNormalisedRotation(Page), static_cast<int32_t>(V[0]) % 360) << Name << " page " << N;
        ++Compared;
      } else if (Got == 6 && Key.size() > 3 && Key.compare(Key.size() - 3, 3, "Box") == 0) {
        const TPDFPageRect R = T.GetPageBoxRect(Page, Key);
        const double Ours[4] = {R.Left, R.Bottom, R.Right, R.Top};
        // The tool prints two decimals, so the edges can differ from ours by the rounding.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(Ours[i], V[i], 0.01) << Name << " page " << N << " " << Key << " " << i;
        ++Compared;
      }
    }
  }
  if (Oracle) {
    // Asked for only when the tool is there: without it nothing is compared, and with it a handful
    // of matches would mean that its output was not understood.
    EXPECT_GT(Compared, 100);
  }
}

}  // namespace
