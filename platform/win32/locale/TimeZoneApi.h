// The local time zone as the Windows API reports it.
#pragma once

#include "platform/win32/WinTypes.h"

namespace platform::win32 {

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;  // the zone has no daylight saving time
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;

// Biases are minutes to add to local time to get UTC (UTC = local + Bias + the state's bias).
struct TIME_ZONE_INFORMATION {
  LONG Bias = 0;
  WCHAR StandardName[32] = {};
  SYSTEMTIME StandardDate;
  LONG StandardBias = 0;
  WCHAR DaylightName[32] = {};
  SYSTEMTIME DaylightDate;
  LONG DaylightBias = 0;
};

// Fills the record for the current moment; the transition dates are left zero (not known here).
// Returns which of standard or daylight time is in force now.
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* TimeZoneInformation);

}  // namespace platform::win32
