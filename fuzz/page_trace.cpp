// Page 1 of an arbitrary document traced: loaded, set up for its boxes and rotation and interpreted
// onto the recording device, as `qmtool trace` does.
#include <cstddef>
#include <cstdint>

#include "engine/core/document/Document.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/RecordingDevice.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::TMemoryStream stream;
  if (size > 0) stream.Write(data, static_cast<int32_t>(size));
  engine::TPDFDocument doc;
  if (doc.LoadFromStream(stream, u"") != engine::TPDFDocument::LoadOK) return 0;
  engine::TPDFRenderer renderer;
  renderer.Page = doc.PageTree->FindPage(1);
  renderer.PageTree = doc.PageTree.get();
  if (renderer.Page == nullptr) return 0;
  renderer.Resolution = 72;
  doc.GetOCGViewStates(renderer.OCGStates);
  renderer.DeviceFactory = [] { return std::unique_ptr<engine::TPDFVantrel>(new engine::TPDFRecordingDevice()); };
  renderer.Render();
  return 0;
}
