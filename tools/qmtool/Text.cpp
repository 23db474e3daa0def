// qmtool text [--password P] [--split-space] [--split-double-space] [--keep-control] [--cmyk] FILE PAGE
// collects the text of page PAGE into blocks through the text funnel (output kind 5, in the page's
// user space in points) and prints one JSON object:
//   {"blocks":[{"text":"...","start":[X,Y],"end":[X,Y],"topright":[X,Y],"topleft":[X,Y],"font":"...",
//     "matrix":"...","color":"...","components":[...],"em":E,"positions":[...]}],"error":"..."}
// with one position per UTF-16 unit of the text. Exit 1 when the document or page cannot be read,
// 2 for usage errors and files that cannot be opened.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/Json.h"

namespace {

// Turns one page of a document into a JSON list of text blocks on standard output. RunText
// separates its own switches from the other arguments, loads the document, and runs the renderer
// with its text funnel set up from those switches. The blocks left in the funnel are then
// formatted through Point and Numbers into a single string, which is written at the end.
constexpr const char* kTextUsage =
    "[--password P] [--split-space] [--split-double-space] [--keep-control] [--cmyk] FILE PAGE";

std::string Point(const engine::TPDFPoint& P) {
  return "[" + qmtool::JsonNumber(P.x) + "," + qmtool::JsonNumber(P.y) + "]";
}

// The comma goes before each value but the first, so an empty list gives [] and no comma trails.
std::string Numbers(const std::vector<double>& Values) {
  std::string r = "[";
  for (size_t i = 0; i < Values.size(); ++i) r += (i ? "," : "") + qmtool::JsonNumber(Values[i]);
  return r + "]";
}

int RunText(const qmtool::Args& a) {
  qmtool::Args rest;
  bool splitSpace = false, splitDouble = false, keepControl = false, cmyk = false;
  // Switches may stand anywhere and repeat; whatever is not matched here keeps its order and goes
  // on to StartDocumentCommand.
  for (const std::string& arg : a) {
    if (arg == "--split-space")
      splitSpace = true;
    else if (arg == "--split-double-space")
      splitDouble = true;
    else if (arg == "--keep-control")
      keepControl = true;
    else if (arg == "--cmyk")
      cmyk = true;
    else
      rest.push_back(arg);
  }
  engine::TPDFDocument doc;
  qmtool::DocumentArgs args;
  int32_t result = 2;
  // A code of zero or more ends the command with that exit code; a negative one means carry on.
  if (int code = qmtool::StartDocumentCommand(rest, 2, std::string("text ") + kTextUsage, doc, args, result); code >= 0)
    return code;
  if (int code = qmtool::RequireLoaded(args.files[0], doc, result); code >= 0) return code;
  double page = 0;
  // The range tests come first because converting a double outside int32_t is undefined. The last
  // test refuses fractions: 2.5 converts to 2, which differs from 2.5.
  if (!qmtool::ParseNumberArg(args.files[1], page) || page < 1 || page > 2147483647 || page != int32_t(page))
    return qmtool::Fail(2, std::string("usage: text ") + kTextUsage);
  engine::TPDFDictionary* dict = doc.PageTree->FindPageReadOnly(int32_t(page));
  if (dict == nullptr) return qmtool::Fail(1, "'" + args.files[0] + "': no page " + std::to_string(int32_t(page)));

  // Declared before the renderer, which keeps its address, so it is destroyed after it.
  engine::TPDFFontCollection fonts;
  fonts.CreateRasterizers = true;
  engine::TPDFRenderer renderer(&fonts);
  renderer.Page = dict;
  renderer.PageTree = doc.PageTree.get();
  renderer.OutputKind = 5;
  renderer.Diagnostics = &doc.Diagnostics;
  doc.GetOCGViewStates(renderer.OCGStates);
  // The switches must be set before Render; the same funnel is read for its blocks afterwards.
  engine::TPDFTextFunnel& funnel = *renderer.TextFunnel;
  funnel.SplitAtSpace = splitSpace;
  funnel.SplitAtDoubleSpace = splitDouble;
  funnel.KeepControlChars = keepControl;
  funnel.CMYKColors = cmyk;
  renderer.Render();

  std::string out = "{\"blocks\":[";
  for (size_t i = 0; i < funnel.Blocks.size(); ++i) {
    const engine::TPDFTextFunnelBlock& b = funnel.Blocks[i];
    out += std::string(i ? ",\n" : "\n") + "{\"text\":" + qmtool::JsonWide(b.Text) + ",\"start\":" + Point(b.Start) +
           ",\"end\":" + Point(b.End) + ",\"topright\":" + Point(b.TopRight) + ",\"topleft\":" + Point(b.TopLeft) +
           ",\"font\":" + qmtool::JsonBytes(b.FontName) + ",\"matrix\":" + qmtool::JsonBytes(b.MatrixKey) +
           ",\"color\":" + qmtool::JsonBytes(b.ColorText) + ",\"components\":" + Numbers(b.ColorComponents) +
           ",\"em\":" + qmtool::JsonNumber(b.EmHeight) + ",\"positions\":" + Numbers(b.Positions) + "}";
  }
  // With no blocks the list closes on the same line as []. A rendering error is reported only in
  // this field, and the exit code stays 0.
  out +=
      std::string(funnel.Blocks.empty() ? "" : "\n") + "],\"error\":" + qmtool::JsonBytes(renderer.ErrorText) + "}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

QMTOOL_COMMAND(text, "text", kTextUsage, RunText);
