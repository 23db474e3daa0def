// The files a process reads for long: a writer of the process finds exactly those open on the file
// it is about to overwrite and gives them a copy of what they read; a reader finds out when another
// program changed its file, and then reads nothing more from it, while what only renames, links or
// copies the file, or this process's own save over it, changes nothing it reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/ReplacingFile.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/OpenReaders.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform::TFileStream;
using platform::TOpenReader;

std::vector<int> ReadersOf(const fs::path& File) {
  struct stat St {};
  EXPECT_EQ(::stat(File.c_str(), &St), 0);
  std::vector<int> Found;
  platform::ForEachReaderOf(St, [&](int Fd) {
    Found.push_back(Fd);
    return 0;
  });
  return Found;
}

// Bytes that tell every position of a file apart: a reader that read any of another version shows it.
std::string Version(char Tag, size_t Size) {
  std::string Bytes(Size, Tag);
  for (size_t At = 0; At + 10 <= Size; At += 1000) Bytes.replace(At, 10, std::to_string(1000000000 + At));
  return Bytes;
}

std::string ReadAll(TFileStream& S) {
  std::string Bytes;
  char Piece[300];  // a parser's small steps, through the stream's blocks
  for (int32_t N; (N = S.Read(Piece, sizeof Piece)) > 0;) Bytes.append(Piece, size_t(N));
  return Bytes;
}

TEST(OpenReaders, AReaderIsFoundByItsFileWhileItLives) {
  qmtest::TempDir Dir;
  const auto A = Dir / "a.pdf", B = Dir / "b.pdf";
  qmtest::WriteFile(A, "a");
  qmtest::WriteFile(B, "b");
  auto Stream = std::make_unique<TFileStream>(A.string(), platform::fmOpenRead);
  ASSERT_NE(Stream->Reader(), nullptr);
  EXPECT_EQ(platform::FileReaderOf(Stream.get()), Stream->Reader());
  EXPECT_EQ(ReadersOf(A), std::vector<int>{Stream->Handle()});
  EXPECT_TRUE(ReadersOf(B).empty());
  // Written streams are not readers, nor are bytes in memory; a stream gone is none either.
  TFileStream Writer(B.string(), platform::fmOpenReadWrite);
  EXPECT_EQ(Writer.Reader(), nullptr);
  EXPECT_TRUE(ReadersOf(B).empty());
  platform::TMemoryStream Memory;
  EXPECT_EQ(platform::FileReaderOf(&Memory), nullptr);
  Stream.reset();
  EXPECT_TRUE(ReadersOf(A).empty());
  // A descriptor registered by hand goes with its reader; the first answer that is not 0 ends the walk.
  const int Fd = ::open(A.c_str(), O_RDONLY | O_CLOEXEC);
  auto ByHand = std::make_unique<TOpenReader>(Fd, A.string());
  struct stat St {};
  ASSERT_EQ(::fstat(Fd, &St), 0);
  EXPECT_EQ(platform::ForEachReaderOf(St, [](int) { return 7; }), 7);
  EXPECT_TRUE(ByHand->Unchanged()) << "a copy that was not made leaves the reader on its file";
  ByHand.reset();
  ::close(Fd);
  EXPECT_TRUE(ReadersOf(A).empty());
}

// Another program writes the file in place (its bytes, its length): the reader finds it before it
// uses a byte read after the change, says so in words that name the file, and reads nothing more,
// a read at a position of its own neither; no writer of this process gives it a copy any more.
TEST(OpenReaders, AFileAnotherProgramChangedReadsNothingMore) {
  const std::string Old = Version('a', 200000);
  const struct {
    const char* What;
    std::string Bytes;
  } Changes[] = {
      {"the same length", Version('b', 200000)}, {"cut", Old.substr(0, 50000)}, {"grown", Old + Version('c', 1000)}};
  for (const auto& C : Changes) {
    SCOPED_TRACE(C.What);
    qmtest::TempDir Dir;
    const fs::path File = Dir / "doc.pdf";
    qmtest::WriteFile(File, Old);
    TFileStream Reader(File.string(), platform::fmOpenRead);
    std::string Head(20000, '\0');
    ASSERT_EQ(Reader.Read(Head.data(), 100), 100);
    EXPECT_TRUE(Reader.Reader()->Unchanged());
    qmtest::OverwriteInPlace(File, C.Bytes);
    // At most what the stream read before the change, which is the old version's.
    const std::string Rest = ReadAll(Reader);
    EXPECT_LT(Rest.size(), Old.size() - 100);
    EXPECT_TRUE(Old.compare(100, Rest.size(), Rest) == 0) << "the new version was read";
    EXPECT_TRUE(Reader.Reader()->Changed());
    EXPECT_FALSE(Reader.Reader()->Unchanged());
    EXPECT_EQ(Reader.Reader()->ChangedReason(),
              "\"" + File.string() + "\" was changed by another program since it was opened");
    Reader.Seek(0, platform::TSeekOrigin::soBeginning);
    EXPECT_EQ(Reader.Read(Head.data(), 20000), 0);
    try {
      Reader.ReadBufferAt(0, Head.data(), 10);
      ADD_FAILURE() << "read after the change";
    } catch (const platform::EReadError& E) {
      EXPECT_EQ(std::string(E.what()), Reader.Reader()->ChangedReason());
    }
    EXPECT_TRUE(ReadersOf(File).empty());
  }
}

// What leaves the bytes a reader reads as they were, though the file's change time moves: a new name
// for the file, the file moved to another name, a save that renames its new version over the name,
// a change of mode, and this process's own save into the file in place, which gives the reader a
// copy of its bytes first (the file has a second name). Each reader reads every byte of the version
// it opened, and finds its file unchanged.
TEST(OpenReaders, NamesModesAndThisProcesssOwnSavesAreNoChange) {
  const std::string Old = Version('a', 300000), New = Version('n', 250000);
  const struct {
    const char* What;
    void (*Do)(const fs::path& File, const std::string& New);
  } Cases[] = {
      {"a new name", [](const fs::path& File, const std::string&) { fs::create_hard_link(File, File.string() + "2"); }},
      {"moved to another name",
       [](const fs::path& File, const std::string&) { fs::rename(File, File.string() + "2"); }},
      {"a save renamed over the name",
       [](const fs::path& File, const std::string& New) {
         qmtest::WriteFile(File.string() + ".new", New);
         fs::rename(File.string() + ".new", File);
       }},
      {"a change of mode", [](const fs::path& File, const std::string&) { ASSERT_EQ(::chmod(File.c_str(), 0640), 0); }},
      {"this process's save in place",
       [](const fs::path& File, const std::string& New) {
         fs::create_hard_link(File, File.string() + "2");
         platform::TPDFReplacingFile Out(File.string());
         Out.Stream().WriteString(New);
         std::string Error;
         ASSERT_TRUE(Out.Commit(Error)) << Error;
         EXPECT_EQ(qmtest::ReadFile(File.string() + "2"), New);
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    qmtest::TempDir Dir;
    const fs::path File = Dir / "doc.pdf";
    qmtest::WriteFile(File, Old);
    TFileStream Reader(File.string(), platform::fmOpenRead);
    char First[100];
    ASSERT_EQ(Reader.Read(First, sizeof First), 100);
    C.Do(File, New);
    EXPECT_TRUE(std::string(First, sizeof First) + ReadAll(Reader) == Old) << "another version was read";
    EXPECT_TRUE(Reader.Reader()->Unchanged());
    EXPECT_FALSE(Reader.Reader()->Changed());
  }
}

}  // namespace
