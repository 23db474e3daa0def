// GIF: the platform's reader bound to the engine's limits, and a writer that reduces a bitmap to 256 colours with an
// octree and writes a one-image GIF87a file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/GIFReader.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

class EGIFError : public platform::Exception {
  using platform::Exception::Exception;
};

using TGIFColor = platform::TGIFColor;
using TPDFGIFImageBlock = platform::TGIFImageBlock;

// The platform's GIF reader with the engine's image limit.
class TPDFGIFDecoder : public platform::TGIFReader {
 public:
  // Reads the blocks of Source from its current position to its end.
  void LoadFromStream(platform::TStream& Source);
  // Paints the first image over the logical screen into Bitmap (24 bits, screen size; see
  // platform::TGIFReader::DrawFirstImage). A screen or an image over EngineLimits().MaxImagePixels
  // is not drawn: the bitmap is left empty and the result is false, as for a GIF with no image.
  bool DrawToBitmap(platform::TBitmap& Bitmap);
};

// Octree colour reduction.
struct TOctreeNode {
  bool IsLeaf = false;
  uint32_t PixelCount = 0;
  uint32_t RedSum = 0, GreenSum = 0, BlueSum = 0;
  TOctreeNode* Next = nullptr;
  std::array<std::unique_ptr<TOctreeNode>, 8> Children;
  int32_t Index = -1;
};

class TColorQuantizer {
 public:
  TColorQuantizer(int32_t MaxColors, int32_t ColorBits);
  // A new 8-bit bitmap with a 256-entry palette; Source must be 24 bits per pixel.
  std::unique_ptr<platform::TBitmap> Quantize(const platform::TBitmap& Source);
  int32_t LeafCount = 0;

 private:
  void AddColor(uint8_t R, uint8_t G, uint8_t B);
  void Reduce();
  void BuildPalette(TOctreeNode* Node, std::vector<platform::TRGBQuad>& Palette);

  std::unique_ptr<TOctreeNode> root_;
  std::array<TOctreeNode*, 9> reducible_{};
  int32_t maxColors_;
  int32_t colorBits_;
};

class TFastColorLookup {
 public:
  explicit TFastColorLookup(const std::vector<platform::TRGBQuad>& Palette);
  uint8_t Lookup(uint8_t Red, uint8_t Green, uint8_t Blue);

 private:
  std::vector<platform::TRGBQuad> palette_;
  std::vector<uint16_t> cache_;
};

class THashTable {
 public:
  THashTable() { Clear(); }
  void Clear();
  void Insert(uint32_t Key, uint16_t Code);
  // The code stored for Key, or -1.
  int32_t Lookup(uint32_t Key) const;

 private:
  static int32_t Hash(uint32_t Key) { return static_cast<int32_t>(((Key >> 4) ^ Key) % 8009); }
  std::array<uint32_t, 8009> slots_{};
};

// Data sub-blocks of at most 255 bytes.
class TGIFStream {
 public:
  explicit TGIFStream(platform::TStream& Out) : out_(Out) {}
  void Put(uint8_t B);
  // Writes what is left as a last, shorter sub-block.
  void Flush();

 private:
  platform::TStream& out_;
  std::array<uint8_t, 256> buffer_{};
  int32_t count_ = 0;
};

class TAbstractGIFEncoder {
 public:
  virtual ~TAbstractGIFEncoder() = default;
  // Writes the minimum code size byte, the data sub-blocks and the terminator.
  void Encode(platform::TStream& Out, int32_t BitsPerPixel, const uint8_t* Data, int32_t Width, int32_t Height);

 protected:
  virtual void EmitCode(int32_t Code);
  virtual void ResetTable() = 0;
  virtual void Compress() = 0;

  const uint8_t* data_ = nullptr;
  int32_t width_ = 0, height_ = 0;
  std::unique_ptr<TGIFStream> stream_;
  uint32_t bitBuffer_ = 0;
  int32_t bitCount_ = 0;
  bool clearPending_ = false;
  int32_t codeSize_ = 0, initialCodeSize_ = 0;
  int32_t maxCode_ = 0;
  int32_t clearCode_ = 0, endCode_ = 0;
  const uint8_t* pixel_ = nullptr;
  int64_t pixelsLeft_ = 0;
  int32_t nextCode_ = 0;
};

class TGIFEncoder : public TAbstractGIFEncoder {
 protected:
  void ResetTable() override;
  void Compress() override;

 private:
  THashTable table_;
};

class TPDFGIFWriter {
 public:
  int32_t Width = 0, Height = 0;
  // Sets Bitmap to 24 bits per pixel (the caller's bitmap is changed) and quantises it.
  void LoadFromBitmap(platform::TBitmap& Bitmap);
  // Raises EGIFError for an image wider or taller than GIF's 16-bit fields hold.
  void SaveToStream(platform::TStream& Stream);

 private:
  std::unique_ptr<platform::TBitmap> image_;
  std::vector<platform::TRGBQuad> palette_;
};

}  // namespace engine
