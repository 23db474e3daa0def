// Runs a page's content over a recording device that keeps no calls: the text fuzz targets want the
// interpreter, the fonts and the glyph procedures exercised, not a log that grows with the input.
#pragma once

#include <memory>

#include "engine/render/Renderer.h"
#include "engine/render/devices/RecordingDevice.h"

namespace fuzzsupport {

inline void RenderQuietly(engine::TPDFRenderer& Renderer) {
  Renderer.Resolution = 72;
  Renderer.DeviceFactory = [] {
    auto device = std::make_unique<engine::TPDFRecordingDevice>();
    device->Record = false;
    return std::unique_ptr<engine::TPDFVantrel>(std::move(device));
  };
  Renderer.Render();
}

}  // namespace fuzzsupport
