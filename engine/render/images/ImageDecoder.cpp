#include "engine/render/images/ImageDecoder.h"

#include <algorithm>

#include "engine/codecs/PNG.h"
#include "engine/core/CheckedMath.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/text/Extra.h"
#include "engine/render/paint/ColorSpaces.h"

namespace engine {

namespace {

// Colour spaces nest only through Indexed bases and ICC alternates, one or two levels in real files.
constexpr int32_t kMaxColorSpaceDepth = 8;

// The inline abbreviations of colour space names, rewritten in place in a parsed colour space.
void ExpandSpaceNames(TPDFObject* Obj, int32_t Depth) {
  if (!Obj || Depth > kMaxColorSpaceDepth) return;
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
  ownColorManager_ = TPDFSimpleColorManager::Create();
  ColorManager = ownColorManager_.get();
}

TPDFImageDecoder::~TPDFImageDecoder() = default;

void TPDFImageDecoder::SetColorManager(TPDFColorManager* Manager) {
  ownColorManager_.reset();
  OwnsColorManager = false;
  ColorManager = Manager;
}

std::string TPDFImageDecoder::Where() const {
  if (Stream && Stream->HasObjectID) return "image object " + IntToText(Stream->ObjectNumber);
  return IsInline ? "inline image" : "image";
}

void TPDFImageDecoder::Fail(TImageFailure Kind, const std::string& Why) {
  if (Failed) return;  // the first cause is the one to report
  Failed = true;
  FailKind = Kind;
  FailReason = Where() + ": " + Why;
}

bool TPDFImageDecoder::SizeAllowed(int64_t W, int64_t H) {
  auto Pixels = CheckedMul<int64_t>(W, H);
  if (W <= 0 || H <= 0) {
    Fail(TImageFailure::ifDamaged, "no usable width and height");
    return false;
  }
  if (!Pixels || *Pixels > EngineLimits().MaxImagePixels) {
    Fail(TImageFailure::ifLimit, IntToText(W) + " x " + IntToText(H) + " pixels exceed the image limit");
    return false;
  }
  return true;
}

int32_t TPDFImageDecoder::Components() const {
  if (ColorSpace == "DeviceRGB" || ColorSpace == "Lab" || ColorSpace == "ICCBased") return 3;
  if (ColorSpace == "DeviceCMYK") return 4;
  if (ColorSpace == "DeviceN") return std::max(deviceNComponents_, 1);
  return 1;
}

TPDFObject* TPDFImageDecoder::ResolveRef(TPDFObject* Value) {
  for (int32_t Steps = 0; Value && Value->IsIndRef(); ++Steps) {
    if (Steps >= EngineLimits().MaxReferenceChain) return nullptr;
    Value = OnResolveRef ? OnResolveRef(Value) : static_cast<TPDFIndRef*>(Value)->Resolve();
  }
  return Value;
}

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
      Fail(TImageFailure::ifDamaged, "image dictionary value cannot be read: " + E.Message());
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
  if (!ResolveColorSpaceAt(Get("ColorSpace"), ColorSpace, 0)) return;
  BitsPerComponent = Integer(Get("BitsPerComponent"));
  TPDFObject* Mask = D->GetValue("ImageMask");
  if (Mask && Mask->IsBoolean() && static_cast<TPDFBoolean*>(Mask)->Value) {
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
  return ResolveColorSpaceAt(Value, Name, 0);
}

bool TPDFImageDecoder::ResolveColorSpaceAt(TPDFObject* Value, std::string& Name, int32_t Depth) {
  if (Depth > kMaxColorSpaceDepth) {
    Fail(TImageFailure::ifDamaged, "colour space nests too deep");
    return false;
  }
  Value = ResolveRef(Value);
  if (!Value) return true;
  if (Value->IsName()) {
    Name = static_cast<TPDFName*>(Value)->Text;
    return true;
  }
  if (!Value->IsArray()) return true;
  auto* Array = static_cast<TPDFArray*>(Value);
  if (Array->GetCount() < 1) return true;
  TPDFObject* FamilyObj = ResolveRef(Array->GetItem(0));
  if (!FamilyObj || !FamilyObj->IsName()) return true;
  const std::string Family = static_cast<TPDFName*>(FamilyObj)->Text;
  auto Item = [&](int32_t I) { return I < Array->GetCount() ? Array->GetItem(I) : nullptr; };

  if (Family == "DeviceGray" || Family == "CalGray") {
    Name = "DeviceGray";
  } else if (Family == "DeviceRGB" || Family == "CalRGB") {
    Name = "DeviceRGB";
  } else if (Family == "DeviceCMYK") {
    Name = "DeviceCMYK";
  } else if (Family == "Indexed") {
    if (Depth > 0) {
      // An Indexed base is itself Indexed only when the space names itself (directly or through a
      // reference): no table could ever end.
      Fail(TImageFailure::ifDamaged, "Indexed colour space whose base is Indexed");
      return false;
    }
    Name = "Indexed";
    std::string Base;
    if (!ResolveColorSpaceAt(Item(1), Base, Depth + 1)) return false;
    BaseColorSpace = Base;
    TPDFObject* High = ResolveRef(Item(2));
    HiVal = High && High->IsNumeric() ? static_cast<TPDFNumeric*>(High)->GetInteger() : -1;
    TPDFObject* Table = Item(3);
    TPDFIndRef* Ref = Table && Table->IsIndRef() ? static_cast<TPDFIndRef*>(Table) : nullptr;
    Table = ResolveRef(Table);
    if (Table && Table->IsString()) {
      Lookup = static_cast<TPDFString*>(Table)->Value;
    } else if (Table && Table->IsStream()) {
      if (Ref && OnBeforeStreamLoad) OnBeforeStreamLoad(Table, Ref);
      // A table holds 256 entries of at most 32 components: anything longer is not read.
      TPDFDecodeResult R = static_cast<TPDFStream*>(Table)->Decode(nullptr, 256 * 32);
      Lookup = std::move(R.Data);
      if (Ref && OnAfterStreamLoad) OnAfterStreamLoad(Table, Ref);
    }
  } else if (Family == "ICCBased") {
    if (Array->GetCount() < 2) return true;
    TPDFObject* Profile = ResolveRef(Item(1));
    if (!Profile || !Profile->IsStream()) return true;
    auto* S = static_cast<TPDFStream*>(Profile);
    if (S->ObjectNumber != ICCCacheObject || ICCCacheObject == 0) {
      TPDFDecodeResult R = S->Decode();
      ICCProfile = R.Status == TPDFDecodeStatus::dsComplete ? std::move(R.Data) : std::string();
      ICCCacheProfile = ICCProfile;
      ICCCacheObject = S->ObjectNumber;
    } else {
      ICCProfile = ICCCacheProfile;
    }
    TPDFDictionary* D = S->Dict;
    TPDFObject* Alternate = D ? ResolveRef(D->GetValue("Alternate")) : nullptr;
    std::string AltName;
    if (Alternate && !ResolveColorSpaceAt(Alternate, AltName, Depth + 1)) return false;
    if (AltName == "DeviceGray" || AltName == "DeviceRGB" || AltName == "DeviceCMYK") {
      Name = AltName;
    } else {
      TPDFObject* N = D ? ResolveRef(D->GetValue("N")) : nullptr;
      const int32_t Count = N && N->IsNumeric() ? static_cast<TPDFNumeric*>(N)->GetInteger() : 0;
      if (Count == 1) Name = "DeviceGray";
      if (Count == 3) Name = "DeviceRGB";
      if (Count == 4) Name = "DeviceCMYK";
    }
  } else if (Family == "Lab" || Family == "Separation" || Family == "DeviceN") {
    Name = Family;
    LoadSpace(Family, Array);
    if (Family != "Lab") {
      std::string Alt;
      if (!ResolveColorSpaceAt(Item(2), Alt, Depth + 1)) return false;
      alternateSpace_ = Alt;
    }
    if (Family == "DeviceN") {
      TPDFObject* Names = ResolveRef(Item(1));
      deviceNComponents_ = Names && Names->IsArray() ? static_cast<TPDFArray*>(Names)->GetCount() : 0;
    }
  }
  return true;
}

void TPDFImageDecoder::LoadSpace(const std::string& Family, TPDFArray* Array) {
  TPDFRefResolver Resolver;
  if (OnResolveRef) Resolver = [this](TPDFIndRef* Ref) { return OnResolveRef(Ref); };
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
  if (Image.ImageMask) MaskKind = 1;
  if (Image.ColorSpaceObject) {
    if (!ResolveColorSpaceAt(Image.ColorSpaceObject, ColorSpace, 0)) return;
  } else if (!Image.ColorSpace.empty()) {
    // The text is parsed into objects and only names are rewritten, so the bytes of a lookup
    // table written inside it stay as they are.
    std::string Text = Image.ColorSpace;
    if (Text[0] != '/' && Text[0] != '[') Text = "/" + Text;
    TPDFStructure Local;
    if (Structure) Local.OnResolve = Structure->OnResolve;
    TPDFObject* Space = Local.ParseObject(Text);
    ExpandSpaceNames(Space, 0);
    if (!ResolveColorSpaceAt(Space, ColorSpace, 0)) return;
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

  TPDFRefResolver Resolver;
  if (OnResolveRef) Resolver = [this](TPDFIndRef* Ref) { return OnResolveRef(Ref); };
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
  if (MaskKind != 0 || IsMask || DecodeMode == 1 || !Bitmap || Bitmap->Empty()) return;
  // The renderer caches decoders for a whole page: unmasked images wait as compressed bytes. The
  // samples are in the bitmap now: their buffer goes before the encoder takes its own (clear() would
  // keep it for the page's life).
  std::string().swap(Data);
  auto Out = std::make_unique<platform::TMemoryStream>();
  TPNGWriter Writer(Bitmap.get());
  Writer.SaveToStream(*Out);
  EncodedData = std::move(Out);
  DataKind = 4;
  if (!KeepBitmap) Bitmap.reset();
}

}  // namespace engine
