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

void PngReadFn(png_structp P, png_bytep Out, png_size_t N) {
  auto* r = static_cast<TPngRead*>(png_get_io_ptr(P));
  if (N > r->Size - r->Pos) png_error(P, "read past end");
  std::memcpy(Out, r->Data + r->Pos, N);
  r->Pos += N;
}
void PngSilent(png_structp, png_const_charp) {}
[[noreturn]] void PngFail(png_structp P, png_const_charp) { png_longjmp(P, 1); }

void PngWriteFn(png_structp P, png_bytep In, png_size_t N) {
  static_cast<std::string*>(png_get_io_ptr(P))->append(reinterpret_cast<char*>(In), N);
}
void PngFlushFn(png_structp) {}

}  // namespace

TPNGResult ReadPNG(const std::string& Data, int64_t MaxPixels, TBitmap& Bitmap, TPNGInfo& Info) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngSilent);
  if (!png) return TPNGResult::OutOfMemory;
  png_infop info = png_create_info_struct(png);
  TPngRead src{reinterpret_cast<const uint8_t*>(Data.data()), Data.size(), 0};
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return TPNGResult::Damaged;
  }
  png_set_read_fn(png, &src, PngReadFn);
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (int64_t(w) <= 0 || int64_t(h) <= 0 || int64_t(w) * int64_t(h) > MaxPixels) png_longjmp(png, 1);
  const bool alpha =
      (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Opaque rows are read straight into the layout cairo draws from (B, G, R, 255): the image is then
  // drawn from its own pixels, where 24 bits would need a 32-bit copy as large as the image.
  if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != 4) png_longjmp(png, 1);
  Bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  Info.Alpha = alpha;
  Bitmap.SetSize(int32_t(w), int32_t(h));
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = Bitmap.ScanLine(int32_t(y));
  png_read_image(png, rows.data());
  png_uint_32 rx = 0, ry = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER && rx && ry) {
    Info.DpiX = float(rx) * 0.0254f;
    Info.DpiY = float(ry) * 0.0254f;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return TPNGResult::Ok;
}

TPNGResult WritePNG(TBitmap Bitmap, float DpiX, float DpiY, std::string& Out) {
  TBitmap& src = Bitmap;
  const bool alpha = src.PixelFormat() == TPixelFormat::pf32bit;
  if (!alpha) src.SetPixelFormat(TPixelFormat::pf24bit);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngSilent);
  if (!png) return TPNGResult::OutOfMemory;
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(size_t(src.Height()));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return TPNGResult::Damaged;
  }
  png_set_write_fn(png, &Out, PngWriteFn, PngFlushFn);
  png_set_IHDR(png, info, png_uint_32(src.Width()), png_uint_32(src.Height()), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, png_uint_32(std::lround(DpiX / 0.0254)), png_uint_32(std::lround(DpiY / 0.0254)),
               PNG_RESOLUTION_METER);
  png_write_info(png, info);
  png_set_bgr(png);
  for (int32_t y = 0; y < src.Height(); ++y) rows[size_t(y)] = src.ScanLine(y);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return TPNGResult::Ok;
}

}  // namespace platform
