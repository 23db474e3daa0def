#include "platform/win32/locale/TimeZoneApi.h"

#include <ctime>
#include <mutex>

#include "platform/rtl/StrUtils.h"

namespace platform::win32 {

namespace {

void CopyName(WCHAR (&dst)[32], const char* src) {
  std::u16string w = src ? Utf8ToUtf16(src) : std::u16string();
  size_t n = w.size() < 31 ? w.size() : 31;
  for (size_t i = 0; i < n; ++i) dst[i] = w[i];
  dst[n] = 0;
}

}  // namespace

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* Info) {
  if (Info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  *Info = TIME_ZONE_INFORMATION{};
  // tzset frees and replaces the zone names and offsets that the lines below read: documents made
  // on several threads at once take their turn here.
  static std::mutex ZoneLock;
  std::lock_guard<std::mutex> Hold(ZoneLock);
  tzset();
  time_t now = time(nullptr);
  std::tm t{};
  if (localtime_r(&now, &t) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  const LONG currentEast = static_cast<LONG>(t.tm_gmtoff / 60);
  CopyName(Info->StandardName, tzname[0]);
  CopyName(Info->DaylightName, tzname[1]);
  if (t.tm_isdst > 0) {
    // Bias carries the standard offset and DaylightBias the step to the offset in force now.
    const LONG standardEast = static_cast<LONG>(-timezone / 60);
    Info->Bias = -standardEast;
    Info->DaylightBias = -(currentEast - standardEast);
    return TIME_ZONE_ID_DAYLIGHT;
  }
  Info->Bias = -currentEast;
  if (daylight != 0) {
    Info->DaylightBias = -60;
    return TIME_ZONE_ID_STANDARD;
  }
  return TIME_ZONE_ID_UNKNOWN;
}

}  // namespace platform::win32
