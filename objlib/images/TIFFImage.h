// The object layer's TIFF picture: loads a TIFF file or stream, selects one of its pages, and makes
// the data of a PDF image stream for the current page together with what the image dictionary
// needs. Pages are read and decoded by the TIFF reader both libraries share. Data a PDF filter reads
// as stored goes as it is: a JPEG page in one piece, Group 4 fax and Deflate data in one strip
// (fill order turned), LZW strips of 8-bit samples without predictor joined into one stream of
// their codes. Other pages are decoded: uncompressed and LZW pages give their samples (LZW encoded
// again as one stream, without predictor); the rest are saved alone as a single-image TIFF of one
// strip (bilevel pages as Group 4, JPEG pages as JPEG with its own tables, others as LZW) and
// that strip is the stream's data. Samples keep 1 or 8 bits; other depths up to 8 and palettes
// become 8-bit grey or RGB, deeper samples are refused. Failures raise platform::Exception with
// fixed messages ("TIFF has unknown or unsupported ColorType." ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdfbase/codecs/TIFFReader.h"
#include "pdfbase/codecs/TIFFSamples.h"
#include "platform/graphics/Graphics.h"
#include "platform/imaging/TIFFPages.h"
#include "platform/rtl/Classes.h"

namespace objlib {

// What CreatePDFStream found, for the image dictionary.
struct RTIFFPDF {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Constant = 0;  // 1 after CreatePDFStream
  int32_t TIFFDataSize = 0;
  int32_t PDFDataSize = 0;
  int32_t BitsPerComponent = 0;
  int32_t Compression = 0;
  int32_t T4Options = 0;
  std::string FilterName;  // "None", "CCITTFaxDecode", "LZWDecode", "DCTDecode", "FlateDecode", "RunLengthDecode"
  int32_t Photometric = 0;
  bool WhiteIsZero = false;
  int32_t FillOrder = 1;   // not copied by GetImageInfo
  std::string ColorSpace;  // "DeviceGray", "DeviceRGB", "Indexed", "DeviceCMYK", "Lab"
  int32_t XResolution = 72;
  int32_t YResolution = 72;
  int32_t Predictor = 0;
  int32_t SamplesPerPixel = 0;
  std::vector<uint32_t> StripOffsets;
  std::vector<uint32_t> StripByteCounts;
};

class TTIFFImage {
 public:
  TTIFFImage();

  // Back to empty: no data, no page, image index -1.
  void ResetImage();
  // The current image of Source (its samples, size, resolution and TIFF settings), not its file:
  // this image then holds that one picture (image count 1), and SelectImage raises "Invalid image."
  // as there is no file to read another from.
  void Assign(const TTIFFImage& Source);
  // The current image stretched into Rect on Canvas.
  void Draw(platform::TCanvas& Canvas, const platform::TRect& Rect);
  bool GetEmpty() const { return empty_; }
  int32_t GetWidth() const { return int32_t(pixels_.Width); }
  int32_t GetHeight() const { return int32_t(pixels_.Height); }
  // A new size for the current image: the pixels that stay inside are kept, new ones are 0. The
  // image is then its own samples, no longer the file's page, and its PDF data is made from them.
  // Raises ExLimitReached for a size over ObjlibLimits().
  void SetWidth(int32_t Value);
  void SetHeight(int32_t Value);
  // Always raises "Can not use tranparency for a TIFF".
  void SetTransparent(bool Value);

  void LoadFromFile(const std::string& FileName);
  // A file stream at its start is read as its pieces are needed, through a stream of the image's
  // own on the same file: a large file is never held whole. Other streams are read whole.
  void LoadFromStream(platform::TStream& Stream);
  // The current page as a single-image TIFF from the stream's start.
  void SaveToStream(platform::TStream& Stream);
  // Through a temporary file renamed over FileName, so an old longer file leaves no tail.
  void SaveToFile(const std::string& FileName);

  // The clipboard's data is a bitmap (CF_DIB or CF_BITMAP; any other format raises "Unsupported
  // clipboard format"). Loading makes its pixels the image (1-bit, 8-bit grey or 8-bit RGB, as the
  // bitmap's format and palette allow), held as Assign holds one; saving gives the current image as
  // a bitmap of GetBitmapPixelFormat (16 bits and custom held as 24, as TBitmap holds them).
  void LoadFromClipboardFormat(uint16_t Format, const platform::TBitmap& Data);
  void SaveToClipboardFormat(uint16_t& Format, platform::TBitmap& Data);
  // The current image's bitmap format: 1 bit per sample pf1bit; 8 bits with 1, 2, 3 or 4 samples
  // pf8bit, pf16bit, pf24bit, pf32bit; anything else pfCustom.
  platform::TPixelFormat GetBitmapPixelFormat() const;

  int32_t GetImageCount() const { return count_; }
  int32_t GetDpiX() const;
  int32_t GetDpiY() const;
  // The current page's resolution as the file gives it (0 when absent) and its unit (1 none, 2 inch,
  // 3 centimetre).
  double GetXResolution() const { return info_.XResolution; }
  double GetYResolution() const { return info_.YResolution; }
  int32_t GetResolutionUnit() const { return info_.ResolutionUnit; }
  // Raises "Image index is out of bounds." and "Invalid image.".
  void SelectImage(int32_t Index);
  // Writes the PDF image data of the current page into Stream and fills the parameters.
  void CreatePDFStream(platform::TStream& Stream);
  // The same data as a string (the size then is its length).
  std::string CreatePDFData();
  // The same data as a piece of Bytes: the loaded file's own bytes where the page's data goes out as
  // the file holds them (never copied), else bytes made for it.
  struct TPDFPiece {
    std::shared_ptr<const std::string> Bytes;
    size_t Start = 0;
    size_t Length = 0;
    std::string_view View() const { return std::string_view(*Bytes).substr(Start, Length); }
  };
  TPDFPiece CreatePDFPiece();
  bool PDFDataReady() const { return ready_; }
  // The current page's alpha when its pixels carry one (associated or not), one byte a pixel in rows
  // of GetWidth() bytes, for a soft mask beside the PDF data, whose colours are the page's own;
  // empty otherwise. Known once the page is decoded, as CreatePDFStream decodes a page with alpha.
  const std::string& GetAlphaSamples() const { return alpha_; }
  // Every field but FillOrder, which keeps Info's value.
  void GetImageInfo(RTIFFPDF& Info) const;

 private:
  // ObjlibLimits() as the shared reader takes them.
  static pdfbase::TTIFFLimits Limits();
  void LoadBytes(std::shared_ptr<const std::string> Bytes);
  // A file read where its pieces lie, through a stream of this image's own.
  void LoadFile(std::unique_ptr<platform::TFileStream> File);
  void LoadPages(std::shared_ptr<const pdfbase::TPDFTIFF> Reader);
  // Where the page's data comes from: Length bytes at At of the loaded file, a piece of its bytes
  // where they are held, else read into a piece of their own.
  TPDFPiece FilePiece(uint64_t At, uint64_t Length) const;
  // The current page with its strips copied out of the file, for the decoders that take them so.
  const pdfbase::TTIFFPage& PageWithStrips();
  // The bytes of the current page's strips as the decoders take them.
  int64_t StoredSize();
  void ReadPage();
  // The current page's samples, decoded when first needed: a page placed as stored is never decoded.
  void DecodeSamples();
  // The current page's samples; raises as CreatePDFStream does when there are none.
  void RequireSamples();
  // The current page as a bitmap of GetBitmapPixelFormat.
  void ToBitmap(platform::TBitmap& Out);
  void Resize(int64_t Width, int64_t Height);
  // The single-image TIFF of the current page; WithAlpha puts a decoded page's alpha back beside
  // its colours (a file's save), else the colours go alone (the PDF data, whose alpha is a mask).
  std::string SavedPage(bool WithAlpha);
  // The stream data of that TIFF's one strip, pdf_ filled from its directory.
  std::string SavedPageData();
  // The page's own data where a PDF filter reads it as stored (a JPEG in one piece, Group 4 fax or
  // Deflate data in one strip): true with pdf_ filled and the data in Data.
  bool StoredData(TPDFPiece& Data);
  // Samples that need no TIFF made of them (uncompressed, or LZW encoded once): true with pdf_
  // filled and the data in Data.
  bool EncodedSamples(std::string& Data);
  // The parameters every way of making the data fills alike: size, resolution, the one strip.
  void StartPDFInfo(int32_t StoredBytes);
  void FinishPDFInfo(int32_t DataSize);

  std::shared_ptr<const std::string> bytes_;          // the file of the last load, when it is held
  std::shared_ptr<const pdfbase::TTIFFSource> file_;  // else that file, read as its pieces are needed
  std::shared_ptr<const pdfbase::TPDFTIFF> reader_;   // its pages, their strips left in the file
  pdfbase::TTIFFPage stripped_;                       // PageWithStrips' page
  int32_t strippedIndex_ = -1;
  int32_t index_ = -1;
  int32_t count_ = 0;
  bool empty_ = true;
  bool ready_ = false;
  pdfbase::TTIFFPage info_;  // the current page's directory, without its data
  platform::TTIFFPixels pixels_;
  std::string alpha_;     // the pixels' alpha, when they carry one
  bool sampled_ = false;  // pixels_ holds the current page's samples (or decoded_ tells why not)
  // pixels_ is the current image's only copy (assigned, pasted or resized): no file page behind it.
  bool own_ = false;
  pdfbase::TTIFFDecodeStatus decoded_ = pdfbase::TTIFFDecodeStatus::Ok;
  RTIFFPDF pdf_;
};

}  // namespace objlib
