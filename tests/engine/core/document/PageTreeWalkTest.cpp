// The walk that counts a page tree: what it counts, which counts it finds untrue, which Kids
// elements it cuts, for trees held in one arena and resolved by number.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/core/Diagnostics.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/document/PageTreeWalk.h"
#include "engine/core/objects/Structure.h"

namespace {

using namespace engine;

struct TCase {
  const char* Name;
  std::map<int32_t, std::string> Objects;  // 2 is the root
  bool CountDangling;
  int64_t Pages;
  bool CountsTrue;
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
       false,
       3,
       true,
       0},
      {"negative root", {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count -3 >>"}, {3, P}, {4, P}}, false, 2, false, 0},
      {"huge root",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2147483647 >>"}, {3, P}, {4, P}},
       false,
       2,
       false,
       0},
      {"no count", {{2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, P}}, false, 1, false, 0},
      {"inner node lies",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, P},
        {4, "<< /Type /Pages /Kids [5 0 R] /Count 9 >>"},
        {5, P}},
       false,
       2,
       false,
       0},
      {"kids cycle",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, P},
        {4, "<< /Type /Pages /Kids [5 0 R 2 0 R] /Count 1 >>"},
        {5, P}},
       false,
       2,
       true,
       1},
      {"node listed twice",
       {{2, "<< /Type /Pages /Kids [4 0 R 4 0 R] /Count 1 >>"},
        {4, "<< /Type /Pages /Kids [5 0 R] /Count 1 >>"},
        {5, P}},
       false,
       1,
       true,
       1},
      {"page listed twice", {{2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>"}, {3, P}}, false, 2, true, 0},
      {"missing page counted by a count",
       {{2, "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>"}, {3, P}},
       false,
       1,
       true,
       0},
      {"missing page counted by a repairing reader",
       {{2, "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>"}, {3, P}},
       true,
       2,
       true,
       0},
      {"page by its Contents, other dictionaries none",
       {{2, "<< /Kids [3 0 R 4 0 R 5 0 R] /Count 1 >>"},
        {3, "<< /Contents 6 0 R >>"},
        {4, "<< /Type /Font >>"},
        {5, "[1 2]"}},
       false,
       1,
       true,
       0},
      {"root without Kids", {{2, "<< /Type /Pages /Count 7 >>"}}, false, 0, true, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPDFStructure Arena;
    std::map<int32_t, TPDFObject*> Objects;
    for (const auto& [Number, Text] : C.Objects) Objects[Number] = Arena.ParseObject(Text);
    const TPageTreeResolver Resolve = [&Objects](TPDFObject* Ref) -> TPDFObject* {
      if (Ref == nullptr || !Ref->IsIndRef()) return nullptr;
      const auto It = Objects.find(Ref->AsIndRef()->RefNumber);
      return It != Objects.end() ? It->second : nullptr;
    };
    const TPageTreeCount Walk = CountPageTree(Objects[2]->AsDictionary(), 2, Resolve, C.CountDangling);
    EXPECT_EQ(Walk.Pages, C.Pages);
    EXPECT_EQ(Walk.CountsTrue, C.CountsTrue);
    EXPECT_EQ(Walk.Cuts.size(), C.Cuts);
    TPDFDiagnostics Sink;
    RecordPageTreeFindings(&Sink, Walk, "the test");
    EXPECT_EQ(Sink.Has(TPDFDiagnosticKind::PageCountWrong), !C.CountsTrue);
    EXPECT_EQ(Sink.Has(TPDFDiagnosticKind::LoopCut), C.Cuts > 0);
  }
}

TEST(PageTreeWalk, ATreeTooDeepIsCutAtTheNestingLimitAndSaysSo) {
  TScopedEngineLimits Keep;
  EngineLimits().MaxNestingDepth = 4;
  TPDFStructure Arena;
  std::map<int32_t, TPDFObject*> Objects;
  for (int32_t N = 2; N < 12; ++N)
    Objects[N] = Arena.ParseObject("<< /Type /Pages /Kids [" + std::to_string(N + 1) + " 0 R] /Count 1 >>");
  Objects[12] = Arena.ParseObject("<< /Type /Page >>");
  const TPageTreeCount Walk = CountPageTree(
      Objects[2]->AsDictionary(), 2, [&Objects](TPDFObject* Ref) { return Objects[Ref->AsIndRef()->RefNumber]; },
      false);
  EXPECT_TRUE(Walk.TooDeep);
  EXPECT_EQ(Walk.Pages, 0);
  TPDFDiagnostics Sink;
  RecordPageTreeFindings(&Sink, Walk, "the test");
  ASSERT_GE(Sink.Count(), 1u);
  EXPECT_NE(Sink.Entries().back().Message.find("deeper than 4 levels"), std::string::npos);
}

}  // namespace
