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
// The page's own content is wrapped in q/Q, so that a transformation it leaves in force does not
// move the figure; the figure goes into a new content stream appended to the page's Contents.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/api/VarnettePDFLibraryPainter.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/VarnettePDFLibraryUnicode.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"

namespace {

using engine::TPDFArray;
using engine::TPDFDictionary;
using engine::TPDFDocument;
using engine::TPDFObject;

TPDFObject* Resolved(TPDFObject* Obj) {
  for (int32_t i = 0; Obj != nullptr && Obj->IsIndRef() && i < engine::EngineLimits().MaxReferenceChain; ++i)
    Obj = Obj->AsIndRef()->Resolve();
  return Obj != nullptr && Obj->IsIndRef() ? nullptr : Obj;
}

// The Number-th page (1-based) of the page tree in document order; nil when there is none. Every
// node is entered once, so a tree that names a node twice or contains itself still ends.
TPDFDictionary* FindPage(TPDFDocument& Doc, int64_t Number) {
  TPDFDictionary* root = Doc.GetPagesRoot();
  if (root == nullptr) return nullptr;
  struct Item {
    TPDFDictionary* node;
    int32_t depth;
  };
  std::vector<Item> stack{{root, 0}};
  std::unordered_set<TPDFDictionary*> seen;
  int64_t count = 0;
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    if (!seen.insert(it.node).second) continue;
    TPDFObject* kids = Resolved(it.node->GetValue("Kids", true));
    if (it.node->GetTypeName() == "Pages" || (kids != nullptr && kids->IsArray())) {
      if (kids == nullptr || !kids->IsArray() || it.depth >= engine::EngineLimits().MaxNestingDepth) continue;
      TPDFArray* arr = kids->AsArray();
      for (int32_t i = arr->GetCount() - 1; i >= 0; --i) {
        TPDFObject* kid = Resolved(arr->GetItem(i));
        if (kid != nullptr && kid->IsDictionary()) stack.push_back({kid->AsDictionary(), it.depth + 1});
      }
    } else if (++count == Number) {
      return it.node;
    }
  }
  return nullptr;
}

// The page's MediaBox, inherited through Parent; US Letter when there is none.
void PageBox(TPDFDictionary* Page, double Box[4]) {
  const double letter[4] = {0, 0, 612, 792};
  std::copy(letter, letter + 4, Box);
  TPDFDictionary* node = Page;
  for (int32_t depth = 0; node != nullptr && depth < engine::EngineLimits().MaxNestingDepth; ++depth) {
    TPDFObject* mb = Resolved(node->GetValue("MediaBox", true));
    if (mb != nullptr && mb->IsArray() && mb->AsArray()->GetCount() == 4) {
      double v[4];
      for (int32_t i = 0; i < 4; ++i) {
        TPDFObject* n = Resolved(mb->AsArray()->GetItem(i));
        if (n == nullptr || !n->IsNumeric() || !std::isfinite(n->AsNumeric()->Value)) return;
        v[i] = n->AsNumeric()->Value;
      }
      Box[0] = std::min(v[0], v[2]);
      Box[1] = std::min(v[1], v[3]);
      Box[2] = std::max(v[0], v[2]);
      Box[3] = std::max(v[1], v[3]);
      return;
    }
    TPDFObject* parent = Resolved(node->GetValue("Parent", true));
    node = parent != nullptr && parent->IsDictionary() ? parent->AsDictionary() : nullptr;
  }
}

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

// Appends Content as a new stream of the page, with the page's own content wrapped in q/Q.
void AppendPageContent(TPDFDocument& Doc, TPDFDictionary* Page, const std::string& Content) {
  engine::TPDFStructure& arena = *Doc.Arena;
  TPDFArray* contents = arena.NewArray();
  std::vector<engine::TPDFIndRef*> original;
  TPDFObject* old = Page->GetValue("Contents");
  if (old != nullptr && old->IsIndRef()) {
    TPDFObject* target = Resolved(old);
    if (target != nullptr && target->IsArray()) {
      for (int32_t i = 0; i < target->AsArray()->GetCount(); ++i) {
        TPDFObject* item = target->AsArray()->GetItem(i);
        if (item != nullptr && item->IsIndRef()) original.push_back(item->AsIndRef());
      }
    } else if (target != nullptr && target->IsStream()) {
      original.push_back(old->AsIndRef());
    }
  } else if (old != nullptr && old->IsArray()) {
    for (int32_t i = 0; i < old->AsArray()->GetCount(); ++i) {
      TPDFObject* item = old->AsArray()->GetItem(i);
      if (item != nullptr && item->IsIndRef()) original.push_back(item->AsIndRef());
    }
  }
  std::string added = Content;
  if (!original.empty()) {
    contents->Add(Doc.MakeIndirect(arena.NewStream("q\n", false)));
    for (engine::TPDFIndRef* ref : original) contents->Add(arena.NewIndRef(ref->RefNumber, ref->RefGeneration));
    added = "Q\n" + added;
  }
  contents->Add(Doc.MakeIndirect(arena.NewStream(added, true)));
  Page->SetValue("Contents", contents);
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
  if (result == 1) return qmtool::Fail(1, "'" + args.files[0] + "': the password opens the document neither as user nor as owner");
  if (result != 0) return qmtool::Fail(1, "'" + args.files[0] + "': not readable as PDF");
  try {
    TPDFDictionary* page = pageNumber >= 1 ? FindPage(doc, pageNumber) : nullptr;
    if (page == nullptr) return qmtool::Fail(1, "'" + args.files[0] + "': no page " + pageText);
    double box[4];
    PageBox(page, box);
    engine::TPDFPainter painter;
    painter.Decimals = doc.Arena->Decimals;
    DrawFigure(painter, box);
    AppendPageContent(doc, page, painter.GetContent());
    std::u16string out;
    engine::UTF8ToWide(args.files[2], out);
    if (!doc.SaveToFile(out)) return qmtool::Fail(1, "'" + args.files[2] + "': the save failed; the target is unchanged");
  } catch (const std::exception& e) {
    return qmtool::Fail(1, "'" + args.files[2] + "': " + e.what());
  }
  return 0;
}

}  // namespace

QMTOOL_COMMAND(draw, "draw", "[--password P] FILE PAGE OUT", RunDraw);
