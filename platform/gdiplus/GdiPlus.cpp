/*
 * Loads, queries and saves images behind GDI+'s flat calls. LoadImage tells the format by its
 * leading bytes and lets one decoder fill the frames of a GpImage; later calls reach the selected
 * frame through ActiveFrameAsGiven, which decodes a TIFF page on first use, or ActiveFrame, which
 * also copies pixels still lying in the caller's memory. Saving encodes into a string before
 * anything reaches the stream. A multi-page TIFF is a sequence on one image: GdipSaveImageToStream
 * with the multi-frame flag, GdipSaveAddImage for further pages, then a flush that encodes and
 * writes them. startCount, moved by GdiplusStartup and GdiplusShutdown, decides whether loading
 * and saving are allowed.
 */
#include "platform/gdiplus/GdiPlus.h"

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/gdiplus/ColorProfile.h"
#include "platform/gdiplus/Drawing.h"
#include "platform/gdiplus/GIF.h"
#include "platform/gdiplus/ImageResolution.h"
#include "platform/gdiplus/Started.h"
#include "platform/gdiplus/TIFFRows.h"
#include "platform/graphics/JPEGCodec.h"
#include "platform/graphics/PNGCodec.h"
#include "platform/graphics/TIFFStream.h"
#include "platform/rtl/StrUtils.h"

namespace platform::gdiplus {

const GUID EncoderCompression = {0xe09d739d, 0xccd4, 0x44ee, {0x8e, 0xba, 0x3f, 0xbf, 0x8b, 0xe4, 0xfc, 0x58}};
const GUID EncoderColorDepth = {0x66087055, 0xad66, 0x4c7c, {0x9a, 0x18, 0x38, 0xa2, 0x31, 0x0b, 0x83, 0x37}};
const GUID EncoderQuality = {0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};
const GUID EncoderSaveFlag = {0x292266fc, 0xac40, 0x47bf, {0x8c, 0xfc, 0xa8, 0x5b, 0x89, 0xa6, 0x55, 0xde}};
const GUID FrameDimensionPage = {0x7462dc86, 0x6180, 0x4c7e, {0x8e, 0x3f, 0xee, 0x73, 0x33, 0xa7, 0xa4, 0x83}};

// Returns a copy, so callers may convert it freely. An opaque frame's fourth byte is not alpha, so
// it is dropped before an encoder could take it for that.
TBitmap GpImage::TFrame::Pixels() const {
  TBitmap b(Bitmap);
  if (Opaque) b.SetPixelFormat(TPixelFormat::pf24bit);
  return b;
}

namespace {

// The values index every table below, so a new codec needs its entry at the same place in each of
// them, ahead of cdCount.
enum TCodec { cdBMP, cdJPEG, cdPNG, cdTIFF, cdGIF, cdCount };

// The built-in codecs' class ids differ only in their first field. CodecOf compares against these
// to find the encoder a caller asks for.
GUID CodecClsid(TCodec C) {
  static const uint8_t tail[8] = {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e};
  static const uint32_t first[cdCount] = {0x557cf400, 0x557cf401, 0x557cf406, 0x557cf405, 0x557cf402};
  GUID g{first[C], 0x1a04, 0x11d3, {}};
  std::memcpy(g.Data4, tail, 8);
  return g;
}

// Identifies the file format, not the codec: this is what ends up in RawFormat, and it differs
// from the class id of the same codec.
GUID FormatGuid(TCodec C) {
  static const uint8_t tail[8] = {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e};
  static const uint32_t first[cdCount] = {0xb96b3cab, 0xb96b3cae, 0xb96b3caf, 0xb96b3cb1, 0xb96b3cb0};
  GUID g{first[C], 0x0728, 0x11d3, {}};
  std::memcpy(g.Data4, tail, 8);
  return g;
}

const char16_t* const kNames[cdCount] = {u"Built-in BMP Codec", u"Built-in JPEG Codec", u"Built-in PNG Codec",
                                         u"Built-in TIFF Codec", u"Built-in GIF Codec"};
const char16_t* const kFormats[cdCount] = {u"BMP", u"JPEG", u"PNG", u"TIFF", u"GIF"};
const char16_t* const kExtensions[cdCount] = {u"*.BMP;*.DIB;*.RLE", u"*.JPG;*.JPEG;*.JPE;*.JFIF", u"*.PNG",
                                              u"*.TIF;*.TIFF", u"*.GIF"};
const char16_t* const kMimes[cdCount] = {u"image/bmp", u"image/jpeg", u"image/png", u"image/tiff", u"image/gif"};

// Startups not yet matched by a shutdown; atomic because threads may start and stop the library
// independently.
std::atomic<int> startCount{0};

bool Started() { return GdiplusStarted(); }

// Fills cdCount entries, so Out must have room for that many; both callers check the count and
// size first. Encoders and decoders are the same list and differ only in one flag.
void FillCodecs(ImageCodecInfo* Out, bool Encoders) {
  for (int c = 0; c < cdCount; ++c) {
    ImageCodecInfo& i = Out[c];
    i = ImageCodecInfo{};
    i.Clsid = CodecClsid(TCodec(c));
    i.FormatID = FormatGuid(TCodec(c));
    i.CodecName = kNames[c];
    i.FormatDescription = kFormats[c];
    i.FilenameExtension = kExtensions[c];
    i.MimeType = kMimes[c];
    i.Flags = Encoders ? 0x1 | 0x4 | 0x10000 : 0x2 | 0x4 | 0x10000;  // encoder/decoder, supports bitmap, built-in
  }
}

bool TooLarge(int64_t W, int64_t H) { return !PictureSizeAllowed(W, H); }

// ---------------------------------------------------------------- PNG

GpStatus Status(TPNGResult R) {
  // Results other than Ok and OutOfMemory count as an unreadable file, which suits decoding;
  // EncodePNG maps Damaged to GenericError before coming here.
  return R == TPNGResult::Ok ? Ok : R == TPNGResult::OutOfMemory ? OutOfMemory : UnknownImageFormat;
}

GpStatus DecodePNG(const std::string& Data, GpImage& Img) {
  // The frame is added first so that ReadPNG decodes straight into its bitmap; a failure has to
  // remove it again.
  Img.Frames.emplace_back();
  GpImage::TFrame* frame = &Img.Frames.back();
  TPNGInfo info;
  const TPNGResult r = ReadPNG(Data, GraphicLimits().MaxPixels, frame->Bitmap, info);
  if (r != TPNGResult::Ok) {
    Img.Frames.clear();
    return Status(r);
  }
  frame->Opaque = !info.Alpha;
  // A resolution counts only when both directions are given; otherwise the frame keeps its
  // default.
  if (info.DpiX > 0 && info.DpiY > 0) {
    frame->DpiX = info.DpiX;
    frame->DpiY = info.DpiY;
  }
  Img.RawFormat = FormatGuid(cdPNG);
  return Ok;
}

GpStatus EncodePNG(const GpImage::TFrame& F, std::string& Out) {
  const TPNGResult r = WritePNG(F.Pixels(), F.DpiX, F.DpiY, Out);
  return r == TPNGResult::Damaged ? GenericError : Status(r);
}

// ---------------------------------------------------------------- JPEG

GpStatus DecodeJPEG(const std::string& Data, GpImage& Img) {
  TJPEGDecompressor D;
  jpeg_decompress_struct& d = D.Info();
  Img.Frames.emplace_back();
  GpImage::TFrame* f = &Img.Frames.back();
  // Leaves the image without frames, so f must not be used after a call to this.
  const auto fail = [&] {
    Img.Frames.clear();
    return UnknownImageFormat;
  };
  if (!D.ReadHeader(reinterpret_cast<const uint8_t*>(Data.data()), Data.size(), false, true)) return fail();
  // The header alone gives the size, so an oversized picture is turned away before decompression
  // starts and the bitmap is allocated.
  if (TooLarge(d.image_width, d.image_height)) return fail();
  // The library converts YCCK to CMYK but not to RGB, so both kinds are read as four components
  // and turned into colours below. Everything else comes out in the bitmap's own blue, green, red
  // order.
  const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
  d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  if (!D.Start()) return fail();
  f->Bitmap.SetPixelFormat(cmyk ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
  f->Bitmap.SetSize(int32_t(d.output_width), int32_t(d.output_height));
  // The library moves output_scanline on as rows are read, so the loop needs no counter of its
  // own.
  while (d.output_scanline < d.output_height)
    if (!D.ReadRow(f->Bitmap.ScanLine(int32_t(d.output_scanline)))) return fail();
  if (cmyk) {
    // Adobe's inverted CMYK: each colour is its component times black.
    for (int32_t y = 0; y < f->Bitmap.Height(); ++y) {
      uint8_t* p = f->Bitmap.ScanLine(y);
      for (int32_t x = 0; x < f->Bitmap.Width(); ++x, p += 4) {
        // All four are read before any is written, since blue goes where cyan was. With c = 200
        // and k = 128, red becomes 200 * 128 / 255 = 100.
        uint8_t c = p[0], m = p[1], yy = p[2], k = p[3];
        p[0] = uint8_t(yy * k / 255);
        p[1] = uint8_t(m * k / 255);
        p[2] = uint8_t(c * k / 255);
        p[3] = 255;
      }
    }
    f->Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  }
  JPEGResolution(d, f->DpiX, f->DpiY);
  if (!D.Finish()) return fail();
  Img.RawFormat = FormatGuid(cdJPEG);
  return Ok;
}

GpStatus EncodeJPEG(const GpImage::TFrame& F, uint32_t Quality, std::string& Out) {
  TBitmap src = F.Pixels();
  // Pixels gives 24 bits for opaque frames only; the others lose their alpha here, as the rows
  // must match the three components declared below.
  src.SetPixelFormat(TPixelFormat::pf24bit);
  TJPEGCompressor C;
  jpeg_compress_struct& c = C.Info();
  if (!C.SetDefaults(uint32_t(src.Width()), uint32_t(src.Height()), 3, JCS_EXT_BGR)) return GenericError;
  c.density_unit = 1;
  // The density fields are 16-bit whole numbers: 72.4 is stored as 72, and 0.3, which rounds to 0,
  // as 1.
  c.X_density = UINT16(std::clamp(std::lround(F.DpiX), 1L, 65535L));
  c.Y_density = UINT16(std::clamp(std::lround(F.DpiY), 1L, 65535L));
  if (!C.SetQuality(int(std::min<uint32_t>(Quality, 100))) || !C.Start()) return GenericError;
  while (c.next_scanline < c.image_height)
    if (!C.WriteRow(src.ScanLine(int32_t(c.next_scanline)))) return GenericError;
  if (!C.Finish()) return GenericError;
  Out.assign(reinterpret_cast<const char*>(C.Data()), C.Size());
  return Ok;
}

// ---------------------------------------------------------------- TIFF

float TiffDpi(TIFF* T, ttag_t Tag) {
  // A missing, zero, negative or non-finite resolution counts as 96 dots per inch. Values per
  // centimetre are converted: 118.11 becomes about 300.
  float v = 0;
  uint16_t unit = RESUNIT_INCH;
  if (!TIFFGetField(T, Tag, &v) || !(v > 0) || !std::isfinite(v)) return 96;
  TIFFGetFieldDefaulted(T, TIFFTAG_RESOLUTIONUNIT, &unit);
  return unit == RESUNIT_CENTIMETER ? v * 2.54f : v;
}

// Decodes directory Index of a TIFF into F; false when it cannot be read or is over the limit.
bool DecodeTIFFPage(const std::string& Data, uint32_t Index, GpImage::TFrame& F) {
  // Opens the file anew for each page, so nothing of libtiff stays open between calls. F is
  // written only after the page has been read, so a failure leaves it as it was.
  TBytesViewStream bytes(Data.data(), int64_t(Data.size()));
  TTIFFStream io(bytes);
  // The m asks libtiff not to map the file into memory, as the data comes through a stream.
  TIFF* t = io.Open("rm");
  if (!t) return false;
  bool ok = false;
  uint32_t w = 0, h = 0;
  // The size is checked before the raster is allocated, which takes four bytes for each pixel.
  if (TIFFSetDirectory(t, tdir_t(Index)) && TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) &&
      TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h) && !TooLarge(w, h)) {
    std::vector<uint32_t> raster(size_t(w) * h, 0);
    // Rows as the file stores them: GDI+ reports the Orientation tag and leaves turning the image
    // to the caller, and the library can only mirror, never turn, toward another orientation.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    // The final 0 tells the library not to stop at the first error, so a damaged page keeps what
    // could be decoded.
    if (TIFFReadRGBAImageOriented(t, w, h, raster.data(), orientation, 0)) {
      uint16_t extra = 0;
      uint16_t* kinds = nullptr;
      const bool alpha = TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extra, &kinds) && extra > 0;
      // Emptied first, so that the change of format has no old pixels to convert.
      F.Bitmap.SetSize(0, 0);
      F.Bitmap.SetPixelFormat(alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
      F.Bitmap.SetSize(int32_t(w), int32_t(h));
      for (uint32_t y = 0; y < h; ++y) {
        uint8_t* d = F.Bitmap.ScanLine(int32_t(y));
        const uint32_t* s = raster.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
          const uint32_t v = s[x];
          const uint32_t a = TIFFGetA(v);
          // The library hands colour premultiplied by alpha; the bitmap holds it unassociated, as
          // GDI+'s 32-bit ARGB does.
          auto straight = [&](uint32_t c) {
            // Divides the alpha out again with rounding: c = 64 at a = 128 gives (64 * 255 + 64) /
            // 128 = 128. A zero alpha would divide by zero and yields 0 instead; the cap at 255
            // catches colours larger than their alpha.
            return uint8_t(!alpha || a == 255 ? c : a == 0 ? 0 : std::min<uint32_t>(255, (c * 255 + a / 2) / a));
          };
          *d++ = straight(TIFFGetB(v));
          *d++ = straight(TIFFGetG(v));
          *d++ = straight(TIFFGetR(v));
          if (alpha) *d++ = uint8_t(a);
        }
      }
      F.DpiX = TiffDpi(t, TIFFTAG_XRESOLUTION);
      F.DpiY = TiffDpi(t, TIFFTAG_YRESOLUTION);
      // Keeps ActiveFrameAsGiven from decoding this page again.
      F.Decoded = ok = true;
    }
  }
  io.Close(t);
  return ok;
}

// Decodes only the first page, which must be readable for the load to succeed. The other pages
// become empty frames marked undecoded, and the file's bytes are kept in Source so that
// ActiveFrameAsGiven can decode them later, when the caller's stream may be gone.
GpStatus DecodeTIFF(const std::string& Data, GpImage& Img) {
  TBytesViewStream bytes(Data.data(), int64_t(Data.size()));
  TTIFFStream io(bytes);
  TIFF* t = io.Open("rm");
  if (!t) return UnknownImageFormat;
  const tdir_t pages = TIFFNumberOfDirectories(t);
  io.Close(t);
  if (pages == 0) return UnknownImageFormat;
  GpImage::TFrame first;
  if (!DecodeTIFFPage(Data, 0, first)) return UnknownImageFormat;
  Img.Frames.resize(pages);
  for (auto& f : Img.Frames) f.Decoded = false;
  Img.Frames[0] = std::move(first);
  Img.Source = Data;
  Img.RawFormat = FormatGuid(cdTIFF);
  return Ok;
}

// Writes the frames as one TIFF: LZW colour pages, or 1-bit pages with the CCITT compression asked.
GpStatus EncodeTIFF(const std::vector<GpImage::TFrame>& Frames, uint32_t Compression, uint32_t Depth,
                    std::string& Out) {
  TMemoryStream file;
  TTIFFStream io(file);
  TIFF* t = io.Open("w");
  if (!t) return GenericError;
  bool ok = true;
  // Fax compressions hold only black and white, so asking for one makes the pages 1-bit whatever
  // Depth says.
  const bool bilevel = Depth == 1 || Compression == EncoderValueCompressionCCITT3 ||
                       Compression == EncoderValueCompressionCCITT4 || Compression == EncoderValueCompressionRle;
  for (size_t i = 0; i < Frames.size() && ok; ++i) {
    // Reads the frame's own bitmap, so pixels still in a caller's memory must have been copied in
    // by ActiveFrame beforehand.
    const TBitmap& frame = Frames[i].Bitmap;
    const uint32_t w = uint32_t(frame.Width()), h = uint32_t(frame.Height());
    if (Frames.size() > 1) {
      TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(i), uint16_t(Frames.size()));
    }
    std::vector<uint8_t> row;
    if (bilevel) {
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(t, TIFFTAG_XRESOLUTION, Frames[i].DpiX);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, Frames[i].DpiY);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      TBitmap b = Frames[i].Pixels();
      b.SetPixelFormat(TPixelFormat::pf1bit);
      // Tells whether a 0 bit means black: it does when the first palette entry is dark, and an
      // empty palette is taken the same way.
      const bool blackIsZero = b.Palette().empty() || b.Palette()[0].rgbRed < 128;
      // A 1-bit page may also be stored with LZW or uncompressed; any other value falls back to
      // CCITT group 4.
      uint16_t comp = Compression == EncoderValueCompressionCCITT3 ? COMPRESSION_CCITTFAX3
                      : Compression == EncoderValueCompressionRle  ? COMPRESSION_CCITTRLE
                      : Compression == EncoderValueCompressionNone ? COMPRESSION_NONE
                      : Compression == EncoderValueCompressionLZW  ? COMPRESSION_LZW
                                                                   : COMPRESSION_CCITTFAX4;
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(t, TIFFTAG_COMPRESSION, comp);
      // Fax data conventionally has white as 0.
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      // The whole page is one strip.
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
      const size_t n = (size_t(w) + 7) / 8;
      row.resize(n);
      for (uint32_t y = 0; y < h && ok; ++y) {
        const uint8_t* s = b.ScanLine(int32_t(y));
        // The file declares 0 as white, so rows in which 0 is black are inverted.
        for (size_t k = 0; k < n; ++k) row[k] = blackIsZero ? uint8_t(~s[k]) : s[k];
        // Clears the unused bits at the end of the row, which the inversion may have set. A width
        // of 10 uses 2 bits of the second byte, so the mask is 0xC0.
        if (w % 8) row[n - 1] = uint8_t(row[n - 1] & (0xFF << (8 - w % 8)));
        ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
      }
    } else {
      // Rows converted one at a time from the frame itself: an opaque frame's fourth byte is dropped,
      // another 32-bit frame keeps it as alpha, a palette is looked up.
      const TRowLayout layout{frame.Width(), frame.Height(), frame.PixelFormat(), frame.Palette()};
      const TColourRows colours(layout, true, !Frames[i].Opaque);
      SetColourPageFields(t, w, h, colours.Channels() == 4, Compression != EncoderValueCompressionNone, Frames[i].DpiX,
                          Frames[i].DpiY);
      row.resize(size_t(w) * size_t(colours.Channels()));
      for (uint32_t y = 0; y < h && ok; ++y) {
        colours.Convert(frame.ScanLine(int32_t(y)), row.data());
        ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
      }
    }
    // Ends this page; the fields set in the next round belong to a new one.
    ok = ok && TIFFWriteDirectory(t);
  }
  io.Close(t);
  // Checked after closing, because closing can still write and so still fail.
  if (!ok || !io.Error().empty()) return GenericError;
  Out = file.AsString();
  return Ok;
}

int CodecOf(const CLSID* C) {
  if (!C) return -1;
  for (int c = 0; c < cdCount; ++c)
    if (CodecClsid(TCodec(c)) == *C) return c;
  return -1;
}

// The first entry with the wanted id and at least one value wins. Type is not looked at: Value
// must point to a 32-bit number, and only the first value is read.
uint32_t Param(const EncoderParameters* P, const GUID& G, uint32_t Default) {
  if (!P) return Default;
  for (uint32_t i = 0; i < P->Count; ++i)
    if (P->Parameter[i].Guid == G && P->Parameter[i].NumberOfValues >= 1 && P->Parameter[i].Value)
      return *static_cast<const uint32_t*>(P->Parameter[i].Value);
  return Default;
}

// The bytes of a file name given as wide text (platform::FileNameToWide's escapes given back); false
// for text that names no file.
bool FileNameBytes(const char16_t* S, std::string& Name) { return platform::WideToFileName(std::u16string(S), Name); }

}  // namespace

void TEncoderParameterList::Add(const GUID& Category, uint32_t Value) {
  guids_.push_back(Category);
  values_.push_back(Value);
}

// Builds the block GDI+ expects: a count followed by the entries, the first of which is already
// part of EncoderParameters, hence n - 1 more. The list owns the block, and the entries point into
// values_, so call this after the last Add and keep the list alive while the result is in use.
const EncoderParameters* TEncoderParameterList::Get() {
  size_t n = values_.size();
  block_.assign(sizeof(EncoderParameters) + sizeof(EncoderParameter) * (n ? n - 1 : 0), 0);
  auto* p = reinterpret_cast<EncoderParameters*>(block_.data());
  p->Count = uint32_t(n);
  for (size_t i = 0; i < n; ++i) {
    EncoderParameter* e = &p->Parameter[0] + i;
    e->Guid = guids_[i];
    e->NumberOfValues = 1;
    e->Type = EncoderParameterValueTypeLong;
    e->Value = &values_[i];
  }
  return p;
}

// Holds from the first startup until as many shutdowns have followed.
bool GdiplusStarted() { return startCount.load() > 0; }

namespace {
// The notification hook that a start-up without the background thread hands out: this stand-in has
// no background work, so hooking only hands out a token.
int32_t NotificationHook(uintptr_t* Token) {
  if (!Token) return InvalidParameter;
  *Token = 1;
  return Ok;
}
void NotificationUnhook(uintptr_t) {}
}  // namespace

// Without the background thread the caller has to receive the two hook functions, so Output is
// then required. The token is the count after the increase and therefore not zero, the value
// GdiplusShutdown ignores.
GpStatus GdiplusStartup(uintptr_t* Token, const GdiplusStartupInput* Input, GdiplusStartupOutput* Output) {
  if (!Token || !Input) return InvalidParameter;
  if (Input->GdiplusVersion < 1 || Input->GdiplusVersion > 2) return UnsupportedGdiplusVersion;
  if (Input->SuppressBackgroundThread && !Output) return InvalidParameter;
  if (Output) {
    Output->NotificationHook = &NotificationHook;
    Output->NotificationUnhook = &NotificationUnhook;
  }
  *Token = uintptr_t(++startCount);
  return Ok;
}

void GdiplusShutdown(uintptr_t Token) {
  // A shutdown without a matching startup does nothing. Only the one that brings the count to zero
  // reclaims the drawing objects, so nested users do not lose theirs early.
  if (Token && startCount.load() > 0 && --startCount == 0) ReclaimDrawingObjects();
}

GpStatus GdipGetImageEncodersSize(uint32_t* NumEncoders, uint32_t* Size) {
  if (!NumEncoders || !Size) return InvalidParameter;
  if (!Started()) return GdiplusNotInitialized;
  *NumEncoders = cdCount;
  *Size = cdCount * sizeof(ImageCodecInfo);
  return Ok;
}

GpStatus GdipGetImageEncoders(uint32_t NumEncoders, uint32_t Size, ImageCodecInfo* Encoders) {
  if (!Encoders) return InvalidParameter;
  if (!Started()) return GdiplusNotInitialized;
  // Both numbers must be exactly those the size call reported; a larger buffer is refused too.
  if (NumEncoders != cdCount || Size != cdCount * sizeof(ImageCodecInfo)) return GenericError;
  FillCodecs(Encoders, true);
  return Ok;
}

GpStatus GdipGetImageDecodersSize(uint32_t* NumDecoders, uint32_t* Size) {
  return GdipGetImageEncodersSize(NumDecoders, Size);
}

GpStatus GdipGetImageDecoders(uint32_t NumDecoders, uint32_t Size, ImageCodecInfo* Decoders) {
  if (!Decoders) return InvalidParameter;
  if (!Started()) return GdiplusNotInitialized;
  if (NumDecoders != cdCount || Size != cdCount * sizeof(ImageCodecInfo)) return GenericError;
  FillCodecs(Decoders, false);
  return Ok;
}

namespace {

// The ICC profile of a PNG's iCCP chunk, inflated; empty without one or when it does not inflate.
// Read here rather than through libpng, which drops a grey profile on colour pixels that the
// image decoder writes for grey images.
std::string PNGProfile(const std::string& Data) {
  // Limits what a small compressed chunk can grow to in memory, 64 MiB.
  constexpr size_t kMaxProfile = size_t(64) << 20;
  // Starts behind the 8-byte signature. A chunk is 4 bytes of length, 4 of type, its data and a
  // 4-byte checksum, so at least 12 bytes must remain; that also keeps the subtraction below from
  // wrapping.
  for (size_t at = 8; at + 12 <= Data.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(Data.data()) + at;
    const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    const std::string type = Data.substr(at + 4, 4);
    // A profile has to come before the image data, so the search ends there. It also ends at a
    // chunk that claims more bytes than the file has left.
    if (type == "IDAT" || type == "IEND" || length > Data.size() - at - 12) break;
    if (type == "iCCP") {
      const std::string chunk = Data.substr(at + 8, length);
      const size_t name = chunk.find('\0');
      // The data is a name, a zero byte, a compression method that must be 0, then the zlib
      // stream. For a 3-letter name the method is at offset 4 and the stream starts at 5.
      if (name == std::string::npos || name + 2 > chunk.size() || chunk[name + 1] != 0) return {};
      z_stream z{};
      if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
      std::string out;
      char buffer[16384];
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data() + name + 2));
      z.avail_in = uInt(chunk.size() - name - 2);
      int rc = Z_OK;
      while (rc == Z_OK && out.size() <= kMaxProfile) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
      }
      inflateEnd(&z);
      // Only a stream inflated to its end counts; one cut short, damaged or stopped by the size
      // limit gives no profile rather than part of one.
      return rc == Z_STREAM_END ? out : std::string();
    }
    at += length + 12;
  }
  return {};
}

GpStatus LoadImage(TStream* Stream, GpImage** Image, bool UseICM) {
  if (!Stream || !Image) return InvalidParameter;
  if (!Started()) return GdiplusNotInitialized;
  *Image = nullptr;
  // A bitmap file is read straight from the stream: the devices hand over page-sized ones, and
  // every copy of those costs as much as drawing them. Other formats decode from memory.
  std::string data;
  bool bmp = false;
  try {
    // The image may begin anywhere in the stream. After the two signature bytes are read the
    // position goes back, so that the decoder sees the file from its start.
    const int64_t start = Stream->Position();
    char sig[2] = {};
    bmp = Stream->Read(sig, 2) == 2 && sig[0] == 'B' && sig[1] == 'M';
    Stream->SetPosition(start);
    if (!bmp) data = Stream->ReadRemaining();
  } catch (const EStreamError&) {
    return Win32Error;
  }
  // Held here until the load succeeds, so the error returns below free it.
  auto img = std::make_unique<GpImage>();
  GpStatus st = UnknownImageFormat;
  // Compares by length, not as text, because the TIFF signatures contain zero bytes.
  auto starts = [&](const char* sig, size_t n) { return data.size() >= n && std::memcmp(data.data(), sig, n) == 0; };
  try {
    if (bmp) {
      GpImage::TFrame f;
      f.Bitmap.LoadFromStream(*Stream);
      // Dots per metre to dots per inch: 2835 becomes about 72. Zero or less means the file does
      // not say, and the frame keeps its default.
      if (f.Bitmap.XPelsPerMeter > 0) f.DpiX = float(f.Bitmap.XPelsPerMeter * 0.0254);
      if (f.Bitmap.YPelsPerMeter > 0) f.DpiY = float(f.Bitmap.YPelsPerMeter * 0.0254);
      img->Frames.push_back(std::move(f));
      img->RawFormat = FormatGuid(cdBMP);
      st = Ok;
    } else if (starts("\x89PNG\r\n\x1a\n", 8)) {
      st = DecodePNG(data, *img);
      // Colour management: the pixels the profile describes become sRGB (a profile lcms2 cannot
      // use leaves them as they are, as GDI+ does).
      if (st == Ok && UseICM) ApplyColorProfile(PNGProfile(data), img->Frames.back().Bitmap);
    } else if (starts("\xFF\xD8", 2)) {
      st = DecodeJPEG(data, *img);
    } else if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) {
      // The star marks a classic TIFF and the plus sign a BigTIFF, each in either byte order.
      st = DecodeTIFF(data, *img);
    } else if (starts("GIF8", 4)) {
      GpImage::TFrame f;
      if (DecodeGIFImage(data, f.Bitmap)) {
        img->Frames.push_back(std::move(f));
        img->RawFormat = FormatGuid(cdGIF);
        st = Ok;
      }
    }
  } catch (const EGraphicLimit&) {
    return OutOfMemory;
  } catch (const EInvalidGraphic&) {
    return UnknownImageFormat;
  }
  if (st != Ok) return st;
  *Image = img.release();
  return Ok;
}

}  // namespace

GpStatus GdipLoadImageFromStream(TStream* Stream, GpImage** Image) { return LoadImage(Stream, Image, false); }
GpStatus GdipLoadImageFromStreamICM(TStream* Stream, GpImage** Image) { return LoadImage(Stream, Image, true); }

// The file is open only during the load, as the image keeps no reference to the stream. A name
// that cannot be converted and a file that cannot be opened both give FileNotFound.
GpStatus GdipLoadImageFromFile(const char16_t* FileName, GpImage** Image) {
  if (!FileName || !Image) return InvalidParameter;
  std::unique_ptr<TFileStream> f;
  std::string Name;
  if (!FileNameBytes(FileName, Name)) return FileNotFound;
  try {
    f = std::make_unique<TFileStream>(Name, fmOpenRead | fmShareDenyWrite);
  } catch (const EStreamError&) {
    return FileNotFound;
  }
  return GdipLoadImageFromStream(f.get(), Image);
}

// Makes a one-frame image that passes for a BMP. It does not ask for GdiplusStartup to have been
// called, unlike the load functions.
GpStatus GdipCreateBitmapFromTBitmap(const TBitmap* Source, GpBitmap** Bitmap) {
  if (!Source || !Bitmap) return InvalidParameter;
  auto img = std::make_unique<GpImage>();
  GpImage::TFrame f;
  f.Bitmap = *Source;
  img->Frames.push_back(std::move(f));
  img->RawFormat = FormatGuid(cdBMP);
  *Bitmap = img.release();
  return Ok;
}

// The destructor hands pixels still lent out to the brushes drawing from them, so an image may go
// before its brushes do.
GpStatus GdipDisposeImage(GpImage* Image) {
  if (!Image) return InvalidParameter;
  delete Image;
  return Ok;
}

// The active frame, decoded if it is a TIFF page not used before; null without an image or when
// the index is past the frames. Pixels may still lie in the caller's memory, so read them through
// RowsOf, or take ActiveFrame when the frame's own bitmap is needed. A failed page is marked
// decoded as well, so it is not tried again on each call.
GpImage::TFrame* ActiveFrameAsGiven(GpImage* I) {
  if (!I || I->Active >= I->Frames.size()) return nullptr;
  GpImage::TFrame& f = I->Frames[I->Active];
  // A page that cannot be decoded stays an empty frame.
  if (!f.Decoded && !DecodeTIFFPage(I->Source, I->Active, f)) f.Decoded = true;
  return &f;
}

// Like ActiveFrameAsGiven, but the pixels are in the frame's own bitmap afterwards. Caller rows
// are copied once and then forgotten, so later changes to that memory no longer show in the image.
GpImage::TFrame* ActiveFrame(GpImage* I) {
  GpImage::TFrame* f = ActiveFrameAsGiven(I);
  if (!f || !f->Caller.First) return f;
  const GpImage::TFrame::TCallerRows rows = f->Caller;
  f->Bitmap.RecreateForOverwrite(rows.Width, rows.Height, rows.Format);
  // Only the pixels are copied, row by row, as the padding between rows can differ on the two
  // sides.
  const size_t rowBytes = size_t(rows.Width) * (rows.Format == TPixelFormat::pf32bit ? 4 : 3);
  for (int32_t y = 0; y < rows.Height; ++y) std::memcpy(f->Bitmap.ScanLine(y), rows.First + y * rows.Stride, rowBytes);
  f->Caller = {};
  return f;
}

// The size is known without the pixels, so this leaves caller rows where they are.
GpStatus GdipGetImageWidth(GpImage* Image, uint32_t* Width) {
  auto* f = ActiveFrameAsGiven(Image);
  if (!f || !Width) return InvalidParameter;
  *Width = uint32_t(f->Width());
  return Ok;
}

GpStatus GdipGetImageHeight(GpImage* Image, uint32_t* Height) {
  auto* f = ActiveFrameAsGiven(Image);
  if (!f || !Height) return InvalidParameter;
  *Height = uint32_t(f->Height());
  return Ok;
}

// A TIFF page gets its resolution when it is decoded, so the frame has to be fetched even for this
// number.
GpStatus GdipGetImageHorizontalResolution(GpImage* Image, float* Resolution) {
  auto* f = ActiveFrame(Image);
  if (!f || !Resolution) return InvalidParameter;
  *Resolution = f->DpiX;
  return Ok;
}

GpStatus GdipGetImageVerticalResolution(GpImage* Image, float* Resolution) {
  auto* f = ActiveFrame(Image);
  if (!f || !Resolution) return InvalidParameter;
  *Resolution = f->DpiY;
  return Ok;
}

GpStatus GdipBitmapSetResolution(GpBitmap* Bitmap, float DpiX, float DpiY) {
  auto* f = ActiveFrame(Bitmap);
  // Written as negated comparisons so that NaN is refused along with zero and negative values.
  if (!f || !(DpiX > 0) || !(DpiY > 0)) return InvalidParameter;
  f->DpiX = DpiX;
  f->DpiY = DpiY;
  return Ok;
}

GpStatus GdipGetImageRawFormat(GpImage* Image, GUID* Format) {
  if (!Image || !Format) return InvalidParameter;
  *Format = Image->RawFormat;
  return Ok;
}

// Dimensions other than pages count as a single frame.
GpStatus GdipImageGetFrameCount(GpImage* Image, const GUID* DimensionID, uint32_t* Count) {
  if (!Image || !DimensionID || !Count) return InvalidParameter;
  *Count = *DimensionID == FrameDimensionPage ? uint32_t(Image->Frames.size()) : 1;
  return Ok;
}

// Only moves the index. A TIFF page is decoded when something first asks for the frame, so a
// damaged page does not show up here.
GpStatus GdipImageSelectActiveFrame(GpImage* Image, const GUID* DimensionID, uint32_t FrameIndex) {
  if (!Image || !DimensionID) return InvalidParameter;
  if (FrameIndex >= Image->Frames.size()) return InvalidParameter;
  Image->Active = FrameIndex;
  return Ok;
}

GpStatus GdipGetImageTBitmap(GpImage* Image, TBitmap* Out) {
  auto* f = ActiveFrame(Image);
  if (!f || !Out) return InvalidParameter;
  *Out = f->Pixels();
  return Ok;
}

// Encodes the active frame into memory and then writes it in one go, so a failed encoding leaves
// the stream untouched. With the multi-frame flag a TIFF is not written at all yet;
// GdipSaveAddImage finishes it.
GpStatus GdipSaveImageToStream(GpImage* Image, TStream* Stream, const CLSID* Encoder, const EncoderParameters* Params) {
  auto* f = ActiveFrame(Image);
  if (!f || !Stream || !Encoder) return InvalidParameter;
  if (!Started()) return GdiplusNotInitialized;
  int codec = CodecOf(Encoder);
  if (codec < 0) return FileNotFound;  // no such encoder, as GDI+ answers for an unknown class id
  std::string out;
  GpStatus st = Ok;
  try {
    switch (codec) {
      case cdBMP: {
        TBitmap b = f->Pixels();
        // Dots per inch to dots per metre: 96 becomes 3780.
        b.XPelsPerMeter = int32_t(std::lround(f->DpiX / 0.0254));
        b.YPelsPerMeter = int32_t(std::lround(f->DpiY / 0.0254));
        TMemoryStream m;
        b.SaveToStream(m);
        out = m.AsString();
        break;
      }
      case cdPNG:
        st = EncodePNG(*f, out);
        break;
      case cdGIF:
        // GIF holds at most 65,535 pixels a side: larger images are refused, not cut.
        st = (f->Opaque ? EncodeGIFImage(f->Pixels(), out) : EncodeGIFImage(f->Bitmap, out)) ? Ok : ValueOverflow;
        break;
      case cdJPEG:
        st = EncodeJPEG(*f, Param(Params, EncoderQuality, 75), out);
        break;
      case cdTIFF: {
        if (Param(Params, EncoderSaveFlag, 0) == EncoderValueMultiFrame) {
          // The file is written when the save is flushed; until then the frames are collected.
          Image->SaveTarget = Stream;
          // Replaces whatever an earlier, unfinished save had collected. Only the stream's pointer
          // is kept, so the stream must live until the flush.
          Image->SavedFrames.assign(1, *f);
          // GdipSaveAddImage reads these by position: compression first, depth second.
          Image->SaveParams = {{EncoderCompression, Param(Params, EncoderCompression, EncoderValueCompressionLZW)},
                               {EncoderColorDepth, Param(Params, EncoderColorDepth, 24)}};
          return Ok;
        }
        // Without parameters a page is written in colour with LZW.
        st = EncodeTIFF({*f}, Param(Params, EncoderCompression, EncoderValueCompressionLZW),
                        Param(Params, EncoderColorDepth, 24), out);
        break;
      }
    }
  } catch (const EGraphicLimit&) {
    return OutOfMemory;
  }
  if (st != Ok) return st;
  try {
    Stream->WriteBuffer(out.data(), int64_t(out.size()));
  } catch (const EStreamError&) {
    return Win32Error;
  }
  return Ok;
}

GpStatus GdipSaveImageToFile(GpImage* Image, const char16_t* FileName, const CLSID* Encoder,
                             const EncoderParameters* Params) {
  if (!Image || !FileName || !Encoder) return InvalidParameter;
  std::string Name;
  if (!FileNameBytes(FileName, Name)) return InvalidParameter;
  // Encode into memory first so that a failed save leaves an existing file as it was.
  TMemoryStream m;
  GpStatus st = GdipSaveImageToStream(Image, &m, Encoder, Params);
  // A multi-frame save would keep pointing at the local stream after this function returns, so it
  // is called off and reported as NotImplemented.
  if (st != Ok || Image->SaveTarget == &m) {
    Image->SaveTarget = nullptr;
    return st != Ok ? st : NotImplemented;
  }
  try {
    m.SaveToFile(Name);
  } catch (const EStreamError&) {
    return Win32Error;
  }
  return Ok;
}

// Continues a multi-frame save, and answers WrongState when none was begun on Image. The flag
// decides between adding a page, which is the default, and ending the save.
GpStatus GdipSaveAddImage(GpImage* Image, GpImage* NewImage, const EncoderParameters* Params) {
  if (!Image || !Image->SaveTarget) return WrongState;
  uint32_t flag = Param(Params, EncoderSaveFlag, EncoderValueFrameDimensionPage);
  if (flag == EncoderValueFlush || flag == EncoderValueLastFrame) {
    // The last-frame flag may bring one more page with it; a plain flush ignores NewImage.
    if (flag == EncoderValueLastFrame && NewImage && ActiveFrame(NewImage))
      Image->SavedFrames.push_back(*ActiveFrame(NewImage));
    std::string out;
    GpStatus st = EncodeTIFF(Image->SavedFrames, Image->SaveParams[0].second, Image->SaveParams[1].second, out);
    // The save is over from here on, whether or not the encoding and writing succeed; another try
    // has to begin again with GdipSaveImageToStream.
    TStream* target = Image->SaveTarget;
    Image->SaveTarget = nullptr;
    Image->SavedFrames.clear();
    if (st != Ok) return st;
    try {
      target->WriteBuffer(out.data(), int64_t(out.size()));
    } catch (const EStreamError&) {
      return Win32Error;
    }
    return Ok;
  }
  if (!NewImage || !ActiveFrame(NewImage)) return InvalidParameter;
  // Stores a copy of the frame, so NewImage can be disposed of or moved to another page before the
  // flush.
  Image->SavedFrames.push_back(*ActiveFrame(NewImage));
  return Ok;
}

// Brings no page of its own, so it serves to end a save; without a flush or last-frame flag it
// gives InvalidParameter.
GpStatus GdipSaveAdd(GpImage* Image, const EncoderParameters* Params) {
  return GdipSaveAddImage(Image, nullptr, Params);
}

}  // namespace platform::gdiplus
