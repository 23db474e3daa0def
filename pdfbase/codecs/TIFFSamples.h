// A page of the shared TIFF reader decoded into whole rows of samples: its strips or tiles (planes
// apart or together) uncompressed, LZW, Deflate, PackBits, CCITT or JPEG, through the shared
// decoders. Bilevel pages and 8-bit grey, RGB and CMYK pages keep their samples; other depths up to
// 8 bits, palettes and JPEG's YCbCr become 8-bit grey, RGB or CMYK. An alpha sample of grey, RGB or
// CMYK pixels is taken apart from their colours, which are given as they are without it: colours
// stored premultiplied by their alpha are divided by it again.
#pragma once

#include <cstdint>
#include <string>

#include "pdfbase/codecs/TIFFReader.h"

namespace pdfbase {

struct TTIFFSamples {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint16_t BitsPerSample = 8;  // 1 or 8
  uint16_t SamplesPerPixel = 1;
  uint16_t Photometric = 1;  // 0 white is zero, 1 black is zero, 2 RGB, 5 CMYK
  std::string Rows;          // Height rows of RowBytes() bytes
  // The pixels' alpha (extra sample 1, premultiplied, or 2, not), 8 bits a pixel, Height rows of
  // Width bytes, the colours in Rows not multiplied by it; empty when they carry none.
  std::string Alpha;
  size_t RowBytes() const { return (size_t(Width) * SamplesPerPixel * BitsPerSample + 7) / 8; }
};

// Divides Count 8-bit colour samples stored premultiplied by Alpha back into colours without it,
// as a soft mask takes them (else every pixel that is not opaque is darkened twice). Colours under
// a clear pixel are black.
void UnpremultiplyColours(uint8_t* Colours, size_t Count, uint8_t Alpha);

enum class TTIFFDecodeStatus {
  Ok,
  Compression,  // no decoder for the page's compression
  ColorType,    // a colour model or sample depth that has no PDF form here (above 8 bits)
  Layout,       // no usable size, strip or tile geometry
  Limit,        // over Limits
  Damaged,      // a piece's data could not be decoded
};

// Decodes Page into Samples. A strip or tile missing or too short for its rows fails the page as
// damaged, except fax data, whose rows before the damage are kept and the rest left white; damage
// in JPEG data ends that piece. Failures give their reason in Reason.
TTIFFDecodeStatus DecodeTIFFSamples(const TTIFFPage& Page, const TTIFFLimits& Limits, TTIFFSamples& Samples,
                                    std::string& Reason);

// Data of fill order 2 (the first pixel in a byte's low bit) in fill order 1, as PDF filters read it.
std::string ReversedBits(std::string Data);

}  // namespace pdfbase
