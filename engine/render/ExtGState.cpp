// Graphics-state parameter dictionaries. A key that is missing or of another type leaves its field
// as it was; values a file can make unusable (alphas out of range, dashes that are not finite or
// negative) are clamped or read as solid, as the operators that set the same fields do.
#include "engine/render/ExtGState.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/Structure.h"
#include "engine/render/ContentFrame.h"
#include "engine/render/Renderer.h"
#include "engine/render/XObjects.h"

namespace engine {

namespace {

const char* const kBlendModes[] = {"Normal",     "Multiply",   "Screen",    "Overlay",   "Darken",     "Lighten",
                                   "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference", "Exclusion",
                                   "Hue",        "Saturation", "Color",     "Luminosity"};

// A number entry, resolved; false when missing, not a number or not finite.
bool NumberOf(TPDFRenderer& R, TPDFDictionary* Dict, const char* Key, double& Value) {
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
void ApplyDash(TPDFRenderer& R, TPDFArray* D, TPDFGraphicsState& State) {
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

}  // namespace

int32_t BlendModeNumber(const std::string& Name, bool NonSeparable) {
  if (Name == "Compatible") return 0;
  for (int32_t i = 0; i < 16; ++i)
    if (Name == kBlendModes[i]) return i < 12 || NonSeparable ? i : -1;
  return -1;
}

void ApplyExtGState(TPDFContentFrame& Frame, std::string_view Name) {
  TPDFRenderer& r = Frame.FrameRenderer();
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
    if (mask->IsName())
      state.SoftMaskActive = false;
    else if (mask->IsDictionary())
      state.SoftMaskActive = true;
  }
  // Alphas outside 0..1 would overflow the device's colour values.
  if (NumberOf(r, gs, "CA", v)) state.StrokeAlpha = std::clamp(v, 0.0, 1.0);
  if (NumberOf(r, gs, "ca", v)) state.FillAlpha = std::clamp(v, 0.0, 1.0);
  if (TPDFObject* bm = r.ResolveObject(gs->GetValue("BM")); bm != nullptr && bm->IsName()) {
    const int32_t mode = BlendModeNumber(bm->AsName()->Text, isMatrix);
    if (mode >= 0) state.BlendMode = static_cast<uint8_t>(mode);
  }
}

}  // namespace engine
