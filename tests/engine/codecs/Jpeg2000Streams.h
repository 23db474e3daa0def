// Bare JPEG 2000 codestreams written byte by byte: a few dozen bytes that claim a picture of any
// size, with the resolution levels of each coding style chosen freely (the codec's own encoder
// writes only what agrees with itself).
#pragma once

#include <cstdint>
#include <string>

namespace testj2k {

struct TCodestream {
  uint32_t Width = 16384, Height = 16384;
  uint16_t Components = 1;
  uint8_t Levels = 0;           // decomposition levels of the main header's coding style
  int32_t LastCompLevels = -1;  // >= 0: a component style for the last component with these levels
  int32_t TileLevels = -1;      // >= 0: the tile-part header's own coding style with these levels
  bool HighThroughput = false;  // the main coding style asks for the high-throughput block coder
};

inline void Put16(std::string& S, uint32_t V) {
  S += char(V >> 8);
  S += char(V);
}
inline void Put32(std::string& S, uint32_t V) {
  Put16(S, V >> 16);
  Put16(S, V & 0xFFFF);
}

// One tile whose packets are empty: every sample decodes to mid-grey.
inline std::string Make(const TCodestream& C) {
  std::string S = "\xFF\x4F";
  std::string Siz;
  Put16(Siz, 0);
  for (uint32_t V : {C.Width, C.Height, 0u, 0u, C.Width, C.Height, 0u, 0u}) Put32(Siz, V);
  Put16(Siz, C.Components);
  for (uint16_t I = 0; I < C.Components; ++I) Siz += std::string("\x07\x01\x01", 3);
  S += "\xFF\x51";
  Put16(S, uint32_t(Siz.size() + 2));
  S += Siz;
  const auto Style = [](uint8_t Levels, bool HT = false) {
    return std::string{char(Levels), 4, 4, char(HT ? 0x40 : 0), 1};
  };
  const auto Cod = [&](uint8_t Levels, bool HT = false) {
    std::string Body = std::string("\x00\x00\x00\x01\x00", 5) + Style(Levels, HT);
    std::string M = "\xFF\x52";
    Put16(M, uint32_t(Body.size() + 2));
    return M + Body;
  };
  const auto Qcd = [](uint8_t Levels) {
    std::string Body = "\x20" + std::string(1 + 3 * size_t(Levels), '\x40');
    std::string M = "\xFF\x5C";
    Put16(M, uint32_t(Body.size() + 2));
    return M + Body;
  };
  S += Cod(C.Levels, C.HighThroughput);
  S += Qcd(C.Levels);
  if (C.LastCompLevels >= 0) {
    std::string Body = std::string(1, char(C.Components - 1)) + std::string(1, '\0') + Style(uint8_t(C.LastCompLevels));
    S += "\xFF\x53";
    Put16(S, uint32_t(Body.size() + 2));
    S += Body;
  }
  std::string Tile;
  if (C.TileLevels >= 0) Tile = Cod(uint8_t(C.TileLevels)) + Qcd(uint8_t(C.TileLevels));
  Tile += std::string("\xFF\x93\x00", 3);
  S += "\xFF\x90";
  Put16(S, 10);
  Put16(S, 0);
  Put32(S, uint32_t(12 + Tile.size()));
  S += std::string("\x00\x01", 2);
  S += Tile;
  S += "\xFF\xD9";
  return S;
}

}  // namespace testj2k
