#include "platform/imaging/TIFFPages.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>
#include <vector>

namespace platform {

namespace {

struct TMemoryIO {
  std::string Buffer;
  size_t Pos = 0;
  bool Writable = false;
};

tmsize_t IORead(thandle_t H, void* Buf, tmsize_t N) {
  auto* io = static_cast<TMemoryIO*>(H);
  if (io->Pos >= io->Buffer.size() || N <= 0) return 0;
  const size_t n = std::min(size_t(N), io->Buffer.size() - io->Pos);
  std::memcpy(Buf, io->Buffer.data() + io->Pos, n);
  io->Pos += n;
  return tmsize_t(n);
}
tmsize_t IOWrite(thandle_t H, void* Buf, tmsize_t N) {
  auto* io = static_cast<TMemoryIO*>(H);
  if (!io->Writable || N < 0) return 0;
  if (io->Pos + size_t(N) > io->Buffer.size()) io->Buffer.resize(io->Pos + size_t(N));
  std::memcpy(io->Buffer.data() + io->Pos, Buf, size_t(N));
  io->Pos += size_t(N);
  return N;
}
toff_t IOSeek(thandle_t H, toff_t Off, int Whence) {
  auto* io = static_cast<TMemoryIO*>(H);
  const int64_t base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? int64_t(io->Pos) : int64_t(io->Buffer.size());
  const int64_t to = base + int64_t(Off);
  if (to < 0) return toff_t(-1);
  io->Pos = size_t(to);
  return toff_t(to);
}
int IOClose(thandle_t) { return 0; }
toff_t IOSize(thandle_t H) { return static_cast<TMemoryIO*>(H)->Buffer.size(); }
int IOMap(thandle_t, void**, toff_t*) { return 0; }
void IOUnmap(thandle_t, void*, toff_t) {}

struct TMessages {
  std::string Last;
};
int Quiet(TIFF*, void* User, const char*, const char* Format, va_list Args) {
  if (User == nullptr) return 1;
  char Buf[256];
  std::vsnprintf(Buf, sizeof Buf, Format, Args);
  static_cast<TMessages*>(User)->Last = Buf;
  return 1;
}

TIFF* OpenMemory(TMemoryIO& IO, const char* Mode, TMessages& Messages) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, Quiet, &Messages);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, Quiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(1) << 30);
  TIFF* t = TIFFClientOpenExt("memory", Mode, &IO, IORead, IOWrite, IOSeek, IOClose, IOSize, IOMap, IOUnmap, opts);
  TIFFOpenOptionsFree(opts);
  return t;
}

}  // namespace

bool WriteTIFFPage(const TTIFFPixels& P, const TTIFFWriteOptions& O, std::string& Out, std::string& Error) {
  TMemoryIO IO;
  IO.Writable = true;
  TMessages Messages;
  TIFF* t = OpenMemory(IO, "wl", Messages);
  if (t == nullptr) {
    Error = "libtiff cannot write: " + Messages.Last;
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
  TIFFClose(t);
  if (!ok) {
    Error = "libtiff cannot write the page: " + Messages.Last;
    return false;
  }
  Out = std::move(IO.Buffer);
  return true;
}

}  // namespace platform
