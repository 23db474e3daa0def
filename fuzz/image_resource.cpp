// The image resource: detection and loading with the plain, JPEG-storing and rasterising options,
// under lowered limits, into a new document's arena.
#include <cstdint>
#include <string>

#include "engine/api/images/Image.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::EngineLimits().MaxImagePixels = 1 << 16;
  engine::EngineLimits().MaxDecodedStreamSize = 16 << 20;
  for (int32_t options : {0, 2, -1}) {
    engine::TPDFDocument doc;
    doc.NewDocument();
    platform::TMemoryStream m;
    if (size) m.WriteBuffer(data, int64_t(size));
    (void)engine::DetectImageType(m);
    doc.AddImage(m, options);
  }
  return 0;
}
