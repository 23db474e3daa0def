// The damaged-file scan on arbitrary bytes, with its trailer text parsed as the document does.
#include "engine/core/xref/Rebuild.h"

#include <cstddef>
#include <cstdint>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A trailer bound small enough that inputs reach the scan's way with trailers that do not fit.
  engine::EngineLimits().MaxTrailerSize = 512;
  platform::TMemoryStream stream;
  if (size > 0) stream.Write(data, static_cast<int32_t>(size));
  engine::TVPLRawAnalyser scan;
  scan.Analyse(stream);
  for (int32_t i = 0; i < scan.Count; ++i) {
    if (scan.GetOffset(i) < 0 || scan.GetOffset(i) >= static_cast<int64_t>(size)) __builtin_trap();
  }
  if (!scan.TrailerText.empty()) {
    if (scan.TrailerText.compare(0, 2, "<<") != 0) __builtin_trap();
    engine::TPDFStructure arena;
    arena.ParseObject(scan.TrailerText);
  }
  return 0;
}
