// The image XObject decoder on one large Flate RGB image and one DCT image, against libpng and
// libjpeg decoding the same picture on their own in the same run. Usage: bench_image_decoder PNG JPG
// PPM, where the three files hold one picture.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/render/images/ImageDecoder.h"
#include "pdfbase/codecs/Flate.h"

namespace {

std::string ReadFile(const char* Path) {
  platform::TMemoryStream m;
  m.LoadFromFile(Path);
  return m.AsString();
}

double Seconds(const std::function<void()>& F) {
  const auto t0 = std::chrono::steady_clock::now();
  F();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Ours and the library's run in turn, so that a load on the machine falls on both alike: the best
// time of each over five rounds.
std::pair<double, double> Interleaved(const std::function<void()>& Ours, const std::function<void()>& Library) {
  double ours = 1e30, library = 1e30;
  for (int i = 0; i < 5; ++i) {
    ours = std::min(ours, Seconds(Ours));
    library = std::min(library, Seconds(Library));
  }
  return {ours, library};
}

void LibpngDecode(const std::string& Png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, Png.data(), Png.size())) return;
  image.format = PNG_FORMAT_BGR;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
}

void LibjpegDecode(const std::string& Jpg) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(Jpg.data()), static_cast<unsigned long>(Jpg.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  // The whole picture in memory, as the decoder's bitmap and libpng's image hold it.
  const size_t stride = size_t(cinfo.output_width) * 3;
  std::vector<uint8_t> pixels(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW p = pixels.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

// The samples of a binary PPM (P6, 8 bits) with its size.
std::string PpmSamples(const std::string& Ppm, int& W, int& H) {
  int maxval = 0, used = 0;
  if (std::sscanf(Ppm.c_str(), "P6 %d %d %d%n", &W, &H, &maxval, &used) != 3) return {};
  return Ppm.substr(size_t(used) + 1);
}

// The decoder on an image stream, as a function to time.
std::function<void()> DecodeImage(engine::TPDFStructure& Arena, const std::string& Dict, const std::string& Data) {
  engine::TPDFObject* d = Arena.ParseObject(Dict);
  engine::TPDFStream* s = Arena.NewStreamWith(Data, static_cast<engine::TPDFDictionary*>(d));
  return [s] {
    engine::TPDFImageDecoder decoder;
    decoder.KeepBitmap = true;
    decoder.IsMask = true;  // keeps the bitmap as decoded, without the PNG the renderer's cache wants
    decoder.LoadFromObject(s);
    if (decoder.Failed) std::fprintf(stderr, "%s\n", decoder.FailReason.c_str());
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_image_decoder PNG JPG PPM\n");
    return 2;
  }
  const std::string png = ReadFile(argv[1]), jpg = ReadFile(argv[2]);
  int w = 0, h = 0;
  const std::string samples = PpmSamples(ReadFile(argv[3]), w, h);
  const std::string size = "/Width " + std::to_string(w) + " /Height " + std::to_string(h);
  const std::string flate = pdfbase::FlateCompress(samples);

  engine::TPDFStructure arena;
  const auto [ours, libpng] = Interleaved(
      DecodeImage(arena, "<< " + size + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode >>", flate),
      [&] { LibpngDecode(png); });
  std::printf("Flate RGB %dx%d: decoder %.3f s, libpng %.3f s, ratio %.2f\n", w, h, ours, libpng, ours / libpng);
  const auto [oursJpeg, libjpeg] = Interleaved(
      DecodeImage(arena, "<< " + size + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>", jpg),
      [&] { LibjpegDecode(jpg); });
  std::printf("DCT RGB %dx%d: decoder %.3f s, libjpeg %.3f s, ratio %.2f\n", w, h, oursJpeg, libjpeg,
              oursJpeg / libjpeg);
  return 0;
}
