// Date-time values as the original platform keeps them: days since 30 December 1899 as a double,
// the fraction being the time of day.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using TDateTime = double;

struct TDateTimeParts {
  int32_t Year = 1899, Month = 12, Day = 30;
  int32_t Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
  int32_t DayOfWeek = 7;  // 1 Sunday .. 7 Saturday
};

// The current local date and time.
TDateTime Now();
// The current date and time in UTC.
TDateTime NowUTC();
// False (and Result untouched) when a part is out of range.
bool TryEncodeDateTime(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute, int32_t Second,
                       int32_t MilliSecond, TDateTime& Result);
// Splits a value; values outside years 1..9999 (or not finite) give the parts of 30 December 1899.
TDateTimeParts DecodeDateTime(TDateTime Value);

// Formats with the specifiers y, yy, yyyy, m, mm, mmm, mmmm, d, dd, ddd, dddd, h, hh, n, nn, s,
// ss, z, zzz (m and mm after h or hh mean minutes), "/" and ":" as themselves, and text in single
// or double quotes copied as it stands. English month and day names.
std::string FormatDateTime(const std::string& Pattern, TDateTime Value);

}  // namespace platform
