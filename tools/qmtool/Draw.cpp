// qmtool draw [--password P] FILE PAGE OUT: draws a fixed test figure through the painter on page
// PAGE (1-based) of FILE and saves the result as OUT.
//
// The figure fills a square of 200 units scaled to the smaller side of the page's MediaBox, from its
// lower-left corner (units below are figure units):
//   red stroked rectangle        x 10..90,  y 130..190, line width 4
//   blue filled rounded box      x 110..190, y 130..190, corner radius 15
//   green filled ellipse         centre (50, 80), 80 wide, 50 high
//   red stroked arc              centre (150, 80), radius 30, from the top clockwise to the bottom
//   blue dashed line             y 20 from x 10 to 190, width 4, dashes 10 on 10 off
// The figure is drawn through the document's page tree, whose painter writes into the engine's own
// content stream at the end of the page's Contents; the page tree wraps the page's own content
// first, so that a transformation it leaves in force does not move the figure. A page whose content
// is longer than the engine reads of a page, or whose Contents is no reference and no array, cannot
// be drawn on: the command fails with the page tree's reason and writes nothing.
#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "engine/core/EngineLimits.h"
#include "engine/core/content/Painter.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/text/Unicode.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"

namespace {

using engine::TPDFDictionary;
using engine::TPDFDocument;

// The test figure in the box (left, bottom, right, top).
void DrawFigure(engine::TPDFPainter& P, const double Box[4]) {
  const double s = std::min(Box[2] - Box[0], Box[3] - Box[1]) / 200.0;
  const auto X = [&](double x) { return Box[0] + x * s; };
  const auto Y = [&](double y) { return Box[1] + y * s; };
  P.SetLineWidth(4 * s);
  P.SetStrokeColor(1, 0, 0);
  P.DrawRectangle(false, true, X(10), Y(190), 80 * s, 60 * s);
  P.SetFillColor(0, 0, 1);
  P.DrawRoundedRectangleXY(true, false, X(110), Y(190), 80 * s, 60 * s, 15 * s, 15 * s);
  P.SetFillColor(0, 0.8, 0);
  P.DrawEllipse(true, false, X(50), Y(80), 80 * s, 50 * s);
  P.DrawArc(X(150), Y(80), 30 * s, 0, 180, false, false, true, false);
  P.SetStrokeColor(0, 0, 1);
  P.SetDash(10 * s, 10 * s);
  P.DrawLine(X(10), Y(20), X(190), Y(20));
}

int RunDraw(const qmtool::Args& a) {
  const std::string usage = "draw [--password P] FILE PAGE OUT";
  qmtool::DocumentArgs args;
  TPDFDocument doc;
  int32_t result = 2;
  if (int code = qmtool::StartDocumentCommand(a, 3, usage, doc, args, result); code >= 0) return code;
  const std::string& pageText = args.files[1];
  if (pageText.empty() || pageText.size() > 9 || pageText.find_first_not_of("0123456789") != std::string::npos)
    return qmtool::Fail(2, "usage: " + usage + " (PAGE is a page number from 1)");
  const int64_t pageNumber = std::stoll(pageText);
  if (int code = qmtool::RequireLoaded(args.files[0], doc, result); code >= 0) return code;
  try {
    engine::TPDFPageTree& tree = *doc.PageTree;
    const int32_t number = static_cast<int32_t>(pageNumber);
    TPDFDictionary* page = number >= 1 && number <= tree.GetPageCount() ? tree.FindPage(number) : nullptr;
    if (page == nullptr) return qmtool::Fail(1, "'" + args.files[0] + "': no page " + pageText);
    tree.SelectPage(number);
    if (!tree.TakesDrawing()) return qmtool::Fail(1, "'" + args.files[0] + "': " + tree.DrawingRefused);
    tree.GetPageWidth();  // gives a page without any MediaBox the default one
    const double box[4] = {tree.GetPageBox("MediaBox", 0), tree.GetPageBox("MediaBox", 5),
                           tree.GetPageBox("MediaBox", 4), tree.GetPageBox("MediaBox", 1)};
    engine::TPDFPainter& painter = *tree.Painter;
    DrawFigure(painter, box);
    if (!tree.DrawingRefused.empty()) return qmtool::Fail(1, "'" + args.files[0] + "': " + tree.DrawingRefused);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(1, "'" + args.files[2] + "': " + e.what());
  }
  return qmtool::SaveDocumentFile(doc, args.files[2]);
}

}  // namespace

QMTOOL_COMMAND(draw, "draw", "[--password P] FILE PAGE OUT", RunDraw);
