/*
 * Keeps pictures in memory as rows padded to four bytes, and holds what works on them: size
 * limits, changes of pixel format, drawing, conversion of single rows, the registry of file
 * formats and font sizes. A bitmap's width, height, stride, format and palette describe its pixel
 * buffer, so the methods that replace the buffer set them along with it. Sizes pass StrideFor
 * before new pixel memory is taken. Drawing and format changes use GetPixel and SetPixel where no
 * faster path over whole rows fits. The limits and the registry are shared by the whole process.
 */
#include "platform/graphics/Graphics.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace platform {

// One object for the process: a change made through the returned reference applies to each later
// check.
TGraphicLimits& GraphicLimits() {
  static TGraphicLimits limits;
  return limits;
}

std::string ImageBudgetText() {
  // The budget is rounded down and the need beside it rounded up, so a need over the budget does
  // not read as a smaller number.
  return "the image budget of " + std::to_string(GraphicLimits().MaxBytes >> 20) + " MB";
}

int64_t MegabytesNeeded(int64_t Bytes) {
  constexpr int64_t kMegabyte = int64_t(1) << 20;
  // Rounds up by the remainder instead of adding to Bytes first, which would overflow for the
  // INT64_MAX that PictureBytes can return. 1048577 bytes give 2.
  return Bytes <= 0 ? 0 : Bytes / kMegabyte + (Bytes % kMegabyte != 0 ? 1 : 0);
}

std::string ImageBudgetNeedText(int64_t Bytes) {
  return "need " + std::to_string(MegabytesNeeded(Bytes)) + " MB, above " + ImageBudgetText();
}

int64_t PictureBytes(int64_t Width, int64_t Height, int64_t Extra) {
  if (Width <= 0 || Height <= 0) return 0;
  // Sides past 2^31 are no picture: the product of what is left fits in 64 bits.
  if (Width > INT32_MAX || Height > INT32_MAX) return INT64_MAX;
  const int64_t Pixels = Width * Height;
  // Four bytes a pixel plus Extra more, held to 0 to 64: 1000 x 1000 with Extra 2 needs 6,000,000
  // bytes.
  const int64_t PerPixel = 4 + std::clamp<int64_t>(Extra, 0, 64);
  // The test divides because the product itself could overflow; a size too large to count comes
  // back as INT64_MAX and so fails a smaller budget.
  return Pixels > INT64_MAX / PerPixel ? INT64_MAX : Pixels * PerPixel;
}

bool PictureSizeAllowed(int64_t Width, int64_t Height, int64_t Extra) {
  // The sides are tested first, so that Width * Height cannot overflow. An empty picture is
  // refused here, while CheckPictureSize counts it as 0 bytes.
  return Width > 0 && Height > 0 && Width <= INT32_MAX && Height <= INT32_MAX &&
         Width * Height <= GraphicLimits().MaxPixels && PictureBytes(Width, Height, Extra) <= GraphicLimits().MaxBytes;
}

void CheckPictureSize(int64_t Width, int64_t Height, int64_t Extra) {
  // A side over INT32_MAX skips this test, as its product might overflow, and reaches the budget
  // check as INT64_MAX bytes.
  if (Width > 0 && Height > 0 && Width <= INT32_MAX && Height <= INT32_MAX &&
      Width * Height > GraphicLimits().MaxPixels)
    throw EGraphicLimit(std::to_string(Width) + " x " + std::to_string(Height) + " pixels exceed the image limit");
  CheckImageBudget(Width, Height, PictureBytes(Width, Height, Extra));
}

void CheckImageBudget(int64_t Width, int64_t Height, int64_t Bytes) {
  if (Bytes <= GraphicLimits().MaxBytes) return;
  throw EGraphicLimit(std::to_string(Width) + " x " + std::to_string(Height) + " pixels " + ImageBudgetNeedText(Bytes));
}

int32_t PixelFormatBits(TPixelFormat F) {
  switch (F) {
    case TPixelFormat::pf1bit:
      return 1;
    case TPixelFormat::pf4bit:
      return 4;
    case TPixelFormat::pf8bit:
      return 8;
    case TPixelFormat::pf32bit:
      return 32;
    default:
      return 24;
  }
}

namespace {

// Formats without a case of their own are stored as 24 bits. This has to agree with the default of
// PixelFormatBits, or strides would be worked out for another pixel size than the one stored.
TPixelFormat Canonical(TPixelFormat F) {
  switch (F) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit:
    case TPixelFormat::pf32bit:
      return F;
    default:
      return TPixelFormat::pf24bit;
  }
}

}  // namespace

// ---------------------------------------------------------------- TGraphic

void TGraphic::Assign(const TGraphic& Source) {
  if (&Source == this) return;
  throw EInvalidGraphic("Cannot assign this picture");
}

void TGraphic::AssignTo(TBitmap& Dest) const {
  // A graphic that only knows how to save itself: go through its stream form.
  TMemoryStream m;
  // The cast is needed because SaveToStream is not const.
  const_cast<TGraphic*>(this)->SaveToStream(m);
  // Saving leaves the position at the end, where the load would find nothing.
  m.SetPosition(0);
  Dest.LoadFromStream(m);
}

void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TGraphic::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

void TGraphic::Changed() {
  // Set before the call, so that the handler already sees the graphic as modified.
  Modified = true;
  if (OnChange) OnChange(*this);
}

void CheckBitmapClipboardFormat(uint16_t Format) {
  if (Format != CF_DIB && Format != CF_BITMAP) throw EInvalidGraphic("Unsupported clipboard format");
}

// ---------------------------------------------------------------- TBitmap

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

// canvas_ is left out: a canvas draws on the bitmap it was made for, so the copy makes its own
// when asked. The TGraphic part is copied here, whereas operator= leaves the target's own in
// place.
TBitmap::TBitmap(const TBitmap& Other)
    : TGraphic(Other),
      XPelsPerMeter(Other.XPelsPerMeter),
      YPelsPerMeter(Other.YPelsPerMeter),
      width_(Other.width_),
      height_(Other.height_),
      format_(Other.format_),
      stride_(Other.stride_),
      palette_(Other.palette_) {
  CopyPixels(Other.pixels_, pixels_);
}

TBitmap& TBitmap::operator=(const TBitmap& Other) {
  if (this == &Other) return *this;
  width_ = Other.width_;
  height_ = Other.height_;
  format_ = Other.format_;
  stride_ = Other.stride_;
  CopyPixels(Other.pixels_, pixels_);
  palette_ = Other.palette_;
  XPelsPerMeter = Other.XPelsPerMeter;
  YPelsPerMeter = Other.YPelsPerMeter;
  return *this;
}

// Other is an lvalue here, so the TGraphic part is copied; the pixels and the palette then move
// through operator=.
TBitmap::TBitmap(TBitmap&& Other) noexcept : TGraphic(Other) { *this = std::move(Other); }

TBitmap& TBitmap::operator=(TBitmap&& Other) noexcept {
  if (this == &Other) return *this;
  width_ = Other.width_;
  height_ = Other.height_;
  format_ = Other.format_;
  stride_ = Other.stride_;
  pixels_ = std::move(Other.pixels_);
  palette_ = std::move(Other.palette_);
  XPelsPerMeter = Other.XPelsPerMeter;
  YPelsPerMeter = Other.YPelsPerMeter;
  // A moved-from vector is empty or unspecified, so the sizes must go to 0 with it, or Other would
  // describe rows it no longer has.
  Other.ClearAfterMove();
  return *this;
}

void TBitmap::ClearAfterMove() noexcept {
  width_ = 0;
  height_ = 0;
  stride_ = 0;
  pixels_.clear();
  palette_.clear();
}

void TBitmap::CopyPixels(const TPixelBytes& From, TPixelBytes& To) {
  // The vector's own copy goes byte by byte through the allocator; a page is tens of megabytes.
  // Sizing leaves the bytes as they are (the allocator constructs nothing), then one copy fills them.
  To.resize(From.size());
  if (!From.empty()) std::memcpy(To.data(), From.data(), From.size());
}

int32_t TBitmap::BitsPerPixel() const { return PixelFormatBits(format_); }

int32_t TBitmap::StrideFor(int32_t W, int32_t H, TPixelFormat Format) {
  if (W < 0 || H < 0) throw EGraphicLimit("Invalid bitmap size");
  if (int64_t(W) * int64_t(H) > GraphicLimits().MaxPixels) throw EGraphicLimit("Bitmap size exceeds the image limit");
  // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16
  // bytes. The sum is made in 64 bits and checked before it is narrowed.
  int64_t stride = ((int64_t(W) * PixelFormatBits(Format) + 31) / 32) * 4;
  if (stride > INT32_MAX) throw EGraphicLimit("Bitmap row too long");
  return static_cast<int32_t>(stride);
}

void TBitmap::Allocate(int32_t W, int32_t H, TPixelFormat Format, TPixelBytes& Pixels, int32_t& Stride, uint8_t Fill,
                       bool Clear) const {
  // Comes first because it throws for a bad size, while Pixels is still untouched.
  Stride = StrideFor(W, H, Format);
  const size_t bytes = static_cast<size_t>(Stride) * static_cast<size_t>(H);
  // Grown without being cleared, then written once.
  Pixels.resize(bytes);
  if (bytes == 0) return;
  if (Clear) {
    std::memset(Pixels.data(), Fill, bytes);
    return;
  }
  // Padding is never written by the pixels' writer, and is saved with the rows.
  const size_t used = static_cast<size_t>((int64_t(W) * PixelFormatBits(Format) + 7) / 8);
  if (used < size_t(Stride))
    for (int32_t y = 0; y < H; ++y)
      std::memset(Pixels.data() + size_t(y) * size_t(Stride) + used, 0, size_t(Stride) - used);
}

void TBitmap::Recreate(int32_t W, int32_t H, TPixelFormat Format, uint8_t Fill) {
  // The size stays 0 until the new pixels are there, so a failure leaves an empty bitmap.
  width_ = height_ = stride_ = 0;
  format_ = Canonical(Format);
  palette_ = DefaultPalette(format_);
  // A page's block that holds the new pixels, and not more than twice them, takes them as it is
  // (the next page of a row drawn on the last one's memory); otherwise the old pixels go first: a
  // page bitmap and the one before it are never held together.
  const int64_t Stride = ((int64_t(W) * PixelFormatBits(format_) + 31) / 32) * 4, Held = int64_t(pixels_.capacity());
  // Dividing Held by H avoids a product that might overflow, and once that test has passed Stride
  // * H is at most Held. For 100 x 100 pixels of 24 bits, 30000 bytes, a block of 50000 is kept
  // and one of 70000 is let go.
  const bool Fits = W > 0 && H > 0 && Stride <= Held / H && Held / 2 <= Stride * H;
  // Swapping with an empty temporary frees the old block at once, where clear would keep the
  // capacity. It also brings in the allocator setting, so a buffer with another MapFrom is
  // replaced whatever its size.
  if (!Fits || pixels_.get_allocator().MapFrom != pixelmemory::PagePixelBlock)
    TPixelBytes(TPixelAllocator<uint8_t>(pixelmemory::PagePixelBlock)).swap(pixels_);
  int32_t stride = 0;
  try {
    Allocate(W, H, format_, pixels_, stride, Fill);
  } catch (...) {
    // Drops whatever the failed attempt left, then lets the caller see the exception.
    TPixelBytes(TPixelAllocator<uint8_t>(pixelmemory::PagePixelBlock)).swap(pixels_);
    throw;
  }
  stride_ = stride;
  width_ = W;
  height_ = H;
}

// The pixels have no defined value after this, only the padding bytes are zero, so the caller has
// to write each row in full. The old block is always freed first, even when it would fit.
void TBitmap::RecreateForOverwrite(int32_t W, int32_t H, TPixelFormat Format) {
  TPixelBytes(TPixelAllocator<uint8_t>(pixelmemory::PagePixelBlock)).swap(pixels_);
  width_ = height_ = stride_ = 0;
  format_ = Canonical(Format);
  palette_ = DefaultPalette(format_);
  int32_t stride = 0;
  Allocate(W, H, format_, pixels_, stride, 0, false);
  stride_ = stride;
  width_ = W;
  height_ = H;
}

void TBitmapRowTarget::Start(const TRowLayout& Layout) {
  bitmap_.RecreateForOverwrite(Layout.Width, Layout.Height, Layout.Format);
  // Must follow the recreation, which sets the default palette; an empty palette in Layout keeps
  // that default.
  if (!Layout.Palette.empty()) bitmap_.SetPalette(Layout.Palette);
}

TBitmapRowSource::TBitmapRowSource(const TBitmap& Bitmap) : bitmap_(Bitmap) {
  layout_ = {Bitmap.Width(), Bitmap.Height(), Bitmap.PixelFormat(), Bitmap.Palette()};
}

TColourRows::TColourRows(const TRowLayout& Layout, bool RedFirst, bool KeepFourth)
    : width_(std::max(Layout.Width, 0)),
      bits_(PixelFormatBits(Layout.Format)),
      channels_(KeepFourth && Layout.Format == TPixelFormat::pf32bit ? 4 : 3),
      redFirst_(RedFirst) {
  // Only palette formats need the table; 24 and 32 bits are converted from the row itself.
  if (bits_ > 8) return;
  // Three bytes for each index a pixel can hold, 768 for 8 bits. Indices past the palette stay
  // black, so Convert can look up without a range check.
  lut_.assign(size_t(3) << bits_, 0);
  for (size_t i = 0; i < Layout.Palette.size() && i < (size_t(1) << bits_); ++i) {
    const TRGBQuad& q = Layout.Palette[i];
    lut_[i * 3] = RedFirst ? q.rgbRed : q.rgbBlue;
    lut_[i * 3 + 1] = q.rgbGreen;
    lut_[i * 3 + 2] = RedFirst ? q.rgbBlue : q.rgbRed;
  }
}

// Out needs room for three bytes a pixel, or four where a 32-bit layout keeps its fourth byte.
void TColourRows::Convert(const uint8_t* Row, uint8_t* Out) const {
  const size_t w = size_t(width_);
  if (bits_ <= 8) {
    const unsigned mask = (1u << bits_) - 1;
    for (size_t x = 0; x < w; ++x, Out += 3) {
      const size_t bit = x * size_t(bits_);
      // The leftmost pixel sits in the high bits. With 4 bits and x = 3, bit is 12, so byte 1 is
      // shifted by 0 and its low half is the index.
      const unsigned idx = (Row[bit / 8] >> (8 - bits_ - bit % 8)) & mask;
      std::memcpy(Out, &lut_[idx * 3], 3);
    }
    return;
  }
  const size_t step = bits_ == 32 ? 4 : 3;
  // Rows are stored blue first, so 24 bits in that order need no change.
  if (!redFirst_ && step == 3) {
    std::memcpy(Out, Row, w * 3);
    return;
  }
  for (size_t x = 0; x < w; ++x, Row += step, Out += channels_) {
    Out[0] = redFirst_ ? Row[2] : Row[0];
    Out[1] = Row[1];
    Out[2] = redFirst_ ? Row[0] : Row[2];
    if (channels_ == 4) Out[3] = Row[3];
  }
}

void TBitmap::SetSize(int32_t W, int32_t H) {
  if (W == width_ && H == height_) return;
  TPixelBytes pixels;
  int32_t stride = 0;
  // The new block is made beside the old one: a size that is refused throws here with the bitmap
  // unchanged, but both are in memory until the copy is done.
  Allocate(W, H, format_, pixels, stride);
  int32_t rows = std::min(H, height_);
  // The part both rows have, so the picture keeps its top left corner.
  size_t bytes = static_cast<size_t>(std::min(stride, stride_));
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(pixels.data() + size_t(y) * size_t(stride), pixels_.data() + size_t(y) * size_t(stride_), bytes);
  pixels_.swap(pixels);
  stride_ = stride;
  width_ = W;
  height_ = H;
}

// Row 0 is the top row. The pointer is good for stride_ bytes, and only until a call replaces or
// resizes the pixels.
uint8_t* TBitmap::ScanLine(int32_t Row) {
  if (Row < 0 || Row >= height_) throw EInvalidGraphic("Scan line index out of range");
  return pixels_.data() + size_t(Row) * size_t(stride_);
}

const uint8_t* TBitmap::ScanLine(int32_t Row) const {
  if (Row < 0 || Row >= height_) throw EInvalidGraphic("Scan line index out of range");
  return pixels_.data() + size_t(Row) * size_t(stride_);
}

std::vector<TRGBQuad> TBitmap::GreyPalette(int32_t Entries) {
  // At least two entries, or the division by n - 1 below would be by zero. Sixteen entries are 17
  // apart.
  std::vector<TRGBQuad> p(static_cast<size_t>(std::max(Entries, 2)));
  int32_t n = static_cast<int32_t>(p.size());
  for (int32_t i = 0; i < n; ++i) {
    auto v = static_cast<uint8_t>(i * 255 / (n - 1));
    p[size_t(i)] = TRGBQuad{v, v, v, 0};
  }
  return p;
}

std::vector<TRGBQuad> TBitmap::DefaultPalette(TPixelFormat Format) {
  switch (Format) {
    case TPixelFormat::pf1bit:
      return {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
    case TPixelFormat::pf4bit: {
      // The 16 colours of the VGA palette, in their usual order.
      static const uint8_t vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                         {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                         {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                         {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
      std::vector<TRGBQuad> p(16);
      // The table lists red first and TRGBQuad starts with blue, so the order is turned round.
      for (size_t i = 0; i < 16; ++i) p[i] = TRGBQuad{vga[i][2], vga[i][1], vga[i][0], 0};
      return p;
    }
    case TPixelFormat::pf8bit: {
      std::vector<TRGBQuad> p(256);
      // A colour cube of six levels a channel, 51 apart, blue changing fastest: entry 40 is 4 + 0
      // x 6 + 1 x 36, so blue 204, green 0 and red 51.
      for (int i = 0; i < 216; ++i)
        p[size_t(i)] = TRGBQuad{static_cast<uint8_t>((i % 6) * 51), static_cast<uint8_t>((i / 6 % 6) * 51),
                                static_cast<uint8_t>((i / 36) * 51), 0};
      // The 40 entries left are greys from 0 to 255.
      for (int i = 216; i < 256; ++i) {
        auto v = static_cast<uint8_t>((i - 216) * 255 / 39);
        p[size_t(i)] = TRGBQuad{v, v, v, 0};
      }
      return p;
    }
    default:
      return {};
  }
}

void TBitmap::SetPalette(const std::vector<TRGBQuad>& Palette) {
  if (format_ == TPixelFormat::pf1bit || format_ == TPixelFormat::pf4bit || format_ == TPixelFormat::pf8bit) {
    palette_ = Palette;
    // Cut or filled up to 2, 16 or 256 entries, so that each index a pixel can hold has one.
    palette_.resize(size_t(1) << PixelFormatBits(format_));
  }
}

// Takes the entry with the least squared distance, weighted 30, 59 and 11 for red, green and blue.
// The lowest index wins a tie, and an empty palette gives 0.
uint8_t TBitmap::NearestIndex(TColor C) const {
  int best = 0;
  int64_t bestD = INT64_MAX;
  for (size_t i = 0; i < palette_.size(); ++i) {
    int dr = int(palette_[i].rgbRed) - GetRValue(C), dg = int(palette_[i].rgbGreen) - GetGValue(C),
        db = int(palette_[i].rgbBlue) - GetBValue(C);
    int64_t d = int64_t(dr) * dr * 30 + int64_t(dg) * dg * 59 + int64_t(db) * db * 11;
    if (d < bestD) {
      bestD = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}

TColor TBitmap::GetPixel(int32_t X, int32_t Y) const {
  // Outside the bitmap a read gives black and SetPixel does nothing, so CopyRect can sample past
  // its source's edges.
  if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return 0;
  const uint8_t* row = pixels_.data() + size_t(Y) * size_t(stride_);
  switch (format_) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: {
      int bits = PixelFormatBits(format_);
      size_t bit = size_t(X) * size_t(bits);
      // With 1 bit and X = 10, byte 1 is shifted right by 8 - 1 - 2 = 5.
      unsigned idx = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      if (idx >= palette_.size()) return 0;
      const TRGBQuad& q = palette_[idx];
      return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    case TPixelFormat::pf32bit: {
      const uint8_t* p = row + size_t(X) * 4;
      return RGB(p[2], p[1], p[0]);
    }
    default: {
      const uint8_t* p = row + size_t(X) * 3;
      return RGB(p[2], p[1], p[0]);
    }
  }
}

void TBitmap::SetPixel(int32_t X, int32_t Y, TColor C) {
  if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return;
  uint8_t* row = pixels_.data() + size_t(Y) * size_t(stride_);
  switch (format_) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: {
      int bits = PixelFormatBits(format_);
      // Searches the palette on each call; loops over many pixels do better to keep the index, as
      // SetPixelFormat does.
      unsigned idx = NearestIndex(C);
      size_t bit = size_t(X) * size_t(bits);
      int shift = 8 - bits - int(bit % 8);
      unsigned mask = ((1u << bits) - 1) << shift;
      // Replaces only this pixel's bits; its neighbours share the byte.
      row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((idx << shift) & mask));
      return;
    }
    case TPixelFormat::pf32bit: {
      // The fourth byte keeps its value.
      uint8_t* p = row + size_t(X) * 4;
      p[0] = GetBValue(C);
      p[1] = GetGValue(C);
      p[2] = GetRValue(C);
      return;
    }
    default: {
      uint8_t* p = row + size_t(X) * 3;
      p[0] = GetBValue(C);
      p[1] = GetGValue(C);
      p[2] = GetRValue(C);
    }
  }
}

void TBitmap::SetPixelFormat(TPixelFormat Format) {
  Format = Canonical(Format);
  if (Format == format_) return;
  if ((format_ == TPixelFormat::pf32bit && Format == TPixelFormat::pf24bit) ||
      (format_ == TPixelFormat::pf24bit && Format == TPixelFormat::pf32bit)) {
    ConvertRGBInPlace(Format);
    return;
  }
  // The source is read from a full copy, since the members below are changed before the pixels are
  // converted.
  TBitmap old(*this);
  TPixelBytes pixels;
  int32_t stride = 0;
  Allocate(width_, height_, Format, pixels, stride);
  pixels_.swap(pixels);
  stride_ = stride;
  format_ = Format;
  palette_ = DefaultPalette(Format);
  bool fromRGB = old.format_ == TPixelFormat::pf24bit || old.format_ == TPixelFormat::pf32bit;
  bool toRGB = Format == TPixelFormat::pf24bit || Format == TPixelFormat::pf32bit;
  if (fromRGB && toRGB) {
    int sIn = old.format_ == TPixelFormat::pf32bit ? 4 : 3, sOut = Format == TPixelFormat::pf32bit ? 4 : 3;
    for (int32_t y = 0; y < height_; ++y) {
      const uint8_t* s = old.ScanLine(y);
      uint8_t* d = ScanLine(y);
      for (int32_t x = 0; x < width_; ++x, s += sIn, d += sOut) std::memcpy(d, s, 3);
    }
    return;
  }
  if (Format == TPixelFormat::pf1bit) {
    // Black and white by luminance, as a display driver reduces colours to a monochrome bitmap.
    for (int32_t y = 0; y < height_; ++y) {
      uint8_t* d = ScanLine(y);
      for (int32_t x = 0; x < width_; ++x) {
        TColor c = old.GetPixel(x, y);
        // The weights add up to 256 and the threshold is 127 x 256, so grey 127 stays black and
        // grey 128 turns white. Bits are only ever set here, which needs rows that start as zeros.
        unsigned l = 77u * GetRValue(c) + 150u * GetGValue(c) + 29u * GetBValue(c);
        if (l > 32512u) d[x / 8] = static_cast<uint8_t>(d[x / 8] | (0x80 >> (x % 8)));
      }
    }
    return;
  }
  // Palette targets cache the nearest entry per distinct colour of a row run.
  for (int32_t y = 0; y < height_; ++y) {
    // RGB leaves the high byte 0, so this matches no pixel and the first one of a row is always
    // looked up.
    TColor last = 0xFFFFFFFF;
    uint8_t lastIdx = 0;
    for (int32_t x = 0; x < width_; ++x) {
      TColor c = old.GetPixel(x, y);
      if (toRGB) {
        SetPixel(x, y, c);
        continue;
      }
      if (c != last) {
        last = c;
        lastIdx = NearestIndex(c);
      }
      uint8_t* row = ScanLine(y);
      // In 4 bits the even column takes the high half: indices 9 and 12 in columns 0 and 1 make
      // 0x9C. The halves are combined by or, so the byte has to start as 0.
      if (Format == TPixelFormat::pf8bit)
        row[x] = lastIdx;
      else
        row[x / 2] = static_cast<uint8_t>(row[x / 2] | (x % 2 ? lastIdx : lastIdx << 4));
    }
  }
}

TCanvas& TBitmap::Canvas() {
  // Made on first use and bound to this bitmap.
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(*this);
  return *canvas_;
}

void TBitmap::Assign(const TGraphic& Source) {
  if (&Source == this) return;
  // The source decides how it becomes a bitmap; the base class does it by way of a stream.
  Source.AssignTo(*this);
}

void TBitmap::LoadFromClipboardFormat(uint16_t Format, const TBitmap& Data) {
  // Checked first, so an unsupported format leaves the bitmap as it was.
  CheckBitmapClipboardFormat(Format);
  *this = Data;
}

void TBitmap::SaveToClipboardFormat(uint16_t& Format, TBitmap& Data) const {
  Data = *this;
  Format = CF_DIB;
}

namespace {

// Narrows a row of 32-bit pixels to 24 bits towards its start; D <= S, the row may be in place.
// Blocks of pixels are read whole before they are written, and a block's writes end below the
// next block's source (4 pixels: 12 bytes and 16 stored from 12g, read from 16g + 16).
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("ssse3"))) size_t NarrowBlocksSSSE3(const uint8_t* S, uint8_t* D, size_t W) {
  // Picks the first three bytes of each four-byte pixel; an index of -1 stores a zero byte.
  const __m128i pick = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  size_t x = 0;
  // The four bytes stored past the twelve are rewritten by the next block or the row's padding.
  for (; x + 4 <= W; x += 4, S += 16, D += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(S)), pick));
  // A multiple of four; the caller converts the pixels left over.
  return x;
}
#endif

void NarrowRow(const uint8_t* S, uint8_t* D, size_t W) {
  size_t x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  // Asked once and remembered. The block routine is compiled for SSSE3 whatever the rest is built
  // for, so it may run only where the processor has it.
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) x = NarrowBlocksSSSE3(S, D, W);
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // Four pixels as two 64-bit words, 16 bytes read and 12 written.
    for (; x + 4 <= W; x += 4) {
      uint64_t a, b;
      std::memcpy(&a, S + 4 * x, 8);
      std::memcpy(&b, S + 4 * x + 8, 8);
      // The first word takes pixels 0 and 1 and two bytes of pixel 2; the second takes the last
      // byte of pixel 2 and pixel 3. The shifts count on the lowest byte coming first in memory,
      // hence the test for little-endian.
      const uint64_t lo = (a & 0xFFFFFF) | ((a >> 8) & 0xFFFFFF000000) | (b << 48);
      const uint32_t hi = uint32_t((b >> 16) & 0xFF) | uint32_t((b >> 32) & 0xFFFFFF) << 8;
      std::memcpy(D + 3 * x, &lo, 8);
      std::memcpy(D + 3 * x + 8, &hi, 4);
    }
  }
  // The last pixels of the row, up to three, or the whole row on a big-endian machine.
  for (; x < W; ++x) {
    D[3 * x] = S[4 * x];
    D[3 * x + 1] = S[4 * x + 1];
    D[3 * x + 2] = S[4 * x + 2];
  }
}

}  // namespace

void TBitmap::ConvertRGBInPlace(TPixelFormat Format) {
  // Pages are drawn on 32 bits and kept on 24: a page bitmap of 26 MB must not need a second one.
  const int sIn = format_ == TPixelFormat::pf32bit ? 4 : 3, sOut = 7 - sIn;
  const size_t oldStride = size_t(stride_);
  const size_t newStride = (size_t(width_) * size_t(sOut) + 3) / 4 * 4;
  const size_t rows = size_t(height_);
  // Checked before a pixel moves, so a refusal leaves the picture whole.
  if (newStride > size_t(INT32_MAX)) throw EGraphicLimit("Bitmap row too long");
  if (sOut < sIn) {
    // Each pixel moves towards the start, so a forward pass never overwrites one not yet moved.
    for (size_t y = 0; y < rows; ++y) {
      uint8_t* d = pixels_.data() + y * newStride;
      NarrowRow(pixels_.data() + y * oldStride, d, size_t(width_));
      d += size_t(width_) * 3;
      std::memset(d, 0, newStride - size_t(width_) * 3);
    }
    // Cut only now: until the last row has moved, its source lies past the new end.
    pixels_.resize(newStride * rows);
  } else {
    // Grown first, since the last rows are written beyond the old end. The block may move, so row
    // pointers are taken after this.
    pixels_.resize(newStride * rows);
    // Growing moves pixels towards the end: a backward pass.
    for (size_t y = rows; y-- > 0;) {
      const uint8_t* row = pixels_.data() + y * oldStride;
      uint8_t* out = pixels_.data() + y * newStride;
      for (int32_t x = width_; x-- > 0;) {
        const uint8_t* s = row + size_t(x) * 3;
        uint8_t* d = out + size_t(x) * 4;
        // All three are read before the writes, which can fall on them: in row 0, pixel 1 comes
        // from bytes 3 to 5 and goes to bytes 4 to 7.
        const uint8_t b = s[0], g = s[1], r = s[2];
        d[0] = b;
        d[1] = g;
        d[2] = r;
        d[3] = 0;
      }
    }
  }
  stride_ = int32_t(newStride);
  format_ = Format;
  palette_.clear();
}

// ---------------------------------------------------------------- TCanvas

void TCanvas::FillRect(const TRect& R) {
  if (Brush.Style == TBrushStyle::bsClear) return;
  // The rectangle is cut to the bitmap. Right and Bottom are not filled: Left 2 and Right 5 fill
  // columns 2 to 4.
  int32_t l = std::max(R.Left, 0), t = std::max(R.Top, 0);
  int32_t r = std::min(R.Right, owner_.Width()), b = std::min(R.Bottom, owner_.Height());
  if (l >= r || t >= b) return;
  if (owner_.BitsPerPixel() >= 24) {
    int s = owner_.BitsPerPixel() / 8;
    // Three bytes in stored order; on 32 bits the step is four and the fourth byte keeps its
    // value.
    uint8_t px[3] = {GetBValue(Brush.Color), GetGValue(Brush.Color), GetRValue(Brush.Color)};
    for (int32_t y = t; y < b; ++y) {
      uint8_t* d = owner_.ScanLine(y) + size_t(l) * size_t(s);
      for (int32_t x = l; x < r; ++x, d += s) std::memcpy(d, px, 3);
    }
    return;
  }
  for (int32_t y = t; y < b; ++y)
    for (int32_t x = l; x < r; ++x) owner_.SetPixel(x, y, Brush.Color);
}

void TCanvas::Draw(int32_t X, int32_t Y, const TGraphic& Graphic) {
  const auto* src = dynamic_cast<const TBitmap*>(&Graphic);
  TBitmap tmp;
  if (!src) {
    Graphic.AssignTo(tmp);
    src = &tmp;
  }
  int32_t w = src->Width(), h = src->Height();
  // Rows can be copied as bytes only between equal formats of whole-byte colours. Palette bitmaps
  // take the slow path even when the formats match, since the same index may mean another colour.
  bool fast = src->PixelFormat() == owner_.PixelFormat() && owner_.BitsPerPixel() >= 24;
  int s = owner_.BitsPerPixel() / 8;
  for (int32_t y = 0; y < h; ++y) {
    int32_t ty = Y + y;
    if (ty < 0 || ty >= owner_.Height()) continue;
    // The source columns that land on the target: for X = -3, a source 20 wide and a target 10
    // wide, columns 3 to 12 go to 0 to 9.
    int32_t x0 = std::max(0, -X), x1 = std::min(w, owner_.Width() - X);
    if (x0 >= x1) continue;
    if (fast) {
      std::memcpy(owner_.ScanLine(ty) + size_t(X + x0) * size_t(s), src->ScanLine(y) + size_t(x0) * size_t(s),
                  size_t(x1 - x0) * size_t(s));
    } else {
      for (int32_t x = x0; x < x1; ++x) owner_.SetPixel(X + x, ty, src->GetPixel(x, y));
    }
  }
}

void TCanvas::StretchDraw(const TRect& R, const TGraphic& Graphic) {
  const auto* src = dynamic_cast<const TBitmap*>(&Graphic);
  TBitmap tmp;
  if (!src) {
    Graphic.AssignTo(tmp);
    src = &tmp;
  }
  // Canvas is not const because it may create the canvas; CopyRect only reads the pixels through
  // it.
  TBitmap& s = const_cast<TBitmap&>(*src);
  CopyRect(R, s.Canvas(), Rect(0, 0, src->Width(), src->Height()));
}

void TCanvas::CopyRect(const TRect& Dest, const TCanvas& Canvas, const TRect& Source) {
  const TBitmap& src = Canvas.owner_;
  int32_t dw = Dest.Right - Dest.Left, dh = Dest.Bottom - Dest.Top;
  int32_t sw = Source.Right - Source.Left, sh = Source.Bottom - Source.Top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  for (int32_t y = std::max(0, Dest.Top); y < std::min(Dest.Bottom, owner_.Height()); ++y) {
    // Takes the nearest source row at or before the scaled position, without blending: 6 rows
    // drawn on 2 use rows 0 and 3. The product is made in 64 bits, as two large sizes would
    // overflow 32.
    int32_t sy = Source.Top + int32_t(int64_t(y - Dest.Top) * sh / dh);
    for (int32_t x = std::max(0, Dest.Left); x < std::min(Dest.Right, owner_.Width()); ++x) {
      int32_t sx = Source.Left + int32_t(int64_t(x - Dest.Left) * sw / dw);
      owner_.SetPixel(x, y, src.GetPixel(sx, sy));
    }
  }
}

// ---------------------------------------------------------------- TPicture registry

namespace {

// Lock guards Formats; the TPicture functions below hold it for their whole use of the list.
struct TRegistry {
  std::mutex Lock;
  std::vector<TFileFormat> Formats;
};

TRegistry& Registry() {
  // Built at the first call, so a registration made during static initialisation finds it ready in
  // whatever order the files start.
  static TRegistry r;
  return r;
}

// Brings extensions to one form, so that ".BMP" and "bmp" are the same key. Only ASCII letters are
// changed and only one leading dot is dropped.
std::string Lower(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!S.empty() && S[0] == '.') S.erase(0, 1);
  return S;
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description, TGraphicFactory Factory,
                                  const void* ClassTag) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  std::string ext = Lower(Extension);
  // A later registration of the same extension takes its place, as on the original platform.
  std::erase_if(r.Formats, [&](const TFileFormat& f) { return f.Extension == ext; });
  r.Formats.push_back(TFileFormat{ext, Description, std::move(Factory), ClassTag});
}

void TPicture::UnregisterGraphicClass(const void* ClassTag) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  // One class may have registered several extensions; all with its tag go.
  std::erase_if(r.Formats, [&](const TFileFormat& f) { return f.ClassTag == ClassTag; });
}

// Returns a copy, which stays good after the lock is released even if the format is then
// unregistered.
std::optional<TFileFormat> TPicture::FindFormat(const std::string& Extension) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  std::string ext = Lower(Extension);
  for (const TFileFormat& f : r.Formats)
    if (f.Extension == ext) return f;
  return std::nullopt;
}

std::vector<TFileFormat> TPicture::Formats() {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  return r.Formats;
}

// ================================================================================ fonts

namespace {

// Value x Num / Den rounded half away from zero, as the system's MulDiv does; -1 for Den 0.
int32_t MulDiv(int64_t Value, int64_t Num, int64_t Den) {
  if (Den == 0) return -1;
  const int64_t p = Value * Num;
  // Half of Den is added to the magnitudes and the sign put back afterwards, so 5 / 2 gives 3 and
  // -5 / 2 gives -3.
  const int64_t q = (p >= 0) == (Den > 0) ? (std::llabs(p) + std::llabs(Den) / 2) / std::llabs(Den)
                                          : -((std::llabs(p) + std::llabs(Den) / 2) / std::llabs(Den));
  return static_cast<int32_t>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

}  // namespace

// A negative height stands for a positive size in points. At 96 pixels per inch a height of -13
// gives 9.75, rounded to 10.
int32_t TFont::GetSize() const { return -MulDiv(height_, 72, PixelsPerInch); }

// The inverse of GetSize up to rounding: 10 points at 96 pixels per inch are 13.33, stored as -13,
// which reads back as 10.
void TFont::SetSize(int32_t Points) { height_ = -MulDiv(Points, PixelsPerInch, 72); }

}  // namespace platform
