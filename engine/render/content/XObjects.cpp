// Form XObjects: a form is content of its own, drawn in the invoking state under the form's matrix,
// clipped to its bounding box, with its own resources or the invoker's. Transparency groups are
// drawn as plain nested content on every back end here: each object inside keeps its own alpha.
#include "engine/render/content/XObjects.h"

#include <cmath>
#include <vector>

#include "engine/core/CharClasses.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/content/ContentFrame.h"
#include "engine/render/content/RenderView.h"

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

// A transparency group on the native library: drawn opaque and in the normal mode into a group of
// the library's, which is blended once with the form's alpha and blend mode.
void DrawNPLRGroup(TPDFContentFrame& Frame, TPDFVantrel& Device, const TGroupFlags& Flags, TPDFStream* Form,
                   TPDFObject* Reference);

// A form with a group on cairo: a knockout group, or a transparency group composited as a whole;
// any other is drawn as plain content.
void DrawCairoGroup(TPDFContentFrame& Frame, TPDFVantrel& Device, TPDFDictionary* Group, TPDFStream* Form,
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
  if (isMatrix && device != nullptr && device->BackEnd == TPDFVantrel::BackEndNPLR) {
    // Nothing of the form can show where everything is clipped away.
    if (device->NPLR->has_clip(device->NPLRRenderer) == 0) return;
    TPDFObject* group = r.ResolveObject(Form->Dict->GetValue("Group"));
    if (group != nullptr && group->IsDictionary()) {
      const TGroupFlags flags = ReadGroupFlags(r, group->AsDictionary());
      const TPDFGraphicsState& state = Frame.FrameState();
      if (flags.Transparency &&
          (state.FillAlpha < 1 || state.StrokeAlpha < 1 || state.BlendMode != 0 || flags.Knockout || flags.Isolated ||
           device->NPLR->renderer_has_softmask(device->NPLRRenderer) == 1))
        return DrawNPLRGroup(Frame, *device, flags, Form, Reference);
    }
  }
  if ((r.OutputKind == 10 || r.OutputKind == 11) && device != nullptr && device->BackEnd == TPDFVantrel::BackEndCairo) {
    if (TPDFObject* group = r.ResolveObject(Form->Dict->GetValue("Group")); group != nullptr && group->IsDictionary())
      return DrawCairoGroup(Frame, *device, group->AsDictionary(), Form, Reference);
  }
  r.Interpret(canvas, Form, Reference, "");
}

namespace {

void DrawCairoGroup(TPDFContentFrame& Frame, TPDFVantrel& Device, TPDFDictionary* Group, TPDFStream* Form,
                    TPDFObject* Reference) {
  TPDFRenderView& r = Frame.FrameView();
  const TGroupFlags flags = ReadGroupFlags(r, Group);
  const bool transparency = flags.Transparency, knockout = flags.Knockout, isolated = flags.Isolated;
  const TPDFGraphicsState& state = Frame.FrameState();
  // A soft mask in force applies to the group as a whole, like its alpha: drawn object by object,
  // the mask would weigh twice where they overlap. Inside a knockout group a transparency group is
  // one object: composed apart, it knocks out with its whole shape at once, and its own objects do
  // not knock each other out.
  const bool inKnockout = Device.KnockoutActive && !knockout;
  const bool composite = transparency && (isolated || state.FillAlpha < 1 || state.StrokeAlpha < 1 ||
                                          state.BlendMode != 0 || Device.CairoSoftMask != nullptr || inKnockout);
  if (!knockout && !composite) {
    r.Interpret(Frame.FrameCanvas(), Form, Reference, "");
    return;
  }
  // Surfaces are freed and the page made the target again however the drawing ends.
  struct TGroup {
    TPDFVantrel& D;
    cairo_surface_t *saved = nullptr, *surface = nullptr, *shape = nullptr;
    cairo_t *savedContext = nullptr, *context = nullptr, *shapeContext = nullptr;
    cairo_surface_t* mask = nullptr;  // the soft mask held aside while the inside is drawn
    bool knockout = false;
    bool deferred = false;  // the knockout in force before
    ~TGroup() {
      D.KnockoutDeferred = deferred;
      if (knockout)
        D.CairoEndKnockout(saved, savedContext);
      else if (saved)
        D.CairoSetTarget(saved, savedContext);
      if (mask) D.CairoSetMask(mask);
      D.CairoFreeGroup(shape, shapeContext);
      D.CairoFreeGroup(surface, context);
    }
  } g{Device};
  g.deferred = Device.KnockoutDeferred;
  cairo_surface_t* unusedSurface = nullptr;
  cairo_t* unusedContext = nullptr;
  Device.CairoBeginGroup(g.saved, g.surface, g.savedContext, g.context, false);
  Device.CairoSetTarget(g.saved, g.savedContext);
  if (!g.surface) return;
  if (knockout) {
    Device.CairoBeginGroup(unusedSurface, g.shape, unusedContext, g.shapeContext, true);
    Device.CairoSetTarget(g.saved, g.savedContext);
    if (!g.shape) return;
    // Knocking out puts back what lay under the group, isolated or not: an isolated group's own
    // transparent backdrop composites onto the same page.
    Device.CairoBeginKnockout(g.shape, g.surface, g.shapeContext, g.context, false);
    g.knockout = true;
    Device.KnockoutDeferred = false;
    r.Interpret(Frame.FrameCanvas(), Form, Reference, "");
    return;
  }
  // The group's inside is drawn opaque, in the normal mode and without the soft mask; its alpha,
  // blend mode and mask apply once, to the whole group.
  const double alpha = state.FillAlpha;
  const uint8_t mode = state.BlendMode;
  r.InheritedGraphicsState.FillAlpha = r.InheritedGraphicsState.StrokeAlpha = 1;
  r.InheritedGraphicsState.BlendMode = 0;
  g.mask = Device.CairoHoldMask();
  if (inKnockout) Device.KnockoutDeferred = true;
  Device.CairoSetTarget(g.surface, g.context);
  r.Interpret(Frame.FrameCanvas(), Form, Reference, "");
  Device.CairoSetTarget(g.saved, g.savedContext);
  g.saved = nullptr;
  Device.KnockoutDeferred = g.deferred;
  // A group inside another such group leaves its shape to the outer one.
  if (inKnockout && !g.deferred) Device.CairoKnockoutPutBack();
  Device.CairoSetMask(g.mask);
  g.mask = nullptr;
  Device.CairoPaintGroup(g.surface, alpha, mode);
}

void DrawNPLRGroup(TPDFContentFrame& Frame, TPDFVantrel& Device, const TGroupFlags& Flags, TPDFStream* Form,
                   TPDFObject* Reference) {
  TPDFRenderView& r = Frame.FrameView();
  TVarnettePDFLibraryNPLR& lib = *Device.NPLR;
  const TPDFGraphicsState& state = Frame.FrameState();
  const double alpha = state.FillAlpha;
  const uint8_t mode = state.BlendMode;
  const NPLRRendererHandle parent = Device.NPLRRenderer;
  const NPLRRendererHandle group =
      lib.renderer_group_create(parent, Flags.Transparency ? 1 : 0, Flags.Knockout ? 1 : 0, Flags.Isolated ? 1 : 0);
  if (group == nullptr) return;
  lib.renderer_clear_softmask(group);
  // The group is blended and freed, and the page's renderer made current again, however the
  // drawing ends.
  struct TGroup {
    TPDFVantrel& D;
    TPDFRenderView& R;
    NPLRRendererHandle Parent, Group;
    TPDFMatrix DeviceMatrix;
    double Alpha;
    uint8_t Mode;
    ~TGroup() {
      D.NPLR->renderer_blend_group(Group, Alpha, TVarnettePDFLibraryNPLR::BlendModeToOperator(Mode));
      D.NPLR->renderer_destroy(Group);
      D.NPLRRenderer = Parent;
      R.DeviceMatrix = DeviceMatrix;
      D.SetPageMatrix(R.DeviceMatrix);
    }
  } scope{Device, r, parent, group, r.DeviceMatrix, alpha, mode};
  Device.NPLRRenderer = group;
  Device.SetPageMatrix(r.Matrix);
  r.DeviceMatrix = r.Matrix;
  r.InheritedGraphicsState.FillAlpha = r.InheritedGraphicsState.StrokeAlpha = 1;
  r.InheritedGraphicsState.BlendMode = 0;
  r.Interpret(Frame.FrameCanvas(), Form, Reference, "");
}

}  // namespace

}  // namespace engine
