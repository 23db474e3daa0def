/*
 * Holds the packed bitmaps of the decoder and combines them a byte at a time. The factory checks
 * each size and keeps a shared count of live pixels: a bitmap's constructor adds to it, Grow adds
 * its new rows and the destructor gives the whole amount back, so the factory must outlive its
 * bitmaps. Combine and Slice both end in CombinePart, which clips once and then runs row loops
 * built for one operator. Every writer keeps the padding bits of a row at 0.
 */
#include "pdfbase/codecs/jbig2/JBIG2Bitmap.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "pdfbase/CheckedMath.h"

namespace pdfbase::jbig2 {

// ---------------------------------------------------------------------------------------------
// Factory

TJBIG2BitmapFactory::TJBIG2BitmapFactory(const TJBIG2Limits& Limits)
    : maxImagePixels(Limits.MaxImagePixels), maxLivePixels(4 * Limits.MaxImagePixels) {}

// The width stops 8 short of INT32_MAX so that Width + 7 in the constructor cannot overflow.
// Counting an empty side as one makes 0 x 300,000,000 fail under the default limit of 268,435,456
// pixels.
bool TJBIG2BitmapFactory::Fits(int64_t Width, int64_t Height) const {
  if (Width < 0 || Height < 0 || Width > INT32_MAX - 8 || Height > INT32_MAX) return false;
  // An empty side still has its rows or columns walked: it counts as one.
  const std::optional<int64_t> pixels = CheckedMul<int64_t>(std::max<int64_t>(Width, 1), std::max<int64_t>(Height, 1));
  if (!pixels || *pixels > maxImagePixels) return false;
  return livePixels + Width * Height + kBitmapOverhead <= maxLivePixels;
}

std::unique_ptr<TJBIG2Bitmap> TJBIG2BitmapFactory::Create(int64_t Width, int64_t Height) {
  if (!Fits(Width, Height)) throw TJBIG2Abort{};
  return std::make_unique<TJBIG2Bitmap>(int32_t(Width), int32_t(Height), this);
}

void TJBIG2BitmapFactory::Reserve(int64_t Pixels) {
  if (Pixels < 0 || livePixels + Pixels > maxLivePixels) throw TJBIG2Abort{};
  livePixels += Pixels;
}

// ---------------------------------------------------------------------------------------------
// Bitmap

TJBIG2Bitmap::TJBIG2Bitmap(int32_t Width, int32_t Height, TJBIG2BitmapFactory* Factory)
    : width(Width), height(Height), bytesPerRow((Width + 7) / 8), factory(Factory) {
  // No limit is checked here, as Create has done so. This sum must match the ones in Fits and the
  // destructor, or the live count drifts.
  if (factory) factory->livePixels += int64_t(Width) * Height + TJBIG2BitmapFactory::kBitmapOverhead;
  data.assign(size_t(bytesPerRow) * size_t(height), 0);
}

TJBIG2Bitmap::~TJBIG2Bitmap() {
  if (factory) factory->Release(int64_t(width) * height + TJBIG2BitmapFactory::kBitmapOverhead);
}

void TJBIG2Bitmap::SetPixel(int64_t X, int64_t Y, int Value) {
  if (X < 0 || Y < 0 || X >= width || Y >= height) return;
  uint8_t& b = data[size_t(Y) * size_t(bytesPerRow) + size_t(X >> 3)];
  // Pixel 10 is bit 0x80 >> 2 = 0x20 of byte 1.
  const uint8_t bit = uint8_t(0x80 >> (X & 7));
  b = Value ? uint8_t(b | bit) : uint8_t(b & ~bit);
}

void TJBIG2Bitmap::ClearPadding(int32_t FromRow) {
  // A width that is a multiple of 8 has no padding, and the mask below would come out as 0 and
  // wipe the last eight pixels of each row.
  if ((width & 7) == 0 || bytesPerRow == 0) return;
  // Width 10 leaves two pixels in the last byte: 0xFF << 6, cut to a byte, is 0xC0.
  const uint8_t keep = uint8_t(0xFF << (8 - (width & 7)));
  for (int32_t y = FromRow; y < height; ++y) Row(y)[bytesPerRow - 1] &= keep;
}

void TJBIG2Bitmap::Fill(int Value) {
  std::fill(data.begin(), data.end(), Value ? uint8_t(0xFF) : uint8_t(0));
  if (Value) ClearPadding(0);
}

std::unique_ptr<TJBIG2Bitmap> TJBIG2Bitmap::Slice(int32_t X, int32_t Y, int32_t Width, int32_t Height) const {
  auto result = factory ? factory->Create(Width, Height) : std::make_unique<TJBIG2Bitmap>(Width, Height, nullptr);
  CombinePart(*result, *this, X, Y, Width, Height, 0, 0, OpReplace);
  return result;
}

void TJBIG2Bitmap::Grow(int32_t NewHeight, int Value) {
  if (NewHeight <= height) return;
  const int64_t added = int64_t(width) * (NewHeight - height);
  if (factory) {
    // The full new size is held to the limit for one image, while only the added rows are charged:
    // 100 pixels wide, from 50 to 80 rows, reserves 3000. Both checks come before the resize, so
    // an abort leaves the bitmap unchanged.
    const std::optional<int64_t> pixels = CheckedMul<int64_t>(std::max(width, 1), NewHeight);
    if (!pixels || *pixels > factory->maxImagePixels) throw TJBIG2Abort{};
    factory->Reserve(added);
  }
  const int32_t oldHeight = height;
  data.resize(size_t(bytesPerRow) * size_t(NewHeight), Value ? uint8_t(0xFF) : uint8_t(0));
  height = NewHeight;
  // Runs after height is updated, because ClearPadding goes down to the current height.
  if (Value) ClearPadding(oldHeight);
}

void TJBIG2Bitmap::CopyRow(int32_t From, int32_t To) {
  if (From < 0 || To < 0 || From >= height || To >= height || From == To) return;
  std::memcpy(Row(To), Row(From), size_t(bytesPerRow));
}

namespace {

template <int Op>
inline void Apply(uint8_t& t, uint8_t v, uint8_t mask) {
  if constexpr (Op == OpOr) {
    t = uint8_t(t | (v & mask));
  } else if constexpr (Op == OpAnd) {
    // Bits outside the mask are set to 1 in the operand so that AND keeps them: t 0xF0, v 0x00 and
    // mask 0x3C give 0xF0 & 0xC3 = 0xC0.
    t = uint8_t(t & (v | ~mask));
  } else if constexpr (Op == OpXor) {
    t = uint8_t(t ^ (v & mask));
  } else if constexpr (Op == OpXnor) {
    t = uint8_t((t & ~mask) | (~(t ^ v) & mask));
  } else {
    t = uint8_t((t & ~mask) | (v & mask));
  }
}

// Combines N source pixels starting at bit SX of row S into row T starting at bit TX; both ranges lie
// inside their rows.
template <int Op>
void CombineRow(uint8_t* T, int64_t TX, const uint8_t* S, int64_t SStride, int64_t SX, int64_t N) {
  const int64_t first = TX >> 3;
  // N must be at least 1, which CombinePart ensures. With TX 5 and N 6 the bytes are 0 and 1, and
  // the edge masks 0x07 and 0xE0 cover three pixels each.
  const int64_t last = (TX + N - 1) >> 3;
  const int64_t shift = SX - TX;
  if ((shift & 7) == 0) {
    // Source and target bits line up: whole bytes.
    const int64_t sOffset = shift >> 3;
    for (int64_t tb = first; tb <= last; ++tb) {
      uint8_t mask = 0xFF;
      if (tb == first) mask = uint8_t(mask & (0xFF >> (TX & 7)));
      if (tb == last) mask = uint8_t(mask & (0xFF << (7 - ((TX + N - 1) & 7))));
      Apply<Op>(T[tb], S[tb + sOffset], mask);
    }
    return;
  }
  for (int64_t tb = first; tb <= last; ++tb) {
    const int64_t q = tb * 8 + shift;  // source bit under the first bit of this target byte
    const int64_t qb = q >> 3;
    const int r = int(q & 7);
    // The two source bytes under a target byte can lie outside the row at its edges. They count as
    // 0, and the masks drop those bits. With SX 3 and TX 5, q is -2 for the first byte, so qb is
    // -1, r is 6 and v is S[0] >> 2.
    const uint32_t hi = (qb >= 0 && qb < SStride) ? S[qb] : 0u;
    const uint32_t lo = (qb + 1 >= 0 && qb + 1 < SStride) ? S[qb + 1] : 0u;
    const uint8_t v = uint8_t(((hi << 8) | lo) >> (8 - r));
    uint8_t mask = 0xFF;
    if (tb == first) mask = uint8_t(mask & (0xFF >> (TX & 7)));
    if (tb == last) mask = uint8_t(mask & (0xFF << (7 - ((TX + N - 1) & 7))));
    Apply<Op>(T[tb], v, mask);
  }
}

template <int Op>
void CombineRows(TJBIG2Bitmap& Target, const TJBIG2Bitmap& Source, int64_t SX, int64_t SY, int64_t TX, int64_t TY,
                 int64_t W, int64_t H) {
  for (int64_t r = 0; r < H; ++r) {
    CombineRow<Op>(Target.Row(int32_t(TY + r)), TX, Source.Row(int32_t(SY + r)), Source.bytesPerRow, SX, W);
  }
}

}  // namespace

void TJBIG2Bitmap::Combine(TJBIG2Bitmap& Target, const TJBIG2Bitmap& Source, int64_t X, int64_t Y, int Operator) {
  CombinePart(Target, Source, 0, 0, Source.width, Source.height, X, Y, Operator);
}

void TJBIG2Bitmap::CombinePart(TJBIG2Bitmap& Target, const TJBIG2Bitmap& Source, int32_t SourceX, int32_t SourceY,
                               int32_t Width, int32_t Height, int64_t X, int64_t Y, int Operator) {
  // Clip the placed rectangle to the target.
  int64_t sx = SourceX, sy = SourceY, w = Width, h = Height;
  // Cutting off the left part moves the source start by the same amount: X -3 with width 10
  // becomes source column 3, width 7, X 0.
  if (X < 0) {
    sx -= X;
    w += X;
    X = 0;
  }
  if (Y < 0) {
    sy -= Y;
    h += Y;
    Y = 0;
  }
  w = std::min<int64_t>(w, int64_t(Target.width) - X);
  h = std::min<int64_t>(h, int64_t(Target.height) - Y);
  if (w <= 0 || h <= 0) return;
  using TRows = void (*)(TJBIG2Bitmap&, const TJBIG2Bitmap&, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t);
  // Indexed by operator number, so the order must follow TCombinationOperator. Picking the
  // function here keeps the choice of operator out of the pixel loops.
  static constexpr TRows kRows[5] = {CombineRows<OpOr>, CombineRows<OpAnd>, CombineRows<OpXor>, CombineRows<OpXnor>,
                                     CombineRows<OpReplace>};
  if (Operator >= 0 && Operator < 5) kRows[Operator](Target, Source, sx, sy, X, Y, w, h);
}

}  // namespace pdfbase::jbig2
