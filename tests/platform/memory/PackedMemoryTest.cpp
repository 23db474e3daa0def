#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/memory/PackedMemory.h"
#include "platform/rtl/Classes.h"

using namespace platform;

namespace {

// Bytes that differ from stream to stream and along a stream: pieces of 4 KiB numbered in turn.
std::string Pattern(size_t Size, uint32_t Seed) {
  std::string Piece(4096, '\0');
  for (size_t i = 0; i < Piece.size(); ++i) Piece[i] = char(uint8_t(i * 131 + Seed * 7919));
  std::string Bytes;
  Bytes.reserve(Size + Piece.size());
  for (uint32_t n = 0; Bytes.size() < Size; ++n) {
    std::memcpy(Piece.data(), &n, sizeof(n));
    Bytes += Piece;
  }
  Bytes.resize(Size);
  return Bytes;
}

std::string_view View(TMemoryStream& Stream) {
  return {reinterpret_cast<const char*>(Stream.Memory()), size_t(Stream.Size())};
}

// Bytes written as a page writer writes them: in pieces of a few hundred bytes.
void WriteInPieces(TStream& Stream, std::string_view Bytes) {
  for (size_t At = 0; At < Bytes.size(); At += 300)
    Stream.WriteBuffer(Bytes.data() + At, int64_t(std::min<size_t>(300, Bytes.size() - At)));
}

}  // namespace

// A stream's packed bytes read back as given, and every way of changing the stream afterwards works
// as on any memory stream: growth moves the bytes to the heap, a copy starts there.
TEST(PackedMemory, StreamKeepsItsBytesAndChangesAsAnyOther) {
  const std::string Bytes = Pattern(100000, 1);
  struct TCase {
    const char* Name;
    void (*Change)(TMemoryStream&);
    std::string (*Expected)(const std::string&);
  };
  const TCase Cases[] = {
      {"none", [](TMemoryStream&) {}, [](const std::string& B) { return B; }},
      {"write inside",
       [](TMemoryStream& S) {
         S.SetPosition(10);
         S.WriteString("abc");
       },
       [](const std::string& B) { return B.substr(0, 10) + "abc" + B.substr(13); }},
      {"write past the end",
       [](TMemoryStream& S) {
         S.Seek(0, TSeekOrigin::soEnd);
         S.WriteString("tail");
       },
       [](const std::string& B) { return B + "tail"; }},
      {"size grown", [](TMemoryStream& S) { S.SetSize(S.Size() + 3); },
       [](const std::string& B) { return B + std::string(3, '\0'); }},
      {"size cut", [](TMemoryStream& S) { S.SetSize(5); }, [](const std::string& B) { return B.substr(0, 5); }},
      {"room set ahead", [](TMemoryStream& S) { S.SetCapacity(S.Size() * 2); }, [](const std::string& B) { return B; }},
      {"cleared", [](TMemoryStream& S) { S.Clear(); }, [](const std::string&) { return std::string(); }},
      {"loaded anew",
       [](TMemoryStream& S) {
         TMemoryStream Other;
         Other.WriteString("other");
         S.LoadFromStream(Other);
       },
       [](const std::string&) { return std::string("other"); }},
      {"packed again", [](TMemoryStream& S) { S.KeepPacked("xy", 2); },
       [](const std::string&) { return std::string("xy"); }},
  };
  // Packed from bytes made elsewhere, or written in place by a writer that goes before the stream.
  for (const bool InPlace : {false, true}) {
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(std::string(Case.Name) + (InPlace ? ", written in place" : ""));
      auto Stream = std::make_unique<TMemoryStream>();
      Stream->WriteString("old");
      if (InPlace) {
        TPackedWriter Writer;
        Stream->WritePacked(Writer);
        WriteInPieces(*Stream, Bytes);
        Stream->KeepWritten();
        Stream->SetPosition(0);
      } else {
        Stream->KeepPacked(Bytes.data(), int64_t(Bytes.size()));
      }
      EXPECT_EQ(Stream->Position(), 0);
      ASSERT_TRUE(View(*Stream) == Bytes);
      Case.Change(*Stream);
      TMemoryStream Copy = *Stream;
      TMemoryStream Moved = std::move(*Stream);
      Stream.reset();
      EXPECT_TRUE(View(Copy) == Case.Expected(Bytes));
      EXPECT_TRUE(View(Moved) == Case.Expected(Bytes));
    }
  }
  // None and more than a run's share are taken too, from the heap.
  for (const size_t Size : {size_t(0), size_t(8) << 20}) {
    TMemoryStream Stream;
    const std::string Big = Pattern(Size, 2);
    Stream.KeepPacked(Big.data(), int64_t(Big.size()));
    EXPECT_TRUE(View(Stream) == Big);
  }
}

// Runs go back to the system once the last of their blocks is freed, whatever the order of the
// frees; only the run being filled stays.
TEST(PackedMemory, RunsGoBackWhenTheirBlocksAreFreed) {
  EXPECT_FALSE(PackedMemoryTakes(0));
  EXPECT_FALSE(PackedMemoryTakes(size_t(4) << 20));
  const size_t Before = PackedMemoryRuns();
  std::vector<std::unique_ptr<TMemoryStream>> Streams;
  std::vector<std::string> Contents;
  for (uint32_t i = 0; i < 120; ++i) {
    Contents.push_back(Pattern(60000 + i * 977, i));
    Streams.push_back(std::make_unique<TMemoryStream>());
    Streams.back()->KeepPacked(Contents.back().data(), int64_t(Contents.back().size()));
  }
  // About 9 MB: several runs.
  EXPECT_GE(PackedMemoryRuns(), Before + 4);
  std::vector<size_t> Order(Streams.size());
  for (size_t i = 0; i < Order.size(); ++i) Order[i] = i;
  std::shuffle(Order.begin(), Order.end(), std::mt19937(7));
  for (size_t k = 0; k < Order.size(); ++k) {
    // Each block still holds its own bytes while its neighbours go.
    ASSERT_TRUE(View(*Streams[Order[k]]) == Contents[Order[k]]);
    Streams[Order[k]].reset();
  }
  EXPECT_LE(PackedMemoryRuns(), std::max<size_t>(Before, 1));
}

// Threads packing, reading through and freeing at once, in anonymous memory and in a spool (whose
// runs are mapped and given back while other threads read theirs): every stream keeps its own bytes.
TEST(PackedMemory, ThreadsPackAndFreeAtOnce) {
  char Folder[] = "/tmp/qm-packed-XXXXXX";
  ASSERT_NE(mkdtemp(Folder), nullptr);
  for (const bool Spooled : {false, true}) {
    SCOPED_TRACE(Spooled ? "in a spool" : "in memory");
    if (Spooled) ASSERT_TRUE(SpoolPackedMemory(Folder));
    std::vector<std::thread> Threads;
    std::vector<int> Failures(6, 0);
    for (int t = 0; t < 6; ++t)
      Threads.emplace_back([t, &Failures] {
        TPackedWriter Writer;
        std::vector<std::pair<std::unique_ptr<TMemoryStream>, std::string>> Held;
        std::mt19937 Random{uint32_t(t)};
        for (int i = 0; i < 100; ++i) {
          std::string Bytes = Pattern(1000 + Random() % 100000, Random());
          auto Stream = std::make_unique<TMemoryStream>();
          // Half packed from bytes made elsewhere, half written in place by the thread's writer.
          if (i % 2 == 0) {
            Stream->KeepPacked(Bytes.data(), int64_t(Bytes.size()));
          } else {
            Stream->WritePacked(Writer);
            WriteInPieces(*Stream, Bytes);
            Stream->KeepWritten();
          }
          Held.emplace_back(std::move(Stream), std::move(Bytes));
          if (Random() % 3 == 0) {
            const size_t Gone = Random() % Held.size();
            if (View(*Held[Gone].first) != Held[Gone].second) ++Failures[size_t(t)];
            Held.erase(Held.begin() + std::ptrdiff_t(Gone));
          }
          if (Random() % 2 == 0) {
            const size_t Read = Random() % Held.size();
            if (View(*Held[Read].first) != Held[Read].second) ++Failures[size_t(t)];
            Held[Read].first->LetGo();
          }
        }
        for (auto& [Stream, Bytes] : Held)
          if (View(*Stream) != Bytes) ++Failures[size_t(t)];
      });
    for (std::thread& T : Threads) T.join();
    for (int F : Failures) EXPECT_EQ(F, 0);
    SpoolPackedMemory(std::string());
  }
  rmdir(Folder);
}

// Streams written in place through one writer: each keeps its bytes where they were first written
// (no copy once complete), laid one after the other; a stream that outgrows the run's rest moves
// once, one too large for a packed block goes to the heap, one given up leaves its room to the next.
TEST(PackedMemory, WriterKeepsBytesWhereTheyAreWritten) {
  const size_t Before = PackedMemoryRuns();
  {
    TPackedWriter Writer;
    std::vector<std::unique_ptr<TMemoryStream>> Streams;
    std::vector<std::string> Contents;
    int32_t Moved = 0;
    const uint8_t* Next = nullptr;  // where the next block starts when it fits the run's rest
    for (uint32_t i = 0; i < 60; ++i) {
      // Every seventh is too large to pack; every fifth is given up half written.
      const bool Large = i % 7 == 6, GivenUp = i % 5 == 4;
      Contents.push_back(Pattern(Large ? (size_t(3) << 20) : 20000 + i * 4111, i));
      auto Stream = std::make_unique<TMemoryStream>();
      Stream->WritePacked(Writer);
      Stream->WriteBuffer(Contents.back().data(), 1);
      const uint8_t* First = Stream->Memory();
      WriteInPieces(*Stream, std::string_view(Contents.back()).substr(1, GivenUp ? 5000 : std::string::npos));
      if (GivenUp) {
        Stream->Clear();
        Stream->WritePacked(Writer);
        Stream->WriteBuffer("x", 1);
        EXPECT_EQ(Stream->Memory(), First) << "a block given up leaves its room to the next";
        Stream->Clear();
        Contents.pop_back();
        continue;
      }
      Stream->KeepWritten();
      ASSERT_TRUE(View(*Stream) == Contents.back());
      if (!Large && Stream->Memory() == First) {
        if (Next != nullptr) EXPECT_EQ(First, Next);
      } else if (!Large) {
        ++Moved;
      }
      // A large one may have moved to a fresh run before it left for the heap: the next starts there.
      Next = Large ? nullptr : Stream->Memory() + ((Contents.back().size() + 63) & ~size_t(63));
      Streams.push_back(std::move(Stream));
    }
    // About 5 MB packed in 2 MiB runs: a move for each run filled, not one a stream.
    EXPECT_GE(Moved, 1);
    EXPECT_LE(Moved, 4);
    for (size_t k = 0; k < Streams.size(); ++k) ASSERT_TRUE(View(*Streams[k]) == Contents[k]);
  }
  EXPECT_LE(PackedMemoryRuns(), std::max<size_t>(Before, 1));
}
