/*
 * Recognises encoded pictures by their first two bytes, decodes them into bitmaps, and works out
 * the size and place at which a picture is drawn. DecodeImageData relies on ImageDataKind to
 * rewind the stream before a decoder reads it. The sizing functions keep no state and can be
 * called in any order. AveragedDown makes the smaller bitmap in one pass over the source rows.
 */
#include "engine/render/devices/backends/ImageData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/codecs/JPEG.h"
#include "platform/graphics/PNGCodec.h"

namespace engine {

TImageDataKind ImageDataKind(platform::TStream& Data) {
  uint8_t sig[2] = {0, 0};
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  const int32_t n = Data.Read(sig, 2);
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  if (n < 2) return TImageDataKind::Other;
  if (sig[0] == 'B' && sig[1] == 'M') return TImageDataKind::BMP;
  if (sig[0] == 0xFF && sig[1] == 0xD8) return TImageDataKind::JPEG;
  if (sig[0] == 0x89 && sig[1] == 'P') return TImageDataKind::PNG;
  return TImageDataKind::Other;
}

void ReadBMPOrJPEG(platform::TStream& Data, TImageDataKind Kind, platform::TBitmap& Bitmap) {
  if (Kind == TImageDataKind::BMP) {
    Bitmap.LoadFromStream(Data);
  } else {
    TPDFJPEGImage jpeg;
    jpeg.LoadFromStream(Data);
    jpeg.AssignTo(Bitmap);
  }
}

std::unique_ptr<platform::TBitmap> DecodeImageData(platform::TStream& Data, bool KeepAlpha) {
  const TImageDataKind kind = ImageDataKind(Data);
  if (kind == TImageDataKind::Other) return nullptr;
  auto bitmap = std::make_unique<platform::TBitmap>();
  try {
    if (kind != TImageDataKind::PNG) {
      ReadBMPOrJPEG(Data, kind, *bitmap);
    } else {
      std::string bytes(size_t(Data.Size()), '\0');
      Data.ReadBuffer(bytes.data(), int32_t(bytes.size()));
      platform::TPNGInfo info;
      if (platform::ReadPNG(bytes, platform::GraphicLimits().MaxPixels, *bitmap, info) != platform::TPNGResult::Ok ||
          (info.Alpha && !KeepAlpha))
        bitmap.reset();
      else if (!info.Alpha)
        bitmap->SetPixelFormat(platform::TPixelFormat::pf24bit);
    }
  } catch (const platform::EInvalidGraphic&) {
    bitmap.reset();
  }
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  return bitmap;
}

// For a side of 100 pixels, 40.2 drawn gives 41, 250 gives 100 and 0 gives 1.
int32_t DrawnPixels(int32_t Own, double Drawn) {
  if (!(Drawn < double(Own))) return Own;  // enlarged, or not a number
  return std::max(1, int32_t(std::ceil(Drawn)));
}

namespace {

// Corners 0, 1 and 2 are top-left, top-right and bottom-left. Upright means the top edge is level
// and the left edge vertical; turned means the reverse. A slanted picture fails both tests and is
// left alone.
template <typename T>
void FitCorners(T (&X)[3], T (&Y)[3]) {
  constexpr T kSlack = T(1e-3), kFar = T(1e7);
  const bool upright = std::fabs(Y[1] - Y[0]) < kSlack && std::fabs(X[2] - X[0]) < kSlack;
  const bool turned = std::fabs(X[1] - X[0]) < kSlack && std::fabs(Y[2] - Y[0]) < kSlack;
  if (!upright && !turned) return;
  const T x0 = *std::min_element(X, X + 3), x1 = *std::max_element(X, X + 3);
  const T y0 = *std::min_element(Y, Y + 3), y1 = *std::max_element(Y, Y + 3);
  // A float holds whole numbers exactly only up to 16777216, so far larger coordinates could not
  // be moved by single pixels. Infinite extents are left alone here too.
  if (!(std::fabs(x0) < kFar && std::fabs(x1) < kFar && std::fabs(y0) < kFar && std::fabs(y1) < kFar)) return;
  // Edges within the slack of a pixel boundary stay on it.
  const T left = std::floor(x0 + kSlack), top = std::floor(y0 + kSlack);
  // The slack works inward: a right edge at 20.0004 stays at 20, while one at 20.3 goes to 21. The
  // lower bound keeps the two edges a pixel apart when both round to the same boundary.
  const T right = std::max(std::ceil(x1 - kSlack), left + 1), bottom = std::max(std::ceil(y1 - kSlack), top + 1);
  for (int i = 0; i < 3; ++i) {
    // Each corner goes to the side it is nearer, which preserves mirroring: X of 10.4, 20.3, 10.4
    // becomes 10, 21, 10, and 20.3, 10.4, 20.3 becomes 21, 10, 21.
    X[i] = X[i] - x0 < x1 - X[i] ? left : right;
    Y[i] = Y[i] - y0 < y1 - Y[i] ? top : bottom;
  }
}

}  // namespace

void FitToPixels(float (&X)[3], float (&Y)[3]) { FitCorners(X, Y); }
void FitToPixels(double (&X)[3], double (&Y)[3]) { FitCorners(X, Y); }

// For 100 x 100 pixels, 150 x 150 is blended and so is 90 x 500, but 150 x 250 is not, because one
// axis has reached twice its size.
bool BlendsPicture(double Across, double Down, double W, double H) {
  return Across < W || Down < H || (Across < 2.0 * W && Down < 2.0 * H);
}

std::unique_ptr<platform::TBitmap> AveragedDown(const platform::TBitmap& Bitmap, int32_t W, int32_t H) {
  const int32_t sw = Bitmap.Width(), sh = Bitmap.Height();
  const size_t bytes = Bitmap.PixelFormat() == platform::TPixelFormat::pf32bit ? 4 : 3;
  // The inner maximum keeps the upper bound at 1 or more for an empty source, as std::clamp needs
  // bounds in order.
  W = std::clamp(W, 1, std::max(sw, 1));
  H = std::clamp(H, 1, std::max(sh, 1));
  auto out = std::make_unique<platform::TBitmap>();
  out->Recreate(W, H, bytes == 4 ? platform::TPixelFormat::pf32bit : platform::TPixelFormat::pf24bit, 0);
  if (sw <= 0 || sh <= 0) return out;
  // Source column x falls on column x * W / sw; rows alike, a run of them per row made.
  std::vector<int32_t> column(static_cast<size_t>(sw));
  // With 5 source columns and 2 made, the columns map to 0, 0, 0, 1, 1. The product is taken in 64
  // bits because two large widths can overflow 32.
  for (int32_t x = 0; x < sw; ++x) column[size_t(x)] = int32_t(int64_t(x) * W / sw);
  std::vector<uint64_t> sums(size_t(W) * 4), counts(static_cast<size_t>(W));
  // Runs on across the output rows, so each source row is summed once. With 5 rows made into 2,
  // the ends are 2 and 5: rows 0 and 1, then rows 2 to 4.
  int32_t sy = 0;
  for (int32_t y = 0; y < H; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(counts.begin(), counts.end(), 0);
    // Colours weighted by alpha where there is one, else by 1 (the fourth sum then counts pixels).
    const auto sumRows = [&](auto Bytes, int32_t End) {
      for (; sy < End; ++sy) {
        const uint8_t* from = Bitmap.ScanLine(sy);
        for (int32_t x = 0; x < sw; ++x, from += Bytes) {
          const size_t at = size_t(column[size_t(x)]);
          const uint64_t weight = Bytes == 4 ? from[3] : 1;
          uint64_t* sum = &sums[at * 4];
          sum[0] += from[0] * weight, sum[1] += from[1] * weight, sum[2] += from[2] * weight, sum[3] += weight;
          ++counts[at];
        }
      }
    };
    const int32_t end = int32_t(int64_t(y + 1) * sh / H);
    if (bytes == 4)
      sumRows(std::integral_constant<size_t, 4>(), end);
    else
      sumRows(std::integral_constant<size_t, 3>(), end);
    uint8_t* to = out->ScanLine(y);
    for (size_t x = 0; x < size_t(W); ++x, to += bytes) {
      const uint64_t* sum = &sums[x * 4];
      // Adding half the divisor rounds to nearest. An opaque pixel of value 100 averaged with a
      // fully transparent one gives (25500 + 127) / 255 = 100, so the hidden colour does not
      // darken it, and the alpha becomes (255 + 1) / 2 = 128. A zero weight means every
      // contributing pixel was transparent, and the colour is set to 0 rather than divided.
      for (size_t k = 0; k < 3; ++k) to[k] = sum[3] == 0 ? 0 : uint8_t((sum[k] + sum[3] / 2) / sum[3]);
      if (bytes == 4) to[3] = uint8_t((sum[3] + counts[x] / 2) / std::max<uint64_t>(counts[x], 1));
    }
  }
  return out;
}

}  // namespace engine
