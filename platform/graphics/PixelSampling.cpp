#include "platform/graphics/PixelSampling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <vector>

namespace platform {

TPixelRows RowsOf(const TBitmap& B) {
  TPixelRows r;
  if (!B.Empty()) r.First = B.ScanLine(0);
  r.Stride = B.RowBytes();
  r.Width = B.Width();
  r.Height = B.Height();
  r.Format = B.PixelFormat();
  r.Bitmap = &B;
  return r;
}

int32_t CoveredPixels(int32_t N, double Drawn) {
  if (!(Drawn < double(N))) return N;
  return int32_t(std::clamp(std::round(Drawn), 1.0, double(N)));
}

namespace {

// A source's pixels as premultiplied a, r, g, b after the change: 24 or 32-bit pixels (alpha
// straight or premultiplied), palette indices, or any other format through the bitmap.
class TPixelSource {
 public:
  TPixelSource(const TPixelRows& B, bool Premultiplied, const TPixelChange* Change)
      : b_(B),
        change_(Change),
        rgb_(B.Format == TPixelFormat::pf24bit || B.Format == TPixelFormat::pf32bit),
        bpp_(B.Format == TPixelFormat::pf32bit ? 4 : 3),
        straight_(!(Premultiplied && bpp_ == 4)),
        indexBits_(B.Format == TPixelFormat::pf1bit   ? 1
                   : B.Format == TPixelFormat::pf4bit ? 4
                   : B.Format == TPixelFormat::pf8bit ? 8
                                                      : 0) {
    // Palette pixels are converted once per entry (an index past the palette reads black, as
    // GetPixel answers), then looked up: a scanned page holds millions of them.
    if (indexBits_ > 0) {
      const std::vector<TRGBQuad>& palette = B.Bitmap->Palette();
      for (size_t i = 0; i < size_t(1) << indexBits_; ++i) {
        uint32_t e[4];
        if (i < palette.size())
          Convert(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue, 255, e);
        else
          Convert(0, 0, 0, 255, e);
        entries_.insert(entries_.end(), e, e + 4);
      }
    }
  }
  const TPixelRows& Rows() const { return b_; }
  int IndexBits() const { return indexBits_; }
  // Four values an entry of the palette.
  const std::vector<uint32_t>& Entries() const { return entries_; }
  // Whether rows are read through their scan lines (not pixel by pixel through the bitmap).
  bool ReadsRows() const { return rgb_ || indexBits_ > 0; }
  // The common sources without a change, 24 bits (opaque) and 32 bits with straight or
  // premultiplied alpha, whose pixels the fetches below give without Fetch's per-pixel choices.
  bool Opaque() const { return rgb_ && bpp_ == 3 && !change_; }
  bool Premultiplied() const { return rgb_ && bpp_ == 4 && !straight_ && !change_; }
  bool Alpha() const { return rgb_ && bpp_ == 4 && straight_ && !change_; }

  // Premultiplied a, r, g, b of a source pixel, the row's scan line given.
  void Fetch(const uint8_t* Row, int32_t SX, int32_t SY, uint32_t (&P)[4]) const {
    if (rgb_) {
      const uint8_t* p = Row + size_t(SX) * bpp_;
      Convert(p[2], p[1], p[0], bpp_ == 4 ? p[3] : 255, P);
    } else if (indexBits_ > 0) {
      const size_t bit = size_t(SX) * size_t(indexBits_);
      const unsigned index = (Row[bit / 8] >> (8 - indexBits_ - bit % 8)) & ((1u << indexBits_) - 1);
      const uint32_t* e = &entries_[size_t(index) * 4];
      P[0] = e[0], P[1] = e[1], P[2] = e[2], P[3] = e[3];
    } else {
      const TColor c = b_.Bitmap->GetPixel(SX, SY);
      Convert(GetRValue(c), GetGValue(c), GetBValue(c), 255, P);
    }
  }

 private:
  void Convert(uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint32_t (&P)[4]) const {
    if (change_) change_->Apply(r, g, b, a);
    if (straight_) {
      P[0] = a, P[1] = (r * a + 127) / 255, P[2] = (g * a + 127) / 255, P[3] = (b * a + 127) / 255;
    } else {
      P[0] = a, P[1] = std::min(r, a), P[2] = std::min(g, a), P[3] = std::min(b, a);
    }
  }

  const TPixelRows& b_;
  const TPixelChange* const change_;
  const bool rgb_;
  const int bpp_;
  const bool straight_;
  const int indexBits_;
  std::vector<uint32_t> entries_;
};

constexpr auto FetchAlpha = [](const uint8_t* Row, int32_t SX, int32_t, uint32_t (&P)[4]) {
  const uint8_t* q = Row + size_t(SX) * 4;
  const uint32_t a = q[3];
  P[0] = a, P[1] = (q[2] * a + 127) / 255, P[2] = (q[1] * a + 127) / 255, P[3] = (q[0] * a + 127) / 255;
};
constexpr auto FetchOpaque = [](const uint8_t* Row, int32_t SX, int32_t, uint32_t (&P)[4]) {
  const uint8_t* q = Row + size_t(SX) * 3;
  P[0] = 255, P[1] = q[2], P[2] = q[1], P[3] = q[0];
};
constexpr auto FetchPremultiplied = [](const uint8_t* Row, int32_t SX, int32_t, uint32_t (&P)[4]) {
  const uint8_t* q = Row + size_t(SX) * 4;
  const uint8_t a = q[3];
  P[0] = a, P[1] = std::min(q[2], a), P[2] = std::min(q[1], a), P[3] = std::min(q[0], a);
};

uint32_t Pack(const uint32_t (&P)[4]) { return P[0] << 24 | P[1] << 16 | P[2] << 8 | P[3]; }

// Runs Do with the fetch that suits the source: one of the common sources' own, or the general one.
template <typename TDo>
void WithFetch(const TPixelSource& Src, const TDo& Do) {
  if (Src.Opaque())
    Do(FetchOpaque);
  else if (Src.Premultiplied())
    Do(FetchPremultiplied);
  else if (Src.Alpha())
    Do(FetchAlpha);
  else
    Do([&Src](const uint8_t* Row, int32_t SX, int32_t SY, uint32_t(&P)[4]) { Src.Fetch(Row, SX, SY, P); });
}

// The source rectangle at (X, Y) pixel for pixel into the OutW x OutH surface rows at Data.
void CopyPixels(const TPixelSource& Src, int32_t X, int32_t Y, int32_t OutW, int32_t OutH, uint8_t* Data, int Stride) {
  WithFetch(Src, [&](const auto& Fetch) {
    uint32_t p[4];
    for (int32_t y = 0; y < OutH; ++y) {
      auto* out = reinterpret_cast<uint32_t*>(Data + size_t(y) * Stride);
      const uint8_t* row = Src.ReadsRows() ? Src.Rows().Row(Y + y) : nullptr;
      for (int32_t x = 0; x < OutW; ++x) {
        Fetch(row, X + x, Y + y, p);
        out[x] = Pack(p);
      }
    }
  });
}

// Sums of the surface row's cells from the source rows Y + SY to Y + End of a two-colour source: the set
// pixels of each cell are counted, a whole byte at a time where its eight pixels fall in one cell,
// and the cell's sums made from the counts.
void SumBilevelRows(const TPixelSource& Src, int32_t X, int32_t Y, int32_t SrcW, int32_t& SY, int32_t End,
                    const std::vector<int32_t>& Column, std::vector<uint64_t>& Counts, std::vector<uint64_t>& Sums) {
  std::fill(Counts.begin(), Counts.end(), 0);
  for (; SY < End; ++SY) {
    const uint8_t* row = Src.Rows().Row(Y + SY);
    for (int32_t x = 0; x < SrcW;) {
      const int32_t sx = X + x;
      const int32_t cell = Column[size_t(x)];
      if (sx % 8 == 0 && x + 8 <= SrcW && Column[size_t(x) + 7] == cell) {
        Counts[size_t(cell) * 2] += 8;
        Counts[size_t(cell) * 2 + 1] += uint64_t(std::popcount(row[sx / 8]));
        x += 8;
      } else {
        ++Counts[size_t(cell) * 2];
        Counts[size_t(cell) * 2 + 1] += (row[sx / 8] >> (7 - sx % 8)) & 1u;
        ++x;
      }
    }
  }
  const std::vector<uint32_t>& entries = Src.Entries();
  const size_t outW = Sums.size() / 4;
  for (size_t x = 0; x < outW; ++x) {
    const uint64_t ones = Counts[x * 2 + 1], zeros = Counts[x * 2] - ones;
    for (int k = 0; k < 4; ++k) Sums[x * 4 + k] = zeros * entries[size_t(k)] + ones * entries[size_t(4 + k)];
  }
}

// The sums of the surface row's cells from the source rows Y + SY to Y + End of the commonest
// source, 24-bit pixels, shrunk to half or less: walked in place, a cell's run at a time (alpha is
// 255 a pixel).
void SumOpaqueRuns(const TPixelRows& B, int32_t X, int32_t Y, int32_t& SY, int32_t End,
                   const std::vector<uint32_t>& Columns, std::vector<uint64_t>& Sums) {
  const size_t outW = Columns.size();
  for (; SY < End; ++SY) {
    const uint8_t* q = B.Row(Y + SY) + size_t(X) * 3;
    uint64_t* sum = Sums.data();
    for (size_t x = 0; x < outW; ++x, sum += 4) {
      const uint32_t n = Columns[x];
      uint64_t r = 0, g = 0, b = 0;
      for (const uint8_t* stop = q + size_t(n) * 3; q < stop; q += 3) r += q[2], g += q[1], b += q[0];
      sum[0] += 255 * uint64_t(n), sum[1] += r, sum[2] += g, sum[3] += b;
    }
  }
}

// The source rectangle averaged into the OutW x OutH surface rows at Data: each surface pixel is the
// mean of the source pixels that fall on it. Surface column x takes the source columns from
// x * SrcW / OutW up to the next one's, rounded down, and rows alike: one or two more than the
// ratio's whole part, spread evenly.
void AveragePixels(const TPixelSource& Src, int32_t X, int32_t Y, int32_t SrcW, int32_t SrcH, int32_t OutW,
                   int32_t OutH, uint8_t* Data, int Stride) {
  std::vector<int32_t> column(static_cast<size_t>(SrcW));
  std::vector<uint32_t> columns(size_t(OutW), 0);
  for (int32_t x = 0, c = 0; x < OutW; ++x)
    for (const int32_t end = int32_t(int64_t(x + 1) * SrcW / OutW); c < end; ++c) {
      column[size_t(c)] = x;
      ++columns[size_t(x)];
    }
  std::vector<uint64_t> sums(size_t(OutW) * 4);
  std::vector<uint64_t> counts(Src.IndexBits() == 1 ? size_t(OutW) * 2 : 0);  // pixels, set pixels
  uint32_t p[4];
  int32_t sy = 0;
  for (int32_t y = 0; y < OutH; ++y) {
    const int32_t end = int32_t(int64_t(y + 1) * SrcH / OutH);
    const uint64_t rows = uint64_t(end - sy);
    std::fill(sums.begin(), sums.end(), 0);
    if (Src.IndexBits() == 1) {
      SumBilevelRows(Src, X, Y, SrcW, sy, end, column, counts, sums);
    } else if (Src.Opaque() && SrcW >= 2 * OutW) {
      SumOpaqueRuns(Src.Rows(), X, Y, sy, end, columns, sums);
    } else {
      WithFetch(Src, [&](const auto& Fetch) {
        for (; sy < end; ++sy) {
          const uint8_t* row = Src.ReadsRows() ? Src.Rows().Row(Y + sy) : nullptr;
          for (int32_t x = 0; x < SrcW; ++x) {
            Fetch(row, X + x, Y + sy, p);
            uint64_t* sum = &sums[size_t(column[size_t(x)]) * 4];
            sum[0] += p[0], sum[1] += p[1], sum[2] += p[2], sum[3] += p[3];
          }
        }
      });
    }
    auto* out = reinterpret_cast<uint32_t*>(Data + size_t(y) * Stride);
    for (int32_t x = 0; x < OutW; ++x) {
      const uint64_t n = columns[size_t(x)] * rows;
      const uint64_t* sum = &sums[size_t(x) * 4];
      for (int k = 0; k < 4; ++k) p[k] = uint32_t((sum[k] + n / 2) / n);
      out[x] = Pack(p);
    }
  }
}

}  // namespace

void SamplePixels(const TPixelRows& B, bool Premultiplied, int32_t X, int32_t Y, int32_t SrcW, int32_t SrcH,
                  int32_t OutW, int32_t OutH, const TPixelChange* Change, uint8_t* Data, int Stride) {
  if (SrcW <= 0 || SrcH <= 0 || OutW <= 0 || OutH <= 0) return;
  const TPixelSource source(B, Premultiplied, Change);
  if (OutW == SrcW && OutH == SrcH)
    CopyPixels(source, X, Y, OutW, OutH, Data, Stride);
  else
    AveragePixels(source, X, Y, SrcW, SrcH, std::min(OutW, SrcW), std::min(OutH, SrcH), Data, Stride);
}

}  // namespace platform
