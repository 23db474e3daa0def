// Annotation drawing. An appearance is content of its own, mapped from its bounding box onto the
// annotation's rectangle and clipped to it. Without an appearance, a link gets its border (width and
// dash in user space, scaled by the transformation like any stroke) and a stamp the built-in drawing
// of its name, upright at the lower left of its rectangle.
#include "engine/render/content/annotations/Annotations.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "engine/render/content/annotations/Stamps.h"
#include "engine/render/content/resources/XObjects.h"
#include "engine/render/content/state/ContentFrame.h"
#include "engine/render/content/state/RenderView.h"
#include "pdfbase/text/NumberText.h"

namespace engine {

namespace {

constexpr int32_t kHiddenFlag = 2, kPrintFlag = 4, kNoViewFlag = 32;

// The number an element holds (resolved), or 0 for anything else.
double NumberOr0(TPDFRenderView& R, TPDFObject* Item) {
  TPDFObject* v = R.ResolveObject(Item);
  if (v == nullptr || !v->IsNumeric() || !std::isfinite(v->AsNumeric()->Value)) return 0;
  return v->AsNumeric()->Value;
}

void SetMatrixDevice(TPDFContentFrame& Frame) {
  TPDFRenderView& r = Frame.FrameView();
  if (r.IsMatrixDevice()) Frame.FrameCanvas()->SetMatrix(r.Matrix);
}

// Starts a path when none is open and adds the closed rectangle through the four corners in order.
void AddRectangle(TPDFContentFrame& Frame, const TPDFPoint (&Corners)[4]) {
  TPDFGenericCanvas* canvas = Frame.FrameCanvas();
  bool& pathOpen = Frame.FramePathOpen();
  if (!pathOpen) {
    pathOpen = true;
    canvas->NewPath();
  }
  const TPDFPoint p = Frame.FramePoint(Corners[0].x, Corners[0].y);
  canvas->MoveTo(p.x, p.y);
  for (int i = 1; i < 4; ++i) {
    const TPDFPoint q = Frame.FramePoint(Corners[i].x, Corners[i].y);
    canvas->LineTo(q.x, q.y);
  }
  canvas->ClosePath();
}

// Runs Content (a stream with its reference, or built-in text when Stream is nil) with the current
// matrix set to Placement x the current matrix, and puts the matrix back whatever the run does.
void RunPlaced(TPDFContentFrame& Frame, const TPDFMatrix& Placement, TPDFStream* Stream, TPDFObject* Reference,
               const std::string& Text) {
  TPDFRenderView& r = Frame.FrameView();
  TPDFRenderView::TNestedRun run(r, Stream);
  if (!run.Entered()) return;
  TPDFMatrix placed;
  MatrixMultiply(placed, Placement, r.Matrix);
  if (!std::isfinite(placed.a + placed.b + placed.c + placed.d + placed.e + placed.f)) return;
  struct TRestore {
    TPDFRenderView& r;
    TPDFMatrix matrix;
    TPDFDictionary* defaults;
    bool inAppearance;
    ~TRestore() {
      r.Matrix = matrix;
      r.DefaultResources = defaults;
      r.InAnnotationAppearance = inAppearance;
    }
  } restore{r, r.Matrix, r.DefaultResources, r.InAnnotationAppearance};
  r.Matrix = placed;
  // PostScript places the appearance: it is written as a transformation and drawn in its own space.
  if (TPDFEPSExport* eps = r.EPSWriter()) {
    eps->WriteMatrix(Placement);
    r.Matrix = restore.matrix;
  }
  if (Stream != nullptr) {
    // An appearance without resources of its own uses those of the page.
    r.DefaultResources = Frame.FrameResources();
    r.InAnnotationAppearance = true;
    r.Interpret(Frame.FrameCanvas(), Stream, Reference, "");
  } else {
    r.Interpret(Frame.FrameCanvas(), nullptr, nullptr, Text);
  }
}

void DrawAppearance(TPDFContentFrame& Frame, TPDFDictionary* Annot, TPDFDictionary* AP, const double (&Rect)[4]) {
  TPDFRenderView& r = Frame.FrameView();
  TPDFObject* normal = AP->GetValue("N");
  TPDFObject* reference = normal != nullptr && normal->IsIndRef() ? normal : nullptr;
  TPDFObject* target = r.ResolveObject(normal);
  if (target != nullptr && target->IsDictionary()) {
    // A dictionary of appearance states: the one AS names.
    TPDFDictionary* states = target->AsDictionary();
    reference = nullptr;
    target = nullptr;
    TPDFObject* as = r.ResolveObject(Annot->GetValue("AS"));
    if (as != nullptr && as->IsName()) {
      TPDFObject* chosen = states->GetValue(as->AsName()->Text);
      if (chosen != nullptr && chosen->IsIndRef()) {
        reference = chosen;
        target = r.ResolveObject(chosen);
      }
    }
  }
  // Only an indirect stream is an appearance.
  if (reference == nullptr || target == nullptr || !target->IsStream()) return;
  TPDFStream* stream = target->AsStream();
  double box[4];
  if (!ReadNumberArray(r, stream->Dict->GetValue("BBox"), box, 4, true)) return;
  double m[6] = {1, 0, 0, 1, 0, 0};
  ReadNumberArray(r, stream->Dict->GetValue("Matrix"), m, 6, false);
  const TPDFMatrix form{m[0], m[1], m[2], m[3], m[4], m[5]};

  const double left = std::min(Rect[0], Rect[2]), right = std::max(Rect[0], Rect[2]);
  const double bottom = std::min(Rect[1], Rect[3]), top = std::max(Rect[1], Rect[3]);
  TPDFPoint p1{box[0], box[1]}, p2{box[2], box[3]};
  MatrixTransformPoint(form, p1, p1);
  MatrixTransformPoint(form, p2, p2);
  const double xmin = std::min(p1.x, p2.x), xmax = std::max(p1.x, p2.x);
  const double ymin = std::min(p1.y, p2.y), ymax = std::max(p1.y, p2.y);
  if (!(xmax - xmin > 0) || !(ymax - ymin > 0)) return;
  const double sx = (right - left) / (xmax - xmin), sy = (top - bottom) / (ymax - ymin);
  TPDFMatrix placement;
  MatrixMultiply(placement, form, TPDFMatrix{sx, 0, 0, sy, left - xmin * sx, top - ymax * sy});

  Frame.FrameSave();
  const TPDFPoint corners[4] = {{left, bottom}, {left, top}, {right, top}, {right, bottom}};
  AddRectangle(Frame, corners);
  if (TPDFVantrel* device = Frame.FrameDevice()) {
    device->SetClip(r.OutputKind == 3 ? 1 : 2);
    device->EndPath();
  }
  if (TPDFEPSExport* eps = r.EPSWriter()) eps->WriteClip(false);
  Frame.FramePathOpen() = false;
  RunPlaced(Frame, placement, stream, reference, {});
  Frame.FrameRestore(true);
}

void DrawLinkBorder(TPDFContentFrame& Frame, TPDFDictionary* Annot, const double (&Rect)[4]) {
  TPDFRenderView& r = Frame.FrameView();
  Frame.FrameSave();
  TPDFGraphicsState& state = Frame.FrameState();
  double width = 1;
  TPDFObject* c = r.ResolveObject(Annot->GetValue("C"));
  TPDFArray* colour = c != nullptr ? c->AsArray() : nullptr;
  const int32_t n = colour != nullptr ? colour->GetCount() : -1;
  if (n == 0) width = 0;
  if (n == -1 || n == 1 || n == 3 || n == 4) {
    pdfbase::TPDFRGB rgb{0, 0, 0};
    if (n == 1) rgb[0] = rgb[1] = rgb[2] = NumberOr0(r, colour->GetItem(0));
    if (n == 3)
      for (int32_t i = 0; i < 3; ++i) rgb[size_t(i)] = NumberOr0(r, colour->GetItem(i));
    if (n == 4) {
      pdfbase::TPDFCMYK cmyk;
      for (int32_t i = 0; i < 4; ++i) cmyk[size_t(i)] = std::clamp(NumberOr0(r, colour->GetItem(i)), 0.0, 1.0);
      r.ColorManager->CMYKToRGB(cmyk, rgb);
    }
    for (double& v : rgb) v = std::clamp(v, 0.0, 1.0);
    state.StrokeColor = r.ColorManager->RGBToColor(rgb);
    state.StrokeColorPS.clear();
    for (double v : rgb) state.StrokeColorPS += pdfbase::FormatPDFNumber(v, 3) + " ";
    state.StrokeColorPS += "setrgbcolor";
  }
  std::vector<double> dash;
  TPDFObject* dashValue = nullptr;
  if (TPDFObject* bs = r.ResolveObject(Annot->GetValue("BS")); bs != nullptr && bs->IsDictionary()) {
    dashValue = r.ResolveObject(bs->AsDictionary()->GetValue("D"));
    if (TPDFObject* w = r.ResolveObject(bs->AsDictionary()->GetValue("W")); w != nullptr && w->IsNumeric())
      width = w->AsNumeric()->Value;
  } else if (TPDFObject* b = r.ResolveObject(Annot->GetValue("Border")); b != nullptr && b->IsArray()) {
    TPDFArray* border = b->AsArray();
    if (border->GetCount() >= 3) width = NumberOr0(r, border->GetItem(2));
    if (border->GetCount() >= 4) {
      dashValue = r.ResolveObject(border->GetItem(3));
      if (dashValue == nullptr || !dashValue->IsArray()) width = 0;
    }
  }
  if (dashValue != nullptr && dashValue->IsArray()) {
    TPDFArray* d = dashValue->AsArray();
    const int32_t count = std::min(d->GetCount(), std::max(EngineLimits().MaxDashElements, 0));
    // An odd count has each length twice in a row: [2 1 3] is 2 2 1 1 3 3.
    const bool odd = count % 2 == 1;
    for (int32_t i = 0; i < count; ++i) {
      const double v = std::nearbyint(NumberOr0(r, d->GetItem(i)));
      dash.push_back(v);
      if (odd) dash.push_back(v);
    }
  }
  if (!std::isfinite(width) || width < 0) width = 0;
  // The border is a stroke like any other: its width and dash are user lengths, and a dash of zeros
  // draws solid.
  state.LineWidth = width;
  state.DashArray = std::move(dash);
  state.DashPhase = 0;
  const TPDFPoint corners[4] = {{Rect[0], Rect[1]}, {Rect[0], Rect[3]}, {Rect[2], Rect[3]}, {Rect[2], Rect[1]}};
  AddRectangle(Frame, corners);
  TPDFVantrel* device = Frame.FrameDevice();
  if (device != nullptr) device->SetClip(r.OutputKind == 3 ? 1 : 2);
  if (TPDFEPSExport* eps = r.EPSWriter()) eps->WriteClip(false);
  if (width != 0)
    Frame.FrameStroke();
  else if (device != nullptr)
    device->EndPath();
  Frame.FramePathOpen() = false;
  Frame.FrameRestore(true);
}

void DrawStamp(TPDFContentFrame& Frame, TPDFDictionary* Annot, const double (&Rect)[4]) {
  TPDFRenderView& r = Frame.FrameView();
  TPDFObject* name = r.ResolveObject(Annot->GetValue("Name"));
  std::string content;
  StandardStampContent(name != nullptr && name->IsName() ? name->AsName()->Text : "Draft", content);
  // The design box (about 120 x 32 units) at 0.03 of the rectangle per unit, the same factor on both
  // axes, upright with its origin at the lower left of the rectangle however the rectangle is written.
  const double left = std::min(Rect[0], Rect[2]), bottom = std::min(Rect[1], Rect[3]);
  const double s = std::min(std::fabs(Rect[2] - Rect[0]), std::fabs(Rect[3] - Rect[1])) / 1000.0 * 30.0;
  Frame.FrameSave();
  RunPlaced(Frame, TPDFMatrix{s, 0, 0, s, left, bottom}, nullptr, nullptr, content);
  Frame.FrameRestore(true);
}

}  // namespace

void DrawAnnotation(TPDFContentFrame& Frame, TPDFDictionary* Annot) {
  TPDFRenderView& r = Frame.FrameView();
  double rect[4];
  if (!ReadNumberArray(r, Annot->GetValue("Rect"), rect, 4, true)) return;
  if (TPDFObject* ap = r.ResolveObject(Annot->GetValue("AP")); ap != nullptr && ap->IsDictionary()) {
    DrawAppearance(Frame, Annot, ap->AsDictionary(), rect);
    return;
  }
  TPDFObject* subtype = r.ResolveObject(Annot->GetValue("Subtype"));
  if (subtype == nullptr || !subtype->IsName()) return;
  if (subtype->AsName()->Text == "Link")
    DrawLinkBorder(Frame, Annot, rect);
  else if (subtype->AsName()->Text == "Stamp")
    DrawStamp(Frame, Annot, rect);
}

void DrawPageAnnotations(TPDFContentFrame& Frame, TPDFDictionary* Page, bool Highlights) {
  if (Page == nullptr) return;
  TPDFRenderView& r = Frame.FrameView();
  TPDFObject* list = r.ResolveObject(Page->GetValue("Annots"));
  if (list == nullptr || !list->IsArray()) return;
  TPDFArray* annots = list->AsArray();
  const bool isMatrix = r.IsMatrixDevice();
  for (int32_t i = 0; i < annots->GetCount(); ++i) {
    TPDFObject* item = annots->GetItem(i);
    // An annotation written directly into the array is not drawn.
    if (item == nullptr || !item->IsIndRef()) continue;
    TPDFObject* target = r.ResolveObject(item);
    if (target == nullptr || !target->IsDictionary()) continue;
    TPDFDictionary* annot = target->AsDictionary();
    TPDFObject* flagsValue = r.ResolveObject(annot->GetValue("F"));
    const int32_t flags = flagsValue != nullptr && flagsValue->IsNumeric() ? flagsValue->AsNumeric()->GetInteger() : 0;
    TPDFObject* subtype = r.ResolveObject(annot->GetValue("Subtype"));
    const bool highlight = subtype != nullptr && subtype->IsName() && subtype->AsName()->Text == "Highlight";
    const bool field = annot->GetValue("FT") != nullptr;
    if (field && !r.Settings.DrawFormFields) continue;
    if (!field && (!r.Settings.DrawAnnotations || r.Settings.FormFieldsOnly)) continue;
    if (!isMatrix && highlight != Highlights) continue;

    r.Matrix = r.PageMatrix;
    SetMatrixDevice(Frame);
    const bool shown = r.Printing ? (flags & kPrintFlag) != 0 && (flags & kHiddenFlag) == 0
                                  : (flags & (kHiddenFlag | kNoViewFlag)) == 0;
    if (shown) DrawAnnotation(Frame, annot);
    r.Matrix = r.PageMatrix;
    SetMatrixDevice(Frame);
  }
}

}  // namespace engine
