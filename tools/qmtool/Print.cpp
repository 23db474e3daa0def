// qmtool print [--password P] [--scaling 0|1|2] [--autorotate] [--flatten LIB] [--paper W H] [--dpi R]
//              [--offset X Y] [--passthrough jpeg|png|none] FILE PAGE OUT.png
// prints page PAGE on the virtual printer (output kind 4, or 14 with --flatten: transparent areas
// rasterised through the native renderer library LIB) and writes the printed page (its printable
// area) as OUT.png. The paper (default A4) and the offset of the printable area on it are in points,
// the resolution in dpi (default 150); --passthrough names the picture data the printer's driver
// takes as it is (default none). Prints one JSON object:
//   {"kind":K,"regions":[[L,T,R,B]],"bands":N,"passthrough":"...","error":"..."}
// with the device areas left to the raster pass and the number of pictures the printer was sent.
// Exit 1 when the page cannot be read or printed, 2 for usage errors and files that cannot be opened.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "platform/files/ReplacingFile.h"
#include "platform/gdi/drawing/Printer.h"
#include "platform/graphics/PNGCodec.h"
#include "platform/rtl/StrUtils.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/Json.h"

namespace {

constexpr const char* kPrintUsage =
    "[--password P] [--scaling 0|1|2] [--autorotate] [--flatten LIB] [--paper W H] [--dpi R] [--offset X Y] "
    "[--passthrough jpeg|png|none] FILE PAGE OUT.png";

int Usage() { return qmtool::Fail(2, std::string("usage: print ") + kPrintUsage); }

// Points at a resolution as whole device pixels.
int32_t Pixels(double Points, double Dpi) { return int32_t(std::lround(Points * Dpi / 72.0)); }

int RunPrint(const qmtool::Args& a) {
  qmtool::Args rest;
  double scaling = 0, dpi = 150, paperW = 595.276, paperH = 841.89, offX = 0, offY = 0;
  bool autoRotate = false;
  std::string flatten, passThrough = "none";
  for (size_t i = 0; i < a.size(); ++i) {
    const bool one = i + 1 < a.size(), two = i + 2 < a.size();
    if ((a[i] == "--scaling" || a[i] == "--dpi") && one) {
      if (!qmtool::ParseNumberArg(a[i + 1], a[i] == "--dpi" ? dpi : scaling)) return Usage();
      ++i;
    } else if ((a[i] == "--paper" || a[i] == "--offset") && two) {
      const bool paper = a[i] == "--paper";
      if (!qmtool::ParseNumberArg(a[i + 1], paper ? paperW : offX) ||
          !qmtool::ParseNumberArg(a[i + 2], paper ? paperH : offY))
        return Usage();
      i += 2;
    } else if (a[i] == "--flatten" && one) {
      flatten = a[++i];
    } else if (a[i] == "--passthrough" && one) {
      passThrough = a[++i];
    } else if (a[i] == "--autorotate") {
      autoRotate = true;
    } else {
      rest.push_back(a[i]);
    }
  }
  if ((scaling != 0 && scaling != 1 && scaling != 2) || !(dpi >= 1 && dpi <= 2400) ||
      (passThrough != "jpeg" && passThrough != "png" && passThrough != "none"))
    return Usage();
  // The printable area is a bitmap of the process: paper and offsets stay within sane sizes.
  if (!(paperW >= 1 && paperH >= 1 && paperW <= 14400 && paperH <= 14400) || !(offX >= 0 && offY >= 0) ||
      !(2 * offX < paperW && 2 * offY < paperH))
    return Usage();
  qmtool::DocumentArgs args;
  if (!qmtool::ParseDocumentArgs(rest, args) || args.files.size() != 3) return Usage();
  double pageNumber = 0;
  if (!qmtool::ParseNumberArg(args.files[1], pageNumber) || pageNumber < 1 || pageNumber > 2147483647 ||
      pageNumber != std::trunc(pageNumber))
    return Usage();
  const std::string& out = args.files[2];

  engine::TPDFDocument doc;
  int32_t result = 2;
  std::string message;
  if (!qmtool::LoadDocumentFile(args.files[0], args.password, doc, result, message)) return qmtool::Fail(2, message);
  if (int code = qmtool::RequireLoaded(args.files[0], doc, result); code >= 0) return code;
  engine::TPDFDictionary* page = doc.PageTree->FindPageReadOnly(int32_t(pageNumber));
  if (page == nullptr) return qmtool::Fail(1, "'" + args.files[0] + "': no page " + args.files[1]);

  platform::gdi::TPrinterMode mode;
  mode.Resolution = int32_t(std::lround(dpi));
  mode.PaperWidth = std::max(Pixels(paperW, dpi), 1);
  mode.PaperHeight = std::max(Pixels(paperH, dpi), 1);
  mode.OffsetX = Pixels(offX, dpi);
  mode.OffsetY = Pixels(offY, dpi);
  mode.AcceptsJPEG = passThrough == "jpeg";
  mode.AcceptsPNG = passThrough == "png";
  platform::gdi::TPrinter printer(mode);
  printer.Title = args.files[0];
  engine::TPDFPrintTarget target;
  target.Printer = &printer;

  engine::TPDFFontCollection fonts;
  fonts.CreateRasterizers = true;
  engine::TPDFRenderer renderer(&fonts);
  engine::InitGDIPlusSettings(renderer.Settings);
  renderer.Page = page;
  renderer.PageTree = doc.PageTree.get();
  renderer.Diagnostics = &doc.Diagnostics;
  renderer.OutputKind = flatten.empty() ? 4 : 14;
  renderer.Resolution = mode.Resolution;
  renderer.PrintTarget = &target;
  renderer.PrintScaling = uint8_t(scaling);
  renderer.PrintAutoRotate = autoRotate;
  if (!flatten.empty()) renderer.SetNPLROptions(platform::FileNameToWide(flatten), 0, false, 0, 0);
  doc.GetOCGViewStates(renderer.OCGStates);
  printer.BeginDoc();
  renderer.Render();
  printer.EndDoc();

  std::string png;
  if (platform::WritePNG(*printer.Pages().back(), float(dpi), float(dpi), png) != platform::TPNGResult::Ok)
    return qmtool::Fail(1, "'" + out + "': the printed page could not be encoded");
  try {
    platform::TPDFReplacingFile file(out);
    file.Stream().WriteBuffer(png.data(), int64_t(png.size()));
    if (!file.Commit(message)) return qmtool::Fail(1, message);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(1, "cannot write '" + out + "': " + e.what());
  }

  std::string regions;
  for (const engine::TPDFRegion& g : renderer.TransparentRegions.Regions)
    regions += std::string(regions.empty() ? "" : ",") + "[" + std::to_string(g.Left) + "," + std::to_string(g.Top) +
               "," + std::to_string(g.Right) + "," + std::to_string(g.Bottom) + "]";
  const std::string json = "{\"kind\":" + std::to_string(renderer.OutputKind) + ",\"regions\":[" + regions +
                           "],\"bands\":" + std::to_string(printer.Spool().Pictures.size()) + ",\"passthrough\":\"" +
                           passThrough + "\",\"error\":" + qmtool::JsonBytes(renderer.ErrorText) + "}\n";
  std::fwrite(json.data(), 1, json.size(), stdout);
  return 0;
}

}  // namespace

QMTOOL_COMMAND(print, "print", kPrintUsage, RunPrint);
