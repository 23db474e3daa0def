// Files and checks the document component's tests share: a document of numbered pages that shows
// its page number as the place of a black bar, read back by rendering.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "objlib/model/component/Component.h"
#include "platform/rtl/StrUtils.h"
#include "tests/objlib/model/ModelTestFiles.h"

namespace objlib::test {

// Pages of 100 x 100 points; page k has a black bar 10 points wide from x = 15 (k - 1) + 2.
inline std::string BarPages(int Count) {
  std::vector<std::pair<int, std::string>> Objects;
  std::string Kids;
  for (int K = 1; K <= Count; ++K) {
    const int Page = 2 + 2 * K - 1, Content = Page + 1;
    Kids += std::to_string(Page) + " 0 R ";
    const std::string Draw = "0 0 0 rg " + std::to_string(15 * (K - 1) + 2) + " 0 10 100 re f";
    Objects.push_back({Page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents " +
                                 std::to_string(Content) + " 0 R >>"});
    Objects.push_back({Content, "<< /Length " + std::to_string(Draw.size()) + " >>\nstream\n" + Draw + "\nendstream"});
  }
  Objects.insert(Objects.begin(), {2, "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Count) + " >>"});
  return TreeFile(Objects);
}

// The bar pages' numbers as pdftoppm draws them; empty when pdftoppm is missing or fails.
inline std::vector<int> RenderedBarPages(const std::filesystem::path& File, int Count) {
  std::vector<int> Pages;
  if (!qmtest::HaveTool("pdftoppm")) return Pages;
  qmtest::TempDir Dir;
  for (int P = 1; P <= Count; ++P) {
    const auto Out = Dir / ("p" + std::to_string(P));
    const auto R = qmtest::Run({"pdftoppm", "-r", "72", "-gray", "-f", std::to_string(P), "-l", std::to_string(P),
                                "-singlefile", File.string(), Out.string()},
                               60);
    if (R.exitCode != 0) return {};
    const std::string Pgm = qmtest::ReadFile(Out.string() + ".pgm");
    // "P5\n100 100\n255\n" then rows; the first dark pixel of the middle row.
    size_t At = 0;
    for (int Lines = 0; Lines < 3 && At < Pgm.size(); ++At)
      if (Pgm[At] == '\n') ++Lines;
    const size_t Row = At + 50 * 100;
    int Found = 0;
    for (int X = 0; X < 100 && Row + X < Pgm.size(); ++X)
      if (static_cast<uint8_t>(Pgm[Row + X]) < 128) {
        Found = X / 15 + 1;
        break;
      }
    Pages.push_back(Found);
  }
  return Pages;
}

inline std::filesystem::path CorpusFile(const std::string& Name) {
  const auto Dir = qmtest::CorpusDir();
  return Dir.empty() ? std::filesystem::path() : Dir / Name;
}

inline std::string Utf8(const std::u16string& Text) { return platform::Utf16ToUtf8(Text); }

}  // namespace objlib::test
