// Windows metafiles: the bytes after a fixed placeable header are read as a WMF, translated into an
// EMF and played into a scratch document's Form under lowered limits.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/fonts/Font.h"
#include "engine/api/images/Image.h"
#include "engine/api/metafiles/Metafile.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PatternObject.h"
#include "platform/gdi/metafiles/MetafileImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::EngineLimits().MaxImagePixels = 1 << 16;
  engine::EngineLimits().MaxContentStreamSize = 4 << 20;
  engine::EngineLimits().MaxMetafileRecordSteps = 1 << 12;
  engine::EngineLimits().MaxMetafileSaveDepth = 64;
  // A placeable header of 2 by 1 inches: the fuzzer need not find its checksum.
  std::string bytes("\xD7\xCD\xC6\x9A\0\0\0\0\0\0\xA0\x05\xD0\x02\xA0\x05\0\0\0\0\0\0", 22);
  bytes.append(reinterpret_cast<const char*>(data), size);
  platform::TMetafile mf;
  if (!mf.LoadFromBytes(bytes)) return 0;
  engine::TPDFDocument doc;
  doc.NewDocument();
  std::vector<engine::TPDFFont*> fontList;
  std::vector<std::unique_ptr<engine::TPDFFont>> fonts;
  std::vector<std::unique_ptr<engine::TPDFImage>> images;
  std::vector<engine::TEMFGraphicState> states;
  std::vector<std::unique_ptr<engine::TPDFPattern>> patterns;
  engine::TPDFMetafile player(doc.Arena.get(), &fontList, &fonts, &images, &states, &patterns);
  player.Enhanced = mf.Enhanced;
  (void)player.PlayToContent(mf);
  return 0;
}
