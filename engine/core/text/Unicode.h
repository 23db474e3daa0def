// Converters between UTF-8 and UTF-16, and the engine's UTF-8 wrappers with the length-prefixed
// wide text convention. Bad input never fails a conversion: it becomes U+FFFD (or is skipped).
#pragma once

#include <bit>
#include <cstdint>
#include <string>

namespace engine {

// Byte order of the UTF-16 side. A unit in "big-endian" order holds its bytes so that reading the
// string's memory gives the high byte first, whatever the host.
enum class TUTF16Order : uint8_t { LittleEndian, BigEndian };

constexpr TUTF16Order kHostUTF16Order =
    std::endian::native == std::endian::big ? TUTF16Order::BigEndian : TUTF16Order::LittleEndian;

enum class TUTFMark : uint8_t {
  Keep,         // U+FEFF is an ordinary character
  DropLeading,  // a U+FEFF decoded first is dropped
  Write,        // U+FEFF is written first (then U+FEFF from the input is kept)
};

enum class TUTFBadInput : uint8_t { Replace, Skip };

struct TUTFSettings {
  TUTF16Order InputOrder = kHostUTF16Order;   // UTF-16 input only
  TUTF16Order OutputOrder = kHostUTF16Order;  // UTF-16 output only
  TUTFMark Mark = TUTFMark::DropLeading;
  TUTFBadInput BadInput = TUTFBadInput::Replace;
};

constexpr char16_t kReplacementChar = 0xFFFD;
constexpr char16_t kByteOrderMark = 0xFEFF;

void ConvertUTF8ToUTF16(const std::string& Source, std::u16string& Dest, const TUTFSettings& Settings);
void RecodeUTF16(const std::u16string& Source, std::u16string& Dest, const TUTFSettings& Settings);
void ConvertUTF16ToUTF8(const std::u16string& Source, std::string& Dest, const TUTFSettings& Settings);

// A wide text whose first character is U+E7xx and second U+F8xx carries its length in their low
// bytes (first + 256 x second); the text proper follows. Any other text is returned whole.
void UnwrapLengthPrefixedWide(const std::u16string& Source, std::u16string& Dest);

// UTF-8 to host-order UTF-16, a leading byte-order mark dropped. Always True.
bool UTF8ToWide(const std::string& Source, std::u16string& Dest);
// Unwraps a length-prefixed text, then host-order UTF-16 to UTF-8 without a byte-order mark.
void WideToUTF8(const std::u16string& Source, std::string& Dest);

}  // namespace engine
