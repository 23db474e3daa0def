// The renderer's image operators: image XObjects (decoded once per object and kept for the life of
// the renderer) and inline images, each decoded by the image decoder and drawn on the device.
#include <memory>

#include "engine/render/content/RenderView.h"
#include "engine/render/images/ImageDecoder.h"
#include "engine/render/images/InlineImage.h"

namespace engine {

namespace {

constexpr size_t kMaxCachedImages = 100;
constexpr int64_t kMaxCachedImageBytes = 100000000;

}  // namespace

void TPDFRenderView::TrimImageCache() {
  int64_t Size = 0;
  for (const TPDFImageCacheEntry& E : ImageCache) Size += E.Decoder->GetDataSize();
  ImageCacheSize = Size;
  // All or nothing: a page that shows many images costs at most the bound and a new decode of each.
  if (Size > kMaxCachedImageBytes || ImageCache.size() > kMaxCachedImages) {
    ImageCache.clear();
    ImageCacheSize = 0;
  }
}

void TPDFRenderView::PrepareDecoder(TPDFImageDecoder& Decoder) {
  if (OutputKind == 6) {
    Decoder.DecodeMode = 1;
    Decoder.ForImageList = true;
  }
  Decoder.KeepBitmap = OutputKind == 3;
  Decoder.SetColorManager(ColorManager.get());
  Decoder.OnResolveRef = [this](TPDFIndRef* Ref) { return ResolveObject(Ref); };
  if (OnBeforeDecode)
    Decoder.OnBeforeStreamLoad = [this](TPDFObject* S, TPDFIndRef* Ref) {
      if (S && S->IsStream()) OnBeforeDecode(S->AsStream(), Ref);
    };
  if (OnAfterDecode)
    Decoder.OnAfterStreamLoad = [this](TPDFObject* S, TPDFIndRef* Ref) {
      if (S && S->IsStream()) OnAfterDecode(S->AsStream(), Ref);
    };
  Decoder.ICCCacheProfile = ImageCacheKey;
  Decoder.ICCCacheObject = ImageCacheIndex;
}

void TPDFRenderView::ReportImageFailure(const TPDFImageDecoder& Decoder) {
  ImageFailure = Decoder.FailReason;
  // The decoder knows why: the page's error says it, not only that an image failed.
  ReportError(Decoder.FailReason.empty() ? std::string("Error rendering image")
                                         : "Error rendering image: " + Decoder.FailReason);
  // A decoded image whose drawing failed has no failure kind of its own: its data did not draw.
  RecordFailure(Decoder.Failed ? Decoder.FailKind : TPDFFailureKind::DamagedInput, Decoder.Stream, Decoder.FailReason);
}

void TPDFRenderView::ReportImageDamage(const TPDFImageDecoder& Decoder) {
  if (Decoder.Damaged) RecordFailure(TPDFFailureKind::DamagedInput, Decoder.Stream, Decoder.DamageReason);
}

void TPDFRenderView::DrawDecodedImage(TPDFVantrel* ADevice, TPDFImageDecoder& Decoder, const TPDFGraphicsState& State) {
  // EPS, the text funnel and image lists take no pixels from here.
  if (ADevice == nullptr || OutputKind == 3 || OutputKind == 5 || OutputKind == 6) return;
  ADevice->SetMatrix(Matrix);
  // Images, inline images and stencils are painted with the constant fill opacity on every back end
  // that has one; the library back ends take the blend mode as well.
  ADevice->SetFillAlpha(State.FillAlpha);
  if (OutputKind == 10 || OutputKind == 11 || IsMatrixDevice()) ADevice->SetBlendMode(State.BlendMode);
  if (!Decoder.DrawToCanvas(*ADevice, Matrix, State.FillColor)) ReportImageFailure(Decoder);
}

void TPDFRenderView::DrawImageXObject(TPDFVantrel* ADevice, TPDFStream* Image, TPDFObject* Reference,
                                      const TPDFGraphicsState& State) {
  if (Image == nullptr || OutputKind == 5) return;
  TPDFIndRef* Ref = Reference != nullptr && Reference->IsIndRef() ? Reference->AsIndRef() : nullptr;
  const int64_t Key = Ref ? (int64_t(Ref->RefNumber) << 32) + uint32_t(Ref->RefGeneration) : 0;
  if (Ref)
    for (TPDFImageCacheEntry& E : ImageCache)
      if (E.Key == Key) return DrawDecodedImage(ADevice, *E.Decoder, State);

  auto Decoder = std::make_unique<TPDFImageDecoder>();
  PrepareDecoder(*Decoder);
  if (Ref && OnBeforeDecode) OnBeforeDecode(Image, Ref);
  Decoder->LoadFromObject(Image);
  if (Ref && OnAfterDecode) OnAfterDecode(Image, Ref);
  if (Decoder->ICCCacheProfile != ImageCacheKey) {
    ImageCacheKey = Decoder->ICCCacheProfile;
    ImageCacheIndex = Decoder->ICCCacheObject;
  }
  if (Decoder->Failed) return ReportImageFailure(*Decoder);
  ReportImageDamage(*Decoder);
  if (!Ref) return DrawDecodedImage(ADevice, *Decoder, State);
  TrimImageCache();
  ImageCacheSize += Decoder->GetDataSize();
  ImageCache.push_back({Key, Ref, std::move(Decoder)});
  DrawDecodedImage(ADevice, *ImageCache.back().Decoder, State);
}

void TPDFRenderView::DrawInlineImage(TPDFVantrel* ADevice, const TPDFInlineImage& Image,
                                     const TPDFGraphicsState& State) {
  if (OutputKind == 5) return;
  TPDFImageDecoder Decoder;
  PrepareDecoder(Decoder);
  Decoder.OnBeforeStreamLoad = nullptr;
  Decoder.OnAfterStreamLoad = nullptr;
  Decoder.LoadInlineImage(Image, CurrentOwner);
  if (Decoder.Failed) return ReportImageFailure(Decoder);
  ReportImageDamage(Decoder);
  DrawDecodedImage(ADevice, Decoder, State);
}

}  // namespace engine
