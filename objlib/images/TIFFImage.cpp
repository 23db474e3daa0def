/*
 * Loads TIFF pages, gives their pixels to bitmaps and saved files, and makes image data for a PDF.
 * Loading reads the directories; DecodeSamples decodes a page's samples when they are first
 * needed. Resizing, assigning or pasting makes the image own its samples, and the loaded page is
 * then left aside until one is selected again. For a PDF, CreatePDFPiece tries the stored strips
 * first, then encodes the decoded samples, and last writes a one-page TIFF and takes the data out
 * of that. Each route fills pdf_, which GetImageInfo hands out.
 */
#include "objlib/images/TIFFImage.h"

#include <tiff.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "pdfbase/CheckedMath.h"
#include "pdfbase/codecs/CCITT.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/codecs/JPEGStrips.h"
#include "pdfbase/codecs/LZW.h"
#include "pdfbase/codecs/TIFFDirectory.h"
#include "platform/files/ReplacingFile.h"
#include "platform/graphics/JPEGCodec.h"
#include "platform/rtl/SysUtils.h"

namespace objlib {

namespace {

constexpr const char* kColorType = "TIFF has unknown or unsupported ColorType.";
constexpr const char* kInvalidData = "Invalid TIFF Stream data.";

[[noreturn]] void Raise(const std::string& Message) { throw platform::Exception(Message); }

// Rounds to the nearest whole number and gives 0 for NaN, infinities, values not above 0 and
// values too large for int32_t, so callers can treat 0 as absent. 299.9994 gives 300 and 0.3 gives
// 0.
int32_t Whole(double V) { return std::isfinite(V) && V > 0 && V < 2147483647.0 ? int32_t(std::lround(V)) : 0; }

// The compression the page is saved with: its own where PDF has a filter for it and the samples
// allow it; LZW otherwise (bilevel pages: Group 4).
uint16_t SavedCompression(uint16_t Own, bool Bilevel) {
  switch (Own) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
      return Own;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      // Fax codes hold one bit a pixel, so a page with more than that falls back to LZW.
      return Bilevel ? Own : COMPRESSION_LZW;
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG:
      return Bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_JPEG;
    default:
      // A Deflate page ends here: its 8-bit samples are saved as LZW, its 1-bit samples as Group
      // 4.
      return Bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;
  }
}

}  // namespace

TTIFFImage::TTIFFImage() { ResetImage(); }

// Back to an image without a page. Here index_ of -1 means no page is selected and strippedIndex_
// of -1 that no strips are cached; the loaders call this before they parse, so a load that raises
// leaves an empty image.
void TTIFFImage::ResetImage() {
  bytes_.reset();
  file_.reset();
  reader_.reset();
  stripped_ = pdfbase::TTIFFPage();
  strippedIndex_ = -1;
  index_ = -1;
  count_ = 0;
  empty_ = true;
  ready_ = false;
  info_ = pdfbase::TTIFFPage();
  pixels_ = platform::TTIFFPixels();
  pixels_.Width = pixels_.Height = 0;
  alpha_.clear();
  sampled_ = own_ = false;
  decoded_ = pdfbase::TTIFFDecodeStatus::Ok;
  pdf_ = RTIFFPDF();
}

void TTIFFImage::Assign(const TTIFFImage& Source) {
  // The source's samples are decoded in a copy that shares its file: the source stays as it was.
  TTIFFImage Copy = Source;
  Copy.DecodeSamples();
  // The reset waits until the copy is decoded, so assigning an image to itself works too: by now
  // everything needed is in Copy.
  ResetImage();
  empty_ = Copy.empty_;
  info_ = Copy.info_;
  pixels_ = std::move(Copy.pixels_);
  alpha_ = std::move(Copy.alpha_);
  decoded_ = Copy.decoded_;
  // The result has one page and no reader. Its samples are marked as its own, so nothing tries to
  // decode them again; decoded_ came along, so a page that could not be decoded still gives the
  // same reason.
  sampled_ = own_ = true;
  index_ = empty_ ? -1 : 0;
  count_ = empty_ ? 0 : 1;
}

void TTIFFImage::Draw(platform::TCanvas& Canvas, const platform::TRect& Rect) {
  platform::TBitmap Bitmap;
  ToBitmap(Bitmap);
  Canvas.StretchDraw(Rect, Bitmap);
}

void TTIFFImage::SetWidth(int32_t Value) { Resize(Value, pixels_.Height); }

void TTIFFImage::SetHeight(int32_t Value) { Resize(pixels_.Width, Value); }

// Crops or extends the page at its right and bottom edges; it does not scale. Going from 10 x 10
// to 12 x 8 in 8-bit grey keeps 8 rows, each with its 10 old bytes and 2 new ones. The pixel limit
// is checked before anything changes.
void TTIFFImage::Resize(int64_t Width, int64_t Height) {
  const auto Pixels = pdfbase::CheckedMul<int64_t>(Width, Height);
  if (Width < 0 || Height < 0 || !Pixels || *Pixels > ObjlibLimits().MaxImagePixels)
    throw ExLimitReached("an image of " + std::to_string(Width) + " x " + std::to_string(Height) +
                         " pixels is over the limit of " + std::to_string(ObjlibLimits().MaxImagePixels));
  // The old rows have to be decoded before they can be copied. From here on the image owns its
  // samples, and the stored strips no longer describe it.
  DecodeSamples();
  platform::TTIFFPixels Resized = pixels_;
  Resized.Width = uint32_t(Width);
  Resized.Height = uint32_t(Height);
  if (!pixels_.Rows.empty()) {
    const size_t From = pixels_.RowBytes(), To = Resized.RowBytes();
    const auto Size = pdfbase::CheckedMul<int64_t>(int64_t(To), Height);
    if (!Size || *Size > ObjlibLimits().MaxDecodedStreamSize)
      throw ExLimitReached("the samples of a " + std::to_string(Width) + " x " + std::to_string(Height) +
                           " image are over the limit of decoded data");
    // New samples are zero, which shows black where Photometric is 1 and white where it is 0.
    Resized.Rows.assign(size_t(*Size), '\0');
    for (uint32_t Y = 0; Y < std::min(pixels_.Height, Resized.Height); ++Y)
      Resized.Rows.replace(size_t(Y) * To, std::min(From, To), pixels_.Rows, size_t(Y) * From, std::min(From, To));
  }
  // The alpha goes with its pixels; new pixels are transparent.
  if (!alpha_.empty()) {
    std::string Alpha(size_t(*Pixels), '\0');
    // Alpha takes one byte a pixel whatever the colours take, so here the widths themselves are
    // the row strides.
    const size_t From = pixels_.Width, To = size_t(Width);
    for (uint32_t Y = 0; Y < std::min(pixels_.Height, Resized.Height); ++Y)
      Alpha.replace(size_t(Y) * To, std::min(From, To), alpha_, size_t(Y) * From, std::min(From, To));
    alpha_ = std::move(Alpha);
  }
  pixels_ = std::move(Resized);
  info_.Width = uint32_t(Width);
  info_.Height = uint32_t(Height);
  sampled_ = own_ = true;
  // The PDF information made for the old size no longer holds.
  ready_ = false;
}

// Goes by the directory, so it answers before any samples are decoded. It counts bits a pixel and
// is not always the format ToBitmap makes: 8-bit pages of 2 samples give pf16bit here and are
// drawn into 24 bits there.
platform::TPixelFormat TTIFFImage::GetBitmapPixelFormat() const {
  using platform::TPixelFormat;
  if (info_.BitsPerSample == 1) return TPixelFormat::pf1bit;
  if (info_.BitsPerSample != 8) return TPixelFormat::pfCustom;
  switch (info_.SamplesPerPixel) {
    case 1:
      return TPixelFormat::pf8bit;
    case 2:
      return TPixelFormat::pf16bit;
    case 3:
      return TPixelFormat::pf24bit;
    case 4:
      return TPixelFormat::pf32bit;
    default:
      return TPixelFormat::pfCustom;
  }
}

// Has three layouts: 1-bit samples keep their bits under a black and white palette, 8-bit grey
// keeps its bytes under a grey palette, and other 8-bit samples are spread into blue, green, red
// and, for 32 bits, alpha. Further depths raise.
void TTIFFImage::ToBitmap(platform::TBitmap& Out) {
  using platform::TPixelFormat;
  RequireSamples();
  const platform::TTIFFPixels& P = pixels_;
  const int32_t W = int32_t(P.Width), H = int32_t(P.Height);
  const size_t S = P.SamplesPerPixel, Row = P.RowBytes();
  const bool Grey = S <= 2 && P.Photometric <= 1;
  // XOR with 0xFF reverses samples whose zero is white: 0 becomes 255 and 255 becomes 0. For 1-bit
  // rows the same XOR flips eight pixels at once.
  const uint8_t Flip = P.Photometric == 0 ? 0xFF : 0;  // white is zero
  const TPixelFormat Format = GetBitmapPixelFormat();
  if (P.BitsPerSample == 1 && S == 1) {
    Out.Recreate(W, H, TPixelFormat::pf1bit, 0);
    Out.SetPalette({platform::TRGBQuad{0, 0, 0, 0}, platform::TRGBQuad{255, 255, 255, 0}});
    for (int32_t Y = 0; Y < H; ++Y) {
      uint8_t* Line = Out.ScanLine(Y);
      for (size_t X = 0; X < Row; ++X) Line[X] = uint8_t(P.Rows[size_t(Y) * Row + X]) ^ Flip;
    }
  } else if (P.BitsPerSample == 8 && Grey && Format == TPixelFormat::pf8bit) {
    Out.Recreate(W, H, TPixelFormat::pf8bit, 0);
    Out.SetPalette(platform::TBitmap::GreyPalette(256));
    for (int32_t Y = 0; Y < H; ++Y) {
      uint8_t* Line = Out.ScanLine(Y);
      for (int32_t X = 0; X < W; ++X) Line[X] = uint8_t(P.Rows[size_t(Y) * Row + size_t(X)]) ^ Flip;
    }
  } else {
    if (P.BitsPerSample != 8) Raise(kColorType);
    // The directory counts an alpha channel among its samples even after decoding has moved it to
    // alpha_. An RGB page with alpha therefore has 4 samples in info_ but 3 in pixels_, and still
    // gets a 32-bit bitmap.
    const bool Alpha = Format == TPixelFormat::pf32bit;
    Out.Recreate(W, H, Alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit, 0);
    const size_t Step = Alpha ? 4 : 3;
    for (int32_t Y = 0; Y < H; ++Y) {
      uint8_t* Line = Out.ScanLine(Y);
      for (int32_t X = 0; X < W; ++X) {
        const auto* Px = reinterpret_cast<const uint8_t*>(P.Rows.data()) + size_t(Y) * Row + size_t(X) * S;
        uint8_t R, G, B, A = 255;
        if (Grey) {
          R = G = B = Px[0] ^ Flip;
          if (S == 2) A = Px[1];
        } else if (P.Photometric == 5 && S >= 4) {
          // A simple CMYK conversion: ink and black are added, capped at 255 and taken from 255.
          // Cyan 50 with black 30 gives red 175; cyan 200 with black 100 is capped and gives red
          // 0. Without the cap the value would wrap around in uint8_t.
          R = uint8_t(255 - std::min(255, Px[0] + Px[3]));
          G = uint8_t(255 - std::min(255, Px[1] + Px[3]));
          B = uint8_t(255 - std::min(255, Px[2] + Px[3]));
        } else {
          R = Px[0];
          // With fewer than three samples there is no green or blue to read, so the first sample
          // stands for all three and the read stays inside the pixel.
          G = S >= 3 ? Px[1] : Px[0];
          B = S >= 3 ? Px[2] : Px[0];
          if (S >= 4) A = Px[3];
        }
        // A decoded page's alpha lies apart from its colours.
        if (!alpha_.empty()) A = uint8_t(alpha_[size_t(Y) * size_t(W) + size_t(X)]);
        uint8_t* D = Line + size_t(X) * Step;
        D[0] = B;
        D[1] = G;
        D[2] = R;
        if (Alpha) D[3] = A;
      }
    }
  }
  // Pixels per metre of the page's resolution in dots per inch.
  Out.XPelsPerMeter = int32_t(std::lround(GetDpiX() / 0.0254));
  // 300 dots per inch give 300 / 0.0254 = 11811 pixels per metre; a page without a resolution
  // gives 0.
  Out.YPelsPerMeter = int32_t(std::lround(GetDpiY() / 0.0254));
}

void TTIFFImage::SaveToClipboardFormat(uint16_t& Format, platform::TBitmap& Data) {
  platform::TBitmap Bitmap;
  ToBitmap(Bitmap);
  Bitmap.SaveToClipboardFormat(Format, Data);
}

void TTIFFImage::LoadFromClipboardFormat(uint16_t Format, const platform::TBitmap& Data) {
  using platform::TPixelFormat;
  platform::CheckBitmapClipboardFormat(Format);
  if (Data.Empty()) Raise("Invalid image.");
  const int32_t W = Data.Width(), H = Data.Height();
  platform::TTIFFPixels P;
  P.Width = uint32_t(W);
  P.Height = uint32_t(H);
  P.Photometric = 1;
  // Chooses the sample layout that loses least: 1-bit stays 1-bit, 8-bit with exactly the grey
  // palette stays one sample, and other bitmaps become 8-bit RGB. The pixels are then read as
  // colours, so the bitmap's palette is already applied.
  if (Data.PixelFormat() == TPixelFormat::pf1bit) {
    P.BitsPerSample = 1;
    P.SamplesPerPixel = 1;
  } else if (Data.PixelFormat() == TPixelFormat::pf8bit && Data.Palette() == platform::TBitmap::GreyPalette(256)) {
    P.BitsPerSample = 8;
    P.SamplesPerPixel = 1;
  } else {
    P.BitsPerSample = 8;
    P.SamplesPerPixel = 3;
    P.Photometric = 2;
  }
  const size_t Row = P.RowBytes();
  P.Rows.assign(Row * size_t(H), '\0');
  for (int32_t Y = 0; Y < H; ++Y) {
    auto* Line = reinterpret_cast<uint8_t*>(P.Rows.data()) + size_t(Y) * Row;
    for (int32_t X = 0; X < W; ++X) {
      const platform::TColor C = Data.GetPixel(X, Y);
      const uint8_t R = platform::GetRValue(C), G = platform::GetGValue(C), B = platform::GetBValue(C);
      if (P.BitsPerSample == 1) {
        // A colour whose average is 128 or more becomes a set bit, white under Photometric 1. Bits
        // run from the top of each byte: pixel 10 is bit 0x20 of byte 1.
        if ((R + G + B) / 3 >= 128) Line[X / 8] |= uint8_t(0x80 >> (X % 8));
      } else if (P.SamplesPerPixel == 1) {
        Line[X] = R;
      } else {
        Line[size_t(X) * 3] = R;
        Line[size_t(X) * 3 + 1] = G;
        Line[size_t(X) * 3 + 2] = B;
      }
    }
  }
  // The old image is dropped after the pixels have been read, so a wrong format or an empty bitmap
  // raises with the image unchanged.
  ResetImage();
  info_.Width = P.Width;
  info_.Height = P.Height;
  info_.BitsPerSample = P.BitsPerSample;
  info_.SamplesPerPixel = P.SamplesPerPixel;
  info_.PhotometricTag = P.Photometric;
  // A pasted picture has no stored compression, so this tag decides how SavedPage and
  // EncodedSamples write it.
  info_.Compression = COMPRESSION_LZW;
  // Pixels per metre back to dots per inch: 11811 gives 299.9994, which Whole rounds to 300. Zero
  // means no resolution.
  info_.XResolution = Data.XPelsPerMeter > 0 ? Data.XPelsPerMeter * 0.0254 : 0;
  info_.YResolution = Data.YPelsPerMeter > 0 ? Data.YPelsPerMeter * 0.0254 : 0;
  pixels_ = std::move(P);
  sampled_ = own_ = true;
  empty_ = false;
  index_ = 0;
  count_ = 1;
}

void TTIFFImage::SetTransparent(bool) { Raise("Can not use tranparency for a TIFF"); }

void TTIFFImage::LoadFromFile(const std::string& FileName) {
  // Opened at its end, so that tellg gives the size.
  std::ifstream In(FileName, std::ios::binary | std::ios::ate);
  if (!In) Raise("Cannot open file \"" + FileName + "\"");
  // Read in one piece where the size is known: a string grown as it reads would touch its memory
  // more than once.
  auto Bytes = std::make_shared<std::string>();
  const std::streamoff End = In.tellg();
  if (End > 0) {
    Bytes->resize(size_t(End));
    In.seekg(0);
    In.read(Bytes->data(), End);
    // Keeps what was really read, should the file have become shorter since its size was taken.
    Bytes->resize(size_t(In.gcount()));
  } else {
    // A size of 0 or -1 may mean a file that cannot tell its length, so it is read until it ends.
    // The failed state has to be cleared first, or the reads would give nothing.
    In.clear();
    In.seekg(0);
    Bytes->assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
  LoadBytes(std::move(Bytes));
}

// Takes the bytes in one of three ways: shared with a memory stream, read from a second opening of
// a file stream, or copied from the stream. The first two take the data from its beginning, so
// they need the position to be 0; they then move the stream to its end, where a plain read would
// have left it.
void TTIFFImage::LoadFromStream(platform::TStream& Stream) {
  // Bytes a memory stream shares are read where they lie.
  if (auto* Held = dynamic_cast<platform::TSharedBytesStream*>(&Stream); Held != nullptr && Stream.Position() == 0) {
    LoadBytes(Held->Bytes());
    Stream.Seek(0, platform::TSeekOrigin::soEnd);
    return;
  }
  if (auto* File = dynamic_cast<platform::TFileStream*>(&Stream); File != nullptr && Stream.Position() == 0) {
    // Reading through a stream of its own keeps the image independent of what the caller does with
    // the one passed in. If the file cannot be opened again, its bytes are read below.
    if (std::unique_ptr<platform::TFileStream> Own = File->OpenAgain()) {
      LoadFile(std::move(Own));
      Stream.Seek(0, platform::TSeekOrigin::soEnd);
      return;
    }
  }
  LoadBytes(std::make_shared<const std::string>(Stream.ReadRemaining()));
}

namespace {

// A file read through a stream that the source owns, at the places asked for: images that share
// it (copies of one image) read it apart.
class TOwnFileSource : public pdfbase::TTIFFSource {
 public:
  // size_ is computed from file_, which works because file_ is declared first and so is
  // initialized first. A negative size counts as 0.
  explicit TOwnFileSource(std::unique_ptr<platform::TFileStream> File)
      : file_(std::move(File)), size_(uint64_t(std::max<int64_t>(file_->Size(), 0))) {}
  uint64_t Size() const override { return size_; }
  void Read(uint64_t At, size_t Length, char* Out) const override {
    file_->ReadBufferAt(int64_t(At), Out, int64_t(Length));
  }

 private:
  std::unique_ptr<platform::TFileStream> file_;
  uint64_t size_;
};

// The pages of a TIFF, their strips left in the file: a page whose data goes out as stored is never
// copied, and reading the size of a picture copies nothing. Load reads them from the file.
std::shared_ptr<pdfbase::TPDFTIFF> PagesOf(const std::function<void(pdfbase::TPDFTIFF&)>& Load) {
  auto Reader = std::make_shared<pdfbase::TPDFTIFF>();
  Reader->AcceptBigTIFF = true;
  Reader->CopyStrips = false;
  Load(*Reader);
  // A reader without a page is refused here, so the loaders may select page 0 without a further
  // test.
  if (!Reader->Valid || Reader->PageCount == 0 || Reader->Pages.empty()) Raise("Invalid image.");
  return Reader;
}

}  // namespace

void TTIFFImage::LoadBytes(std::shared_ptr<const std::string> Bytes) {
  ResetImage();
  auto Reader = PagesOf([&](pdfbase::TPDFTIFF& R) { R.LoadFromString(*Bytes, -1, Limits()); });
  // Kept as long as the image needs its pages: the strips were not copied, and the reader's pieces
  // are offsets into these bytes.
  bytes_ = std::move(Bytes);
  LoadPages(std::move(Reader));
}

// The counterpart of LoadBytes for a file left on disk. After a load exactly one of bytes_ and
// file_ is set, and FilePiece and PageWithStrips choose by testing bytes_.
void TTIFFImage::LoadFile(std::unique_ptr<platform::TFileStream> File) {
  ResetImage();
  auto Source = std::make_shared<const TOwnFileSource>(std::move(File));
  auto Reader = PagesOf([&](pdfbase::TPDFTIFF& R) { R.LoadFromSource(*Source, -1, Limits()); });
  file_ = std::move(Source);
  LoadPages(std::move(Reader));
}

void TTIFFImage::LoadPages(std::shared_ptr<const pdfbase::TPDFTIFF> Reader) {
  // The smaller of the two counts, so that each index below count_ has an entry in Pages.
  count_ = int32_t(std::min<size_t>(Reader->PageCount, Reader->Pages.size()));
  reader_ = std::move(Reader);
  index_ = 0;
  empty_ = false;
  ReadPage();
}

// For a file in memory the piece shares bytes_ and copies nothing; for a file on disk it holds its
// own freshly read bytes. In both cases the piece keeps its data alive, so it may outlive the
// image.
TTIFFImage::TPDFPiece TTIFFImage::FilePiece(uint64_t At, uint64_t Length) const {
  if (bytes_) return TPDFPiece{bytes_, size_t(At), size_t(Length)};
  auto Read = std::make_shared<std::string>(size_t(Length), '\0');
  file_->Read(At, Read->size(), Read->data());
  return TPDFPiece{std::move(Read), 0, size_t(Length)};
}

pdfbase::TTIFFLimits TTIFFImage::Limits() {
  pdfbase::TTIFFLimits L;
  L.MaxDecodedSize = ObjlibLimits().MaxDecodedStreamSize;
  L.MaxImagePixels = ObjlibLimits().MaxImagePixels;
  return L;
}

// Makes the page at index_ current from its directory. Samples, alpha, cached strips and changes
// such as a resize are dropped; the size is known at once, while pixels_.Rows stays empty until
// DecodeSamples runs.
void TTIFFImage::ReadPage() {
  if (!reader_ || index_ < 0 || size_t(index_) >= reader_->Pages.size()) Raise("Invalid image.");
  const pdfbase::TTIFFPage& Page = reader_->Pages[size_t(index_)];
  // The directory alone: the data stays with the reader.
  info_ = pdfbase::TTIFFPage();
  // The cast assigns the directory part of the page alone, so strips and other page data are not
  // copied into info_.
  static_cast<pdfbase::TTIFFDirectory&>(info_) = Page;
  pixels_ = platform::TTIFFPixels();
  pixels_.Width = Page.Width;
  pixels_.Height = Page.Height;
  pixels_.BitsPerSample = uint16_t(std::clamp(Page.BitsPerSample, 0, 0xFFFF));
  alpha_.clear();
  sampled_ = own_ = false;
  decoded_ = pdfbase::TTIFFDecodeStatus::Ok;
  ready_ = false;
  stripped_ = pdfbase::TTIFFPage();
  strippedIndex_ = -1;
}

// Gives the current page with its strip bytes filled in, keeping the last page read so that
// several callers cost one copy. The reference holds until another page is read or the image is
// reset. A selected page of a loaded file is required.
const pdfbase::TTIFFPage& TTIFFImage::PageWithStrips() {
  if (strippedIndex_ != index_) {
    stripped_ = reader_->Pages[size_t(index_)];
    if (bytes_)
      pdfbase::CopyTIFFStrips(*bytes_, stripped_);
    else
      pdfbase::CopyTIFFStrips(pdfbase::TTIFFReader(*file_, stripped_.BigEndian), stripped_);
    // Set last, so a copy that raises is tried again at the next call.
    strippedIndex_ = index_;
  }
  return stripped_;
}

int64_t TTIFFImage::StoredSize() {
  // Samples the image owns have no stored form, so the size of their rows is given instead.
  if (own_ || !reader_) return int64_t(pixels_.Rows.size());
  const pdfbase::TTIFFPage& P = reader_->Pages[size_t(index_)];
  int64_t Size = 0;
  // JPEG strips count with the tables they are given.
  if (P.Kind == 7 && !P.JPEGTables.empty())
    for (const std::string& Strip : PageWithStrips().Strips) Size += int64_t(Strip.size());
  else
    for (const pdfbase::TTIFFPiece& Piece : P.Pieces) Size += int64_t(Piece.Size);
  return Size;
}

// Decodes the current page at most once until it is read anew or its rows are given away. The call
// does nothing when the image owns its samples, which decoding would otherwise overwrite with the
// file's.
void TTIFFImage::DecodeSamples() {
  if (sampled_ || own_ || !reader_ || index_ < 0 || size_t(index_) >= reader_->Pages.size()) return;
  pdfbase::TTIFFSamples Samples;
  std::string Reason;
  decoded_ = pdfbase::DecodeTIFFSamples(PageWithStrips(), Limits(), Samples, Reason);
  // Set for failures too: the status in decoded_ then stands, and later calls do not decode the
  // same damaged data again.
  sampled_ = true;
  // The size stays known when there are no samples; CreatePDFStream tells why.
  if (decoded_ == pdfbase::TTIFFDecodeStatus::Ok) {
    pixels_.BitsPerSample = Samples.BitsPerSample;
    pixels_.SamplesPerPixel = Samples.SamplesPerPixel;
    pixels_.Photometric = Samples.Photometric;
    pixels_.Rows = std::move(Samples.Rows);
    alpha_ = std::move(Samples.Alpha);
  }
}

// Valid indexes run from 0 to count_ - 1. An assigned or pasted image counts one page but has no
// reader, so even index 0 raises. Selecting the current page again undoes a resize, because the
// page is read anew.
void TTIFFImage::SelectImage(int32_t Index) {
  if (Index < 0 || Index >= count_) Raise("Image index is out of bounds.");
  if (!reader_) Raise("Invalid image.");
  index_ = Index;
  ReadPage();
}

// The mask keeps the result between 0 and 65,535; 0 means that no usable resolution is known.
int32_t TTIFFImage::GetDpiX() const { return Whole(info_.XResolution) & 0xFFFF; }

int32_t TTIFFImage::GetDpiY() const {
  const int32_t Y = Whole(info_.YResolution) & 0xFFFF;
  // A missing vertical resolution is taken to equal the horizontal one.
  return Y != 0 ? Y : GetDpiX();
}

// The gate for callers that cannot go on without rows. The reasons kept in decoded_ are tested
// before the empty rows, so an unsupported colour type or compression is named instead of being
// reported as invalid data.
void TTIFFImage::RequireSamples() {
  if (empty_) Raise("Invalid image.");
  DecodeSamples();
  if (decoded_ == pdfbase::TTIFFDecodeStatus::ColorType) Raise(kColorType);
  if (decoded_ == pdfbase::TTIFFDecodeStatus::Compression) Raise("TIFF Compression not supported.");
  if (pixels_.Rows.empty()) Raise(kInvalidData);
}

// Writes the decoded page as a complete TIFF of one page. The alpha can only go along as an extra
// 8-bit sample, so without the request, without alpha or at another depth the colours are written
// alone.
std::string TTIFFImage::SavedPage(bool WithAlpha) {
  RequireSamples();
  platform::TTIFFWriteOptions O;
  O.Compression = SavedCompression(uint16_t(info_.Compression), pixels_.BitsPerSample == 1);
  // Uncompressed mode is not asked of the writer; the other Group 3 options are carried over.
  O.T4Options = uint32_t(info_.T4Options) & ~uint32_t(GROUP3OPT_UNCOMPRESSED);
  O.JPEGQuality = 100;
  O.XResolution = info_.XResolution > 0 ? info_.XResolution : 72;
  O.YResolution = info_.YResolution > 0 ? info_.YResolution : O.XResolution;
  // The fallback of 72 is meant per inch, so the page's own unit is kept only together with its
  // own resolution.
  O.ResolutionUnit = info_.XResolution > 0 ? uint16_t(info_.ResolutionUnit) : uint16_t(RESUNIT_INCH);
  std::string Out, Error;
  if (!WithAlpha || alpha_.empty() || pixels_.BitsPerSample != 8) {
    if (!platform::WriteTIFFPage(pixels_, O, Out, Error)) Raise("Invalid TIFF Stream data (" + Error + ").");
    return Out;
  }
  // The alpha goes back beside its colours, as an extra sample of its own; JPEG takes no alpha.
  platform::TTIFFPixels Samples = pixels_;
  Samples.SamplesPerPixel = uint16_t(pixels_.SamplesPerPixel + 1);
  Samples.ExtraSamples = EXTRASAMPLE_UNASSALPHA;
  Samples.Rows.resize(Samples.RowBytes() * Samples.Height);
  const size_t Colours = pixels_.SamplesPerPixel, Count = size_t(pixels_.Width) * pixels_.Height;
  // Moves each pixel from a stride of Colours to one wider. For RGB, pixel 2 goes from bytes 6 to
  // 8 to bytes 8 to 10, and its alpha lands in byte 11.
  for (size_t I = 0; I < Count; ++I) {
    std::copy_n(pixels_.Rows.data() + I * Colours, Colours, Samples.Rows.data() + I * (Colours + 1));
    Samples.Rows[I * (Colours + 1) + Colours] = alpha_[I];
  }
  if (O.Compression == COMPRESSION_JPEG) O.Compression = COMPRESSION_LZW;
  if (!platform::WriteTIFFPage(Samples, O, Out, Error)) Raise("Invalid TIFF Stream data (" + Error + ").");
  return Out;
}

void TTIFFImage::SaveToStream(platform::TStream& Stream) {
  // Made before the stream is emptied, so a page that cannot be saved leaves the stream's contents
  // alone.
  const std::string Tiff = SavedPage(true);
  Stream.SetPosition(0);
  Stream.SetSize(0);
  Stream.WriteString(Tiff);
}

// Builds the whole TIFF before the target is opened, so a page that cannot be saved raises without
// touching the file. The new file takes its name at Commit, once all bytes are written.
void TTIFFImage::SaveToFile(const std::string& FileName) {
  const std::string Tiff = SavedPage(true);
  std::unique_ptr<platform::TPDFReplacingFile> Out;
  try {
    Out = std::make_unique<platform::TPDFReplacingFile>(FileName);
  } catch (const platform::Exception& E) {
    Raise("Cannot write file \"" + FileName + "\": " + E.what());
  }
  try {
    Out->Stream().WriteBuffer(Tiff.data(), static_cast<int64_t>(Tiff.size()));
  } catch (const platform::EStreamError& E) {
    Raise("Cannot write file \"" + FileName + "\": " + E.what());
  }
  std::string Error;
  if (!Out->Commit(Error)) Raise("Cannot replace file \"" + FileName + "\": " + Error);
}

// Begins pdf_ afresh, so it has to come before the fields a route sets for itself. StoredBytes is
// the size the data had in the loaded file, not that of the data made for the PDF.
void TTIFFImage::StartPDFInfo(int32_t StoredBytes) {
  pdf_ = RTIFFPDF();
  pdf_.Constant = 1;
  pdf_.Width = int32_t(info_.Width);
  pdf_.Height = int32_t(info_.Height);
  pdf_.TIFFDataSize = StoredBytes;
  // As the saved TIFF's rationals give them: the page's own, 72 when absent.
  const double X = info_.XResolution > 0 ? info_.XResolution : 72;
  const double Y = info_.YResolution > 0 ? info_.YResolution : X;
  pdf_.XResolution = Whole(X) > 0 ? Whole(X) : 72;
  pdf_.YResolution = Whole(Y) > 0 ? Whole(Y) : 72;
}

// The data handed over is one run of bytes, so it is described as a single strip starting at 0,
// whatever strips the file had.
void TTIFFImage::FinishPDFInfo(int32_t DataSize) {
  pdf_.StripOffsets = {0};
  pdf_.StripByteCounts = {uint32_t(DataSize)};
}

namespace {

// The page's photometric interpretation as the shared decoder reads it.
int32_t PhotometricOf(const pdfbase::TTIFFPage& P) {
  // A page without the tag is taken as RGB (2) when it has three or more samples, otherwise as
  // grey with black as zero (1).
  return P.PhotometricTag >= 0 ? P.PhotometricTag : P.SamplesPerPixel >= 3 ? 2 : 1;
}

// A JPEG piece whose frame is the whole page and whose colours every PDF reader takes as the page
// says: grey, RGB marked as such (the reader adds an Adobe marker of transform 0 to RGB pages),
// YCbCr, or CMYK without an Adobe marker (which readers take as inverted).
bool WholeJPEG(const pdfbase::TTIFFPage& P, std::string_view Data, int32_t Photometric, int32_t& Components) {
  platform::TJPEGDecompressor D;
  if (!D.ReadHeader(reinterpret_cast<const uint8_t*>(Data.data()), Data.size())) return false;
  const jpeg_decompress_struct& I = D.Info();
  // A frame of another size, sample count or depth would not match the image dictionary, and
  // arithmetic coding is not part of what PDF's DCTDecode reads.
  if (I.image_width != P.Width || I.image_height != P.Height || I.num_components != P.SamplesPerPixel ||
      I.data_precision != 8 || I.arith_code)
    return false;
  Components = I.num_components;
  switch (Photometric) {
    case 1:
      return Components == 1;
    case 2:
      // PDF readers take three components without an Adobe marker as YCbCr, so RGB needs the
      // marker with transform 0, while the YCbCr case below does without one.
      return Components == 3 && I.saw_Adobe_marker && I.Adobe_transform == 0 && !I.saw_JFIF_marker;
    case 6:
      return Components == 3 && I.jpeg_color_space == JCS_YCbCr && (!I.saw_Adobe_marker || I.Adobe_transform == 1);
    case 5:
      return Components == 4 && !I.saw_Adobe_marker;
    default:
      return false;
  }
}

// The bytes of the rows of each strip of a page of 8-bit samples in strips of RowsPerStrip rows,
// for as many strips as the page's rows take; empty when they cannot be counted, are over the
// decoded-size limit, or the page lists fewer strips.
std::vector<int64_t> StripRowBytes(const pdfbase::TTIFFPage& P) {
  const int64_t H = P.Height;
  // A RowsPerStrip above the height means one strip for the whole page; 0 or less cannot be
  // counted and gives an empty result below.
  const int64_t PerStrip = P.RowsPerStrip > 0 ? std::min<int64_t>(P.RowsPerStrip, H) : 0;
  const auto RowBytes = pdfbase::CheckedMul<int64_t>(P.Width, P.SamplesPerPixel);
  const auto Need = RowBytes ? pdfbase::CheckedMul<int64_t>(*RowBytes, H) : std::nullopt;
  if (PerStrip <= 0 || !Need || *Need > ObjlibLimits().MaxDecodedStreamSize) return {};
  // Rounds up, so a shorter last strip counts: 100 rows in strips of 30 make (100 + 29) / 30 = 4
  // strips. At 150 bytes a row they hold 4500, 4500, 4500 and 1500 bytes.
  const int64_t Down = (H + PerStrip - 1) / PerStrip;
  if (int64_t(P.Pieces.size()) < Down) return {};
  std::vector<int64_t> Bytes;
  for (int64_t K = 0; K < Down; ++K) Bytes.push_back(std::min(PerStrip, H - K * PerStrip) * *RowBytes);
  return Bytes;
}

// Length bytes at At of the loaded file (see TTIFFImage::FilePiece).
using TFileRead = std::function<TTIFFImage::TPDFPiece(uint64_t At, uint64_t Length)>;

// Data made for the page, held by the piece.
TTIFFImage::TPDFPiece MadePiece(std::string Data) {
  const size_t Length = Data.size();
  return TTIFFImage::TPDFPiece{std::make_shared<const std::string>(std::move(Data)), 0, Length};
}

// The rows of plain samples kept in strips, joined: what decoding them would give, as one piece of
// the file where the strips follow each other there. False when a strip is short of its rows
// (decoding then tells the damage).
bool JoinedRows(const pdfbase::TTIFFPage& P, const TFileRead& Read, TTIFFImage::TPDFPiece& Data) {
  const std::vector<int64_t> Bytes = StripRowBytes(P);
  if (Bytes.empty()) return false;
  int64_t Need = 0;
  bool Following = true;
  for (size_t K = 0; K < Bytes.size(); ++K) {
    const pdfbase::TTIFFPiece& Piece = P.Pieces[K];
    // A strip may be longer than its rows; the bytes beyond them are left out.
    if (int64_t(Piece.Size) < Bytes[K]) return false;
    // Compares with the bytes the rows take, not with the stored strip size, so padding after a
    // strip breaks the run. With 4500 bytes of rows, strips at 8 and 4508 follow each other;
    // strips at 8 and 4510 do not.
    if (K > 0) Following = Following && Piece.Offset == P.Pieces[K - 1].Offset + uint64_t(Bytes[K - 1]);
    Need += Bytes[K];
  }
  if (Following) {
    // One range covers all rows, so a file held in memory is shared here without joining anything.
    Data = Read(P.Pieces[0].Offset, uint64_t(Need));
    return true;
  }
  std::string Joined;
  Joined.reserve(size_t(Need));
  for (size_t K = 0; K < Bytes.size(); ++K) Joined.append(Read(P.Pieces[K].Offset, uint64_t(Bytes[K])).View());
  Data = MadePiece(std::move(Joined));
  return true;
}

// The LZW strips of such a page joined into one stream (see pdfbase::JoinLZWStrips), each strip
// read when its turn comes and let go once added; false when they cannot be joined.
bool JoinedLZW(const pdfbase::TTIFFPage& P, const TFileRead& Read, std::string& Data) {
  const std::vector<int64_t> Lengths = StripRowBytes(P);
  if (Lengths.empty()) return false;
  uint64_t Bytes = 0;
  for (size_t K = 0; K < Lengths.size(); ++K) Bytes += P.Pieces[K].Size;
  pdfbase::TLZWStripJoiner Joiner(Bytes, Lengths.size());
  // Each strip goes in with the number of bytes its rows decode to, so the joiner knows what the
  // strip has to yield.
  for (size_t K = 0; K < Lengths.size(); ++K)
    if (!Joiner.Add(Read(P.Pieces[K].Offset, P.Pieces[K].Size).View(), Lengths[K])) return false;
  return Joiner.Finish(Data);
}

}  // namespace

// Looks for a way to put the page into a PDF without decoding it to samples: plain or LZW strips,
// then Group 4, then JPEG, then Deflate. False means that none fits and CreatePDFPiece has to
// decode. Data and pdf_ are changed only by a route that succeeds, so the fallback starts from a
// clean state.
bool TTIFFImage::StoredData(TPDFPiece& Data) {
  if (own_ || !reader_ || index_ < 0 || size_t(index_) >= reader_->Pages.size()) return false;
  const pdfbase::TTIFFPage& P = reader_->Pages[size_t(index_)];
  const auto Pixels = pdfbase::CheckedMul<int64_t>(P.Width, P.Height);
  const int64_t StoredBytes = StoredSize();
  // The page in one plane, of its own colours.
  if (P.Pieces.empty() || P.RepeatedTag || !Pixels || *Pixels <= 0 || *Pixels > ObjlibLimits().MaxImagePixels ||
      StoredBytes > INT32_MAX || (P.PlanarSeparate && P.SamplesPerPixel > 1) || P.ExtraSamples != 0)
    return false;
  const int32_t Photometric = PhotometricOf(P);
  const bool Grey = (Photometric == 0 || Photometric == 1) && P.SamplesPerPixel == 1;
  const bool Bytes8 = P.BitsPerSample == 8 && (Grey || (Photometric == 2 && P.SamplesPerPixel == 3) ||
                                               (Photometric == 5 && P.SamplesPerPixel == 4));
  // Plain 8-bit samples go as the strips hold them, without being decoded into rows first; LZW
  // strips become one LZW stream of their own codes (decoding them to encode them again would cost
  // more than the page's data), their horizontal differences, which restart at every row, undone
  // by the filter as PDF's Predictor 2. Strips that are not exactly their rows' data are decoded
  // instead.
  const bool KeptPredictor = P.Predictor == 1 || (P.Predictor == 2 && P.Compression == 5);
  if ((P.Compression == 1 || P.Compression == 5) && !P.Tiled && Bytes8 && P.FillOrder != 2 && KeptPredictor) {
    std::string Joined;
    const TFileRead Read = [this](uint64_t At, uint64_t Length) { return FilePiece(At, Length); };
    if (P.Compression == 1 ? JoinedRows(P, Read, Data) : JoinedLZW(P, Read, Joined)) {
      if (P.Compression == 5) Data = MadePiece(std::move(Joined));
      StartPDFInfo(int32_t(StoredBytes));
      pdf_.Compression = P.Compression;
      pdf_.FilterName = P.Compression == 5 ? "LZWDecode" : "None";
      pdf_.BitsPerComponent = 8;
      pdf_.Photometric = Photometric;
      pdf_.WhiteIsZero = Photometric == 0;
      pdf_.SamplesPerPixel = P.SamplesPerPixel;
      // TIFF's 2, horizontal differencing, has the same number in PDF; 0 stands for no predictor.
      pdf_.Predictor = P.Predictor == 2 ? 2 : 0;
      pdf_.ColorSpace = Grey ? "DeviceGray" : Photometric == 5 ? "DeviceCMYK" : "DeviceRGB";
      return true;
    }
  }
  // Group 4 strips become one Group 4 image, a page in one strip or tile goes as stored; every row
  // must be there: fax data damaged partway is decoded and its good rows kept instead.
  if (P.Compression == 4 && Grey && P.BitsPerSample == 1 &&
      (P.Tiled ? P.Pieces.size() == 1 && P.TileWidth == int32_t(P.Width) && P.TileLength == int32_t(P.Height)
               : P.RowsPerStrip > 0 || P.Pieces.size() == 1)) {
    const std::vector<std::string>& Strips = PageWithStrips().Strips;
    std::vector<std::string> Reversed;
    // With FillOrder 2 the first pixel lies in the lowest bit of a byte. The fax coder expects it
    // in the highest, so each strip's bits are reversed first.
    if (P.FillOrder == 2)
      for (const std::string& Strip : Strips) Reversed.push_back(pdfbase::ReversedBits(Strip));
    pdfbase::TCCITTLimits L;
    L.MaxImagePixels = Limits().MaxImagePixels;
    L.MaxDecodedSize = Limits().MaxDecodedSize;
    // A page in one tile, or in one strip without a usable RowsPerStrip, counts as a single strip
    // as high as the page.
    const int32_t PerStrip = P.Tiled || P.RowsPerStrip <= 0 ? int32_t(P.Height) : P.RowsPerStrip;
    std::string Joined;
    if (!pdfbase::JoinGroup4Strips(P.FillOrder == 2 ? Reversed : Strips, int32_t(P.Width), int32_t(P.Height), PerStrip,
                                   Joined, L))
      return false;
    Data = MadePiece(std::move(Joined));
    StartPDFInfo(int32_t(StoredBytes));
    pdf_.Compression = 4;
    pdf_.FilterName = "CCITTFaxDecode";
    pdf_.BitsPerComponent = 1;
    pdf_.Photometric = Photometric;
    pdf_.WhiteIsZero = Photometric == 0;
    pdf_.SamplesPerPixel = 1;
    pdf_.ColorSpace = "DeviceGray";
    return true;
  }
  // JPEG strips become one JPEG of restart intervals.
  std::string Joined;
  // Joined stays empty for a page in one piece, and that is how the tests below tell the two cases
  // apart. Strips that cannot be joined end the search, since no later route takes several pieces.
  if (P.Compression == 7 && !P.Tiled && P.Pieces.size() > 1 &&
      !pdfbase::JoinJPEGStrips(PageWithStrips().Strips, P.Width, P.Height, P.RowsPerStrip, Joined))
    return false;
  // Otherwise one piece holding the whole page.
  if (Joined.empty() &&
      (P.Pieces.size() != 1 || (P.Tiled ? (P.TileWidth != int32_t(P.Width) || P.TileLength != int32_t(P.Height))
                                        : P.RowsPerStrip < int32_t(P.Height))))
    return false;
  // The one piece where the file holds it, unless JPEG tables go before it.
  TPDFPiece Piece;
  if (!Joined.empty())
    Piece = MadePiece(std::move(Joined));
  else if (P.Compression == 7 && !P.JPEGTables.empty())
    Piece = MadePiece(PageWithStrips().Strips[0]);
  else
    Piece = FilePiece(P.Pieces[0].Offset, P.Pieces[0].Size);
  const std::string_view Stored = Piece.View();
  if (P.Compression == 7) {
    int32_t Components = 0;
    // Tested before pdf_ is started: a JPEG whose colours readers might take differently is
    // decoded instead.
    if (!WholeJPEG(P, Stored, Photometric, Components)) return false;
    StartPDFInfo(int32_t(StoredBytes));
    pdf_.Compression = 7;
    pdf_.FilterName = "DCTDecode";
    pdf_.BitsPerComponent = 8;
    pdf_.Photometric = Photometric;
    pdf_.SamplesPerPixel = Components;
    pdf_.ColorSpace = Components == 1 ? "DeviceGray" : Components == 4 ? "DeviceCMYK" : "DeviceRGB";
    Data = std::move(Piece);
    return true;
  }
  // Deflate data of samples kept as they are (1-bit or 8-bit grey, 8-bit RGB or CMYK), the TIFF
  // predictor being PDF's Predictor 2; data too short for the page is decoded instead.
  const bool Kept = (Grey && (P.BitsPerSample == 1 || P.BitsPerSample == 8)) ||
                    (P.BitsPerSample == 8 &&
                     ((Photometric == 2 && P.SamplesPerPixel == 3) || (Photometric == 5 && P.SamplesPerPixel == 4)));
  if ((P.Compression == 8 || P.Compression == 32946) && Kept && P.FillOrder != 2 &&
      (P.Predictor == 1 || (P.Predictor == 2 && P.BitsPerSample == 8))) {
    const auto RowBytes = pdfbase::CheckedMul<int64_t>(P.Width, P.SamplesPerPixel, P.BitsPerSample);
    // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, so 5 such
    // rows need 10.
    const auto Need = RowBytes ? pdfbase::CheckedMul<int64_t>((*RowBytes + 7) / 8, P.Height) : std::nullopt;
    if (!Need || *Need > Limits().MaxDecodedSize) return false;
    // The stored data must inflate to all the rows; otherwise the page goes through decoding.
    if (!pdfbase::FlateInflatesTo(Stored.data(), Stored.size(), *Need)) return false;
    StartPDFInfo(int32_t(Stored.size()));
    pdf_.Compression = P.Compression;
    pdf_.FilterName = "FlateDecode";
    pdf_.BitsPerComponent = P.BitsPerSample;
    pdf_.Photometric = Photometric;
    pdf_.WhiteIsZero = Photometric == 0;
    pdf_.SamplesPerPixel = P.SamplesPerPixel;
    pdf_.Predictor = P.Predictor == 2 ? 2 : 0;
    pdf_.ColorSpace = Photometric <= 1 ? "DeviceGray" : Photometric == 5 ? "DeviceCMYK" : "DeviceRGB";
    Data = std::move(Piece);
    return true;
  }
  return false;
}

// Makes PDF data from the decoded rows for pages saved plain or as LZW. Fax and JPEG results give
// false and go through SavedPageData, whose TIFF writer does the encoding.
bool TTIFFImage::EncodedSamples(std::string& Data) {
  const uint16_t Saved = SavedCompression(uint16_t(info_.Compression), pixels_.BitsPerSample == 1);
  if (Saved != COMPRESSION_NONE && Saved != COMPRESSION_LZW) return false;
  // The sizes in pdf_ are int32_t, so larger rows are refused.
  if (pixels_.Rows.size() > size_t(INT32_MAX)) return false;
  // Taken before the rows may be moved away below, because for samples the image owns they are
  // what is measured.
  const int64_t Stored = StoredSize();
  StartPDFInfo(int32_t(std::min<int64_t>(Stored, INT32_MAX)));
  pdf_.Compression = Saved;
  pdf_.FilterName = Saved == COMPRESSION_LZW ? "LZWDecode" : "None";
  pdf_.BitsPerComponent = pixels_.BitsPerSample;
  pdf_.Photometric = pixels_.Photometric;
  pdf_.WhiteIsZero = pixels_.Photometric == 0;
  pdf_.SamplesPerPixel = pixels_.SamplesPerPixel;
  pdf_.ColorSpace = pixels_.Photometric <= 1 ? "DeviceGray" : pixels_.Photometric == 5 ? "DeviceCMYK" : "DeviceRGB";
  // LZW samples are encoded once, as one stream without predictor; plain samples are handed over
  // (decoded again should a save ask for them).
  if (Saved == COMPRESSION_LZW) {
    Data = pdfbase::EncodeLZW(pixels_.Rows, true);
  } else if (own_) {
    Data = pixels_.Rows;  // the only copy: nothing to decode them from again
  } else {
    Data = std::move(pixels_.Rows);
    pixels_.Rows.clear();
    // The rows have been given away, not copied. Clearing the flag makes the next DecodeSamples
    // read them from the file again.
    sampled_ = false;
  }
  return true;
}

// Tries the routes from the cheapest to the dearest: the stored data, the encoded samples, then
// the data of a newly written TIFF. ready_ is cleared first and set as the last step, so a call
// that raises leaves the image marked as not ready.
TTIFFImage::TPDFPiece TTIFFImage::CreatePDFPiece() {
  ready_ = false;
  if (empty_) Raise("Invalid image.");
  TPDFPiece Piece;
  if (StoredData(Piece)) {
    FinishPDFInfo(int32_t(Piece.Length));
  } else {
    std::string Made;
    DecodeSamples();
    // A page that could not be decoded also ends in SavedPageData, where RequireSamples raises the
    // reason kept in decoded_.
    if (decoded_ == pdfbase::TTIFFDecodeStatus::Ok && !pixels_.Rows.empty() && EncodedSamples(Made))
      FinishPDFInfo(int32_t(Made.size()));
    else
      Made = SavedPageData();
    Piece = MadePiece(std::move(Made));
  }
  pdf_.PDFDataSize = int32_t(Piece.Length);
  if (pdf_.PDFDataSize == 0) Raise(kInvalidData);
  ready_ = true;
  return Piece;
}

std::string TTIFFImage::CreatePDFData() { return std::string(CreatePDFPiece().View()); }

void TTIFFImage::CreatePDFStream(platform::TStream& Stream) {
  const TPDFPiece Made = CreatePDFPiece();
  ready_ = false;
  Stream.WriteBuffer(Made.View().data(), int64_t(Made.Length));
  // Records the size of the whole stream, so bytes that were in it before this call are counted
  // too.
  pdf_.PDFDataSize = int32_t(Stream.Size());
  ready_ = true;
}

// Saves the page as a TIFF in memory and reads that TIFF's directory back into pdf_, so the
// description matches what the writer really produced. The strips are then cut out and joined into
// the data returned. This is the last route, used for fax and JPEG output and for pages the other
// routes refuse.
std::string TTIFFImage::SavedPageData() {
  // The colours alone: the alpha goes to the page as a soft mask of its own.
  const std::string Tiff = SavedPage(false);
  if (Tiff.size() < 8) Raise("Invalid TIFF Stream size.");
  if (Tiff[0] == 'M' && Tiff[1] == 'M') Raise("Invalid TIFF Stream format (BE not supported).");
  const pdfbase::TTIFFReader R(Tiff, false);
  pdf_ = RTIFFPDF();
  pdf_.Constant = 1;
  if (R.U16(2) != 42) Raise("Invalid TIFF Stream version.");
  pdf_.TIFFDataSize = int32_t(Tiff.size());
  const uint32_t Ifd = R.U32(4);
  if (uint64_t(Ifd) + 2 >= Tiff.size()) Raise("TIFF Stream is corrupted.");
  const uint16_t Count = R.U16(Ifd);
  // A directory is a count of 2 bytes, 12 bytes an entry and the 4-byte offset of the next
  // directory: 10 entries take 2 + 120 + 4 = 126 bytes. Checking the range here covers the reads
  // of the loop and the next offset after it.
  if (!R.Has(uint64_t(Ifd) + 2, uint64_t(Count) * 12 + 4)) Raise("Invalid TIFF Stream size.");
  int32_t RowsPerStrip = -1;
  bool HaveOffsets = false, HaveCounts = false;
  for (uint16_t I = 0; I < Count; ++I) {
    const pdfbase::TTIFFEntry E = pdfbase::ReadTIFFEntry(R, uint64_t(Ifd) + 2 + uint64_t(I) * 12);
    // For a tag with several values the last one counts: bits per sample of 8, 8, 8 give 8.
    const int32_t V = E.Integers.empty() ? int32_t(E.Value) : E.Integers.back();
    switch (E.Tag) {
      case 256:
        pdf_.Width = V;
        break;
      case 257:
        pdf_.Height = V;
        break;
      case 258:
        pdf_.BitsPerComponent = V;
        break;
      case 259:
        pdf_.Compression = V;
        switch (V) {
          case 1:
            pdf_.FilterName = "None";
            break;
          case 2:
          case 3:
          case 4:
            pdf_.FilterName = "CCITTFaxDecode";
            break;
          case 5:
            pdf_.FilterName = "LZWDecode";
            break;
          case 7:
            pdf_.FilterName = "DCTDecode";
            break;
          case 8:
          case 32946:
            pdf_.FilterName = "FlateDecode";
            break;
          case 32773:
            pdf_.FilterName = "RunLengthDecode";
            break;
          default:
            Raise("TIFF Compression not supported.");
        }
        break;
      case 262:
        pdf_.Photometric = V;
        switch (V) {
          case 0:
            pdf_.ColorSpace = "DeviceGray";
            pdf_.WhiteIsZero = true;
            break;
          case 1:
            pdf_.ColorSpace = "DeviceGray";
            break;
          case 2:
          // YCbCr is named DeviceRGB as well, because the JPEG filter converts it while decoding.
          case 6:
            pdf_.ColorSpace = "DeviceRGB";
            break;
          case 3:
            pdf_.ColorSpace = "Indexed";
            break;
          case 5:
            pdf_.ColorSpace = "DeviceCMYK";
            break;
          case 8:
            pdf_.ColorSpace = "Lab";
            break;
          default:
            Raise(kColorType);
        }
        break;
      case 266:
        pdf_.FillOrder = V;
        break;
      case 273:
      // Offsets and byte counts share this branch. The lists are matched by position further down,
      // so they have to keep the file's order and be equally long.
      case 279: {
        std::vector<uint32_t> Values;
        for (int32_t X : E.Integers) Values.push_back(uint32_t(X));
        if (Values.empty()) Values.push_back(E.Value);
        (E.Tag == 273 ? pdf_.StripOffsets : pdf_.StripByteCounts) = Values;
        (E.Tag == 273 ? HaveOffsets : HaveCounts) = true;
        break;
      }
      case 277:
        pdf_.SamplesPerPixel = V;
        break;
      case 278:
        RowsPerStrip = V;
        break;
      case 282:
      case 283: {
        // A resolution is a fraction stored elsewhere in the file: the entry holds the offset of
        // two 32-bit numbers. 3000000 over 10000 gives 300; a denominator of 0 gives 72.
        const uint32_t Num = R.U32(E.Value), Den = R.U32(uint64_t(E.Value) + 4);
        const int32_t Res = Den != 0 ? int32_t(std::lround(double(Num) / Den)) : 72;
        (E.Tag == 282 ? pdf_.XResolution : pdf_.YResolution) = Res;
        break;
      }
      case 292:
        pdf_.T4Options = V;
        break;
      case 317:
        pdf_.Predictor = V;
        break;
      default:
        break;
    }
  }
  (void)RowsPerStrip;
  // The offset after the last entry leads to a further page and has to be 0, since pdf_ describes
  // a single image.
  if (R.U32(uint64_t(Ifd) + 2 + uint64_t(Count) * 12) > 0) Raise("Can not process multipage TIFF.");
  if (!HaveOffsets || !HaveCounts || pdf_.StripOffsets.size() != pdf_.StripByteCounts.size()) Raise(kInvalidData);
  if (pdf_.Compression == 7) pdf_.BitsPerComponent = 8;
  std::string Data;
  for (size_t I = 0; I < pdf_.StripOffsets.size(); ++I) {
    // Each range is checked before its bytes are taken, so a strip reaching past the end raises
    // instead of being cut short.
    if (!R.Has(pdf_.StripOffsets[I], pdf_.StripByteCounts[I])) Raise("Invalid TIFF Stream size reading data.");
    Data += R.Bytes(pdf_.StripOffsets[I], pdf_.StripByteCounts[I]);
  }
  if (pdf_.Compression == 5) {
    // TIFF's LZW is PDF's with EarlyChange 1; encoded again as one stream without predictor.
    pdfbase::TPDFLZWDecompressor Decoder;
    Decoder.EarlyChange = true;
    Decoder.Limit = ObjlibLimits().MaxDecodedStreamSize;
    Data = pdfbase::EncodeLZW(Decoder.Decode(Data), true);
    pdf_.Predictor = 0;
  }
  return Data;
}

// Hands out the description left by the last route that ran. FillOrder is the exception: the
// caller's value is put back after the copy, so the one read from the saved TIFF does not reach
// the caller.
void TTIFFImage::GetImageInfo(RTIFFPDF& Info) const {
  const int32_t Fill = Info.FillOrder;
  Info = pdf_;
  Info.FillOrder = Fill;
}

}  // namespace objlib
