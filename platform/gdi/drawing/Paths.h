// Paths, clipping and pattern fills on the GDI stand-in's DCs. Coordinates are GDI's: integers whose
// pixel centres lie on the grid, within GDI's 27-bit range (calls with points beyond it fail).
// Painting is aliased and opaque, with the selected pen and brush, on 32-bit DIBs; PatBlt also
// fills 24-bit ones.
#pragma once

#include <cstdint>

#include "platform/gdi/GdiTypes.h"

namespace platform::gdi {

constexpr int32_t ALTERNATE = 1;
constexpr int32_t WINDING = 2;
// Region kinds IntersectClipRect answers.
constexpr int32_t RGN_ERROR = 0;
constexpr int32_t NULLREGION = 1;
constexpr int32_t SIMPLEREGION = 2;
// Raster operations of PatBlt.
constexpr uint32_t PATCOPY = 0x00F00021;
constexpr uint32_t DSTINVERT = 0x00550009;
constexpr uint32_t BLACKNESS = 0x00000042;
constexpr uint32_t WHITENESS = 0x00FF0062;
// The largest coordinate GDI takes.
constexpr int32_t kGdiCoordinateLimit = (1 << 27) - 1;

win32::BOOL BeginPath(HDC Dc);
win32::BOOL EndPath(HDC Dc);
win32::BOOL AbortPath(HDC Dc);
win32::BOOL CloseFigure(HDC Dc);
win32::BOOL MoveToEx(HDC Dc, int32_t X, int32_t Y, POINT* Previous);
// Inside a path adds a line; outside draws it with the pen, without its last pixel.
win32::BOOL LineTo(HDC Dc, int32_t X, int32_t Y);
// Count points, three per curve: two control points and the end point.
win32::BOOL PolyBezierTo(HDC Dc, const POINT* Points, uint32_t Count);
// Paint and consume the path closed by EndPath; false when there is none.
win32::BOOL FillPath(HDC Dc);
win32::BOOL StrokePath(HDC Dc);
win32::BOOL StrokeAndFillPath(HDC Dc);
// Returns the previous mode; 0 for an unknown mode or DC.
int32_t SetPolyFillMode(HDC Dc, int32_t Mode);
// Narrows the clip to the rectangle (right and bottom excluded).
int32_t IntersectClipRect(HDC Dc, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// Fills the rectangle inside the clip with the brush (PATCOPY), black, white, or inverts it.
win32::BOOL PatBlt(HDC Dc, int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Rop);

}  // namespace platform::gdi
