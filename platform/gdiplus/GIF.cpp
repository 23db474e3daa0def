/*
 * Reads the first picture of a GIF through TGIFReader and writes a bitmap as a one-image GIF89a.
 * Writing gathers the colours into a palette, turns every pixel into a palette index and
 * compresses the indices with EncodeLZW, which passes codes of growing width to TCodeWriter for
 * packing into sub-blocks. The file is built in a local string and swapped into the caller's at
 * the end, so a refused bitmap leaves Out as it was.
 */
#include "platform/gdiplus/GIF.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/graphics/GIFReader.h"

namespace platform::gdiplus {

bool DecodeGIFImage(const std::string& Data, TBitmap& Out) {
  TGIFReader reader;
  reader.Load(Data);
  switch (reader.DrawFirstImage(Out, GraphicLimits().MaxPixels)) {
    case TGIFDrawResult::gdDrawn:
      return true;
    case TGIFDrawResult::gdTooLarge:
      // LoadImage answers this exception with OutOfMemory, while a false return ends there as
      // UnknownImageFormat.
      throw EGraphicLimit("GIF screen or image over the bitmap limit");
    case TGIFDrawResult::gdNoImage:
      break;
  }
  return false;
}

namespace {

// GIF codes are at most 12 bits wide, so 4095 is the highest.
constexpr int kMaxCodes = 4096;

// Packs codes low bit first into sub-blocks of at most 255 bytes.
struct TCodeWriter {
  std::string& Out;
  std::string Block;
  // Holds the bits not yet written, lowest first; fewer than 8 are left after each Put, so a
  // 12-bit code fits on top.
  uint32_t Bits = 0;
  int Count = 0;
  void Put(int Code, int Size) {
    // The codes 4, 1 and 5 at 3 bits each give the bytes 0x4C and 0x01, the last bit waiting for
    // Finish.
    Bits |= uint32_t(Code) << Count;
    Count += Size;
    while (Count >= 8) {
      Byte(uint8_t(Bits));
      Bits >>= 8;
      Count -= 8;
    }
  }
  void Byte(uint8_t B) {
    Block.push_back(char(B));
    if (Block.size() == 255) FlushBlock();
  }
  void FlushBlock() {
    if (Block.empty()) return;
    Out.push_back(char(Block.size()));
    Out += Block;
    Block.clear();
  }
  void Finish() {
    if (Count > 0) Byte(uint8_t(Bits));
    FlushBlock();
    // An empty sub-block ends the image data.
    Out.push_back('\0');
  }
};

// Indices must not be empty and each must be below 1 << MinCodeSize; EncodeGIFImage sees to both.
void EncodeLZW(const std::vector<uint8_t>& Indices, int MinCodeSize, std::string& Out) {
  const int clear = 1 << MinCodeSize, end = clear + 1;
  // The code of each (prefix code, next index) pair; -1 where there is none yet.
  std::vector<int16_t> table(size_t(kMaxCodes) << 8, -1);
  // The keys set since the last clear, so that a reset touches about four thousand entries at most
  // and not the whole million.
  std::vector<uint32_t> used;
  TCodeWriter w{Out, {}, 0, 0};
  int size = MinCodeSize + 1, next = end + 1;
  w.Put(clear, size);
  int prefix = Indices[0];
  for (size_t i = 1; i < Indices.size(); ++i) {
    const uint8_t c = Indices[i];
    const size_t key = size_t(prefix) << 8 | c;
    if (table[key] >= 0) {
      prefix = table[key];
      continue;
    }
    w.Put(prefix, size);
    if (next < kMaxCodes) {
      table[key] = int16_t(next);
      used.push_back(uint32_t(key));
      // The width grows as soon as the code just assigned no longer fits: at 3 bits, assigning
      // code 8 moves to 4.
      if (next++ == 1 << size && size < 12) ++size;
    } else {
      // A full table starts over, so that long images keep compressing.
      w.Put(clear, size);
      for (uint32_t k : used) table[k] = -1;
      used.clear();
      size = MinCodeSize + 1;
      next = end + 1;
    }
    prefix = c;
  }
  // The loop writes a match only when it breaks, so the last one is still pending here.
  w.Put(prefix, size);
  w.Put(end, size);
  w.Finish();
}

}  // namespace

bool EncodeGIFImage(const TBitmap& In, std::string& Out) {
  if (In.Width() <= 0 || In.Height() <= 0 || In.Width() > 65535 || In.Height() > 65535) return false;
  TBitmap src(In);
  src.SetPixelFormat(TPixelFormat::pf24bit);
  const uint32_t w = uint32_t(src.Width()), h = uint32_t(src.Height());
  // The bitmap's own colours when there are few enough of them.
  std::unordered_map<uint32_t, uint8_t> colours;
  std::vector<TRGBQuad> palette;
  for (uint32_t y = 0; y < h && colours.size() <= 256; ++y) {
    const uint8_t* p = src.ScanLine(int32_t(y));
    for (uint32_t x = 0; x < w && colours.size() <= 256; ++x, p += 3) {
      const uint32_t key = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
      // The 257th colour wraps to index 0, but the cube is then used and the map is not read.
      if (colours.emplace(key, uint8_t(palette.size())).second) palette.push_back(TRGBQuad{p[0], p[1], p[2], 0});
    }
  }
  const bool cube = colours.size() > 256;
  if (cube) {
    // Blue runs fastest, which makes the index r * 36 + g * 6 + b, as the pixel loop computes it.
    palette.clear();
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) palette.push_back(TRGBQuad{uint8_t(b * 51), uint8_t(g * 51), uint8_t(r * 51), 0});
  }
  // A colour table's size is a power of two: 3 colours take 2 bits and 4 entries, the cube 8 bits
  // and 256.
  int bits = 1;
  while ((size_t(1) << bits) < palette.size()) ++bits;
  palette.resize(size_t(1) << bits);
  std::vector<uint8_t> indices(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* p = src.ScanLine(int32_t(y));
    uint8_t* d = indices.data() + size_t(y) * w;
    for (uint32_t x = 0; x < w; ++x, p += 3) {
      if (cube) {
        // Rounds to the nearest multiple of 51: 76 gives level 1, 77 gives level 2.
        auto level = [](uint8_t v) { return (v + 25) / 51; };
        d[x] = uint8_t(level(p[2]) * 36 + level(p[1]) * 6 + level(p[0]));
      } else {
        d[x] = colours[uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16];
      }
    }
  }
  std::string out = "GIF89a";
  auto word = [&](uint32_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
  };
  word(w);
  word(h);
  out.push_back(char(0x80 | (bits - 1) << 4 | (bits - 1)));
  out.push_back('\0');
  out.push_back('\0');
  for (const auto& c : palette) {
    out.push_back(char(c.rgbRed));
    out.push_back(char(c.rgbGreen));
    out.push_back(char(c.rgbBlue));
  }
  out.push_back(',');
  word(0);
  word(0);
  word(w);
  word(h);
  out.push_back('\0');
  // GIF's LZW starts from at least 2 bits, even for a two-colour palette.
  const int minCode = std::max(bits, 2);
  out.push_back(char(minCode));
  EncodeLZW(indices, minCode, out);
  out.push_back(';');
  Out.swap(out);
  return true;
}

}  // namespace platform::gdiplus
