// The renderer's image operators: image XObjects (decoded once per object and kept for the life of
// the renderer) and inline images, each decoded by the image decoder and drawn on the device.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/render/content/state/ContentFrame.h"
#include "engine/render/content/state/RenderView.h"
#include "engine/render/images/ImageDecoder.h"
#include "engine/render/images/InlineImage.h"

namespace engine {

namespace {

constexpr size_t kMaxCachedImages = 100;
constexpr int64_t kMaxCachedImageBytes = 100000000;
// Unmasked pictures wait as their bitmaps while these stay under this, else as PNG: a picture drawn
// once on a page is then never encoded, and a page of many pictures still holds them compressed.
constexpr int64_t kMaxWaitingBitmapBytes = 32 << 20;
// Bytes of a waiting bitmap encoded as PNG for one unit of the page's work: the encoder takes a few
// nanoseconds a byte of a flat picture and tens of a photograph's.
constexpr int64_t kBitmapBytesPerEncodingWork = 8;
// A stencil filled with a pattern is made a path only up to these sizes.
constexpr int64_t kMaxStencilPathPixels = 16000000;
constexpr size_t kMaxStencilRuns = 200000;

// A stencil filled with a pattern becomes a path of the runs of its painted samples, filled as f
// fills, so that every back end paints the pattern through it. False for a stencil too large for
// such a path: it is then drawn in the fill colour as before.
bool FillStencilWithPattern(TPDFContentFrame& Frame, const TPDFImageDecoder& Decoder) {
  const platform::TBitmap* B = Decoder.Bitmap.get();
  TPDFGenericCanvas* canvas = Frame.FrameCanvas();
  if (B == nullptr || B->Empty() || canvas == nullptr || Frame.FramePathOpen()) return false;
  const int32_t W = B->Width(), H = B->Height();
  if (int64_t(W) * H > kMaxStencilPathPixels) return false;
  // Runs per row: [first, end) of painted samples (black in the decoded bitmap).
  std::vector<std::array<int32_t, 3>> runs;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W;) {
      if (B->GetPixel(x, y) != 0) {
        ++x;
        continue;
      }
      const int32_t first = x;
      while (x < W && B->GetPixel(x, y) == 0) ++x;
      if (runs.size() >= kMaxStencilRuns) return false;
      runs.push_back({y, first, x});
    }
  canvas->NewPath();
  Frame.FramePathOpen() = true;
  // Sample (u, v) covers [u / W, (u + 1) / W] x [1 - (v + 1) / H, 1 - v / H] of the unit square;
  // every run is wound the same way, so the nonzero rule joins neighbours without seams.
  for (const auto& [y, first, end] : runs) {
    const double x0 = double(first) / W, x1 = double(end) / W;
    const double y0 = 1 - double(y + 1) / H, y1 = 1 - double(y) / H;
    const TPDFPoint p0 = Frame.FramePoint(x0, y0), p1 = Frame.FramePoint(x1, y0);
    const TPDFPoint p2 = Frame.FramePoint(x1, y1), p3 = Frame.FramePoint(x0, y1);
    canvas->MoveTo(p0.x, p0.y);
    canvas->LineTo(p1.x, p1.y);
    canvas->LineTo(p2.x, p2.y);
    canvas->LineTo(p3.x, p3.y);
    canvas->ClosePath();
  }
  Frame.FrameFill();
  return true;
}

// Whether Matrix maps the unit square to no area: a scale of 0 along one side, or numbers past the
// double range from a damaged cm. Such an image paints no pixel on any back end, and its decode
// (and a mask merged at full size, with no drawn size to hold it to) would be work for nothing.
bool CoversNoArea(const TPDFMatrix& M) {
  for (const double V : {M.a, M.b, M.c, M.d, M.e, M.f})
    if (!std::isfinite(V)) return true;
  return M.a * M.d - M.b * M.c == 0;
}

}  // namespace

void TPDFRenderView::TrimImageCache() {
  int64_t Waiting = 0;
  for (const TPDFImageCacheEntry& E : ImageCache)
    if (E.Decoder->WaitsUncompacted()) Waiting += E.Decoder->GetDataSize();
  if (Waiting > kMaxWaitingBitmapBytes) {
    // Encoding counts in the page's work like decoding: on a page of many large pictures each one
    // drawn is encoded as the next is decoded, which costs more than its samples' decode.
    SpendWork(Waiting / kBitmapBytesPerEncodingWork);
    for (TPDFImageCacheEntry& E : ImageCache) E.Decoder->Compact();
  }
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
  // The native renderer takes pixel arrays, not encoded pictures.
  if (IsMatrixDevice()) Decoder.DecodeMode = 2;
  Decoder.KeepBitmap = OutputKind == 3;
  Decoder.KeepDecoded = Settings.KeepDecodedImages;
  Decoder.EncodeWhenCompacted = true;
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
  // Decoding costs the bytes of samples a filter or codec hands over and their conversion into
  // pixels, a hundredth of a microsecond or more each (more again where a back end copies the picture
  // into its own surface): charged before they are decoded, so that a page of many large pictures
  // stops at its budget rather than decoding each.
  Decoder.OnDecodeSamples = [this, &Decoder](int64_t SampleBytes) {
    return AffordWork(SampleBytes / kSampleBytesPerPageWork, Decoder.Stream);
  };
  Decoder.ICCCacheProfile = ImageCacheKey;
  Decoder.ICCCacheObject = ImageCacheIndex;
  // The unit square's sides on the device: what a drawn image must keep of its resolution.
  if (OutputKind != 3 && OutputKind != 5 && OutputKind != 6 && !IsMatrixDevice()) {
    Decoder.DrawnWidth = std::hypot(Matrix.a, Matrix.b);
    Decoder.DrawnHeight = std::hypot(Matrix.c, Matrix.d);
  }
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

void TPDFRenderView::WriteEPSImage(TPDFImageDecoder& Decoder, const TPDFGraphicsState& State, const std::string& Name) {
  TPDFEPSExport* eps = EPSWriter();
  if (eps == nullptr || !Decoder.Bitmap || Decoder.Bitmap->Empty()) return;
  if (Decoder.MaskKind == 1 || Decoder.IsMask) {
    eps->SetColorText(State.FillColorPS);
    eps->WriteImageMask(*Decoder.Bitmap, Name);
    return;
  }
  eps->WriteImage(*Decoder.Bitmap,
                  Decoder.MaskBitmap && !Decoder.MaskBitmap->Empty() ? Decoder.MaskBitmap.get() : nullptr, Name);
}

void TPDFRenderView::ListImage(TPDFImageDecoder& Decoder, TPDFIndRef* Reference) {
  if (ImageList == nullptr) return;
  TPDFImageListItem item;
  item.Kind = Decoder.DataKind == 1 || Decoder.DataKind == 3 ? Decoder.DataKind : 2;
  item.Width = Decoder.Width;
  item.Height = Decoder.Height;
  const std::string& space = Decoder.ColorSpace;
  const int32_t bits = Decoder.BitsPerComponent;
  bool bitmap = false;
  if ((space.empty() && bits == 1) || space == "DeviceGray") {
    item.ColorModel = 1;
    item.BitsPerPixel = bits;
  } else if (space == "DeviceRGB") {
    item.ColorModel = 2;
    item.BitsPerPixel = 3 * bits;
  } else if (space == "DeviceCMYK") {
    item.ColorModel = 3;
    item.BitsPerPixel = 4 * bits;
  } else if (!space.empty()) {
    // Other spaces are listed as the colours they draw.
    item.ColorModel = 2;
    item.BitsPerPixel = 3 * bits;
    item.Kind = 2;
    bitmap = true;
  }
  if (bitmap)
    Decoder.GetBitmapData(item.Data);
  else
    Decoder.GetData(item.Data);
  item.Corners = {TransformPoint({0, 1}), TransformPoint({1, 1}), TransformPoint({0, 0}), TransformPoint({1, 0})};
  item.Reference = Reference;
  ImageList->Add(item);
}

void TPDFRenderView::DrawDecodedImage(TPDFVantrel* ADevice, TPDFImageDecoder& Decoder, const TPDFGraphicsState& State,
                                      TPDFContentFrame* Frame, TPDFIndRef* Reference) {
  if (OutputKind == 6) return ListImage(Decoder, Reference);
  // Drawing reads every sample once at least, and what an output makes of a picture to draw it (a
  // surface of its own converted from the decoded pixels, a data stream written) costs as decoding
  // does: a picture drawn many times where each draw makes it anew stops at the budget.
  const int64_t readWork = 1 + int64_t(Decoder.Width) * std::max(Decoder.Height, 0) / 256;
  if (OutputKind == 3) {
    TPDFEPSExport* eps = EPSWriter();
    const int64_t made = eps != nullptr ? eps->PictureBytesMade : 0;
    WriteEPSImage(Decoder, State,
                  Reference != nullptr ? "Im" + std::to_string(Reference->RefNumber) + "." +
                                             std::to_string(Reference->RefGeneration) + ".R"
                                       : "Inline" + std::to_string(++epsImages_));
    SpendWork(readWork + (eps != nullptr ? eps->PictureBytesMade - made : 0) / kSampleBytesPerPageWork);
    return;
  }
  // EPS, the text funnel and image lists take no pixels from here.
  if (ADevice == nullptr || OutputKind == 3 || OutputKind == 5 || OutputKind == 6) return;
  bool patternStencil = false;
  if (Frame != nullptr && State.FillPattern != nullptr && Decoder.MaskKind == 1 && !Decoder.Failed) {
    if (IsMatrixDevice()) {
      // The native renderer paints the pattern through the stencil as a clip.
      Frame->FrameApplyFillState();
      patternStencil = true;
    } else if (FillStencilWithPattern(*Frame, Decoder)) {
      return;
    }
  }
  if (OutputKind == 14) {
    // Printing with flattening: an image the printer cannot lay down opaque is left to the raster,
    // over the box of its four corners.
    const TPDFPoint c[4] = {TransformPoint({0, 0}), TransformPoint({1, 0}), TransformPoint({0, 1}),
                            TransformPoint({1, 1})};
    double x1 = c[0].x, y1 = c[0].y, x2 = c[0].x, y2 = c[0].y;
    for (const TPDFPoint& p : c)
      x1 = std::min(x1, p.x), y1 = std::min(y1, p.y), x2 = std::max(x2, p.x), y2 = std::max(y2, p.y);
    if (TransparentRegions.IsRegionCovered(x1, y1, x2, y2)) return;
    if (State.FillAlpha < 1 || State.BlendMode != 0 || State.SoftMaskActive || Decoder.MaskKind == 1) {
      TransparentRegions.AddTransparentRegion(x1, y1, x2, y2);
      return;
    }
  }
  // A picture under a mask is merged with it, encoded and decoded again at the size they meet at
  // (each a few hundredths of a microsecond a pixel).
  SpendWork(readWork);
  int32_t MeetW = 0, MeetH = 0;
  Decoder.MaskMeetingSize(MeetW, MeetH);
  if (MeetW > 0 && !AffordWork(int64_t(MeetW) * MeetH / 8, Decoder.Stream)) return;
  ADevice->SetMatrix(Matrix);
  // Images, inline images and stencils are painted with the constant fill opacity on every back end
  // that has one; the library back ends take the blend mode as well.
  ADevice->SetFillAlpha(State.FillAlpha);
  if (OutputKind == 10 || OutputKind == 11 || IsMatrixDevice()) ADevice->SetBlendMode(State.BlendMode);
  Decoder.FillThroughPattern = patternStencil;
  const int64_t made = ADevice->PictureBytesMade;
  const bool drawn = Decoder.DrawToCanvas(*ADevice, Matrix, State.FillColor);
  Decoder.FillThroughPattern = false;
  SpendWork((ADevice->PictureBytesMade - made) / kSampleBytesPerPageWork);
  if (!drawn) ReportImageFailure(Decoder);
}

void TPDFRenderView::DrawImageXObject(TPDFVantrel* ADevice, TPDFStream* Image, TPDFObject* Reference,
                                      const TPDFGraphicsState& State, TPDFContentFrame* Frame) {
  if (Image == nullptr || OutputKind == 5) return;
  // Image lists and EPS take the image whatever it covers; devices would paint nothing.
  if (OutputKind != 3 && OutputKind != 6 && CoversNoArea(Matrix)) return;
  TPDFIndRef* Ref = Reference != nullptr && Reference->IsIndRef() ? Reference->AsIndRef() : nullptr;
  const int64_t Key = Ref ? (int64_t(Ref->RefNumber) << 32) + uint32_t(Ref->RefGeneration) : 0;
  if (Ref)
    for (auto E = ImageCache.begin(); E != ImageCache.end(); ++E) {
      if (E->Key != Key) continue;
      // An image decoded with fewer samples than this draw shows is decoded again.
      const TPDFImageDecoder& D = *E->Decoder;
      const auto Kept = [](int32_t Samples, int32_t Step) { return (int64_t(Samples) + Step - 1) / std::max(Step, 1); };
      if ((D.StepX > 1 && double(Kept(D.Width, D.StepX)) < std::ceil(std::hypot(Matrix.a, Matrix.b))) ||
          (D.StepY > 1 && double(Kept(D.Height, D.StepY)) < std::ceil(std::hypot(Matrix.c, Matrix.d)))) {
        ImageCache.erase(E);
        break;
      }
      return DrawDecodedImage(ADevice, *E->Decoder, State, Frame, Ref);
    }

  auto Decoder = std::make_unique<TPDFImageDecoder>();
  PrepareDecoder(*Decoder);
  // A cached image is drawn again: its pixels are named, so that a back end converts them once.
  if (Ref) Decoder->Identity = ++imageIdentities_ * TPDFImageDecoder::kIdentityStep;
  if (Ref && OnBeforeDecode) OnBeforeDecode(Image, Ref);
  Decoder->LoadFromObject(Image);
  if (Ref && OnAfterDecode) OnAfterDecode(Image, Ref);
  if (Decoder->ICCCacheProfile != ImageCacheKey) {
    ImageCacheKey = Decoder->ICCCacheProfile;
    ImageCacheIndex = Decoder->ICCCacheObject;
  }
  // An image refused for the page's work has been reported with the rest of the page.
  if (Decoder->Failed) return WorkSpent() ? void() : ReportImageFailure(*Decoder);
  ReportImageDamage(*Decoder);
  if (!Ref) return DrawDecodedImage(ADevice, *Decoder, State, Frame);
  TrimImageCache();
  ImageCacheSize += Decoder->GetDataSize();
  ImageCache.push_back({Key, Ref, std::move(Decoder)});
  DrawDecodedImage(ADevice, *ImageCache.back().Decoder, State, Frame, Ref);
}

void TPDFRenderView::DrawInlineImage(TPDFVantrel* ADevice, const TPDFInlineImage& Image, const TPDFGraphicsState& State,
                                     TPDFContentFrame* Frame) {
  if (OutputKind == 5 || (OutputKind != 3 && OutputKind != 6 && CoversNoArea(Matrix))) return;
  TPDFImageDecoder Decoder;
  PrepareDecoder(Decoder);
  Decoder.OnBeforeStreamLoad = nullptr;
  Decoder.OnAfterStreamLoad = nullptr;
  Decoder.LoadInlineImage(Image, CurrentOwner);
  if (Decoder.Failed) return WorkSpent() ? void() : ReportImageFailure(Decoder);
  ReportImageDamage(Decoder);
  DrawDecodedImage(ADevice, Decoder, State, Frame);
}

}  // namespace engine
