// Bare JPEG 2000 codestreams written byte by byte: a few dozen bytes that claim a picture of any
// size, with the resolution levels of each coding style chosen freely (the codec's own encoder
// writes only what agrees with itself).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testj2k {

struct TCodestream {
  uint32_t Width = 16384, Height = 16384;
  uint16_t Components = 1;
  uint8_t Levels = 0;                      // decomposition levels of the main header's coding style
  int32_t CompLevels = -1;                 // >= 0: a component style (for CompStyleFor) with these levels
  int32_t TileLevels = -1;                 // >= 0: the tile-part header's own coding style with these levels
  bool HighThroughput = false;             // the main coding style asks for the high-throughput block coder
  bool CompHighThroughput = false;         // so does the component style
  bool CompStyleInTile = false;            // the component style is in the tile-part header, not the main one
  int32_t CompStyleFor = -1;               // the component the component style is for; -1: the last
  uint32_t TopOffset = 0;                  // the image and its tile begin this far down the grid (YOsiz, YTOsiz)
  uint32_t TileWidth = 0, TileHeight = 0;  // the tiles' size (0: one tile); the first alone has data
  uint16_t Layers = 1;                     // quality layers of the main coding style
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
  for (uint32_t V : {C.Width, C.Height + C.TopOffset, 0u, C.TopOffset, C.TileWidth ? C.TileWidth : C.Width,
                     C.TileHeight ? C.TileHeight : C.Height, 0u, C.TopOffset})
    Put32(Siz, V);
  Put16(Siz, C.Components);
  for (uint16_t I = 0; I < C.Components; ++I) Siz += std::string("\x07\x01\x01", 3);
  S += "\xFF\x51";
  Put16(S, uint32_t(Siz.size() + 2));
  S += Siz;
  const auto Style = [](uint8_t Levels, bool HT = false) {
    return std::string{char(Levels), 4, 4, char(HT ? 0x40 : 0), 1};
  };
  const auto Cod = [&](uint8_t Levels, bool HT = false, uint16_t Layers = 1) {
    std::string Body = std::string("\x00\x00", 2);
    Put16(Body, Layers);
    Body += std::string(1, '\0') + Style(Levels, HT);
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
  S += Cod(C.Levels, C.HighThroughput, C.Layers);
  S += Qcd(C.Levels);
  std::string Coc;
  if (C.CompLevels >= 0) {
    // The component's index takes two bytes when there are 257 components or more.
    const uint32_t For = C.CompStyleFor >= 0 ? uint32_t(C.CompStyleFor) : C.Components - 1u;
    std::string Body;
    if (C.Components >= 257)
      Put16(Body, For);
    else
      Body += char(For);
    Body += std::string(1, '\0') + Style(uint8_t(C.CompLevels), C.CompHighThroughput);
    Coc = "\xFF\x53";
    Put16(Coc, uint32_t(Body.size() + 2));
    Coc += Body;
  }
  if (!C.CompStyleInTile) S += Coc;
  std::string Tile;
  if (C.TileLevels >= 0) Tile = Cod(uint8_t(C.TileLevels)) + Qcd(uint8_t(C.TileLevels));
  if (C.CompStyleInTile) Tile += Coc;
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

// A box of the JP2 file format.
inline std::string Box(const std::string& Type, const std::string& Body) {
  std::string B;
  Put32(B, uint32_t(Body.size() + 8));
  return B + Type + Body;
}

// A JP2 file of Width x Height and Components around Codestream, with Before (boxes) placed between
// its header box and its codestream box.
inline std::string JP2(const std::string& Codestream, uint32_t Width, uint32_t Height, uint16_t Components,
                       const std::string& Before = "") {
  std::string Head, FileType = "jp2 ";
  Put32(FileType, 0);
  FileType += "jp2 ";
  Put32(Head, Height);
  Put32(Head, Width);
  Put16(Head, Components);
  Head += std::string("\x07\x07\x00\x00", 4);
  std::string Colour("\x01\x00\x00", 3);
  Put32(Colour, Components >= 3 ? 16 : 17);
  return Box("jP  ", "\x0D\x0A\x87\x0A") + Box("ftyp", FileType) +
         Box("jp2h", Box("ihdr", Head) + Box("colr", Colour)) + Before + Box("jp2c", Codestream);
}

// Codestreams the codec writes past its buffers on (the high-throughput block coder mixed with the
// original one, 512 x 512 RGB) behind what a careless check takes for the whole story: a decoy
// codestream in a box before the real one, a component style read at the wrong byte.
struct THostile {
  const char* Name;
  std::string Data;
  uint32_t Width, Height;
  uint16_t Components;
};

inline std::vector<THostile> HostileData() {
  const TCodestream Mixed{512, 512, 3, 5, 1, -1, true};
  const std::string Decoy = Make({64, 64, 3, 0});
  TCodestream Offset{512, 512, 3, 1, 5};
  Offset.CompHighThroughput = true;
  Offset.CompStyleFor = 0;
  Offset.TopOffset = 257;
  TCodestream Wide = Offset;
  Wide.TopOffset = 0;
  Wide.Components = 300;
  TCodestream InTile = Mixed;
  InTile.CompStyleInTile = true;
  return {
      {"a decoy codestream in an XML box before the real one", JP2(Make(Mixed), 512, 512, 3, Box("xml ", Decoy)), 512,
       512, 3},
      {"a decoy codestream in a UUID box before the real one",
       JP2(Make(Mixed), 512, 512, 3, Box("uuid", std::string(16, '\x5A') + Decoy)), 512, 512, 3},
      {"the original coder in a tile-part's component style, behind a decoy",
       JP2(Make(InTile), 512, 512, 3, Box("xml ", Decoy)), 512, 512, 3},
      {"a high-throughput component style with the tiles 257 rows down", Make(Offset), 512, 512, 3},
      {"a high-throughput component style of 300 components", Make(Wide), 512, 512, 300},
  };
}

}  // namespace testj2k
