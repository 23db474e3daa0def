#include "tests/support/PageRender.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "tests/support/TestSupport.h"

namespace qmtest {

std::string RenderPage(const std::filesystem::path& File, int Page, int Dpi, RgbImage& Out) {
  const std::filesystem::path Prefix = File.parent_path() / (File.stem().string() + "-render");
  const auto R = Run({"pdftoppm", "-r", std::to_string(Dpi), "-f", std::to_string(Page), "-l", std::to_string(Page),
                      "-singlefile", File.string(), Prefix.string()},
                     120);
  const std::filesystem::path Ppm = Prefix.string() + ".ppm";
  if (R.exitCode != 0 || !std::filesystem::exists(Ppm))
    return "pdftoppm gave no page " + std::to_string(Page) + " of " + File.filename().string() + ": " + R.err;
  std::optional<RgbImage> Read = ReadPnm(ReadFile(Ppm));
  std::filesystem::remove(Ppm);
  if (Read) Out = std::move(*Read);
  return Read ? "" : "pdftoppm wrote no readable image of page " + std::to_string(Page);
}

std::string CompareRenders(const RgbImage& A, const RgbImage& B, int Tolerance) {
  if (A.width != B.width || A.height != B.height)
    return "sizes differ: " + std::to_string(A.width) + "x" + std::to_string(A.height) + " against " +
           std::to_string(B.width) + "x" + std::to_string(B.height);
  size_t Differing = 0, First = 0;
  int Largest = 0;
  for (size_t P = 0; P < A.rgb.size() / 3; ++P) {
    int Worst = 0;
    for (size_t C = 0; C < 3; ++C) Worst = std::max(Worst, std::abs(A.rgb[P * 3 + C] - B.rgb[P * 3 + C]));
    if (Worst <= Tolerance) continue;
    if (Differing++ == 0) First = P;
    Largest = std::max(Largest, Worst);
  }
  if (Differing == 0) return "";
  const size_t W = static_cast<size_t>(A.width);
  return std::to_string(Differing) + " of " + std::to_string(A.rgb.size() / 3) + " pixels differ, the first at " +
         std::to_string(First % W) + "," + std::to_string(First / W) + ", by up to " + std::to_string(Largest);
}

namespace {

// Page Page of the PDF Bytes rendered at Dpi. An input is compared with many copies, so each
// rendering is kept for the test program's life, by the bytes it came from.
std::string RenderBytes(const std::string& Bytes, int Page, int Dpi, RgbImage& Out) {
  static std::mutex Guard;
  static std::map<std::string, RgbImage> Kept;
  const std::string Key = std::to_string(Page) + " " + std::to_string(Dpi) + " " + Bytes;
  {
    std::lock_guard<std::mutex> Lock(Guard);
    if (auto It = Kept.find(Key); It != Kept.end()) {
      Out = It->second;
      return "";
    }
  }
  TempDir Dir;
  WriteFile(Dir / "page.pdf", Bytes);
  const std::string Why = RenderPage(Dir / "page.pdf", Page, Dpi, Out);
  if (Why.empty()) {
    std::lock_guard<std::mutex> Lock(Guard);
    Kept.emplace(Key, Out);
  }
  return Why;
}

}  // namespace

std::string ComparePages(const std::string& A, int PageA, const std::string& B, int PageB, int Dpi, int Tolerance) {
  RgbImage RA, RB;
  std::string Why = RenderBytes(A, PageA, Dpi, RA);
  if (Why.empty()) Why = RenderBytes(B, PageB, Dpi, RB);
  if (!Why.empty()) return Why;
  return CompareRenders(RA, RB, Tolerance);
}

void ExpectSamePage(const std::string& A, int PageA, const std::string& B, int PageB, const std::string& What) {
  if (!HaveTool("pdftoppm")) return;
  EXPECT_EQ(ComparePages(A, PageA, B, PageB), "")
      << What << ": page " << PageB << " against page " << PageA << " of the input";
}

}  // namespace qmtest
