// The image-coding half of the GDI+ flat API stand-in: start-up and shutdown, images loaded from
// streams and files (BMP, PNG, JPEG, GIF and every page of a TIFF), their frames and resolution, and
// saving through encoders found by MIME type with their documented parameters (JPEG quality, TIFF
// compression including CCITT Group 4 at colour depth 1, multi-frame TIFF). Statuses are those GDI+
// documents. Backed by libpng, libjpeg and libtiff; BMP through the platform bitmap, GIF our own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

struct _cairo_surface;

namespace platform::gdiplus {

enum GpStatus : int32_t {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
  bool operator==(const GUID& O) const = default;
};
using CLSID = GUID;

// Encoder parameter categories and values, as GDI+ numbers them.
extern const GUID EncoderCompression;
extern const GUID EncoderColorDepth;
extern const GUID EncoderQuality;
extern const GUID EncoderSaveFlag;
extern const GUID FrameDimensionPage;
enum EncoderValue : uint32_t {
  EncoderValueCompressionLZW = 2,
  EncoderValueCompressionCCITT3 = 3,
  EncoderValueCompressionCCITT4 = 4,
  EncoderValueCompressionRle = 5,
  EncoderValueCompressionNone = 6,
  EncoderValueMultiFrame = 18,
  EncoderValueLastFrame = 19,
  EncoderValueFlush = 20,
  EncoderValueFrameDimensionPage = 23,
};
enum EncoderParameterValueType : uint32_t { EncoderParameterValueTypeLong = 4 };

struct EncoderParameter {
  GUID Guid;
  uint32_t NumberOfValues = 0;
  uint32_t Type = 0;
  const void* Value = nullptr;
};
// A count and that many parameters; callers build it with MakeEncoderParameters.
struct EncoderParameters {
  uint32_t Count = 0;
  EncoderParameter Parameter[1];
};

// Parameters of one 32-bit value each, kept alive by the returned object.
class TEncoderParameterList {
 public:
  void Add(const GUID& Category, uint32_t Value);
  const EncoderParameters* Get();

 private:
  std::vector<uint32_t> values_;
  std::vector<GUID> guids_;
  std::vector<uint8_t> block_;
};

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const char16_t* CodecName = nullptr;
  const char16_t* DllName = nullptr;
  const char16_t* FormatDescription = nullptr;
  const char16_t* FilenameExtension = nullptr;
  const char16_t* MimeType = nullptr;
  uint32_t Flags = 0;
  uint32_t Version = 1;
  uint32_t SigCount = 0;
  uint32_t SigSize = 0;
  const uint8_t* SigPattern = nullptr;
  const uint8_t* SigMask = nullptr;
};

struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  bool SuppressBackgroundThread = false;
  bool SuppressExternalCodecs = false;
};
// With SuppressBackgroundThread the caller runs the hook itself and unhooks with its token.
using NotificationHookProc = int32_t (*)(uintptr_t* Token);
using NotificationUnhookProc = void (*)(uintptr_t Token);
struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook = nullptr;
  NotificationUnhookProc NotificationUnhook = nullptr;
};

// A frame's pixels lent to texture brushes as a cairo surface over them, so that a brush costs no
// copy of its image (DrawingImages.cpp). A copied frame has pixels of its own and lends nothing yet.
struct TLentPixels {
  std::shared_ptr<_cairo_surface> Surface;
  TLentPixels() = default;
  TLentPixels(const TLentPixels&) noexcept {}
  TLentPixels& operator=(const TLentPixels&) noexcept { return *this; }
  TLentPixels(TLentPixels&&) noexcept = default;
  TLentPixels& operator=(TLentPixels&&) noexcept = default;
};

// An image: one or more frames (TIFF pages) of which one is active, with its resolution.
class GpImage {
 public:
  GpImage() = default;
  GpImage(const GpImage&) = delete;
  GpImage& operator=(const GpImage&) = delete;
  // Brushes still drawing from a frame's pixels take those pixels over.
  ~GpImage();
  struct TFrame {
    TBitmap Bitmap;
    float DpiX = 96, DpiY = 96;
    bool Decoded = true;  // TIFF pages are decoded when first selected
    // 32-bit pixels held premultiplied by their alpha (PixelFormat32bppPARGB), as cairo draws them.
    bool Premultiplied = false;
    // An image without alpha held in 32 bits, alpha 255 throughout: cairo draws those pixels as they
    // are, with no copy. Everything else sees it as the 24-bit image it is (Pixels).
    bool Opaque = false;
    // The pixels as the image's own format has them (a copy).
    TBitmap Pixels() const;
    TLentPixels Lent;
    // The rows of a bitmap made over the caller's memory (GdipCreateBitmapFromScan0), which GDI+
    // reads where they are for as long as the bitmap lives: drawn from there, and copied into Bitmap
    // before anything else reads or changes the pixels (ActiveFrame). First is nil for every other
    // frame.
    struct TCallerRows {
      const uint8_t* First = nullptr;
      int64_t Stride = 0;  // negative for rows stored bottom-up
      int32_t Width = 0, Height = 0;
      TPixelFormat Format = TPixelFormat::pf24bit;  // 24 bits, or 32 with alpha
    } Caller;
    int32_t Width() const { return Caller.First ? Caller.Width : Bitmap.Width(); }
    int32_t Height() const { return Caller.First ? Caller.Height : Bitmap.Height(); }
  };
  std::string Source;  // the file of an image whose pages decode on demand
  std::vector<TFrame> Frames;
  uint32_t Active = 0;
  GUID RawFormat;
  // A multi-frame save in progress.
  TStream* SaveTarget = nullptr;
  std::vector<TFrame> SavedFrames;
  std::vector<std::pair<GUID, uint32_t>> SaveParams;
};
using GpBitmap = GpImage;

GpStatus GdiplusStartup(uintptr_t* Token, const GdiplusStartupInput* Input, GdiplusStartupOutput* Output);
void GdiplusShutdown(uintptr_t Token);

GpStatus GdipGetImageEncodersSize(uint32_t* NumEncoders, uint32_t* Size);
GpStatus GdipGetImageEncoders(uint32_t NumEncoders, uint32_t Size, ImageCodecInfo* Encoders);
GpStatus GdipGetImageDecodersSize(uint32_t* NumDecoders, uint32_t* Size);
GpStatus GdipGetImageDecoders(uint32_t NumDecoders, uint32_t Size, ImageCodecInfo* Decoders);

// Loads from the stream's current position.
GpStatus GdipLoadImageFromStream(TStream* Stream, GpImage** Image);
GpStatus GdipLoadImageFromFile(const char16_t* FileName, GpImage** Image);
GpStatus GdipCreateBitmapFromTBitmap(const TBitmap* Source, GpBitmap** Bitmap);
GpStatus GdipDisposeImage(GpImage* Image);
GpStatus GdipGetImageWidth(GpImage* Image, uint32_t* Width);
GpStatus GdipGetImageHeight(GpImage* Image, uint32_t* Height);
GpStatus GdipGetImageHorizontalResolution(GpImage* Image, float* Resolution);
GpStatus GdipGetImageVerticalResolution(GpImage* Image, float* Resolution);
GpStatus GdipBitmapSetResolution(GpBitmap* Bitmap, float DpiX, float DpiY);
GpStatus GdipGetImageRawFormat(GpImage* Image, GUID* Format);
GpStatus GdipImageGetFrameCount(GpImage* Image, const GUID* DimensionID, uint32_t* Count);
GpStatus GdipImageSelectActiveFrame(GpImage* Image, const GUID* DimensionID, uint32_t FrameIndex);
// The active frame as a platform bitmap (a copy).
GpStatus GdipGetImageTBitmap(GpImage* Image, TBitmap* Out);

GpStatus GdipSaveImageToStream(GpImage* Image, TStream* Stream, const CLSID* Encoder, const EncoderParameters* Params);
GpStatus GdipSaveImageToFile(GpImage* Image, const char16_t* FileName, const CLSID* Encoder,
                             const EncoderParameters* Params);
// Adds the image's own next frame (or flushes) to a multi-frame save begun with EncoderValueMultiFrame.
GpStatus GdipSaveAdd(GpImage* Image, const EncoderParameters* Params);
GpStatus GdipSaveAddImage(GpImage* Image, GpImage* NewImage, const EncoderParameters* Params);

}  // namespace platform::gdiplus
