// Error diffusion of a picture to black and white (Stucki's kernel, serpentine rows), for the
// masks of EPS images.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {
class TBitmap;
}

namespace engine {

// 0 (black) or 1 (white) for a colour without accumulated error: 77 R + 150 G + 29 B above 127 x 256.
uint8_t MonochromeIndex(uint8_t Red, uint8_t Green, uint8_t Blue);

// One index per pixel of a 24-bit Source, rows top-down: 0 black, 1 white.
std::vector<uint8_t> DitherToMonochrome(const platform::TBitmap& Source);

}  // namespace engine
