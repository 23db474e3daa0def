// The engine's JPEG graphic over libjpeg (62 interface): the bytes of one JPEG file, shared between
// copies, and the decoded picture, each made from the other on demand. Decoding converts CMYK data
// through a colour manager and can invert; encoding writes the resolution into the JFIF header.
// TGraphic's Changed is raised when new bytes are read, when a decode made a palette and when a
// picture is pasted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdfbase/color/ColorManagement.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

// The JPEG bytes several images may share.
class TJPEGData {
 public:
  std::unique_ptr<platform::TMemoryStream> Data;
  int32_t Height = 0;
  int32_t Width = 0;
  bool Grayscale = false;
  // What libjpeg holds of a file of several scans while it decodes it: every coefficient of the
  // whole picture, whatever scale it is decoded at (0 for a file of one scan).
  int64_t CoefficientBytes = 0;
};

enum class TJPEGPixelFormat : uint8_t { jf24Bit = 0, jf8Bit = 1 };
enum class TJPEGPerformance : uint8_t { jpBestQuality = 0, jpBestSpeed = 1 };
enum class TJPEGScale : uint8_t { jsFullSize = 0, jsHalf = 1, jsQuarter = 2, jsEighth = 3 };

class TPDFJPEGImage : public platform::TGraphic {
 public:
  TPDFJPEGImage();
  ~TPDFJPEGImage() override;
  TPDFJPEGImage(const TPDFJPEGImage&) = delete;
  TPDFJPEGImage& operator=(const TPDFJPEGImage&) = delete;

  std::shared_ptr<TJPEGData> Image;
  std::unique_ptr<platform::TBitmap> Bitmap;
  int32_t ScaledWidth = 0;
  int32_t ScaledHeight = 0;
  bool Smoothing = true;
  bool Grayscale = false;
  TJPEGPixelFormat PixelFormat = TJPEGPixelFormat::jf24Bit;
  uint8_t Quality = 90;
  int32_t DPI = 96;
  bool ProgressiveEncoding = false;
  TJPEGPerformance Performance = TJPEGPerformance::jpBestQuality;
  TJPEGScale Scale = TJPEGScale::jsFullSize;
  bool NeedRecalc = false;
  bool Invert = false;
  bool ExternalColorManager = false;

  void Assign(const platform::TGraphic& Source) override;
  void AssignBitmap(const platform::TBitmap& Source);
  void AssignTo(platform::TBitmap& Dest) const override;
  void Draw(platform::TCanvas& Canvas, const platform::TRect& Rect);
  bool Equals(const TPDFJPEGImage& Other);
  bool Empty() const override;
  int32_t Width() const override;
  int32_t Height() const override;
  void SetWidth(int32_t) {}
  void SetHeight(int32_t) {}
  // Reads the rest of the stream as JPEG bytes and their header.
  void LoadFromStream(platform::TStream& Stream) override;
  // Takes Bytes (a whole JPEG file) as the image's data without copying them.
  void LoadFromBytes(std::unique_ptr<platform::TMemoryStream> Bytes);
  void ReadData(platform::TStream& Stream);
  void WriteData(platform::TStream& Stream);
  void SaveToStream(platform::TStream& Stream) override;
  // The clipboard's bitmap (CF_DIB or CF_BITMAP, else EInvalidGraphic "Unsupported clipboard
  // format") becomes the decoded picture, with new empty JPEG bytes that the next save compresses
  // from it, as AssignBitmap does. Saving decodes, then the decoded bitmap puts itself on the
  // clipboard; an image without bytes or bitmap gives an empty bitmap.
  void LoadFromClipboardFormat(uint16_t Format, const platform::TBitmap& Data);
  void SaveToClipboardFormat(uint16_t& Format, platform::TBitmap& Data);
  // The decoded picture, decoding on first use; owned by the image. A fatal codec error, or data over
  // EngineLimits().MaxImagePixels, ends decoding and leaves what was decoded so far (possibly empty).
  platform::TBitmap& GetBitmap();
  // Decodes as GetBitmap does into Target's rows instead of the image's bitmap (which is left
  // alone): a picture written to a file as it is decoded is never held whole. With From, the JPEG
  // is read from there (from its position, a block at a time) instead of the image's bytes, which
  // it needs none of. False when decoding ended before Target was started (LastError says why).
  bool DecodeTo(platform::TRowTarget& Target, platform::TStream* From = nullptr);
  void Compress();
  // Compresses Source into the image's JPEG bytes as Compress does, without keeping (or copying) the
  // bitmap: for callers that only write the JPEG of a bitmap they own.
  void CompressBitmap(const platform::TBitmap& Source);
  // As CompressBitmap, the rows read one at a time from Source (a file's, never held whole). With
  // WriteTo the JPEG bytes go there from libjpeg's own buffer and the image keeps none: a large
  // picture's JPEG is not held twice on its way to a file.
  void CompressRows(platform::TRowSource& Source, platform::TStream* WriteTo = nullptr);
  void DecodeInverted();
  void SetColorManager(pdfbase::TPDFColorManager* Manager);
  pdfbase::TPDFColorManager* ColorManager() const { return colorManager_; }
  // The message of the last fatal codec error (empty when the last operation had none).
  const std::string& LastError() const { return lastError_; }

 private:
  void NewImage();
  void ReadHeader();
  void Decode();
  void CalcScaledSize() const;

  pdfbase::TPDFColorManager* colorManager_ = nullptr;
  std::unique_ptr<pdfbase::TPDFColorManager> ownManager_;
  std::string lastError_;
  mutable int32_t scaledW_ = 0, scaledH_ = 0;
  mutable bool scaledValid_ = false;
};

// Writes Graphic in BMP form to Stream.
void SaveGraphicAsBitmap(const platform::TGraphic& Graphic, platform::TStream& Stream);

}  // namespace engine
