#include "platform/imaging/TIFFPages.h"

#include <tiffio.h>

#include <cstring>
#include <vector>

#include "platform/graphics/TIFFStream.h"

namespace platform {

bool WriteTIFFPage(const TTIFFPixels& P, const TTIFFWriteOptions& O, std::string& Out, std::string& Error) {
  TMemoryStream File;
  TTIFFStream IO(File);
  TIFF* t = IO.Open("wl", int64_t(1) << 30);
  if (t == nullptr) {
    Error = "libtiff cannot write: " + IO.Message();
    return false;
  }
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, P.Width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, P.Height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, P.BitsPerSample);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, P.SamplesPerPixel);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (P.ExtraSamples != 0) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &P.ExtraSamples);
  // RGB pixels go into JPEG as YCbCr (unsubsampled): a JPEG of three components without an Adobe
  // marker is YCbCr to every PDF reader, so RGB samples stored as they are would show wrong colours.
  const bool YCbCr = O.Compression == COMPRESSION_JPEG && P.Photometric == PHOTOMETRIC_RGB && P.SamplesPerPixel == 3;
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, YCbCr ? uint16_t(PHOTOMETRIC_YCBCR) : P.Photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, O.Compression);
  if (YCbCr) {
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  if (P.Photometric == 5) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
  if (O.Compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, O.T4Options);
  if (O.Compression == COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, O.JPEGQuality);
    // Each strip a whole JPEG with its own tables, so the strip alone is a DCTDecode stream.
    TIFFSetField(t, TIFFTAG_JPEGTABLESMODE, 0);
  }
  TIFFSetField(t, TIFFTAG_XRESOLUTION, float(O.XResolution));
  TIFFSetField(t, TIFFTAG_YRESOLUTION, float(O.YResolution));
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, O.ResolutionUnit);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, P.Height);
  const size_t Row = P.RowBytes();
  std::vector<uint8_t> Line(Row);
  bool ok = true;
  for (uint32_t y = 0; y < P.Height && ok; ++y) {
    std::memcpy(Line.data(), P.Rows.data() + size_t(y) * Row, Row);
    ok = TIFFWriteScanline(t, Line.data(), y, 0) >= 0;
  }
  ok = ok && TIFFWriteDirectory(t);
  IO.Close(t);
  if (!ok || !IO.Error().empty()) {
    Error = "libtiff cannot write the page: " + (IO.Message().empty() ? IO.Error() : IO.Message());
    return false;
  }
  Out = File.AsString();
  return true;
}

}  // namespace platform
