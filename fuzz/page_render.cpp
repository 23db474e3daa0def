// Page 1 of an arbitrary document rendered into a BMP at 36 dpi through the page tree's default
// render entry point, drawing with GDI+ on the work bitmap, as thumbnails are made.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Document.h"
#include "engine/core/PageTree.h"
#include "engine/render/RenderSettings.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
