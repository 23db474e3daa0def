// Bytes from the kernel's random source: fresh at every call, and any count of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "platform/rtl/Random.h"

namespace {

TEST(RandomBytes, FillsBuffersWithFreshBytes) {
  std::set<std::string> Seen;
  for (int I = 0; I < 20; ++I) {
    uint8_t B[32];
    ASSERT_TRUE(platform::RandomBytes(B, sizeof B));
    Seen.insert(std::string(reinterpret_cast<char*>(B), sizeof B));
  }
  EXPECT_EQ(Seen.size(), 20u);
  EXPECT_TRUE(platform::RandomBytes(nullptr, 0));
  // More than one call of the kernel gives at once.
  std::string Big(100000, '\0');
  ASSERT_TRUE(platform::RandomBytes(Big.data(), Big.size()));
  EXPECT_NE(Big.find_first_not_of('\0'), std::string::npos);
  EXPECT_NE(Big.find_first_not_of('\0', Big.size() - 64), std::string::npos) << "filled to its end";
}

}  // namespace
