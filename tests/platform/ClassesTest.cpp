#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/rtl/Classes.h"
#include "tests/support/TestSupport.h"

using namespace platform;

TEST(TMemoryStream, ReadWriteSeekAndSize) {
  TMemoryStream m;
  m.WriteString("hello world");
  EXPECT_EQ(m.Size(), 11);
  EXPECT_EQ(m.Position(), 11);
  m.SetPosition(6);
  char buf[16] = {};
  EXPECT_EQ(m.Read(buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(m.Read(buf, 16), 0);
  m.SetSize(5);
  EXPECT_EQ(m.Position(), 5);
  EXPECT_EQ(m.AsString(), "hello");
  // Writing past the end grows the stream with zero bytes in the gap.
  m.Seek(2, TSeekOrigin::soEnd);
  m.WriteString("!");
  EXPECT_EQ(m.AsString(), std::string("hello\0\0!", 8));
  // A size set larger reads as zeros beyond the old end, also over bytes once written there; room
  // set ahead changes neither size nor bytes.
  m.SetSize(3);
  m.SetCapacity(1 << 16);
  EXPECT_EQ(m.AsString(), "hel");
  m.SetSize(9);
  EXPECT_EQ(m.AsString(), std::string("hel\0\0\0\0\0\0", 9));
  m.SetPosition(9);
  m.WriteString("xyz");
  EXPECT_EQ(m.AsString(), std::string("hel\0\0\0\0\0\0xyz", 12));
}

TEST(TMemoryStream, ReadBufferRaisesOnShortRead) {
  TMemoryStream m;
  m.WriteString("abc");
  m.SetPosition(1);
  char buf[4];
  EXPECT_THROW(m.ReadBuffer(buf, 4), EReadError);
}

TEST(TStream, CopyFromWholeAndPart) {
  TMemoryStream src, dst;
  src.WriteString("0123456789");
  dst.CopyFrom(src, 0);
  EXPECT_EQ(dst.AsString(), "0123456789");
  src.SetPosition(3);
  TMemoryStream part;
  part.CopyFrom(src, 4);
  EXPECT_EQ(part.AsString(), "3456");
}

TEST(TSharedBytesStream, ReadsTheHeldBytesAndCopiesThemOnlyWhenWritten) {
  auto Bytes = std::make_shared<const std::string>("shared bytes");
  TSharedBytesStream s(Bytes);
  ASSERT_TRUE(HeldBytes(s));
  EXPECT_EQ(HeldBytes(s)->data(), Bytes->data());  // read where they lie
  EXPECT_EQ(s.Size(), 12);
  s.SetPosition(7);
  EXPECT_EQ(s.ReadRemaining(), "bytes");

  // A write goes to a copy of its own: the caller's bytes, and what Bytes() handed out, stay.
  s.SetPosition(0);
  s.WriteString("SHARED");
  EXPECT_EQ(*Bytes, "shared bytes");
  EXPECT_EQ(s.Held(), "SHARED bytes");
  const std::shared_ptr<const std::string> Handed = s.Bytes();
  s.Seek(0, TSeekOrigin::soEnd);
  s.WriteString("!");
  s.SetSize(3);
  EXPECT_EQ(*Handed, "SHARED bytes");
  EXPECT_EQ(s.Held(), "SHA");
  EXPECT_EQ(s.Position(), 3);

  TMemoryStream m;
  m.WriteString("memory");
  ASSERT_TRUE(HeldBytes(m));
  EXPECT_EQ(*HeldBytes(m), "memory");
  qmtest::TempDir dir;
  TFileStream f((dir / "f.bin").string(), fmCreate);
  EXPECT_FALSE(HeldBytes(f));
}

TEST(TBytesViewStream, ReadsInPlaceEachViewAtItsOwnPosition) {
  const std::string Bytes = "0123456789";
  TBytesViewStream A(Bytes.data(), int64_t(Bytes.size())), B(Bytes.data(), int64_t(Bytes.size()));
  char Buf[16] = {};
  EXPECT_EQ(A.Read(Buf, 4), 4);
  EXPECT_EQ(std::string(Buf, 4), "0123");
  EXPECT_EQ(B.Read(Buf, 2), 2);
  EXPECT_EQ(std::string(Buf, 2), "01");
  EXPECT_EQ(A.Position(), 4);
  EXPECT_EQ(A.Read(Buf, 16), 6);
  EXPECT_EQ(std::string(Buf, 6), "456789");
  EXPECT_EQ(A.Read(Buf, 16), 0);
  EXPECT_EQ(A.Read(Buf, -1), 0);
  EXPECT_EQ(A.Seek(-3, TSeekOrigin::soEnd), 7);
  EXPECT_EQ(A.Seek(-100, TSeekOrigin::soCurrent), 0);
  EXPECT_EQ(A.Seek(20, TSeekOrigin::soBeginning), 20);
  EXPECT_EQ(A.Read(Buf, 1), 0);
  EXPECT_EQ(A.Write("x", 1), 0);
  EXPECT_EQ(A.Size(), 10);
  EXPECT_EQ(Bytes, "0123456789");
}

TEST(TFileStream, CreateWriteReopenRead) {
  qmtest::TempDir dir;
  std::string name = (dir / "f.bin").string();
  {
    TFileStream f(name, fmCreate);
    f.WriteString("file data");
  }
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(f.Size(), 9);
  EXPECT_EQ(f.ReadRemaining(), "file data");
  EXPECT_THROW(TFileStream((dir / "missing").string(), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream((dir / "no/such/dir/x").string(), fmCreate), EFCreateError);
}

// A stream opened again reads the file the first one has open, at a position of its own, under
// the first one's name, also after the file was renamed and another took its name.
TEST(TFileStream, OpenAgainReadsTheSameFileApart) {
  qmtest::TempDir dir;
  const std::string name = (dir / "f.bin").string(), moved = (dir / "g.bin").string();
  {
    TFileStream f(name, fmCreate);
    f.WriteString("first file");
  }
  TFileStream first(name, fmOpenRead);
  char Buf[5] = {};
  first.ReadBuffer(Buf, 5);
  std::filesystem::rename(name, moved);
  {
    TFileStream other(name, fmCreate);
    other.WriteString("another");
  }
  std::unique_ptr<TFileStream> again = first.OpenAgain();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->FileName(), name);
  EXPECT_EQ(again->Position(), 0);
  EXPECT_EQ(again->ReadRemaining(), "first file");
  EXPECT_EQ(first.Position(), 5);
  EXPECT_EQ(first.ReadRemaining(), " file");
  EXPECT_EQ(again->Write("x", 1), 0);  // read-only
  // Reads at a place leave the position as it is.
  char At[4] = {};
  first.SetPosition(2);
  first.ReadBufferAt(6, At, 4);
  EXPECT_EQ(std::string(At, 4), "file");
  EXPECT_EQ(first.Position(), 2);
  EXPECT_THROW(first.ReadBufferAt(8, At, 4), EReadError);
}
