// The block-cached input view and the gathering output stream used by direct access.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/core/objects/CachedStream.h"
#include "platform/rtl/Classes.h"

namespace engine {
namespace {

// A memory stream that counts the reads and seeks that reach it.
class TCountingStream : public platform::TMemoryStream {
 public:
  int32_t Reads = 0;
  int32_t Seeks = 0;
  int32_t Writes = 0;
  int32_t Read(void* Buffer, int32_t Count) override {
    ++Reads;
    return TMemoryStream::Read(Buffer, Count);
  }
  int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override {
    ++Seeks;
    return TMemoryStream::Seek(Offset, Origin);
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    ++Writes;
    return TMemoryStream::Write(Buffer, Count);
  }
};

std::string Bytes(size_t Size) {
  std::string S(Size, '\0');
  uint32_t X = 7;
  for (char& C : S) {
    X = X * 1664525 + 1013904223;
    C = static_cast<char>(X >> 24);
  }
  return S;
}

TEST(CachedInputStream, EveryReadGivesTheSourceBytes) {
  const std::string Data = Bytes(10000);
  TCountingStream Source;
  Source.WriteString(Data);
  TPDFCachedInputStream View(Source, 1024, 3);
  EXPECT_EQ(View.Size(), 10000);
  uint32_t X = 99;
  for (int I = 0; I < 2000; ++I) {
    X = X * 1664525 + 1013904223;
    const int64_t Pos = static_cast<int64_t>(X % 10100) - 50;
    const int64_t Count = static_cast<int64_t>((X >> 8) % 3000);
    const std::string Got = View.ReadString(Pos, Count);
    const std::string Want = Pos < 0 || Count <= 0 || Pos >= 10000
                                 ? std::string()
                                 : Data.substr(static_cast<size_t>(Pos), static_cast<size_t>(Count));
    ASSERT_EQ(Got, Want) << Pos << " " << Count;
  }
  // As a stream: seek and read move on from where the last read ended.
  EXPECT_EQ(View.Seek(9990, platform::TSeekOrigin::soBeginning), 9990);
  char Buf[20];
  EXPECT_EQ(View.Read(Buf, 20), 10);
  EXPECT_EQ(std::string(Buf, 10), Data.substr(9990));
  EXPECT_EQ(View.Read(Buf, 20), 0);
  EXPECT_EQ(View.Seek(-4, platform::TSeekOrigin::soEnd), 9996);
  EXPECT_EQ(View.Seek(-10000, platform::TSeekOrigin::soCurrent), -1);
  EXPECT_EQ(View.Write(Buf, 4), 0);
}

TEST(CachedInputStream, SmallReadsShareBlocksAndHeldBlocksAreBounded) {
  TCountingStream Source;
  Source.WriteString(Bytes(8192));
  TPDFCachedInputStream View(Source, 1024, 2);
  Source.Reads = 0;
  for (int64_t P = 0; P < 1000; P += 10) View.ReadString(P, 10);
  EXPECT_EQ(Source.Reads, 1);  // one block serves them all
  View.ReadString(1020, 10);   // spans the first two blocks
  EXPECT_EQ(Source.Reads, 2);
  View.ReadString(5000, 10);  // a third block drops the least recently used one (the first)
  EXPECT_EQ(Source.Reads, 3);
  View.ReadString(1030, 10);  // the second is still held
  EXPECT_EQ(Source.Reads, 3);
  View.ReadString(0, 10);
  EXPECT_EQ(Source.Reads, 4);
  // Large reads go to the source at once, without passing through blocks.
  EXPECT_EQ(View.ReadString(100, 5000).size(), 5000u);
  EXPECT_EQ(Source.Reads, 5);
}

TEST(CachedInputStream, ASourceThatDeliversLessThanItsSizeEndsTheRead) {
  class TShort : public platform::TMemoryStream {
   public:
    int64_t Size() override { return 4096; }
  } Source;
  Source.WriteString(std::string(100, 'x'));
  TPDFCachedInputStream View(Source, 1024, 4);
  EXPECT_EQ(View.ReadString(50, 100), std::string(50, 'x'));
  EXPECT_EQ(View.ReadString(2000, 100), "");
}

TEST(BufferedOutputStream, GathersWritesAndCountsThePosition) {
  TCountingStream Target;
  Target.WriteString("head");
  Target.Writes = 0;
  Target.Seeks = 0;
  std::string Want = "head";
  {
    TPDFBufferedOutputStream Out(Target, 4096);
    for (int I = 0; I < 300; ++I) {
      const std::string Piece = "object " + std::to_string(I) + "\n";
      EXPECT_EQ(Out.Position(), static_cast<int64_t>(Want.size()));
      Out.WriteString(Piece);
      Want += Piece;
    }
    const std::string Large = Bytes(10000);  // larger than the buffer: passes at once
    Out.WriteString(Large);
    Want += Large;
    EXPECT_EQ(Out.Position(), static_cast<int64_t>(Want.size()));
    Out.WriteString("tail");
    Want += "tail";
    EXPECT_LE(Target.Writes, 4);
    EXPECT_LE(Target.Seeks, 1);
    Out.Flush();
    EXPECT_EQ(Target.AsString(), Want);
    Out.WriteString("after");  // flushed when the stream goes away
    Want += "after";
  }
  EXPECT_EQ(Target.AsString(), Want);
}

TEST(BufferedOutputStream, SeekingElsewhereFlushesFirst) {
  platform::TMemoryStream Target;
  TPDFBufferedOutputStream Out(Target);
  Out.WriteString("0123456789");
  EXPECT_EQ(Out.Seek(2, platform::TSeekOrigin::soBeginning), 2);
  Out.WriteString("ab");
  EXPECT_EQ(Out.Position(), 4);
  EXPECT_EQ(Out.Size(), 10);
  EXPECT_EQ(Target.AsString(), "01ab456789");
  char C;
  EXPECT_EQ(Out.Read(&C, 1), 0);
}

TEST(BufferedOutputStream, AFailedWriteIsReportedByFlush) {
  class TFull : public platform::TMemoryStream {
   public:
    int32_t Write(const void*, int32_t) override { return 0; }
  } Target;
  TPDFBufferedOutputStream Out(Target, 4096);
  Out.WriteString("held");
  EXPECT_THROW(Out.Flush(), platform::Exception);
  Out.Flush();  // nothing left: the failed bytes are not written twice
}

}  // namespace
}  // namespace engine
