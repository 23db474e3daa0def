// The walks of a page tree: the one that counts it (what it counts, which counts it finds untrue,
// which Kids elements it cuts, for trees held in one arena and resolved by number), and the one up a
// page's Parent chain for inherited attributes, through the loaded document and the direct-access reader.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/core/Diagnostics.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/direct/SmartAccess.h"
#include "engine/core/direct/SmartAccessDocument.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/document/PageTreeWalk.h"
#include "engine/core/objects/Structure.h"
#include "tests/engine/core/direct/OpenedReader.h"
#include "tests/engine/core/document/DocumentTestFiles.h"

namespace {

using namespace engine;

// One tree and what counting it must give. Each case is parsed into an arena of its own, so the
// object numbers may repeat from case to case.
struct TCase {
  const char* Name;
  // A number left out of the map resolves to null. That is how a case writes a missing page, as 9
  // 0 R in "missing page counted by a count".
  std::map<int32_t, std::string> Objects;  // 2 is the root
  int64_t Pages;
  // One untrue or absent /Count at any level makes this false: in "inner node lies" the root's 2
  // holds, but node 4 claims 9 and has one page. A root without Kids passes whatever it claims,
  // here 7.
  bool CountsTrue;
  // Elements dropped because they lead to a Pages node met before: in "kids cycle" node 4 lists
  // the root again, which is one cut. A page listed twice is no cut and counts twice.
  size_t Cuts;
};

TEST(PageTreeWalk, CountsWhatTheKidsHold) {
  const std::string P = "<< /Type /Page >>";
  const TCase Cases[] = {
      {"true counts",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"},
        {3, P},
        {4, "<< /Kids [5 0 R 6 0 R] /Count 2 >>"},
        {5, P},
        {6, P}},
       3,
       true,
       0},
      {"negative root", {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count -3 >>"}, {3, P}, {4, P}}, 2, false, 0},
      {"huge root", {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2147483647 >>"}, {3, P}, {4, P}}, 2, false, 0},
      {"no count", {{2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, P}}, 1, false, 0},
      {"inner node lies",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, P},
        {4, "<< /Type /Pages /Kids [5 0 R] /Count 9 >>"},
        {5, P}},
       2,
       false,
       0},
      {"kids cycle",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, P},
        {4, "<< /Type /Pages /Kids [5 0 R 2 0 R] /Count 1 >>"},
        {5, P}},
       2,
       true,
       1},
      {"node listed twice",
       {{2, "<< /Type /Pages /Kids [4 0 R 4 0 R] /Count 1 >>"},
        {4, "<< /Type /Pages /Kids [5 0 R] /Count 1 >>"},
        {5, P}},
       1,
       true,
       1},
      {"page listed twice", {{2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>"}, {3, P}}, 2, true, 0},
      // A missing page is no page: a count that counts it does not hold.
      {"missing page counted by a count",
       {{2, "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>"}, {3, P}},
       1,
       false,
       0},
      {"page by its Contents, other dictionaries none",
       {{2, "<< /Kids [3 0 R 4 0 R 5 0 R] /Count 1 >>"},
        {3, "<< /Contents 6 0 R >>"},
        {4, "<< /Type /Font >>"},
        {5, "[1 2]"}},
       1,
       true,
       0},
      {"root without Kids", {{2, "<< /Type /Pages /Count 7 >>"}}, 0, true, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPDFStructure Arena;
    std::map<int32_t, TPDFObject*> Objects;
    for (const auto& [Number, Text] : C.Objects) Objects[Number] = Arena.ParseObject(Text);
    // Uses find and not operator[], so that looking up a missing number gives null without adding
    // an empty entry to the map.
    const TPDFRefResolver Resolve = [&Objects](TPDFIndRef* Ref) -> TPDFObject* {
      const auto It = Objects.find(Ref->RefNumber);
      return It != Objects.end() ? It->second : nullptr;
    };
    // No reference leads to the root, so its number 2 is passed beside its dictionary.
    const TPageTreeCount Walk = CountPageTree(Objects[2]->AsDictionary(), 2, Resolve);
    EXPECT_EQ(Walk.Pages, C.Pages);
    EXPECT_EQ(Walk.CountsTrue, C.CountsTrue);
    EXPECT_EQ(Walk.Cuts.size(), C.Cuts);
    TPDFDiagnostics Sink;
    RecordPageTreeFindings(&Sink, Walk, "the test");
    // Each finding is compared for equality with its cause, so one recorded without a reason fails
    // the case just as a missing one does.
    EXPECT_EQ(Sink.Has(TPDFDiagnosticKind::PageCountWrong), !C.CountsTrue);
    EXPECT_EQ(Sink.Has(TPDFDiagnosticKind::LoopCut), C.Cuts > 0);
    // The table holds no expected number of lost elements; this only ties the finding to the list
    // the walk itself returns.
    EXPECT_EQ(Sink.Has(TPDFDiagnosticKind::BrokenObjectSkipped), !Walk.Lost.empty());
  }
}

TEST(PageTreeWalk, ATreeTooDeepIsCutAtTheDepthBoundAndSaysSo) {
  // A chain of Levels nodes, the last holding a page: walked whole down to the bound, cut below it.
  for (const int32_t Levels : {pdfbase::kMaxPageTreeDepth, pdfbase::kMaxPageTreeDepth + 1}) {
    SCOPED_TRACE(Levels);
    TPDFStructure Arena;
    std::map<int32_t, TPDFObject*> Objects;
    // Nodes take the numbers 2 to Levels + 1 and each names the next as its only kid. With three
    // levels, 2, 3 and 4 are nodes and 5 is the page. Every /Count of 1 is true of the whole
    // chain.
    for (int32_t N = 2; N < Levels + 2; ++N)
      Objects[N] = Arena.ParseObject("<< /Type /Pages /Kids [" + std::to_string(N + 1) + " 0 R] /Count 1 >>");
    Objects[Levels + 2] = Arena.ParseObject("<< /Type /Page >>");
    // Every number the chain names is in the map, so operator[] adds nothing here.
    const TPageTreeCount Walk = CountPageTree(
        Objects[2]->AsDictionary(), 2, [&Objects](TPDFObject* Ref) { return Objects[Ref->AsIndRef()->RefNumber]; });
    // One level past the bound the page lies below the cut, so the walk finds 0 pages although
    // every node claims 1. That is why a count finding joins the depth finding.
    const bool Deeper = Levels > pdfbase::kMaxPageTreeDepth;
    EXPECT_EQ(Walk.TooDeep, Deeper);
    EXPECT_EQ(Walk.Pages, Deeper ? 0 : 1);
    TPDFDiagnostics Sink;
    RecordPageTreeFindings(&Sink, Walk, "the test");
    EXPECT_EQ(Sink.Count(), Deeper ? 2u : 0u);  // the cut, and the Counts that counted below it
    // The depth finding must be the last one recorded. The bound stands here as plain text, so a
    // change of kMaxPageTreeDepth has to be carried into this line too.
    if (Deeper) EXPECT_NE(Sink.Entries().back().Message.find("deeper than 512 levels"), std::string::npos);
  }
}

// ============================================================================ inheritance

struct TInheritCase {
  const char* Name;
  std::map<int32_t, std::string> Objects;  // 1 is the catalog, 2 the root; the page is 10
  const char* Rotate;                      // the inherited value's text; "" for absent
};

// Each case is written as a whole file and read twice, by the loaded document and by the
// direct-access reader. Both are held to the same expected text, so the two walks cannot come to
// differ unnoticed.
TEST(PageTreeWalk, InheritedValuesAreTheSameForBothReaders) {
  const std::string Root = "<< /Type /Pages /Kids [10 0 R] /Count 1 >>";
  // Serves as the end of a chain and, in most cases, as the root. Where the Parent chain is broken
  // or cyclic, the root still holds 90, so an empty result shows that the walk follows Parent and
  // does not fall back to the root.
  const std::string Node = "<< /Type /Pages /Kids [10 0 R] /Count 1 /Rotate 90 >>";
  // A chain 20 .. 20 + N - 1 of nodes above the page, the last holding the value.
  const auto Chain = [&](int32_t N) {
    std::map<int32_t, std::string> Objects = {{2, Root}, {10, "<< /Type /Page /Parent 20 0 R >>"}};
    // For N = 8, objects 20 to 26 each point one higher and 27 holds the value, so the page
    // reaches it on its eighth Parent step.
    for (int32_t i = 0; i < N; ++i)
      Objects[20 + i] = i + 1 < N ? "<< /Type /Pages /Parent " + std::to_string(21 + i) + " 0 R >>" : Node;
    return Objects;
  };
  const TInheritCase Cases[] = {
      {"from the parent", {{2, Node}, {10, "<< /Type /Page /Parent 2 0 R >>"}}, "90"},
      {"from the grandparent",
       {{2, Node}, {3, "<< /Type /Pages /Parent 2 0 R >>"}, {10, "<< /Type /Page /Parent 3 0 R >>"}},
       "90"},
      {"its own value wins", {{2, Node}, {10, "<< /Type /Page /Parent 2 0 R /Rotate 180 >>"}}, "180"},
      {"own value even when it names nothing", {{2, Node}, {10, "<< /Type /Page /Parent 2 0 R /Rotate 99 0 R >>"}}, ""},
      {"a cycle in Parent",
       {{2, Node}, {3, "<< /Type /Pages /Parent 10 0 R >>"}, {10, "<< /Type /Page /Parent 3 0 R >>"}},
       ""},
      {"its own Parent", {{2, Node}, {10, "<< /Type /Page /Parent 10 0 R >>"}}, ""},
      {"a cycle above the page",
       {{2, Node},
        {3, "<< /Type /Pages /Parent 4 0 R >>"},
        {4, "<< /Type /Pages /Parent 5 0 R >>"},
        {5, "<< /Type /Pages /Parent 3 0 R >>"},
        {10, "<< /Type /Page /Parent 3 0 R >>"}},
       ""},
      {"a Parent that is no dictionary", {{2, Node}, {3, "7"}, {10, "<< /Type /Page /Parent 3 0 R >>"}}, ""},
      {"a Parent that names nothing", {{2, Node}, {10, "<< /Type /Page /Parent 30 0 R >>"}}, ""},
      {"a Parent written in place", {{2, Root}, {10, "<< /Type /Page /Parent << /Rotate 270 >> >>"}}, "270"},
      {"a chain at the limit", Chain(8), "90"},
      {"a chain past the limit", Chain(9), ""},
  };
  TScopedEngineLimits Keep;
  // A low limit keeps the boundary cases short: Chain(8) finds the value on the last step allowed,
  // while Chain(9) would need a ninth and must give nothing.
  EngineLimits().MaxReferenceChain = 8;
  for (const TInheritCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    xreftest::TPdfBuilder B;
    B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    for (const auto& [Number, Text] : C.Objects) B.Obj(Number, Text);
    const std::string File = doctest::Finish(B);
    // Null becomes empty text, so an absent value can be compared with the "" of the table.
    const auto TextOf = [](TPDFObject* Value) { return Value != nullptr ? Value->WriteToString() : std::string(); };

    TPDFDocument Loaded;
    ASSERT_EQ(doctest::LoadBytes(Loaded, File), TPDFDocument::LoadOK);
    // The page is fetched by its number and not through Kids, since in several cases the root
    // lists page 10 while the page names another Parent.
    TPDFObject* Page = Loaded.FindIndObj(10)->GetObject();
    ASSERT_TRUE(Page != nullptr && Page->IsDictionary());
    EXPECT_EQ(TextOf(FindInheritedValue(Page->AsDictionary(), "Rotate")), C.Rotate) << "loaded";

    xreftest::TOpened Direct(File);
    TSmartPDFDocument Doc(*Direct.Reader);
    Page = Doc.GetObject(10);
    ASSERT_TRUE(Page != nullptr && Page->IsDictionary());
    TPDFObject* Value = Doc.GetInheritedValue(Page->AsDictionary(), "Rotate");
    // The direct reader may hand back the reference itself. Resolving it first makes the results
    // comparable: /Rotate 99 0 R names nothing and ends as empty text, as on the loaded side.
    if (Value != nullptr && Value->IsIndRef()) Value = Value->AsIndRef()->Resolve();
    EXPECT_EQ(TextOf(Value), C.Rotate) << "direct";
  }
}

}  // namespace
