/*
 * Turns a picture into a tiling-pattern stream whose content draws it as one compressed inline
 * image, with black replaced by the given colour. The object is built completely first, then
 * numbered by Owner's add-object handler, and Reference is made from that number. Each successful
 * call replaces Reference, so a caller writing several colours must use it between calls.
 */
#include "engine/core/document/PatternObject.h"

#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/text/NumberText.h"
#include "platform/graphics/Graphics.h"

namespace engine {

bool TPDFPattern::WritePatternObject(const platform::TGraphic& Picture, int32_t Color) {
  if (Owner == nullptr || !Owner->OnAddObject || Picture.Empty()) return false;
  platform::TBitmap bitmap;
  Picture.AssignTo(bitmap);
  bitmap.SetPixelFormat(platform::TPixelFormat::pf24bit);
  const int32_t w = bitmap.Width(), h = bitmap.Height();
  // Red is the low byte: 0xFF8000 gives r 0, g 128, b 255.
  const uint8_t r = uint8_t(Color & 0xFF), g = uint8_t((Color >> 8) & 0xFF), b = uint8_t((Color >> 16) & 0xFF);
  std::string pixels;
  pixels.reserve(size_t(w) * size_t(h) * 3);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = row + size_t(x) * 3;  // blue, green, red
      // Only exact black is recoloured; a pixel of 1, 0, 0 stays as it is.
      const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
      pixels += char(black ? r : p[2]);
      pixels += char(black ? g : p[1]);
      pixels += char(black ? b : p[0]);
    }
  }
  const int32_t decimals = Owner->Decimals;
  const std::string W = pdfbase::FormatPDFNumber(w, decimals), H = pdfbase::FormatPDFNumber(h, decimals);
  // The cm matrix stretches the unit square an image fills to w by h, matching BBox below.
  std::string content = "q \r\n" + W + " 0 0 " + H + " 0 0 cm\r\nBI\r\n/BPC 8\r\n/H " + H + "\r\n/W " + W +
                        "\r\n/CS /RGB\r\n/F /Fl\r\nID\r" + pdfbase::FlateCompress(pixels) + "\r\nEI\r\nQ\r\n";
  TPDFStream* stream = Owner->NewStream(content, false);
  TPDFDictionary* d = stream->Dict;
  d->SetValue("Type", Owner->NewName("Pattern"));
  d->SetValue("PatternType", Owner->NewNumeric(1));
  d->SetValue("PaintType", Owner->NewNumeric(1));
  d->SetValue("TilingType", Owner->NewNumeric(1));
  d->SetValue("BBox", Owner->NewNumberArray({0, 0, double(w), double(h)}));
  // Steps equal to the box make the tiles meet without gap or overlap.
  d->SetValue("XStep", Owner->NewNumeric(w));
  d->SetValue("YStep", Owner->NewNumeric(h));
  d->SetValue("Matrix", Owner->NewNumberArray({0.00072, 0, 0, 0.00072, 0, 0}));
  d->SetValue("Resources", Owner->ParseObject("<< /ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ] >>"));
  int32_t number = 0, generation = 0;
  // The handler fills number and generation, so the reference can only be made after it.
  Owner->OnAddObject(this, number, generation, stream);
  Reference = Owner->NewIndRef(number, generation);
  return true;
}

}  // namespace engine
