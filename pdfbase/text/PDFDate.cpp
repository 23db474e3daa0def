/*
 * Builds the digits and the zone of a PDF date as two separate strings, both through one
 * zero-padding helper.
 */
#include "pdfbase/text/PDFDate.h"

namespace pdfbase {

namespace {

// The decimal digits of Value's magnitude, with leading zeros up to Width.
void AppendDigits(std::string& Out, int64_t Value, size_t Width) {
  const std::string Digits = std::to_string(Value < 0 ? -Value : Value);
  if (Digits.size() < Width) Out.append(Width - Digits.size(), '0');
  Out += Digits;
}

}  // namespace

std::string PDFDateDigits(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute, int32_t Second) {
  std::string Out = "D:";
  AppendDigits(Out, Year, 4);
  for (int32_t Part : {Month, Day, Hour, Minute, Second}) AppendDigits(Out, Part, 2);
  return Out;
}

std::string PDFDateZone(int32_t OffsetMinutes) {
  if (OffsetMinutes == 0) return "Z";
  std::string Out = OffsetMinutes > 0 ? "+" : "-";
  // Widened before the sign is turned, as the lowest int32_t has no positive counterpart in 32
  // bits. An offset of -330 becomes 330, so 5 and 30, and the text is -05'30'.
  const int64_t Minutes = OffsetMinutes < 0 ? -int64_t(OffsetMinutes) : int64_t(OffsetMinutes);
  AppendDigits(Out, Minutes / 60, 2);
  Out += '\'';
  AppendDigits(Out, Minutes % 60, 2);
  return Out + '\'';
}

}  // namespace pdfbase
