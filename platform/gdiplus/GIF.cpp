#include "platform/gdiplus/GIF.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace platform::gdiplus {

namespace {

constexpr int kMaxCodes = 4096;

struct TReader {
  const std::string& Data;
  size_t Pos = 0;
  bool Failed = false;
  uint8_t Byte() {
    if (Pos >= Data.size()) {
      Failed = true;
      return 0;
    }
    return uint8_t(Data[Pos++]);
  }
  uint16_t Word() {
    const uint16_t lo = Byte();
    return uint16_t(lo | Byte() << 8);
  }
  // The data sub-blocks up to their terminator, joined (or skipped).
  std::string Blocks(bool Keep) {
    std::string out;
    for (uint8_t n = Byte(); n && !Failed; n = Byte()) {
      if (Data.size() - Pos < n) {
        Failed = true;
        break;
      }
      if (Keep) out.append(Data, Pos, n);
      Pos += n;
    }
    return out;
  }
};

// Variable-width LZW codes, low bit first, into Count indices; what the data does not reach stays 0.
void DecodeLZW(const std::string& Data, int MinCodeSize, std::vector<uint8_t>& Indices) {
  const int clear = 1 << MinCodeSize, end = clear + 1;
  std::vector<uint16_t> prefix(kMaxCodes);
  std::vector<uint8_t> suffix(kMaxCodes), stack(kMaxCodes + 1);
  for (int i = 0; i < clear; ++i) suffix[size_t(i)] = uint8_t(i);
  int size = MinCodeSize + 1, next = end + 1, previous = -1;
  uint8_t first = 0;
  uint32_t bits = 0;
  int count = 0;
  size_t out = 0, at = 0;
  while (out < Indices.size()) {
    while (count < size && at < Data.size()) {
      bits |= uint32_t(uint8_t(Data[at++])) << count;
      count += 8;
    }
    if (count < size) return;
    const int code = int(bits & ((1u << size) - 1));
    bits >>= size;
    count -= size;
    if (code == clear) {
      size = MinCodeSize + 1;
      next = end + 1;
      previous = -1;
      continue;
    }
    if (code == end) return;
    if (previous < 0) {
      if (code >= clear) return;
      first = uint8_t(code);
      Indices[out++] = first;
      previous = code;
      continue;
    }
    if (code > next) return;
    size_t depth = 0;
    int walk = code;
    if (code == next) {
      stack[depth++] = first;
      walk = previous;
    }
    while (walk >= clear && depth < stack.size()) {
      stack[depth++] = suffix[size_t(walk)];
      walk = prefix[size_t(walk)];
    }
    first = uint8_t(walk);
    if (depth < stack.size()) stack[depth++] = first;
    while (depth && out < Indices.size()) Indices[out++] = stack[--depth];
    if (next < kMaxCodes) {
      prefix[size_t(next)] = uint16_t(previous);
      suffix[size_t(next)] = first;
      if (++next == 1 << size && size < 12) ++size;
    }
    previous = code;
  }
}

std::vector<TRGBQuad> ReadTable(TReader& R, uint8_t Flags) {
  std::vector<TRGBQuad> table(size_t(2) << (Flags & 7));
  for (auto& c : table) {
    c.rgbRed = R.Byte();
    c.rgbGreen = R.Byte();
    c.rgbBlue = R.Byte();
  }
  return table;
}

// Row order of an interlaced image: every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<uint32_t> RowOrder(uint32_t Height, bool Interlaced) {
  std::vector<uint32_t> rows;
  rows.reserve(Height);
  if (!Interlaced) {
    for (uint32_t y = 0; y < Height; ++y) rows.push_back(y);
    return rows;
  }
  const uint32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (uint32_t y = starts[pass]; y < Height; y += steps[pass]) rows.push_back(y);
  return rows;
}

}  // namespace

bool DecodeGIFImage(const std::string& Data, TBitmap& Out) {
  TReader r{Data};
  const std::string sig = Data.substr(0, 6);
  if (sig != "GIF87a" && sig != "GIF89a") return false;
  r.Pos = 6;
  const uint32_t sw = r.Word(), sh = r.Word();
  const uint8_t flags = r.Byte(), background = r.Byte();
  r.Byte();
  if (r.Failed || sw == 0 || sh == 0) return false;
  if (int64_t(sw) * sh > GraphicLimits().MaxPixels) throw EGraphicLimit("GIF screen over the bitmap limit");
  std::vector<TRGBQuad> global;
  if (flags & 0x80) global = ReadTable(r, flags);
  int transparent = -1;
  while (!r.Failed) {
    const uint8_t kind = r.Byte();
    if (kind == 0x21) {
      const uint8_t label = r.Byte();
      const std::string body = r.Blocks(label == 0xF9);
      if (label == 0xF9 && body.size() >= 4) transparent = (body[0] & 1) ? int(uint8_t(body[3])) : -1;
      continue;
    }
    if (kind != 0x2C) return false;  // the trailer or anything else before an image: no image
    const uint32_t left = r.Word(), top = r.Word(), w = r.Word(), h = r.Word();
    const uint8_t iflags = r.Byte();
    const std::vector<TRGBQuad> local = (iflags & 0x80) ? ReadTable(r, iflags) : std::vector<TRGBQuad>();
    const int minCode = r.Byte();
    const std::string lzw = r.Blocks(true);
    const std::vector<TRGBQuad>& table = local.empty() ? global : local;
    if (r.Failed && lzw.empty()) return false;
    if (minCode < 1 || minCode > 11 || table.empty()) return false;
    if (int64_t(w) * h > GraphicLimits().MaxPixels) throw EGraphicLimit("GIF image over the bitmap limit");
    std::vector<uint8_t> indices(size_t(w) * h, 0);
    DecodeLZW(lzw, minCode, indices);
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(int32_t(sw), int32_t(sh));
    // The screen shows the background colour where the image does not cover it.
    const TRGBQuad bg = background < global.size() && transparent < 0 ? global[background] : TRGBQuad{255, 255, 255, 0};
    for (uint32_t y = 0; y < sh; ++y) {
      uint8_t* d = b.ScanLine(int32_t(y));
      for (uint32_t x = 0; x < sw; ++x, d += 3) {
        d[0] = bg.rgbBlue;
        d[1] = bg.rgbGreen;
        d[2] = bg.rgbRed;
      }
    }
    const std::vector<uint32_t> rows = RowOrder(h, iflags & 0x40);
    for (uint32_t i = 0; i < h; ++i) {
      const uint32_t y = top + rows[i];
      if (y >= sh) continue;
      uint8_t* d = b.ScanLine(int32_t(y));
      const uint8_t* s = indices.data() + size_t(i) * w;
      for (uint32_t x = 0; x < w && left + x < sw; ++x) {
        if (int(s[x]) == transparent || s[x] >= table.size()) continue;
        const TRGBQuad& c = table[s[x]];
        uint8_t* p = d + 3 * size_t(left + x);
        p[0] = c.rgbBlue;
        p[1] = c.rgbGreen;
        p[2] = c.rgbRed;
      }
    }
    Out = std::move(b);
    return true;
  }
  return false;
}

namespace {

// Packs codes low bit first into sub-blocks of at most 255 bytes.
struct TCodeWriter {
  std::string& Out;
  std::string Block;
  uint32_t Bits = 0;
  int Count = 0;
  void Put(int Code, int Size) {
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
    Out.push_back('\0');
  }
};

void EncodeLZW(const std::vector<uint8_t>& Indices, int MinCodeSize, std::string& Out) {
  const int clear = 1 << MinCodeSize, end = clear + 1;
  // The code of each (prefix code, next index) pair; -1 where there is none yet.
  std::vector<int16_t> table(size_t(kMaxCodes) << 8, -1);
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
      if (colours.emplace(key, uint8_t(palette.size())).second) palette.push_back(TRGBQuad{p[0], p[1], p[2], 0});
    }
  }
  const bool cube = colours.size() > 256;
  if (cube) {
    palette.clear();
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) palette.push_back(TRGBQuad{uint8_t(b * 51), uint8_t(g * 51), uint8_t(r * 51), 0});
  }
  int bits = 1;
  while ((size_t(1) << bits) < palette.size()) ++bits;
  palette.resize(size_t(1) << bits);
  std::vector<uint8_t> indices(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* p = src.ScanLine(int32_t(y));
    uint8_t* d = indices.data() + size_t(y) * w;
    for (uint32_t x = 0; x < w; ++x, p += 3) {
      if (cube) {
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
  const int minCode = std::max(bits, 2);
  out.push_back(char(minCode));
  EncodeLZW(indices, minCode, out);
  out.push_back(';');
  Out.swap(out);
  return true;
}

}  // namespace platform::gdiplus
