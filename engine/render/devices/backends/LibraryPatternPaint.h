// Pattern and shading paints in the terms of the two run-time drawing libraries. They are written
// against the pattern's getters only (Kind, PatternType, GetCoords, GetStopCount, GetStopColor,
// GetExtend, GetMatrix, GetBBox, GetStep, GetDomain, GetShadingMatrix, GetTilingType, GetPaintType,
// HasBackground, GetDecode, GetDecodeCount, ColorAt and the cell and mesh fields), so that the
// device's pattern class and the tests' stand-ins paint the same way.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/objects/Matrix.h"
#include "engine/render/devices/libraries/RendererLibraries.h"
#include "engine/render/paint/Functions.h"

namespace engine {

// Kinds of prepared shading paint that cairo draws as gradients.
constexpr uint8_t kPatternAxial = 1, kPatternRadial = 2;

// Makes an axial or radial shading of Pattern the source of Context. PatternToDevice maps the
// shading's space to the device pixels the context draws in (the pattern matrix composed with the
// default space of the content using it, then the page). Each end stops or pads as its Extend flag
// says; a single stop paints its colour. False, with the source untouched, for any other pattern
// or a mapping cairo cannot invert.
template <class P>
bool CairoPatternSource(TCairoDLL& C, cairo_t* Context, P& Pattern, const TPDFMatrix& PatternToDevice, double Alpha) {
  const int kind = int(Pattern.Kind);
  if (kind != kPatternAxial && kind != kPatternRadial) return false;
  const int32_t n = Pattern.GetStopCount();
  if (n < 1) return false;
  const double a = std::isfinite(Alpha) ? (Alpha < 0 ? 0 : Alpha > 1 ? 1 : Alpha) : 1;
  if (n == 1) {
    C.cairo_set_source_rgba(Context, Pattern.GetStopColor(0, 0), Pattern.GetStopColor(0, 1), Pattern.GetStopColor(0, 2),
                            a);
    return true;
  }
  cairo_matrix_t m{PatternToDevice.a, PatternToDevice.b, PatternToDevice.c,
                   PatternToDevice.d, PatternToDevice.e, PatternToDevice.f};
  // cairo maps device to pattern space: the inverse, which must exist.
  if (C.cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return false;
  double coords[6];
  for (int i = 0; i < 6; ++i) {
    coords[i] = Pattern.GetCoords(i);
    if (!std::isfinite(coords[i])) return false;
  }
  cairo_pattern_t* pattern = kind == kPatternAxial
                                 ? C.cairo_pattern_create_linear(coords[0], coords[1], coords[2], coords[3])
                                 : C.cairo_pattern_create_radial(coords[0], coords[1], std::fabs(coords[2]), coords[3],
                                                                 coords[4], std::fabs(coords[5]));
  // Padding carries the end colours outward; an end that does not extend gets a transparent stop
  // at the same place first, so that beyond it nothing is painted.
  if (!Pattern.GetExtend(0)) C.cairo_pattern_add_color_stop_rgba(pattern, 0, 0, 0, 0, 0);
  for (int32_t i = 0; i < n; ++i)
    C.cairo_pattern_add_color_stop_rgba(pattern, Pattern.GetStopPosition(i), Pattern.GetStopColor(i, 0),
                                        Pattern.GetStopColor(i, 1), Pattern.GetStopColor(i, 2), a);
  if (!Pattern.GetExtend(1)) C.cairo_pattern_add_color_stop_rgba(pattern, 1, 0, 0, 0, 0);
  C.cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  C.cairo_pattern_set_matrix(pattern, &m);
  C.cairo_set_source(Context, pattern);
  // The context holds its own reference.
  C.cairo_pattern_destroy(pattern);
  return true;
}

// Describes Pattern to the native library as paint Which (0 fill, 1 stroke) of Renderer. Field is
// the address of the device's field that holds the pattern: the shading colour callback's closure.
// False for a pattern that is neither a tiling (PatternType 1) nor a shading (2).
template <class P>
bool NPLRPatternSetup(TVarnettePDFLibraryNPLR& L, NPLRRendererHandle R, P* const& Field, int32_t Which,
                      NPLRShadingColorFunc Color) {
  P& p = *Field;
  const auto valid = [&p] { return p.GetBBox(2) > p.GetBBox(0) && p.GetBBox(3) > p.GetBBox(1) ? 1 : 0; };
  if (p.PatternType == 1) {
    L.pattern_init(R, Which, 1);
    L.pattern_set_matrix(R, Which, p.GetMatrix(0), p.GetMatrix(1), p.GetMatrix(2), p.GetMatrix(3), p.GetMatrix(4),
                         p.GetMatrix(5));
    L.pattern_set_bBox(R, Which, valid(), p.GetBBox(0), p.GetBBox(1), p.GetBBox(2), p.GetBBox(3));
    L.pattern_set_stepX(R, Which, p.GetStep(0));
    L.pattern_set_stepY(R, Which, p.GetStep(1));
    L.pattern_set_tilingType(R, Which, p.GetTilingType());
    L.pattern_set_paintType(R, Which, p.GetPaintType());
    L.pattern_set_tile_buffer(R, Which, p.CellPixels.empty() ? nullptr : p.CellPixels.data());
    L.pattern_set_tile_size(R, Which, p.CellWidth, p.CellHeight);
    return true;
  }
  if (p.PatternType != 2) return false;
  L.pattern_set_matrix(R, Which, p.GetMatrix(0), p.GetMatrix(1), p.GetMatrix(2), p.GetMatrix(3), p.GetMatrix(4),
                       p.GetMatrix(5));
  const int32_t type = p.ShadingType;
  if (type < 1 || type > 7) return true;
  L.pattern_init(R, Which, 2);
  L.shading_init(R, Which, type);
  if (p.HasBackground()) L.shading_set_background_color(R, Which, p.Background[0], p.Background[1], p.Background[2]);
  L.shading_set_bBox(R, Which, valid(), p.GetBBox(0), p.GetBBox(1), p.GetBBox(2), p.GetBBox(3));
  L.shading_set_domain(R, Which, p.GetDomain(0), p.GetDomain(1), p.GetDomain(2), p.GetDomain(3));
  L.shading_set_coords(R, Which, p.GetCoords(0), p.GetCoords(1), p.GetCoords(2), p.GetCoords(3), p.GetCoords(4),
                       p.GetCoords(5));
  L.shading_set_matrix(R, Which, p.GetMatrix(0), p.GetMatrix(1), p.GetMatrix(2), p.GetMatrix(3), p.GetMatrix(4),
                       p.GetMatrix(5));
  L.shading_set_shading_matrix(R, Which, p.GetShadingMatrix(0), p.GetShadingMatrix(1), p.GetShadingMatrix(2),
                               p.GetShadingMatrix(3), p.GetShadingMatrix(4), p.GetShadingMatrix(5));
  L.shading_set_extend(R, Which, p.GetExtend(0) ? 1 : 0, p.GetExtend(1) ? 1 : 0);
  L.shading_set_function(R, Which, Color, const_cast<P**>(&Field));
  L.shading_set_color_components(R, Which, p.ComponentCount);
  if (type >= 4) {
    L.shading_set_bitsPerCoordinate(R, Which, p.BitsPerCoordinate);
    L.shading_set_bitsPerComponent(R, Which, p.BitsPerComponent);
    L.shading_set_bitsPerFlag(R, Which, p.BitsPerFlag);
    L.shading_set_verticesPerRow(R, Which, p.VerticesPerRow);
    L.shading_set_decode(R, Which, p.GetDecode(), p.GetDecodeCount());
    L.shading_set_buffer(R, Which, p.ShadingData.data(), int32_t(p.ShadingData.size()));
  }
  return true;
}

// The native library's shading colour callback for patterns of class P: Closure is the address of
// the field holding the pattern (NPLRPatternSetup's Field). Always 0; black for a missing pattern.
template <class P>
int32_t NPLRShadingColorOf(void* Closure, const double* Inputs, int32_t Count, double* R, double* G, double* B) {
  std::array<double, 3> rgb{0, 0, 0};
  P* const* field = static_cast<P* const*>(Closure);
  if (field != nullptr && *field != nullptr && Inputs != nullptr && Count > 0) {
    const pdfbase::TPDFDoubleArray t(Inputs, Inputs + Count);
    try {
      (*field)->ColorAt(t, rgb);
    } catch (...) {
      // Called from the library's C code: a colour that cannot be computed is black.
      rgb[0] = rgb[1] = rgb[2] = 0;
    }
  }
  if (R) *R = rgb[0];
  if (G) *G = rgb[1];
  if (B) *B = rgb[2];
  return 0;
}

}  // namespace engine
