/*
 * Sets TZ to fixed POSIX rules and checks that GetTimeZoneInformation's biases add up to the
 * offset in force. No case depends on the date of the run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/win32/locale/TimeZoneApi.h"

using namespace platform::win32;

// POSIX counts hours west of Greenwich, offsetEast minutes east: EST5 gives -300, IST-5:30 gives
// 330.
TEST(TimeZoneApi, BiasesGiveTheOffsetInForce) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  struct Case {
    const char* tz;
    DWORD state;
    LONG offsetEast;
  } cases[] = {
      {"UTC0", TIME_ZONE_ID_UNKNOWN, 0},
      {"EST5", TIME_ZONE_ID_UNKNOWN, -300},
      {"IST-5:30", TIME_ZONE_ID_UNKNOWN, 330},
      // Daylight time all year round (from day 1 to day 365), one hour ahead of standard.
      {"XST3XDT,J1,J365/25", TIME_ZONE_ID_DAYLIGHT, -120},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    // The C library takes up a changed TZ here.
    tzset();
    TIME_ZONE_INFORMATION tzi;
    const DWORD state = GetTimeZoneInformation(&tzi);
    EXPECT_EQ(state, c.state) << c.tz;
    // For XST3XDT this is 180 + -60 = 120 minutes west, hence -120 east.
    LONG bias = tzi.Bias + (state == TIME_ZONE_ID_DAYLIGHT   ? tzi.DaylightBias
                            : state == TIME_ZONE_ID_STANDARD ? tzi.StandardBias
                                                             : 0);
    EXPECT_EQ(-bias, c.offsetEast) << c.tz;
    if (state == TIME_ZONE_ID_DAYLIGHT) {
      EXPECT_EQ(tzi.Bias, 180) << c.tz;
      EXPECT_EQ(tzi.DaylightBias, -60) << c.tz;
      EXPECT_EQ(std::u16string(tzi.DaylightName), u"XDT");
    }
  }
  EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // Restoring the variable is not enough; the library's zone must follow it.
  tzset();
}
