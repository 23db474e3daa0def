// qmtool imgconv IN OUT [--page N] [--dpi N] [--quality Q] [--g4]: reads IN with the engine's image
// readers (format by signature; TIFF page N, 1-based), writes OUT by its extension (png, gif, jpg,
// tif, jp2, bmp) and prints {"width","height","bitDepth","dpiX","dpiY","pages"} of the input.
// TIFF pages the engine does not draw itself (CCITT, JPEG, Deflate, PackBits) and TIFF output go
// through the platform's TIFF codec; --g4 writes a 1-bit CCITT Group 4 TIFF.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/codecs/GIF.h"
#include "engine/codecs/JPEG.h"
#include "engine/codecs/Jpeg2000Bitmap.h"
#include "engine/codecs/PNG.h"
#include "engine/codecs/TIFF.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/codecs/TIFFReader.h"
#include "platform/files/ReplacingFile.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/gdiplus/TIFFRows.h"
#include "platform/graphics/BitmapFile.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/JPEGCodec.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/Json.h"

using platform::TBitmap;
using platform::TMemoryStream;
using platform::TPixelFormat;

namespace {

// Inputs are held whole in memory (bitmap files excepted): larger ones are refused before reading.
constexpr int64_t kMaxInputBytes = int64_t(2) << 30;

struct TInput {
  TBitmap Bitmap;
  // Set instead of Bitmap by a reader that hands its picture over a row at a time, and the bytes it
  // holds meanwhile (an interlaced picture's plane).
  std::unique_ptr<platform::TRowSource> Rows;
  int64_t RowsHeld = 0;
  int32_t BitDepth = 8;
  double DpiX = 0, DpiY = 0;
  int32_t Pages = 1;
};

bool Starts(std::string_view S, const char* Sig, size_t N) {
  return S.size() >= N && std::memcmp(S.data(), Sig, N) == 0;
}

// JFIF density, or 0 when the file names none in inches or centimetres.
void JfifDensity(std::string_view S, double& X, double& Y) {
  if (S.size() < 18 || S.substr(6, 5) != std::string_view("JFIF\0", 5)) return;
  int unit = uint8_t(S[13]);
  double x = uint8_t(S[14]) << 8 | uint8_t(S[15]), y = uint8_t(S[16]) << 8 | uint8_t(S[17]);
  if (unit == 1) X = x, Y = y;
  if (unit == 2) X = x * 2.54, Y = y * 2.54;
}

bool ReadWithGdiPlus(TMemoryStream& m, int32_t Page, TInput& In) {
  using namespace platform::gdiplus;
  m.SetPosition(0);
  GpImage* img = nullptr;
  if (GdipLoadImageFromStream(&m, &img) != Ok) return false;
  bool ok = GdipImageSelectActiveFrame(img, &FrameDimensionPage, uint32_t(Page - 1)) == Ok &&
            GdipGetImageTBitmap(img, &In.Bitmap) == Ok;
  GdipDisposeImage(img);
  return ok;
}

bool ReadBmp(platform::TStream& S, TInput& In) {
  In.Bitmap.LoadFromStream(S);
  In.BitDepth = In.Bitmap.BitsPerPixel() >= 24 ? 8 : In.Bitmap.BitsPerPixel();
  In.DpiX = In.Bitmap.XPelsPerMeter * 0.0254;
  In.DpiY = In.Bitmap.YPelsPerMeter * 0.0254;
  return true;
}

// A TIFF page the engine draws itself: 8-bit RGB in strips, uncompressed or LZW.
bool EngineDraws(const engine::TTIFFPage& P) {
  return P.BitsPerSample == 8 && P.SamplesPerPixel == 3 && P.Photometric == 2 && !P.PlanarSeparate && !P.Tiled &&
         P.TileWidth == 0 && P.FillOrder != 2 && ((P.Kind == 2 && P.Predictor == 1) || P.Kind == 3);
}

// What the whole-file road holds of a page the engine draws: the file, the page's strips and the
// page drawn whole. Past the budget, refused before any of it is read.
void CheckTiffPageHeld(const engine::TTIFFPage& P, int64_t FileBytes) {
  if (!EngineDraws(P)) return;
  int64_t strips = 0;
  for (const pdfbase::TTIFFPiece& piece : P.Pieces) strips += int64_t(piece.Size);
  platform::CheckImageBudget(P.Width, P.Height, platform::PictureBytes(P.Width, P.Height) + FileBytes + strips);
}

void CheckTiffPageHeld(platform::TStream& File, int32_t Page) {
  engine::TPDFTIFF all;
  all.CopyStrips = false;
  all.LoadFromStream(File, -1);
  if (Page >= 1 && Page <= all.PageCount && size_t(Page) <= all.Pages.size())
    CheckTiffPageHeld(all.Pages[size_t(Page - 1)], File.Size());
}

// File holds the whole input; readers take it as it is (the JPEG reader keeps it as its data).
// WholeOut: the output takes a whole bitmap, made beside what a reader of rows holds.
bool ReadInput(std::unique_ptr<TMemoryStream>& File, int32_t Page, bool WholeOut, TInput& In, std::string& Why) {
  TMemoryStream& m = *File;
  const std::string_view Data(reinterpret_cast<const char*>(m.Memory()), size_t(m.Size()));
  m.SetPosition(0);
  if (Starts(Data, "\x89PNG\r\n\x1a\n", 8)) {
    const auto Load = [&m](bool Whole) {
      auto r = std::make_unique<engine::TPNGReader>();
      r->ForceDecode = r->ReduceColor16 = r->ReduceAlpha16 = true;
      r->DecodeOnLoad = Whole;
      m.SetPosition(0);
      r->LoadFromStream(m);
      return r;
    };
    auto r = Load(false);
    In.BitDepth = int32_t(r->BitDepth);
    In.DpiX = r->DPIX;
    In.DpiY = r->DPIY;
    Why = "PNG image cannot be decoded";
    if (!engine::TPNGRows(*r).Valid()) {
      // Interlaced: its planes are made whole beside the file, and a whole bitmap for an output that
      // takes one beside those: past the budget, refused before any of them is made.
      const int64_t bitmap = WholeOut ? platform::PictureBytes(r->Width, r->Height) : 0;
      platform::CheckImageBudget(r->Width, r->Height, r->DecodeBytes() + m.Size() + bitmap);
      r.reset();
      r = Load(true);
      if (r->ColorData.empty()) return false;
      // Alpha is not converted: its plane goes before any pixel is made.
      r->AlphaData.clear();
      In.RowsHeld = int64_t(r->ColorPlane().size() + r->ImageData.Source().size());
    } else {
      In.RowsHeld = int64_t(r->ImageData.size());
    }
    // The reader holds the image data: the file is not kept beside it.
    File.reset();
    In.Rows = std::make_unique<engine::TPNGBitmapRows>(std::move(r));
    return true;
  }
  if (Starts(Data, "GIF8", 4)) {
    engine::TPDFGIFDecoder d;
    d.LoadFromStream(m);
    In.Pages = int32_t(d.Frames.size());
    Why = "GIF image cannot be decoded";
    return d.Valid && d.DrawToBitmap(In.Bitmap) && !In.Bitmap.Empty();
  }
  if (Starts(Data, "\xFF\xD8", 2)) {
    JfifDensity(Data, In.DpiX, In.DpiY);
    // Decoded whole, then written: the picture, the file and the coefficients a progressive file's
    // decoder holds, past the budget refused before the decoder starts.
    const int64_t file = m.Size();
    engine::TPDFJPEGImage j;
    j.LoadFromBytes(std::move(File));
    platform::CheckImageBudget(j.Width(), j.Height(),
                               platform::PictureBytes(j.Width(), j.Height()) + j.Image->CoefficientBytes + file);
    In.Bitmap = std::move(j.GetBitmap());
    Why = j.LastError().empty() ? "JPEG image cannot be decoded" : "JPEG image cannot be decoded: " + j.LastError();
    return !In.Bitmap.Empty();
  }
  if (Starts(Data, "II*\0", 4) || Starts(Data, "MM\0*", 4)) {
    // Pages are counted without their strips; the page's own are copied out of the file.
    engine::TPDFTIFF all;
    all.CopyStrips = false;
    all.LoadFromStream(m, -1);
    In.Pages = all.PageCount;
    Why = "TIFF page " + std::to_string(Page) + " cannot be decoded";
    if (Page < 1 || Page > all.PageCount) return false;
    if (size_t(Page) <= all.Pages.size()) CheckTiffPageHeld(all.Pages[size_t(Page - 1)], m.Size());
    engine::TPDFTIFF t;
    t.LoadFromStream(m, Page - 1);
    const engine::TTIFFPage& p = t.Pages[0];
    In.BitDepth = p.BitsPerSample;
    In.DpiX = p.DPIX;
    In.DpiY = p.DPIY;
    const bool plain = EngineDraws(p);
    if (plain && p.Kind == 2 && t.ReadUncompressedPage(1)) {
      In.Bitmap = std::move(*t.Bitmap);
      return true;
    }
    if (plain && p.Kind == 3 && t.ReadLZWPage(1)) {
      In.Bitmap = std::move(*t.Bitmap);
      return true;
    }
    return ReadWithGdiPlus(m, Page, In);
  }
  if (Starts(Data, "II+\0", 4) || Starts(Data, "MM\0+", 4)) {
    // BigTIFF: the engine's reader takes classic TIFF only; the platform's TIFF codec reads it.
    Why = "TIFF page " + std::to_string(Page) + " cannot be decoded";
    return ReadWithGdiPlus(m, Page, In);
  }
  if (Starts(Data, "\0\0\0\x0CjP  ", 8) || Starts(Data, "\xFF\x4F\xFF\x51", 4)) {
    engine::TJpeg2000Bitmap j;
    j.LoadFromStream(m);
    In.Bitmap = j;
    Why = "JPEG 2000 image cannot be decoded" + (j.LoadProblem.empty() ? std::string() : ": " + j.LoadProblem);
    return !j.LoadFailed;
  }
  Why = "unknown image format";
  return false;
}

std::string Extension(const std::string& Path) {
  size_t dot = Path.rfind('.');
  std::string e = dot == std::string::npos ? "" : Path.substr(dot + 1);
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// Writes Out through a temporary file renamed into place once whole.
template <class TWriteTo>
int WriteReplacing(const std::string& Out, TWriteTo&& WriteTo) {
  platform::TPDFReplacingFile file(Out, false);
  WriteTo(file.Stream());
  std::string error;
  if (!file.Commit(error)) return qmtool::Fail(1, error);
  return 0;
}

// The outputs written from rows as they come, so that neither a converted copy of the picture nor
// the encoded file is held: TIFF and BMP files through a row target (BMP rows lie bottom-up, so both
// need an output that can seek), PNG files through a row target and JPEG from a row source, into any
// output.
enum class TRowOutput { None, Tiff, Bmp, Jpeg, Png };

TRowOutput RowOutputOf(const std::string& Ext, bool G4) {
  if (Ext == "tif" || Ext == "tiff") return G4 ? TRowOutput::None : TRowOutput::Tiff;
  if (Ext == "bmp") return TRowOutput::Bmp;
  if (Ext == "jpg" || Ext == "jpeg") return TRowOutput::Jpeg;
  if (Ext == "png") return TRowOutput::Png;
  return TRowOutput::None;
}

// Whether rows go to Kind of output by rows: every row output into an output that can seek, and a
// PNG or JPEG file into any.
bool WritesRows(TRowOutput Kind, bool Seeks) {
  return Kind == TRowOutput::Jpeg || Kind == TRowOutput::Png || (Kind != TRowOutput::None && Seeks);
}

// Fills the row target of a TIFF, BMP or PNG file of Dpi over Stream through Fill (false when it gave
// no picture), then finishes the file; Made is what was written. False with Error when a write failed.
template <class TFill>
bool FillRowFile(TRowOutput Kind, platform::TStream& Stream, int32_t Dpi, TFill&& Fill, platform::TRowLayout& Made,
                 std::string& Error, bool& Filled) {
  if (Kind == TRowOutput::Png) {
    engine::TPNGRowWriter w(Stream, Dpi);
    if (!(Filled = Fill(static_cast<platform::TRowTarget&>(w)))) return true;
    Made = w.Layout();
    w.Finish();
    return true;
  }
  if (Kind == TRowOutput::Tiff) {
    platform::gdiplus::TTIFFFileWriter w(Stream, float(Dpi), float(Dpi));
    if (!(Filled = Fill(static_cast<platform::TRowTarget&>(w)))) return true;
    Made = w.Layout();
    if (!w.Finish()) Error = "TIFF encoding failed: " + w.Error();
    return Error.empty();
  }
  const int32_t ppm = int32_t(std::trunc(Dpi * 1000 / 25.4));
  platform::TBitmapFileWriter w(Stream, ppm, ppm);
  if (!(Filled = Fill(static_cast<platform::TRowTarget&>(w)))) return true;
  Made = w.Layout();
  w.Finish();
  return true;
}

// Rows to Out as Kind; answers the exit code.
int RowsToFile(platform::TRowSource& Rows, const std::string& Out, TRowOutput Kind, int32_t Dpi, int32_t Quality) {
  if (Kind == TRowOutput::Jpeg) {
    engine::TPDFJPEGImage j;
    if (Quality > 0) j.Quality = uint8_t(std::min(Quality, 100));
    j.DPI = Dpi;
    return WriteReplacing(Out, [&](platform::TStream& S) { j.CompressRows(Rows, &S); });
  }
  platform::TPDFReplacingFile file(Out, false);
  platform::TRowLayout made;
  std::string error;
  bool filled = false;
  const auto copy = [&](platform::TRowTarget& T) {
    platform::gdiplus::CopyRows(Rows, T);
    return true;
  };
  if (!FillRowFile(Kind, file.Stream(), Dpi, copy, made, error, filled)) return qmtool::Fail(1, Out + ": " + error);
  if (!file.Commit(error)) return qmtool::Fail(1, error);
  return 0;
}

int Write(TInput& In, const std::string& Out, int32_t Dpi, int32_t Quality, bool G4, bool RowsOut) {
  const std::string ext = Extension(Out);
  TMemoryStream m;
  TBitmap& b = In.Bitmap;
  if (ext == "png") {
    // The rows go to the file as every other input's do, each converted as it is written.
    platform::TBitmapRowSource rows(b);
    return RowsToFile(rows, Out, TRowOutput::Png, Dpi, Quality);
  } else if (ext == "gif") {
    engine::TPDFGIFWriter w;
    w.LoadFromBitmap(b);
    w.SaveToStream(m);
  } else if (ext == "jpg" || ext == "jpeg") {
    // The encoded bytes go to the file from the encoder's buffer, without a second copy.
    platform::TBitmapRowSource rows(b);
    return RowsToFile(rows, Out, TRowOutput::Jpeg, Dpi, Quality);
  } else if (ext == "jp2") {
    engine::TJpeg2000Bitmap j;
    static_cast<TBitmap&>(j) = b;
    if (Quality > 0) j.Quality = uint8_t(std::min(Quality, 100));
    j.Lossless = Quality >= 100;
    j.SaveToStream(m);
  } else if (ext == "bmp") {
    // Rows go straight to the file: a second copy of a large bitmap costs more than writing it.
    b.XPelsPerMeter = b.YPelsPerMeter = int32_t(std::trunc(Dpi * 1000 / 25.4));
    return WriteReplacing(Out, [&](platform::TStream& S) { b.SaveToStream(S); });
  } else if ((ext == "tif" || ext == "tiff") && !G4) {
    // Rows converted one at a time from the bitmap into the file, or into memory for an output that
    // cannot seek.
    platform::TBitmapRowSource rows(b);
    if (RowsOut) return RowsToFile(rows, Out, TRowOutput::Tiff, Dpi, Quality);
    platform::gdiplus::TTIFFFileWriter w(m, float(Dpi), float(Dpi));
    platform::gdiplus::CopyRows(rows, w);
    if (!w.Finish()) return qmtool::Fail(1, "TIFF encoding failed: " + w.Error());
  } else if (ext == "tif" || ext == "tiff") {
    using namespace platform::gdiplus;
    uint32_t n = 0, size = 0;
    GdipGetImageEncodersSize(&n, &size);
    std::vector<ImageCodecInfo> codecs(n);
    GdipGetImageEncoders(n, size, codecs.data());
    const CLSID* tiff = nullptr;
    for (auto& c : codecs)
      if (std::u16string(c.MimeType) == u"image/tiff") tiff = &c.Clsid;
    GpBitmap* img = nullptr;
    GpStatus st = tiff ? GdipCreateBitmapFromTBitmap(&b, &img) : UnknownImageFormat;
    if (st == Ok) st = GdipBitmapSetResolution(img, float(Dpi), float(Dpi));
    TEncoderParameterList params;
    params.Add(EncoderCompression, EncoderValueCompressionCCITT4);
    params.Add(EncoderColorDepth, 1);
    if (st == Ok) st = GdipSaveImageToStream(img, &m, tiff, params.Get());
    if (img) GdipDisposeImage(img);
    if (st != Ok) return qmtool::Fail(1, "TIFF encoding failed (status " + std::to_string(st) + ")");
  } else {
    return qmtool::Fail(2, "unknown output format: " + Out);
  }
  // Encoded in memory first, so a failed conversion leaves no half-written file.
  m.SaveToFile(Out);
  return 0;
}

// Whether Out is written through a temporary file that can seek: a regular file or a new one, not
// a pipe or a device written in place.
bool OutputSeeks(const std::string& Out) {
  std::error_code ec;
  const auto st = std::filesystem::status(Out, ec);
  return st.type() == std::filesystem::file_type::not_found || st.type() == std::filesystem::file_type::regular;
}

// Prints what the tool prints of its input.
void PrintInput(const TInput& In, int32_t Width, int32_t Height) {
  std::printf("{\"width\":%d,\"height\":%d,\"bitDepth\":%d,\"dpiX\":%s,\"dpiY\":%s,\"pages\":%d}\n", Width, Height,
              In.BitDepth, qmtool::JsonNumber(std::round(In.DpiX * 100) / 100).c_str(),
              qmtool::JsonNumber(std::round(In.DpiY * 100) / 100).c_str(), In.Pages);
}

// The resolution written into the output: the one asked for, else the input's, else the screen's.
int32_t OutputDpi(int32_t Dpi, const TInput& In) {
  return Dpi > 0 ? Dpi : In.DpiX > 0 ? int32_t(std::lround(In.DpiX)) : 96;
}

// A JPEG file to a BMP or TIFF file and a BMP file to JPEG or TIFF go row by row, from the decoder
// to where each row lies in the output file and from where each lies in the input file to the
// encoder: neither the picture nor the JPEG file is ever whole in memory. Both answer the exit code,
// or -1 when the input gave no picture (Why says why); JpegToRowFile -2 when it left the file to the
// whole-file road.

int JpegToRowFile(platform::TStream& File, const std::string& Out, TRowOutput Kind, int32_t Dpi, TInput& In,
                  std::string& Why) {
  // The header is read first: a file whose header does not read is refused before any output is
  // made, and one whose header is no clean chain of segments is left to the whole-file road.
  const auto Failed = [&](const std::string& Error) {
    Why = Error.empty() ? "JPEG image cannot be decoded" : "JPEG image cannot be decoded: " + Error;
    return -1;
  };
  {
    // Held only for the check: a header can hold megabytes of profiles and previews.
    std::string head;
    if (!platform::ReadJPEGHead(File, head)) return -2;
    JfifDensity(head, In.DpiX, In.DpiY);
    platform::TJPEGDecompressor D;
    if (!D.ReadHeader(reinterpret_cast<const uint8_t*>(head.data()), head.size())) return Failed(D.Error());
    // Only rows are held, and the coefficients of a file of several scans, whole: past the budget,
    // refused before any output is made.
    platform::CheckImageBudget(D.Info().image_width, D.Info().image_height, D.CoefficientBytes());
  }
  engine::TPDFJPEGImage j;
  std::unique_ptr<platform::TPDFReplacingFile> file;
  try {
    file = std::make_unique<platform::TPDFReplacingFile>(Out, false);
  } catch (const platform::Exception& e) {
    return qmtool::Fail(1, Out + ": " + e.what());
  }
  platform::TRowLayout made;
  std::string error;
  bool filled = false;
  try {
    const auto decode = [&](platform::TRowTarget& T) { return j.DecodeTo(T, &File); };
    if (!FillRowFile(Kind, file->Stream(), OutputDpi(Dpi, In), decode, made, error, filled))
      return qmtool::Fail(1, Out + ": " + error);
    if (!filled) return Failed(j.LastError());
  } catch (const platform::EWriteError& e) {
    return qmtool::Fail(1, Out + ": " + e.what());
  }
  if (!file->Commit(error)) return qmtool::Fail(1, error);
  PrintInput(In, made.Width, made.Height);
  return 0;
}

int BmpFileToRowFile(platform::TBitmapFileReader& R, const std::string& Out, TRowOutput Kind, int32_t Dpi,
                     int32_t Quality, TInput& In) {
  const int32_t bits = platform::PixelFormatBits(R.Layout().Format);
  In.BitDepth = bits >= 24 ? 8 : bits;
  In.DpiX = R.XPelsPerMeter * 0.0254;
  In.DpiY = R.YPelsPerMeter * 0.0254;
  try {
    if (int rc = RowsToFile(R, Out, Kind, OutputDpi(Dpi, In), Quality)) return rc;
  } catch (const platform::Exception& e) {
    return qmtool::Fail(1, Out + ": " + e.what());
  }
  PrintInput(In, R.Layout().Width, R.Layout().Height);
  return 0;
}

// A TIFF page the engine draws to a TIFF, BMP or JPEG file, a strip at a time from where it lies in
// the file: neither the file nor the page is ever whole in memory. -2 (nothing written) for a page
// left to the whole-file road.
int TiffToRowFile(platform::TStream& File, const std::string& Out, TRowOutput Kind, int32_t Page, int32_t Dpi,
                  int32_t Quality, TInput& In) {
  engine::TPDFTIFF all;
  all.CopyStrips = false;
  all.LoadFromStream(File, -1);
  if (Page < 1 || Page > all.PageCount || size_t(Page) > all.Pages.size()) return -2;
  const engine::TTIFFPage& p = all.Pages[size_t(Page - 1)];
  if (!EngineDraws(p)) return -2;
  pdfbase::TTIFFStreamSource source(File);
  pdfbase::TTIFFPageRows rows(p, source, engine::EngineTIFFLimits());
  if (!rows.Valid()) return -2;
  In.Pages = all.PageCount;
  In.BitDepth = p.BitsPerSample;
  In.DpiX = p.DPIX;
  In.DpiY = p.DPIY;
  try {
    platform::CheckImageBudget(p.Width, p.Height, rows.HeldBytes());
    if (int rc = RowsToFile(rows, Out, Kind, OutputDpi(Dpi, In), Quality)) return rc;
  } catch (const platform::Exception& e) {
    return qmtool::Fail(1, Out + ": " + e.what());
  }
  PrintInput(In, rows.Layout().Width, rows.Layout().Height);
  return 0;
}

// GDI+ started for one conversion.
class TGdiPlusSession {
 public:
  TGdiPlusSession() {
    platform::gdiplus::GdiplusStartupInput in;
    platform::gdiplus::GdiplusStartup(&token_, &in, nullptr);
  }
  ~TGdiPlusSession() { platform::gdiplus::GdiplusShutdown(token_); }
  TGdiPlusSession(const TGdiPlusSession&) = delete;
  TGdiPlusSession& operator=(const TGdiPlusSession&) = delete;

 private:
  uintptr_t token_ = 0;
};

// Appends what Source gives until its end, refusing more than an input may hold.
void ReadToEnd(platform::TStream& Source, TMemoryStream& Target) {
  std::vector<uint8_t> block(size_t(1) << 16);
  for (;;) {
    const int32_t got = Source.Read(block.data(), int32_t(block.size()));
    if (got <= 0) return;
    if (Target.Size() + got > kMaxInputBytes) throw platform::EReadError("File too large");
    Target.WriteBuffer(block.data(), got);
  }
}

int Run(const qmtool::Args& a) {
  TGdiPlusSession gdiplus;
  if (a.size() < 2) return qmtool::Fail(2, "usage: imgconv IN OUT [--page N] [--dpi N] [--quality Q] [--g4]");
  int32_t page = 1, dpi = 0, quality = 0;
  bool g4 = false;
  for (size_t i = 2; i < a.size(); ++i) {
    auto number = [&](int32_t& v) {
      if (i + 1 >= a.size()) return false;
      v = std::atoi(a[++i].c_str());
      return true;
    };
    if (a[i] == "--page") {
      if (!number(page)) return qmtool::Fail(2, "--page needs a number");
    } else if (a[i] == "--dpi") {
      if (!number(dpi)) return qmtool::Fail(2, "--dpi needs a number");
    } else if (a[i] == "--quality") {
      if (!number(quality)) return qmtool::Fail(2, "--quality needs a number");
    } else if (a[i] == "--g4") {
      g4 = true;
    } else {
      return qmtool::Fail(2, "unknown option " + a[i]);
    }
  }
  TInput in;
  std::string why;
  bool ok = false;
  const std::string ext = Extension(a[1]);
  // The row by row roads need an output that can seek (BMP rows lie bottom-up) and an input file.
  const bool rowsOut = OutputSeeks(a[1]);
  const TRowOutput kind = RowOutputOf(ext, g4);
  try {
    platform::TFileStream f(a[0], platform::fmOpenRead | platform::fmShareDenyWrite);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(a[0], ec)) {
      // A pipe or a device tells no size before its end: read it up to there, then as a file.
      auto file = std::make_unique<TMemoryStream>();
      ReadToEnd(f, *file);
      const std::string_view head(reinterpret_cast<const char*>(file->Memory()),
                                  size_t(std::min<int64_t>(file->Size(), 2)));
      file->SetPosition(0);
      ok = head == "BM" ? ReadBmp(*file, in) : ReadInput(file, page, !WritesRows(kind, rowsOut), in, why);
    } else {
      uint8_t sig[4] = {0, 0, 0, 0};
      const int32_t got = f.Read(sig, 4);
      const bool bmp = got >= 2 && sig[0] == 'B' && sig[1] == 'M';
      const bool jpeg = sig[0] == 0xFF && sig[1] == 0xD8;
      const bool tiff = got == 4 && (std::memcmp(sig, "II*\0", 4) == 0 || std::memcmp(sig, "MM\0*", 4) == 0);
      f.SetPosition(0);
      if (tiff && WritesRows(kind, rowsOut)) {
        const int rc = TiffToRowFile(f, a[1], kind, page, dpi, quality, in);
        if (rc != -2) return rc;
      }
      if (tiff) {
        CheckTiffPageHeld(f, page);
        f.SetPosition(0);
      }
      if (bmp && rowsOut && (kind == TRowOutput::Jpeg || kind == TRowOutput::Png || kind == TRowOutput::Tiff)) {
        platform::TBitmapFileReader r(f);
        if (r.Rows()) return BmpFileToRowFile(r, a[1], kind, dpi, quality, in);
        f.SetPosition(0);
      }
      int rc = -2;
      if (jpeg && WritesRows(kind, rowsOut) && kind != TRowOutput::Jpeg && f.Size() <= kMaxInputBytes) {
        rc = JpegToRowFile(f, a[1], kind, dpi, in, why);
        if (rc >= 0) return rc;
        f.SetPosition(0);
      }
      if (bmp) {
        // A bitmap file is read row by row into the bitmap, never held whole beside it.
        ok = ReadBmp(f, in);
      } else if (rc == -2) {
        // Sized from the file and read once; a file that ends before its size is refused.
        if (f.Size() > kMaxInputBytes) throw platform::EReadError("File too large");
        auto file = std::make_unique<TMemoryStream>();
        file->LoadFromStream(f);
        ok = ReadInput(file, page, !WritesRows(kind, rowsOut), in, why);
      }
    }
  } catch (const platform::EFOpenError&) {
    return qmtool::Fail(1, "cannot read " + a[0]);
  } catch (const std::bad_alloc&) {
    why = "too large to read";
  } catch (const platform::Exception& e) {
    why = e.what();
  }
  if (!ok) return qmtool::Fail(1, a[0] + ": " + why);
  dpi = OutputDpi(dpi, in);
  try {
    if (in.Rows) {
      const int32_t w = in.Rows->Layout().Width, h = in.Rows->Layout().Height;
      if (WritesRows(kind, rowsOut)) {
        if (int rc = RowsToFile(*in.Rows, a[1], kind, dpi, quality)) return rc;
        PrintInput(in, w, h);
        return 0;
      }
      // The other encoders take a whole bitmap, made beside what the reader holds.
      platform::CheckImageBudget(w, h, platform::PictureBytes(w, h) + in.RowsHeld);
      platform::TBitmapRowTarget bitmap(in.Bitmap);
      platform::gdiplus::CopyRows(*in.Rows, bitmap);
      in.Rows.reset();
    }
    if (int rc = Write(in, a[1], dpi, quality, g4, rowsOut)) return rc;
  } catch (const platform::Exception& e) {
    return qmtool::Fail(1, a[1] + ": " + e.what());
  }
  PrintInput(in, in.Bitmap.Width(), in.Bitmap.Height());
  return 0;
}

}  // namespace

QMTOOL_COMMAND(imgconv, "imgconv", "IN OUT [--page N] [--dpi N] [--quality Q] [--g4]", Run);
