// Generic region decoding (arithmetic and MMR) and generic refinement decoding.
#include <algorithm>
#include <cstring>

#include "pdfbase/codecs/jbig2/JBIG2Bitmap.h"

namespace pdfbase::jbig2 {

// Context bit order of the generic templates, bit 0 first (x, y is the pixel being decoded; the
// adaptive pixels A1..A4 at their nominal places):
//   template 0: (x-1..x-4, y), A1 (x+3, y-1), (x+2..x-2, y-1), A2 (x-3, y-1), A3 (x+2, y-2), (x+1..x-1, y-2),
//               A4 (x-2, y-2)
//   template 1: (x-1..x-3, y), A1 (x+3, y-1), (x+2..x-2, y-1), (x+2..x-1, y-2)
//   template 2: (x-1, x-2, y), A1 (x+2, y-1), (x+1..x-2, y-1), (x+1..x-1, y-2)
//   template 3: (x-1..x-4, y), A1 (x+2, y-1), (x+1..x-3, y-1)
// so that in every row segment a higher bit lies further left and the whole context moves one pixel
// right by shifting left.
const uint32_t kGenericTypicalContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

// Refinement context bit order, bit 0 first; "r" pixels are of the reference around (x - dx, y - dy):
//   template 0: (x-1, y), (x+1, x, y-1), A1 (x-1, y-1), r(x+1..x-1, y+1), r(x+1..x-1, y), r(x+1, x, y-1),
//               A2 r(x-1, y-1)
//   template 1: (x-1, y), (x+1..x-1, y-1), r(x+1, x, y+1), r(x+1..x-1, y), r(x, y-1)
// Typical prediction codes its flag where only the reference pixel r(x, y) is set (template 0) or
// only r(x+1, y) (template 1).
const uint32_t kRefinementTypicalContext[2] = {0x0100, 0x0040};

namespace {

// Shape of a template's running context: the bits kept when moving one pixel right, and for the
// two rows above the bit position where the pixel Lookahead columns ahead comes in (no row when 0).
struct TGenericShape {
  uint32_t keep;
  int lookahead1, bit1;
  int lookahead2, bit2;
  int atBits[4];  // where the adaptive pixels go when they are not at their nominal places
  int atCount;
};

// Shapes with the adaptive pixels inside the row windows (nominal places) ...
constexpr TGenericShape kNominalShapes[4] = {
    {0xF7EE, 4, 4, 3, 11, {}, 0},
    {0x1DF6, 4, 3, 3, 9, {}, 0},
    {0x037A, 3, 2, 2, 7, {}, 0},
    {0x03EE, 3, 4, 0, 0, {}, 0},
};
// ... and with them read one by one.
constexpr TGenericShape kAdaptiveShapes[4] = {
    {0x63CE, 3, 5, 2, 12, {4, 10, 11, 15}, 4},
    {0x1DE6, 3, 4, 3, 9, {3}, 1},
    {0x0372, 2, 3, 2, 7, {2}, 1},
    {0x03CE, 2, 5, 0, 0, {4}, 1},
};

constexpr int8_t kNominalAtX[4][4] = {{3, -3, 2, -2}, {3, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}};
constexpr int8_t kNominalAtY[4][4] = {{-1, -1, -2, -2}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}};

inline uint32_t LoadPair(const uint8_t* Row, int32_t K, int32_t Stride) {
  if (!Row) return 0;
  return (uint32_t(Row[K]) << 8) | (K + 1 < Stride ? uint32_t(Row[K + 1]) : 0u);
}

inline int RowPixel(const uint8_t* Row, int64_t X, int64_t Width) {
  if (!Row || X < 0 || X >= Width) return 0;
  return (Row[X >> 3] >> (7 - (X & 7))) & 1;
}

template <int Tmpl, bool Nominal, bool UseSkip>
void DecodeGenericArithmetic(TJBIG2Bitmap& Bitmap, TArithmeticDecoder& Decoder, const TGenericParams& Params) {
  constexpr TGenericShape S = Nominal ? kNominalShapes[Tmpl] : kAdaptiveShapes[Tmpl];
  const int32_t width = Bitmap.width;
  const int32_t height = Bitmap.height;
  const int32_t stride = Bitmap.bytesPerRow;
  uint8_t* stats = Decoder.genericStats.states.data();
  const TJBIG2Bitmap* skip = Params.skip;
  TMQRegisters mq = Decoder.regs;
  int ltp = 0;
  for (int32_t y = 0; y < height; ++y) {
    if (TArithmeticDecoder::Exhausted(mq)) break;
    uint8_t* row = Bitmap.Row(y);
    if (Params.tpgdon) {
      ltp ^= mq.DecodeBit(stats, kGenericTypicalContext[Tmpl]);
      if (ltp) {
        if (y > 0) std::memcpy(row, row - stride, size_t(stride));
        continue;
      }
    }
    const uint8_t* r1 = y >= 1 ? row - stride : nullptr;
    const uint8_t* r2 = (S.lookahead2 && y >= 2) ? row - 2 * size_t(stride) : nullptr;
    const uint8_t* atRows[4] = {};
    if constexpr (!Nominal) {
      for (int i = 0; i < S.atCount; ++i) {
        const int64_t ay = int64_t(y) + Params.atY[i];
        atRows[i] = (ay >= 0 && ay < height) ? Bitmap.Row(int32_t(ay)) : nullptr;
      }
    }
    // Context at x = 0: only the pixels at and right of column 0 of the rows above are set.
    uint32_t ctx = 0;
    for (int p = 0; p < S.lookahead1; ++p) ctx |= uint32_t(RowPixel(r1, p, width)) << (S.bit1 + S.lookahead1 - 1 - p);
    for (int p = 0; p < S.lookahead2; ++p) ctx |= uint32_t(RowPixel(r2, p, width)) << (S.bit2 + S.lookahead2 - 1 - p);
    const uint8_t* skipRow = UseSkip ? skip->Row(y) : nullptr;
    for (int32_t k = 0; k < stride; ++k) {
      const uint32_t w1 = LoadPair(r1, k, stride);
      const uint32_t w2 = S.lookahead2 ? LoadPair(r2, k, stride) : 0u;
      const int n = std::min(8, width - 8 * k);
      uint32_t out = 0;
      for (int i = 0; i < n; ++i) {
        const int64_t x = int64_t(8) * k + i;
        uint32_t cx = ctx;
        if constexpr (!Nominal) {
          for (int a = 0; a < S.atCount; ++a)
            cx |= uint32_t(RowPixel(atRows[a], x + Params.atX[a], width)) << S.atBits[a];
        }
        int d;
        if (UseSkip && ((skipRow[k] >> (7 - i)) & 1)) {
          d = 0;
        } else {
          d = mq.DecodeBit(stats, cx);
        }
        if constexpr (Nominal) {
          out |= uint32_t(d) << (7 - i);
        } else {
          // An adaptive pixel may lie on this row, left of x: keep the row current.
          row[k] = uint8_t(row[k] | (d << (7 - i)));
        }
        ctx = ((ctx << 1) & S.keep) | (((w1 >> (15 - i - S.lookahead1)) & 1) << S.bit1) | uint32_t(d);
        if constexpr (S.lookahead2 != 0) ctx |= ((w2 >> (15 - i - S.lookahead2)) & 1) << S.bit2;
      }
      if constexpr (Nominal) row[k] = uint8_t(out);
    }
  }
  Decoder.regs = mq;
}

template <int Tmpl>
void DecodeGenericTemplate(TJBIG2Bitmap& Bitmap, TArithmeticDecoder& Decoder, const TGenericParams& Params) {
  const int atCount = Tmpl == 0 ? 4 : 1;
  bool nominal = true;
  for (int i = 0; i < atCount; ++i) {
    nominal = nominal && Params.atX[i] == kNominalAtX[Tmpl][i] && Params.atY[i] == kNominalAtY[Tmpl][i];
  }
  const bool useSkip =
      Params.useSkip && Params.skip && Params.skip->width >= Bitmap.width && Params.skip->height >= Bitmap.height;
  if (nominal) {
    if (useSkip) {
      DecodeGenericArithmetic<Tmpl, true, true>(Bitmap, Decoder, Params);
    } else {
      DecodeGenericArithmetic<Tmpl, true, false>(Bitmap, Decoder, Params);
    }
  } else if (useSkip) {
    DecodeGenericArithmetic<Tmpl, false, true>(Bitmap, Decoder, Params);
  } else {
    DecodeGenericArithmetic<Tmpl, false, false>(Bitmap, Decoder, Params);
  }
}

// Sets pixels [X0, X1) of a row.
void SetSpan(uint8_t* Row, int64_t X0, int64_t X1) {
  if (X1 <= X0) return;
  const int64_t b0 = X0 >> 3, b1 = (X1 - 1) >> 3;
  const uint8_t m0 = uint8_t(0xFF >> (X0 & 7));
  const uint8_t m1 = uint8_t(0xFF << (7 - ((X1 - 1) & 7)));
  if (b0 == b1) {
    Row[b0] = uint8_t(Row[b0] | (m0 & m1));
    return;
  }
  Row[b0] = uint8_t(Row[b0] | m0);
  if (b1 > b0 + 1) std::memset(Row + b0 + 1, 0xFF, size_t(b1 - b0 - 1));
  Row[b1] = uint8_t(Row[b1] | m1);
}

void DecodeGenericMMR(TJBIG2Bitmap& Bitmap, TMMRDecoder& Mmr, TStreamReader& Reader, int64_t DataLength) {
  const size_t start = Reader.bytePosition;
  Mmr.Reset(Reader.data, Reader.size, start);
  const int32_t width = Bitmap.width;
  // Changing elements: the reference line's (the previous row's), closed by copies of the width, and
  // the current row's. Damaged data that records more than a row can hold ends the bitmap.
  const size_t capacity = size_t(width) + 4;
  std::vector<int32_t> reference(capacity + 4, width), current(capacity + 4, width);
  size_t referenceCount = 0;
  bool stop = false;
  for (int32_t y = 0; y < Bitmap.height && !stop; ++y) {
    if (Mmr.Exhausted()) break;
    uint8_t* row = Bitmap.Row(y);
    size_t count = 0;
    int64_t a0 = -1;
    int color = 0;
    size_t j = 0;
    while (a0 < width) {
      while (j > 0 && reference[j - 1] > a0) --j;
      while (reference[j] <= a0) ++j;
      if ((j & 1) != size_t(color)) ++j;
      const int64_t b1 = reference[j];
      const int64_t b2 = reference[j + 1];
      const int64_t start0 = std::max<int64_t>(a0, 0);
      int offset = 0;
      const TMMRMode mode = Mmr.GetMode(offset);
      if (mode == MMRInvalid) {
        // End of block, or damage: the rest of the bitmap stays white.
        stop = true;
        break;
      }
      if (mode == MMRPass) {
        if (color) SetSpan(row, start0, b2);
        a0 = b2;
        continue;
      }
      if (count + 2 > capacity) {
        stop = true;
        break;
      }
      if (mode == MMRHorizontal) {
        const int64_t r1 = color ? Mmr.GetBlackRun() : Mmr.GetWhiteRun();
        const int64_t r2 = color ? Mmr.GetWhiteRun() : Mmr.GetBlackRun();
        const int64_t a1 = std::min<int64_t>(start0 + r1, width);
        const int64_t a2 = std::min<int64_t>(a1 + r2, width);
        if (color) {
          SetSpan(row, start0, a1);
        } else {
          SetSpan(row, a1, a2);
        }
        current[count++] = int32_t(a1);
        current[count++] = int32_t(a2);
        a0 = a2;
      } else {
        const int64_t a1 = std::clamp<int64_t>(b1 + offset, start0, width);
        if (color) SetSpan(row, start0, a1);
        current[count++] = int32_t(a1);
        a0 = a1;
        color ^= 1;
      }
    }
    std::fill(current.begin() + ptrdiff_t(count), current.end(), width);
    std::swap(reference, current);
    referenceCount = count;
  }
  (void)referenceCount;
  if (DataLength >= 0) {
    Reader.Seek(start + size_t(std::min<int64_t>(DataLength, int64_t(Reader.size - start))));
  } else {
    if (Mmr.Peek24() == 0x001001) Mmr.Skip(24);
    Reader.Seek(Mmr.EndPosition());
  }
}

}  // namespace

void DecodeGeneric(TJBIG2Bitmap& Bitmap, TJBIG2Coders& Coders, TStreamReader& Reader, const TGenericParams& Params) {
  if (Params.mmr) {
    DecodeGenericMMR(Bitmap, Coders.mmr, Reader, Params.mmrDataLength);
    return;
  }
  switch (Params.tmpl) {
    case 0:
      DecodeGenericTemplate<0>(Bitmap, Coders.arithmetic, Params);
      break;
    case 1:
      DecodeGenericTemplate<1>(Bitmap, Coders.arithmetic, Params);
      break;
    case 2:
      DecodeGenericTemplate<2>(Bitmap, Coders.arithmetic, Params);
      break;
    default:
      DecodeGenericTemplate<3>(Bitmap, Coders.arithmetic, Params);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Refinement

namespace {

// Pixels of one row of a bitmap read in turn, 0 outside it.
struct TBitmapPointer {
  const uint8_t* row;
  int64_t width;

  TBitmapPointer(const TJBIG2Bitmap& B, int64_t Y)
      : row(Y >= 0 && Y < B.height ? B.Row(int32_t(Y)) : nullptr), width(B.width) {}
  int At(int64_t X) const { return RowPixel(row, X, width); }
};

template <int Tmpl, bool Nominal>
void DecodeRefinementRows(TJBIG2Bitmap& Bitmap, TArithmeticDecoder& Decoder, const TRefinementParams& P) {
  const TJBIG2Bitmap& ref = *P.reference;
  uint8_t* stats = Decoder.refinementStats.states.data();
  TMQRegisters mq = Decoder.regs;
  int ltp = 0;
  for (int32_t y = 0; y < Bitmap.height; ++y) {
    if (TArithmeticDecoder::Exhausted(mq)) break;
    if (P.tpgron) ltp ^= mq.DecodeBit(stats, kRefinementTypicalContext[Tmpl]);
    const int64_t yr = int64_t(y) - P.dy;
    const TBitmapPointer above(Bitmap, int64_t(y) - 1);
    const TBitmapPointer refAbove(ref, yr - 1), refRow(ref, yr), refBelow(ref, yr + 1);
    TBitmapPointer at1(Bitmap, 0), at2(ref, 0);
    if constexpr (!Nominal) {
      at1 = TBitmapPointer(Bitmap, int64_t(y) + P.atY[0]);
      at2 = TBitmapPointer(ref, yr + P.atY[1]);
    }
    uint8_t* row = Bitmap.Row(y);
    // Windows of three pixels (x-1, x, x+1), x-1 in bit 2.
    const int64_t xr0 = -P.dx;
    uint32_t cur1 = uint32_t(above.At(0) << 1 | above.At(1));
    uint32_t rm1 = uint32_t(refAbove.At(xr0 - 1) << 2 | refAbove.At(xr0) << 1 | refAbove.At(xr0 + 1));
    uint32_t r0 = uint32_t(refRow.At(xr0 - 1) << 2 | refRow.At(xr0) << 1 | refRow.At(xr0 + 1));
    uint32_t rp1 = uint32_t(refBelow.At(xr0 - 1) << 2 | refBelow.At(xr0) << 1 | refBelow.At(xr0 + 1));
    uint32_t left = 0;
    for (int32_t x = 0; x < Bitmap.width; ++x) {
      const int64_t xr = int64_t(x) - P.dx;
      uint32_t cx;
      if constexpr (Tmpl == 0) {
        if constexpr (Nominal) {
          cx = left | cur1 << 1 | rp1 << 4 | r0 << 7 | rm1 << 10;
        } else {
          cx = left | (cur1 & 3) << 1 | uint32_t(at1.At(x + P.atX[0])) << 3 | rp1 << 4 | r0 << 7 | (rm1 & 3) << 10 |
               uint32_t(at2.At(xr + P.atX[1])) << 12;
        }
      } else {
        cx = left | cur1 << 1 | (rp1 & 3) << 4 | r0 << 6 | ((rm1 >> 1) & 1) << 9;
      }
      int d;
      if (ltp && (rm1 | r0 | rp1) == 0) {
        d = 0;
      } else if (ltp && (rm1 & r0 & rp1) == 7) {
        d = 1;
      } else {
        d = mq.DecodeBit(stats, cx);
      }
      if (d) row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7)));
      left = uint32_t(d);
      cur1 = ((cur1 << 1) & 7) | uint32_t(above.At(x + 2));
      rm1 = ((rm1 << 1) & 7) | uint32_t(refAbove.At(xr + 2));
      r0 = ((r0 << 1) & 7) | uint32_t(refRow.At(xr + 2));
      rp1 = ((rp1 << 1) & 7) | uint32_t(refBelow.At(xr + 2));
    }
  }
  Decoder.regs = mq;
}

}  // namespace

void DecodeRefinement(TJBIG2Bitmap& Bitmap, TJBIG2Coders& Coders, const TRefinementParams& Params) {
  if (!Params.reference) return;
  if (Params.tmpl == 0) {
    const bool nominal = Params.atX[0] == -1 && Params.atY[0] == -1 && Params.atX[1] == -1 && Params.atY[1] == -1;
    if (nominal) {
      DecodeRefinementRows<0, true>(Bitmap, Coders.arithmetic, Params);
    } else {
      DecodeRefinementRows<0, false>(Bitmap, Coders.arithmetic, Params);
    }
  } else {
    DecodeRefinementRows<1, true>(Bitmap, Coders.arithmetic, Params);
  }
}

}  // namespace pdfbase::jbig2
