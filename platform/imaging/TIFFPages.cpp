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

struct TTIFFFile::TState {
  TMemoryIO IO;
  TMessages Messages;
  TIFF* Tiff = nullptr;
  ~TState() {
    if (Tiff != nullptr) TIFFClose(Tiff);
  }
};

TTIFFFile::TTIFFFile() : state_(new TState) {}
TTIFFFile::~TTIFFFile() { delete state_; }

bool TTIFFFile::Open(std::string Data) {
  delete state_;
  state_ = new TState;
  pages_ = 0;
  state_->IO.Buffer = std::move(Data);
  state_->Tiff = OpenMemory(state_->IO, "rm", state_->Messages);
  if (state_->Tiff == nullptr) return false;
  // The directory chain, counted without following a loop (libtiff stops at one it has seen).
  int32_t n = 0;
  do {
    ++n;
  } while (n < 65536 && TIFFReadDirectory(state_->Tiff));
  pages_ = n;
  return TIFFSetDirectory(state_->Tiff, 0) == 1;
}

bool TTIFFFile::ReadInfo(int32_t Index, TTIFFPageInfo& I) {
  TIFF* t = state_->Tiff;
  if (t == nullptr || Index < 0 || Index >= pages_ || !TIFFSetDirectory(t, tdir_t(Index))) return false;
  I = TTIFFPageInfo();
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &I.Width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &I.Height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &I.BitsPerSample);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &I.SamplesPerPixel);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &I.Photometric)) I.Photometric = I.SamplesPerPixel >= 3 ? 2 : 1;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &I.Compression);
  TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &I.FillOrder);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &I.Planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &I.Predictor);
  if (I.Compression == COMPRESSION_CCITTFAX3) TIFFGetField(t, TIFFTAG_GROUP3OPTIONS, &I.T4Options);
  float x = 0, y = 0;
  if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) && std::isfinite(x) && x > 0) I.XResolution = x;
  if (TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) && std::isfinite(y) && y > 0) I.YResolution = y;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &I.ResolutionUnit);
  I.Tiled = TIFFIsTiled(t) != 0;
  return true;
}

bool TTIFFFile::ReadPage(int32_t Index, int64_t MaxPixels, TTIFFPixels& P, std::string& Error) {
  TTIFFPageInfo I;
  if (!ReadInfo(Index, I)) {
    Error = "the page cannot be read";
    return false;
  }
  TIFF* t = state_->Tiff;
  if (I.Width == 0 || I.Height == 0 || int64_t(I.Width) * int64_t(I.Height) > MaxPixels) {
    Error = "a page of " + std::to_string(I.Width) + " x " + std::to_string(I.Height) + " pixels";
    return false;
  }
  if (I.BitsPerSample > 8) {
    Error = "samples of " + std::to_string(I.BitsPerSample) + " bits";
    return false;
  }
  P = TTIFFPixels();
  P.Width = I.Width;
  P.Height = I.Height;
  const bool Bilevel = I.BitsPerSample == 1 && I.SamplesPerPixel == 1 && I.Photometric <= 1;
  const bool Direct8 =
      I.BitsPerSample == 8 && I.Planar == 1 &&
      ((I.Photometric <= 1 && I.SamplesPerPixel == 1) || (I.Photometric == 2 && I.SamplesPerPixel == 3) ||
       (I.Photometric == 5 && I.SamplesPerPixel == 4) ||
       (I.Photometric == 6 && I.Compression == COMPRESSION_JPEG && I.SamplesPerPixel == 3));
  if (!I.Tiled && (Bilevel || Direct8)) {
    P.BitsPerSample = I.BitsPerSample;
    P.SamplesPerPixel = I.SamplesPerPixel;
    P.Photometric = I.Photometric == 6 ? 2 : I.Photometric;
    if (I.Photometric == 6) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const size_t Row = P.RowBytes();
    if (tmsize_t(Row) > TIFFScanlineSize(t) && I.Photometric != 6) {
      Error = "rows shorter than the page";
      return false;
    }
    std::vector<uint8_t> Line(std::max<size_t>(Row, size_t(std::max<tmsize_t>(0, TIFFScanlineSize(t)))));
    P.Rows.assign(Row * P.Height, '\0');
    for (uint32_t y = 0; y < P.Height; ++y) {
      if (TIFFReadScanline(t, Line.data(), y, 0) < 0) {
        Error = "damaged data at row " + std::to_string(y) + ": " + state_->Messages.Last;
        return false;
      }
      std::memcpy(P.Rows.data() + size_t(y) * Row, Line.data(), Row);
    }
    return true;
  }
  // Anything else through libtiff's RGBA reader: grey stays grey, the rest becomes RGB.
  std::vector<uint32_t> Rgba;
  Rgba.resize(size_t(I.Width) * I.Height);
  if (!TIFFReadRGBAImageOriented(t, I.Width, I.Height, Rgba.data(), ORIENTATION_TOPLEFT, 1)) {
    Error = "damaged data: " + state_->Messages.Last;
    return false;
  }
  const bool Grey = I.Photometric <= 1 && I.SamplesPerPixel <= 2;
  P.BitsPerSample = 8;
  P.SamplesPerPixel = Grey ? 1 : 3;
  P.Photometric = Grey ? 1 : 2;
  P.Rows.resize(size_t(I.Width) * I.Height * P.SamplesPerPixel);
  for (size_t i = 0, o = 0; i < Rgba.size(); ++i) {
    const uint32_t v = Rgba[i];
    P.Rows[o++] = static_cast<char>(TIFFGetR(v));
    if (!Grey) {
      P.Rows[o++] = static_cast<char>(TIFFGetG(v));
      P.Rows[o++] = static_cast<char>(TIFFGetB(v));
    }
  }
  return true;
}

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
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, P.Photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, O.Compression);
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
