// The engine's own PNG reader and writer. The reader turns a PNG stream into what an image XObject
// needs (header values, palette and transparency as stored, the compressed ICC profile, and either
// the file's own zlib data or separate recompressed colour and alpha planes); the writer writes a
// 24-bit bitmap as an 8-bit RGB or RGBA PNG with resolution, a transparent colour and a profile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

class TPNGReader {
 public:
  TPNGReader();
  virtual ~TPNGReader() = default;

  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t BitDepth = 0;
  int32_t ColorBits = 0;
  int32_t AlphaBits = 0;
  uint8_t ColorType = 0;
  uint8_t CompressionMethod = 0;
  uint8_t FilterMethod = 0;
  uint8_t InterlaceMethod = 0;
  uint32_t PaletteCount = 0;
  std::string Palette;
  std::string Transparency;
  std::string ImageData;
  std::string ColorData;
  std::string AlphaData;
  uint32_t DPIX = 96;
  uint32_t DPIY = 96;
  bool PassThrough = false;
  bool ReduceColor16 = false;
  bool ReduceAlpha16 = false;
  bool ScanOnly = false;
  uint32_t PalettePosition = 0;
  uint32_t TransparencyPosition = 0;
  uint32_t ImageDataPosition = 0;
  std::string ICCProfile;
  bool ForceDecode = false;

  // Reads one PNG from the stream's position. Header values outside the standard's combinations,
  // or an image over EngineLimits().MaxImagePixels, are not decoded (ColorData stays empty).
  void LoadFromStream(platform::TStream& Stream);
  std::string GetPaletteLookup() const;
  // A new bitmap of the decoded image (32 bits with alpha, else 24), or nullptr; an image held in
  // pass-through form is decoded first.
  std::unique_ptr<platform::TBitmap> CreateAlphaBitmap();

 private:
  bool HeaderValid() const;
  void Decode();
};

class TPNGWriter {
 public:
  explicit TPNGWriter(platform::TBitmap* Bitmap);
  ~TPNGWriter();
  TPNGWriter(const TPNGWriter&) = delete;
  TPNGWriter& operator=(const TPNGWriter&) = delete;

  int32_t DPI = 0;
  platform::TBitmap* Bitmap = nullptr;
  bool HasAlpha = false;
  std::vector<std::string> AlphaMask;
  bool HasTransparentColor = false;
  uint32_t TransparentColor = 0;
  std::string ICCProfile;
  bool OwnsBitmap = false;

  void SetDPI(int32_t Value) { DPI = Value; }
  void SetAlphaMask(platform::TBitmap* Mask, bool Invert);
  void SetICCProfile(const std::string& Profile);
  void SaveToStream(platform::TStream& Stream);

 private:
  std::unique_ptr<platform::TBitmap> own_;
};

// One PNG chunk: length, type, data and CRC.
std::string PNGChunk(const char* Type, const std::string& Data);
// A two-colour bitmap as a 1-bit PNG with a two-entry palette taken from the bitmap's (a bitmap of
// another format is reduced to black and white first); with Transparency a tRNS chunk that keeps both
// entries opaque, for a caller that makes one of them transparent later in place.
void SaveBilevelPNG(const platform::TBitmap& Bitmap, platform::TStream& Stream, bool Transparency = false);

}  // namespace engine
