#include "platform/graphics/BitmapFile.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>

namespace platform {

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Bit-field masks: shift and width of each, so that any mask scales to 8 bits.
struct TMaskField {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;
  explicit TMaskField(uint32_t M) : Mask(M) {
    if (!M) return;
    while (!((M >> Shift) & 1)) ++Shift;
    while (Shift + Bits < 32 && ((M >> (Shift + Bits)) & 1)) ++Bits;
  }
  uint8_t Take(uint32_t V) const {
    if (!Bits) return 0;
    uint32_t v = (V & Mask) >> Shift;
    if (Bits >= 8) return static_cast<uint8_t>(v >> (Bits - 8));
    // Short fields widen by repeating their bits, so that all ones stays all ones.
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += Bits) out = out << Bits | v;
    int total = ((8 + Bits - 1) / Bits) * Bits;
    return static_cast<uint8_t>(out >> (total - 8));
  }
};

// Expands RLE8/RLE4 data into the rows of B (a cleared 8- or 4-bit bitmap of W x H), which the
// data gives bottom-up unless TopDown: the indexes go where they belong, never through a buffer of
// their own.
void DecodeRLE(const uint8_t* p, size_t n, bool Four, TBitmap& B, bool TopDown) {
  const int32_t W = B.Width(), H = B.Height();
  int32_t x = 0, y = 0;
  uint8_t* row = H > 0 ? B.ScanLine(TopDown ? 0 : H - 1) : nullptr;
  const auto Put = [&](uint8_t v) {
    if (x < W) {
      if (!Four) {
        row[x] = v;
      } else {
        const int shift = x % 2 ? 0 : 4;
        row[x / 2] = static_cast<uint8_t>((row[x / 2] & ~(15 << shift)) | (v & 15) << shift);
      }
    }
    ++x;
  };
  const auto MoveTo = [&](int32_t Y) {
    y = Y;
    if (y < H) row = B.ScanLine(TopDown ? y : H - 1 - y);
  };
  size_t i = 0;
  while (i + 1 < n && y < H) {
    uint8_t count = p[i], val = p[i + 1];
    i += 2;
    if (count) {
      for (int k = 0; k < count && x < W; ++k) Put(Four ? ((k & 1) ? (val & 15) : (val >> 4)) : val);
      continue;
    }
    if (val == 0) {
      x = 0;
      MoveTo(y + 1);
    } else if (val == 1) {
      break;
    } else if (val == 2) {
      if (i + 1 >= n) break;
      x += p[i];
      MoveTo(y + p[i + 1]);
      i += 2;
    } else {
      size_t bytes = Four ? (size_t(val) + 1) / 2 : val;
      for (int k = 0; k < val; ++k) {
        size_t at = i + (Four ? size_t(k) / 2 : size_t(k));
        if (at >= n) break;
        Put(Four ? ((k & 1) ? (p[at] & 15) : (p[at] >> 4)) : p[at]);
      }
      i += (bytes + 1) & ~size_t(1);
    }
  }
}

// Reads up to Count bytes, as many as the stream has.
size_t ReadUpTo(TStream& Stream, uint8_t* To, size_t Count) {
  size_t n = 0;
  for (int32_t got = 1; n < Count && got > 0; n += size_t(std::max(got, 0)))
    got = Stream.Read(To + n, int32_t(std::min<size_t>(Count - n, INT32_MAX)));
  return n;
}

}  // namespace

// ---------------------------------------------------------------- writing

void WriteBitmapHeader(TStream& Stream, const TRowLayout& Layout, int32_t Stride, int32_t XPelsPerMeter,
                       int32_t YPelsPerMeter) {
  const int bpp = PixelFormatBits(Layout.Format);
  uint32_t palBytes = bpp <= 8 ? (1u << bpp) * 4 : 0;
  uint32_t off = 14 + 40 + palBytes;
  uint64_t imageSize = uint64_t(Stride) * uint64_t(Layout.Height);
  uint8_t hdr[54] = {};
  hdr[0] = 'B';
  hdr[1] = 'M';
  Put32(hdr + 2, static_cast<uint32_t>(std::min<uint64_t>(off + imageSize, UINT32_MAX)));
  Put32(hdr + 10, off);
  Put32(hdr + 14, 40);
  Put32(hdr + 18, static_cast<uint32_t>(Layout.Width));
  Put32(hdr + 22, static_cast<uint32_t>(Layout.Height));
  Put16(hdr + 26, 1);
  Put16(hdr + 28, static_cast<uint32_t>(bpp));
  Put32(hdr + 34, static_cast<uint32_t>(std::min<uint64_t>(imageSize, UINT32_MAX)));
  Put32(hdr + 38, static_cast<uint32_t>(XPelsPerMeter));
  Put32(hdr + 42, static_cast<uint32_t>(YPelsPerMeter));
  if (bpp <= 8) Put32(hdr + 46, 1u << bpp);
  // A picture kept in memory (a page's thumbnail) takes its exact size at once, not doubling its
  // way there with each step a fresh block copied into.
  if (auto* Memory = dynamic_cast<TMemoryStream*>(&Stream);
      Memory != nullptr && off + imageSize < uint64_t(INT32_MAX)) {
    Memory->SetCapacity(Memory->Position() + int64_t(off + imageSize));
  }
  Stream.WriteBuffer(hdr, 54);
  if (bpp <= 8) {
    std::vector<uint8_t> p(palBytes, 0);
    for (size_t i = 0; i < Layout.Palette.size() && i < (size_t(1) << bpp); ++i) {
      p[i * 4] = Layout.Palette[i].rgbBlue;
      p[i * 4 + 1] = Layout.Palette[i].rgbGreen;
      p[i * 4 + 2] = Layout.Palette[i].rgbRed;
    }
    Stream.WriteBuffer(p.data(), palBytes);
  }
}

void TBitmap::SaveToStream(TStream& Stream) {
  WriteBitmapHeader(Stream, TRowLayout{width_, height_, format_, palette_}, stride_, XPelsPerMeter, YPelsPerMeter);
  for (int32_t y = height_ - 1; y >= 0; --y) Stream.WriteBuffer(ScanLine(y), stride_);
}

TBitmapFileWriter::TBitmapFileWriter(TStream& Stream, int32_t XPelsPerMeter, int32_t YPelsPerMeter, size_t BandBytes)
    : stream_(Stream), xppm_(XPelsPerMeter), yppm_(YPelsPerMeter), bandBytes_(BandBytes) {}

void TBitmapFileWriter::Start(const TRowLayout& Layout) {
  stride_ = size_t(TBitmap::StrideFor(Layout.Width, Layout.Height, Layout.Format));
  layout_ = Layout;
  WriteBitmapHeader(stream_, layout_, int32_t(stride_), xppm_, yppm_);
  data_ = stream_.Position();
  bandRows_ =
      int32_t(std::clamp<size_t>(bandBytes_ / std::max<size_t>(stride_, 1), 1, size_t(std::max(Layout.Height, 1))));
  // The padding of every row is zero, and no row's writer touches it.
  band_.assign(size_t(bandRows_) * stride_, 0);
  first_ = done_ = 0;
  started_ = true;
}

uint8_t* TBitmapFileWriter::Row(int32_t Y) {
  if (!started_ || Y != done_ || Y >= layout_.Height) throw EInvalidGraphic("Scan line index out of range");
  return band_.data() + size_t(bandRows_ - 1 - (Y - first_)) * stride_;
}

void TBitmapFileWriter::RowDone(int32_t Y) {
  if (!started_ || Y != done_) throw EInvalidGraphic("Scan line index out of range");
  ++done_;
  if (done_ - first_ == bandRows_) Flush();
}

void TBitmapFileWriter::Flush() {
  const int32_t n = done_ - first_;
  if (n <= 0) return;
  // Rows first_ .. done_ - 1 lie in the file from done_ - 1 on, one after another upwards.
  stream_.SetPosition(data_ + int64_t(layout_.Height - done_) * int64_t(stride_));
  stream_.WriteBuffer(band_.data() + size_t(bandRows_ - n) * stride_, int64_t(n) * int64_t(stride_));
  first_ = done_;
}

bool TBitmapFileWriter::Finish() {
  if (!started_) return false;
  // Rows never made are black, as in a bitmap whose decoder stopped.
  const size_t used = (size_t(layout_.Width) * size_t(PixelFormatBits(layout_.Format)) + 7) / 8;
  while (done_ < layout_.Height) {
    std::memset(Row(done_), 0, used);
    RowDone(done_);
  }
  Flush();
  stream_.SetPosition(data_ + int64_t(layout_.Height) * int64_t(stride_));
  return true;
}

// ---------------------------------------------------------------- reading

namespace {

std::atomic<uint64_t> headerReads{0};

// The file header and info header, checked as far as they go alone: a readable bitmap's kind,
// size and depth. The image limit is the caller's, so a size over it can still be told.
struct TParsedHeader {
  uint32_t OffBits = 0, InfoSize = 0;
  int64_t Width = 0, Height = 0;
  bool TopDown = false;
  uint32_t Bits = 0, Compression = 0, ColorsUsed = 0;
  int32_t XPelsPerMeter = 0, YPelsPerMeter = 0;
  uint8_t Info[124] = {};
};

void ParseHeader(TStream& Stream, TParsedHeader& H) {
  headerReads.fetch_add(1, std::memory_order_relaxed);
  uint8_t fh[14];
  if (Stream.Read(fh, 14) != 14 || fh[0] != 'B' || fh[1] != 'M') throw EInvalidGraphic("Bitmap image is not valid");
  H.OffBits = Get32(fh + 10);
  uint8_t* ih = H.Info;
  if (Stream.Read(ih, 4) != 4) throw EInvalidGraphic("Bitmap image is not valid");
  const uint32_t hsize = H.InfoSize = Get32(ih);
  if (hsize != 12 && (hsize < 40 || hsize > 124)) throw EInvalidGraphic("Bitmap image is not valid");
  if (Stream.Read(ih + 4, int32_t(hsize - 4)) != int32_t(hsize - 4)) throw EInvalidGraphic("Bitmap image is not valid");
  int64_t w, h;
  if (hsize == 12) {
    w = Get16(ih + 4);
    h = static_cast<int16_t>(Get16(ih + 6));
    if (Get16(ih + 8) != 1) throw EInvalidGraphic("Bitmap image is not valid");
    H.Bits = Get16(ih + 10);
  } else {
    w = static_cast<int32_t>(Get32(ih + 4));
    h = static_cast<int32_t>(Get32(ih + 8));
    if (Get16(ih + 12) != 1) throw EInvalidGraphic("Bitmap image is not valid");
    H.Bits = Get16(ih + 14);
    H.Compression = Get32(ih + 16);
    H.XPelsPerMeter = static_cast<int32_t>(Get32(ih + 24));
    H.YPelsPerMeter = static_cast<int32_t>(Get32(ih + 28));
    H.ColorsUsed = Get32(ih + 32);
  }
  H.TopDown = h < 0;
  if (H.TopDown) h = -h;
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) throw EInvalidGraphic("Bitmap image is not valid");
  H.Width = w;
  H.Height = h;
  const uint32_t comp = H.Compression, bpp = H.Bits;
  const bool rle8 = comp == 1, rle4 = comp == 2, fields = comp == 3 || comp == 6;
  if (comp > 3 && comp != 6) throw EInvalidGraphic("Bitmap compression not supported");
  if ((rle8 && bpp != 8) || (rle4 && bpp != 4) || (fields && bpp != 16 && bpp != 32))
    throw EInvalidGraphic("Bitmap image is not valid");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    throw EInvalidGraphic("Bitmap bit count not supported");
}

}  // namespace

bool ReadBitmapFileHeader(TStream& Stream, TBitmapFileHeader& Header) {
  TParsedHeader H;
  try {
    ParseHeader(Stream, H);
  } catch (const EInvalidGraphic&) {
    return false;
  }
  Header.Width = int32_t(H.Width);
  Header.Height = int32_t(H.Height);
  Header.TopDown = H.TopDown;
  Header.Bits = H.Bits;
  Header.Compression = H.Compression;
  return true;
}

uint64_t BitmapFileHeaderReads() { return headerReads.load(std::memory_order_relaxed); }

TBitmapFileReader::TBitmapFileReader(TStream& Stream, size_t BandBytes) : stream_(Stream), bandBytes_(BandBytes) {
  TParsedHeader H;
  ParseHeader(Stream, H);
  const uint8_t* ih = H.Info;
  const uint32_t offBits = H.OffBits, hsize = H.InfoSize, bpp = H.Bits, comp = H.Compression, clrUsed = H.ColorsUsed;
  const int64_t w = H.Width, h = H.Height;
  topDown_ = H.TopDown;
  XPelsPerMeter = H.XPelsPerMeter;
  YPelsPerMeter = H.YPelsPerMeter;
  if (w * h > GraphicLimits().MaxPixels) throw EGraphicLimit("Bitmap size exceeds the image limit");
  const bool rle8 = comp == 1, rle4 = comp == 2, fields = comp == 3 || comp == 6;
  bpp_ = bpp;
  rle_ = rle8 || rle4;
  rle4_ = rle4;

  // Only bit fields naming an alpha mask carry alpha: the fourth byte of any other 32-bit file is
  // padding, and the pixels are opaque whatever it holds (GDI+ reads those as 32bppRGB).
  if (fields) {
    if (hsize >= 52) {
      for (int i = 0; i < 3; ++i) masks_[i] = Get32(ih + 40 + 4 * i);
      if (hsize >= 56) alphaMask_ = Get32(ih + 52);
    } else {
      uint8_t m[12];
      if (Stream.Read(m, 12) != 12) throw EInvalidGraphic("Bitmap image is not valid");
      for (int i = 0; i < 3; ++i) masks_[i] = Get32(m + 4 * i);
    }
  } else if (bpp == 16) {
    masks_[0] = 0x7C00, masks_[1] = 0x03E0, masks_[2] = 0x001F;
  } else if (bpp == 32) {
    masks_[0] = 0xFF0000, masks_[1] = 0xFF00, masks_[2] = 0xFF;
  }

  layout_.Width = int32_t(w);
  layout_.Height = int32_t(h);
  layout_.Format = bpp == 1    ? TPixelFormat::pf1bit
                   : bpp == 4  ? TPixelFormat::pf4bit
                   : bpp == 8  ? TPixelFormat::pf8bit
                   : bpp == 32 ? TPixelFormat::pf32bit
                               : TPixelFormat::pf24bit;
  rowBytes_ = size_t(TBitmap::StrideFor(layout_.Width, layout_.Height, layout_.Format));
  srcStride_ = size_t(((w * bpp + 31) / 32) * 4);
  if (bpp <= 8) {
    uint32_t entries = clrUsed ? std::min<uint32_t>(clrUsed, 1u << bpp) : (1u << bpp);
    int entrySize = hsize == 12 ? 3 : 4;
    layout_.Palette.resize(size_t(1) << bpp);
    std::vector<uint8_t> raw(size_t(entries) * size_t(entrySize));
    int32_t got = Stream.Read(raw.data(), int32_t(raw.size()));
    for (uint32_t i = 0; i < entries && int32_t((i + 1) * uint32_t(entrySize)) <= got; ++i)
      layout_.Palette[i] = TRGBQuad{raw[i * entrySize], raw[i * entrySize + 1], raw[i * entrySize + 2], 0};
  }

  // The pixel data starts at the header's offset (or right after the palette when it is 0).
  int64_t skip = 0;
  if (offBits >= 14 + hsize && int64_t(offBits) >= 14) {
    // Palette size was counted for every entry; the offset names where the bits really are.
    int64_t palRead = bpp <= 8 ? int64_t(hsize == 12 ? 3 : 4) *
                                     int64_t(clrUsed ? std::min<uint32_t>(clrUsed, 1u << bpp) : (1u << bpp))
                               : 0;
    int64_t here = 14 + int64_t(hsize) + (fields && hsize < 52 ? 12 : 0) + palRead;
    if (int64_t(offBits) >= here) skip = int64_t(offBits) - here;
  }
  data_ = Stream.Position() + skip;
  whole_ = !rle_ && data_ + int64_t(srcStride_) * h <= Stream.Size();
  if (!rle_) held_ = HeldBytes(Stream);
}

const uint8_t* TBitmapFileReader::FileRow(int32_t Y, size_t& Have) {
  const int64_t h = layout_.Height, at = topDown_ ? Y : h - 1 - Y;
  if (held_) {
    const int64_t From = data_ + at * int64_t(srcStride_), Size = int64_t(held_->size());
    Have = From < Size ? size_t(std::min<int64_t>(Size - From, int64_t(srcStride_))) : 0;
    return reinterpret_cast<const uint8_t*>(held_->data()) + (Have > 0 ? From : 0);
  }
  if (at < bandFirst_ || at >= bandFirst_ + bandRows_) {
    // A band runs on from the row asked for in the direction the rows are being asked in: down the
    // file as a bitmap is loaded, up it as a bottom-up file is read top to bottom.
    const int64_t rows = std::clamp<int64_t>(int64_t(bandBytes_ / std::max<size_t>(srcStride_, 1)), 1, h);
    const bool upwards = bandRows_ > 0 ? at < bandFirst_ : at == h - 1 && h > 1;
    bandFirst_ = upwards ? std::max<int64_t>(0, at - rows + 1) : at;
    bandRows_ = std::min(rows, h - bandFirst_);
    band_.resize(size_t(bandRows_) * srcStride_);
    stream_.SetPosition(data_ + bandFirst_ * int64_t(srcStride_));
    bandHave_ = ReadUpTo(stream_, band_.data(), band_.size());
  }
  const size_t off = size_t(at - bandFirst_) * srcStride_;
  Have = bandHave_ > off ? std::min(bandHave_ - off, srcStride_) : 0;
  return band_.data() + off;
}

void TBitmapFileReader::Convert(const uint8_t* S, size_t N, uint8_t* D) const {
  const int32_t w = layout_.Width;
  if (N < srcStride_) std::memset(D, 0, rowBytes_);  // the part of the row the file lacks is black
  if (bpp_ <= 8 || bpp_ == 24) {
    std::memcpy(D, S, std::min(N, rowBytes_));
  } else if (bpp_ == 16) {
    const TMaskField mr(masks_[0]), mg(masks_[1]), mb(masks_[2]);
    for (int32_t x = 0; x < w && size_t(x) * 2 + 1 < N; ++x) {
      uint32_t v = Get16(S + size_t(x) * 2);
      D[x * 3] = mb.Take(v);
      D[x * 3 + 1] = mg.Take(v);
      D[x * 3 + 2] = mr.Take(v);
    }
  } else {
    const TMaskField mr(masks_[0]), mg(masks_[1]), mb(masks_[2]), ma(alphaMask_);
    for (int32_t x = 0; x < w && size_t(x) * 4 + 3 < N; ++x) {
      uint32_t v = Get32(S + size_t(x) * 4);
      D[x * 4] = mb.Take(v);
      D[x * 4 + 1] = mg.Take(v);
      D[x * 4 + 2] = mr.Take(v);
      D[x * 4 + 3] = alphaMask_ ? ma.Take(v) : 0xFF;
    }
  }
}

const uint8_t* TBitmapFileReader::Row(int32_t Y) {
  if (rle_ || Y < 0 || Y >= layout_.Height) throw EInvalidGraphic("Scan line index out of range");
  size_t have = 0;
  const uint8_t* s = FileRow(Y, have);
  // Rows the bitmap keeps as the file holds them are read where they lie.
  if (have == srcStride_ && srcStride_ == rowBytes_ && (bpp_ <= 8 || bpp_ == 24)) return s;
  row_.resize(rowBytes_);
  Convert(s, have, row_.data());
  return row_.data();
}

void TBitmap::LoadFromStream(TStream& Stream) {
  TBitmapFileReader r(Stream);
  const TRowLayout& l = r.Layout();
  const int32_t w = l.Width, h = l.Height;
  // Held whole: refused past the budget before anything is made. A file read row by row
  // (TBitmapFileReader) holds a row.
  CheckPictureSize(w, h);
  TBitmap b;
  if (r.rle_) {
    b.format_ = l.Format;
    b.SetSize(w, h);
  } else {
    // Every byte of every row is written below (rows the file lacks are cleared), so the pixels
    // are not cleared first: that pass and its page faults would cost as much as the reading.
    b.RecreateForOverwrite(w, h, l.Format);
  }
  b.palette_ = l.Palette;
  b.XPelsPerMeter = r.XPelsPerMeter;
  b.YPelsPerMeter = r.YPelsPerMeter;

  if (r.rle_) {
    Stream.SetPosition(r.data_);
    const std::string rest = Stream.ReadRemaining();
    DecodeRLE(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), r.rle4_, b, r.topDown_);
  } else {
    // Rows are read a band at a time in the file's order: a page-sized bitmap is never held a
    // second time as file bytes.
    for (int32_t i = 0; i < h; ++i) {
      const int32_t y = r.topDown_ ? i : h - 1 - i;
      size_t have = 0;
      const uint8_t* s = r.FileRow(y, have);
      r.Convert(s, have, b.ScanLine(y));
    }
  }
  *this = std::move(b);
}

}  // namespace platform
