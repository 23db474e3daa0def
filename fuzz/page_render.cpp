// Page 1 of an arbitrary document rendered into a BMP at 36 dpi through the page tree's default
// render entry point, drawing with GDI+ on the work bitmap, as thumbnails are made. Pages are held
// to 4 megapixels: a page of the default limit costs seconds of clearing and copying alone, time the
// fuzzer spends better on content, and the resolution still gives way to the limit as it would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::TScopedEngineLimits limits;
  engine::EngineLimits().MaxRenderPixels = int64_t(1) << 22;
  engine::EngineLimits().MaxImagePackets = 1 << 20;
  // Images past 8 MB drawn take the roads that decode them at the size drawn.
  platform::GraphicLimits().MaxBytes = int64_t(1) << 23;
  platform::TMemoryStream stream;
  if (size > 0) stream.Write(data, static_cast<int32_t>(size));
  engine::TPDFDocument doc;
  if (doc.LoadFromStream(stream, u"") != engine::TPDFDocument::LoadOK) return 0;
  engine::TGDIPlusSettings settings;
  engine::InitGDIPlusSettings(settings);
  std::vector<engine::TPDFOCGState> states;
  doc.GetOCGViewStates(states);
  platform::TMemoryStream out;
  std::string error;
  doc.PageTree->RenderPageToStream(1, 0, states, 2, error, out, settings, 75, 36);
  return 0;
}
