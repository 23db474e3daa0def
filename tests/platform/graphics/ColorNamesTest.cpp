/*
 * Checks that colour text turns into colour values and back, that text which is no colour is
 * refused, and that system colour values resolve to plain RGB.
 */
#include <gtest/gtest.h>

#include "platform/graphics/ColorNames.h"
#include "platform/rtl/SysUtils.h"

using namespace platform;

TEST(ColorNames, NamesNumbersAndSystemColours) {
  // Red sits in the low byte, so clRed is 0x0000FF. The decimal -16777201 read as unsigned 32 bits
  // is 0xFF00000F, the value of clBtnFace.
  struct {
    const char* Text;
    TColor Value;
  } const Cases[] = {
      {"clRed", 0x0000FF},        {"CLRED", 0x0000FF},       {"clSilver", 0xC0C0C0},
      {"clMoneyGreen", 0xC0DCC0}, {"clBtnFace", 0xFF00000F}, {"clNone", 0x1FFFFFFF},
      {"$000000FF", 0x0000FF},    {"$00FFFBF0", 0xFFFBF0},   {"255", 255},
      {"-16777201", 0xFF00000F},  {"clMenuBar", 0xFF00001E},
  };
  for (const auto& C : Cases) EXPECT_EQ(StringToColor(C.Text), C.Value) << C.Text;
  for (const char* Bad : {"", "clLtGray", "Red", "#FF0000", "$1G"})
    EXPECT_THROW(StringToColor(Bad), EConvertError) << Bad;
  std::string Name;
  ASSERT_TRUE(ColorToIdent(0xC0C0C0, Name));
  EXPECT_EQ(Name, "clSilver");
  EXPECT_FALSE(ColorToIdent(0x123456, Name));
  EXPECT_EQ(ColorToRGB(0xFF00000F), 0xC8D0D4u);  // clBtnFace in the classic scheme
  EXPECT_EQ(ColorToRGB(0xFF0000FF), 0u);         // past the table
  EXPECT_EQ(ColorToRGB(0x00123456), 0x123456u);
}
