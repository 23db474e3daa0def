// Page 1 of an arbitrary document through the outputs that write no bitmap: EPS (format 4), the
// HTML canvas page at 36 dpi (format 9), collected text (kind 5) and the image list (kind 6); and
// printed on the virtual printer at 36 dpi (kind 4, and kind 14 up to its raster pass, whose library
// is missing here).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "engine/render/images/ImageList.h"
#include "platform/gdi/drawing/Printer.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::TScopedEngineLimits limits;
  engine::EngineLimits().MaxRenderPixels = int64_t(1) << 22;
  engine::EngineLimits().MaxImagePixels = int64_t(1) << 22;
  platform::TMemoryStream stream;
  if (size > 0) stream.Write(data, static_cast<int32_t>(size));
  engine::TPDFDocument doc;
  if (doc.LoadFromStream(stream, u"") != engine::TPDFDocument::LoadOK) return 0;
  engine::TGDIPlusSettings settings;
  engine::InitGDIPlusSettings(settings);
  std::vector<engine::TPDFOCGState> states;
  doc.GetOCGViewStates(states);
  for (const int32_t format : {4, 9}) {
    platform::TMemoryStream out;
    std::string error;
    doc.PageTree->RenderPageToStream(1, format, states, 2, error, out, settings, 75, 36);
  }
  for (const uint8_t kind : {uint8_t(5), uint8_t(6)}) {
    engine::TPDFImageList list;
    engine::TPDFRenderer r(&doc.PageTree->RenderFonts());
    r.Page = doc.PageTree->FindPageReadOnly(1);
    r.PageTree = doc.PageTree.get();
    r.OutputKind = kind;
    r.ImageList = &list;
    r.TextFunnel->SplitAtSpace = kind == 5;
    if (r.Page != nullptr) r.Render();
  }
  platform::gdi::TPrinterMode mode;
  mode.Resolution = 36;
  mode.PaperWidth = 298;
  mode.PaperHeight = 421;
  mode.OffsetX = mode.OffsetY = 4;
  mode.AcceptsJPEG = size % 2 == 0;
  for (const uint8_t kind : {uint8_t(4), uint8_t(14)}) {
    platform::gdi::TPrinter printer(mode);
    engine::TPDFPrintTarget target;
    target.Printer = &printer;
    engine::TPDFRenderer r(&doc.PageTree->RenderFonts());
    InitGDIPlusSettings(r.Settings);
    r.Page = doc.PageTree->FindPageReadOnly(1);
    r.PageTree = doc.PageTree.get();
    r.OutputKind = kind;
    r.Resolution = 36;
    r.PrintTarget = &target;
    r.PrintScaling = uint8_t(size % 3);
    r.PrintAutoRotate = size % 5 == 0;
    r.SetNPLROptions(u"/nonexistent/libnplr.so", 0, false, 0, 0);
    if (r.Page != nullptr) r.Render();
  }
  return 0;
}
