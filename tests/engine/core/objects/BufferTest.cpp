/*
 * Fixes the rules of a byte buffer with a read position: reads stop at the bytes held, and
 * searches return an offset from the position without moving it. Data, Size and Position are
 * public, so the last test sets them out of step and expects short or empty reads.
 */
#include <gtest/gtest.h>

#include "engine/core/objects/Buffer.h"

namespace engine {
namespace {

TEST(TVPLBufferTest, ReadsStopAtTheEndAndSeeksStayInside) {
  TVPLBuffer b;
  EXPECT_EQ(b.Size, 0);
  b.LoadFromString("abc");
  std::string s;
  b.ReadString(5, s);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(b.Position, 3);
  b.ReadString(5, s);
  EXPECT_EQ(s, "");
  b.Seek(4);
  EXPECT_EQ(b.Position, 3);
  // A seek out of range is ignored, not clamped: -1 leaves the position at 3, where clamping would
  // give 0. The end itself is a valid target.
  b.Seek(-1);
  EXPECT_EQ(b.Position, 3);
  b.Seek(1);
  EXPECT_EQ(b.Position, 1);
  b.Seek(3);
  EXPECT_EQ(b.Position, 3);
  b.Seek(1);
  b.ReadString(-2, s);
  EXPECT_EQ(s, "");
  EXPECT_EQ(b.Position, 1);

  std::vector<uint8_t> bytes = {9, 9};
  b.ReadBytes(1, bytes);
  EXPECT_EQ(bytes, std::vector<uint8_t>{'b'});
  EXPECT_EQ(b.Position, 2);
  b.ReadBytes(0, bytes);
  EXPECT_TRUE(bytes.empty());

  b.LoadFromString("xyz");
  EXPECT_EQ(b.Position, 0);
  EXPECT_EQ(b.Size, 3);
  b.Reset();
  EXPECT_TRUE(b.Data.empty());
  EXPECT_EQ(b.Size, 0);
}

TEST(TVPLBufferTest, PeeksLookOnlyInsideTheWindow) {
  TVPLBuffer b;
  b.LoadFromString("abcabc");
  EXPECT_EQ(b.FindByte('c'), 2);
  EXPECT_EQ(b.Position, 0);
  b.Seek(3);
  EXPECT_EQ(b.FindByte('a'), 0);
  EXPECT_EQ(b.FindByte('z'), -1);

  // Searches look at 1024 bytes from the position. The c stands at 2000, so from 977 it is at
  // offset 1023, the last one seen.
  b.LoadFromString(std::string(2000, 'x') + "c");
  EXPECT_EQ(b.FindByte('c'), -1);
  EXPECT_EQ(b.FindAnyOf({'c'}), -1);
  b.Seek(1000);
  EXPECT_EQ(b.FindByte('c'), 1000);
  b.Seek(976);
  EXPECT_EQ(b.FindByte('c'), -1);  // at offset 1024, just outside
  b.Seek(977);
  EXPECT_EQ(b.FindByte('c'), 1023);

  const std::vector<uint8_t> white = {0, 9, 10, 12, 13, 32};
  b.LoadFromString("  x");
  EXPECT_EQ(b.FindNoneOf(white), 2);
  EXPECT_EQ(b.FindAnyOf({'x', ' '}), 0);
  b.LoadFromString("   ");
  EXPECT_EQ(b.FindNoneOf(white), -1);
  b.Seek(3);
  EXPECT_EQ(b.FindNoneOf(white), -1);
  EXPECT_EQ(b.FindAnyOf({}), -1);
}

TEST(TVPLBufferTest, InconsistentPublicFieldsReadNothing) {
  TVPLBuffer b;
  b.LoadFromString("abc");
  b.Position = 10;
  std::string s = "old";
  b.ReadString(2, s);
  EXPECT_EQ(s, "");
  EXPECT_EQ(b.FindByte('a'), -1);
  b.Position = -5;
  b.ReadString(2, s);
  EXPECT_EQ(s, "");
  b.Position = 0;
  b.Size = 100;  // claims more than it holds
  b.ReadString(50, s);
  EXPECT_EQ(s, "abc");
}

}  // namespace
}  // namespace engine
