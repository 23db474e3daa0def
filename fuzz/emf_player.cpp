// The metafile player: bytes read as an EMF (or a WMF) and played into a scratch document's Form,
// through the image resource, under lowered limits.
#include <cstdint>
#include <string>

#include "engine/api/images/Image.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::EngineLimits().MaxImagePixels = 1 << 16;
  engine::EngineLimits().MaxDecodedStreamSize = 16 << 20;
  engine::EngineLimits().MaxContentStreamSize = 4 << 20;
  engine::EngineLimits().MaxMetafileRecordSteps = 1 << 12;
  engine::EngineLimits().MaxMetafileSaveDepth = 64;
  engine::TPDFDocument doc;
  doc.NewDocument();
  platform::TMemoryStream m;
  if (size) m.WriteBuffer(data, int64_t(size));
  for (int32_t options : {0, 1}) {
    m.SetPosition(0);
    doc.AddImage(m, options);
  }
  return 0;
}
