// JPEG files made in the tests with the platform's compressor: of one scan or progressive, their
// colour components subsampled as libjpeg does by default or all at full resolution.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/JPEGCodec.h"

namespace qmtest {

// A W x H RGB JPEG, pixel (X, Y) made by Pixel(X, Y, RGB) row by row; empty when the compressor
// fails. FullChroma keeps every component at full resolution (otherwise 4:2:0).
inline std::string JpegFile(uint32_t W, uint32_t H, bool Progressive, bool FullChroma,
                            const std::function<void(uint32_t X, uint32_t Y, uint8_t* Rgb)>& Pixel) {
  platform::TJPEGCompressor C;
  if (!C.SetDefaults(W, H, 3, JCS_RGB)) return {};
  if (FullChroma) C.Info().comp_info[0].h_samp_factor = C.Info().comp_info[0].v_samp_factor = 1;
  if (Progressive) jpeg_simple_progression(&C.Info());
  if (!C.Start()) return {};
  std::vector<uint8_t> Row(size_t(W) * 3);
  for (uint32_t Y = 0; Y < H; ++Y) {
    for (uint32_t X = 0; X < W; ++X) Pixel(X, Y, Row.data() + size_t(X) * 3);
    if (!C.WriteRow(Row.data())) return {};
  }
  if (!C.Finish()) return {};
  return std::string(reinterpret_cast<const char*>(C.Data()), C.Size());
}

// The same of one colour.
inline std::string FlatJpegFile(uint32_t W, uint32_t H, bool Progressive, uint8_t R, uint8_t G, uint8_t B) {
  return JpegFile(W, H, Progressive, false,
                  [R, G, B](uint32_t, uint32_t, uint8_t* Rgb) { Rgb[0] = R, Rgb[1] = G, Rgb[2] = B; });
}

}  // namespace qmtest
