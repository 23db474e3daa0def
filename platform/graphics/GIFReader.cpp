/*
 * Parses the blocks of a GIF stream into frames, decodes LZW data into palette indices and paints
 * the first frame on a 24-bit bitmap. Load walks the bytes through a cursor that gives zeros past
 * the end and sets a flag, so the parsing needs no length check at each field. It keeps the image
 * data compressed; decoding waits for DrawFirstImage, which reads the fields Load filled and so
 * must come after it.
 */
#include "platform/graphics/GIFReader.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Codes grow to 12 bits at most, so the table has entries 0 to 4095.
constexpr int kMaxCodes = 4096;

// Reads bytes from a string; past its end every read gives 0 and marks the reader ended.
struct TByteReader {
  // A reference, so the string must outlive the reader.
  const std::string& Data;
  size_t Pos = 0;
  bool Ended = false;

  uint8_t Byte() {
    if (Pos >= Data.size()) {
      Ended = true;
      return 0;
    }
    return uint8_t(Data[Pos++]);
  }
  uint16_t Word() {
    // The low byte is read in a statement of its own because the operands of | have no fixed order
    // of evaluation. Bytes 0x40 0x01 give 0x0140, which is 320.
    const uint16_t lo = Byte();
    return uint16_t(lo | Byte() << 8);
  }
  void Table(std::vector<TGIFColor>& Out, uint16_t Size) {
    // Out gets Size entries whatever the data holds; those not read stay black.
    Out.assign(Size, TGIFColor{});
    // A table cut short keeps the entries it has in full.
    const size_t whole = std::min<size_t>(Size, (Data.size() - std::min(Pos, Data.size())) / 3);
    for (size_t i = 0; i < whole; ++i, Pos += 3)
      Out[i] = TGIFColor{uint8_t(Data[Pos]), uint8_t(Data[Pos + 1]), uint8_t(Data[Pos + 2])};
    if (whole < Size) {
      // Skips the one or two bytes of a cut entry, so that they are not taken for the next field.
      Pos = Data.size();
      Ended = true;
    }
  }
  // The data sub-blocks up to their terminator, joined (or skipped); a cut block keeps its part.
  std::string Blocks(bool Keep) {
    std::string out;
    for (;;) {
      const uint8_t n = Byte();
      // Byte also gives 0 past the end, so data without a terminator leaves the loop here too.
      if (n == 0) break;
      const size_t got = std::min<size_t>(n, Data.size() - Pos);
      if (Keep) out.append(Data, Pos, got);
      Pos += got;
      if (got < n) {
        Ended = true;
        break;
      }
    }
    return out;
  }
};

}  // namespace

// Each table entry is the code of a shorter string (prefix) plus one last byte (suffix). A code is
// therefore walked from its last byte to its first, pushed on stack, and popped into Indices in
// the right order.
size_t DecodeGIFIndices(const std::string& Data, int MinCodeSize, std::vector<uint8_t>& Indices) {
  if (MinCodeSize < 1 || MinCodeSize > 11) return 0;
  const int clear = 1 << MinCodeSize, end = clear + 1;
  uint16_t prefix[kMaxCodes];
  uint8_t suffix[kMaxCodes], stack[kMaxCodes + 1];
  for (int i = 0; i < clear; ++i) suffix[i] = uint8_t(i);
  int size = MinCodeSize + 1, next = end + 1, previous = -1;
  uint8_t first = 0;
  uint32_t bits = 0;
  int count = 0;
  size_t out = 0, at = 0;
  while (out < Indices.size()) {
    // At most 11 bits are left when a byte is added, so the buffer holds 19 bits at most and the
    // shift stays in range.
    while (count < size && at < Data.size()) {
      bits |= uint32_t(uint8_t(Data[at++])) << count;
      count += 8;
    }
    if (count < size) break;
    const int code = int(bits & ((1u << size) - 1));
    bits >>= size;
    count -= size;
    if (code == clear) {
      size = MinCodeSize + 1;
      next = end + 1;
      previous = -1;
      continue;
    }
    if (code == end) break;
    // The first code after a clear has no string before it to extend, so it must be a plain index
    // and adds no table entry.
    if (previous < 0) {
      if (code >= clear) break;
      first = uint8_t(code);
      Indices[out++] = first;
      previous = code;
      continue;
    }
    if (code > next) break;
    size_t depth = 0;
    int walk = code;
    // A code may name the entry about to be made: the previous string plus its own first byte.
    // With MinCodeSize 2 the codes 4, 1, 6 clear the table, give index 1, then meet 6 == next and
    // give 1 1.
    if (code == next) {
      stack[depth++] = first;
      walk = previous;
    }
    // The depth limit leaves room for the push after the loop, as stack holds one entry more than
    // kMaxCodes.
    while (walk >= clear && depth < kMaxCodes) {
      stack[depth++] = suffix[walk];
      walk = prefix[walk];
    }
    first = uint8_t(walk);
    stack[depth++] = first;
    while (depth && out < Indices.size()) Indices[out++] = stack[--depth];
    // A full table takes no more entries, and decoding goes on with 12-bit codes until a clear.
    if (next < kMaxCodes) {
      prefix[next] = uint16_t(previous);
      suffix[next] = first;
      // With MinCodeSize 2 codes have 3 bits until next reaches 8, then 4.
      if (++next == 1 << size && size < 12) ++size;
    }
    previous = code;
  }
  return out;
}

void TGIFReader::Load(const std::string& Data) {
  *this = TGIFReader();
  TByteReader r{Data};
  Version = Data.size() >= 6 && std::memcmp(Data.data(), "GIF", 3) == 0 ? Data.substr(3, 3) : std::string();
  Valid = Version == "87a" || Version == "89a";
  if (!Valid) return;
  r.Pos = 6;
  ScreenWidth = r.Word();
  ScreenHeight = r.Word();
  const uint8_t packed = r.Byte();
  HasGlobalColorTable = (packed & 0x80) != 0;
  ColorResolution = (packed >> 4) & 7;
  SortFlag = (packed & 8) != 0;
  // The three low bits give 2 to 256 entries: 7 makes 2 << 7 = 256.
  GlobalColorTableSize = static_cast<uint16_t>(2u << (packed & 7));
  BackgroundIndex = r.Byte();
  AspectRatio = r.Byte();
  if (HasGlobalColorTable) r.Table(GlobalColorTable, GlobalColorTableSize);
  TGIFImageBlock pending;  // the graphic control of the next image
  while (!Stop && !r.Ended) {
    const uint8_t kind = r.Byte();
    if (r.Ended || kind == 0x3B) break;  // the end of the data counts as the trailer
    if (kind == 0x21) {
      const uint8_t label = r.Byte();
      if (label != 0xF9) {
        r.Blocks(false);
        continue;
      }
      // With any other length the position of the next block is unknown, so reading stops.
      if (r.Byte() != 4) {
        Stop = true;
        break;
      }
      const uint8_t flags = r.Byte();
      pending.HasGraphicControl = true;
      pending.DisposalMethod = (flags >> 2) & 7;
      pending.UserInput = (flags & 2) != 0;
      pending.HasTransparency = (flags & 1) != 0;
      pending.Delay = r.Word();
      pending.TransparentIndex = r.Byte();
      if (r.Byte() != 0) Stop = true;
    } else if (kind == 0x2C) {
      TGIFImageBlock b = pending;
      // A graphic control applies to the one image after it, so it is cleared once taken.
      pending = TGIFImageBlock{};
      b.Left = r.Word();
      b.Top = r.Word();
      b.Width = r.Word();
      b.Height = r.Word();
      const uint8_t flags = r.Byte();
      b.HasLocalColorTable = (flags & 0x80) != 0;
      b.Interlaced = (flags & 0x40) != 0;
      b.Sorted = (flags & 0x20) != 0;
      b.LocalColorTableSize = static_cast<uint16_t>(2u << (flags & 7));
      if (b.HasLocalColorTable) r.Table(b.LocalColorTable, b.LocalColorTableSize);
      b.LZWMinimumCodeSize = r.Byte();
      b.Data = r.Blocks(true);
      Frames.push_back(std::move(b));
    }
  }
}

TGIFDrawResult TGIFReader::DrawFirstImage(TBitmap& Bitmap, int64_t MaxPixels) const {
  if (!Valid || ScreenWidth == 0 || ScreenHeight == 0 || Frames.empty()) return TGIFDrawResult::gdNoImage;
  const TGIFImageBlock& f = Frames.front();
  // The products are made in 64 bits: 65535 x 65535 does not fit in 32.
  if (int64_t(ScreenWidth) * ScreenHeight > MaxPixels || int64_t(f.Width) * f.Height > MaxPixels)
    return TGIFDrawResult::gdTooLarge;
  if (f.LZWMinimumCodeSize < 1 || f.LZWMinimumCodeSize > 11) return TGIFDrawResult::gdNoImage;
  const std::vector<TGIFColor>& table = f.HasLocalColorTable ? f.LocalColorTable : GlobalColorTable;
  const size_t w = f.Width, h = f.Height;
  std::vector<uint8_t> indices(w * h);
  const size_t decoded = DecodeGIFIndices(f.Data, f.LZWMinimumCodeSize, indices);
  const TGIFColor white{255, 255, 255};
  const TGIFColor bg = f.HasTransparency                           ? white
                       : BackgroundIndex < GlobalColorTable.size() ? GlobalColorTable[BackgroundIndex]
                                                                   : white;
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(ScreenWidth, ScreenHeight);
  for (int32_t y = 0; y < ScreenHeight; ++y) {
    uint8_t* d = b.ScanLine(y);
    for (int32_t x = 0; x < ScreenWidth; ++x, d += 3) {
      d[0] = bg.Blue;
      d[1] = bg.Green;
      d[2] = bg.Red;
    }
  }
  // Interlaced images store rows in four passes; each stored row goes to the image row it fills.
  std::vector<uint32_t> rowOf(h);
  if (f.Interlaced) {
    // With 10 rows, rowOf becomes 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    static const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    size_t n = 0;
    for (int p = 0; p < 4; ++p)
      for (uint32_t r = start[p]; r < h; r += step[p]) rowOf[n++] = r;
  } else {
    for (uint32_t r = 0; r < h; ++r) rowOf[r] = r;
  }
  for (size_t r = 0; r < h && r * w < decoded; ++r) {
    const size_t y = size_t(f.Top) + rowOf[r];
    // Skips the row rather than ending the loop: in an interlaced image a later stored row can lie
    // higher up.
    if (y >= ScreenHeight) continue;
    uint8_t* d = b.ScanLine(int32_t(y));
    const uint8_t* s = indices.data() + r * w;
    // The last row decoded may be partial; the rest of it keeps the background.
    const size_t reached = std::min(w, decoded - r * w);
    for (size_t x = 0; x < reached && f.Left + x < ScreenWidth; ++x) {
      if (f.HasTransparency && s[x] == f.TransparentIndex) continue;
      const TGIFColor c = s[x] < table.size() ? table[s[x]] : TGIFColor{};
      uint8_t* p = d + 3 * (f.Left + x);
      p[0] = c.Blue;
      p[1] = c.Green;
      p[2] = c.Red;
    }
  }
  Bitmap = std::move(b);
  return TGIFDrawResult::gdDrawn;
}

}  // namespace platform
