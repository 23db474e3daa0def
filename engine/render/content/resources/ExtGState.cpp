// Graphics-state parameter dictionaries. A key that is missing or of another type leaves its field
// as it was; values a file can make unusable (alphas out of range, dashes that are not finite or
// negative) are clamped or read as solid, as the operators that set the same fields do.
#include "engine/render/content/resources/ExtGState.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/content/resources/XObjects.h"
#include "engine/render/content/state/ContentFrame.h"
#include "engine/render/content/state/RenderView.h"
#include "engine/render/paint/ColorSpaceReader.h"
#include "engine/render/paint/Softmask.h"

namespace engine {

namespace {

const char* const kBlendModes[] = {"Normal",     "Multiply",   "Screen",    "Overlay",   "Darken",     "Lighten",
                                   "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference", "Exclusion",
                                   "Hue",        "Saturation", "Color",     "Luminosity"};

// A number entry, resolved; false when missing, not a number or not finite.
bool NumberOf(TPDFRenderView& R, TPDFDictionary* Dict, const char* Key, double& Value) {
  TPDFObject* v = R.ResolveObject(Dict->GetValue(Key));
  if (v == nullptr || !v->IsNumeric() || !std::isfinite(v->AsNumeric()->Value)) return false;
  Value = v->AsNumeric()->Value;
  return true;
}

int32_t Rounded(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(std::nearbyint(v));
}

// D: [[dashes] phase]. The array's dashes as the d operator takes them: an odd count stands twice in
// a row, elements that are not numbers read 0, a phase that is not a finite number keeps the old one.
// Arrays beyond the painter's dash limit draw solid.
void ApplyDash(TPDFRenderView& R, TPDFArray* D, TPDFGraphicsState& State) {
  State.DashArray.clear();
  TPDFObject* first = D->GetCount() > 0 ? R.ResolveObject(D->GetItem(0)) : nullptr;
  if (first != nullptr && first->IsArray()) {
    TPDFArray* lengths = first->AsArray();
    const int32_t n = lengths->GetCount();
    if (n <= std::max(EngineLimits().MaxDashElements, 0)) {
      State.DashArray.assign(static_cast<size_t>(n), 0.0);
      for (int32_t i = 0; i < n; ++i) {
        TPDFObject* item = lengths->GetItem(i);
        if (item != nullptr && item->IsNumeric()) State.DashArray[static_cast<size_t>(i)] = item->AsNumeric()->Value;
      }
      if (n % 2 == 1) State.DashArray.insert(State.DashArray.end(), State.DashArray.begin(), State.DashArray.end());
    }
  }
  TPDFObject* second = D->GetCount() > 1 ? R.ResolveObject(D->GetItem(1)) : nullptr;
  if (second != nullptr && second->IsNumeric() && std::isfinite(second->AsNumeric()->Value))
    State.DashPhase = second->AsNumeric()->Value;
}

// The backdrop of a luminosity mask as red, green and blue in 0..1, by the group's colour space;
// black without enough components for it.
void BackdropColor(TVPLSoftmask& Mask, const std::string& Space, double (&RGB)[3]) {
  RGB[0] = RGB[1] = RGB[2] = 0;
  const int32_t n = Mask.GetBackdropCount();
  int32_t color = 0;
  if (Space == "DeviceRGB" && n >= 3 && Mask.ColorManager) {
    pdfbase::TPDFRGB rgb{Mask.GetBackdrop(0), Mask.GetBackdrop(1), Mask.GetBackdrop(2)};
    color = Mask.ColorManager->RGBToColor(rgb);
  } else if (Space == "DeviceCMYK" && n >= 4 && Mask.ColorManager) {
    const pdfbase::TPDFCMYK cmyk{Mask.GetBackdrop(0), Mask.GetBackdrop(1), Mask.GetBackdrop(2), Mask.GetBackdrop(3)};
    pdfbase::TPDFRGB rgb{0, 0, 0};
    Mask.ColorManager->CMYKToRGB(cmyk, rgb);
    color = Mask.ColorManager->RGBToColor(rgb);
  } else if (Space == "DeviceGray" && n >= 1) {
    const double v = std::clamp(std::nearbyint(Mask.GetBackdrop(0) * 255), 0.0, 255.0);
    color = int32_t(v) * 0x010101;
  } else {
    return;
  }
  RGB[0] = (color & 0xFF) / 255.0;
  RGB[1] = ((color >> 8) & 0xFF) / 255.0;
  RGB[2] = ((color >> 16) & 0xFF) / 255.0;
}

// The colour space a group's CS names, for the backdrop: its painting family when that is a device
// family, DeviceRGB otherwise.
std::string GroupSpace(TPDFRenderView& R, TPDFObject* CS) {
  const std::string family =
      TPDFColorSpaceReader([&R](TPDFIndRef* Ref) { return R.ResolveObject(Ref); }).Read(CS).DeviceName();
  return family == "DeviceGray" || family == "DeviceCMYK" ? family : "DeviceRGB";
}

}  // namespace

void RenderSoftMaskGroup(TPDFContentFrame& Frame, TPDFVantrel& Device, TVPLSoftmask& Mask) {
  TPDFRenderView& r = Frame.FrameView();
  if (!Frame.FramePaintingEnabled() || !Device.ComposesSoftMasks() || Mask.Dictionary == nullptr) return;
  TPDFObject* entry = Mask.Dictionary->GetValue("G");
  TPDFObject* reference = entry != nullptr && entry->IsIndRef() ? entry : nullptr;
  TPDFObject* target = r.ResolveObject(entry);
  if (target == nullptr || !target->IsStream()) return;
  TPDFStream* form = target->AsStream();
  if (!Frame.FrameIsVisible(form->Dict->GetValue("OC"))) return;
  double box[4];
  const bool hasBox = ReadNumberArray(r, form->Dict->GetValue("BBox"), box, 4, false);
  std::string space = "DeviceRGB";
  bool transparency = false, knockout = false, isolated = false;
  if (TPDFObject* group = r.ResolveObject(form->Dict->GetValue("Group")); group != nullptr && group->IsDictionary()) {
    TPDFDictionary* g = group->AsDictionary();
    space = GroupSpace(r, r.ResolveObject(g->GetValue("CS")));
    TPDFObject* s = r.ResolveObject(g->GetValue("S"));
    transparency = s != nullptr && s->IsName() && s->AsName()->Text == "Transparency";
    const auto flag = [&](const char* Key) {
      TPDFObject* v = r.ResolveObject(g->GetValue(Key));
      return v != nullptr && v->IsBoolean() && v->AsBoolean()->Value;
    };
    knockout = flag("K");
    isolated = flag("I");
  }
  TPDFObject* subtype = r.ResolveObject(form->Dict->GetValue("Subtype"));
  if (subtype == nullptr || !subtype->IsName() || subtype->AsName()->Text != "Form") return;
  // A form run from inside itself (a mask whose group sets the same mask) is refused.
  TPDFRenderView::TNestedRun run(r, form);
  if (!run.Entered()) return;

  const TPDFMatrix savedMatrix = r.Matrix;
  double m[6];
  if (ReadNumberArray(r, form->Dict->GetValue("Matrix"), m, 6, true)) {
    TPDFMatrix product;
    MatrixMultiply(product, TPDFMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}, r.Matrix);
    r.Matrix = product;
    Device.SetMatrix(r.Matrix);
  }
  TPDFDictionary* savedDefaults = r.DefaultResources;
  r.DefaultResources = Frame.FrameResources();
  Frame.FrameSave();
  // The mask is put in force once the state saved for drawing it is restored, which would
  // otherwise bring back the mask in force before.
  struct TApply {
    TPDFVantrel& D;
    ~TApply() { D.ApplySoftMask(); }
  } apply{Device};
  struct TRestore {
    TPDFContentFrame& F;
    TPDFRenderView& R;
    TPDFVantrel& D;
    TPDFMatrix Matrix;
    TPDFDictionary* Defaults;
    ~TRestore() {
      R.Matrix = Matrix;
      D.SetMatrix(R.Matrix);
      F.FrameRestore(true);
      R.DefaultResources = Defaults;
    }
  } restore{Frame, r, Device, savedMatrix, savedDefaults};
  TPDFSoftMaskRequest request;
  request.Mask = &Mask;
  request.Transparency = transparency;
  request.Knockout = knockout;
  request.Isolated = isolated;
  BackdropColor(Mask, space, request.Backdrop);
  request.HasBox = hasBox;
  if (hasBox) std::copy(box, box + 4, request.Box);
  request.Matrix = r.Matrix;
  // A mask costs a surface (what is visible, or the device's whole target where it composes there),
  // made, drawn on, read and applied, and holds its bytes while it is drawn.
  const int64_t pixels = Device.CompositionPixels();
  const TPDFObject* named = reference != nullptr ? static_cast<const TPDFObject*>(reference) : form;
  if (!r.AffordWork(8 + pixels / 64, named)) return;
  const TPDFCompositionHold held(r, pixels * 4, named);
  if (!held.Held) return;
  if (!Device.BeginSoftMask(request)) return;
  // What was drawn becomes the mask however the drawing ends.
  struct TEnd {
    TPDFVantrel& D;
    TPDFRenderView& R;
    bool Drawn = false;
    ~TEnd() { D.EndSoftMask(Drawn, R.Matrix); }
  } end{Device, r};
  // The mask's group starts from the default state, not from the one in force at gs.
  r.UseInheritedState = false;
  r.Interpret(Frame.FrameCanvas(), form, reference, "");
  end.Drawn = true;
}

int32_t BlendModeNumber(const std::string& Name, bool NonSeparable) {
  if (Name == "Compatible") return 0;
  for (int32_t i = 0; i < 16; ++i)
    if (Name == kBlendModes[i]) return i < 12 || NonSeparable ? i : -1;
  return -1;
}

int32_t BlendModeOf(TPDFObject* BM, bool NonSeparable, const std::function<TPDFObject*(TPDFObject*)>& Resolve) {
  TPDFObject* bm = Resolve(BM);
  if (bm == nullptr) return -1;
  if (bm->IsName()) return BlendModeNumber(bm->AsName()->Text, NonSeparable);
  if (!bm->IsArray()) return -1;
  TPDFArray* modes = bm->AsArray();
  for (int32_t i = 0; i < modes->GetCount(); ++i) {
    // One level only: an item that is itself an array names no mode.
    TPDFObject* item = Resolve(modes->GetItem(i));
    if (item == nullptr || !item->IsName()) continue;
    if (const int32_t mode = BlendModeNumber(item->AsName()->Text, NonSeparable); mode >= 0) return mode;
  }
  return -1;
}

void ApplyExtGState(TPDFContentFrame& Frame, std::string_view Name) {
  TPDFRenderView& r = Frame.FrameView();
  TPDFDictionary* resources = Frame.FrameResources();
  if (resources == nullptr || Name.empty()) return;
  TPDFObject* all = r.ResolveObject(resources->GetValue("ExtGState"));
  if (all == nullptr || !all->IsDictionary()) return;
  TPDFObject* entry = r.ResolveObject(all->AsDictionary()->GetValue(DecodeNameToken(Name)));
  if (entry == nullptr || !entry->IsDictionary()) return;
  TPDFDictionary* gs = entry->AsDictionary();
  TPDFObject* type = r.ResolveObject(gs->GetValue("Type"));
  if (type != nullptr && !(type->IsName() && type->AsName()->Text == "ExtGState")) return;

  TPDFGraphicsState& state = Frame.FrameState();
  const bool isMatrix = r.IsMatrixDevice();
  double v = 0;
  if (NumberOf(r, gs, "LW", v)) {
    // As the w operator reads it: no width draws the thinnest line the device can.
    if (!isMatrix && v == 0 && r.Resolution > 0) v = 72.0 / r.Resolution;
    if (v > 1000) v = 1;
    state.LineWidth = v;
  }
  if (NumberOf(r, gs, "LC", v)) state.LineCap = Rounded(v);
  if (NumberOf(r, gs, "LJ", v)) state.LineJoin = Rounded(v);
  if (NumberOf(r, gs, "ML", v)) state.MiterLimit = v;
  if (TPDFObject* font = r.ResolveObject(gs->GetValue("Font")); font != nullptr && font->IsArray()) {
    TPDFArray* arr = font->AsArray();
    TPDFObject* ref = arr->GetCount() == 2 ? arr->GetItem(0) : nullptr;
    TPDFObject* size = arr->GetCount() == 2 ? arr->GetItem(1) : nullptr;
    if (ref != nullptr && ref->IsIndRef() && size != nullptr && size->IsNumeric() &&
        std::isfinite(size->AsNumeric()->Value)) {
      state.FontName =
          std::to_string(ref->AsIndRef()->RefNumber) + " " + std::to_string(ref->AsIndRef()->RefGeneration) + " R";
      state.FontSize = size->AsNumeric()->Value;
    }
  }
  if (TPDFObject* dash = r.ResolveObject(gs->GetValue("D")); dash != nullptr && dash->IsArray())
    ApplyDash(r, dash->AsArray(), state);
  if (isMatrix) {
    if (TPDFVantrel* device = Frame.FrameDevice()) device->SetDash(state.DashArray, state.DashPhase);
  }
  if (TPDFObject* mask = r.ResolveObject(gs->GetValue("SMask")); mask != nullptr) {
    // The mask itself is drawn only by back ends that compose soft masks; elsewhere the flag alone
    // decides how the content under it is handled.
    TPDFVantrel* device = Frame.FrameDevice();
    const bool composes = device != nullptr && device->ComposesSoftMasks();
    if (mask->IsName()) {
      state.SoftMaskActive = false;
      if (composes) device->ClearSoftMask();
    } else if (mask->IsDictionary()) {
      state.SoftMaskActive = true;
      if (composes) {
        TVPLSoftmask softmask(r.ColorManager.get());
        softmask.OnResolve = [&r](TPDFIndRef* Ref) { return r.ResolveObject(Ref); };
        softmask.Load(mask->AsDictionary());
        RenderSoftMaskGroup(Frame, *device, softmask);
      }
    }
  }
  // Alphas outside 0..1 would overflow the device's colour values.
  if (NumberOf(r, gs, "CA", v)) state.StrokeAlpha = std::clamp(v, 0.0, 1.0);
  if (NumberOf(r, gs, "ca", v)) state.FillAlpha = std::clamp(v, 0.0, 1.0);
  if (TPDFObject* bm = gs->GetValue("BM"); bm != nullptr) {
    // The library kinds draw the non-separable modes too.
    const bool nonSeparable = isMatrix || r.OutputKind == 10 || r.OutputKind == 11;
    const int32_t mode = BlendModeOf(bm, nonSeparable, [&r](TPDFObject* Object) { return r.ResolveObject(Object); });
    if (mode >= 0) state.BlendMode = static_cast<uint8_t>(mode);
  }
}

}  // namespace engine
