// qmtool pages [--password P] FILE: every page as the page tree measures it, as one JSON object
//   {"pages": [{"width": W, "height": H, "rotate": R, "mediabox": [l, b, r, t], "cropbox": [...],
//               "bleedbox": [...], "trimbox": [...], "artbox": [...]}, ...]}
// Width and height are the MediaBox size, rotate is the page's Rotate as stored (inherited, not
// normalised), and each box is [left, bottom, right, top] after the page tree's fall-backs (CropBox
// for BleedBox, TrimBox and ArtBox, MediaBox for CropBox). A page the tree cannot find is listed as
// {"found": false}.
#include "tools/qmtool/Pages.h"

#include <cstdio>
#include <string>

#include "engine/core/document/PageTree.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/Json.h"

namespace {

std::string Box(engine::TPDFPageTree& tree, const char* name) {
  using qmtool::JsonNumber;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "literal" + string here.
  std::string out = "[";
  for (int edge : {0, 5, 4, 1}) {
    if (out.size() > 1) out += ", ";
    out += JsonNumber(tree.GetPageBox(name, edge));
  }
  return out + "]";
}

}  // namespace

namespace qmtool {

std::string PageListJson(engine::TPDFDocument& doc) {
  engine::TPDFPageTree& tree = *doc.PageTree;
  std::string out = "{\"pages\": [";
  const int32_t count = tree.GetPageCount();
  for (int32_t n = 1; n <= count; ++n) {
    if (n > 1) out += ", ";
    tree.SelectPage(n);
    if (tree.PageDict == nullptr || tree.SelectedPage != n) {
      out += "{\"found\": false}";
      continue;
    }
    // Measured first: a page without any MediaBox is given the default one, which the boxes then show.
    const double width = tree.GetPageWidth();
    const double height = tree.GetPageHeight();
    out += "{\"width\": " + qmtool::JsonNumber(width) + ", \"height\": " + qmtool::JsonNumber(height) +
           ", \"rotate\": " + std::to_string(doc.GetPageRotation()) + ", \"mediabox\": " + Box(tree, "MediaBox") +
           ", \"cropbox\": " + Box(tree, "CropBox") + ", \"bleedbox\": " + Box(tree, "BleedBox") +
           ", \"trimbox\": " + Box(tree, "TrimBox") + ", \"artbox\": " + Box(tree, "ArtBox") + "}";
  }
  return out + "]}\n";
}

}  // namespace qmtool

namespace {

int RunPages(const qmtool::Args& a) {
  qmtool::DocumentArgs args;
  engine::TPDFDocument doc;
  int32_t result = 2;
  if (int code = qmtool::StartDocumentCommand(a, 1, "pages [--password P] FILE", doc, args, result); code >= 0)
    return code;
  if (int code = qmtool::RequireLoaded(args.files[0], doc, result); code >= 0) return code;
  std::fputs(qmtool::PageListJson(doc).c_str(), stdout);
  return 0;
}

}  // namespace

QMTOOL_COMMAND(pages, "pages", "[--password P] FILE", RunPages);
