/*
 * Checks that random bytes arrive, differ between calls and fill large buffers.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/crypto/Random.h"

namespace platform::crypto {
namespace {

TEST(RandomTest, FillsBuffersWithFreshBytes) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    uint8_t b[32];
    ASSERT_TRUE(RandomBytes(b, sizeof b));
    seen.insert(std::string(reinterpret_cast<char*>(b), sizeof b));
  }
  // Two equal 32-byte draws are too unlikely to happen by chance.
  EXPECT_EQ(seen.size(), 20u);
  // A null buffer is allowed when the size is 0.
  EXPECT_TRUE(RandomBytes(nullptr, 0));
  std::string big(100000, '\0');
  ASSERT_TRUE(RandomBytes(big.data(), big.size()));
  EXPECT_NE(big.find_first_not_of('\0'), std::string::npos);
}

}  // namespace
}  // namespace platform::crypto
