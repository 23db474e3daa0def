// The engine's TIFF code: the shared reader (pdfbase) under the engine's limits, and a maker that
// wraps CCITT or LZW data in a one-page TIFF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdfbase/codecs/TIFFDirectory.h"
#include "pdfbase/codecs/TIFFReader.h"
#include "platform/rtl/Classes.h"

namespace engine {

using TTIFFPage = pdfbase::TTIFFPage;

// The limits the engine's TIFF reads keep to, read from EngineLimits() when a call starts.
pdfbase::TTIFFLimits EngineTIFFLimits();

class TPDFTIFF : public pdfbase::TPDFTIFF {
 public:
  using pdfbase::TPDFTIFF::LoadFromStream;
  using pdfbase::TPDFTIFF::LoadFromString;
  using pdfbase::TPDFTIFF::ReadLZWPage;
  using pdfbase::TPDFTIFF::ReadUncompressedPage;

  void LoadFromString(const std::string& Data, int32_t PageIndex) {
    LoadFromString(Data, PageIndex, EngineTIFFLimits());
  }
  void LoadFromStream(platform::TStream& Stream, int32_t PageIndex) {
    LoadFromStream(Stream, PageIndex, EngineTIFFLimits());
  }
  bool ReadUncompressedPage(int32_t Index) { return ReadUncompressedPage(Index, EngineTIFFLimits()); }
  bool ReadLZWPage(int32_t Index) { return ReadLZWPage(Index, EngineTIFFLimits()); }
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
