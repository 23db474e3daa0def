/*
 * Checks how the byte streams buffer, window, position and own what they read, using in-memory
 * sources. A stream under test sits on top of a platform stream or another counted stream; bytes
 * are pulled out with GetChar until it goes negative and compared with the source. Two hand-made
 * platform streams stand below where a plain memory stream would show too little: one logs the
 * size of its reads, the other computes its bytes from the position. The last tests cover who
 * frees what.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/FilterStream.h"

namespace objlib {
namespace {

// A memory stream that records the size of every read.
class TCountingStream : public platform::TMemoryStream {
 public:
  explicit TCountingStream(const std::string& Bytes) {
    WriteString(Bytes);
    // Writing leaves the position at the end, so without this rewind the first read would find
    // nothing.
    Seek(0, platform::TSeekOrigin::soBeginning);
  }
  int32_t Read(void* Buffer, int32_t Count) override {
    const int32_t Got = TMemoryStream::Read(Buffer, Count);
    Reads.push_back(Got);
    return Got;
  }
  std::vector<int32_t> Reads;
};

std::string Numbered(size_t N) {
  std::string S(N, '\0');
  // 7 is odd, so modulo 256 the values repeat only after 256 bytes. A read that starts a few bytes
  // off therefore gives visibly different data.
  for (size_t I = 0; I < N; ++I) S[I] = static_cast<char>(I * 7 + 3);
  return S;
}

std::string ReadAll(TvnStream& S) {
  std::string Out;
  // GetChar returns an int so that the byte 0xFF arrives as 255 and can't be mistaken for the
  // negative end mark.
  for (int C = S.GetChar(); C >= 0; C = S.GetChar()) Out.push_back(static_cast<char>(C));
  return Out;
}

TEST(ByteStreams, FileStreamRefillsByBuffer) {
  TCountingStream Base(Numbered(300));
  TvnFileStream S(&Base, false, 0, 0);
  EXPECT_EQ(ReadAll(S), Numbered(300));
  // 300 bytes come as one full buffer of 256 and a rest of 44; the read of 0 is how the stream
  // learns that the source has ended.
  EXPECT_EQ(Base.Reads, (std::vector<int32_t>{256, 44, 0}));
}

TEST(ByteStreams, LimitedWindowReadsItsBytesOnly) {
  TCountingStream Base(Numbered(300));
  TvnFileStream S(&Base, true, 10, 100);
  EXPECT_EQ(ReadAll(S), Numbered(300).substr(100, 10));
  // The size is that of the underlying stream, not the 10 bytes of the window.
  EXPECT_EQ(S.GetSize(), 300);
}

TEST(ByteStreams, PositionsOfReadersAndWriters) {
  TCountingStream Base(Numbered(300));
  TvnFileStream Reader(&Base, false, 0, 100);
  for (int I = 0; I < 3; ++I) Reader.GetChar();
  EXPECT_EQ(Reader.GetPos(), 103);
  // Origin 0 counts from the start of the base stream, not from the reader's own start at 100.
  Reader.SetPos(40, 0);
  EXPECT_EQ(Reader.GetChar(), static_cast<unsigned char>(Numbered(300)[40]));

  // Anchored at 0 and only written: the bytes written so far.
  platform::TMemoryStream Out;
  TvnFileStream Writer(&Out, false, 0, 0);
  Writer.WriteString("12345");
  EXPECT_EQ(Writer.GetPos(), 5);

  // Anchored at 0 and read from: the next unread byte, also right after a refill.
  TvnFileStream FromZero(&Base, false, 0, 0);
  FromZero.GetChar();
  EXPECT_EQ(FromZero.GetPos(), 1);
  FromZero.Reset();
  // Looking fills the buffer, which moves the base stream ahead, but consumes nothing, so the
  // position must still be 0.
  FromZero.LookChar();
  EXPECT_EQ(FromZero.GetPos(), 0);
}

// A platform stream that claims more than 4 GiB and answers reads at any position with the low byte
// of the position, so positions past 2^31 are checked without a big file.
class THugeStream : public platform::TStream {
 public:
  int32_t Read(void* Buffer, int32_t Count) override {
    auto* P = static_cast<uint8_t*>(Buffer);
    int32_t N = 0;
    for (; N < Count && pos_ < kSize; ++N) P[N] = static_cast<uint8_t>(pos_++ & 0xFF);
    return N;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override {
    // The last branch is the end origin: an Offset of -1 gives kSize - 1.
    pos_ = Origin == platform::TSeekOrigin::soBeginning ? Offset
           : Origin == platform::TSeekOrigin::soCurrent ? pos_ + Offset
                                                        : kSize + Offset;
    return pos_;
  }
  int64_t Size() override { return kSize; }
  // The operand is widened before the shift, since 5 << 30 doesn't fit in 32 bits.
  static constexpr int64_t kSize = (int64_t(5) << 30) + 17;

 private:
  int64_t pos_ = 0;
};

TEST(ByteStreams, PositionsPastFourGigabytes) {
  THugeStream Base;
  // The low byte of At is 300 - 256 = 44, the same as for plain 300. A position cut to 32 bits
  // would pass the byte check, so the GetPos check is what catches it.
  const int64_t At = (int64_t(4) << 30) + 300;
  TvnFileStream S(&Base, true, 600, At);
  EXPECT_EQ(S.GetChar(), static_cast<int>(At & 0xFF));
  EXPECT_EQ(S.GetPos(), At + 1);
  // The two-byte window starts at offset 299 of the 600; its first byte is 599 - 512 = 87.
  std::unique_ptr<TvnBaseStream> Sub(S.MakeSubStream(At + 299, 2, true));
  EXPECT_EQ(Sub->GetChar(), static_cast<int>((At + 299) & 0xFF));
  EXPECT_EQ(Sub->GetPos(), At + 300);
  // Origin 2 counts from the end.
  S.SetPos(-1, 2);
  EXPECT_EQ(S.GetPos(), THugeStream::kSize - 1);
}

TEST(ByteStreams, EmbeddedStreamCountsDown) {
  platform::TMemoryStream M;
  M.WriteString("abcdef");
  TvnMemoryStream Source(&M, 0, 0, false, false);
  TvnEmbededStream S(&Source, true, 3);
  std::string Got;
  // The first size is taken before reading, so three bytes give four entries, 3 down to 0.
  std::vector<int64_t> Sizes{S.GetSize()};
  for (int C = S.GetChar(); C >= 0; C = S.GetChar()) {
    Got.push_back(static_cast<char>(C));
    Sizes.push_back(S.GetSize());
  }
  EXPECT_EQ(Got, "abc");
  EXPECT_EQ(Sizes, (std::vector<int64_t>{3, 2, 1, 0}));
  EXPECT_EQ(S.GetKind(), skWindow);
}

TEST(ByteStreams, EndOfFileStreamStillHandsOutBytes) {
  platform::TMemoryStream M;
  M.WriteString("xy");
  auto* Source = new TvnMemoryStream(&M, 0, 0, false, false);
  TvnEOFStream S(Source);
  ReleaseStream(Source);  // the filter stream holds its own count
  // Looking reports the end at once, while GetChar still passes bytes through from the source.
  EXPECT_EQ(S.LookChar(), -1);
  EXPECT_EQ(S.GetChar(), 'x');
  EXPECT_EQ(S.GetRootStream(), Source);
  S.Reset();
  EXPECT_EQ(S.GetChar(), 'x');
}

TEST(ByteStreams, GetLineStopsAtLineEnds) {
  platform::TMemoryStream M;
  M.WriteString("ab\r\ncd");
  TvnFileStream S(&M, false, 0, 0);
  EXPECT_EQ(S.GetLine(100), "ab");
  // The carriage return ends the first line and the line feed then ends an empty second one; the
  // pair isn't treated as a single line end.
  EXPECT_EQ(S.GetLine(100), "");
  EXPECT_EQ(S.GetLine(100), "cd");
}

TEST(ByteStreams, CopyFromTakesEverythingWhateverTheHint) {
  platform::TMemoryStream Small;
  Small.WriteString(std::string(100, 'q'));
  // A source whose bytes outnumber its platform stream's size (a decoder would do this).
  class TRepeat : public TvnFilterStream {
   public:
    using TvnFilterStream::TvnFilterStream;
    int64_t Write(const void*, int64_t) override { return 0; }
    int LookChar() override { return left_ > 0 ? 'r' : -1; }
    // The counter goes on falling below zero after the end, which is harmless because both tests
    // ask for a value above 0.
    int GetChar() override { return left_-- > 0 ? 'r' : -1; }
    int64_t GetSize() override { return 0; }
    void Reset() override {}
    void SetPos(int64_t, int) override {}
    int32_t GetKind() override { return skFlate; }

   private:
    int left_ = 250;
  };
  TvnStreamRef Below = TvnStreamRef::Adopt(new TvnMemoryStream(&Small, 0, 0, false, false));
  TRepeat Source(Below.get());
  platform::TMemoryStream Out;
  TvnFileStream Dest(&Out, false, 0, 0);
  // The hint and GetSize both say 0 and the platform stream holds 100 bytes, yet 250 arrive: the
  // copy must run until the source ends.
  EXPECT_EQ(Dest.CopyFrom(Source, 0), 250);
  EXPECT_EQ(Out.AsString(), std::string(250, 'r'));
}

TEST(ByteStreams, SubStreamFreedBeforeItsParent) {
  TvnMemoryStream Parent;
  Parent.WriteString("hello");
  {
    std::unique_ptr<TvnBaseStream> Sub(Parent.MakeSubStream(1, 3, true));
    EXPECT_EQ(ReadAll(*Sub), "ell");
  }
  // Parent and sub-stream work on the same data, so the parent is rewound before checking that it
  // outlived the sub-stream.
  Parent.Reset();
  EXPECT_EQ(ReadAll(Parent), "hello");
}

TEST(ByteStreams, CountedReferencesFreeOnce) {
  TvnStreamRef A = TvnStreamRef::Adopt(new TvnMemoryStream);
  TvnStreamRef B = A;
  EXPECT_EQ(A->RefCount(), 2);
  // Assigning an empty reference drops A's count, leaving B as the sole owner.
  A = TvnStreamRef();
  EXPECT_EQ(B->RefCount(), 1);
}

}  // namespace
}  // namespace objlib
