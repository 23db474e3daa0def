// The decoder of one PDF image (an image XObject or an inline image) into the bitmap the output
// device draws: the image dictionary with its Mask and SMask, the colour space, the filter chain up
// to the image codec, and the conversion of samples or codec output into pixels.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/codecs/ImageTransform.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/objects/Matrix.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "engine/render/images/InlineImage.h"
#include "pdfbase/color/ColorManagement.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

class TPDFVantrel;
class TPDFLabColorSpace;
class TPDFSeparationColorSpace;
class TPDFDeviceNColorSpace;

// Called around the reading of a stream that was given by reference.
using TPDFStreamLoadEvent = std::function<void(TPDFObject* Stream, TPDFIndRef* Ref)>;

class TPDFImageDecoder {
 public:
  TPDFImageDecoder();
  ~TPDFImageDecoder();
  TPDFImageDecoder(const TPDFImageDecoder&) = delete;
  TPDFImageDecoder& operator=(const TPDFImageDecoder&) = delete;

  TPDFStream* Stream = nullptr;        // not owned; nil for inline images
  TPDFStructure* Structure = nullptr;  // not owned; may be nil
  int32_t Width = 0;
  int32_t Height = 0;
  // The painting family of the colour-space reader: "DeviceGray", "DeviceRGB", "DeviceCMYK",
  // "Indexed", "Lab", "Separation", "DeviceN"; empty without a space.
  std::string ColorSpace;
  std::unique_ptr<platform::TBitmap> Bitmap;  // 24-bit blue, green, red, or 1-bit for 1-bit grey and stencils
  std::string Filter;
  int32_t BitsPerComponent = 0;
  std::string BaseColorSpace;
  std::string Lookup;
  int32_t HiVal = 0;  // an Indexed space's highest index, 0..255
  std::string Data;
  std::string DecodeParms;
  std::string Decode;  // the Decode array as PDF text, or empty; "[ 0 1 ... ]" once it was applied
  TGDIPlusSettings Settings;
  bool HasImage = false;
  // The Mask or SMask image, or the alpha plane of a colour key: white opaque, black transparent.
  std::unique_ptr<platform::TBitmap> MaskBitmap;
  std::string MaskDecode;
  std::vector<double> ColorKey;
  TPDFRefResolver OnResolveRef;
  TPDFStreamLoadEvent OnBeforeStreamLoad;
  TPDFStreamLoadEvent OnAfterStreamLoad;
  // Asked with the bytes of samples an image is about to decode (width x height x components x bits,
  // a mask's included), after its size was planned and before its data are read: false when the
  // caller's work budget has no room for them, and the image then fails as past a limit undecoded.
  std::function<bool(int64_t SampleBytes)> OnDecodeSamples;
  bool OwnsColorManager = true;
  pdfbase::TPDFColorManager* ColorManager = nullptr;
  // 0 no mask, 1 stencil (ImageMask), 2 Mask stream or colour-key alpha plane, 3 SMask stream,
  // 4 colour key not turned into an alpha plane.
  uint8_t MaskKind = 0;
  bool IsMask = false;
  uint8_t DecodeMode = 0;  // 0 bitmap, 1 image list, 2 pixel arrays for the native renderer
  bool ForImageList = false;
  uint8_t DataKind = 0;  // kind of EncodedData: 1 JPEG, 3 TIFF, 4 PNG
  std::unique_ptr<platform::TMemoryStream> EncodedData;
  std::string ICCProfile;
  bool KeepBitmap = false;
  // Set while a stencil is drawn whose fill is the device's current tiling or shading pattern: on the
  // native renderer the pattern is painted through it.
  bool FillThroughPattern = false;
  // The render setting KeepDecodedImages: decoded samples wait as the bitmap they are, not encoded
  // again as PNG (more memory for the page's cached images, no encoding of them).
  bool KeepDecoded = false;
  // Set by a renderer that bounds its waiting pictures itself: an unmasked image waits as its bitmap
  // until Compact() encodes it as PNG, so that one drawn only once is never encoded.
  bool EncodeWhenCompacted = false;
  bool Failed = false;
  // Why the image could not be decoded: DamagedInput (the data or the dictionary cannot give an
  // image), LimitReached (larger than EngineLimits() allow) or Unsupported (a colour space or filter
  // this engine does not decode).
  TPDFFailureKind FailKind = TPDFFailureKind::None;
  std::string FailReason;    // names the object when the image has one
  bool Damaged = false;      // the data were damaged; what was recovered is shown
  std::string DamageReason;  // what was damaged, naming the object as FailReason does
  bool Interpolate = false;
  // The device pixels the image covers along its width and its height when it is drawn; 0 when it
  // is decoded for anything else. A drawn image is held to platform::GraphicLimits().MaxBytes: one that
  // would pass it whole is decoded with only every StepX-th column and StepY-th row it needs to
  // keep its drawn resolution, or refused when even that passes it.
  double DrawnWidth = 0, DrawnHeight = 0;
  int32_t StepX = 1, StepY = 1;
  // The bytes a W x H image holds decoded whole: its bitmap (one or 24 bits a pixel) twice, as
  // decoded and as encoded or handed on, a codec's working set of CodecBytes a pixel and, Drawn, the
  // device's 32-bit bitmap. DrawBytes is a drawn image's. INT64_MAX when they pass 64 bits.
  static int64_t HeldBytes(int64_t W, int64_t H, bool OneBit, int32_t CodecBytes, bool Drawn);
  static int64_t DrawBytes(int64_t W, int64_t H, bool OneBit, int32_t CodecBytes);
  // What libjpeg holds a pixel beside the decoder's bitmap: a grey picture comes as 8 bits and is
  // copied into 24.
  static constexpr int32_t kJPEGCodecBytes = 1;
  // The size a picture and its mask (MaskKind 2 or 3) meet at to be drawn: the larger of their
  // sizes, except that a mask larger than the picture adds only what the drawn size can show (up to
  // kMaskOversampling device pixels a side per pixel drawn). 0 x 0 without such a mask.
  static constexpr int32_t kMaskOversampling = 4;
  void MaskMeetingSize(int32_t& W, int32_t& H) const;
  // Names the pixels the decoder draws for the render that made it, 0 for none: a multiple of
  // kIdentityStep, so that a stencil's draws in each fill colour (its low 24 bits) are named apart.
  static constexpr uint64_t kIdentityStep = uint64_t(1) << 24;
  uint64_t Identity = 0;
  bool IsInline = false;
  int32_t InlineEnd = 0;
  std::string ICCCacheProfile;
  int32_t ICCCacheObject = 0;
  bool SkipICCProfile = false;
  // The image filter the chain ended in ("DCTDecode" ...), empty for plain samples.
  std::string FinalFilter;
  // The spaces behind "Lab", "Separation" and "DeviceN" images (and Indexed tables over them).
  std::unique_ptr<TPDFLabColorSpace> LabSpace;
  std::unique_ptr<TPDFSeparationColorSpace> SeparationSpace;
  std::unique_ptr<TPDFDeviceNColorSpace> DeviceNSpace;

  void LoadFromObject(TPDFStream* AStream);
  void LoadInlineImage(const TPDFInlineImage& Image, TPDFStructure* Arena);
  void SetColorManager(pdfbase::TPDFColorManager* Manager);
  int32_t GetDataSize() const;
  // True while an image loaded with EncodeWhenCompacted waits as its bitmap.
  bool WaitsUncompacted() const { return compactable_ && !EncodedData && Bitmap && !Bitmap->Empty(); }
  // Encodes a waiting bitmap as PNG (what the load does without EncodeWhenCompacted).
  void Compact();
  void GetData(std::string& Bytes);
  void GetBitmapData(std::string& Bytes);
  void GetBitmapBytes(std::string& Bytes);
  // The settings a device this decoder starts itself, to decode or encode through GDI+, starts
  // with: Settings with render option 6 on (a GDI+ library the process has loaded is reused) and
  // option 7 at 1 (GDI+ is started only when needed).
  void GetCodecSettings(TGDIPlusSettings& S) const;

  // Draws the loaded image into the unit square that Matrix maps to the device, a stencil in
  // FillColor (red in the low byte). The encoded bytes are built on the first call and reused.
  // False, with FailReason, when the image could not be drawn; the device is then left as it was.
  bool DrawToCanvas(TPDFVantrel& Device, const TPDFMatrix& Matrix, int32_t FillColor);
  // DecodeMode 2: the decoded picture as the native renderer takes it, built at the first draw from
  // the bitmap and its mask: Format 0 (blue, green, red, alpha), 1 (blue, green, red), 2 (8-bit
  // grey) or 5 (1 bit through PixelPalette: a stencil, entry 0 painted). False (with FailReason)
  // when it cannot be made.
  bool PreparePixels();
  std::unique_ptr<TNPLImage> Pixels;
  std::string PixelPalette;  // entries of blue, green, red and alpha bytes
  int32_t PixelFormat = -1;
  // The colour-key limits of MaskKind 4, blue in the low byte.
  void ColorKeyLimits(uint32_t& Low, uint32_t& High) const;
  // Fills EncodedData with what DrawToCanvas draws: PNG with the mask as alpha, the stencil as a
  // two-colour PNG, or the kept PNG or a BMP of the bitmap. False (with FailReason) when it cannot.
  bool BuildDrawData();
  // Recolours the two-entry palette of the PNG held in Stream: "Swap" exchanges the entries,
  // "SetTrans" paints the non-black entry (or entry 1) in Color and makes the other transparent,
  // "Reset" puts back the entries "SetTrans" found. A PNG without a two-entry palette is left alone.
  void PatchPNGPalette(platform::TStream& Stream, const std::string& Mode, int32_t Color);

  void ReadImageDictionary();
  // Sets Name to the painting family of the space the colour-space reader reads from Value and loads
  // what the space needs; Name stays as given when there is no Value. False (and Failed) for a space
  // the reader refuses, or a Pattern space.
  bool ResolveColorSpace(TPDFObject* Value, std::string& Name);
  TPDFObject* ResolveRef(TPDFObject* Value);
  void ApplyFilters();

  // The samples in Data into the bitmap (what a codec of 1-bit pages gives).
  void DecodeSamplesToBitmap();
  void DecodeDCTBitmap();
  void DecodeCCITTBitmap(TPDFDictionary* Params);
  void DecodeJBIG2Bitmap(TPDFObject* Globals);
  void DecodeJPXBitmap();
  void ExpandIndexedBitmap();
  // Converts Bitmap from the colours ICCProfile describes to sRGB (unless SkipICCProfile).
  void ApplyICCProfile();
  // A codec's 24-bit Bitmap of a Lab, Separation or DeviceN image holds the samples (blue byte the
  // first, or red, green, blue bytes the three of Lab): they become the space's colours, Decode
  // applied. False (and Failed) when the space cannot give colours.
  bool ConvertSpaceBitmap();

  // Samples per pixel of the colour space.
  int32_t Components() const;
  // The 256 colours (blue, green, red) of an Indexed image's table, indexes above HiVal taking its
  // entry; false when the base is none of the device spaces, Lab, Separation or DeviceN.
  using TIndexedPalette = std::array<std::array<uint8_t, 3>, 256>;
  bool IndexedPalette(TIndexedPalette& Palette);

 private:
  // A W x H bitmap of Format (8 bits: grey levels) for a writer of every row: its pixels are left as
  // the memory held them. False (and Failed) past the graphic limits.
  bool MakeBitmap(std::unique_ptr<platform::TBitmap>& Target, platform::TPixelFormat Format, int32_t W, int32_t H);
  void ApplyDecodeToBitmap();
  void FitToDictionarySize();
  void DecodeJPEGData();
  // ResolveColorSpace; a space that cannot be read fails the image only when Required.
  bool ReadColorSpace(TPDFObject* Value, std::string& Name, bool Required);
  void LoadProfile(TPDFStream* Profile);
  void Fail(TPDFFailureKind Kind, const std::string& Why);
  // DecodeMode 2's drawing: the pixel array on the device's native renderer, a stencil in FillColor.
  bool DrawPixelArray(TPDFVantrel& Device, int32_t FillColor);
  // Marks the data damaged, with the first cause, while what was recovered is shown.
  void NoteDamage(const std::string& Why);
  bool SizeAllowed(int64_t W, int64_t H);
  // Sets StepX and StepY for a drawn image of Width x Height whose codec holds CodecBytes a pixel
  // and Beside bytes whatever the size it decodes at; false (and Failed) when it cannot be drawn
  // within the image budget.
  bool PlanReduction(bool OneBit, int32_t CodecBytes, int64_t Beside = 0);
  // StepX and StepY of a drawn image: the most columns and rows that may be left out with a sample
  // kept for every device pixel.
  void PlanDrawnSteps();
  // A codec's data may hold another size than the dictionary gives. Where it gives none, or a smaller
  // one, the plan is made again from the data's size: decoding costs what the data hold. The
  // dictionary's size is kept unless that plan reduces. False when the image fails for it.
  bool PlanFromDataSize(int64_t DataWidth, int64_t DataHeight, int32_t CodecBytes, int64_t Beside = 0);
  // Keeps every XStep-th column and YStep-th row of Bitmap (what a codec's own scaling left over).
  void ThinBitmap(int32_t XStep, int32_t YStep);
  void LoadMask(TPDFObject* Value, bool Soft);
  // Runs Source's filter chain: samples become bitmap rows as the chain hands them over, an image
  // filter's input goes to its codec.
  void DecodeSampleStream(TPDFStream& Source, const TPDFRefResolver& Resolver);
  class TSampleRows;
  void KeepAsPNG();
  std::string Where() const;
  void LoadSpace(const std::string& Family, TPDFArray* Array);
  // Samples per pixel of a family that the device spaces do not cover (0 for any other family).
  int32_t SpaceComponents(const std::string& Family) const;

  bool compactable_ = false;
  std::unique_ptr<pdfbase::TPDFColorManager> ownColorManager_;
  std::array<std::array<uint8_t, 3>, 2> savedPalette_{};
  std::string savedTransparency_;  // the tRNS data "SetTrans" replaced
  int32_t deviceNComponents_ = 0;
  std::string alternateSpace_;  // the alternate of a Separation or DeviceN space, for messages
  int32_t codecScale_ = 1;      // the part of StepX and StepY a codec's own scaling did
};

// The numbers of an array written as PDF text ("[ 1 0 ]"); anything that is no number counts 0.
std::vector<double> DecodeArrayNumbers(const std::string& Text);
// "[ 0 1 ... ]" for that many components.
std::string IdentityDecode(int32_t Components);
using pdfbase::LevelByte;

}  // namespace engine
