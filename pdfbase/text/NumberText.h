// Numbers as text, "." as the decimal separator whatever the locale: PDF number text (plain decimal
// digits, never an exponent) and the general form of diagnostics and seeds.
#pragma once

#include <cstdint>
#include <string>

namespace pdfbase {

// The largest magnitude written. Every whole number up to it fits the signed 64-bit digits the text
// is made from; a value beyond it (an infinity too) is written as this bound with its sign.
constexpr double kPDFNumberLimit = 9e18;

// Value rounded to at most Decimals decimals (ties to even), trailing zeros and a bare point
// dropped; "0" for zero and NaN. Magnitudes beyond kPDFNumberLimit saturate to it, and where the
// digits of Value with Decimals decimals would pass 63 bits the text keeps fewer decimals. Never raises.
std::string FormatPDFNumber(const double& Value, int32_t Decimals);
std::string PDFNumberToText(double Value, int32_t Decimals);

// The general form: 15 significant digits, an exponent ("1E15", "1E-5") outside 1E-5 .. 1E15,
// "NAN", "INF" and "-INF".
std::string FloatToText(double Value);

// Value as Precision decimal digits (no leading zero) and the exponent of the first digit. Value must
// be finite and not zero.
void DecimalDigits(double Value, int Precision, std::string& Digits, int& Exponent);

}  // namespace pdfbase
