#include "engine/render/images/ImageDecoder.h"

#include <algorithm>
#include <cmath>

#include "engine/codecs/PNG.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/text/Extra.h"
#include "engine/render/paint/ColorSpaceReader.h"
#include "engine/render/paint/ColorSpaces.h"
#include "pdfbase/CheckedMath.h"

namespace engine {

namespace {

// The inline abbreviations of colour space names, rewritten in place in a parsed colour space.
void ExpandSpaceNames(TPDFObject* Obj, int32_t Depth) {
  if (!Obj || Depth > TPDFColorSpaceReader::kMaxColorSpaceDepth) return;
  if (Obj->IsName()) {
    auto* Name = static_cast<TPDFName*>(Obj);
    const std::string Full = ExpandInlineAbbreviation("/" + Name->Text);
    if (Full.size() != Name->Text.size() + 1) Name->SetText(Full.substr(1));
  } else if (Obj->IsArray()) {
    auto* Array = static_cast<TPDFArray*>(Obj);
    for (int32_t I = 0; I < Array->GetCount(); ++I) ExpandSpaceNames(Array->GetItem(I), Depth + 1);
  }
}

}  // namespace

TPDFImageDecoder::TPDFImageDecoder() : Bitmap(std::make_unique<platform::TBitmap>()) {
  InitGDIPlusSettings(Settings);
  ownColorManager_ = pdfbase::TPDFSimpleColorManager::Create();
  ColorManager = ownColorManager_.get();
}

TPDFImageDecoder::~TPDFImageDecoder() = default;

void TPDFImageDecoder::GetCodecSettings(TGDIPlusSettings& S) const {
  S = Settings;
  SetRenderOption(S, 6, 1);  // reuse a GDI+ library already loaded in the process
  SetRenderOption(S, 7, 1);  // start GDI+ only when needed
}

void TPDFImageDecoder::SetColorManager(pdfbase::TPDFColorManager* Manager) {
  ownColorManager_.reset();
  OwnsColorManager = false;
  ColorManager = Manager;
}

std::string TPDFImageDecoder::Where() const {
  if (Stream && Stream->HasObjectID) return "image object " + IntToText(Stream->ObjectNumber);
  return IsInline ? "inline image" : "image";
}

void TPDFImageDecoder::Fail(TPDFFailureKind Kind, const std::string& Why) {
  if (Failed) return;  // the first cause is the one to report
  Failed = true;
  FailKind = Kind;
  FailReason = Where() + ": " + Why;
}

void TPDFImageDecoder::NoteDamage(const std::string& Why) {
  if (!Damaged) DamageReason = Where() + ": " + Why;  // the first damage explains the rest
  Damaged = true;
}

bool TPDFImageDecoder::SizeAllowed(int64_t W, int64_t H) {
  auto Pixels = pdfbase::CheckedMul<int64_t>(W, H);
  if (W <= 0 || H <= 0) {
    Fail(TPDFFailureKind::DamagedInput, "no usable width and height");
    return false;
  }
  if (!Pixels || *Pixels > EngineLimits().MaxImagePixels) {
    Fail(TPDFFailureKind::LimitReached, IntToText(W) + " x " + IntToText(H) + " pixels exceed the image limit");
    return false;
  }
  return true;
}

int64_t TPDFImageDecoder::HeldBytes(int64_t W, int64_t H, bool OneBit, int32_t CodecBytes, bool Drawn) {
  // In eighths of a byte a pixel: the bitmap twice (decoded, and encoded or handed on), what the
  // codec holds and, drawn, 32 bits on the device.
  const int64_t Eighths = (OneBit ? 1 : 24) * 2 + (Drawn ? 32 : 0) + int64_t(std::max(CodecBytes, 0)) * 8;
  const auto Bytes = pdfbase::CheckedMul<int64_t>(std::max<int64_t>(W, 0), std::max<int64_t>(H, 0), Eighths);
  return Bytes ? *Bytes / 8 : INT64_MAX;
}

int64_t TPDFImageDecoder::DrawBytes(int64_t W, int64_t H, bool OneBit, int32_t CodecBytes) {
  return HeldBytes(W, H, OneBit, CodecBytes, true);
}

void TPDFImageDecoder::PlanDrawnSteps() {
  // Columns and rows beyond the drawn resolution are not needed; at least one sample a device pixel.
  // Every Step-th sample from the first keeps ceil(Samples / Step): the largest step that keeps
  // Needed, which may pass Samples / Needed (a picture drawn at exactly half of an odd size keeps
  // one sample in two).
  const auto Step = [](int32_t Samples, double Drawn) {
    const int64_t Needed = int64_t(std::clamp(std::ceil(Drawn), 1.0, double(std::max(Samples, 1))));
    if (Needed <= 1) return std::max(1, Samples);
    return int32_t(std::max<int64_t>(1, (int64_t(Samples) + Needed - 2) / (Needed - 1) - 1));
  };
  StepX = Step(Width, DrawnWidth);
  StepY = Step(Height, DrawnHeight);
}

bool TPDFImageDecoder::PlanReduction(bool OneBit, int32_t CodecBytes, int64_t Beside) {
  StepX = StepY = 1;
  const int64_t Budget = platform::GraphicLimits().MaxBytes;
  const auto Held = [&](int64_t W, int64_t H) {
    const int64_t Bytes = DrawBytes(W, H, OneBit, CodecBytes);
    return Bytes > INT64_MAX - Beside ? INT64_MAX : Bytes + Beside;
  };
  if (!(DrawnWidth > 0) || !(DrawnHeight > 0) || Width <= 0 || Height <= 0 || Held(Width, Height) <= Budget)
    return true;
  PlanDrawnSteps();
  const int64_t W = (int64_t(Width) + StepX - 1) / StepX, H = (int64_t(Height) + StepY - 1) / StepY;
  const int64_t Bytes = Held(W, H);
  if (Bytes <= Budget) return true;
  StepX = StepY = 1;
  Fail(TPDFFailureKind::LimitReached, IntToText(int64_t(Width)) + " x " + IntToText(int64_t(Height)) +
                                          " pixels drawn at " + IntToText(W) + " x " + IntToText(H) + " " +
                                          platform::ImageBudgetNeedText(Bytes));
  return false;
}

bool TPDFImageDecoder::PlanFromDataSize(int64_t DataWidth, int64_t DataHeight, int32_t CodecBytes, int64_t Beside) {
  const auto DataPixels = pdfbase::CheckedMul<int64_t>(DataWidth, DataHeight);
  const bool Sized = Width > 0 && Height > 0;
  if (Sized && DataPixels && *DataPixels <= int64_t(Width) * int64_t(Height)) return true;
  if (!SizeAllowed(DataWidth, DataHeight)) return false;
  const int32_t DictWidth = Width, DictHeight = Height;
  Width = int32_t(DataWidth);
  Height = int32_t(DataHeight);
  if (!PlanReduction(false, CodecBytes, Beside)) return false;
  if (StepX == 1 && StepY == 1) {
    Width = DictWidth;
    Height = DictHeight;
  }
  return true;
}

int32_t TPDFImageDecoder::Components() const {
  if (ColorSpace == "DeviceRGB" || ColorSpace == "Lab") return 3;
  if (ColorSpace == "DeviceCMYK") return 4;
  if (ColorSpace == "DeviceN") return std::max(deviceNComponents_, 1);
  return 1;
}

TPDFObject* TPDFImageDecoder::ResolveRef(TPDFObject* Value) { return DereferenceChain(Value, OnResolveRef); }

int32_t TPDFImageDecoder::GetDataSize() const {
  if (EncodedData) return static_cast<int32_t>(std::min<int64_t>(EncodedData->Size(), INT32_MAX));
  // Samples decoded as they came are held only as the bitmap.
  if (Data.empty() && Bitmap)
    return static_cast<int32_t>(std::min<int64_t>(int64_t(Bitmap->RowBytes()) * Bitmap->Height(), INT32_MAX));
  return static_cast<int32_t>(std::min<size_t>(Data.size(), INT32_MAX));
}

void TPDFImageDecoder::GetData(std::string& Bytes) {
  if (!EncodedData) {
    GetBitmapBytes(Bytes);
    return;
  }
  Bytes = EncodedData->AsString();
}

void TPDFImageDecoder::GetBitmapData(std::string& Bytes) {
  Bytes.clear();
  if (Bitmap) GetBitmapBytes(Bytes);
}

void TPDFImageDecoder::GetBitmapBytes(std::string& Bytes) {
  Bytes.clear();
  if (!Bitmap) return;
  platform::TMemoryStream Out;
  platform::TCanvasLock Lock(Bitmap->Canvas());
  Bitmap->SaveToStream(Out);
  Bytes = Out.AsString();
}

void TPDFImageDecoder::LoadFromObject(TPDFStream* AStream) {
  Stream = AStream;
  Structure = AStream ? AStream->Owner : nullptr;
  ReadImageDictionary();
}

void TPDFImageDecoder::ReadImageDictionary() {
  if (!Stream || !Stream->Dict) return;
  TPDFDictionary* D = Stream->Dict;
  auto Get = [&](const char* Key) { return ResolveRef(D->GetValue(Key)); };
  auto Integer = [](TPDFObject* V) { return V && V->IsNumeric() ? static_cast<TPDFNumeric*>(V)->GetInteger() : 0; };

  // Values kept as PDF text; a number too large to write makes the value unreadable.
  auto Text = [this](TPDFObject* V, bool& Ok) -> std::string {
    try {
      return V->WriteToString();
    } catch (const platform::Exception& E) {
      Ok = false;
      Fail(TPDFFailureKind::DamagedInput, "image dictionary value cannot be read: " + E.Message());
      return {};
    }
  };
  bool Ok = true;
  Width = Integer(Get("Width"));
  Height = Integer(Get("Height"));
  TPDFObject* V = Get("Decode");
  Decode = V && V->IsArray() ? Text(V, Ok) : std::string();
  V = Get("DecodeParms");
  DecodeParms = V && V->IsDictionary() ? "[ " + Text(V, Ok) + " ]" : V && V->IsArray() ? Text(V, Ok) : "";
  if (!Ok) return;
  TPDFObject* Mask = D->GetValue("ImageMask");
  const bool Stencil = Mask && Mask->IsBoolean() && static_cast<TPDFBoolean*>(Mask)->Value;
  if (!ReadColorSpace(Get("ColorSpace"), ColorSpace, !Stencil)) return;
  BitsPerComponent = Integer(Get("BitsPerComponent"));
  if (Stencil) {
    if (BitsPerComponent == 0) BitsPerComponent = 1;
    if (IsMask) {
      // A stencil used as a mask: a grey image whose light samples are the painted ones.
      ColorSpace = "DeviceGray";
      Decode = TextStartsWith(Decode, "[ 1 0") ? std::string() : "[ 1 0 ]";
    } else {
      MaskKind = 1;
    }
  }
  V = D->GetValue("Filter");
  Filter = V ? Text(V, Ok) : std::string();
  if (!Ok) return;
  V = Get("Interpolate");
  if (V && V->IsBoolean()) Interpolate = static_cast<TPDFBoolean*>(V)->Value;
  if (!IsMask) {
    if (MaskKind == 0) LoadMask(D->GetValue("SMask"), true);
    if (MaskKind == 0) LoadMask(D->GetValue("Mask"), false);
  }
  ApplyFilters();
}

void TPDFImageDecoder::LoadMask(TPDFObject* Value, bool Soft) {
  TPDFIndRef* Ref = Value && Value->IsIndRef() ? static_cast<TPDFIndRef*>(Value) : nullptr;
  TPDFObject* Obj = ResolveRef(Value);
  if (!Obj) return;
  if (Obj->IsStream()) {
    if (Obj == Stream) return;  // an image that masks itself has no mask to give
    TPDFImageDecoder Child;
    Child.IsMask = true;
    Child.OnDecodeSamples = OnDecodeSamples;
    Child.DrawnWidth = DrawnWidth;
    Child.DrawnHeight = DrawnHeight;
    if (Soft) {
      Child.OnResolveRef = OnResolveRef;
      Child.OnBeforeStreamLoad = OnBeforeStreamLoad;
      Child.OnAfterStreamLoad = OnAfterStreamLoad;
      if (Ref && OnBeforeStreamLoad) OnBeforeStreamLoad(Obj, Ref);
    } else {
      Child.OnResolveRef = OnResolveRef;
    }
    Child.LoadFromObject(static_cast<TPDFStream*>(Obj));
    if (Soft && Ref && OnAfterStreamLoad) OnAfterStreamLoad(Obj, Ref);
    if (Child.Bitmap && !Child.Bitmap->Empty() && !Child.Failed) {
      MaskBitmap = std::move(Child.Bitmap);
      MaskDecode = Child.Decode;
      MaskKind = Soft ? 3 : 2;
    }
    return;
  }
  if (!Soft && Obj->IsArray()) {
    auto* Array = static_cast<TPDFArray*>(Obj);
    ColorKey.clear();
    for (int32_t I = 0; I < Array->GetCount(); ++I) {
      TPDFObject* Item = ResolveRef(Array->GetItem(I));
      ColorKey.push_back(Item && Item->IsNumeric() ? static_cast<TPDFNumeric*>(Item)->Value : 0.0);
    }
    MaskKind = 4;
  }
}

bool TPDFImageDecoder::ResolveColorSpace(TPDFObject* Value, std::string& Name) {
  return ReadColorSpace(Value, Name, true);
}

bool TPDFImageDecoder::ReadColorSpace(TPDFObject* Value, std::string& Name, bool Required) {
  if (ResolveRef(Value) == nullptr) return true;
  TPDFRefResolver Resolver;
  if (OnResolveRef) Resolver = [this](TPDFIndRef* Ref) { return OnResolveRef(Ref); };
  const TPDFColorSpaceInfo Space = TPDFColorSpaceReader(Resolver).Read(Value);
  if (!Space.Usable() || Space.Family == TPDFColorFamily::Pattern) {
    // A stencil paints in the fill colour: a space written on it is not used.
    if (!Required) return true;
    Fail(TPDFFailureKind::DamagedInput, Space.Usable() ? "image in a Pattern colour space" : Space.Problem);
    return false;
  }
  // Every profile met on the way is read; the last one is the image's.
  for (const TPDFColorSpaceInfo* S = &Space; S != nullptr; S = S->Base.get())
    if (S->Profile != nullptr) LoadProfile(S->Profile);
  Name = Space.DeviceName();
  const TPDFColorSpaceInfo* Painted = &Space;
  if (Space.Family == TPDFColorFamily::Indexed) {
    Painted = Space.Base.get();
    BaseColorSpace = Painted->DeviceName();
    HiVal = Space.HiVal;
    TPDFObject* Table = Space.Array()->GetItem(3);
    TPDFIndRef* Ref = Table && Table->IsIndRef() ? static_cast<TPDFIndRef*>(Table) : nullptr;
    if (Space.Lookup->IsString()) {
      Lookup = static_cast<TPDFString*>(Space.Lookup)->Value;
    } else {
      if (Ref && OnBeforeStreamLoad) OnBeforeStreamLoad(Space.Lookup, Ref);
      // A table holds 256 entries of at most 32 components: anything longer is not read.
      TPDFDecodeResult R = static_cast<TPDFStream*>(Space.Lookup)->Decode(nullptr, 256 * 32);
      Lookup = std::move(R.Data);
      if (Ref && OnAfterStreamLoad) OnAfterStreamLoad(Space.Lookup, Ref);
    }
  }
  const TPDFColorFamily Family = Painted->Family;
  if (Family == TPDFColorFamily::Lab || Family == TPDFColorFamily::Separation || Family == TPDFColorFamily::DeviceN) {
    LoadSpace(Painted->FamilyName(), Painted->Array());
    if (Painted->Base != nullptr) alternateSpace_ = Painted->Base->DeviceName();
    if (Family == TPDFColorFamily::DeviceN) deviceNComponents_ = Painted->Components;
  }
  return true;
}

void TPDFImageDecoder::LoadProfile(TPDFStream* S) {
  if (S->ObjectNumber != ICCCacheObject || ICCCacheObject == 0) {
    TPDFDecodeResult R = S->Decode();
    ICCProfile = R.Status == TPDFDecodeStatus::dsComplete ? std::move(R.Data) : std::string();
    ICCCacheProfile = ICCProfile;
    ICCCacheObject = S->ObjectNumber;
  } else {
    ICCProfile = ICCCacheProfile;
  }
}

void TPDFImageDecoder::LoadSpace(const std::string& Family, TPDFArray* Array) {
  const TPDFRefResolver& Resolver = OnResolveRef;
  if (Family == "Lab") {
    LabSpace = std::make_unique<TPDFLabColorSpace>();
    LabSpace->OnResolve = Resolver;
    LabSpace->Load(Array);
  } else if (Family == "Separation") {
    SeparationSpace = std::make_unique<TPDFSeparationColorSpace>(ColorManager);
    SeparationSpace->OnResolve = Resolver;
    SeparationSpace->Load(Array, "");
  } else {
    DeviceNSpace = std::make_unique<TPDFDeviceNColorSpace>(ColorManager);
    DeviceNSpace->OnResolve = Resolver;
    DeviceNSpace->Load(Array, "");
  }
}

void TPDFImageDecoder::LoadInlineImage(const TPDFInlineImage& Image, TPDFStructure* Arena) {
  Structure = Arena;
  IsInline = true;
  Width = Image.Width;
  Height = Image.Height;
  BitsPerComponent = Image.BitsPerComponent;
  Filter = Image.Filter;
  DecodeParms = Image.DecodeParms;
  Data = Image.Data;
  Decode = Image.Decode;
  Interpolate = Image.Interpolate;
  if (Image.ImageMask) MaskKind = 1;
  if (Image.ColorSpaceObject) {
    if (!ReadColorSpace(Image.ColorSpaceObject, ColorSpace, !Image.ImageMask)) return;
  } else if (!Image.ColorSpace.empty()) {
    // The text is parsed into objects and only names are rewritten, so the bytes of a lookup
    // table written inside it stay as they are.
    std::string Text = Image.ColorSpace;
    if (Text[0] != '/' && Text[0] != '[') Text = "/" + Text;
    TPDFStructure Local;
    if (Structure) Local.OnResolve = Structure->OnResolve;
    TPDFObject* Space = Local.ParseObject(Text);
    ExpandSpaceNames(Space, 0);
    if (!ReadColorSpace(Space, ColorSpace, !Image.ImageMask)) return;
  }
  ApplyFilters();
}

void TPDFImageDecoder::ApplyFilters() {
  if (Failed) return;
  // The dictionary's size is checked before the data are decoded: an image the engine will not
  // make costs no decoding.
  const bool Codec = Filter.find("DCT") != std::string::npos || Filter.find("JPX") != std::string::npos ||
                     Filter.find("JBIG2") != std::string::npos || Filter.find("JPEG") != std::string::npos;
  if (!Codec && !SizeAllowed(Width, Height)) return;
  if (Codec && Width > 0 && Height > 0 && !SizeAllowed(Width, Height)) return;
  {
    const bool Fax = Filter.find("CCITT") != std::string::npos || Filter.find("JBIG2") != std::string::npos;
    const bool OneBit = Fax || (MaskKind == 1 && !IsMask) || (ColorSpace == "DeviceGray" && BitsPerComponent == 1);
    const int32_t N = Components();
    // What a codec holds beside the bitmap a pixel: an OpenJPEG image's 32-bit samples; a JPEG's
    // picture as libjpeg gives it (the coefficients of a file of several scans are counted from its
    // header, whatever size the picture is decoded at).
    const int32_t CodecBytes = Filter.find("JPX") != std::string::npos ? 4 * N
                               : Filter.find("DCT") != std::string::npos || Filter.find("JPEG") != std::string::npos
                                   ? kJPEGCodecBytes
                                   : 0;
    if (!PlanReduction(OneBit, CodecBytes)) return;
    // An image decoded for anything but drawing is held whole: its bitmap (one bit or 24 bits a
    // pixel) twice, as decoded and as handed on, and what its codec holds are within the budget, or
    // it is refused before its data are decoded.
    if (!(DrawnWidth > 0) && Width > 0 && Height > 0) {
      const int64_t Bytes = HeldBytes(Width, Height, OneBit, CodecBytes, false);
      if (Bytes > platform::GraphicLimits().MaxBytes) {
        Fail(TPDFFailureKind::LimitReached,
             IntToText(int64_t(Width)) + " x " + IntToText(int64_t(Height)) + " pixels " +
                 (Bytes == INT64_MAX ? "need too many MB, above " + platform::ImageBudgetText()
                                     : platform::ImageBudgetNeedText(Bytes)));
        return;
      }
    }
    // A chain ending in a filter other than Flate hands its samples over whole, whatever is kept of them.
    const size_t Slash = Filter.rfind('/');
    const std::string Last = Slash == std::string::npos
                                 ? std::string()
                                 : Filter.substr(Slash + 1, Filter.find_first_of(" ]", Slash) - Slash - 1);
    const bool Whole = Last == "LZWDecode" || Last == "LZW" || Last == "RunLengthDecode" || Last == "RL" ||
                       Last == "ASCIIHexDecode" || Last == "AHx" || Last == "ASCII85Decode" || Last == "A85";
    const auto Bits = pdfbase::CheckedMul<int64_t>(Width, Height, N, std::max(BitsPerComponent, 1));
    if (DrawnWidth > 0 && Whole && (!Bits || *Bits / 8 > platform::GraphicLimits().MaxBytes)) {
      Fail(TPDFFailureKind::LimitReached, IntToText(int64_t(Width)) + " x " + IntToText(int64_t(Height)) +
                                              " pixels through " + Last + " decode whole past " +
                                              platform::ImageBudgetText());
      return;
    }
  }

  if (OnDecodeSamples) {
    const auto Bits = pdfbase::CheckedMul<int64_t>(std::max(Width, 0), std::max(Height, 0), Components(),
                                                   BitsPerComponent > 0 ? BitsPerComponent : 8);
    if (!OnDecodeSamples(Bits ? (*Bits + 7) / 8 : INT64_MAX)) {
      Fail(TPDFFailureKind::LimitReached, "no work left in the budget to decode " + IntToText(int64_t(Width)) + " x " +
                                              IntToText(int64_t(Height)) + " pixels");
      return;
    }
  }

  const TPDFRefResolver& Resolver = OnResolveRef;
  if (Stream && !IsInline) {
    DecodeSampleStream(*Stream, Resolver);
    return;
  }
  // An inline image: its filter chain runs through a stream made for it.
  TPDFStructure Local;
  if (Structure) Local.OnResolve = Structure->OnResolve;
  TPDFDictionary* Dict = Local.NewDictionary();
  if (!Filter.empty()) {
    TPDFObject* F = Local.ParseObject(Filter);
    if (F->IsArray()) ExpandSpaceNames(F, 1);
    if (F->IsName() || F->IsArray()) Dict->SetValue("Filter", F);
  }
  if (!DecodeParms.empty()) {
    TPDFObject* P = Local.ParseObject(DecodeParms);
    if (P->IsArray() || P->IsDictionary()) Dict->SetValue("DecodeParms", P);
  }
  TPDFStream* S = Local.NewStreamWith(Data, Dict);
  // The stream holds its own copy: the inline data's go before the decoded rows take memory.
  std::string().swap(Data);
  DecodeSampleStream(*S, Resolver);
}

void TPDFImageDecoder::KeepAsPNG() {
  if (MaskKind != 0 || IsMask || DecodeMode != 0 || !Bitmap || Bitmap->Empty()) return;
  // The renderer caches decoders for a whole page: unmasked images wait as compressed bytes, or as
  // their bitmap when kept decoded. The samples are in the bitmap now: their buffer goes before the
  // encoder takes its own (clear() would keep it for the page's life).
  std::string().swap(Data);
  if (KeepDecoded) return;
  compactable_ = true;
  if (!EncodeWhenCompacted) Compact();
}

void TPDFImageDecoder::Compact() {
  if (!compactable_ || EncodedData || !Bitmap || Bitmap->Empty()) return;
  auto Out = std::make_unique<platform::TMemoryStream>();
  TPNGWriter Writer(Bitmap.get());
  Writer.SaveToStream(*Out);
  EncodedData = std::move(Out);
  DataKind = 4;
  if (!KeepBitmap) Bitmap.reset();
}

}  // namespace engine
