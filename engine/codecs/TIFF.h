// The engine's own TIFF code: a reader that parses a whole TIFF held in memory into one page record
// per image file directory (with the raw strip or tile data, JPEG tables joined to JPEG strips) and
// draws uncompressed and LZW pages; and a maker that wraps CCITT or LZW data in a one-page TIFF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdfbase/codecs/TIFFDirectory.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

struct TTIFFPage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t Kind = 0;
  uint8_t Photometric = 0;
  int32_t DPIX = 0;
  int32_t DPIY = 0;
  int32_t RowsPerStrip = 0;
  bool BlackIsZero = false;
  int32_t BitsPerSample = 0;
  int32_t SamplesPerPixel = 1;
  int32_t ExtraSamples = 0;
  int32_t Predictor = 1;
  int32_t FillOrder = 0;
  bool Tiled = false;
  int32_t TileWidth = 0;
  int32_t TileLength = 0;
  std::vector<std::string> Strips;
  bool EncodedByteAlign = false;
  std::vector<int32_t> ColorMap;
  bool PlanarSeparate = false;
  // "MM": samples wider than a byte are stored most significant byte first, as PDF wants them.
  bool BigEndian = false;
};

class TPDFTIFF {
 public:
  TPDFTIFF();
  ~TPDFTIFF();
  TPDFTIFF(const TPDFTIFF&) = delete;
  TPDFTIFF& operator=(const TPDFTIFF&) = delete;
  TPDFTIFF(TPDFTIFF&&) = default;
  TPDFTIFF& operator=(TPDFTIFF&&) = default;

  bool Valid = false;
  uint16_t PageCount = 0;
  std::vector<TTIFFPage> Pages;
  std::unique_ptr<platform::TBitmap> Bitmap;
  uint32_t IFDPointerOffset = 0;
  std::vector<std::string> IFDPointers;
  bool UnsupportedJPEG = false;

  // Parses the TIFF in Data: every page for PageIndex below 0, else the zero-based page PageIndex
  // (the first page when the file has fewer). Offsets and counts are kept inside Data; an IFD chain
  // that comes back to an IFD already seen ends there; a page whose strips would copy more than
  // EngineLimits().MaxDecodedStreamSize bytes makes the file invalid and ends the parse.
  void LoadFromString(const std::string& Data, int32_t PageIndex);
  void LoadFromStream(platform::TStream& Stream, int32_t PageIndex);
  // Copies page Index (1-based) into Page; out of range leaves Page as it was.
  void GetPage(int32_t Index, TTIFFPage& Page) const;
  // Draw page Index (1-based) into Bitmap; false (Bitmap left empty) for a page that does not
  // exist, has no drawable layout, or is over EngineLimits().MaxImagePixels.
  bool ReadUncompressedPage(int32_t Index);
  bool ReadLZWPage(int32_t Index);

 private:
  bool ParseIFD(const std::string& Data, uint32_t Offset, TTIFFPage& Page, uint32_t& Next, bool& Empty);
};

class TPDFTIFFMaker {
 public:
  TPDFTIFFMaker();
  std::string Data;
  int32_t Width = 0;
  int32_t Height = 0;
  uint8_t Kind = 0;
  bool BlackIsZero = false;
  std::vector<pdfbase::TTIFFEntry> Entries;
  int32_t DPIX = 96;
  int32_t DPIY = 96;
  bool EncodedByteAlign = false;

  void SaveToStream(platform::TStream& Stream);
};

// Rows div 8 + 1 bytes of 255: Group 4 data that decodes to at least Rows white rows.
std::string BlankG4Data(int32_t Rows);

}  // namespace engine
