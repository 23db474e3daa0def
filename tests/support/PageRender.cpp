#include "tests/support/PageRender.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "tests/support/TestSupport.h"

namespace qmtest {

bool ReadPpm(const std::string& Bytes, TRenderedPage& Out) {
  size_t Pos = 0;
  std::vector<long> Header;
  std::string Magic;
  while (Pos < Bytes.size() && Header.size() < 3) {
    while (Pos < Bytes.size() && std::isspace(static_cast<unsigned char>(Bytes[Pos]))) ++Pos;
    if (Pos < Bytes.size() && Bytes[Pos] == '#') {
      while (Pos < Bytes.size() && Bytes[Pos] != '\n') ++Pos;
      continue;
    }
    const size_t Start = Pos;
    while (Pos < Bytes.size() && !std::isspace(static_cast<unsigned char>(Bytes[Pos]))) ++Pos;
    const std::string Token = Bytes.substr(Start, Pos - Start);
    if (Magic.empty()) {
      Magic = Token;
      if (Magic != "P6") return false;
    } else {
      Header.push_back(std::strtol(Token.c_str(), nullptr, 10));
    }
  }
  // One whitespace byte separates the header from the pixels.
  if (Header.size() != 3 || Header[2] != 255 || Header[0] <= 0 || Header[1] <= 0 || Header[0] > 1 << 16 ||
      Header[1] > 1 << 16 || Pos >= Bytes.size())
    return false;
  Out.Width = static_cast<int>(Header[0]);
  Out.Height = static_cast<int>(Header[1]);
  Out.Rgb = Bytes.substr(Pos + 1);
  return Out.Rgb.size() == static_cast<size_t>(Out.Width) * static_cast<size_t>(Out.Height) * 3;
}

std::string RenderPage(const std::filesystem::path& File, int Page, int Dpi, TRenderedPage& Out) {
  const std::filesystem::path Prefix = File.parent_path() / (File.stem().string() + "-render");
  const auto R = Run({"pdftoppm", "-r", std::to_string(Dpi), "-f", std::to_string(Page), "-l", std::to_string(Page),
                      "-singlefile", File.string(), Prefix.string()},
                     120);
  const std::filesystem::path Ppm = Prefix.string() + ".ppm";
  if (R.exitCode != 0 || !std::filesystem::exists(Ppm))
    return "pdftoppm gave no page " + std::to_string(Page) + " of " + File.filename().string() + ": " + R.err;
  const bool Read = ReadPpm(ReadFile(Ppm), Out);
  std::filesystem::remove(Ppm);
  return Read ? "" : "pdftoppm wrote no readable image of page " + std::to_string(Page);
}

std::string CompareRenders(const TRenderedPage& A, const TRenderedPage& B, int Tolerance) {
  if (A.Width != B.Width || A.Height != B.Height)
    return "sizes differ: " + std::to_string(A.Width) + "x" + std::to_string(A.Height) + " against " +
           std::to_string(B.Width) + "x" + std::to_string(B.Height);
  size_t Differing = 0, First = 0;
  int Largest = 0;
  for (size_t P = 0; P < A.Rgb.size() / 3; ++P) {
    int Worst = 0;
    for (size_t C = 0; C < 3; ++C)
      Worst = std::max(
          Worst, std::abs(static_cast<unsigned char>(A.Rgb[P * 3 + C]) - static_cast<unsigned char>(B.Rgb[P * 3 + C])));
    if (Worst <= Tolerance) continue;
    if (Differing++ == 0) First = P;
    Largest = std::max(Largest, Worst);
  }
  if (Differing == 0) return "";
  const size_t W = static_cast<size_t>(A.Width);
  return std::to_string(Differing) + " of " + std::to_string(A.Rgb.size() / 3) + " pixels differ, the first at " +
         std::to_string(First % W) + "," + std::to_string(First / W) + ", by up to " + std::to_string(Largest);
}

namespace {

// Page Page of the PDF Bytes rendered at Dpi. An input is compared with many copies, so each
// rendering is kept for the test program's life, by the bytes it came from.
std::string RenderBytes(const std::string& Bytes, int Page, int Dpi, TRenderedPage& Out) {
  static std::mutex Guard;
  static std::map<std::string, TRenderedPage> Kept;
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
  TRenderedPage RA, RB;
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
