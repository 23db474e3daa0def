/*
 * Turns a pattern or shading dictionary into plain values to paint from. Load sorts out tiling
 * patterns, shading patterns and bare shadings, and FullMode decides how a shading is read. The
 * simple reading runs the shading's functions at once and keeps a list of colour stops with
 * positions in 0..1; the full reading keeps the function and the mesh parameters, and ColorAt
 * works out colours later. Both need ReadColorSpace to have run first, because ComponentsToRGB
 * picks its conversion from the colour space and component count found there. Evaluation writes to
 * scratch arrays in the pattern itself, so one pattern cannot serve two threads at once.
 */
#include "engine/render/paint/Pattern.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/core/EngineLimits.h"
#include "engine/render/paint/ColorSpaceReader.h"
#include "engine/render/paint/ColorSpaces.h"

namespace engine {

namespace {

// Atomic, so that patterns constructed on different threads still get different numbers; counting
// starts at 1.
std::atomic<uint64_t> serials{1};

// Stops for functions whose colour does not follow a straight line between their own sample points.
constexpr int32_t kDenseStops = 256;

// On failure Out keeps its old value, and callers rely on that to keep their defaults. NaN and
// infinity count as failures.
bool NumberOf(TPDFObject* Obj, double& Out) {
  if (Obj == nullptr || !Obj->IsNumeric()) return false;
  const double v = Obj->AsNumeric()->Value;
  if (!std::isfinite(v)) return false;
  Out = v;
  return true;
}

// The negated test also sends NaN to 1. The upper bound is tested before the cast because
// converting a double outside the int32_t range is undefined.
int32_t ClampCount(double V, int32_t Max) {
  if (!(V >= 1)) return 1;
  return V >= double(Max) ? Max : int32_t(V);
}

// Parameter values in [Lo, Hi] at which F is worth a stop: between two of them the colour follows a
// straight line, or the points are dense. Left is set for a value that must be taken just before
// the point (the end of a piece of a stitched function, which may jump there).
struct TStopPoint {
  double T;
  bool Left;
};

// Appends points to Out in no guaranteed order and possibly with repeats; MakeStops sorts them. A
// stitched function calls this again for each of its pieces, with Depth bounding the recursion. A
// missing function or an interval without width gives the single point Lo.
void StopPoints(pdfbase::TPDFFunction* F, double Lo, double Hi, std::vector<TStopPoint>& Out, int32_t Depth) {
  const int32_t cap = std::max(EngineLimits().MaxShadingStops, 1);
  if (F == nullptr || Hi <= Lo) {
    Out.push_back({Lo, false});
    return;
  }
  // Both ends are included: N = 5 over 0..1 gives 0, 0.25, 0.5, 0.75 and 1. A single point is
  // handled apart, since N - 1 would divide by zero.
  auto uniform = [&](int32_t N) {
    if (N <= 1) {
      Out.push_back({Lo, false});
      return;
    }
    for (int32_t k = 0; k < N; ++k) Out.push_back({Lo + (Hi - Lo) * k / (N - 1), false});
  };
  if (auto* f2 = dynamic_cast<pdfbase::TPDFType2Function*>(F)) {
    // With exponent 1 the function is a straight line, so its two ends are enough.
    uniform(f2->N == 1.0 ? 2 : kDenseStops);
  } else if (auto* f0 = dynamic_cast<pdfbase::TPDFType0Function*>(F); f0 != nullptr && f0->InputCount == 1) {
    // One stop for each table sample. They are spread evenly over Lo..Hi, so they fall on the
    // samples when that interval covers the whole table.
    uniform(f0->Size.empty() ? 2 : ClampCount(f0->Size[0], cap));
  } else if (auto* f3 = dynamic_cast<pdfbase::TPDFType3Function*>(F);
             f3 != nullptr && Depth < EngineLimits().MaxFunctionDepth) {
    const double d0 = f3->Domain.size() >= 2 ? f3->Domain[0] : 0, d1 = f3->Domain.size() >= 2 ? f3->Domain[1] : 1;
    const size_t n = f3->Functions.size();
    Out.push_back({Lo, false});
    // Once the list is longer than the cap, MakeStops replaces it with evenly spaced points, so
    // reading more pieces would be wasted work.
    for (size_t i = 0; i < n && Out.size() <= size_t(cap); ++i) {
      // The loop reads Bounds up to index n - 2, so a shorter list would be read past its end.
      if (n > 1 && f3->Bounds.size() < n - 1) break;
      // The domain's ends close the outer pieces: domain 0..1 with a bound at 0.3 gives the pieces
      // 0..0.3 and 0.3..1.
      const double a = i == 0 ? d0 : f3->Bounds[i - 1], b = i + 1 == n ? d1 : f3->Bounds[i];
      const double from = std::max(a, Lo), to = std::min(b, Hi);
      if (to < from) continue;
      const double e0 = f3->Encode.size() > 2 * i + 1 ? f3->Encode[2 * i] : 0;
      const double e1 = f3->Encode.size() > 2 * i + 1 ? f3->Encode[2 * i + 1] : 1;
      // The piece's own stops, in its encoded input, brought back to the stitched input.
      std::vector<TStopPoint> inner;
      // For a piece 0.5..1 with Encode 1 0, scale is -2 and the ends become u0 = 1 and u1 = 0,
      // which is why they are put in order before the call. An inner stop at 0.25 then comes back
      // as 0.5 + (0.25 - 1) / -2 = 0.875.
      const double scale = b > a ? (e1 - e0) / (b - a) : 0;
      const double u0 = e0 + (from - a) * scale, u1 = e0 + (to - a) * scale;
      StopPoints(f3->Functions[i].get(), std::min(u0, u1), std::max(u0, u1), inner, Depth + 1);
      for (const TStopPoint& p : inner) {
        const double t = scale != 0 ? a + (p.T - e0) / scale : from;
        // The clamp takes up rounding from the way back. At an inner bound the next piece adds its
        // own point with the same T and Left unset, so a jump in colour becomes two stops at one
        // place.
        Out.push_back({std::clamp(t, from, to), t >= to && i + 1 < n && to < Hi});
      }
    }
    // Together with Lo above, this keeps both ends of the interval even where no piece reaches
    // them.
    Out.push_back({Hi, false});
  } else {
    uniform(kDenseStops);
  }
}

}  // namespace

TVPLPattern::TVPLPattern(pdfbase::TPDFColorManager* AColorManager) : ColorManager(AColorManager), Serial(serials++) {}

TVPLPattern::~TVPLPattern() = default;

TPDFObject* TVPLPattern::Resolve(TPDFObject* Obj) const { return Dereference(Obj, OnResolve); }

// The index j is 0, 1 or 2 for red, green and blue; an index out of range gives 0.
double TVPLPattern::GetStopColor(int32_t i, int32_t j) const {
  if (i < 0 || size_t(i) >= Stops.size() || j < 0 || j > 2) return 0.0;
  return Stops[size_t(i)][size_t(j)];
}

double TVPLPattern::GetStopPosition(int32_t i) const {
  if (i < 0 || size_t(i) >= StopPositions.size()) return 0.0;
  return StopPositions[size_t(i)];
}

// Kind stays KindNone unless a reader gets far enough to set it. A malformed entry ends the
// reading quietly instead of raising an error.
void TVPLPattern::Load(TPDFDictionary* Dict, TPDFStream* Stream) {
  PatternDict = Dict;
  Kind = KindNone;
  Matrix = {1, 0, 0, 1, 0, 0};
  if (Dict == nullptr) return;
  const TPDFRefResolver resolve = [this](TPDFIndRef* Ref) { return Resolve(Ref); };
  if (Stream != nullptr) Stream->DecodeWith(ShadingData, resolve, EngineLimits().MaxDecodedStreamSize);
  if (TPDFObject* m = Resolve(Dict->GetValue("Matrix"));
      m != nullptr && m->IsArray() && m->AsArray()->GetCount() == 6) {
    std::array<double, 6> v{};
    bool ok = true;
    for (int32_t i = 0; i < 6 && ok; ++i) ok = NumberOf(Resolve(m->AsArray()->GetItem(i)), v[size_t(i)]);
    // The matrix is taken whole or not at all; one bad entry leaves the identity.
    if (ok) Matrix = v;
  }
  TPDFObject* type = Resolve(Dict->GetValue("PatternType"));
  if (type != nullptr && type->IsNumeric()) {
    const double t = type->AsNumeric()->Value;
    if (t == 1) {
      PatternType = 1;
      ReadTiling(Dict);
    } else if (t == 2) {
      PatternType = 2;
      TPDFObject* shading = Resolve(Dict->GetValue("Shading"));
      TPDFDictionary* sd = nullptr;
      if (shading != nullptr && shading->IsStream()) {
        sd = shading->AsStream()->Dict;
        // The shading's own stream replaces whatever the pattern's stream left here.
        ShadingData.clear();
        shading->AsStream()->DecodeWith(ShadingData, resolve, EngineLimits().MaxDecodedStreamSize);
      } else if (shading != nullptr && shading->IsDictionary()) {
        sd = shading->AsDictionary();
      }
      if (sd != nullptr) FullMode ? ReadFull(sd) : ReadSimple(sd);
    }
    // A numeric PatternType settles the matter, even one that is neither 1 nor 2; a ShadingType
    // beside it is not looked at.
    return;
  }
  // A shading given directly, without a pattern around it.
  if (Dict->GetValue("ShadingType") != nullptr) {
    PatternType = 2;
    if (FullMode) {
      // In a bare shading the Matrix entry is the shading's own, and ReadFull stores it in
      // ShadingMatrix. Leaving it here too would hold the same transform twice.
      Matrix = {1, 0, 0, 1, 0, 0};
      ReadFull(Dict);
    } else {
      ReadSimple(Dict);
    }
  }
}

// Returns the number of colour components, or 0 for a space that shadings are not painted from.
// DeviceN and Separation also leave a loaded space object behind, which ComponentsToRGB prefers to
// the plain count.
int32_t TVPLPattern::ReadColorSpace(TPDFObject* Space) {
  // The lambda captures this, and the space objects keep it as their resolver; the pattern owns
  // those objects, so it must stay at the same address while they are in use.
  const TPDFRefResolver resolve = [this](TPDFIndRef* Ref) { return Resolve(Ref); };
  const TPDFColorSpaceInfo space = TPDFColorSpaceReader(resolve).Read(Space);
  SpaceFamily = space.FamilyName();
  switch (space.Family) {
    case TPDFColorFamily::DeviceN:
      DeviceNSpace = std::make_unique<TPDFDeviceNColorSpace>(ColorManager);
      DeviceNSpace->OnResolve = resolve;
      DeviceNSpace->Load(space.Array(), "");
      return space.Components;
    case TPDFColorFamily::Separation:
      SeparationSpace = std::make_unique<TPDFSeparationColorSpace>(ColorManager);
      SeparationSpace->OnResolve = resolve;
      SeparationSpace->Load(space.Array(), "");
      return 1;
    case TPDFColorFamily::Lab:
    case TPDFColorFamily::Indexed:
    case TPDFColorFamily::Pattern:
    case TPDFColorFamily::None:
      // Shadings are painted from device components and tints only.
      return 0;
    default:
      return space.Components;
  }
}

void TVPLPattern::ReadExtend(TPDFDictionary* Shading) {
  Extend = {false, false};
  TPDFObject* e = Resolve(Shading->GetValue("Extend"));
  if (e == nullptr || !e->IsArray() || e->AsArray()->GetCount() < 2) return;
  TPDFObject* a = Resolve(e->AsArray()->GetItem(0));
  if (a == nullptr || !a->IsBoolean()) return;
  // The first flag stands even if the second turns out not to be a boolean.
  Extend[0] = a->AsBoolean()->Value;
  TPDFObject* b = Resolve(e->AsArray()->GetItem(1));
  if (b != nullptr && b->IsBoolean()) Extend[1] = b->AsBoolean()->Value;
}

// Each early return leaves Kind at KindNone, because Kind is set only on the last line, once stops
// exist.
void TVPLPattern::ReadSimple(TPDFDictionary* Shading) {
  double type = 0;
  if (!NumberOf(Resolve(Shading->GetValue("ShadingType")), type)) return;
  // Kept for every type, so that a device can name the type it does not draw.
  if (type >= 1 && type <= 7 && type == std::floor(type)) ShadingType = int32_t(type);
  if (type != 2 && type != 3) return;
  ComponentCount = ReadColorSpace(Shading->GetValue("ColorSpace"));
  if (ComponentCount == 0) return;
  // An axial shading has x0 y0 x1 y1, a radial one x0 y0 r0 x1 y1 r1, so the radii are entries 2
  // and 5.
  const int32_t coordCount = type == 2 ? 4 : 6;
  TPDFObject* c = Resolve(Shading->GetValue("Coords"));
  if (c == nullptr || !c->IsArray() || c->AsArray()->GetCount() != coordCount) return;
  for (int32_t i = 0; i < coordCount; ++i)
    if (!NumberOf(Resolve(c->AsArray()->GetItem(i)), Coords[size_t(i)])) return;
  // A radius below zero draws nothing.
  if (type == 3 && (Coords[2] < 0 || Coords[5] < 0)) return;
  Domain = {0, 1, 0, 1};
  if (TPDFObject* d = Resolve(Shading->GetValue("Domain"));
      d != nullptr && d->IsArray() && d->AsArray()->GetCount() == 2) {
    double d0, d1;
    if (NumberOf(Resolve(d->AsArray()->GetItem(0)), d0) && NumberOf(Resolve(d->AsArray()->GetItem(1)), d1))
      Domain[0] = d0, Domain[1] = d1;
  }
  ReadExtend(Shading);
  // This inverted box means that no usable BBox was found. A box that is read has its corners put
  // in order, 10 20 0 5 becoming 0 5 10 20, so the two cannot be confused.
  BBox = {0, 0, -1, -1};
  if (TPDFObject* b = Resolve(Shading->GetValue("BBox"));
      b != nullptr && b->IsArray() && b->AsArray()->GetCount() == 4) {
    std::array<double, 4> v{};
    bool ok = true;
    for (int32_t i = 0; i < 4 && ok; ++i) ok = NumberOf(Resolve(b->AsArray()->GetItem(i)), v[size_t(i)]);
    if (ok) BBox = {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
  }

  // One function of all components, or one function per component.
  const TPDFRefResolver resolve = [this](TPDFIndRef* Ref) { return Resolve(Ref); };
  // The functions live only until this method returns; afterwards the stops alone carry the
  // colours.
  std::vector<std::unique_ptr<pdfbase::TPDFFunction>> owned;
  TPDFObject* f = Resolve(Shading->GetValue("Function"));
  if (f != nullptr && (f->IsDictionary() || f->IsStream())) {
    owned.push_back(CreatePDFFunction(f, resolve));
  } else if (f != nullptr && f->IsArray() && f->AsArray()->GetCount() == ComponentCount) {
    for (int32_t i = 0; i < ComponentCount; ++i) owned.push_back(CreatePDFFunction(f->AsArray()->GetItem(i), resolve));
  } else {
    return;
  }
  std::vector<pdfbase::TPDFFunction*> functions;
  for (auto& fn : owned) {
    // One unreadable function gives up the whole shading, as a component would have no value.
    if (!fn) return;
    functions.push_back(fn.get());
  }
  MakeStops(functions, Domain[0], Domain[1]);
  if (!Stops.empty()) Kind = type == 2 ? KindAxial : KindRadial;
}

// Samples the functions between T0 and T1 into Stops and StopPositions, two lists of equal length.
// A single function must give all components; of several, each gives one through its first output.
// Any failure leaves both lists empty, which ReadSimple takes as nothing to draw.
void TVPLPattern::MakeStops(const std::vector<pdfbase::TPDFFunction*>& Functions, double T0, double T1) {
  Stops.clear();
  StopPositions.clear();
  if (Functions.empty() || !std::isfinite(T0) || !std::isfinite(T1)) return;
  const size_t need = Functions.size() == 1 ? size_t(std::max(ComponentCount, 1)) : 1;
  const double lo = std::min(T0, T1), hi = std::max(T0, T1);
  std::vector<TStopPoint> points;
  // The points of all functions are merged, so there is a stop wherever any component bends.
  // Repeats count towards the cap: three curved functions give 768 points.
  for (pdfbase::TPDFFunction* fn : Functions) StopPoints(fn, lo, hi, points, 0);
  const size_t cap = size_t(std::max(EngineLimits().MaxShadingStops, 1));
  if (points.size() > cap) {
    // Too many to place one by one: evenly, as many as allowed.
    points.clear();
    for (size_t k = 0; k < cap; ++k)
      points.push_back({cap == 1 ? lo : lo + (hi - lo) * double(k) / double(cap - 1), false});
  }
  // At equal T the Left point comes first, so the colour before a jump precedes the colour after
  // it.
  std::stable_sort(points.begin(), points.end(), [](const TStopPoint& a, const TStopPoint& b) {
    return a.T < b.T || (a.T == b.T && a.Left && !b.Left);
  });
  // Just before a point, by a step the functions still tell apart.
  const double before = std::max((hi - lo) * 1e-9, std::fabs(hi) * 1e-15);
  comps_.resize(Functions.size() == 1 ? 0 : Functions.size());
  for (const TStopPoint& p : points) {
    // The step is 1e-9 for a domain of 0..1. For 1e9..1e9+1 it grows to about 1e-6, because a
    // double of that size cannot hold a change of 1e-9.
    in_.assign(1, p.Left ? p.T - before : p.T);
    if (Functions.size() == 1) {
      Functions[0]->Evaluate(in_, comps_);
      if (comps_.size() < need) {
        Stops.clear();
        StopPositions.clear();
        return;
      }
      comps_.resize(need);
    } else {
      for (size_t i = 0; i < Functions.size(); ++i) {
        Functions[i]->Evaluate(in_, out_);
        if (out_.empty()) {
          Stops.clear();
          StopPositions.clear();
          return;
        }
        comps_[i] = out_[0];
      }
    }
    // Starts as black because ComponentsToRGB leaves the triple alone when no conversion fits, as
    // with two plain components.
    TPDFRGBTriple rgb{0, 0, 0};
    ComponentsToRGB(comps_, rgb);
    for (double& v : rgb) v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    Stops.push_back(rgb);
    // Measured from T0, not from the lower end: for a domain 1..0, T = 1 gets position 0. A Left
    // point uses p.T itself, so both stops of a jump share one position.
    const double s = T1 != T0 ? (p.T - T0) / (T1 - T0) : 0.0;
    StopPositions.push_back(std::clamp(s, 0.0, 1.0));
  }
  if (T1 < T0) {
    // A domain that runs backwards: the stops still go from the gradient's start to its end.
    std::reverse(Stops.begin(), Stops.end());
    std::reverse(StopPositions.begin(), StopPositions.end());
  }
}

// Reads the parameters without sampling any colours. Unlike ReadSimple it carries on past a bad
// entry, leaving that field at its default, and it does not set Kind.
void TVPLPattern::ReadFull(TPDFDictionary* Shading) {
  double type = 0;
  NumberOf(Resolve(Shading->GetValue("ShadingType")), type);
  ShadingType = type >= 0 && type <= 100 ? int32_t(type) : 0;
  ComponentCount = ReadColorSpace(Shading->GetValue("ColorSpace"));
  // Callers pass a Max one above the longest array they accept, so an overlong array shows by its
  // size: seven numbers for a matrix give size 7 and are refused, not cut to six. On failure Out
  // may hold the numbers read so far.
  auto numbers = [this](TPDFObject* Obj, pdfbase::TPDFDoubleArray& Out, size_t Max) {
    Out.clear();
    Obj = Resolve(Obj);
    if (Obj == nullptr || !Obj->IsArray()) return false;
    for (int32_t i = 0; i < Obj->AsArray()->GetCount() && Out.size() < Max; ++i) {
      double v;
      if (!NumberOf(Resolve(Obj->AsArray()->GetItem(i)), v)) return false;
      Out.push_back(v);
    }
    return true;
  };
  pdfbase::TPDFDoubleArray v;
  // Has to follow ReadColorSpace, since the conversion uses the component count and space objects
  // set there.
  if (ComponentCount > 0) {
    if (TPDFObject* bg = Resolve(Shading->GetValue("Background")); bg != nullptr && bg->IsArray()) {
      if (numbers(bg, v, 64) && int32_t(v.size()) == ComponentCount) {
        BackgroundComponents = v;
        ComponentsToRGB(BackgroundComponents, Background);
      }
    }
  }
  BBox = {0, 0, -1, -1};
  if (TPDFObject* b = Resolve(Shading->GetValue("BBox")); b != nullptr && b->IsArray() && b->AsArray()->GetCount() == 4)
    for (int32_t i = 0; i < 4; ++i) NumberOf(Resolve(b->AsArray()->GetItem(i)), BBox[size_t(i)]);
  ShadingMatrix = {1, 0, 0, 1, 0, 0};
  if (numbers(Shading->GetValue("Matrix"), v, 7) && v.size() == 6) std::copy(v.begin(), v.end(), ShadingMatrix.begin());
  if (ShadingType >= 1 && ShadingType <= 3) {
    Domain = {0, 1, 0, 1};
    // A shorter array replaces only the leading entries: [0 2] gives 0 2 0 1.
    if (numbers(Shading->GetValue("Domain"), v, 5) && v.size() <= 4) std::copy(v.begin(), v.end(), Domain.begin());
  }
  Coords = {0, 0, 0, 0, 0, 0};
  Extend = {false, false};
  if (ShadingType == 2 || ShadingType == 3) {
    if (numbers(Shading->GetValue("Coords"), v, 7) && v.size() <= 6) std::copy(v.begin(), v.end(), Coords.begin());
    ReadExtend(Shading);
  }
  TPDFObject* f = Resolve(Shading->GetValue("Function"));
  if (f != nullptr && (f->IsDictionary() || f->IsStream()))
    Function = CreatePDFFunction(f, [this](TPDFIndRef* Ref) { return Resolve(Ref); });
  if (ShadingType >= 4 && ShadingType <= 7) {
    // A missing, negative or over-large value (above a million) reads as 0.
    auto integer = [&](const char* Key) {
      double n = 0;
      NumberOf(Resolve(Shading->GetValue(Key)), n);
      return n >= 0 && n <= 1e6 ? int32_t(n) : 0;
    };
    BitsPerCoordinate = integer("BitsPerCoordinate");
    BitsPerComponent = integer("BitsPerComponent");
    // Type 5 is a lattice of vertices in rows, so it has a row length where the other meshes have
    // edge flags.
    if (ShadingType != 5) BitsPerFlag = integer("BitsPerFlag");
    if (ShadingType == 5) VerticesPerRow = integer("VerticesPerRow");
    // Drops the numbers read before a bad entry, so a partial Decode is not kept.
    if (!numbers(Shading->GetValue("Decode"), Decode, 64)) Decode.clear();
  }
}

void TVPLPattern::ReadTiling(TPDFDictionary* Dict) {
  double v = 0;
  if (!NumberOf(Resolve(Dict->GetValue("TilingType")), v) || (v != 1 && v != 2 && v != 3)) return;
  TilingType = int32_t(v);
  // Any numeric value other than 2 counts as 1.
  if (NumberOf(Resolve(Dict->GetValue("PaintType")), v)) PaintType = v == 2 ? 2 : 1;
  TPDFObject* b = Resolve(Dict->GetValue("BBox"));
  if (b == nullptr || !b->IsArray() || b->AsArray()->GetCount() != 4) return;
  std::array<double, 4> box{};
  for (int32_t i = 0; i < 4; ++i)
    if (!NumberOf(Resolve(b->AsArray()->GetItem(i)), box[size_t(i)])) return;
  BBox = {std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]), std::max(box[1], box[3])};
  // The cell's box is the last thing a tiling cannot do without; the steps below fall back to the
  // box's width and height.
  Kind = KindTiling;
  XStep = BBox[2] - BBox[0];
  YStep = BBox[3] - BBox[1];
  if (NumberOf(Resolve(Dict->GetValue("XStep")), v)) XStep = v;
  if (NumberOf(Resolve(Dict->GetValue("YStep")), v)) YStep = v;
}

// Tries DeviceN, then Separation, then the plain component count. RGB is not written when nothing
// fits, so callers set it beforehand, and three plain components are copied without clamping.
void TVPLPattern::ComponentsToRGB(const pdfbase::TPDFDoubleArray& C, TPDFRGBTriple& RGB) {
  auto unpack = [&RGB](int32_t Color) {
    // Red is the lowest byte: 0x0080FF gives red 1, green 128/255 (about 0.502) and blue 0.
    RGB = {(Color & 0xFF) / 255.0, ((Color >> 8) & 0xFF) / 255.0, ((Color >> 16) & 0xFF) / 255.0};
  };
  if (DeviceNSpace) {
    // Exactly one tint per colorant: missing components become 0 and surplus ones are ignored.
    DeviceNTints.assign(size_t(std::max(DeviceNSpace->ColorantCount, 0)), 0.0);
    for (size_t i = 0; i < DeviceNTints.size() && i < C.size(); ++i) DeviceNTints[i] = C[i];
    DeviceNSpace->SetTints(DeviceNTints, true);
    unpack(DeviceNSpace->Color);
  } else if (SeparationSpace) {
    SeparationSpace->SetTint(true, C.empty() ? 0.0 : C[0]);
    unpack(SeparationSpace->Color);
  } else if (ComponentCount == 3 && C.size() >= 3) {
    RGB = {C[0], C[1], C[2]};
  } else if (ComponentCount == 4) {
    if (C.size() >= 4 && ColorManager != nullptr) {
      pdfbase::TPDFRGB rgb;
      ColorManager->CMYKToRGB({C[0], C[1], C[2], C[3]}, rgb);
      RGB = {rgb[0], rgb[1], rgb[2]};
    } else {
      RGB = {0, 0, 0};
    }
  } else if (ComponentCount == 1 && !C.empty()) {
    RGB = {C[0], C[0], C[0]};
  }
}

// With a Function, T is its input. Without one, T already holds the colour components, cut to
// ComponentCount if there are more. The result is not clamped here, unlike the stops of MakeStops.
void TVPLPattern::ColorAt(const pdfbase::TPDFDoubleArray& T, TPDFRGBTriple& RGB) {
  if (Function) {
    Function->Evaluate(T, out_);
    ComponentsToRGB(out_, RGB);
  } else {
    comps_.assign(T.begin(), T.begin() + std::min<ptrdiff_t>(ptrdiff_t(T.size()), std::max(ComponentCount, 0)));
    ComponentsToRGB(comps_, RGB);
  }
}

// Other base spaces, and DeviceCMYK without a colour manager, leave UncolouredColor as it was.
void TVPLPattern::SetColor(const std::string& BaseName, const std::vector<double>& Components) {
  UncolouredSpace = BaseName;
  // A missing or non-finite component counts as 0.
  auto part = [&](size_t i) {
    const double v = i < Components.size() ? Components[i] : 0.0;
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
  };
  if (BaseName == "DeviceRGB") {
    pdfbase::TPDFRGB rgb{part(0), part(1), part(2)};
    UncolouredColor =
        ColorManager != nullptr ? ColorManager->RGBToColor(rgb) : pdfbase::PackColor(rgb[0], rgb[1], rgb[2]);
  } else if (BaseName == "DeviceCMYK" && ColorManager != nullptr) {
    pdfbase::TPDFRGB rgb;
    ColorManager->CMYKToRGB({part(0), part(1), part(2), part(3)}, rgb);
    UncolouredColor = ColorManager->RGBToColor(rgb);
  } else if (BaseName == "DeviceGray") {
    // The multiplication copies the gray byte into all three channels: 0x80 becomes 0x808080.
    UncolouredColor = pdfbase::ColorByte(part(0)) * 0x010101;
  }
}

}  // namespace engine
