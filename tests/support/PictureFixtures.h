// Pictures of a few bytes that claim many pixels, for the tests of the byte budget: their headers are
// placed by hand, apart from the library's readers.
#pragma once

#include <cstdint>
#include <string>

namespace qmtest {

inline void PutLe32(std::string& S, uint32_t V) {
  for (int I = 0; I < 4; ++I) S += char(V >> (8 * I));
}

// The bitmap info (a 40-byte header and a grey palette) of a Side x Side picture compressed with
// RLE8 (or RLE4), followed by run-length data that end at once: every pixel is index 0.
inline std::string RunLengthDib(uint32_t Side, bool Rle4) {
  const uint32_t Colours = Rle4 ? 16 : 256;
  std::string S;
  for (uint32_t V : {40u, Side, Side}) PutLe32(S, V);
  S += std::string{1, 0, char(Rle4 ? 4 : 8), 0};
  for (uint32_t V : {Rle4 ? 2u : 1u, 2u, 2835u, 2835u, Colours, 0u}) PutLe32(S, V);
  for (uint32_t I = 0; I < Colours; ++I) S += std::string{char(I), char(I), char(I), 0};
  return S + std::string("\x00\x01", 2);
}

// The same as a bitmap file.
inline std::string RunLengthBmp(uint32_t Side, bool Rle4) {
  const std::string Dib = RunLengthDib(Side, Rle4);
  const uint32_t Offset = 14 + uint32_t(Dib.size()) - 2;
  std::string S = "BM";
  PutLe32(S, 14 + uint32_t(Dib.size()));
  PutLe32(S, 0);
  PutLe32(S, Offset);
  return S + Dib;
}

}  // namespace qmtest
