// Decode and encode times of the engine's image codecs against the libraries used directly on the
// same files in the same run: libjpeg for the JPEG image, libpng for our own PNG reader and writer,
// libtiff for the LZW TIFF page drawer. Usage: bench_codecs JPG PNG TIF [GIF]
// With "memory KIND FILE" it decodes one file once and prints the peak resident size against the raw
// pixel size, for the memory bound (one process per file: the peak is the process's).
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

double Seconds(const std::function<void()>& F) {
  auto t0 = std::chrono::steady_clock::now();
  F();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of three runs of each, ours and the library's taken in turn, so that load from other work on
// the machine falls on both alike. Prints the two times and their ratio.
void Compare(const char* What, const std::function<void()>& Ours, const std::function<void()>& Lib) {
  double ours = 1e30, lib = 1e30;
  for (int i = 0; i < 3; ++i) {
    ours = std::min(ours, Seconds(Ours));
    lib = std::min(lib, Seconds(Lib));
  }
  std::printf("%-22s ours %8.3f s   library %8.3f s   ratio %.2f\n", What, ours, lib, ours / lib);
}

double Best(const std::function<void()>& F) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) best = std::min(best, Seconds(F));
  return best;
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

// Decodes one file the way a caller that wants its pixels does, reading it through a file stream so
// that only the reader's own copies count, and prints the peak resident size against the image's
// raw size (3 bytes a pixel).
int Memory(const std::string& Kind, const char* Path) {
  engine::EngineLimits().MaxDecodedStreamSize = int64_t(4) << 30;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  platform::TFileStream f(Path, platform::fmOpenRead);
  int64_t w = 0, h = 0;
  if (Kind == "jpeg") {
    engine::TPDFJPEGImage j;
    j.LoadFromStream(f);
    platform::TBitmap& b = j.GetBitmap();
    w = b.Width(), h = b.Height();
  } else if (Kind == "png" || Kind == "png-bitmap") {
    // "png": the decoded planes (what an image resource takes); "png-bitmap": the bitmap a device
    // draws, from a plain load.
    engine::TPNGReader r;
    r.ForceDecode = Kind == "png";
    r.LoadFromStream(f);
    w = r.Width, h = r.Height;
    if (Kind == "png-bitmap" && !r.CreateAlphaBitmap()) w = 0;
    if (Kind == "png" && r.ColorPlane().empty()) w = 0;
  } else if (Kind == "tiff") {
    engine::TPDFTIFF t;
    t.LoadFromStream(f, 0);
    if (t.PageCount == 1 && t.ReadLZWPage(1)) w = t.Bitmap->Width(), h = t.Bitmap->Height();
  } else if (Kind == "gif") {
    engine::TPDFGIFDecoder d;
    d.LoadFromStream(f);
    platform::TBitmap b;
    if (d.DrawToBitmap(b)) w = b.Width(), h = b.Height();
  }
  if (w == 0) {
    std::fprintf(stderr, "codecs: %s not decoded\n", Path);
    return 1;
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const double raw = double(w) * double(h) * 3;
  std::printf("%-10s peak resident %6.1f MB (%.1f MB before the load) for %.1f MB of raw pixels: %.2fx\n", Kind.c_str(),
              u.ru_maxrss / 1024.0, before.ru_maxrss / 1024.0, raw / 1048576, u.ru_maxrss * 1024.0 / raw);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "memory") return Memory(argv[2], argv[3]);
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_codecs JPG PNG TIF [GIF] | memory jpeg|png|png-bitmap|tiff|gif FILE\n");
    return 2;
  }
  engine::EngineLimits().MaxDecodedStreamSize = int64_t(4) << 30;
  const std::string jpg = ReadFile(argv[1]), png = ReadFile(argv[2]), tif = ReadFile(argv[3]);

  int w = 0, h = 0;
  std::vector<uint8_t> px = LibJpegDecode(jpg, w, h);
  Compare(
      "JPEG decode",
      [&] {
        engine::TPDFJPEGImage j;
        platform::TMemoryStream m;
        m.WriteString(jpg);
        m.SetPosition(0);
        j.LoadFromStream(m);
        j.GetBitmap();
      },
      [&] { LibJpegDecode(jpg, w, h); });

  platform::TBitmap bmp;
  {
    engine::TPDFJPEGImage decoded;
    platform::TMemoryStream m;
    m.WriteString(jpg);
    m.SetPosition(0);
    decoded.LoadFromStream(m);
    bmp = decoded.GetBitmap();
  }
  Compare(
      "JPEG encode",
      [&] {
        engine::TPDFJPEGImage j;
        j.CompressBitmap(bmp);
      },
      [&] { LibJpegEncode(px, w, h); });

  Compare(
      "PNG decode (own)",
      [&] {
        engine::TPNGReader r;
        r.ForceDecode = true;
        platform::TMemoryStream m;
        m.WriteString(png);
        m.SetPosition(0);
        r.LoadFromStream(m);
        r.ColorPlane();
      },
      [&] { LibPngDecode(png); });

  Compare(
      "PNG encode (own)",
      [&] {
        engine::TPNGWriter wr(&bmp);
        platform::TMemoryStream m;
        wr.SaveToStream(m);
      },
      [&] { LibPngEncode(bmp); });

  Compare(
      "TIFF LZW decode",
      [&] {
        engine::TPDFTIFF t;
        t.LoadFromString(tif, 0);
        t.ReadLZWPage(1);
      },
      [&] { LibTiffDecode(argv[3]); });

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
