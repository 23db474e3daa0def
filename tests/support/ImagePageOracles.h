// What the picture-page tests (qmtool imagepage, the program's image import) share when they hold a
// page against ImageMagick's decoding of its picture: the corpus files that differ for a reason of
// the file, and PNGs stripped of the colour-correction chunks ImageMagick would apply.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qmtest {

// Images whose page differs from ImageMagick's decoding for a reason of the file, not of the page.
inline const std::map<std::string, std::string>& ImagePageExceptions() {
  const std::string BitmapAlpha = "alpha samples: a bitmap picture is drawn from its colour samples";
  const std::string OnePixel = "a page of one pixel: mutool rounds its box out to two pixels";
  const std::string YCbCr = "ImageMagick misreads subsampled YCbCr samples; the page equals tiff2rgba's decoding";
  static const std::map<std::string, std::string> Reasons = {
      {"bmpsuite-q-rgb32fakealpha.bmp", BitmapAlpha},
      {"bmpsuite-q-rgba16-4444.bmp", BitmapAlpha},
      {"bmpsuite-q-rgba32.bmp", BitmapAlpha},
      {"commons-imaging-V4-bitfields.bmp", BitmapAlpha},
      {"pillow-png_decompression_dos.png", OnePixel},
      {"pngsuite-s01n3p01.png", OnePixel},
      {"libtiff-minisblack-2c-8b-alpha.tiff",
       "ImageMagick takes this grey picture's alpha for opaque; the page equals tiff2rgba's decoding"},
      {"libtiffpic-dscf0013.tif", YCbCr},
      {"libtiffpic-ycbcr-cat.tif", YCbCr},
      {"pillow-old-style-jpeg-compression.tif",
       "ImageMagick draws this old-style JPEG's YCbCr green; the page equals tiff2rgba's decoding"},
      {"libtiffpic-flower-separated-contig-08.tif",
       "CMYK samples: ImageMagick converts them by formula, mutool through its CMYK profile"},
  };
  return Reasons;
}

// A PNG without the chunks that tell a viewer how to correct its colours (gAMA, cHRM, sRGB, iCCP):
// a page carries the samples as they are, and ImageMagick would correct them.
inline std::string WithoutColourChunks(const std::string& Png) {
  if (Png.size() < 8) return Png;
  std::string Out = Png.substr(0, 8);
  for (size_t At = 8; At + 12 <= Png.size();) {
    const uint32_t Length = uint32_t(uint8_t(Png[At])) << 24 | uint32_t(uint8_t(Png[At + 1])) << 16 |
                            uint32_t(uint8_t(Png[At + 2])) << 8 | uint8_t(Png[At + 3]);
    if (Length > Png.size() - At - 12) {
      Out += Png.substr(At);
      break;
    }
    const std::string Type = Png.substr(At + 4, 4);
    if (Type != "gAMA" && Type != "cHRM" && Type != "sRGB" && Type != "iCCP") Out += Png.substr(At, Length + 12);
    At += Length + 12;
  }
  return Out;
}

}  // namespace qmtest
