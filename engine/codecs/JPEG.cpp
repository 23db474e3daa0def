/*
 * Keeps a picture as JPEG bytes, as a decoded bitmap, or both, and makes the one from the other on
 * demand. Loading stores the bytes and reads just the header; GetBitmap decodes at first use, and
 * the writing methods compress the bitmap when there are no bytes. Decoding pushes rows into a
 * target and compression pulls them from a source, so neither needs a bitmap. Copies share one
 * data record, so new content goes into a fresh record from NewImage. Codec failures are left in
 * lastError_ instead of being thrown.
 */
#include "engine/codecs/JPEG.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/codecs/CMYKMemo.h"
#include "engine/core/EngineLimits.h"
#include "pdfbase/color/ColorManagement.h"
#include "platform/graphics/JPEGCodec.h"

namespace engine {

using platform::TBitmap;
using platform::TPixelFormat;
using platform::TStream;

TPDFJPEGImage::TPDFJPEGImage()
    : Image(std::make_shared<TJPEGData>()), ownManager_(std::make_unique<pdfbase::TPDFSimpleColorManager>()) {
  colorManager_ = ownManager_.get();
}

TPDFJPEGImage::~TPDFJPEGImage() = default;

void TPDFJPEGImage::NewImage() {
  // The record is replaced, not cleared, because Assign may have given it to other objects that
  // still show the old picture.
  Image = std::make_shared<TJPEGData>();
  scaledValid_ = false;
}

void TPDFJPEGImage::SetColorManager(pdfbase::TPDFColorManager* Manager) {
  // Ignoring null keeps colorManager_ usable for CMYK decoding. The passed manager is not owned,
  // so it has to outlive its use here; a bitmap already decoded keeps its colours.
  if (!Manager) return;
  ownManager_.reset();
  colorManager_ = Manager;
  ExternalColorManager = true;
}

void TPDFJPEGImage::Assign(const platform::TGraphic& Source) {
  if (&Source == this) return;
  if (const auto* j = dynamic_cast<const TPDFJPEGImage*>(&Source)) {
    // The compressed record is shared, while the bitmap gets an object of its own. The cached
    // scaled size belonged to the previous picture.
    Image = j->Image;
    Bitmap = j->Bitmap ? std::make_unique<TBitmap>(*j->Bitmap) : nullptr;
    scaledValid_ = false;
    return;
  }
  if (const auto* b = dynamic_cast<const TBitmap*>(&Source)) {
    AssignBitmap(*b);
    return;
  }
  platform::TGraphic::Assign(Source);
}

void TPDFJPEGImage::AssignBitmap(const TBitmap& Source) {
  // Dropping the old bytes makes the bitmap the sole content, so a later save compresses it
  // instead of writing the former JPEG.
  NewImage();
  Bitmap = std::make_unique<TBitmap>(Source);
}

// The cast is needed because GetBitmap may decode and keep the result, so even this const call can
// fill the cache.
void TPDFJPEGImage::AssignTo(TBitmap& Dest) const { Dest = const_cast<TPDFJPEGImage*>(this)->GetBitmap(); }

void TPDFJPEGImage::Draw(platform::TCanvas& Canvas, const platform::TRect& Rect) {
  TBitmap& b = GetBitmap();
  // The bitmap's canvas stays locked until the drawing is done.
  platform::TCanvasLock lock(b.Canvas());
  Canvas.StretchDraw(Rect, b);
}

bool TPDFJPEGImage::Equals(const TPDFJPEGImage& Other) {
  // With bytes on both sides the files are compared, so the same picture compressed differently is
  // unequal. Otherwise two objects are equal only if they share one record, whatever their bitmaps
  // show.
  bool mine = Image->Data && Image->Data->Size() > 0, theirs = Other.Image->Data && Other.Image->Data->Size() > 0;
  if (mine && theirs) return Image->Data->AsString() == Other.Image->Data->AsString();
  return Image == Other.Image;
}

bool TPDFJPEGImage::Empty() const {
  if (Image->Data && Image->Data->Size() > 0) return false;
  return !Bitmap || Bitmap->Empty();
}

void TPDFJPEGImage::CalcScaledSize() const {
  scaledW_ = Image->Width;
  scaledH_ = Image->Height;
  // Scale's ordinal is the power of two, the same reading DecodeTo gives the decoder, so sizes
  // agree before and after decoding. With an ordinal of 3 the divisor is 8, and a width of 1001
  // becomes (1001 + 7) / 8 = 126.
  int denom = 1 << static_cast<int>(Scale);
  // libjpeg's output size at 1/denom: rounded up.
  scaledW_ = (Image->Width + denom - 1) / denom;
  scaledH_ = (Image->Height + denom - 1) / denom;
  scaledValid_ = true;
}

int32_t TPDFJPEGImage::Width() const {
  // A bitmap goes first: a decoded one already has the scaled size, and an assigned one has no
  // header to ask.
  if (Bitmap) return Bitmap->Width();
  if (Scale != TJPEGScale::jsFullSize) {
    if (!scaledValid_ || NeedRecalc) CalcScaledSize();
    return scaledW_;
  }
  return Image->Width;
}

int32_t TPDFJPEGImage::Height() const {
  if (Bitmap) return Bitmap->Height();
  if (Scale != TJPEGScale::jsFullSize) {
    if (!scaledValid_ || NeedRecalc) CalcScaledSize();
    return scaledH_;
  }
  return Image->Height;
}

void TPDFJPEGImage::ReadHeader() {
  TJPEGData& d = *Image;
  // Callers store the bytes first. On a header failure the bytes stay and the size fields are not
  // updated; just the error text is set.
  if (!d.Data || d.Data->Size() == 0) return;
  platform::TJPEGDecompressor D;
  if (!D.ReadHeader(d.Data->Memory(), size_t(d.Data->Size()))) {
    lastError_ = D.Error();
    return;
  }
  const jpeg_decompress_struct& cinfo = D.Info();
  d.Width = static_cast<int32_t>(cinfo.image_width);
  d.Height = static_cast<int32_t>(cinfo.image_height);
  d.Grayscale = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  ProgressiveEncoding = jpeg_has_multiple_scans(&D.Info());
  d.CoefficientBytes = D.CoefficientBytes();
}

void TPDFJPEGImage::LoadFromStream(TStream& Stream) {
  // The JPEG is taken to be all that remains from the current position on.
  int64_t size = Stream.Size() - Stream.Position();
  NewImage();
  // GetBitmap returns an existing bitmap without decoding, so the old one must go or it would hide
  // the new picture.
  Bitmap.reset();
  lastError_.clear();
  Image->Data = std::make_unique<platform::TMemoryStream>();
  if (size > 0) {
    Image->Data->SetSize(size);
    Stream.ReadBuffer(Image->Data->Memory(), size);
    ReadHeader();
  }
  Changed();
}

void TPDFJPEGImage::LoadFromBytes(std::unique_ptr<platform::TMemoryStream> Bytes) {
  NewImage();
  Bitmap.reset();
  lastError_.clear();
  // Takes ownership of the stream; null becomes an empty one, giving an empty picture.
  Image->Data = Bytes ? std::move(Bytes) : std::make_unique<platform::TMemoryStream>();
  if (Image->Data->Size() > 0) ReadHeader();
  Changed();
}

void TPDFJPEGImage::ReadData(TStream& Stream) {
  uint8_t n[4];
  Stream.ReadBuffer(n, 4);
  // The length prefix is little-endian on each platform: bytes 0x10, 0x02, 0, 0 mean 528.
  uint32_t size = uint32_t(n[0]) | uint32_t(n[1]) << 8 | uint32_t(n[2]) << 16 | uint32_t(n[3]) << 24;
  NewImage();
  Bitmap.reset();
  Image->Data = std::make_unique<platform::TMemoryStream>();
  if (size > 0) {
    // Checked before SetSize, so a damaged length cannot cause a huge allocation. The previous
    // picture is already gone when this throws.
    if (int64_t(size) > Stream.Size() - Stream.Position()) throw platform::EReadError("Stream read error");
    Image->Data->SetSize(size);
    Stream.ReadBuffer(Image->Data->Memory(), size);
    ReadHeader();
  }
  Changed();
}

void TPDFJPEGImage::WriteData(TStream& Stream) {
  // Existing bytes are written unchanged, which avoids another lossy pass. With neither bytes nor
  // bitmap, the prefix is zero and nothing follows, which ReadData accepts.
  if ((!Image->Data || Image->Data->Size() == 0) && Bitmap) Compress();
  uint32_t size = Image->Data ? static_cast<uint32_t>(Image->Data->Size()) : 0;
  uint8_t n[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
  Stream.WriteBuffer(n, 4);
  if (size) Stream.WriteBuffer(Image->Data->Memory(), size);
}

void TPDFJPEGImage::SaveToStream(TStream& Stream) {
  // Unlike WriteData, this writes the bare JPEG with no length prefix, and nothing at all when
  // compression yields no bytes.
  if (!Image->Data || Image->Data->Size() == 0) Compress();
  if (Image->Data && Image->Data->Size() > 0) Stream.WriteBuffer(Image->Data->Memory(), Image->Data->Size());
}

void TPDFJPEGImage::LoadFromClipboardFormat(uint16_t Format, const TBitmap& Data) {
  // Loaded into a separate bitmap first, so that an exception leaves the present picture as it
  // was.
  auto Pasted = std::make_unique<TBitmap>();
  Pasted->LoadFromClipboardFormat(Format, Data);
  NewImage();
  Bitmap = std::move(Pasted);
  Changed();
}

void TPDFJPEGImage::SaveToClipboardFormat(uint16_t& Format, TBitmap& Data) {
  GetBitmap().SaveToClipboardFormat(Format, Data);
}

TBitmap& TPDFJPEGImage::GetBitmap() {
  if (!Bitmap) {
    // The bitmap must exist before Decode, which writes into it. It also stays after a failed
    // decode, so later calls return it without trying again.
    Bitmap = std::make_unique<TBitmap>();
    Decode();
    // The palette a decode to 8 bits made is a change of the picture its users draw.
    if (!Bitmap->Palette().empty()) Changed();
  }
  return *Bitmap;
}

void TPDFJPEGImage::DecodeInverted() {
  if (Invert) return;
  // Without dropping the bitmap first, GetBitmap would return the pixels decoded before Invert was
  // set.
  Bitmap.reset();
  Invert = true;
  GetBitmap();
}

void TPDFJPEGImage::Decode() {
  platform::TBitmapRowTarget target(*Bitmap);
  DecodeTo(target);
}

// Decodes From if given, else the stored bytes. False means that Target was not started; true
// means that every row was delivered, though lastError_ may still be set when the data broke off
// part way.
bool TPDFJPEGImage::DecodeTo(platform::TRowTarget& Target, TStream* From) {
  lastError_.clear();
  TJPEGData& d = *Image;
  if (!From && (!d.Data || d.Data->Size() == 0)) return false;
  pdfbase::TPDFColorManager* cm = colorManager_;
  // A progressive file may hold any number of scans, each a pass over the whole image: far more than
  // any encoder writes is taken as damage.
  constexpr int kMaxScans = 1000;
  platform::TJPEGDecompressor D(kMaxScans);
  jpeg_decompress_struct& cinfo = D.Info();
  // After a failure, as after a cancel: what was decoded stays in the bitmap.
  if (!(From ? D.ReadHeader(*From, true) : D.ReadHeader(d.Data->Memory(), size_t(d.Data->Size()), true))) {
    lastError_ = D.Error();
    return false;
  }
  // Tests the full size, not the scaled one, before decompression starts. The product needs 64
  // bits: 65535 x 65535 is over four billion.
  if (int64_t(cinfo.image_width) * int64_t(cinfo.image_height) > EngineLimits().MaxImagePixels) {
    lastError_ = "Image size exceeds the image limit";
    return false;
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1u << static_cast<unsigned>(Scale);
  cinfo.do_fancy_upsampling = Smoothing ? TRUE : FALSE;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (Grayscale) cinfo.out_color_space = JCS_GRAYSCALE;
  const bool grey = cinfo.out_color_space == JCS_GRAYSCALE;
  // Grey output is palette-based even when 8-bit output was not asked for. CMYK and YCCK files
  // skip quantizing and come out as 24-bit rows.
  const bool quantize = PixelFormat == TJPEGPixelFormat::jf8Bit || grey;
  if (!grey && !cmyk) cinfo.out_color_space = quantize ? JCS_RGB : JCS_EXT_BGR;
  // YCCK comes out as it is stored: the memo below keys on it, so libjpeg's conversion to CMYK is
  // done once a colour rather than once a pixel.
  const bool ycck = cinfo.jpeg_color_space == JCS_YCCK;
  if (cmyk) cinfo.out_color_space = ycck ? JCS_YCCK : JCS_CMYK;
  if (quantize && !cmyk) {
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = 236;
  }
  // Like the other settings above, these have to be in place before Start, when libjpeg sets up
  // its decoding steps.
  if (Performance == TJPEGPerformance::jpBestSpeed) {
    cinfo.dct_method = JDCT_IFAST;
    cinfo.two_pass_quantize = FALSE;
    cinfo.dither_mode = JDITHER_ORDERED;
  }
  if (!D.Start()) {
    lastError_ = D.Error();
    return false;
  }
  // The colour map can be read only after Start, and it decides the layout handed to Target.
  const bool indexed = cinfo.quantize_colors && cinfo.colormap;
  // Every row is written by the decoder (or cleared after a failure): no clearing first. CMYK rows
  // are converted one by one as they come, straight into the target's rows.
  platform::TRowLayout layout{static_cast<int32_t>(cinfo.output_width),
                              static_cast<int32_t>(cinfo.output_height),
                              indexed ? TPixelFormat::pf8bit : TPixelFormat::pf24bit,
                              {}};
  if (indexed) {
    std::vector<platform::TRGBQuad>& pal = layout.Palette;
    // Entries past the actual number of colours stay black.
    pal.resize(256);
    for (int i = 0; i < cinfo.actual_number_of_colors && i < 256; ++i) {
      if (cinfo.out_color_components == 1) {
        uint8_t v = cinfo.colormap[0][i];
        // Grey pictures are inverted here and not in the rows: entry 40 becomes 215, and the pixel
        // indexes stay as decoded.
        if (Invert) v = static_cast<uint8_t>(255 - v);
        pal[size_t(i)] = platform::TRGBQuad{v, v, v, 0};
      } else {
        // The map holds red, green, blue planes, while the quad starts with blue.
        pal[size_t(i)] = platform::TRGBQuad{cinfo.colormap[2][i], cinfo.colormap[1][i], cinfo.colormap[0][i], 0};
      }
    }
  }
  Target.Start(layout);
  std::vector<uint8_t> cmykRow;
  std::unique_ptr<TCMYKMemo> memo;
  std::vector<pdfbase::TPDFCMYK> inks;
  std::vector<pdfbase::TPDFRGB> rgbs;
  // An ink's level for each byte the decoder gives (inverted unless Invert: Adobe writes CMYK so).
  double level[256];
  // Byte 51 means 0.8 of full ink, or 0.2 with Invert. The table saves a division for each ink of
  // each converted colour.
  for (int v = 0; v < 256; ++v) level[v] = Invert ? v / 255.0 : 1.0 - v / 255.0;
  const platform::TYCCKToCMYK toCMYK;
  // The colours a row shows that the memo lacks, converted together through the colour manager.
  const auto convert = [&](const uint32_t* Keys, size_t N, uint8_t* Out) {
    // The buffers only grow, so later rows reuse them without allocating.
    if (inks.size() < N) inks.resize(N), rgbs.resize(N);
    for (size_t i = 0; i < N; ++i) {
      uint8_t b[4];
      // A key is the pixel's four bytes as they lie in memory; copying them back keeps their order
      // whatever the machine's byte order.
      std::memcpy(b, &Keys[i], 4);
      if (ycck) toCMYK.Convert(b, b);
      inks[i] = {level[b[0]], level[b[1]], level[b[2]], level[b[3]]};
    }
    cm->CMYKToRGBMany(inks.data(), rgbs.data(), N);
    for (size_t i = 0; i < N; ++i) {
      // Written blue first, to match the 24-bit rows of the other colour path.
      Out[i * 3] = pdfbase::LevelByte(rgbs[i][2]);
      Out[i * 3 + 1] = pdfbase::LevelByte(rgbs[i][1]);
      Out[i * 3 + 2] = pdfbase::LevelByte(rgbs[i][0]);
    }
  };
  if (cmyk) {
    cmykRow.resize(size_t(cinfo.output_width) * 4);
    // Photos and flyers show the same colours again far apart: each is converted once.
    memo = std::make_unique<TCMYKMemo>(uint64_t(cinfo.output_width) * cinfo.output_height);
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    // The decoder advances this counter as it delivers rows, so the row number is taken before the
    // read.
    const int32_t y = static_cast<int32_t>(cinfo.output_scanline);
    uint8_t* row = Target.Row(y);
    if (!D.ReadRow(cmyk ? cmykRow.data() : row)) {
      lastError_ = D.Error();
      // The rows not reached stay black, as they would after a cancel.
      const size_t bytes = (size_t(layout.Width) * size_t(platform::PixelFormatBits(layout.Format)) + 7) / 8;
      // Starts at y itself, since the failed read may have left that row incomplete. Each row is
      // still reported done, so Target sees the full height.
      for (int32_t r = y; r < layout.Height; ++r) {
        std::memset(Target.Row(r), 0, bytes);
        Target.RowDone(r);
      }
      return true;
    }
    if (cmyk) memo->ConvertRow(cmykRow.data(), cmykRow.size() / 4, row, convert);
    Target.RowDone(y);
  }
  // By now Target has all its rows, so an error at the end is recorded without failing the decode.
  if (!D.Finish()) lastError_ = D.Error();
  return true;
}

void TPDFJPEGImage::Compress() {
  if (!Bitmap) {
    // With nothing to compress the result is an empty stream, not an error, so callers can test
    // its size.
    lastError_.clear();
    NewImage();
    Image->Data = std::make_unique<platform::TMemoryStream>();
    return;
  }
  CompressBitmap(*Bitmap);
}

void TPDFJPEGImage::CompressBitmap(const TBitmap& Source) {
  platform::TBitmapRowSource rows(Source);
  CompressRows(rows);
}

// Pulls rows from Source and compresses them. With WriteTo the finished JPEG goes there, and the
// object's own data stays empty although its size is set; Bitmap is not touched in either case.
void TPDFJPEGImage::CompressRows(platform::TRowSource& Source, TStream* WriteTo) {
  lastError_.clear();
  NewImage();
  Image->Data = std::make_unique<platform::TMemoryStream>();
  const platform::TRowLayout& l = Source.Layout();
  // An empty source leaves empty data and no error.
  if (l.Width == 0 || l.Height == 0) return;
  // 24 and 32-bit rows go to the compressor as they are; palette rows are looked up one row at a
  // time (as GetPixel reads them: an index past the palette is black). A converted copy of a large
  // bitmap costs more than the compression itself (page faults).
  const bool direct = l.Format == TPixelFormat::pf24bit || l.Format == TPixelFormat::pf32bit;
  const platform::TColourRows colours(l, false);
  std::vector<uint8_t> expanded(direct ? 0 : size_t(l.Width) * 3);
  const auto rowOf = [&](int32_t Y) -> const uint8_t* {
    const uint8_t* row = Source.Row(Y);
    if (direct) return row;
    colours.Convert(row, expanded.data());
    // Each call overwrites the same buffer, so a row must be consumed before the next one is asked
    // for.
    return expanded.data();
  };
  Image->Width = l.Width;
  Image->Height = l.Height;
  const bool bgrx = l.Format == TPixelFormat::pf32bit;
  platform::TJPEGCompressor C;
  jpeg_compress_struct& cinfo = C.Info();
  bool ok = C.SetDefaults(static_cast<uint32_t>(l.Width), static_cast<uint32_t>(l.Height), bgrx ? 4 : 3,
                          bgrx ? JCS_EXT_BGRX : JCS_EXT_BGR);
  if (ok) {
    // In JFIF a density unit of 1 means dots per inch.
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(DPI);
    cinfo.Y_density = static_cast<UINT16>(DPI);
    ok = C.SetQuality(Quality);
  }
  if (ok && Grayscale) {
    Image->Grayscale = true;
    // This sets the stored colour space only; the rows are still supplied as colour, and the
    // compressor reduces them.
    ok = C.SetColorSpace(JCS_GRAYSCALE);
  }
  // The first failure keeps ok false through the remaining steps and ends in the shared error
  // branch.
  ok = ok && C.Start();
  while (ok && cinfo.next_scanline < cinfo.image_height)
    ok = C.WriteRow(rowOf(static_cast<int32_t>(cinfo.next_scanline)));
  if (!ok || !C.Finish()) {
    lastError_ = C.Error();
    // Throws away the size and grey flag set above, so a failed compression does not look like a
    // picture. Output is copied only after Finish succeeds, so WriteTo does not receive a
    // truncated JPEG.
    NewImage();
    Image->Data = std::make_unique<platform::TMemoryStream>();
    return;
  }
  if (WriteTo)
    WriteTo->WriteBuffer(C.Data(), static_cast<int64_t>(C.Size()));
  else
    Image->Data->WriteBuffer(C.Data(), static_cast<int64_t>(C.Size()));
}

void SaveGraphicAsBitmap(const platform::TGraphic& Graphic, TStream& Stream) {
  TBitmap b;
  // Works through a local bitmap, so any graphic that can assign itself to one can be saved; a
  // JPEG is decoded on the way if need be.
  Graphic.AssignTo(b);
  platform::TCanvasLock lock(b.Canvas());
  b.SaveToStream(Stream);
}

}  // namespace engine
