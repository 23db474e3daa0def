// The page tree of an arbitrary file: every page looked up, selected, measured, its boxes and
// rotation read, its annotations read property by property (GoTo actions number pages through the
// tree), something drawn and a note added; loops, lies and dangling references must neither crash
// nor hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/content/Painter.h"
#include "engine/core/document/Document.h"
#include "platform/rtl/Classes.h"

namespace {

void Exercise(engine::TPDFDocument& doc) {
  engine::TPDFPageTree& tree = *doc.PageTree;
  const int32_t count = tree.GetPageCount();
  static const char* const kBoxes[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
  for (int32_t n = 1; n <= count && n <= 512; ++n) {
    tree.SelectPage(n);
    tree.GetPageWidth();
    tree.GetPageHeight();
    for (const char* box : kBoxes)
      for (int32_t item = 0; item < 6; ++item) tree.GetPageBox(box, item);
    doc.GetPageRotation();
    tree.GetPageReference(n);
    for (int32_t i = 0; i < tree.Annots.GetCount() && i < 64; ++i) {
      tree.Annots.LoadAnnotation(i);
      tree.Annots.GetNumberProperty(engine::annLeft);
      tree.Annots.GetIntegerProperty(engine::annGoToPage);
    }
    if (n <= 4) {
      tree.Painter->DrawLine(0, 0, 10, 10);
      tree.AddNoteAnnotation(n, u"t", 10, 20, 30, 40, 50, 60, u"c", 1, 0, 0, true);
      doc.SetPageRotation(90);
      doc.SetTransparency(50);
    }
  }
  std::vector<engine::TPDFOCGState> states;
  doc.GetOCGViewStates(states);
  doc.SetInfo("Title", u"fuzz");
  doc.SaveToString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The save writes one table row per object number up to the highest; a file names numbers in the
  // millions cheaply, and that cost belongs to the document load target, not to this one.
  engine::EngineLimits().MaxObjectNumber = 1 << 16;
  platform::TMemoryStream stream;
  if (size > 0) stream.Write(data, static_cast<int32_t>(size));
  engine::TPDFDocument doc;
  if (doc.LoadFromStream(stream, u"") != engine::TPDFDocument::LoadOK) return 0;
  // A file whose numbers reach the limit leaves none for the note and the drawing: a limit reached
  // is a documented outcome, not a fault.
  try {
    Exercise(doc);
  } catch (const engine::EPDFLimitReached&) {
  }
  return 0;
}
