/*
 * Turns calendar dates and times into a double counting days from 30 December 1899, and back into
 * parts and text. Both directions go through a whole day number counted from 1 January 1970 and
 * shifted by one constant, so the encoder and the decoder must agree on that shift and on the sign
 * rule before the epoch. Clock readings are broken down by the C library and then pass through the
 * checked encoder. Formatting decodes the value once and walks the pattern from left to right.
 */
#include "platform/rtl/DateUtils.h"

#include <cmath>
#include <ctime>

namespace platform {

namespace {

constexpr double kMsPerDay = 86400000.0;

// Days from 1 January 1970 for a proleptic Gregorian date (valid for any year).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years run from March here, so a leap day ends its year and needs no case of its own: February
  // 2024 counts in 2023.
  y -= m <= 2;
  // Integer division truncates toward zero, so negative years are shifted first to round down:
  // year -1 gives era -1 and year 399 of it.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days before a month counted from March: for April, (153 * 1 + 2) / 5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int32_t& y, int32_t& m, int32_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days so that dividing by 365 finds the year. The last term serves an era's
  // final day: 146096 would otherwise give 146000 / 365 = 400 instead of 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
}

// Comes to -25569: subtracted when encoding, added back when decoding.
const int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t DaysInMonth(int32_t y, int32_t m) {
  static const int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

TDateTime FromTm(const std::tm& t, long nanoseconds) {
  TDateTime r = 0;
  // The encoder refuses a leap second's 60, so it is held at 59. If it refuses the date all the
  // same, the result stays 0.
  TryEncodeDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec > 59 ? 59 : t.tm_sec,
                    static_cast<int32_t>(nanoseconds / 1000000), r);
  return r;
}

const char* const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

void AppendNumber(std::string& out, int32_t v, int32_t width) {
  std::string s = std::to_string(v);
  if (static_cast<int32_t>(s.size()) < width) out.append(static_cast<size_t>(width) - s.size(), '0');
  out += s;
}

}  // namespace

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm t{};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &t);
  return FromTm(t, ts.tv_nsec);
}

TDateTime NowUTC() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm t{};
  time_t secs = ts.tv_sec;
  gmtime_r(&secs, &t);
  return FromTm(t, ts.tv_nsec);
}

bool TryEncodeDateTime(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute, int32_t Second,
                       int32_t MilliSecond, TDateTime& Result) {
  // The month is tested before DaysInMonth uses it as a table index.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MilliSecond < 0 ||
      MilliSecond > 999)
    return false;
  double days = static_cast<double>(DaysFromCivil(Year, Month, Day) - kEpochDays);
  double frac = (((Hour * 60.0 + Minute) * 60.0 + Second) * 1000.0 + MilliSecond) / kMsPerDay;
  // Before the epoch the whole part counts backwards while the fraction still runs forward.
  Result = days < 0 ? days - frac : days + frac;
  return true;
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
  TDateTimeParts p;
  // Years 1..9999 only; anything else decodes as the epoch.
  if (!std::isfinite(Value) || Value < -693594.0 || Value >= 2958466.0) return p;
  // Truncating toward zero matches the encoder's sign rule: -1.25 gives day -1 and a quarter day,
  // 06:00 on 29 December 1899.
  double whole = std::trunc(Value);
  // Rounded, since a time of day is rarely exact in binary and truncating could lose a
  // millisecond.
  double ms = std::round(std::fabs(Value - whole) * kMsPerDay);
  int64_t day = static_cast<int64_t>(whole);
  if (ms >= kMsPerDay) {  // rounding reached the next day
    ms -= kMsPerDay;
    day += Value < 0 ? -1 : 1;
  }
  CivilFromDays(day + kEpochDays, p.Year, p.Month, p.Day);
  int64_t m = static_cast<int64_t>(ms);
  p.Hour = static_cast<int32_t>(m / 3600000);
  p.Minute = static_cast<int32_t>(m / 60000 % 60);
  p.Second = static_cast<int32_t>(m / 1000 % 60);
  p.MilliSecond = static_cast<int32_t>(m % 1000);
  // The added 7 keeps the remainder from going negative: for -25569 it is -5, then (-5 + 7 + 4) %
  // 7 = 6, a Saturday.
  int64_t dow = ((day + kEpochDays) % 7 + 7 + 4) % 7;  // 1 January 1970 was a Thursday
  p.DayOfWeek = static_cast<int32_t>(dow) + 1;
  return p;
}

std::string FormatDateTime(const std::string& Pattern, TDateTime Value) {
  const TDateTimeParts p = DecodeDateTime(Value);
  std::string out;
  bool afterHour = false;
  size_t i = 0;
  const size_t n = Pattern.size();
  // Length of the run of one letter from i on, either case.
  auto run = [&](char c) {
    size_t k = i;
    while (k < n && (Pattern[k] | 0x20) == c) ++k;
    return k - i;
  };
  while (i < n) {
    char c = Pattern[i];
    char lc = static_cast<char>(c | 0x20);
    if (c == '"' || c == '\'') {
      // An unclosed quote takes the rest of the pattern as text.
      size_t end = Pattern.find(c, i + 1);
      if (end == std::string::npos) end = n;
      out.append(Pattern, i + 1, end - i - 1);
      i = end < n ? end + 1 : n;
      continue;
    }
    // Leaves afterHour alone, so the colon in "hh:mm" does not turn the minutes into a month.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      out += c;
      ++i;
      continue;
    }
    size_t len = run(lc);
    switch (lc) {
      case 'y':
        if (len <= 2)
          AppendNumber(out, p.Year % 100, 2);
        else
          AppendNumber(out, p.Year, 4);
        afterHour = false;
        break;
      case 'm':
        if (afterHour && len <= 2) {
          AppendNumber(out, p.Minute, static_cast<int32_t>(len));
        } else if (len <= 2) {
          AppendNumber(out, p.Month, static_cast<int32_t>(len));
        } else {
          out += len == 3 ? kShortMonths[p.Month - 1] : kLongMonths[p.Month - 1];
        }
        afterHour = false;
        break;
      case 'd':
        if (len <= 2)
          AppendNumber(out, p.Day, static_cast<int32_t>(len));
        else
          out += len == 3 ? kShortDays[p.DayOfWeek - 1] : kLongDays[p.DayOfWeek - 1];
        afterHour = false;
        break;
      case 'h':
        AppendNumber(out, p.Hour, len >= 2 ? 2 : 1);
        afterHour = true;
        break;
      case 'n':
        AppendNumber(out, p.Minute, len >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 's':
        AppendNumber(out, p.Second, len >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 'z':
        // Padded only from three letters on: 7 gives "007" for zzz and "7" for z or zz.
        AppendNumber(out, p.MilliSecond, len >= 3 ? 3 : 1);
        afterHour = false;
        break;
      default:
        // Unknown letters are copied in their own case, such as the T between a date and a time.
        out.append(Pattern, i, len);
        break;
    }
    i += len;
  }
  return out;
}

}  // namespace platform
