// The page comparison by renders: equal pages compare equal, a change of colour, of size or a
// missing page is reported, and a tolerance lets near colours pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/PageRender.h"
#include "tests/support/TestSupport.h"

namespace {

// One page of Width x Height points showing Content.
std::string OnePage(const std::string& Content, int Width = 144, int Height = 72) {
  const std::vector<std::string> Objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(Width) + " " + std::to_string(Height) +
          "] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream"};
  std::string Pdf = "%PDF-1.4\n";
  std::vector<size_t> Offsets;
  for (size_t I = 0; I < Objects.size(); ++I) {
    Offsets.push_back(Pdf.size());
    Pdf += std::to_string(I + 1) + " 0 obj\n" + Objects[I] + "\nendobj\n";
  }
  const size_t XRef = Pdf.size();
  Pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (const size_t O : Offsets) {
    char Row[24];
    std::snprintf(Row, sizeof Row, "%010zu 00000 n \n", O);
    Pdf += Row;
  }
  return Pdf + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(XRef) + "\n%%EOF\n";
}

TEST(PageRender, PagesCompareByWhatTheyShow) {
  if (!qmtest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const std::string Blue = OnePage("0 0 1 rg 10 10 50 50 re f");
  struct TCase {
    const char* Name;
    std::string Other;
    int OtherPage;
    int Tolerance;
    const char* Words;  // nullptr: the pages compare equal
  };
  const TCase Cases[] = {
      {"same page", Blue, 1, 0, nullptr},
      {"same page written otherwise", OnePage("0 0 1 rg\n10 10 50 50 re\nf"), 1, 0, nullptr},
      {"other colour", OnePage("1 0 0 rg 10 10 50 50 re f"), 1, 0, "pixels differ"},
      {"nothing drawn", OnePage(""), 1, 0, "pixels differ"},
      {"other size", OnePage("0 0 1 rg 10 10 50 50 re f", 72, 72), 1, 0, "sizes differ"},
      {"no such page", Blue, 2, 0, "gave no page 2"},
      {"near colour within the tolerance", OnePage("0 0 0.98 rg 10 10 50 50 re f"), 1, 8, nullptr},
      {"near colour without it", OnePage("0 0 0.98 rg 10 10 50 50 re f"), 1, 0, "by up to"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Why = qmtest::ComparePages(Blue, 1, C.Other, C.OtherPage, 30, C.Tolerance);
    if (C.Words == nullptr)
      EXPECT_EQ(Why, "");
    else
      EXPECT_NE(Why.find(C.Words), std::string::npos) << Why;
  }
}

}  // namespace
