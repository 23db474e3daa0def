#include "engine/render/devices/outputs/Dither.h"

#include <algorithm>
#include <array>

#include "platform/graphics/Graphics.h"

namespace engine {

namespace {

constexpr int32_t kThreshold = 127 * 256;
constexpr int32_t kDivisor = 42;  // the sum of Stucki's weights

// Integer division truncating toward zero, rounded half away as the kernel's divisor wants.
int32_t Scaled(int32_t Error) { return (Error + kDivisor / 2) / kDivisor; }

}  // namespace

uint8_t MonochromeIndex(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return 77 * Red + 150 * Green + 29 * Blue <= kThreshold ? 0 : 1;
}

std::vector<uint8_t> DitherToMonochrome(const platform::TBitmap& Source) {
  const int32_t w = Source.Width(), h = Source.Height();
  std::vector<uint8_t> out(size_t(std::max(w, 0)) * size_t(std::max(h, 0)));
  if (w <= 0 || h <= 0) return out;
  // Three error rows per channel (this row, the next, the one after), two spare entries at each end
  // that take what falls off the borders; rotated, never reallocated.
  const size_t row = size_t(w) + 4;
  std::array<std::array<std::vector<int32_t>, 3>, 3> errors;
  for (auto& channel : errors)
    for (auto& r : channel) r.assign(row, 0);
  int32_t direction = 1;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* line = Source.ScanLine(y);
    uint8_t* dest = out.data() + size_t(y) * size_t(w);
    for (int32_t step = 0; step < w; ++step) {
      const int32_t x = direction == 1 ? step : w - 1 - step;
      const size_t at = size_t(x) + 2;
      // Memory order blue, green, red.
      std::array<int32_t, 3> v = {line[size_t(x) * 3 + 2], line[size_t(x) * 3 + 1], line[size_t(x) * 3]};
      for (size_t c = 0; c < 3; ++c) v[c] = std::clamp(Scaled(errors[c][0][at]) + v[c], 0, 255);
      const uint8_t index = MonochromeIndex(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]));
      dest[x] = index;
      const int32_t chosen = index ? 255 : 0;
      for (size_t c = 0; c < 3; ++c) {
        const int32_t e = v[c] - chosen;
        if (e == 0) continue;
        auto& cur = errors[c][0];
        auto& next = errors[c][1];
        auto& after = errors[c][2];
        const ptrdiff_t d = direction, i = ptrdiff_t(at);
        cur[size_t(i + d)] += 8 * e;
        cur[size_t(i + 2 * d)] += 4 * e;
        const int32_t nextWeights[5] = {2, 4, 8, 4, 2}, afterWeights[5] = {1, 2, 4, 2, 1};
        for (ptrdiff_t k = -2; k <= 2; ++k) {
          next[size_t(i + k * d)] += nextWeights[k + 2] * e;
          after[size_t(i + k * d)] += afterWeights[k + 2] * e;
        }
      }
    }
    for (auto& channel : errors) {
      std::fill(channel[0].begin(), channel[0].end(), 0);
      std::rotate(channel.begin(), channel.begin() + 1, channel.end());
    }
    direction = -direction;
  }
  return out;
}

}  // namespace engine
