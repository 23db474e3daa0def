// The judgement of encryption dictionaries and the scan that finds them, on arbitrary bytes: the
// bytes as one dictionary (a Filter by reference answered with the bytes' tail), and as a file
// whose objects, stream data, encryption dictionaries and trailer the scan takes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdfbase/syntax/DictionaryEntries.h"
#include "pdfbase/syntax/EncryptionDictionary.h"
#include "pdfbase/syntax/ObjectHeaders.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view Text(reinterpret_cast<const char*>(data), size);
  const std::string_view Tail = Text.substr(size / 2);
  pdfbase::IsEncryptionDictionary(Text, [&](int32_t, int32_t) { return std::string(Tail); });
  std::string Handler;
  pdfbase::NamesSecurityHandler(Text, Handler);
  int64_t Number = 0;
  if (pdfbase::ReadWholeNumber(Text, Number) && (Number < 0 || Number > (int64_t(1) << 41))) __builtin_trap();

  platform::TMemoryStream Stream;
  if (size > 0) Stream.Write(data, static_cast<int32_t>(size));
  pdfbase::TObjectHeaderScan Scan;
  Scan.MaxTrailerSize = 512;
  int64_t Last = -1;
  Scan.OnHeader = [&](const pdfbase::TScannedHeader& H) {
    // Objects come in file order, inside the file, and never inside a stream's data.
    if (H.Offset <= Last || H.Offset >= static_cast<int64_t>(size)) __builtin_trap();
    Last = H.Offset;
  };
  Scan.Scan(Stream);
  for (const pdfbase::TFoundEncryptionDictionary& D : Scan.EncryptionDictionaries) {
    if (D.At < 0 || D.At >= static_cast<int64_t>(size) || Text.compare(static_cast<size_t>(D.At), 2, "<<") != 0)
      __builtin_trap();
    if (Scan.InStreamData(D.At)) __builtin_trap();
    pdfbase::OrphanEncryptionDictionaryMessage(D);
  }
  if (!Scan.TrailerText.empty() && (Scan.TrailerText.compare(0, 2, "<<") != 0 || Scan.TrailerText.size() > 512))
    __builtin_trap();
  return 0;
}
