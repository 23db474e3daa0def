// The exports of the native renderer library, each "NPLR_" followed by the entry's name, with the
// signature the program calls it by. The list is also what a stand-in library implements (the tests'
// recording double), so it depends on nothing but the C types.
//
// A renderer is an opaque handle. Points and matrices are doubles (matrices as a, b, c, d, e, f),
// colours double components in 0..1, flags and enumerations ints. The shading and pattern entries
// take, after the renderer, which paint they describe (0 fill, 1 stroke).
#pragma once

#include <cstdint>

extern "C" {
// One handle type serves the renderers made on a DC or a memory surface, the groups made by
// renderer_group_create and the tiles made by renderer_tile_create, so the compiler can't tell a
// page from a group or a tile. As a void*, it also accepts a pixel buffer or a closure pointer
// without a cast, so argument order in the calls below needs care. The caller has to remember
// which kind it holds, as the back end's frames do by keeping Parent and Group, or Page and Tile,
// in separate fields that start as nullptr.
typedef void* NPLRRendererHandle;
// The colour of a shading at Count input values, through R, G and B; 0 on success.
typedef int32_t (*NPLRShadingColorFunc)(void* Closure, const double* Inputs, int32_t Count, double* R, double* G,
                                        double* B);
// A soft mask's transfer of Value, through Result; nonzero on success.
typedef int32_t (*NPLRSoftMaskTransferFunc)(void* Closure, double Value, double* Result);
}

// X(name, result, parameters, arguments), in the order of the library's entry table.
#define QM_NPLR_EXPORTS(X)                                                                                            \
  X(renderer_destroy, void, (NPLRRendererHandle R), (R))                                                              \
  X(renderer_win32_create, NPLRRendererHandle, (uintptr_t DC), (DC))                                                  \
  X(renderer_create, NPLRRendererHandle, (int32_t Width, int32_t Height), (Width, Height))                            \
  X(renderer_draw_to_DC, void, (NPLRRendererHandle R, uintptr_t DC, int32_t X, int32_t Y, int32_t Bits),              \
    (R, DC, X, Y, Bits))                                                                                              \
  X(renderer_draw_to_memory, void,                                                                                    \
    (NPLRRendererHandle R, void* Bits, int32_t Width, int32_t BitsPerPixel, int32_t Height),                          \
    (R, Bits, Width, BitsPerPixel, Height))                                                                           \
  X(renderer_group_create, NPLRRendererHandle,                                                                        \
    (NPLRRendererHandle R, int32_t Transparency, int32_t Knockout, int32_t Isolated),                                 \
    (R, Transparency, Knockout, Isolated))                                                                            \
  X(renderer_blend_group, void, (NPLRRendererHandle Group, double Alpha, int32_t Operator), (Group, Alpha, Operator)) \
  X(renderer_clear_surface, void, (NPLRRendererHandle R, double Red, double Green, double Blue, double Alpha),        \
    (R, Red, Green, Blue, Alpha))                                                                                     \
  X(renderer_set_softmask, void,                                                                                      \
    (NPLRRendererHandle Group, int32_t Kind, NPLRSoftMaskTransferFunc Transfer, void* Closure),                       \
    (Group, Kind, Transfer, Closure))                                                                                 \
  X(renderer_clear_softmask, void, (NPLRRendererHandle R), (R))                                                       \
  X(renderer_tile_create, NPLRRendererHandle, (NPLRRendererHandle R, int32_t Width, int32_t Height),                  \
    (R, Width, Height))                                                                                               \
  X(renderer_tile_copy_buffer, void, (NPLRRendererHandle Tile, void* Bits, int32_t RowBytes), (Tile, Bits, RowBytes)) \
  X(renderer_has_softmask, int32_t, (NPLRRendererHandle R), (R))                                                      \
  X(save, void, (NPLRRendererHandle R), (R))                                                                          \
  X(restore, void, (NPLRRendererHandle R), (R))                                                                       \
  X(set_matrix, void, (NPLRRendererHandle R, double A, double B, double C, double D, double E, double F),             \
    (R, A, B, C, D, E, F))                                                                                            \
  X(set_page_matrix, void, (NPLRRendererHandle R, double A, double B, double C, double D, double E, double F),        \
    (R, A, B, C, D, E, F))                                                                                            \
  X(set_clip, void, (NPLRRendererHandle R), (R))                                                                      \
  X(set_bin_clip, void, (NPLRRendererHandle R), (R))                                                                  \
  X(set_image_clip, void,                                                                                             \
    (NPLRRendererHandle R, const void* Pixels, int32_t Width, int32_t Height, int32_t RowBytes, int32_t Interpolate,  \
     const void* Lookup),                                                                                             \
    (R, Pixels, Width, Height, RowBytes, Interpolate, Lookup))                                                        \
  X(intersect_clip, int32_t, (NPLRRendererHandle R, double X1, double Y1, double X2, double Y2), (R, X1, Y1, X2, Y2)) \
  X(has_clip, int32_t, (NPLRRendererHandle R), (R))                                                                   \
  X(set_text_clip, void, (NPLRRendererHandle R), (R))                                                                 \
  X(add_to_text_clip, void, (NPLRRendererHandle R), (R))                                                              \
  X(clear_text_clip, void, (NPLRRendererHandle R), (R))                                                               \
  X(new_path, void, (NPLRRendererHandle R), (R))                                                                      \
  X(clear_path, void, (NPLRRendererHandle R), (R))                                                                    \
  X(move_to, void, (NPLRRendererHandle R, double X, double Y), (R, X, Y))                                             \
  X(line_to, void, (NPLRRendererHandle R, double X, double Y), (R, X, Y))                                             \
  X(curve_to, void, (NPLRRendererHandle R, double X1, double Y1, double X2, double Y2, double X3, double Y3),         \
    (R, X1, Y1, X2, Y2, X3, Y3))                                                                                      \
  X(rectangle, void, (NPLRRendererHandle R, double X, double Y, double Width, double Height),                         \
    (R, X, Y, Width, Height))                                                                                         \
  X(close_path, void, (NPLRRendererHandle R), (R))                                                                    \
  X(fill_path, void, (NPLRRendererHandle R), (R))                                                                     \
  X(stroke_path, void, (NPLRRendererHandle R), (R))                                                                   \
  X(stroke_and_fill_path, void, (NPLRRendererHandle R), (R))                                                          \
  X(draw_image, void,                                                                                                 \
    (NPLRRendererHandle R, const void* Pixels, int32_t Width, int32_t Height, int32_t RowBytes, int32_t Format,       \
     int32_t Interpolate),                                                                                            \
    (R, Pixels, Width, Height, RowBytes, Format, Interpolate))                                                        \
  X(draw_palette_image, void,                                                                                         \
    (NPLRRendererHandle R, const void* Pixels, int32_t Width, int32_t Height, int32_t RowBytes, int32_t Format,       \
     int32_t Interpolate, const void* Palette),                                                                       \
    (R, Pixels, Width, Height, RowBytes, Format, Interpolate, Palette))                                               \
  X(shading_init, void, (NPLRRendererHandle R, int32_t Which, int32_t Type), (R, Which, Type))                        \
  X(shading_set_bBox, void,                                                                                           \
    (NPLRRendererHandle R, int32_t Which, int32_t Valid, double X1, double Y1, double X2, double Y2),                 \
    (R, Which, Valid, X1, Y1, X2, Y2))                                                                                \
  X(shading_set_background_color, void, (NPLRRendererHandle R, int32_t Which, double C0, double C1, double C2),       \
    (R, Which, C0, C1, C2))                                                                                           \
  X(shading_set_domain, void, (NPLRRendererHandle R, int32_t Which, double D0, double D1, double D2, double D3),      \
    (R, Which, D0, D1, D2, D3))                                                                                       \
  X(shading_set_coords, void,                                                                                         \
    (NPLRRendererHandle R, int32_t Which, double C0, double C1, double C2, double C3, double C4, double C5),          \
    (R, Which, C0, C1, C2, C3, C4, C5))                                                                               \
  X(shading_set_extend, void, (NPLRRendererHandle R, int32_t Which, int32_t Start, int32_t End),                      \
    (R, Which, Start, End))                                                                                           \
  X(shading_set_matrix, void,                                                                                         \
    (NPLRRendererHandle R, int32_t Which, double A, double B, double C, double D, double E, double F),                \
    (R, Which, A, B, C, D, E, F))                                                                                     \
  X(shading_set_shading_matrix, void,                                                                                 \
    (NPLRRendererHandle R, int32_t Which, double A, double B, double C, double D, double E, double F),                \
    (R, Which, A, B, C, D, E, F))                                                                                     \
  X(shading_set_function, void, (NPLRRendererHandle R, int32_t Which, NPLRShadingColorFunc Color, void* Closure),     \
    (R, Which, Color, Closure))                                                                                       \
  X(shading_set_color_components, void, (NPLRRendererHandle R, int32_t Which, int32_t Count), (R, Which, Count))      \
  X(shading_set_bitsPerCoordinate, void, (NPLRRendererHandle R, int32_t Which, int32_t Bits), (R, Which, Bits))       \
  X(shading_set_bitsPerComponent, void, (NPLRRendererHandle R, int32_t Which, int32_t Bits), (R, Which, Bits))        \
  X(shading_set_bitsPerFlag, void, (NPLRRendererHandle R, int32_t Which, int32_t Bits), (R, Which, Bits))             \
  X(shading_set_verticesPerRow, void, (NPLRRendererHandle R, int32_t Which, int32_t Count), (R, Which, Count))        \
  X(shading_set_decode, void, (NPLRRendererHandle R, int32_t Which, const double* Decode, int32_t Count),             \
    (R, Which, Decode, Count))                                                                                        \
  X(shading_set_buffer, void, (NPLRRendererHandle R, int32_t Which, const void* Data, int32_t Length),                \
    (R, Which, Data, Length))                                                                                         \
  X(draw_shading, void, (NPLRRendererHandle R), (R))                                                                  \
  X(pattern_init, void, (NPLRRendererHandle R, int32_t Which, int32_t Type), (R, Which, Type))                        \
  X(pattern_set_matrix, void,                                                                                         \
    (NPLRRendererHandle R, int32_t Which, double A, double B, double C, double D, double E, double F),                \
    (R, Which, A, B, C, D, E, F))                                                                                     \
  X(pattern_set_bBox, void,                                                                                           \
    (NPLRRendererHandle R, int32_t Which, int32_t Valid, double X1, double Y1, double X2, double Y2),                 \
    (R, Which, Valid, X1, Y1, X2, Y2))                                                                                \
  X(pattern_set_stepX, void, (NPLRRendererHandle R, int32_t Which, double Step), (R, Which, Step))                    \
  X(pattern_set_stepY, void, (NPLRRendererHandle R, int32_t Which, double Step), (R, Which, Step))                    \
  X(pattern_set_tilingType, void, (NPLRRendererHandle R, int32_t Which, int32_t Type), (R, Which, Type))              \
  X(pattern_set_paintType, void, (NPLRRendererHandle R, int32_t Which, int32_t Type), (R, Which, Type))               \
  X(pattern_set_tile_size, void, (NPLRRendererHandle R, int32_t Which, int32_t Width, int32_t Height),                \
    (R, Which, Width, Height))                                                                                        \
  X(pattern_set_tile_buffer, void, (NPLRRendererHandle R, int32_t Which, const void* Pixels), (R, Which, Pixels))     \
  X(gState_init, void, (NPLRRendererHandle R), (R))                                                                   \
  X(set_fill_rgba, void, (NPLRRendererHandle R, double Red, double Green, double Blue), (R, Red, Green, Blue))        \
  X(set_stroke_rgba, void, (NPLRRendererHandle R, double Red, double Green, double Blue), (R, Red, Green, Blue))      \
  X(set_line_width, void, (NPLRRendererHandle R, double Width), (R, Width))                                           \
  X(set_line_cap, void, (NPLRRendererHandle R, int32_t Cap), (R, Cap))                                                \
  X(set_line_join, void, (NPLRRendererHandle R, int32_t Join), (R, Join))                                             \
  X(set_dash, void, (NPLRRendererHandle R, const double* Dashes, int32_t Count, double Phase),                        \
    (R, Dashes, Count, Phase))                                                                                        \
  X(set_miter_limit, void, (NPLRRendererHandle R, double Limit), (R, Limit))                                          \
  X(set_fill_alpha, void, (NPLRRendererHandle R, double Alpha), (R, Alpha))                                           \
  X(set_stroke_alpha, void, (NPLRRendererHandle R, double Alpha), (R, Alpha))                                         \
  X(set_operator, void, (NPLRRendererHandle R, int32_t Operator), (R, Operator))                                      \
  X(set_fill_rule, void, (NPLRRendererHandle R, int32_t Rule), (R, Rule))
