/*
 * Decodes PNG data held in memory and encodes bitmaps to PNG, with libpng's errors turned into
 * results. A reader goes through ReadHeader, Start and then ReadImage or ReadRows; one failure
 * flag, shared by these steps, makes every later step answer false once libpng has jumped out of
 * one. ReadPNG drives that sequence to fill a 32-bit bitmap, while WritePNG does its work in a
 * single call. libpng reaches the input and output through callbacks that carry a pointer to the
 * read state or to the output string.
 */
#include "platform/graphics/PNGCodec.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace platform {

namespace {

struct TPngRead {
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
};

// Pos never passes Size, so the subtraction cannot wrap. A request past the end copies nothing:
// png_error leaves through PngFail's jump.
void PngReadFn(png_structp P, png_bytep Out, png_size_t N) {
  auto* r = static_cast<TPngRead*>(png_get_io_ptr(P));
  if (N > r->Size - r->Pos) png_error(P, "read past end");
  std::memcpy(Out, r->Data + r->Pos, N);
  r->Pos += N;
}
// Whether every chunk before the image data has its bytes in Data. libpng clears a buffer of the
// length a text chunk claims (up to 2 GiB) before it reads the chunk, and fails only then, where
// the bytes are not there: a chunk that cannot be read is refused before anything is allocated
// for it. A header cut short inside a chunk's own eight bytes is left for libpng to find.
bool ChunksBeforeImageFit(const TPngRead& R) {
  // Starts past the 8-byte signature. A chunk is 4 bytes of length, 4 of type, the data and 4 of
  // CRC, hence the 12: an IHDR of 13 data bytes moves At from 8 to 33.
  size_t At = 8;
  while (R.Size >= 8 && At <= R.Size - 8) {
    const uint8_t* C = R.Data + At;
    if (std::memcmp(C + 4, "IDAT", 4) == 0) return true;
    const uint64_t Length = uint64_t(C[0]) << 24 | uint64_t(C[1]) << 16 | uint64_t(C[2]) << 8 | C[3];
    if (Length + 12 > R.Size - At) return false;
    At += size_t(Length) + 12;
  }
  return true;
}

void PngSilent(png_structp, png_const_charp) {}
// libpng requires that its error handler not return. The jump lands at the latest setjmp on this
// png_struct, so each method that calls into libpng sets its own first. The message is dropped.
[[noreturn]] void PngFail(png_structp P, png_const_charp) { png_longjmp(P, 1); }

void PngWriteFn(png_structp P, png_bytep In, png_size_t N) {
  static_cast<std::string*>(png_get_io_ptr(P))->append(reinterpret_cast<char*>(In), N);
}
void PngFlushFn(png_structp) {}

// SplitAlphaSamples for one pixel size: constant sizes make a pixel's copies moves, not calls.
template <size_t ColorBytes>
void SplitPixels(const uint8_t* In, size_t Width, uint8_t* Color, uint8_t* Alpha) {
  // Alpha is one sample, as wide as a colour sample: RGB's 3 bytes go with 1 and its 6 with 2,
  // while grey's 1 or 2 bytes go with as many.
  constexpr size_t AlphaBytes = ColorBytes % 3 == 0 ? ColorBytes / 3 : ColorBytes;
  for (size_t X = 0; X < Width; ++X, In += ColorBytes + AlphaBytes, Color += ColorBytes) {
    std::memcpy(Color, In, ColorBytes);
    // A null Alpha drops the alpha samples, though In still steps over them.
    if (Alpha) {
      std::memcpy(Alpha, In + ColorBytes, AlphaBytes);
      Alpha += AlphaBytes;
    }
  }
}

}  // namespace

void SplitAlphaSamples(const uint8_t* In, size_t Width, size_t ColorBytes, uint8_t* Color, uint8_t* Alpha) {
  switch (ColorBytes) {
    case 1:
      return SplitPixels<1>(In, Width, Color, Alpha);
    case 2:
      return SplitPixels<2>(In, Width, Color, Alpha);
    case 3:
      return SplitPixels<3>(In, Width, Color, Alpha);
    // Every size but 1, 2 and 3 is handled as 6 (RGB at 16 bits), so a caller must pass no other
    // value.
    default:
      return SplitPixels<6>(In, Width, Color, Alpha);
  }
}

struct TPNGReader::TState {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  TPngRead Source{};
  // Raised before each step enters libpng and lowered only when the step completes, so a jump out
  // leaves it set and the reader refuses further steps.
  bool Failed = false;
  uint32_t RowsRead = 0;  // by ReadRows
};

TPNGReader::TPNGReader(const std::string& Data) : s_(std::make_unique<TState>()) {
  // Only a view of Data, whose string must outlive the reader and stay unchanged. libpng in turn
  // keeps the address of Source, which holds still because the state is on the heap.
  s_->Source = {reinterpret_cast<const uint8_t*>(Data.data()), Data.size(), 0};
  s_->Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngSilent);
  if (s_->Png != nullptr) s_->Info = png_create_info_struct(s_->Png);
  outOfMemory_ = s_->Png == nullptr || s_->Info == nullptr;
  s_->Failed = outOfMemory_;
  if (s_->Png != nullptr) {
    png_set_read_fn(s_->Png, &s_->Source, PngReadFn);
    // Raises libpng's own width and height limits to the largest a PNG can state; ReadHeader's
    // MaxPixels does the bounding instead.
    png_set_user_limits(s_->Png, 0x7FFFFFFF, 0x7FFFFFFF);
  }
}

TPNGReader::~TPNGReader() {
  if (s_->Png != nullptr) png_destroy_read_struct(&s_->Png, s_->Info != nullptr ? &s_->Info : nullptr, nullptr);
}

bool TPNGReader::ReadHeader(int64_t MaxPixels) {
  if (s_->Failed) return false;
  png_structp png = s_->Png;
  png_infop info = s_->Info;
  s_->Failed = true;  // until the header is read
  if (!ChunksBeforeImageFit(s_->Source)) return false;
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  Width = png_get_image_width(png, info);
  Height = png_get_image_height(png, info);
  // Each side is below 2^31, so the product fits in 64 bits.
  if (int64_t(Width) <= 0 || int64_t(Height) <= 0 || int64_t(Width) * int64_t(Height) > MaxPixels) return false;
  BitDepth = png_get_bit_depth(png, info);
  ColorType = png_get_color_type(png, info);
  Interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  png_colorp entries = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &entries, &count) && entries != nullptr)
    for (int i = 0; i < count; ++i) Palette.insert(Palette.end(), {entries[i].red, entries[i].green, entries[i].blue});
  png_bytep alpha = nullptr;
  int alphaCount = 0;
  png_color_16p colour = nullptr;
  HasTRNS = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (png_get_tRNS(png, info, &alpha, &alphaCount, &colour)) {
    if (ColorType == PNG_COLOR_TYPE_PALETTE && alpha != nullptr && alphaCount > 0) {
      // May be shorter than the palette: the PNG format takes entries without an alpha value as
      // opaque.
      PaletteAlpha.assign(alpha, alpha + alphaCount);
    } else if ((ColorType == PNG_COLOR_TYPE_GRAY || ColorType == PNG_COLOR_TYPE_RGB) && colour != nullptr) {
      // Here tRNS names one colour to be transparent, its samples given at the file's own bit
      // depth and not scaled to 8 bits.
      HasTransparentColor = true;
      TransparentGrey = colour->gray;
      TransparentRed = colour->red;
      TransparentGreen = colour->green;
      TransparentBlue = colour->blue;
    }
  }
  png_uint_32 rx = 0, ry = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER && rx && ry) {
    // Pixels per metre to pixels per inch: 2835 gives 72.009. A zero or a unit other than the
    // metre leaves the resolution fields as they were.
    DpiX = float(rx) * 0.0254f;
    DpiY = float(ry) * 0.0254f;
  }
  s_->Failed = false;
  return true;
}

bool TPNGReader::Start(uint32_t Forms) {
  if (s_->Failed) return false;
  png_structp png = s_->Png;
  png_infop info = s_->Info;
  s_->Failed = true;
  if (setjmp(png_jmpbuf(png))) return false;
  if (Forms & Expand) png_set_expand(png);
  if (Forms & Strip16) png_set_strip_16(png);
  if (Forms & GreyToRGB) png_set_gray_to_rgb(png);
  if (Forms & BGR) png_set_bgr(png);
  if (Forms & OpaqueFiller) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Applies the transforms requested above, so they must all come first; Channels and RowBytes
  // then describe the rows as delivered, not as stored.
  png_read_update_info(png, info);
  Channels = png_get_channels(png, info);
  RowBytes = png_get_rowbytes(png, info);
  s_->Failed = false;
  return true;
}

bool TPNGReader::ReadImage(uint8_t* const* Rows) {
  if (s_->Failed) return false;
  png_structp png = s_->Png;
  s_->Failed = true;
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, const_cast<png_bytepp>(Rows));
  s_->Failed = false;
  return true;
}

bool TPNGReader::ReadRows(uint8_t* const* Rows, uint32_t Count) {
  // Interlaced images are refused because their rows are complete only after several passes over
  // the whole image. RowsRead stays within Height, so the subtraction cannot wrap, and a call
  // refused here leaves the reader usable.
  if (s_->Failed || Interlaced || Count > Height - s_->RowsRead) return false;
  png_structp png = s_->Png;
  s_->Failed = true;
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_rows(png, const_cast<png_bytepp>(Rows), nullptr, Count);
  s_->RowsRead += Count;
  s_->Failed = false;
  return true;
}

TPNGResult ReadPNG(const std::string& Data, int64_t MaxPixels, TBitmap& Bitmap, TPNGInfo& Info) {
  TPNGReader reader(Data);
  if (reader.OutOfMemory()) return TPNGResult::OutOfMemory;
  if (!reader.ReadHeader(MaxPixels)) return TPNGResult::Damaged;
  // Decoded whole at 32 bits a pixel: past the byte budget it is refused as past the pixel limit.
  if (!PictureSizeAllowed(reader.Width, reader.Height)) return TPNGResult::Damaged;
  const bool alpha = (reader.ColorType & PNG_COLOR_MASK_ALPHA) != 0 || reader.HasTRNS;
  // Opaque rows are read straight into the layout cairo draws from (B, G, R, 255): the image is then
  // drawn from its own pixels, where 24 bits would need a 32-bit copy as large as the image.
  const uint32_t forms = TPNGReader::Expand | TPNGReader::Strip16 | TPNGReader::GreyToRGB | TPNGReader::BGR |
                         (alpha ? 0u : uint32_t(TPNGReader::OpaqueFiller));
  // The rows passed to ReadImage are 32-bit scan lines, so any other channel count would not match
  // their layout.
  if (!reader.Start(forms) || reader.Channels != 4) return TPNGResult::Damaged;
  Bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  Info.Alpha = alpha;
  Bitmap.SetSize(int32_t(reader.Width), int32_t(reader.Height));
  std::vector<uint8_t*> rows(reader.Height);
  for (png_uint_32 y = 0; y < reader.Height; ++y) rows[y] = Bitmap.ScanLine(int32_t(y));
  // By now Bitmap has its new format and size, so a failure here leaves it changed and perhaps
  // partly filled.
  if (!reader.ReadImage(rows.data())) return TPNGResult::Damaged;
  Info.DpiX = reader.DpiX;
  Info.DpiY = reader.DpiY;
  return TPNGResult::Ok;
}

TPNGResult WritePNG(TBitmap Bitmap, float DpiX, float DpiY, std::string& Out) {
  TBitmap& src = Bitmap;
  const bool alpha = src.PixelFormat() == TPixelFormat::pf32bit;
  // Every format but 32 bits is written as RGB without alpha.
  if (!alpha) src.SetPixelFormat(TPixelFormat::pf24bit);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngSilent);
  if (!png) return TPNGResult::OutOfMemory;
  png_infop info = png_create_info_struct(png);
  // Built before setjmp, so that an error's jump back does not skip its destructor.
  std::vector<png_bytep> rows(size_t(src.Height()));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return TPNGResult::Damaged;
  }
  // PngWriteFn appends: whatever Out already held stays in front, and a failure can leave part of
  // a file in it.
  png_set_write_fn(png, &Out, PngWriteFn, PngFlushFn);
  png_set_IHDR(png, info, png_uint_32(src.Width()), png_uint_32(src.Height()), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // pHYs holds whole pixels per metre, so 96 dpi is stored as 3780 and reads back as 96.012.
  png_set_pHYs(png, info, png_uint_32(std::lround(DpiX / 0.0254)), png_uint_32(std::lround(DpiY / 0.0254)),
               PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // The bitmap's rows are B, G, R in memory and PNG stores R, G, B. For writing, libpng wants its
  // transforms set after png_write_info.
  png_set_bgr(png);
  for (int32_t y = 0; y < src.Height(); ++y) rows[size_t(y)] = src.ScanLine(y);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return TPNGResult::Ok;
}

}  // namespace platform
