// Decode and encode times of the engine's image codecs against the libraries used directly on the
// same files in the same run: libjpeg for the JPEG image, libpng for our own PNG reader and writer,
// libtiff for the LZW TIFF page drawer. Usage: bench_codecs JPG PNG TIF [GIF]
// With "memory JPG" it decodes the file once and prints the peak resident size against the raw
// pixel size, for the memory bound.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/codecs/GIF.h"
#include "engine/codecs/JPEG.h"
#include "engine/codecs/PNG.h"
#include "engine/codecs/TIFF.h"
#include "engine/core/EngineLimits.h"

namespace {

std::string ReadFile(const char* Path) {
  platform::TMemoryStream m;
  m.LoadFromFile(Path);
  return m.AsString();
}

// Best of three runs, in seconds.
double Best(const std::function<void()>& F) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    F();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void Report(const char* What, double Ours, double Lib) {
  std::printf("%-22s ours %8.3f s   library %8.3f s   ratio %.2f\n", What, Ours, Lib, Ours / Lib);
}

std::vector<uint8_t> LibJpegDecode(const std::string& Data, int& W, int& H) {
  jpeg_decompress_struct d;
  jpeg_error_mgr e;
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(Data.data()), Data.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  W = int(d.output_width);
  H = int(d.output_height);
  size_t stride = (size_t(W) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> px(stride * H);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = px.data() + stride * d.output_scanline;
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return px;
}

size_t LibJpegEncode(const std::vector<uint8_t>& Px, int W, int H) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(W);
  c.image_height = JDIMENSION(H);
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  size_t stride = (size_t(W) * 3 + 3) & ~size_t(3);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = const_cast<uint8_t*>(Px.data()) + stride * c.next_scanline;
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::free(out);
  return size;
}

struct TPngSrc {
  const std::string* S;
  size_t Pos;
};

void LibPngDecode(const std::string& Data) {
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop i = png_create_info_struct(p);
  TPngSrc src{&Data, 0};
  png_set_read_fn(p, &src, [](png_structp P, png_bytep Out, png_size_t N) {
    auto* s = static_cast<TPngSrc*>(png_get_io_ptr(P));
    std::memcpy(Out, s->S->data() + s->Pos, N);
    s->Pos += N;
  });
  png_read_info(p, i);
  png_set_interlace_handling(p);
  png_read_update_info(p, i);
  size_t row = png_get_rowbytes(p, i), h = png_get_image_height(p, i);
  std::vector<uint8_t> px(row * h);
  std::vector<png_bytep> rows(h);
  for (size_t y = 0; y < h; ++y) rows[y] = px.data() + y * row;
  png_read_image(p, rows.data());
  png_destroy_read_struct(&p, &i, nullptr);
}

void LibPngEncode(const platform::TBitmap& B) {
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop i = png_create_info_struct(p);
  std::string out;
  png_set_write_fn(
      p, &out,
      [](png_structp P, png_bytep In, png_size_t N) {
        static_cast<std::string*>(png_get_io_ptr(P))->append(reinterpret_cast<char*>(In), N);
      },
      [](png_structp) {});
  png_set_IHDR(p, i, png_uint_32(B.Width()), png_uint_32(B.Height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The engine writes filter type 0 rows at zlib's default level; the library is asked the same.
  png_set_filter(p, 0, PNG_FILTER_NONE);
  png_write_info(p, i);
  png_set_bgr(p);
  for (int y = 0; y < B.Height(); ++y) png_write_row(p, const_cast<uint8_t*>(B.ScanLine(y)));
  png_write_end(p, i);
  png_destroy_write_struct(&p, &i);
}

void LibTiffDecode(const char* Path) {
  TIFF* t = TIFFOpen(Path, "r");
  tmsize_t size = TIFFStripSize(t);
  std::vector<uint8_t> buf(static_cast<size_t>(size));
  for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) TIFFReadEncodedStrip(t, s, buf.data(), size);
  TIFFClose(t);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "memory") {
    std::string jpg = ReadFile(argv[2]);
    engine::TPDFJPEGImage j;
    platform::TMemoryStream m;
    m.WriteString(jpg);
    m.SetPosition(0);
    j.LoadFromStream(m);
    platform::TBitmap& b = j.GetBitmap();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    double raw = double(b.Width()) * b.Height() * 3;
    std::printf("peak resident %.1f MB for %.1f MB of raw pixels (%.2fx)\n", u.ru_maxrss / 1024.0, raw / 1048576,
                u.ru_maxrss * 1024.0 / raw);
    return 0;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_codecs JPG PNG TIF [GIF] | memory JPG\n");
    return 2;
  }
  engine::EngineLimits().MaxDecodedStreamSize = int64_t(4) << 30;
  const std::string jpg = ReadFile(argv[1]), png = ReadFile(argv[2]), tif = ReadFile(argv[3]);

  engine::TPDFJPEGImage decoded;
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  double ours = Best([&] {
    engine::TPDFJPEGImage j;
    platform::TMemoryStream m;
    m.WriteString(jpg);
    m.SetPosition(0);
    j.LoadFromStream(m);
    j.GetBitmap();
  });
  double lib = Best([&] { px = LibJpegDecode(jpg, w, h); });
  Report("JPEG decode", ours, lib);

  platform::TBitmap bmp;
  {
    platform::TMemoryStream m;
    m.WriteString(jpg);
    m.SetPosition(0);
    decoded.LoadFromStream(m);
    bmp = decoded.GetBitmap();
  }
  ours = Best([&] {
    engine::TPDFJPEGImage j;
    j.CompressBitmap(bmp);
  });
  lib = Best([&] { LibJpegEncode(px, w, h); });
  Report("JPEG encode", ours, lib);

  ours = Best([&] {
    engine::TPNGReader r;
    r.ForceDecode = true;
    platform::TMemoryStream m;
    m.WriteString(png);
    m.SetPosition(0);
    r.LoadFromStream(m);
  });
  lib = Best([&] { LibPngDecode(png); });
  Report("PNG decode (own)", ours, lib);

  ours = Best([&] {
    engine::TPNGWriter wr(&bmp);
    platform::TMemoryStream m;
    wr.SaveToStream(m);
  });
  lib = Best([&] { LibPngEncode(bmp); });
  Report("PNG encode (own)", ours, lib);

  ours = Best([&] {
    engine::TPDFTIFF t;
    t.LoadFromString(tif, 0);
    t.ReadLZWPage(1);
  });
  lib = Best([&] { LibTiffDecode(argv[3]); });
  Report("TIFF LZW decode", ours, lib);

  if (argc > 4) {
    const std::string gif = ReadFile(argv[4]);
    double dec = Best([&] {
      engine::TPDFGIFDecoder d;
      platform::TMemoryStream m;
      m.WriteString(gif);
      m.SetPosition(0);
      d.LoadFromStream(m);
      platform::TBitmap b;
      d.DrawToBitmap(b);
    });
    double enc = Best([&] {
      platform::TBitmap copy(bmp);
      engine::TPDFGIFWriter wr;
      wr.LoadFromBitmap(copy);
      platform::TMemoryStream m;
      wr.SaveToStream(m);
    });
    std::printf("%-22s ours %8.3f s   (encode with octree palette %.3f s)\n", "GIF decode", dec, enc);
  }
  return 0;
}
