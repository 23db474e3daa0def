/*
 * Checks the helpers below the user interface: wildcard matching, the file search built on masks,
 * the decoding of text lists by their byte order mark, counted streams and the program's version
 * details. Most cases are tables of input and expected result. The file search runs on a real
 * folder tree made for the test, and the system name is compared with what the uname command
 * prints.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/shell/core/ExeInfo.h"
#include "app/shell/core/FindFile.h"
#include "app/shell/core/KitUtilities.h"
#include "app/shell/texts/AnyStringList.h"
#include "app/workspace/pages/PageStreams.h"
#include "quillmark/Version.h"
#include "tests/support/TestSupport.h"

using namespace app;
namespace fs = std::filesystem;

TEST(WildcardMatch, Cases) {
  // A doubled star needs at least one character: "**" does not match an empty text and "a**" does
  // not match "a", while a single star accepts nothing at all.
  struct {
    const char *Text, *Mask;
    bool Match;
  } const Cases[] = {
      {"report.PDF", "*.pdf", true},
      {"a", "", false},
      {"", "*", true},
      {"", "**", false},
      {"abc", "a?c", true},
      {"", "", true},
      {"ab", "a**", true},
      {"a", "a**", false},
      {"a", "a*", true},
      {"abc", "a?", false},
      {"xyz.tif", "*.pdf", false},
      {"AbC", "abc", true},
      {"a", "?", true},
      {"", "?", false},
  };
  for (const auto& C : Cases) EXPECT_EQ(WildcardMatch(C.Text, C.Mask), C.Match) << C.Text << " / " << C.Mask;
  // Long texts and masks need no fixed buffers.
  const std::string Long(10000, 'a');
  EXPECT_TRUE(MatchesMask(Long + ".pdf", "*.PDF"));
  // The 300 question marks take one character each and the star takes the other 9700.
  EXPECT_TRUE(MatchesMask(Long, std::string(300, '?') + "*"));
}

TEST(WildcardMatch, TwentyStarsAgainstAHundredThousandCharacters) {
  const std::string Text(100000, 'a');
  std::string Mask;
  for (int i = 0; i < 20; ++i) Mask += "*a";
  EXPECT_TRUE(WildcardMatch(Text, Mask));
  // No b occurs in the text, so the matcher has to give up without trying every way to share the
  // characters among the stars.
  EXPECT_FALSE(WildcardMatch(Text, Mask + "b"));  // the worst case of the recursive form
}

TEST(FindFile, BreadthFirstAndLinksNotFollowed) {
  qmtest::TempDir Dir;
  for (const char* F : {"r.pdf", "A/a.pdf", "B/b.pdf", "A/C/c.pdf", "A/x.txt"}) {
    // Opening a file for writing creates no folders, so its parent has to exist first.
    fs::create_directories((Dir / F).parent_path());
    std::ofstream(Dir / F) << "x";
  }
  fs::create_directory_symlink(Dir.path(), Dir / "A/cycle");  // a loop back to the root
  TRVKFindFile Finder;
  Finder.Directory = Dir.path().string();
  Finder.Recurse = true;
  // The masks are split at the semicolon, and each file is still listed only once.
  Finder.Mask = "*.pdf;*.PDF";
  Finder.Execute();
  const std::string R = Dir.path().string() + "/";
  // All files of one level come before the next level, so A/C/c.pdf follows B/b.pdf.
  EXPECT_EQ(Finder.Files, (std::vector<std::string>{R + "r.pdf", R + "A/a.pdf", R + "B/b.pdf", R + "A/C/c.pdf"}));
  EXPECT_EQ(Finder.MaskList, (std::vector<std::string>{"*.pdf", "*.PDF"}));
  Finder.Recurse = false;
  Finder.Mask = "*";
  Finder.Exclude = "*.txt";
  Finder.Directory = R + "A";
  Finder.Execute();
  EXPECT_EQ(Finder.Files, (std::vector<std::string>{R + "A/a.pdf", R + "A/cycle"}));  // the link as a file
  // With this attribute only real folders are listed: the link A/cycle drops out although it
  // points to a folder.
  Finder.Attributes = faDirectory;
  Finder.Exclude = "";
  Finder.Execute();
  EXPECT_EQ(Finder.Files, (std::vector<std::string>{R + "A/C"}));
}

TEST(AnyStringList, MarksZeroToFive) {
  struct {
    // Inputs with zero bytes are built with an explicit length, since a plain literal would end at
    // the first zero. After the mark FE FF the next bytes decide: two zeros mean four-byte
    // characters (2), a zero and a letter mean two-byte ones (3), and a mark with nothing after it
    // counts as 2.
    std::string Bytes;
    uint8_t Encoding;
    std::vector<std::string> Lines;
  } const Cases[] = {
      {"", 0, {}},
      {"a\r\nb\nc\rd", 0, {"a", "b", "c", "d"}},
      {std::string("\0\0\xFE\xFF\0\0\0x", 8), 1, {"x"}},
      {std::string("\xFE\xFF\0\0\0x", 6), 2, {"x"}},
      {"\xFE\xFF", 2, {}},
      {std::string("\xFE\xFF\0x", 4), 3, {"x"}},
      {std::string("\xFF\xFEx\0", 4), 4, {"x"}},
      {"\xEF\xBB\xBFhello\n", 5, {"hello"}},
  };
  for (const auto& C : Cases) {
    platform::TMemoryStream S;
    S.WriteString(C.Bytes);
    // Loading has to start at the first byte, not behind the last one written.
    S.SetPosition(0);
    TAnyStringList L;
    L.LoadFromStream(S);
    EXPECT_EQ(L.Encoding, C.Encoding);
    EXPECT_EQ(L.Strings, C.Lines);
  }
}

TEST(PageStreams, CountedRelease) {
  TKQMemoryStream::Release(nullptr);
  // A new stream starts with one reference held by its creator, so AddRef makes two and two
  // releases are needed.
  auto* S = new TPDFMemoryStream();
  S->AddRef();
  EXPECT_EQ(S->RefCount(), 2);
  TKQMemoryStream::Release(S);
  EXPECT_EQ(S->RefCount(), 1);
  TKQMemoryStream::Release(S);  // freed here; LeakSanitizer checks
}

TEST(ExeInfo, VersionFromTheProductConstant) {
  TExeInfo Info;
  EXPECT_EQ(Info.FileVersion, quillmark::kProductVersion);
  EXPECT_EQ(Info.ProductName, "Quillmark");
  EXPECT_EQ(Info.Version(), "1.2.0.0");
  EXPECT_FALSE(Info.ComputerName.empty());
}

// The system's name is the running system's, as uname reports it, not "Unknown".
TEST(ExeInfo, OSNameIsTheRunningSystemsNameAndRelease) {
  const qmtest::RunResult Uname = qmtest::Run({"uname", "-s", "-r"});
  ASSERT_EQ(Uname.exitCode, 0);
  // The command's output ends with a line break, which is stripped before comparing.
  std::string Want = Uname.out;
  while (!Want.empty() && (Want.back() == '\n' || Want.back() == ' ')) Want.pop_back();
  EXPECT_EQ(TExeInfo().OSName, Want);
  EXPECT_NE(TExeInfo().OSName, "Unknown");
}
