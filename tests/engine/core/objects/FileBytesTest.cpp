// The bytes of an open file: read through blocks from disk, or where a caller keeps them, they answer
// exactly as the same bytes copied into memory, and a file another program changes while it is open
// (cut, emptied) reads nothing more, without reading past a buffer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/core/objects/FileBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using engine::TPDFFileBytes;

// Bytes with keywords placed across block edges (16 KiB and its multiples) and the 256 KiB search
// pieces.
std::string SampleBytes() {
  std::mt19937 Rng(7);
  std::string S(700 * 1024, '\0');
  for (char& C : S) C = static_cast<char>('a' + Rng() % 20);  // letters that spell no keyword
  for (size_t At : {size_t(10), size_t(16384 - 5), size_t(65536 - 4), size_t(131072 - 8), size_t(262144 - 3),
                    size_t(524288 + 100), S.size() - 9})
    S.replace(At, 9, "endstream");
  return S;
}

// Bytes reads the file Name through its descriptor, as a document's load opens it.
void ReadFromDisk(TPDFFileBytes& Bytes, const std::string& Name) {
  const int Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat St {};
  ASSERT_EQ(::fstat(Fd, &St), 0);
  Bytes.AssignDescriptor(Fd, Name, St);
}

void WriteFile(const std::filesystem::path& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

TEST(FileBytes, FromDiskOrBorrowedAnswersAsInMemory) {
  const std::string S = SampleBytes();
  qmtest::TempDir Dir;
  WriteFile(Dir / "f", S);
  for (size_t Front : {size_t(0), size_t(1500)}) {
    TPDFFileBytes Disk, Borrowed, Memory;
    ReadFromDisk(Disk, (Dir / "f").string());
    Borrowed.AssignBorrowed(S);
    Memory.AssignBytes(S);
    for (TPDFFileBytes* Other : {&Disk, &Borrowed, &Memory}) Other->DropFront(Front);
    ASSERT_FALSE(Disk.InMemory());
    ASSERT_TRUE(Borrowed.InMemory());
    for (const TPDFFileBytes* Other : {&Disk, &Borrowed}) {
      SCOPED_TRACE(testing::Message() << Front << (Other == &Disk ? " disk" : " borrowed"));
      ASSERT_EQ(Other->size(), Memory.size());
      const size_t N = Memory.size();
      // Reads around block edges, past the end, and large enough to bypass the cache.
      for (auto [Pos, Count] : std::vector<std::pair<size_t, size_t>>{{0, 10},
                                                                      {16380, 20},
                                                                      {65530, 20},
                                                                      {65536, 65536},
                                                                      {100, 300000},
                                                                      {N - 5, 100},
                                                                      {N, 4},
                                                                      {N + 10, 4},
                                                                      {3, 0}})
        EXPECT_EQ(Other->substr(Pos, Count), Memory.substr(Pos, Count)) << Pos << " " << Count;
      for (size_t Pos : {size_t(0), size_t(16383), size_t(16384), size_t(65535), size_t(65536), N - 1, N, N + 100})
        EXPECT_EQ((*Other)[Pos], Memory[Pos]) << Pos;
      // Every match in file order, with and without an end bound; the last ones backwards.
      for (size_t To : {TPDFFileBytes::npos, size_t(262144 + 3), size_t(262144 + 5)}) {
        for (size_t P = Memory.find("endstream", 0, To), Q = Other->find("endstream", 0, To);;
             P = Memory.find("endstream", P + 9, To), Q = Other->find("endstream", Q + 9, To)) {
          ASSERT_EQ(P, Q);
          if (P == TPDFFileBytes::npos) break;
          EXPECT_TRUE(Other->HasAt(P, "endstream"));
        }
      }
      for (size_t From : {TPDFFileBytes::npos, N - 10, size_t(300000), size_t(65536), size_t(3)})
        EXPECT_EQ(Other->rfind("endstream", From), Memory.rfind("endstream", From)) << From;
      EXPECT_EQ(Other->find("zzzz"), TPDFFileBytes::npos);
      EXPECT_FALSE(Other->HasAt(N - 2, "endstream"));
    }
  }
}

// A search reads its pieces small first and larger after (1 KiB, then twice as much each time, up
// to 256 KiB): a keyword that starts just before, on or just after the end of any piece is found
// from disk where it is found in memory, forwards and backwards.
TEST(FileBytes, SearchesFindKeywordsAcrossTheEdgesOfTheirPieces) {
  const std::string S = SampleBytes();
  qmtest::TempDir Dir;
  WriteFile(Dir / "f", S);
  TPDFFileBytes Disk, Memory;
  ReadFromDisk(Disk, (Dir / "f").string());
  Memory.AssignBytes(S);
  const size_t Keyword = 524288 + 100;  // an "endstream" with none other for 262 KiB before it
  for (size_t Edge = 1024; Edge <= 300000; Edge = 2 * Edge + 1024) {  // the pieces' ends, summed
    for (size_t Shift = 0; Shift < 20; ++Shift) {
      const size_t From = Keyword + 10 - Shift > Edge ? Keyword + 10 - Shift - Edge : 0;
      EXPECT_EQ(Disk.find("endstream", From), Memory.find("endstream", From)) << From;
      const size_t Back = std::min(S.size() - 1, Keyword - 10 + Shift + Edge);
      EXPECT_EQ(Disk.rfind("endstream", Back), Memory.rfind("endstream", Back)) << Back;
    }
  }
}

// Cut or emptied by another program: what is read after the change is nothing, never bytes past a
// buffer, and the reader says so once, where the first read came to nothing (blocks read before
// the change still answer: they are the file as it was opened).
TEST(FileBytes, AFileCutWhileOpenReadsNothingMoreAndSaysSoOnce) {
  const std::string S = SampleBytes();
  for (const off_t Cut : {off_t(200000), off_t(0)}) {
    SCOPED_TRACE(Cut);
    qmtest::TempDir Dir;
    const std::string Name = (Dir / "f").string();
    WriteFile(Name, S);
    TPDFFileBytes Disk;
    std::vector<int64_t> Told;
    Disk.OnShortRead = [&](int64_t At) { Told.push_back(At); };
    ReadFromDisk(Disk, Name);
    EXPECT_EQ(Disk.substr(0, 100), S.substr(0, 100));
    EXPECT_TRUE(Disk.Reader()->Unchanged());
    ASSERT_EQ(::truncate(Name.c_str(), Cut), 0);
    EXPECT_EQ(Disk.size(), S.size());  // the size seen at open
    EXPECT_EQ(Disk.substr(199990, 100), "");
    EXPECT_TRUE(Disk.Reader()->Changed());
    EXPECT_EQ(Disk.substr(100000, 400000), "");  // a direct read
    EXPECT_EQ(Disk[600000], '\0');
    EXPECT_EQ(Disk.find("endstream", 262000), TPDFFileBytes::npos);
    EXPECT_FALSE(Disk.HasAt(S.size() - 9, "endstream"));
    EXPECT_EQ(Disk.substr(0, 100), S.substr(0, 100));
    EXPECT_EQ(Told, std::vector<int64_t>{199990 / 16384 * 16384});
  }
}

TEST(FileBytes, MovedBytesKeepTheirFile) {
  const std::string S = SampleBytes();
  qmtest::TempDir Dir;
  WriteFile(Dir / "f", S);
  TPDFFileBytes A;
  ReadFromDisk(A, (Dir / "f").string());
  EXPECT_EQ(A[65536], S[65536]);
  TPDFFileBytes B = std::move(A);
  EXPECT_EQ(B.substr(65530, 12), S.substr(65530, 12));
  A = std::move(B);
  EXPECT_EQ(A.substr(S.size() - 9), "endstream");
  A.Clear();
  EXPECT_TRUE(A.empty());
  EXPECT_EQ(A[0], '\0');
  // Bytes in memory, kept or borrowed, short enough to live inside the string itself or not, with
  // their front dropped: moved, they still answer with the bytes they had.
  const std::string Short = "junk%PDF-1.4", Long = "junk" + S.substr(0, 100);
  for (const std::string* Bytes : {&Short, &Long}) {
    for (bool Borrow : {false, true}) {
      SCOPED_TRACE(testing::Message() << Bytes->size() << (Borrow ? " borrowed" : " kept"));
      TPDFFileBytes C;
      if (Borrow)
        C.AssignBorrowed(*Bytes);
      else
        C.AssignBytes(*Bytes);
      C.DropFront(4);
      TPDFFileBytes D = std::move(C);
      EXPECT_TRUE(C.empty());
      EXPECT_EQ(D.substr(0), Bytes->substr(4));
      C = std::move(D);
      EXPECT_EQ(C.substr(0), Bytes->substr(4));
      EXPECT_EQ(C[0], (*Bytes)[4]);
    }
  }
}

}  // namespace
