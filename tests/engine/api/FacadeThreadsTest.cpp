// Facades on several threads share only the process-wide caches: four of them load, cut, draw,
// render and save at once and answer what they answer one after the other (run under `make tsan`).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/Facade.h"
#include "tests/engine/api/FacadeFixtures.h"

namespace facadethreads {

using engine::TBriskPDF;
namespace fs = std::filesystem;

// What one worker makes of Source in Dir: the pictures of its pages after cutting, saving the
// row again, drawing on it and saving that.
std::vector<std::string> Work(const fs::path& Source, const fs::path& Dir) {
  std::vector<std::string> Pictures;
  TBriskPDF F;
  if (F.LoadFromFile(qmtest::U16(Source), "") != 1) return {"no load"};
  const int32_t Pages = F.GetPageCount();
  F.RemoveDocument(F.GetSelectedDocument());
  std::vector<fs::path> Cut;
  for (int32_t P = 1; P <= Pages; ++P) {
    Cut.push_back(Dir / ("page" + std::to_string(P) + ".pdf"));
    if (F.ExtractFilePages(qmtest::U16(Source), "", qmtest::U16(std::to_string(P)), qmtest::U16(Cut.back())) != 1)
      return {"no cut"};
  }
  // The row saved again: the third merge and later extend their output.
  fs::path A = Dir / "a.pdf", C = Dir / "c.pdf";
  if (Cut.size() % 2 == 1) std::swap(A, C);
  fs::copy_file(Cut[0], A, fs::copy_options::overwrite_existing);
  for (size_t I = 1; I < Cut.size(); ++I) {
    if (F.MergeFiles(qmtest::U16(A), qmtest::U16(Cut[I]), qmtest::U16(C)) != 1) return {"no merge"};
    std::swap(A, C);
  }
  if (F.LoadFromFile(qmtest::U16(A), "") != 1) return {"no load of the row"};
  F.SetTransparency(25);
  F.DrawBox(50, 700, 200, 100, 2);
  F.DrawText(60, 650, u"drawn on a worker");
  if (F.SaveToFile(qmtest::U16(Dir / "drawn.pdf")) != 1) return {"no save"};
  if (F.LoadFromFile(qmtest::U16(Dir / "drawn.pdf"), "") != 1) return {"no load of the drawing"};
  for (int32_t P = 1; P <= F.GetPageCount(); ++P) {
    platform::TMemoryStream Bmp;
    if (F.RenderPageToStream(P, 0, Bmp, 36) != 1) return {"no render"};
    Pictures.push_back(Bmp.AsString());
  }
  Pictures.push_back("extended " + std::to_string(F.MergesExtended()));
  return Pictures;
}

TEST(FacadeThreads, FourFacadesAnswerAsInTurn) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "source.pdf", qmtest::FacadePdf(5));
  std::vector<std::vector<std::string>> InTurn(4), AtOnce(4);
  for (size_t I = 0; I < 4; ++I) {
    fs::create_directories(Dir / ("turn" + std::to_string(I)));
    InTurn[I] = Work(Dir / "source.pdf", Dir / ("turn" + std::to_string(I)));
  }
  ASSERT_EQ(InTurn[0].size(), 6u) << InTurn[0].front();
  EXPECT_EQ(InTurn[0].back(), "extended 2");
  std::vector<std::thread> Workers;
  for (size_t I = 0; I < 4; ++I) {
    fs::create_directories(Dir / ("once" + std::to_string(I)));
    Workers.emplace_back([&, I] { AtOnce[I] = Work(Dir / "source.pdf", Dir / ("once" + std::to_string(I))); });
  }
  for (std::thread& T : Workers) T.join();
  for (size_t I = 0; I < 4; ++I) EXPECT_TRUE(AtOnce[I] == InTurn[0]) << I;
  for (size_t I = 1; I < 4; ++I) EXPECT_TRUE(InTurn[I] == InTurn[0]) << I;
}

}  // namespace facadethreads
