// Dates as PDF writes them (D:YYYYMMDDHHmmSS and an optional time zone): one form for both libraries.
#pragma once

#include <cstdint>
#include <string>

namespace pdfbase {

// "D:" and the year with four digits, then month, day, hour, minute and second with two digits each
// (leading zeros added, never digits cut).
std::string PDFDateDigits(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute, int32_t Second);

// What follows the digits for a time OffsetMinutes ahead of UTC: "Z" for UTC, else +hh'mm' or -hh'mm'.
std::string PDFDateZone(int32_t OffsetMinutes);

}  // namespace pdfbase
