/*
 * Checks the two parts of a PDF date string, the digits and the time zone, each built by its own
 * function from plain numbers.
 */
#include <gtest/gtest.h>

#include "pdfbase/text/PDFDate.h"

namespace pdfbase {
namespace {

TEST(PDFDate, DigitsHaveTheirFixedWidths) {
  struct TCase {
    int32_t Year, Month, Day, Hour, Minute, Second;
    const char* Want;
  };
  const TCase Cases[] = {{2024, 1, 31, 17, 45, 1, "D:20240131174501"},
                         {1999, 12, 9, 0, 0, 0, "D:19991209000000"},
                         {99, 3, 5, 7, 8, 9, "D:00990305070809"},       // a year is always four digits
                         {12345, 1, 1, 1, 1, 1, "D:123450101010101"}};  // never cut
  for (const TCase& C : Cases)
    EXPECT_EQ(PDFDateDigits(C.Year, C.Month, C.Day, C.Hour, C.Minute, C.Second), C.Want) << C.Want;
}

TEST(PDFDate, ZoneIsZOrTheOffsetInHoursAndMinutes) {
  // Offsets are minutes, split by magnitude with the sign put in front: -570 is 9 hours 30, so
  // -09'30'. For -45 the hours are 0, yet the minus must survive.
  const std::pair<int32_t, const char*> Cases[] = {{0, "Z"},         {60, "+01'00'"},   {-300, "-05'00'"},
                                                   {330, "+05'30'"}, {-570, "-09'30'"}, {840, "+14'00'"},
                                                   {-45, "-00'45'"}};
  for (auto [Offset, Want] : Cases) EXPECT_EQ(PDFDateZone(Offset), Want) << Offset;
}

}  // namespace
}  // namespace pdfbase
