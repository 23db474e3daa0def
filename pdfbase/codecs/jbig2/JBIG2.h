// Decoder of JBIG2Decode image data (with its optional JBIG2Globals stream) into the bi-level bitmap
// of page 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pdfbase {

using TJBIG2ByteArray = std::vector<uint8_t>;

// The bounds a decode keeps to; the caller fills them from its own limits.
struct TJBIG2Limits {
  int64_t MaxImagePixels = int64_t(256) << 20;  // width x height of one bitmap (all live ones: 4 times)
  int32_t MaxSymbols = 1 << 20;                 // symbols one dictionary or text region holds
};

// A decoded page: rows of rowStride bytes, pixels most significant bit first, 1 = black; the bits
// after the last pixel of a row are 0.
struct TJBIG2Page {
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowStride = 0;
  std::vector<uint8_t> bits;
  // Why the page may lack what its data meant to draw: the first segment found cut short or damaged
  // (its number and what went wrong); empty when every segment read whole. The rows drawn before
  // the damage are kept either way.
  std::string damage;
};

// Decodes Data (an embedded stream, or a whole file with its header, whose globals are then ignored)
// with the optional Globals into Page. False when there is no page 1, when it is empty, or when its
// size is over Limits.MaxImagePixels; damaged or truncated data gives what was decoded up to the
// damage. Never throws for bad data.
bool DecodeJBIG2Page(const uint8_t* Data, size_t DataSize, const uint8_t* Globals, size_t GlobalsSize, TJBIG2Page& Page,
                     const TJBIG2Limits& Limits = {});

class TVPLJBIG2Decoder {
 public:
  TVPLJBIG2Decoder() = default;

  // True when page 1 was decoded; width, height and the rows then hold it.
  bool DecodeWithGlobals(const TJBIG2ByteArray& Data, const TJBIG2ByteArray& Globals);
  bool Decode(const TJBIG2ByteArray& Data) { return DecodeWithGlobals(Data, TJBIG2ByteArray()); }
  // Row as one byte per pixel (1 black, 0 white); False and width zero bytes for a row outside the page.
  bool GetLine(int32_t Row, TJBIG2ByteArray& Line) const;

  TJBIG2Limits Limits;
  int32_t width = 0;
  int32_t height = 0;
  // The page packed 8 pixels to a byte (see TJBIG2Page); one byte per pixel would take eight times the
  // memory for nothing.
  TJBIG2Page page;
};

}  // namespace pdfbase
