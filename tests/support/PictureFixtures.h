// Pictures of a few bytes that claim many pixels, for the tests of the byte budget: their headers are
// placed by hand, apart from the library's readers.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// A PNG file of W x H pixels of Depth-bit samples of ColorType, interlaced or not, around the
// compressed image data Idat.
inline std::string PngFile(uint32_t W, uint32_t H, uint8_t ColorType, uint8_t Depth, bool Interlaced,
                           const std::string& Idat) {
  const auto Chunk = [](const char* Type, const std::string& Data) {
    std::string C;
    for (int I = 3; I >= 0; --I) C += char(Data.size() >> (8 * I));
    const std::string Body = std::string(Type, 4) + Data;
    const uint32_t Crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(Body.data()), uInt(Body.size())));
    C += Body;
    for (int I = 3; I >= 0; --I) C += char(Crc >> (8 * I));
    return C;
  };
  std::string Header;
  for (uint32_t V : {W, H})
    for (int I = 3; I >= 0; --I) Header += char(V >> (8 * I));
  Header += std::string{char(Depth), char(ColorType), 0, 0, char(Interlaced ? 1 : 0)};
  return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", Header) + Chunk("IDAT", Idat) + Chunk("IEND", "");
}

// Filtered rows (filter byte first) deflated one at a time as Row(Line) fills them, until it answers
// false: the rows are never whole here.
inline std::string DeflatedRows(const std::function<bool(std::vector<uint8_t>& Line)>& Row) {
  z_stream Z{};
  deflateInit(&Z, 6);
  std::vector<uint8_t> Line;
  std::string Out, Block(1 << 16, '\0');
  for (bool Last = false; !Last;) {
    Last = !Row(Line);
    Z.next_in = Line.data();
    Z.avail_in = Last ? 0 : uInt(Line.size());
    do {
      Z.next_out = reinterpret_cast<Bytef*>(Block.data());
      Z.avail_out = uInt(Block.size());
      deflate(&Z, Last ? Z_FINISH : Z_NO_FLUSH);
      Out.append(Block.data(), Block.size() - Z.avail_out);
    } while (Z.avail_out == 0);
  }
  deflateEnd(&Z);
  return Out;
}

inline uint32_t PngChannels(uint8_t ColorType) {
  return ColorType == 2 ? 3 : ColorType == 4 ? 2 : ColorType == 6 ? 4 : 1;
}

// A PNG of W x H pixels of Depth-bit samples (8 or 16, big-endian) of ColorType (0 grey, 2 RGB,
// 4 grey and alpha, 6 RGBA), its rows made by Row(Y, Samples) and deflated one at a time: the
// picture is never whole here.
inline std::string RowsPng(uint32_t W, uint32_t H, uint8_t ColorType,
                           const std::function<void(uint32_t Y, uint8_t* Samples)>& Row, uint8_t Depth = 8) {
  uint32_t Y = 0;
  const std::string Idat = DeflatedRows([&](std::vector<uint8_t>& Line) {
    if (Y == H) return false;
    Line.assign(size_t(W) * PngChannels(ColorType) * Depth / 8 + 1, 0);
    Row(Y++, Line.data() + 1);
    return true;
  });
  return PngFile(W, H, ColorType, Depth, false, Idat);
}

// The same picture with 8-bit samples, interlaced (Adam7): pixel (X, Y) made by Pixel(X, Y, Samples)
// as each pass reaches it.
inline std::string InterlacedPng(uint32_t W, uint32_t H, uint8_t ColorType,
                                 const std::function<void(uint32_t X, uint32_t Y, uint8_t* Samples)>& Pixel) {
  struct TPass {
    uint32_t Row0, Col0, RowStep, ColStep;
  };
  static constexpr TPass kPasses[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                       {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
  const uint32_t Channels = PngChannels(ColorType);
  size_t Pass = 0;
  uint32_t Y = 0;
  const std::string Idat = DeflatedRows([&](std::vector<uint8_t>& Line) {
    // The passes' rows in order; a pass that reaches no pixel has none.
    while (Pass < 7 && (Y >= H || kPasses[Pass].Col0 >= W))
      if (++Pass < 7) Y = kPasses[Pass].Row0;
    if (Pass == 7) return false;
    const TPass& P = kPasses[Pass];
    const uint32_t Columns = (W - P.Col0 + P.ColStep - 1) / P.ColStep;
    Line.assign(size_t(Columns) * Channels + 1, 0);
    for (uint32_t K = 0; K < Columns; ++K) Pixel(P.Col0 + K * P.ColStep, Y, Line.data() + 1 + size_t(K) * Channels);
    Y += P.RowStep;
    return true;
  });
  return PngFile(W, H, ColorType, 8, true, Idat);
}

// A 2048 x 2048 RGBA PNG of smooth ramps, which compress well: pixel (X, Y) is red X / 8, green
// Y / 8, blue (X + Y) / 16 and alpha Y / 8.
inline std::string RampsPng() {
  return RowsPng(2048, 2048, 6, [](uint32_t Y, uint8_t* S) {
    for (uint32_t X = 0; X < 2048; ++X, S += 4) {
      S[0] = uint8_t(X / 8);
      S[1] = uint8_t(Y / 8);
      S[2] = uint8_t((X + Y) / 16);
      S[3] = uint8_t(Y / 8);
    }
  });
}

// The file header and 40-byte info header of a W x H bitmap of Bits bits a pixel, Compression 0 (none)
// or 1 (RLE8), with Colours palette entries after them (filled by the caller) and Data bytes of
// pixel data after those.
inline std::string BmpHead(uint32_t W, uint32_t H, uint16_t Bits, uint32_t Compression, uint32_t Colours,
                           uint32_t Data) {
  const uint32_t Offset = 14 + 40 + 4 * Colours;
  std::string S = "BM";
  PutLe32(S, Offset + Data);
  PutLe32(S, 0);
  PutLe32(S, Offset);
  for (uint32_t V : {40u, W, H}) PutLe32(S, V);
  S += std::string{1, 0, char(Bits), char(Bits >> 8)};
  for (uint32_t V : {Compression, Data, 2835u, 2835u, Colours, 0u}) PutLe32(S, V);
  return S;
}

// A plain 24-bit bitmap file of W x H whose pixel (X, Y), Y from the top, is Colour(X, Y) as
// 0xRRGGBB.
inline std::string PlainBmp(uint32_t W, uint32_t H, const std::function<uint32_t(uint32_t X, uint32_t Y)>& Colour) {
  const uint32_t Stride = (W * 3 + 3) & ~3u;
  std::string S = BmpHead(W, H, 24, 0, 0, Stride * H);
  for (uint32_t Row = 0; Row < H; ++Row) {
    const uint32_t Y = H - 1 - Row;  // rows lie bottom-up
    std::string Line(Stride, '\0');
    for (uint32_t X = 0; X < W; ++X) {
      const uint32_t C = Colour(X, Y);
      Line[X * 3] = char(C);
      Line[X * 3 + 1] = char(C >> 8);
      Line[X * 3 + 2] = char(C >> 16);
    }
    S += Line;
  }
  return S;
}

// An RLE8 bitmap file of W x H with a grey palette (index I is grey level I) whose row Y, from the
// top, is index Index(Y) all along, in runs of up to 255 pixels.
inline std::string RunLengthRowsBmp(uint32_t W, uint32_t H, const std::function<uint8_t(uint32_t Y)>& Index) {
  std::string Data;
  for (uint32_t Row = 0; Row < H; ++Row) {
    const uint8_t I = Index(H - 1 - Row);  // rows lie bottom-up
    for (uint32_t X = 0; X < W; X += 255) Data += std::string{char(std::min<uint32_t>(255, W - X)), char(I)};
    Data += std::string(Row + 1 < H ? "\x00\x00" : "\x00\x01", 2);
  }
  std::string S = BmpHead(W, H, 8, 1, 256, uint32_t(Data.size()));
  for (uint32_t I = 0; I < 256; ++I) S += std::string{char(I), char(I), char(I), 0};
  return S + Data;
}

}  // namespace qmtest
