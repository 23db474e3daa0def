// Form XObjects: a form is content of its own, drawn in the invoking state under the form's matrix,
// clipped to its bounding box, with its own resources or the invoker's. Transparency groups are
// drawn as plain nested content on every back end here: each object inside keeps its own alpha.
#include "engine/render/content/resources/XObjects.h"

#include <cmath>
#include <vector>

#include "engine/core/CharClasses.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/content/state/ContentFrame.h"
#include "engine/render/content/state/RenderView.h"

namespace engine {

namespace {

bool FiniteMatrix(const TPDFMatrix& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.e) &&
         std::isfinite(m.f);
}

std::string KeyTextOf(TPDFObject* Reference) {
  if (Reference == nullptr || !Reference->IsIndRef()) return {};
  const TPDFIndRef* ref = Reference->AsIndRef();
  return std::to_string(ref->RefNumber) + "." + std::to_string(ref->RefGeneration) + ".R";
}

struct TGroupFlags {
  bool Transparency = false, Knockout = false, Isolated = false;
};

TGroupFlags ReadGroupFlags(TPDFRenderView& R, TPDFDictionary* Group) {
  const auto flag = [&](const char* Key) {
    TPDFObject* v = R.ResolveObject(Group->GetValue(Key));
    return v != nullptr && v->IsBoolean() && v->AsBoolean()->Value;
  };
  TPDFObject* s = R.ResolveObject(Group->GetValue("S"));
  return {s != nullptr && s->IsName() && s->AsName()->Text == "Transparency", flag("K"), flag("I")};
}

// A form with a group: composed apart where the device composes groups, else drawn as plain content.
void DrawGroup(TPDFContentFrame& Frame, TPDFVantrel& Device, TPDFDictionary* Group, TPDFStream* Form,
               TPDFObject* Reference);

}  // namespace

std::string DecodeNameToken(std::string_view Token) {
  if (!Token.empty() && Token[0] == '/') Token.remove_prefix(1);
  std::string out;
  out.reserve(Token.size());
  for (size_t i = 0; i < Token.size(); ++i) {
    if (Token[i] == '#' && i + 2 < Token.size() && PDFHexValue(Token[i + 1]) >= 0 && PDFHexValue(Token[i + 2]) >= 0) {
      out += static_cast<char>(PDFHexValue(Token[i + 1]) * 16 + PDFHexValue(Token[i + 2]));
      i += 2;
    } else {
      out += Token[i];
    }
  }
  return out;
}

bool ReadNumberArray(TPDFRenderView& R, TPDFObject* Array, double* Out, int32_t Count, bool Exact) {
  TPDFObject* resolved = R.ResolveObject(Array);
  TPDFArray* arr = resolved != nullptr ? resolved->AsArray() : nullptr;
  if (arr == nullptr) return false;
  const int32_t n = arr->GetCount();
  if (Exact ? n != Count : n < Count) return false;
  std::vector<double> values(static_cast<size_t>(Count));
  for (int32_t i = 0; i < n; ++i) {
    TPDFObject* item = R.ResolveObject(arr->GetItem(i));
    if (item == nullptr || !item->IsNumeric()) return false;
    if (i < Count) values[static_cast<size_t>(i)] = item->AsNumeric()->Value;
  }
  for (int32_t i = 0; i < Count; ++i) Out[i] = values[static_cast<size_t>(i)];
  return true;
}

void DoXObject(TPDFContentFrame& Frame, std::string_view Name) {
  if (!Frame.FramePaintingEnabled()) return;
  TPDFRenderView& r = Frame.FrameView();
  TPDFDictionary* resources = Frame.FrameResources();
  if (resources == nullptr || Name.empty() || Name[0] != '/') return;
  TPDFObject* xobjects = r.ResolveObject(resources->GetValue("XObject"));
  if (xobjects == nullptr || !xobjects->IsDictionary()) return;
  TPDFObject* entry = xobjects->AsDictionary()->GetValue(DecodeNameToken(Name));
  TPDFObject* reference = entry != nullptr && entry->IsIndRef() ? entry : nullptr;
  TPDFObject* target = r.ResolveObject(entry);
  if (target == nullptr || !target->IsStream()) return;
  TPDFStream* stream = target->AsStream();
  if (!Frame.FrameIsVisible(stream->Dict->GetValue("OC"))) return;
  TPDFObject* subtype = r.ResolveObject(stream->Dict->GetValue("Subtype"));
  if (subtype == nullptr || !subtype->IsName()) return;
  const std::string& kind = subtype->AsName()->Text;
  if (kind == "Form")
    DrawFormXObject(Frame, stream, reference);
  else if (kind == "Image")
    DrawImageXObject(Frame, stream, reference, KeyTextOf(reference));
}

void DrawFormXObject(TPDFContentFrame& Frame, TPDFStream* Form, TPDFObject* Reference) {
  TPDFRenderView& r = Frame.FrameView();
  // A form already being drawn further up (a cycle) or one level too deep is skipped whole.
  TPDFRenderView::TNestedRun run(r, Form);
  if (!run.Entered()) return;

  const bool isEPS = r.OutputKind == 3;
  const bool isMatrix = r.IsMatrixDevice();
  TPDFGenericCanvas* canvas = Frame.FrameCanvas();
  double m[6];
  if (!isEPS && ReadNumberArray(r, Form->Dict->GetValue("Matrix"), m, 6, true)) {
    TPDFMatrix product;
    MatrixMultiply(product, TPDFMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}, r.Matrix);
    // The state's CTM keeps the invoking matrix: the Q that ends the form restores it from there.
    if (FiniteMatrix(product)) {
      r.Matrix = product;
      if (isMatrix) canvas->SetMatrix(r.Matrix);
    }
  }
  double box[4];
  const bool hasBox = ReadNumberArray(r, Form->Dict->GetValue("BBox"), box, 4, false);

  TPDFDictionary* savedDefaults = r.DefaultResources;
  r.DefaultResources = Frame.FrameResources();
  Frame.FrameSave();
  // PostScript applies the form's matrix inside the form's q.
  TPDFEPSExport* eps = r.EPSWriter();
  if (eps != nullptr && ReadNumberArray(r, Form->Dict->GetValue("Matrix"), m, 6, true))
    eps->WriteMatrix(TPDFMatrix{m[0], m[1], m[2], m[3], m[4], m[5]});
  r.InheritedGraphicsState = Frame.FrameState();
  r.UseInheritedState = true;

  if (hasBox) {
    bool& pathOpen = Frame.FramePathOpen();
    if (!pathOpen) {
      pathOpen = true;
      canvas->NewPath();
    }
    const TPDFPoint corners[4] = {Frame.FramePoint(box[0], box[1]), Frame.FramePoint(box[0], box[3]),
                                  Frame.FramePoint(box[2], box[3]), Frame.FramePoint(box[2], box[1])};
    canvas->MoveTo(corners[0].x, corners[0].y);
    for (int i = 1; i < 4; ++i) canvas->LineTo(corners[i].x, corners[i].y);
    canvas->ClosePath();
    if (TPDFVantrel* device = Frame.FrameDevice()) {
      device->SetClip(isEPS ? 1 : 2);
      device->EndPath();
    }
    if (eps != nullptr) eps->WriteClip(false);
    pathOpen = false;
  }

  TPDFVantrel* device = Frame.FrameDevice();
  const TPDFMatrix savedDeviceMatrix = r.DeviceMatrix;
  if (isMatrix && device != nullptr) {
    device->SetPageMatrix(r.Matrix);
    r.DeviceMatrix = r.Matrix;
  }
  struct TRestore {
    TPDFContentFrame& f;
    TPDFRenderView& r;
    TPDFDictionary* defaults;
    TPDFMatrix deviceMatrix;
    bool matrixDevice;
    ~TRestore() {
      r.UseInheritedState = false;
      if (matrixDevice && f.FrameDevice() != nullptr) {
        r.DeviceMatrix = deviceMatrix;
        f.FrameDevice()->SetPageMatrix(r.DeviceMatrix);
      }
      f.FrameRestore(true);
      r.DefaultResources = defaults;
    }
  } restore{Frame, r, savedDefaults, savedDeviceMatrix, isMatrix};
  // A run saves, places and restores the state on the device: a few calls whatever it holds.
  r.SpendWork(4);
  // Nothing of the form can show where everything is clipped away.
  if (device != nullptr && device->NothingVisible()) return;
  if (r.OutputKind == 14) {
    // Printing with flattening: a transparency group that needs compositing is left to the raster.
    TPDFRectF b;
    if (device == nullptr || !device->GetVisibleClipBounds(b)) return;
    const double x1 = b.X, y1 = b.Y, x2 = double(b.X) + b.Width, y2 = double(b.Y) + b.Height;
    if (r.TransparentRegions.IsRegionCovered(x1, y1, x2, y2)) return;
    TPDFObject* group = r.ResolveObject(Form->Dict->GetValue("Group"));
    const TGroupFlags flags =
        group != nullptr && group->IsDictionary() ? ReadGroupFlags(r, group->AsDictionary()) : TGroupFlags{};
    const TPDFGraphicsState& state = Frame.FrameState();
    if (flags.Transparency && (state.FillAlpha < 1 || state.StrokeAlpha < 1 || state.BlendMode != 0 ||
                               state.SoftMaskActive || flags.Knockout || flags.Isolated)) {
      r.TransparentRegions.AddTransparentRegion(x1, y1, x2, y2);
      return;
    }
  }
  if (device != nullptr && device->ComposesGroups()) {
    if (TPDFObject* group = r.ResolveObject(Form->Dict->GetValue("Group")); group != nullptr && group->IsDictionary())
      return DrawGroup(Frame, *device, group->AsDictionary(), Form, Reference);
  }
  r.Interpret(canvas, Form, Reference, "");
}

namespace {

void DrawGroup(TPDFContentFrame& Frame, TPDFVantrel& Device, TPDFDictionary* Group, TPDFStream* Form,
               TPDFObject* Reference) {
  TPDFRenderView& r = Frame.FrameView();
  const TGroupFlags flags = ReadGroupFlags(r, Group);
  const TPDFGraphicsState& state = Frame.FrameState();
  r.SpendWork(8);
  const TPDFGroupDrawing drawing = Device.BeginGroup(
      {flags.Transparency, flags.Knockout, flags.Isolated, state.FillAlpha, state.StrokeAlpha, state.BlendMode, false});
  if (drawing == TPDFGroupDrawing::None) return;
  if (drawing == TPDFGroupDrawing::Plain) {
    // Drawn as plain content: what is visible is cleared and laid down.
    TPDFRectF visible;
    r.SpendWork(Device.GetVisibleClipBounds(visible) ? int64_t(double(visible.Width) * visible.Height / 1024) : 0);
    return r.Interpret(Frame.FrameCanvas(), Form, Reference, "");
  }
  // The group is ended however the drawing ends; one not drawn is dropped.
  struct TGroup {
    TPDFVantrel& D;
    bool Drawn = false;
    ~TGroup() { D.EndGroup(Drawn); }
  } g{Device};
  // A composed group costs its surface (a knockout group a second one for its shape): made, cleared,
  // drawn on, blended and laid down, at several nanoseconds a pixel. Nested groups each hold theirs.
  const int64_t pixels = Device.CompositionPixels() * (flags.Knockout ? 2 : 1);
  if (!r.AffordWork(8 + pixels / 64, Reference != nullptr ? Reference : Form)) return;
  const TPDFCompositionHold held(r, pixels * 4, Reference != nullptr ? Reference : Form);
  if (!held.Held) return;
  if (drawing == TPDFGroupDrawing::Whole) {
    // The group's inside is drawn opaque and in the normal mode; its alpha and blend mode apply once,
    // to the whole group.
    r.InheritedGraphicsState.FillAlpha = r.InheritedGraphicsState.StrokeAlpha = 1;
    r.InheritedGraphicsState.BlendMode = 0;
  }
  r.Interpret(Frame.FrameCanvas(), Form, Reference, "");
  g.Drawn = true;
}

}  // namespace

}  // namespace engine
