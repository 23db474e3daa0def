#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory/PackedMemory.h"
#include "platform/memory/SpoolFile.h"
#include "platform/rtl/Classes.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

constexpr size_t kRun = size_t(2) << 20;

// A folder of the test's own, removed after it.
class SpoolFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char Name[] = "/tmp/qm-spool-XXXXXX";
    ASSERT_NE(mkdtemp(Name), nullptr);
    dir = Name;
  }
  void TearDown() override {
    // Spooling never outlives the test that started it.
    SpoolPackedMemory(std::string());
    std::error_code Ec;
    fs::permissions(dir, fs::perms::owner_all, Ec);
    fs::remove_all(dir, Ec);
  }
  fs::path dir;
};

std::string SpoolPattern(size_t Size, uint32_t Seed) {
  std::string Bytes(Size, '\0');
  for (size_t i = 0; i < Size; ++i) Bytes[i] = char(uint8_t((i >> 12) * 31 + i * 7 + Seed * 13));
  return Bytes;
}

std::string_view SpoolView(TMemoryStream& Stream) {
  return {reinterpret_cast<const char*>(Stream.Memory()), size_t(Stream.Size())};
}

// Streams written in place through one writer, as the page loader writes a row's pages.
std::vector<std::unique_ptr<TMemoryStream>> WriteStreams(TPackedWriter& Writer,
                                                         const std::vector<std::string>& Contents) {
  std::vector<std::unique_ptr<TMemoryStream>> Streams;
  for (const std::string& Bytes : Contents) {
    auto Stream = std::make_unique<TMemoryStream>();
    Stream->WritePacked(Writer);
    for (size_t At = 0; At < Bytes.size(); At += 500)
      Stream->WriteBuffer(Bytes.data() + At, int64_t(std::min<size_t>(500, Bytes.size() - At)));
    Stream->KeepWritten();
    Streams.push_back(std::move(Stream));
  }
  return Streams;
}

}  // namespace

// The file has no name from the start, so the folder stays empty; ranges come aligned, hold what
// is written to them after they are let go of, and a range given back is taken again before the
// file grows past its limit.
TEST_F(SpoolFolder, RangesHoldTheirBytesAndComeBack) {
  const auto Spool = TSpoolFile::Create(dir.string(), 3 * kRun);
  ASSERT_NE(Spool, nullptr);
  EXPECT_TRUE(fs::is_empty(dir));
  std::vector<uint8_t*> Ranges;
  for (uint32_t i = 0; i < 3; ++i) {
    auto* Range = static_cast<uint8_t*>(Spool->Map(kRun, kRun));
    ASSERT_NE(Range, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Range) % kRun, 0u);
    const std::string Bytes = SpoolPattern(kRun, i);
    std::memcpy(Range, Bytes.data(), kRun);
    Spool->LetGo(Range, kRun);
    Ranges.push_back(Range);
  }
  EXPECT_EQ(Spool->MappedBytes(), 3 * kRun);
  // Full: the limit refuses, and nothing is mapped for it.
  EXPECT_EQ(Spool->Map(kRun, kRun), nullptr);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(std::memcmp(Ranges[i], SpoolPattern(kRun, i).data(), kRun) == 0) << i;
  Spool->Unmap(Ranges[1], kRun);
  EXPECT_EQ(Spool->MappedBytes(), 2 * kRun);
  auto* Again = static_cast<uint8_t*>(Spool->Map(kRun, kRun));
  ASSERT_NE(Again, nullptr);
  std::memset(Again, 0x5a, kRun);
  // The neighbours keep their bytes.
  EXPECT_TRUE(std::memcmp(Ranges[0], SpoolPattern(kRun, 0).data(), kRun) == 0);
  EXPECT_TRUE(std::memcmp(Ranges[2], SpoolPattern(kRun, 2).data(), kRun) == 0);
  // Memory that is not the file's is never dropped: it has nowhere to be read back from.
  const std::string Own = SpoolPattern(4 * kRun, 9);
  std::string Copy = Own;
  Spool->LetGo(Copy.data(), Copy.size());
  EXPECT_TRUE(Copy == Own);
  for (uint8_t* Range : {Ranges[0], Again, Ranges[2]}) Spool->Unmap(Range, kRun);
  EXPECT_EQ(Spool->MappedBytes(), 0u);
  EXPECT_TRUE(fs::is_empty(dir));
}

// A folder the spool cannot safely be made in is refused with the reason, and nothing is left in it.
TEST_F(SpoolFolder, UnsafeOrMissingFoldersAreRefused) {
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  std::ofstream(dir / "file") << "x";
  fs::create_directories(dir / "open");
  fs::permissions(dir / "open", fs::perms::all, fs::perm_options::replace);
  struct TCase {
    std::string Folder;
    const char* Why;
  };
  std::vector<TCase> Cases = {
      {(dir / "missing").string(), "No such file or directory"},
      {(dir / "link").string(), "it is a link"},
      {(dir / "file").string(), "Not a directory"},
      {(dir / "open").string(), "others may write to it"},
      {"relative/folder", "not an absolute path"},
      {"", "not an absolute path"},
  };
  // Without the right to write there (root has it everywhere).
  if (geteuid() != 0) {
    fs::create_directories(dir / "shut");
    fs::permissions(dir / "shut", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    Cases.push_back({(dir / "shut").string(), "Permission denied"});
  }
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Folder);
    std::string Why;
    EXPECT_EQ(TSpoolFile::Create(Case.Folder, UINT64_MAX, &Why), nullptr);
    EXPECT_EQ(Why, "\"" + Case.Folder + "\": " + Case.Why);
  }
  EXPECT_TRUE(fs::is_empty(dir / "real"));
  EXPECT_TRUE(fs::is_empty(dir / "open"));
}

// Packed memory in a spool: runs lie in the file until the spool is full, then in anonymous memory
// as without one; every stream keeps its bytes either way, and every run goes once its streams do.
TEST_F(SpoolFolder, PackedRunsLieInTheSpoolUntilItIsFull) {
  const size_t Before = PackedMemoryRuns(), SpooledBefore = PackedMemorySpooledRuns();
  std::string Why;
  ASSERT_TRUE(SpoolPackedMemory(dir.string(), &Why, 2 * kRun)) << Why;
  std::vector<std::string> Contents;
  for (uint32_t i = 0; i < 40; ++i) Contents.push_back(SpoolPattern(150000 + i * 3001, i));
  {
    std::vector<std::unique_ptr<TMemoryStream>> Streams;
    {
      TPackedWriter Writer;
      Streams = WriteStreams(Writer, Contents);
    }
    // About 6.5 MB: two runs in the spool, the rest anonymous.
    EXPECT_EQ(PackedMemorySpooledRuns(), SpooledBefore + 2);
    EXPECT_GE(PackedMemoryRuns(), Before + 4);
    // Let go of, in the spool or not, they read back as written.
    for (size_t k = 0; k < Streams.size(); ++k) {
      Streams[k]->LetGo();
      ASSERT_TRUE(SpoolView(*Streams[k]) == Contents[k]) << k;
    }
    // A copy and a move keep the bytes; the copy holds its own.
    TMemoryStream Copy = *Streams[3];
    TMemoryStream Moved = std::move(*Streams[4]);
    Streams[3].reset();
    EXPECT_TRUE(SpoolView(Copy) == Contents[3]);
    EXPECT_TRUE(SpoolView(Moved) == Contents[4]);
  }
  EXPECT_EQ(PackedMemorySpooledRuns(), SpooledBefore);
  EXPECT_LE(PackedMemoryRuns(), std::max<size_t>(Before, 1));
  EXPECT_TRUE(fs::is_empty(dir));
}

// Where the spool cannot be made, or once it is ended, runs are anonymous memory and work as before.
TEST_F(SpoolFolder, WithoutASpoolRunsAreMemory) {
  const size_t SpooledBefore = PackedMemorySpooledRuns();
  const std::vector<std::string> Contents = {SpoolPattern(300000, 1), SpoolPattern(90000, 2)};
  for (const bool Refused : {true, false}) {
    SCOPED_TRACE(Refused ? "refused" : "ended");
    std::string Why;
    if (Refused) {
      EXPECT_FALSE(SpoolPackedMemory((dir / "missing").string(), &Why));
      EXPECT_EQ(Why, "\"" + (dir / "missing").string() + "\": No such file or directory");
    } else {
      ASSERT_TRUE(SpoolPackedMemory(dir.string(), &Why)) << Why;
      EXPECT_TRUE(SpoolPackedMemory(std::string()));
    }
    TPackedWriter Writer;
    const auto Streams = WriteStreams(Writer, Contents);
    EXPECT_EQ(PackedMemorySpooledRuns(), SpooledBefore);
    for (size_t k = 0; k < Streams.size(); ++k) EXPECT_TRUE(SpoolView(*Streams[k]) == Contents[k]);
  }
}

// Runs made in one spool keep it after spooling moves on to another or ends; writers on several
// threads share one spool.
TEST_F(SpoolFolder, RunsOutliveTheSpoolingThatMadeThem) {
  const size_t SpooledBefore = PackedMemorySpooledRuns();
  ASSERT_TRUE(SpoolPackedMemory(dir.string()));
  std::vector<std::vector<std::unique_ptr<TMemoryStream>>> Held(4);
  std::vector<std::vector<std::string>> Contents(4);
  std::vector<std::thread> Threads;
  for (uint32_t t = 0; t < 4; ++t) {
    for (uint32_t i = 0; i < 30; ++i)
      Contents[t].push_back(SpoolPattern(20000 + (i * 7919 + t * 104729) % 200000, t * 100 + i));
    Threads.emplace_back([&, t] {
      TPackedWriter Writer;
      Held[t] = WriteStreams(Writer, Contents[t]);
    });
  }
  for (std::thread& T : Threads) T.join();
  EXPECT_GT(PackedMemorySpooledRuns(), SpooledBefore);
  fs::create_directories(dir / "next");
  fs::permissions(dir / "next", fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_TRUE(SpoolPackedMemory((dir / "next").string()));
  SpoolPackedMemory(std::string());
  for (size_t t = 0; t < Held.size(); ++t)
    for (size_t k = 0; k < Held[t].size(); ++k) ASSERT_TRUE(SpoolView(*Held[t][k]) == Contents[t][k]) << t << " " << k;
  Held.clear();
  EXPECT_EQ(PackedMemorySpooledRuns(), SpooledBefore);
}

namespace {

// The pages under a stream's bytes, and how many of them are mapped in this process at this moment.
struct TPagesUnder {
  size_t Pages = 0, Present = 0;
};

TPagesUnder PagesUnder(TMemoryStream& Stream) {
  const uintptr_t Page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t First = reinterpret_cast<uintptr_t>(Stream.Memory()) / Page;
  const uintptr_t Last = (reinterpret_cast<uintptr_t>(Stream.Memory()) + size_t(Stream.Size()) - 1) / Page;
  std::vector<uint64_t> Entries(Last - First + 1);
  // Read with pread: the file answers only reads of whole entries, which a buffered stream does not make.
  const int Map = open("/proc/self/pagemap", O_RDONLY);
  const size_t Bytes = Entries.size() * sizeof(uint64_t);
  const bool Read = Map >= 0 && pread(Map, Entries.data(), Bytes, off_t(First * sizeof(uint64_t))) == ssize_t(Bytes);
  if (Map >= 0) close(Map);
  if (!Read) return {Entries.size(), 0};
  return {Entries.size(),
          size_t(std::count_if(Entries.begin(), Entries.end(), [](uint64_t E) { return (E >> 63) != 0; }))};
}

}  // namespace

// A row read through block after block, each let go of as it is done with: the runs go whole once
// the reader has moved a few runs on, never a page at a time, and what was let go reads back.
TEST_F(SpoolFolder, RunsReadThroughGoWholeOnceTheReaderMovesOn) {
  ASSERT_TRUE(SpoolPackedMemory(dir.string()));
  std::vector<std::string> Contents;
  // Four blocks to a run: twenty runs.
  for (uint32_t i = 0; i < 80; ++i) Contents.push_back(SpoolPattern(500000, i));
  std::vector<std::unique_ptr<TMemoryStream>> Streams;
  {
    TPackedWriter Writer;
    Streams = WriteStreams(Writer, Contents);
  }
  uint64_t Sum = 0;
  for (auto& Stream : Streams) {
    for (int64_t At = 0; At < Stream->Size(); At += 4096) Sum += static_cast<const uint8_t*>(Stream->Memory())[At];
    Stream->LetGo();
  }
  EXPECT_NE(Sum, 0u);
  size_t Held = 0;
  for (size_t Run = 0; Run < Streams.size() / 4; ++Run) {
    size_t Present = 0, Pages = 0;
    for (size_t k = Run * 4; k < Run * 4 + 4; ++k) {
      const TPagesUnder Under = PagesUnder(*Streams[k]);
      Present += Under.Present;
      Pages += Under.Pages;
    }
    SCOPED_TRACE(Run);
    // All of a run's pages, or none.
    EXPECT_TRUE(Present == 0 || Present == Pages) << Present << " of " << Pages;
    Held += Present != 0;
  }
  EXPECT_GE(Held, 1u);
  EXPECT_LE(Held, 8u);
  for (size_t k = 0; k < Streams.size(); ++k) ASSERT_TRUE(SpoolView(*Streams[k]) == Contents[k]) << k;
}
