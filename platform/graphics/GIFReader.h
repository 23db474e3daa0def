// The one GIF reader of the tree, our own code: the blocks of a GIF87a/GIF89a stream, and its first
// image painted over the logical screen. The engine's GIF decoder and the GDI+ stand-in's image
// loader both read through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace platform {

struct TGIFColor {
  uint8_t Red = 0, Green = 0, Blue = 0;
};

struct TGIFImageBlock {
  uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool HasLocalColorTable = false;
  bool Interlaced = false;
  bool Sorted = false;
  uint16_t LocalColorTableSize = 0;
  std::vector<TGIFColor> LocalColorTable;
  uint8_t LZWMinimumCodeSize = 0;
  std::string Data;  // the image's data sub-blocks joined
  bool HasGraphicControl = false;
  uint8_t DisposalMethod = 0;
  bool UserInput = false;
  bool HasTransparency = false;
  uint16_t Delay = 0;
  uint8_t TransparentIndex = 0;
};

enum class TGIFDrawResult : uint8_t {
  gdDrawn,
  gdNoImage,  // not a GIF, an empty screen, no image block, or an LZW code size outside 1..11
  gdTooLarge  // the screen or the first image has more pixels than the caller allows
};

class TGIFReader {
 public:
  // Reads the header and every block of Data; what it cannot read ends the reading (a truncated
  // stream keeps the part before, bytes that start no block are skipped as other readers do).
  void Load(const std::string& Data);

  // Paints the first image over the logical screen into Bitmap (24 bits), as GDI+ and ImageMagick
  // show a GIF: the screen takes the background colour (white when the image has a transparent
  // colour), transparent pixels and pixels the data does not reach show it, indices past the colour
  // table are black. The bitmap is left unchanged unless the result is gdDrawn; a screen or image
  // over MaxPixels is refused before anything of its size is allocated.
  TGIFDrawResult DrawFirstImage(TBitmap& Bitmap, int64_t MaxPixels) const;

  std::string Version;
  bool Valid = false;
  uint16_t ScreenWidth = 0, ScreenHeight = 0;
  bool HasGlobalColorTable = false;
  uint16_t GlobalColorTableSize = 0;
  uint8_t BackgroundIndex = 0;
  uint8_t ColorResolution = 0;
  bool SortFlag = false;
  uint8_t AspectRatio = 0;
  std::vector<TGIFColor> GlobalColorTable;
  std::vector<TGIFImageBlock> Frames;
  bool Stop = false;  // a damaged graphic control block ended the reading
};

// LZW codes of a GIF image (low bit first, MinCodeSize 1 to 11) into Indices, whose size is the
// number of pixels; decoding ends at the end code, at damage or when Indices is full. The number of
// indices decoded.
size_t DecodeGIFIndices(const std::string& Data, int MinCodeSize, std::vector<uint8_t>& Indices);

}  // namespace platform
