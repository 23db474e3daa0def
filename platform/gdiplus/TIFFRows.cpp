/*
 * Writes a one-page colour TIFF through libtiff while holding a single row in the source format
 * and one converted to samples. Start must come first, then Row and RowDone for each row from the
 * top, then Finish once. A write failure is remembered rather than thrown: later rows are accepted
 * and dropped, and Finish reports it. CopyRows drives everything except Finish, which stays with
 * the caller.
 */
#include "platform/gdiplus/TIFFRows.h"

#include <tiffio.h>

#include <cstring>

namespace platform::gdiplus {

void SetColourPageFields(tiff* T, uint32_t W, uint32_t H, bool Alpha, bool Compressed, float DpiX, float DpiY) {
  TIFFSetField(T, TIFFTAG_IMAGEWIDTH, W);
  TIFFSetField(T, TIFFTAG_IMAGELENGTH, H);
  TIFFSetField(T, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(T, TIFFTAG_XRESOLUTION, DpiX);
  TIFFSetField(T, TIFFTAG_YRESOLUTION, DpiY);
  TIFFSetField(T, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, Alpha ? 4 : 3);
  if (Alpha) {
    uint16_t kind = EXTRASAMPLE_ASSOCALPHA;
    // This tells readers that the colours are already multiplied by alpha. libtiff copies the
    // array, so a local will do.
    TIFFSetField(T, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  TIFFSetField(T, TIFFTAG_COMPRESSION, Compressed ? COMPRESSION_LZW : COMPRESSION_NONE);
  TIFFSetField(T, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  // Set last because libtiff works out the default from the scanline size, which depends on the
  // width, depth and samples set above.
  TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(T, 0));
}

TTIFFFileWriter::TTIFFFileWriter(TStream& Stream, float DpiX, float DpiY) : client_(Stream), dpiX_(DpiX), dpiY_(DpiY) {}

TTIFFFileWriter::~TTIFFFileWriter() {
  // Reached with an open file only when Finish was not called.
  if (tif_ != nullptr) TIFFClose(tif_);
}

const std::string& TTIFFFileWriter::Error() const { return error_.empty() ? client_.Error() : error_; }

bool TTIFFFileWriter::Fail(const std::string& Why) {
  failed_ = true;
  // The first failure is kept, and the stream's own message is preferred to Why because it is
  // nearer the cause.
  if (error_.empty()) error_ = client_.Error().empty() ? Why : client_.Error();
  return false;
}

void TTIFFFileWriter::Start(const TRowLayout& Layout) {
  // Only a row is held: the pixel limit holds, not the byte budget.
  if (Layout.Width <= 0 || Layout.Height <= 0 || int64_t(Layout.Width) * Layout.Height > GraphicLimits().MaxPixels)
    throw EGraphicLimit(std::to_string(Layout.Width) + " x " + std::to_string(Layout.Height) +
                        " pixels exceed the image limit");
  layout_ = Layout;
  // Rows are taken even from a file that could not be started: Finish says it failed.
  colours_ = std::make_unique<TColourRows>(Layout, true, true);
  row_.resize(size_t(TBitmap::StrideFor(Layout.Width, 1, Layout.Format)));
  samples_.resize(size_t(Layout.Width) * size_t(colours_->Channels()));
  tif_ = client_.Open("w");
  if (tif_ == nullptr) {
    Fail("the TIFF file cannot be started");
    return;
  }
  SetColourPageFields(tif_, uint32_t(Layout.Width), uint32_t(Layout.Height), colours_->Channels() == 4, true, dpiX_,
                      dpiY_);
}

// Every row shares this buffer, so its contents must be handed over with RowDone before the next
// row is filled.
uint8_t* TTIFFFileWriter::Row(int32_t) { return row_.data(); }

void TTIFFFileWriter::RowDone(int32_t Y) {
  if (failed_ || tif_ == nullptr) return;
  colours_->Convert(row_.data(), samples_.data());
  if (TIFFWriteScanline(tif_, samples_.data(), uint32_t(Y), 0) < 0) Fail("a row of the TIFF file was not written");
  client_.RethrowOutOfMemory();
}

bool TTIFFFileWriter::Finish() {
  if (tif_ == nullptr) return Fail("no picture was written");
  const bool written = TIFFWriteDirectory(tif_) != 0;
  TIFF* const Written = tif_;
  // Cleared before closing, so the destructor cannot close the file again if Close throws. A
  // second Finish therefore returns false.
  tif_ = nullptr;
  client_.Close(Written);
  if (!written) Fail("the TIFF file's directory was not written");
  // The stream's error is read after Close, since closing can still write.
  return !failed_ && client_.Error().empty();
}

void CopyRows(TRowSource& Source, TRowTarget& Target) {
  const TRowLayout& L = Source.Layout();
  Target.Start(L);
  // The length of one row with its padding, taken from the layout Target was started with.
  const size_t Bytes = size_t(TBitmap::StrideFor(L.Width, 1, L.Format));
  for (int32_t Y = 0; Y < L.Height; ++Y) {
    std::memcpy(Target.Row(Y), Source.Row(Y), Bytes);
    Target.RowDone(Y);
  }
}

}  // namespace platform::gdiplus
