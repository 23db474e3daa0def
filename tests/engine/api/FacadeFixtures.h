// Small documents the facade's tests read and write.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace qmtest {

// The facade's wide texts from plain ASCII and paths.
inline std::u16string U16(const std::string& S) { return std::u16string(S.begin(), S.end()); }
inline std::u16string U16(const std::filesystem::path& P) { return U16(P.string()); }

// A file of Pages pages (A4 portrait, the second one landscape), each drawing a box whose place
// tells the page apart; the pages share one ExtGState through the tree's inherited Resources.
inline std::string FacadePdf(int Pages) {
  std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /ExtGState /ca 0.5 >>"};
  std::string Kids;
  for (int I = 0; I < Pages; ++I) {
    const int Page = int(Objects.size()) + 1;
    const std::string Box = I == 1 ? "[0 0 842 595]" : "[0 0 595 842]";
    const std::string Draw = std::to_string(20 + 10 * I) + " 40 100 80 re f";
    Objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + Box + " /Contents " + std::to_string(Page + 1) +
                      " 0 R >>");
    Objects.push_back("<< /Length " + std::to_string(Draw.size()) + " >>\nstream\n" + Draw + "\nendstream");
    Kids += std::to_string(Page) + " 0 R ";
  }
  Objects[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Pages) +
               " /Resources << /ExtGState << /G1 3 0 R >> >> >>";
  return PdfFromObjects(Objects);
}

}  // namespace qmtest
