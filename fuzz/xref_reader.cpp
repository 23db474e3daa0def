// The cross-reference reader on arbitrary bytes: startxref, the section chain from there and from
// the start of the data, the document's choice among rows, and the trailers parsed as the document
// parses them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/objects/Structure.h"
#include "engine/core/xref/XRef.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::TMemoryStream stream;
  if (size > 0) stream.Write(data, static_cast<int32_t>(size));
  for (int64_t base : {int64_t(0), int64_t(3)}) {
    engine::TPDFXRefReader reader(stream);
    reader.BaseOffset = base;
    engine::TPDFXRefCollector collector;
    collector.Attach(reader);
    engine::TPDFStructure arena;
    reader.OnTrailer = [&arena](const std::string& text) { arena.ParseObject(text); };
    reader.OnSection = [](int64_t) {};
    reader.ReadSection(reader.FindStartXRef());
    reader.ReadSection(0);
  }
  return 0;
}
