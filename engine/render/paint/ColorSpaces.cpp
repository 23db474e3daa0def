/*
 * Converts Lab, Separation, DeviceN and Indexed colours to packed RGB integers, and tints also to
 * PostScript colour operators. OnResolve must be set before Load, which asks TPDFColorSpaceReader
 * for the base or alternate and keeps its painting family as text; AlternateKind later turns that
 * text into the choice of conversion. The tint classes leave their results in members that the
 * next call overwrites, and need ColorManager set before the first tint. A tint that cannot be
 * converted gives colour 0 and a mid-gray operator, an unusable palette white.
 */
#include "engine/render/paint/ColorSpaces.h"

#include <algorithm>
#include <cmath>

#include "engine/core/text/Extra.h"
#include "engine/render/paint/ColorSpaceReader.h"
#include "pdfbase/text/NumberText.h"

namespace engine {

namespace {

// The alternate families a tint transform's outputs can be converted from.
enum class TAlternate : uint8_t { None, Gray, RGB, CMYK, Lab };

// Names that come from DeviceName already have CalGray, CalRGB and profiles replaced by device
// families, so a four-component profile arrives as DeviceCMYK. The special families and an empty
// name give None.
TAlternate AlternateKind(const std::string& Family) {
  if (Family == "DeviceGray" || Family == "CalGray") return TAlternate::Gray;
  if (Family == "DeviceRGB" || Family == "CalRGB" || Family == "ICCBased") return TAlternate::RGB;
  if (Family == "DeviceCMYK") return TAlternate::CMYK;
  if (Family == "Lab") return TAlternate::Lab;
  return TAlternate::None;
}

TPDFObject* Resolved(TPDFObject* Obj, const TPDFRefResolver& OnResolve) { return Dereference(Obj, OnResolve); }

TPDFObject* Item(TPDFArray* Arr, int32_t Index, const TPDFRefResolver& OnResolve) {
  return Index < Arr->GetCount() ? Resolved(Arr->GetItem(Index), OnResolve) : nullptr;
}

// NaN reads as 0; tints and palette indices live in 0..1 and 0..HiVal.
double Clip01(double v) {
  // Written as a negated comparison because NaN fails every ordering; a plain v < 0 would let it
  // through.
  if (!(v >= 0)) return 0;
  return v > 1 ? 1 : v;
}

double Output(const pdfbase::TPDFDoubleArray& Out, size_t i) { return i < Out.size() ? Out[i] : 0.0; }

// The colour of a tint transform's outputs in the alternate family; for CMYK also the components.
// Outputs the transform lacks read 0.
int32_t AlternateColor(TAlternate Kind, const pdfbase::TPDFDoubleArray& Out, pdfbase::TPDFColorManager& Manager,
                       pdfbase::TPDFCMYK& CMYK, pdfbase::TPDFRGB& RGB) {
  // Only the CMYK case writes CMYK; the others leave the caller's components as they were. All of
  // them fill RGB, from which the packed colour is made.
  switch (Kind) {
    case TAlternate::CMYK:
      for (size_t i = 0; i < 4; ++i) CMYK[i] = Output(Out, i);
      Manager.CMYKToRGB(CMYK, RGB);
      break;
    case TAlternate::Lab: {
      pdfbase::TPDFLab lab{Output(Out, 0), Output(Out, 1), Output(Out, 2)};
      Manager.LabToRGB(lab, RGB);
      break;
    }
    case TAlternate::Gray:
      RGB = {Output(Out, 0), Output(Out, 0), Output(Out, 0)};
      break;
    default:
      RGB = {Output(Out, 0), Output(Out, 1), Output(Out, 2)};
      break;
  }
  return Manager.RGBToColor(RGB);
}

std::string RGBText(const pdfbase::TPDFRGB& RGB) {
  return ColorNumberText(RGB[0]) + ColorNumberText(RGB[1]) + ColorNumberText(RGB[2]) + "setrgbcolor";
}

std::string CMYKText(const pdfbase::TPDFDoubleArray& Out) {
  std::string text;
  for (size_t i = 0; i < 4; ++i) text += ColorNumberText(Output(Out, i));
  return text;
}

// The alternate's painting family and the tint transform of a Separation or DeviceN array; a
// space the reader refuses has no alternate.
void LoadAlternate(TPDFArray* Arr, const TPDFRefResolver& OnResolve, std::string& AlternateName,
                   std::unique_ptr<pdfbase::TPDFFunction>& TintTransform) {
  // Reading the whole array, not just its third entry, applies the reader's full rules. The info
  // and its Base die with this call, so only the name is copied out.
  const TPDFColorSpaceInfo space = TPDFColorSpaceReader(OnResolve).Read(Arr);
  if (space.Base != nullptr) AlternateName = space.Base->DeviceName();
  TPDFObject* transform = Item(Arr, 3, OnResolve);
  // A PDF function is a dictionary or a stream. For anything else TintTransform stays null, as the
  // caller reset it, and the tint methods fall back.
  if (transform != nullptr && (transform->IsStream() || transform->IsDictionary()))
    TintTransform = CreatePDFFunction(transform, OnResolve);
}

}  // namespace

// The trailing blank lets callers string operands and the operator together without separators.
std::string ColorNumberText(double Value) { return pdfbase::FormatPDFNumber(Value, 3) + " "; }

// ======================================================================================= Lab

void TPDFLabColorSpace::Load(TPDFArray* Arr) {
  // On these early returns the white point and range keep the values they had.
  if (Arr == nullptr || Arr->GetCount() < 2) return;
  TPDFObject* value = Item(Arr, 1, OnResolve);
  if (value == nullptr || !value->IsDictionary()) return;
  TPDFDictionary* dict = value->AsDictionary();
  // Takes an array whole or not at all: the first loop checks the elements and the second copies
  // them, so one bad number leaves the defaults in Into untouched.
  auto numbers = [&](const char* Key, size_t Count, double* Into) {
    TPDFObject* v = Resolved(dict->GetValue(Key), OnResolve);
    if (v == nullptr || !v->IsArray() || v->AsArray()->GetCount() != static_cast<int32_t>(Count)) return;
    for (size_t i = 0; i < Count; ++i) {
      TPDFObject* item = v->AsArray()->GetItem(static_cast<int32_t>(i));
      if (item == nullptr || !item->IsNumeric() || !std::isfinite(item->AsNumeric()->Value)) return;
    }
    for (size_t i = 0; i < Count; ++i) Into[i] = v->AsArray()->GetItem(static_cast<int32_t>(i))->AsNumeric()->Value;
  };
  double white[3] = {WhitePoint.X, WhitePoint.Y, WhitePoint.Z};
  numbers("WhitePoint", 3, white);
  WhitePoint = {white[0], white[1], white[2]};
  // Without a valid Range entry, a and b run from -100 to 100, the default PDF gives them.
  double range[4] = {-100, 100, -100, 100};
  numbers("Range", 4, range);
  Range = {range[0], range[1], range[2], range[3]};
}

int32_t TPDFLabColorSpace::ToRGB(const pdfbase::TPDFLab& Lab, pdfbase::TPDFColorManager* Manager) const {
  if (Manager == nullptr) return 0;
  // Only this kind of manager takes a white point and range. They are set on each call, before
  // converting, because the manager is passed in and may have been set up for another Lab space.
  if (auto* simple = dynamic_cast<pdfbase::TPDFSimpleColorManager*>(Manager)) {
    simple->SetWhitePoint(WhitePoint.X, WhitePoint.Y, WhitePoint.Z);
    simple->SetLabRange(Range.AMin, Range.AMax, Range.BMin, Range.BMax);
  }
  pdfbase::TPDFLab lab = Lab;
  pdfbase::TPDFRGB rgb;
  Manager->LabToRGB(lab, rgb);
  return Manager->RGBToColor(rgb);
}

double TPDFLabColorSpace::ScaleA(int32_t Sample, double MaxValue) const {
  // Avoids a division by zero. Otherwise samples map linearly: with a range of -100 to 100 and a
  // maximum of 255, sample 0 gives -100, 51 gives -60 and 255 gives 100.
  if (MaxValue == 0) return Range.AMin;
  return Range.AMin + (Range.AMax - Range.AMin) * Sample / MaxValue;
}

double TPDFLabColorSpace::ScaleB(int32_t Sample, double MaxValue) const {
  if (MaxValue == 0) return Range.BMin;
  return Range.BMin + (Range.BMax - Range.BMin) * Sample / MaxValue;
}

// ================================================================================ Separation

void TPDFSeparationColorSpace::Load(TPDFArray* Arr, const std::string& AKey) {
  // The old state is cleared before the test for nil, so an object loaded again never keeps the
  // former transform or alternate.
  Key = AKey;
  AlternateName.clear();
  ColorantName.clear();
  TintTransform.reset();
  if (Arr == nullptr) return;
  TPDFObject* name = Item(Arr, 1, OnResolve);
  if (name != nullptr && name->IsName()) ColorantName = name->AsName()->Text;
  LoadAlternate(Arr, OnResolve, AlternateName, TintTransform);
}

void TPDFSeparationColorSpace::SetTint(bool ColorOnly, double Tint) {
  // The fallback is set first and left standing by the early return. With ColorOnly, PostScript is
  // not touched and still belongs to an earlier call.
  Color = 0;
  if (!ColorOnly) PostScript = "0.5 setgray";
  const TAlternate kind = AlternateKind(AlternateName);
  if (TintTransform == nullptr || TintTransform->InputCount != 1 || kind == TAlternate::None || ColorManager == nullptr)
    return;
  const double tint = Clip01(Tint);
  in_[0] = tint;
  TintTransform->Evaluate(in_, out_);
  // Must come before the second evaluation below, which overwrites out_ with the full-strength
  // components; CMYK and RGB keep those of the actual tint.
  Color = AlternateColor(kind, out_, *ColorManager, CMYK, RGB);
  if (ColorOnly) return;
  if (kind == TAlternate::CMYK) {
    // Custom colours are defined by their full-strength components and painted with a tint.
    in_[0] = 1.0;
    TintTransform->Evaluate(in_, out_);
    PostScript =
        CMYKText(out_) + "(" + ColorantName + ") findcmykcustomcolor " + ColorNumberText(tint) + "setcustomcolor";
  } else {
    // RGB already includes the tint, so no tint operand follows.
    PostScript = RGBText(RGB);
  }
}

// =================================================================================== DeviceN

void TPDFDeviceNColorSpace::Load(TPDFArray* Arr, const std::string& AKey) {
  Key = AKey;
  AlternateName.clear();
  NamesText.clear();
  TintTransform.reset();
  ColorantCount = 0;
  // Cached colours belong to the former transform and alternate and would be wrong for the new
  // ones.
  cache_.clear();
  if (Arr == nullptr) return;
  TPDFObject* names = Item(Arr, 1, OnResolve);
  if (names != nullptr && names->IsArray()) {
    TPDFArray* list = names->AsArray();
    ColorantCount = list->GetCount();
    std::string joined;
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      TPDFObject* n = list->GetItem(i);
      // Entries that are not names are left out of the text but still count in ColorantCount. Two
      // names Cyan and Gold give "[Cyan,Gold]".
      if (n == nullptr || !n->IsName()) continue;
      if (!joined.empty()) joined += ',';
      joined += n->AsName()->Text;
    }
    NamesText = "[" + joined + "]";
  }
  LoadAlternate(Arr, OnResolve, AlternateName, TintTransform);
}

void TPDFDeviceNColorSpace::SetTints(const TPDFDeviceNColor& Tints, bool ColorOnly) {
  TCacheEntry* entry = nullptr;
  // Only single tints are cached, as one number can serve as the slot index. Clipping keeps it
  // within 0 to kCacheSize - 1, even for NaN; tints that round to the same slot share the colour
  // of the first one converted.
  if (Tints.size() == 1) {
    if (cache_.empty()) cache_.resize(kCacheSize);
    entry = &cache_[static_cast<size_t>(std::lround(Clip01(Tints[0]) * (kCacheSize - 1)))];
    // A slot filled by a ColorOnly call has no text yet, so a later call that wants PostScript
    // converts again and completes it.
    if (entry->Filled && (ColorOnly || !entry->Text.empty())) {
      Color = entry->Color;
      if (!ColorOnly) PostScript = entry->Text;
      return;
    }
  }
  tints_.resize(Tints.size());
  for (size_t i = 0; i < Tints.size(); ++i) tints_[i] = Clip01(Tints[i]);
  Convert(ColorOnly);
  // Convert does not touch cache_, so the pointer is still good. The fallback is cached like any
  // other result and stays until the next Load.
  if (entry != nullptr) {
    entry->Filled = true;
    entry->Color = Color;
    if (!ColorOnly) entry->Text = PostScript;
  }
}

void TPDFDeviceNColorSpace::Convert(bool ColorOnly) {
  Color = 0;
  if (!ColorOnly) PostScript = "0.5 setgray";
  const TAlternate kind = AlternateKind(AlternateName);
  // A negative InputCount is raised to 0 before the cast, which would otherwise turn it into a
  // huge size. The transform must take exactly as many inputs as there are tints.
  if (TintTransform == nullptr || kind == TAlternate::None || ColorManager == nullptr ||
      static_cast<size_t>(std::max(TintTransform->InputCount, 0)) != tints_.size())
    return;
  TintTransform->Evaluate(tints_, out_);
  pdfbase::TPDFCMYK cmyk;
  pdfbase::TPDFRGB rgb;
  Color = AlternateColor(kind, out_, *ColorManager, cmyk, rgb);
  if (ColorOnly) return;
  if (kind == TAlternate::CMYK) {
    PostScript = CMYKText(out_) + "(" + NamesText + ") findcmykcustomcolor ";
    for (double t : tints_) PostScript += ColorNumberText(t);
    PostScript += "setcustomcolor";
  } else {
    PostScript = RGBText(rgb);
  }
}

// =================================================================================== Indexed

void TPDFIndexedColorSpace::Load(TPDFArray* Arr) {
  if (Arr == nullptr) return;
  TPDFObject* base = Item(Arr, 1, OnResolve);
  // BaseName keeps the family as written, while baseFamily_ below holds the one that paints: for a
  // four-component profile, "ICCBased" and "DeviceCMYK".
  if (base != nullptr && base->IsName()) {
    BaseName = base->AsName()->Text;
  } else if (base != nullptr && base->IsArray() && base->AsArray()->GetCount() > 0) {
    TPDFObject* first = Item(base->AsArray(), 0, OnResolve);
    if (first != nullptr && first->IsName()) BaseName = first->AsName()->Text;
  }
  const TPDFColorSpaceInfo space = TPDFColorSpaceReader(OnResolve).Read(Arr);
  // Zero marks the palette as unusable, and GetColor then answers white whatever baseFamily_ still
  // holds. It stays so unless the base has a family converted below.
  components_ = 0;
  HiVal = 0;
  Lookup.clear();
  if (space.Family != TPDFColorFamily::Indexed) return;
  // The palette's bytes are in the base's painting family.
  baseFamily_ = space.Base->DeviceName();
  switch (AlternateKind(baseFamily_)) {
    case TAlternate::Gray:
      components_ = 1;
      break;
    case TAlternate::RGB:
      components_ = 3;
      break;
    case TAlternate::CMYK:
      components_ = 4;
      break;
    case TAlternate::Lab:
      components_ = 3;
      lab_ = std::make_unique<TPDFLabColorSpace>();
      // Load follows references through OnResolve, so it has to be handed over first. For a base
      // given as the bare name Lab, Array() is nil and the new object keeps its defaults.
      lab_->OnResolve = OnResolve;
      lab_->Load(space.Base->Array());
      break;
    default:
      return;
  }
  HiVal = space.HiVal;
  // Only the palette's entries are kept, whatever the file gives beyond them.
  const size_t size = static_cast<size_t>(HiVal + 1) * static_cast<size_t>(components_);
  // An RGB palette with highest index 15 needs 16 * 3 = 48 bytes, and that size is also passed to
  // the decoder as its limit. The reader has already ensured that Lookup is a string or a stream.
  // A shorter table is kept as it is.
  std::string bytes;
  if (space.Lookup->IsStream())
    space.Lookup->AsStream()->DecodeWith(bytes, OnResolve, static_cast<int64_t>(size));
  else
    bytes = space.Lookup->AsString()->Value;
  Lookup.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), size)));
}

int32_t TPDFIndexedColorSpace::GetColor(int32_t Index, pdfbase::TPDFColorManager* Manager) const {
  const TAlternate kind = AlternateKind(baseFamily_);
  // Gray and RGB palettes are packed directly and work without a manager; CMYK and Lab need one.
  if (components_ == 0 || (Manager == nullptr && kind != TAlternate::Gray && kind != TAlternate::RGB)) return 0xFFFFFF;
  // Indices outside the palette take its nearest end: with HiVal 15 and three components, index 20
  // reads entry 15, at byte 45.
  const size_t at = static_cast<size_t>(std::clamp(Index, 0, HiVal)) * static_cast<size_t>(components_);
  // Bytes missing from a short table read as 0, so Lookup need not hold the full palette.
  auto byte = [&](size_t k) -> int32_t { return at + k < Lookup.size() ? Lookup[at + k] : 0; };
  switch (kind) {
    case TAlternate::Gray:
      // Repeats the byte in all three channels: 0x80 becomes 0x808080.
      return byte(0) * 0x010101;
    case TAlternate::RGB:
      // Red goes in the lowest byte: 255, 128, 0 gives 33023, or 0x0080FF.
      return byte(0) + byte(1) * 256 + byte(2) * 65536;
    case TAlternate::CMYK: {
      const pdfbase::TPDFCMYK cmyk{byte(0) / 255.0, byte(1) / 255.0, byte(2) / 255.0, byte(3) / 255.0};
      pdfbase::TPDFRGB rgb;
      Manager->CMYKToRGB(cmyk, rgb);
      return Manager->RGBToColor(rgb);
    }
    case TAlternate::Lab:
      // The first byte is scaled to a lightness of 0 to 100, the other two across the base's own a
      // and b ranges. lab_ is set here, because Load gives a Lab base its components only together
      // with it.
      return lab_->ToRGB({byte(0) * 100.0 / 255.0, lab_->ScaleA(byte(1), 255), lab_->ScaleB(byte(2), 255)}, Manager);
    default:
      return 0xFFFFFF;
  }
}

}  // namespace engine
