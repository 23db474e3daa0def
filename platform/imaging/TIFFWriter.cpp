/*
 * Writes bitmaps as successive pages of one TIFF through a libtiff handle that outputs to the
 * caller's stream. Open must succeed before AddPage, which sets the tags, feeds the rows and ends
 * the directory; Close flushes and gives up the handle. Failures return false with the reason in
 * error_, which a later success does not clear.
 */
#include "platform/imaging/TIFFWriter.h"

#include <tiffio.h>

#include <vector>

#include "platform/graphics/TIFFStream.h"

namespace platform {

TTIFFWriter::TTIFFWriter() = default;

TTIFFWriter::~TTIFFWriter() {
  if (tif_) TIFFClose(tif_);
}

bool TTIFFWriter::Open(TStream& Stream) {
  // The old handle came from io_, so it is closed before io_ is replaced.
  if (tif_) Close();
  io_ = std::make_unique<TTIFFStream>(Stream);
  tif_ = io_->Open("w");
  if (!tif_) {
    error_ = "libtiff cannot write: " + io_->Message();
    return false;
  }
  return true;
}

bool TTIFFWriter::AddPage(const TBitmap& Source, double DpiX, double DpiY, int32_t Page, int32_t Pages,
                          int32_t Quality) {
  if (!tif_) {
    error_ = "no TIFF file is open";
    return false;
  }
  if (Source.Empty()) {
    error_ = "an empty picture makes no TIFF page";
    return false;
  }
  TBitmap Bitmap(Source);
  Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  const uint32_t W = uint32_t(Bitmap.Width()), H = uint32_t(Bitmap.Height());
  TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, W);
  TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, H);
  TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  // Set before the quality and colour mode: libtiff knows those tags only once the JPEG codec is
  // chosen.
  TIFFSetField(tif_, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(tif_, TIFFTAG_JPEGQUALITY, Quality);
  TIFFSetField(tif_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  TIFFSetField(tif_, TIFFTAG_XRESOLUTION, float(DpiX));
  TIFFSetField(tif_, TIFFTAG_YRESOLUTION, float(DpiY));
  TIFFSetField(tif_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif_, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(tif_, TIFFTAG_PAGENUMBER, uint16_t(Page), uint16_t(Pages));
  // JPEG wants strips of whole 8-row blocks.
  TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif_, 64) / 8 * 8 + 8);
  std::vector<uint8_t> Row(size_t(W) * 3);
  for (uint32_t y = 0; y < H; ++y) {
    const uint8_t* S = Bitmap.ScanLine(int32_t(y));
    for (uint32_t x = 0; x < W; ++x) {
      // Swaps blue-first pixels to red-first: source bytes 10, 20, 30 go out as 30, 20, 10.
      Row[x * 3] = S[x * 3 + 2];
      Row[x * 3 + 1] = S[x * 3 + 1];
      Row[x * 3 + 2] = S[x * 3];
    }
    if (TIFFWriteScanline(tif_, Row.data(), y, 0) < 0) {
      error_ = "a row of TIFF page " + std::to_string(Page + 1) + " was not written";
      return false;
    }
  }
  // Ends this page and starts an empty directory, so each page sets its tags anew.
  if (!TIFFWriteDirectory(tif_)) {
    error_ = "TIFF page " + std::to_string(Page + 1) + " was not written";
    return false;
  }
  return true;
}

bool TTIFFWriter::Close() {
  if (!tif_) return true;
  const bool Ok = TIFFFlush(tif_) == 1;
  tiff* Closed = tif_;
  // Cleared so that neither a second Close nor the destructor closes the handle again.
  tif_ = nullptr;
  io_->Close(Closed);
  if (!Ok) error_ = "the TIFF file was not finished";
  return Ok;
}

}  // namespace platform
