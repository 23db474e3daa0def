// qmtool imagelist [--password P] FILE PAGE
// lists the images page PAGE draws, one item per drawing (output kind 6, in the page's user space in
// points), and prints one JSON object:
//   {"items":[{"filter":F,"width":W,"height":H,"color":C,"bits":B,"corners":[[X,Y],[X,Y],[X,Y],[X,Y]],
//     "bytes":N,"object":O}],"error":"..."}
// F is the kind of the listed data (1 JPEG, 3 TIFF, 2 any other: the samples as a bitmap), C the colour
// model (1 grey, 2 RGB, 3 CMYK, -1 none), B the bits per pixel, the corners the images of the unit
// square's top-left, top-right, bottom-left and bottom-right, N the size of the data and O the image
// XObject's number (0 for inline images). Exit 1 when the document or page cannot be read, 2 for usage
// errors and files that cannot be opened.
#include "engine/render/images/ImageList.h"

#include <cstdio>
#include <string>

#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/Json.h"

namespace {

constexpr const char* kImageListUsage = "[--password P] FILE PAGE";

int RunImageList(const qmtool::Args& a) {
  engine::TPDFDocument doc;
  qmtool::DocumentArgs args;
  int32_t result = 2;
  if (int code = qmtool::StartDocumentCommand(a, 2, std::string("imagelist ") + kImageListUsage, doc, args, result);
      code >= 0)
    return code;
  if (int code = qmtool::RequireLoaded(args.files[0], doc, result); code >= 0) return code;
  double page = 0;
  if (!qmtool::ParseNumberArg(args.files[1], page) || page < 1 || page > 2147483647 || page != int32_t(page))
    return qmtool::Fail(2, std::string("usage: imagelist ") + kImageListUsage);
  engine::TPDFDictionary* dict = doc.PageTree->FindPageReadOnly(int32_t(page));
  if (dict == nullptr) return qmtool::Fail(1, "'" + args.files[0] + "': no page " + std::to_string(int32_t(page)));

  engine::TPDFFontCollection fonts;
  fonts.CreateRasterizers = true;
  engine::TPDFImageList list;
  engine::TPDFRenderer renderer(&fonts);
  renderer.Page = dict;
  renderer.PageTree = doc.PageTree.get();
  renderer.OutputKind = 6;
  renderer.ImageList = &list;
  renderer.Diagnostics = &doc.Diagnostics;
  doc.GetOCGViewStates(renderer.OCGStates);
  renderer.Render();

  std::string out = "{\"items\":[";
  for (size_t i = 0; i < list.Items.size(); ++i) {
    const engine::TPDFImageListItem& item = list.Items[i];
    std::string corners = "[";
    for (size_t c = 0; c < item.Corners.size(); ++c)
      corners += std::string(c ? "," : "") + "[" + qmtool::JsonNumber(item.Corners[c].x) + "," +
                 qmtool::JsonNumber(item.Corners[c].y) + "]";
    out += std::string(i ? ",\n" : "\n") + "{\"filter\":" + std::to_string(item.Kind) +
           ",\"width\":" + std::to_string(item.Width) + ",\"height\":" + std::to_string(item.Height) +
           ",\"color\":" + std::to_string(item.ColorModel) + ",\"bits\":" + std::to_string(item.BitsPerPixel) +
           ",\"corners\":" + corners + "]" + ",\"bytes\":" + std::to_string(item.Data.size()) +
           ",\"object\":" + std::to_string(item.Reference != nullptr ? item.Reference->RefNumber : 0) + "}";
  }
  out += std::string(list.Items.empty() ? "" : "\n") + "],\"error\":" + qmtool::JsonBytes(renderer.ErrorText) + "}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

QMTOOL_COMMAND(imagelist, "imagelist", kImageListUsage, RunImageList);
