/*
 * Checks the date-time conversions both ways, the pattern formatter and the clock. A TDateTime
 * counts days from 1899-12-30 in its whole part and holds the time of day in its fraction, so the
 * expected values can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "platform/rtl/DateUtils.h"

using namespace platform;

TEST(DateUtils, EncodeAndDecode) {
  TDateTime t = -1;
  ASSERT_TRUE(TryEncodeDateTime(1899, 12, 30, 0, 0, 0, 0, t));
  EXPECT_EQ(t, 0);
  ASSERT_TRUE(TryEncodeDateTime(2024, 1, 31, 18, 0, 0, 0, t));
  // 2024-01-31 is day 45322, and 18 of 24 hours add 0.75.
  EXPECT_DOUBLE_EQ(t, 45322.75);
  ASSERT_TRUE(TryEncodeDateTime(1899, 12, 29, 6, 0, 0, 0, t));
  EXPECT_DOUBLE_EQ(t, -1.25);  // before the epoch the fraction still counts forward
  TDateTimeParts p = DecodeDateTime(-1.25);
  EXPECT_EQ(p.Day, 29);
  EXPECT_EQ(p.Hour, 6);
  // The last millisecond of a leap day: rounding the fraction up would spill into 1 March.
  ASSERT_TRUE(TryEncodeDateTime(2000, 2, 29, 23, 59, 59, 999, t));
  p = DecodeDateTime(t);
  EXPECT_EQ(p.Year, 2000);
  EXPECT_EQ(p.Month, 2);
  EXPECT_EQ(p.Day, 29);
  EXPECT_EQ(p.Second, 59);
  EXPECT_EQ(p.MilliSecond, 999);
  EXPECT_EQ(p.DayOfWeek, 3);  // a Tuesday
  for (auto bad : {std::make_tuple(2023, 2, 29), std::make_tuple(0, 1, 1), std::make_tuple(2023, 13, 1)})
    EXPECT_FALSE(TryEncodeDateTime(std::get<0>(bad), std::get<1>(bad), std::get<2>(bad), 0, 0, 0, 0, t));
  // Hour 24 is refused, not carried into the next day.
  EXPECT_FALSE(TryEncodeDateTime(2023, 1, 1, 24, 0, 0, 0, t));
  // Out of range and not-a-number values decode as the epoch instead of failing.
  EXPECT_EQ(DecodeDateTime(NAN).Year, 1899);
  EXPECT_EQ(DecodeDateTime(1e300).Year, 1899);
}

TEST(DateUtils, FormatDateTime) {
  TDateTime t;
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 5, 7, 8, 9, 45, t));
  // "mm" is the month unless it follows an hour: "yyyymmdd" gives 03, "h:mm" gives 08.
  const std::pair<const char*, const char*> cases[] = {{"yyyymmdd", "20240305"},
                                                       {"hhmmss", "070809"},
                                                       {"yy-m-d h:n:s", "24-3-5 7:8:9"},
                                                       {"dd/mm/yyyy hh:nn", "05/03/2024 07:08"},
                                                       {"mmm mmmm ddd dddd", "Mar March Tue Tuesday"},
                                                       {"zzz", "045"},
                                                       {"'mm' \"dd\" mm", "mm dd 03"},
                                                       {"h:mm", "7:08"}};
  for (auto [pattern, want] : cases) EXPECT_EQ(FormatDateTime(pattern, t), want) << pattern;
}

TEST(DateUtils, NowIsLocalTime) {
  const TDateTime n = Now();
  time_t now = time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const TDateTimeParts p = DecodeDateTime(n);
  EXPECT_EQ(p.Year, local.tm_year + 1900);
  // tm_gmtoff is in seconds, so 3600 becomes 1/24 day; five seconds are allowed because the clocks
  // are read one after the other.
  EXPECT_LT(std::fabs(Now() - NowUTC() - local.tm_gmtoff / 86400.0), 1.0 / 86400 * 5);
}
