// Coverage of a filled path as 8-bit alpha, made by FreeType's anti-aliasing rasterizer: it writes
// each pixel's exact covered area into the caller's rows, with none of the surfaces, contexts and
// compositing a general drawing library sets up for every fill, which cost many times the coverage
// itself for the few hundred pixels of a glyph.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::gdiplus {

// Fills the path of Count points (GDI+ point types: start, line, the three points of a Bezier, the
// close flag) by the winding rule or, EvenOdd, the alternate rule, moved by (Dx, Dy), into Width x
// Height coverage of Stride bytes a row (pixel (0, 0) the square from (0, 0) to (1, 1)); Bits must
// be cleared before. False when the rasterizer cannot take the path (too many points, points beyond
// its fixed-point reach, an outline it finds malformed): Bits are then to be cleared and the path
// filled another way. A path with non-finite points fills nothing.
bool FillCoverage(const float* XY, const uint8_t* Types, size_t Count, bool EvenOdd, double Dx, double Dy, int Width,
                  int Height, uint8_t* Bits, int Stride);

}  // namespace platform::gdiplus
