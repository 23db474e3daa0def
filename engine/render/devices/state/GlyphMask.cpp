/*
 * Gathers glyph masks into one coverage buffer and records glyph outlines with the box of their
 * points. TPDFGlyphRun adds masks into a buffer that grows up to a pixel bound, and hands memory
 * back and forth between run_ and spare_ so that later runs can reuse it. TPDFOutlineRecorder
 * stores path calls in a shape and keeps the current point, which quadratic segments need as their
 * start.
 */
#include "engine/render/devices/state/GlyphMask.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

namespace {

// To[i] += From[i] for Count bytes, at most 255. A glyph's row is a few to a few dozen pixels, so
// the bytes go 16, 8 and 4 at a time before the last few go one by one.
void AddSaturated(uint8_t* To, const uint8_t* From, int32_t Count) {
  int32_t c = 0;
#if defined(__SSE2__)
  for (; c + 16 <= Count; c += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(To + c),
                     _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(To + c)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + c))));
  // Fewer than 16 bytes remain here, so the 8 and 4 byte steps run at most once each: 31 bytes go
  // as 16, 8, 4 and three single ones.
  if (c + 8 <= Count) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(To + c),
                     _mm_adds_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(To + c)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(From + c))));
    c += 8;
  }
  if (c + 4 <= Count) {
    int32_t to = 0, from = 0;
    std::memcpy(&to, To + c, 4);
    std::memcpy(&from, From + c, 4);
    to = _mm_cvtsi128_si32(_mm_adds_epu8(_mm_cvtsi32_si128(to), _mm_cvtsi32_si128(from)));
    std::memcpy(To + c, &to, 4);
    c += 4;
  }
#endif
  for (; c < Count; ++c) {
    const uint32_t v = uint32_t(To[c]) + From[c];
    To[c] = uint8_t(v > 255 ? 255 : v);
  }
}

}  // namespace

// Resetting Count keeps the elements' storage for the next path. The box holds its old numbers
// until the first point replaces them, so they mean nothing while HasPoints is false.
void TPDFOutlineRecorder::NewPath() {
  Shape.Count = 0;
  HasPoints = false;
}

void TPDFOutlineRecorder::Extend(double X, double Y) {
  if (!HasPoints) {
    MinX = MaxX = X;
    MinY = MaxY = Y;
    HasPoints = true;
    return;
  }
  MinX = std::min(MinX, X), MaxX = std::max(MaxX, X);
  MinY = std::min(MinY, Y), MaxY = std::max(MaxY, Y);
}

void TPDFOutlineRecorder::MoveTo(double X, double Y) {
  Shape.AddMoveTo(X, Y);
  Extend(X, Y);
  x_ = X, y_ = Y;
}

void TPDFOutlineRecorder::LineTo(double X, double Y) {
  Shape.AddLineTo(X, Y);
  Extend(X, Y);
  x_ = X, y_ = Y;
}

void TPDFOutlineRecorder::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  Shape.AddCurveTo(X1, Y1, X2, Y2, X3, Y3);
  // A Bézier curve lies within the hull of its four points, so the box holds the whole curve but
  // can be larger than it.
  Extend(X1, Y1), Extend(X2, Y2), Extend(X3, Y3);
  x_ = X3, y_ = Y3;
}

void TPDFOutlineRecorder::QuadCurveTo(double X1, double Y1, double X2, double Y2) {
  // The same cubic the drawing device makes of it.
  const long double x0 = x_, y0 = y_;
  // From (0, 0) with control point (3, 3) and end (6, 0), the cubic's control points become (2, 2)
  // and (4, 2).
  const long double c1x = x0 + (2.0L / 3.0L) * (X1 - x0), c1y = y0 + (2.0L / 3.0L) * (Y1 - y0);
  const long double c2x = X1 + (1.0L / 3.0L) * (X2 - X1), c2y = Y1 + (1.0L / 3.0L) * (Y2 - Y1);
  CurveTo(double(c1x), double(c1y), double(c2x), double(c2y), X2, Y2);
}

void TPDFOutlineRecorder::ClosePath() { Shape.AddClosePath(); }

void TPDFOutlineRecorder::Translate(double Dx, double Dy) {
  for (int32_t i = 0; i < Shape.Count; ++i) {
    TPDFShapeElement& e = Shape.Elements[size_t(i)];
    e.X1 += Dx, e.Y1 += Dy, e.X2 += Dx, e.Y2 += Dy, e.X3 += Dx, e.Y3 += Dy;
  }
  MinX += Dx, MaxX += Dx, MinY += Dy, MaxY += Dy;
}

bool TPDFGlyphRun::Add(const TPDFGlyphMask& Mask, int32_t X, int32_t Y) {
  if (Mask.Empty()) return true;
  const int64_t right = int64_t(X) + Mask.Width, bottom = int64_t(Y) + Mask.Height;
  const bool empty = run_.Empty();
  if (empty || X < run_.Left || Y < run_.Top || right > int64_t(run_.Left) + capacity_ ||
      bottom > int64_t(run_.Top) + run_.Height) {
    // Grow to hold both, with room to the right for the glyphs that follow on a line.
    const int64_t left = empty ? X : std::min<int64_t>(X, run_.Left);
    const int64_t top = empty ? Y : std::min<int64_t>(Y, run_.Top);
    const int64_t used = (empty ? right : std::max<int64_t>(right, int64_t(run_.Left) + run_.Width)) - left;
    const int64_t height = (empty ? bottom : std::max<int64_t>(bottom, int64_t(run_.Top) + run_.Height)) - top;
    // Tested before run_ or spare_ is touched, so a refusal leaves the run as it was. A mask that
    // exceeds the bound by itself is refused by an empty run too.
    if (used * height > maxPixels_) return false;
    // A first glyph 10 pixels wide gets 10 + 5 + 16 = 31 pixels a row if the bound allows it, and
    // a stride of 32.
    const int64_t capacity = std::max(used, std::min(used + used / 2 + 16, maxPixels_ / height));
    TPDFGlyphMask grown;
    grown.Left = int32_t(left), grown.Top = int32_t(top);
    // Only what is added on the left counts here; the right edge follows once the buffer is in
    // place.
    grown.Width = run_.Width + (empty ? 0 : run_.Left - grown.Left);
    grown.Height = int32_t(height);
    grown.Stride = int32_t((capacity + 3) & ~int64_t(3));
    grown.Bits = std::move(spare_);
    // The reused memory may hold an earlier run's coverage, and glyphs are added to these bytes,
    // so they must start at zero.
    grown.Bits.assign(size_t(grown.Stride) * size_t(grown.Height), 0);
    for (int32_t r = 0; !empty && r < run_.Height; ++r)
      std::memcpy(
          grown.Bits.data() + size_t(r + run_.Top - grown.Top) * size_t(grown.Stride) + size_t(run_.Left - grown.Left),
          run_.Bits.data() + size_t(r) * size_t(run_.Stride), size_t(run_.Width));
    capacity_ = int32_t(capacity);
    // The old buffer has to move out before run_ is overwritten, or there is nothing to reuse.
    spare_ = std::move(run_.Bits);
    run_ = std::move(grown);
  }
  run_.Width = std::max(run_.Width, int32_t(right - run_.Left));
  for (int32_t r = 0; r < Mask.Height; ++r) {
    uint8_t* to = run_.Bits.data() + size_t(Y - run_.Top + r) * size_t(run_.Stride) + size_t(X - run_.Left);
    AddSaturated(to, Mask.Bits.data() + size_t(r) * size_t(Mask.Stride), Mask.Width);
  }
  return true;
}

void TPDFGlyphRun::Clear() {
  std::vector<uint8_t> bits = std::move(run_.Bits);
  run_ = TPDFGlyphMask{};
  // Keeps the larger of the two buffers; its contents do not matter, since Add zeroes what it
  // takes.
  if (bits.capacity() > spare_.capacity()) spare_ = std::move(bits);
  capacity_ = 0;
}

}  // namespace engine
