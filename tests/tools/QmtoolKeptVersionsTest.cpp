// What every qmtool road that reads a file says of the copies that saves into it which did not end
// kept, by each name the file has.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/KeptCopies.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

namespace fs = std::filesystem;

using qmtest::Qm;

// Each road's words on the file by Name: its standard output and error, one run a road.
std::vector<std::pair<std::string, std::string>> RoadsSay(const fs::path& Name, const fs::path& Out) {
  const std::string File = Name.string();
  const std::vector<std::pair<std::string, std::vector<std::string>>> Roads = {
      {"info", {"info", File}},
      {"render", {"render", File, "1", "20", (Out / "page.png").string()}},
      {"save", {"save", File, (Out / "saved.pdf").string()}},
      {"extract", {"extract", File, "1", (Out / "one.pdf").string()}},
      {"split", {"split", File, Out.string()}},
      {"merge", {"merge", File, File, (Out / "merged.pdf").string()}},
      {"model", {"model", File}},
      {"modelsave", {"modelsave", File, (Out / "model.pdf").string()}},
      {"cossave", {"cossave", File, (Out / "cos.pdf").string()}},
  };
  std::vector<std::pair<std::string, std::string>> Said;
  for (const auto& [Road, Args] : Roads) {
    const qmtest::RunResult R = Qm(Args);
    EXPECT_EQ(R.exitCode, 0) << Road << " " << File << ": " << R.err;
    // JSON's escaped quotes read as the plain ones of the other roads' words.
    std::string Text = R.out + R.err;
    for (size_t At = 0; (At = Text.find("\\\"", At)) != std::string::npos;) Text.erase(At, 1);
    Said.emplace_back(Road, Text);
  }
  return Said;
}

// A save through a symbolic link into a file with a second hard link elsewhere, stopped inside its
// write in place: every road names the copy by every name and says the file may be part written;
// once a later save of the file ended, every road names the copy as an older version instead.
TEST(QmtoolKeptVersions, EveryRoadNamesTheCopyOfASaveThatDidNotEndByEveryName) {
  qmtest::TThreeNames F;
  F.Make(qmtest::PdfOfTwoPages("old"));
  ASSERT_NE(qmtest::SaveBytesThrough(F.Link, qmtest::PdfOfTwoPages("new"), EIO, 1), "");
  const std::vector<std::string> Copies = F.CopiesBeside();
  ASSERT_EQ(Copies.size(), 1u);
  const qmtest::TempDir Out;
  for (const fs::path& Name : F.Names())
    for (const auto& [Road, Said] : RoadsSay(Name, Out.path())) {
      EXPECT_NE(Said.find("a save into \"" + Name.string() + "\" did not end, and the file may be part written"),
                std::string::npos)
          << Road << " by " << Name << ": " << Said;
      EXPECT_NE(Said.find(Copies[0]), std::string::npos) << Road << " by " << Name << ": " << Said;
    }
  // A second save stopped after its whole version was written: the file holds that version, and the
  // save that ends next takes its copy, which holds what the file held before it.
  ASSERT_NE(qmtest::SaveBytesThrough(F.Link, qmtest::PdfOfTwoPages("second"), EIO, 1), "");
  ASSERT_EQ(F.CopiesBeside().size(), 2u);
  ASSERT_EQ(qmtest::SaveBytesThrough(F.Other, qmtest::PdfOfTwoPages("later")), "");
  ASSERT_EQ(F.CopiesBeside(), Copies);
  for (const fs::path& Name : F.Names())
    for (const auto& [Road, Said] : RoadsSay(Name, Out.path())) {
      EXPECT_EQ(Said.find("may be part written"), std::string::npos) << Road << " by " << Name << ": " << Said;
      EXPECT_NE(Said.find("that copy is an older version"), std::string::npos)
          << Road << " by " << Name << ": " << Said;
    }
}

}  // namespace
