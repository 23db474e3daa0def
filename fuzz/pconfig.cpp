// Favorites files of the page editor on arbitrary bytes: read or refused with the file's error,
// never read past the end; what reads writes back to the bytes it was read from, up to the end of
// its last field.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/workspace/objects/DataProperties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  std::unique_ptr<app::TDataProperties> P;
  try {
    P = app::LoadDataPropertiesFromBytes("fuzz.Mark.pconfig", Bytes);
  } catch (const app::EFavoritesFileError&) {
    return 0;
  }
  // Picture names come back with their folders dropped, so only kinds without pictures compare.
  if (P->Kind != app::dkMark && P->Kind != app::dkSign) {
    const std::string Again = P->SaveToBytes();
    if (Bytes.compare(2, Again.size() - 2, Again, 2) != 0) {
      std::fprintf(stderr, "pconfig: kind %d does not write back as read\n", P->Kind);
      std::abort();
    }
  }
  return 0;
}
