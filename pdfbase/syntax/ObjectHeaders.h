// The scan both libraries rebuild a damaged file's object index by: every "N G obj" header in the
// file's bytes, in file order, and the encryption dictionaries among the objects it finds. A file
// whose trailer is lost keeps its encryption dictionary as an object; without a trailer that names
// it, the file's key cannot be made, and a reader that took the file as plain would read and write
// its encrypted strings and streams as they stand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"

namespace pdfbase {

struct TScannedHeader {
  int32_t Number = 0;      // -1 when its digits do not fit 32 bits
  int32_t Generation = 0;  // -1 likewise
  int64_t Offset = 0;      // the first digit of the object number
};

class TObjectHeaderScan {
 public:
  // Each header as it is found, in file order.
  std::function<void(const TScannedHeader&)> OnHeader;
  // After Scan: the objects whose dictionary is an encryption dictionary of the standard security
  // handler (IsStandardEncryptionDictionary), in file order. Objects inside object streams are not
  // looked into: an encryption dictionary is never encrypted, so it never stands in one.
  std::vector<TScannedHeader> EncryptionDictionaries;

  // Scans Stream whole from its first byte: a header is white space, digits, white space, digits,
  // white space and "obj", all of it from the white space before the object number to the "j"
  // within the 50 bytes from 47 before the "o" to 2 after it. Stream errors pass to the caller;
  // what was found up to them has been given.
  void Scan(platform::TStream& Stream);
};

// The object whose text starts here (at its "N G obj" header, or at its value) is a dictionary
// whose Filter is /Standard and that has O and U entries: the encryption dictionary of the standard
// security handler. A dictionary cut short (no ">>" closes it) counts by its Filter alone.
bool IsStandardEncryptionDictionary(std::string_view ObjectText);

// Why a file whose index was rebuilt by a scan that found Dictionary, an encryption dictionary, and
// no trailer naming one, is refused.
std::string OrphanEncryptionDictionaryMessage(const TScannedHeader& Dictionary);

}  // namespace pdfbase
