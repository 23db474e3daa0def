// Pictures for the page editor made from image files: a mark (the dark content of a scanned signature
// or stamp, cropped with a margin, on a canvas whose background colour range is transparent, as PNG)
// and a signature picture (the file as it is, or grey). Load and save failures raise.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// False, with nothing written, when the picture holds nothing darker than Threshold (0 to 255) away
// from its borders. Percent widens the background colour into the range made transparent.
bool ImportMarkPicture(const std::string& Source, const std::string& Target, int32_t Threshold, int32_t Percent);
// Source saved to Target (PNG or BMP by the extension) with 8 bits per sample and 3 samples.
void ImportSignPicture(const std::string& Source, const std::string& Target, bool Gray);

}  // namespace app
