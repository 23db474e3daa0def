// The one-page document the object-layer targets draw on, with a true cross-reference table.
#pragma once

#include <cstdio>
#include <string>

namespace fuzzsupport {

// Page: the page dictionary (its parent is object 2).
inline std::string OnePagePdf(const std::string& Page) {
  const std::string Objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 Page};
  std::string Pdf = "%PDF-1.4\n";
  std::string Table = "xref\n0 4\n0000000000 65535 f \n";
  for (int I = 0; I < 3; ++I) {
    char Row[32];
    std::snprintf(Row, sizeof Row, "%010zu 00000 n \n", Pdf.size());
    Table += Row;
    Pdf += std::to_string(I + 1) + " 0 obj\n" + Objects[I] + "\nendobj\n";
  }
  const size_t At = Pdf.size();
  return Pdf + Table + "trailer\n<< /Root 1 0 R /Size 4 >>\nstartxref\n" + std::to_string(At) + "\n%%EOF\n";
}

}  // namespace fuzzsupport
