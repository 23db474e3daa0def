// Merges keep the layers of every input: each group in the state its file gives it by default, so
// content a later input hides stays hidden, checked by drawing every page of the merged file
// against its source.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/direct/MergeChain.h"
#include "engine/core/direct/PageExtraction.h"
#include "tests/support/PageRender.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// One page: a blue square always, a red one in group /a and a green one in group /b (objects 5 and
// 6); Properties is the catalog's OCProperties.
std::string LayeredPdf(const std::string& Properties) {
  const std::string Draw =
      "0 0 1 rg 20 20 60 60 re f /OC /a BDC 1 0 0 rg 100 20 60 60 re f EMC /OC /b BDC 0 1 0 rg 20 100 60 60 re f EMC";
  return qmtest::PdfFromNumberedObjects(
      {{1, "<< /Type /Catalog /Pages 2 0 R /OCProperties " + Properties + " >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /Properties << /a 5 0 R /b 6 0 R >> >> >>"},
       {4, "<< /Length " + std::to_string(Draw.size()) + " >>\nstream\n" + Draw + "\nendstream"},
       {5, "<< /Type /OCG /Name (Red) >>"},
       {6, "<< /Type /OCG /Name (Green) >>"}});
}

std::string PlainPdf() {
  const std::string Draw = "0 0 0 rg 50 50 100 100 re f";
  return qmtest::PdfFromNumberedObjects(
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"},
       {4, "<< /Length " + std::to_string(Draw.size()) + " >>\nstream\n" + Draw + "\nendstream"}});
}

std::string Merged(const std::string& A, const std::string& B) {
  platform::TMemoryStream S1, S2, Out;
  S1.WriteString(A);
  S2.WriteString(B);
  S1.SetPosition(0);
  S2.SetPosition(0);
  EXPECT_EQ(engine::MergeStreams(S1, S2, Out), 0);
  return Out.AsString();
}

void ExpectPagesAsSources(const std::string& Result, const std::vector<std::string>& Sources) {
  if (qmtest::HaveTool("qpdf")) {
    qmtest::TempDir Dir;
    qmtest::WriteFile(Dir / "merged.pdf", Result);
    EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "merged.pdf"), "");
  }
  if (!qmtest::HaveTool("pdftoppm")) return;
  for (size_t I = 0; I < Sources.size(); ++I)
    EXPECT_EQ(qmtest::ComparePages(Sources[I], 1, Result, int(I + 1)), "") << "page " << I + 1;
}

const std::string kBothHidden = "<< /OCGs [5 0 R 6 0 R] /D << /OFF [5 0 R 6 0 R] /Order [5 0 R 6 0 R] >> >>";

TEST(MergeOptionalContent, EachInputsLayersKeepTheirDefaultStates) {
  const std::string BothHidden = LayeredPdf(kBothHidden);
  // Under BaseState OFF only the ON list shows: red shown, green hidden.
  const std::string RedOnly = LayeredPdf("<< /OCGs [5 0 R 6 0 R] /D << /BaseState /OFF /ON [5 0 R] >> >>");
  const std::string GreenHidden =
      LayeredPdf("<< /OCGs [5 0 R 6 0 R] /D << /OFF [6 0 R] /RBGroups [[5 0 R 6 0 R]] >> >>");
  const std::string AllShown = LayeredPdf("<< /OCGs 7 0 R /D << >> >>");
  const struct {
    const char* Name;
    std::vector<std::string> Row;
  } Cases[] = {
      {"hidden layers merged after themselves", {BothHidden, BothHidden}},
      {"a file without layers first", {PlainPdf(), BothHidden}},
      {"BaseState OFF second", {BothHidden, RedOnly}},
      {"BaseState OFF first", {RedOnly, GreenHidden, BothHidden}},
      {"layers then none", {GreenHidden, PlainPdf()}},
      {"OCGs not an array", {AllShown, BothHidden}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Result = C.Row[0];
    for (size_t I = 1; I < C.Row.size(); ++I) Result = Merged(Result, C.Row[I]);
    ExpectPagesAsSources(Result, C.Row);
  }
}

// A row saved by the merge chain (full merges and extensions in turn) keeps them too.
TEST(MergeOptionalContent, ARowSavedByTheMergeChainKeepsHiddenLayersHidden) {
  qmtest::TempDir Dir;
  const std::vector<std::string> Row = {PlainPdf(), LayeredPdf(kBothHidden), PlainPdf(), LayeredPdf(kBothHidden),
                                        PlainPdf()};
  std::string A = (Dir / "a.pdf").string(), B = (Dir / "b.pdf").string(), C = (Dir / "c.pdf").string();
  qmtest::WriteFile(A, Row[0]);
  engine::TMergeChain Chain;
  for (size_t I = 1; I < Row.size(); ++I) {
    qmtest::WriteFile(B, Row[I]);
    bool Extended = false;
    std::string Why;
    ASSERT_EQ(Chain.Merge(A, B, C, nullptr, Extended, &Why), 0) << Why;
    std::swap(A, C);
  }
  ExpectPagesAsSources(qmtest::ReadFile(A), Row);
}

}  // namespace
