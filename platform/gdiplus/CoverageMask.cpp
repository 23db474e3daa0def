#include "platform/gdiplus/CoverageMask.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <new>
#include <vector>

namespace platform::gdiplus {

namespace {

// FreeType counts an outline's points in a short, and its cells in ints of 1/256 pixel: paths past
// these bounds go to the caller's other way (a glyph mask is a few hundred pixels and points).
constexpr size_t kMostPoints = 32000;
constexpr double kMostReach = 32768;

// The rasterizer's library, one a thread: FreeType wants a library used by one thread at a time,
// and starting one for every mask would cost more than the masks.
class TThreadLibrary {
 public:
  ~TThreadLibrary() {
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  FT_Library Get() {
    if (library_ == nullptr && FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    return library_;
  }

 private:
  FT_Library library_ = nullptr;
};

// The outline's arrays, kept by the thread between masks.
struct TOutlineRoom {
  std::vector<FT_Vector> Points;
  std::vector<char> Tags;
  std::vector<short> Contours;
};

}  // namespace

bool FillCoverage(const float* XY, const uint8_t* Types, size_t Count, bool EvenOdd, double Dx, double Dy, int Width,
                  int Height, uint8_t* Bits, int Stride) {
  if (Width <= 0 || Height <= 0 || Count > kMostPoints) return false;
  if (Count == 0) return true;
  thread_local TThreadLibrary library;
  thread_local TOutlineRoom room;
  const FT_Library ft = library.Get();
  if (ft == nullptr) return false;
  room.Points.resize(Count);
  room.Tags.resize(Count);
  room.Contours.clear();
  // FreeType's y runs up from the bitmap's last row; ours runs down from its first.
  const double top = double(Height) - Dy;
  // To the nearest 1/64 pixel, halves away from zero (the reach bounds the values well inside a long).
  const auto fixed = [](double V) { return FT_Pos(V * 64 + (V < 0 ? -0.5 : 0.5)); };
  constexpr uint8_t kStart = 0, kBezier = 3, kKind = 0x07;
  // Points still to come of the Bezier being read: they are its control points, then its end.
  int32_t curve = 0;
  for (size_t i = 0; i < Count; ++i) {
    const float fx = XY[2 * i], fy = XY[2 * i + 1];
    if (!std::isfinite(fx) || !std::isfinite(fy)) return true;
    if (!(std::fabs(fx) <= float(kMostReach) && std::fabs(fy) <= float(kMostReach))) return false;
    room.Points[i].x = fixed(double(fx) + Dx);
    room.Points[i].y = fixed(top - double(fy));
    const uint8_t kind = Types[i] & kKind;
    if (curve > 0) {
      room.Tags[i] = --curve > 0 ? FT_CURVE_TAG_CUBIC : FT_CURVE_TAG_ON;
      continue;
    }
    if (kind == kStart && i > 0) room.Contours.push_back(short(i - 1));
    // A Bezier takes its two control points and its end; one cut short is drawn as lines.
    if (kind == kBezier && i + 2 < Count) {
      room.Tags[i] = FT_CURVE_TAG_CUBIC;
      curve = 2;
    } else {
      room.Tags[i] = FT_CURVE_TAG_ON;
    }
  }
  room.Contours.push_back(short(Count - 1));
  FT_Outline outline{};
  outline.n_points = short(Count);
  outline.n_contours = short(room.Contours.size());
  outline.points = room.Points.data();
  outline.tags = room.Tags.data();
  outline.contours = room.Contours.data();
  outline.flags = EvenOdd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
  FT_Bitmap target{};
  target.rows = unsigned(Height);
  target.width = unsigned(Width);
  target.pitch = Stride;
  target.buffer = Bits;
  target.num_grays = 256;
  target.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Raster_Params params{};
  params.target = &target;
  params.source = &outline;
  params.flags = FT_RASTER_FLAG_AA;
  const FT_Error error = FT_Outline_Render(ft, &outline, &params);
  if (error == FT_Err_Out_Of_Memory) throw std::bad_alloc();
  return error == 0;
}

}  // namespace platform::gdiplus
