// The two drawing libraries the device loads at run time from a path its caller gives: cairo
// ("libcairo.so.2") and the native renderer library, which the program does not carry. Each is an
// entry table bound at load; a library that lacks any entry the program calls is refused there, so
// that no drawing call ever goes through an empty entry.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/devices/libraries/NPLRExports.h"
#include "platform/win32/WinTypes.h"

namespace platform {
class TStream;
}

namespace engine {

// The cairo functions the device calls. The Windows surface functions have no place here: pages
// are drawn on the pixels of a DC's bitmap through an image surface over them.
#define QM_CAIRO_ENTRIES(X)                     \
  X(cairo_image_surface_create_for_data)        \
  X(cairo_create)                               \
  X(cairo_set_source_rgba)                      \
  X(cairo_paint)                                \
  X(cairo_move_to)                              \
  X(cairo_line_to)                              \
  X(cairo_close_path)                           \
  X(cairo_fill)                                 \
  X(cairo_destroy)                              \
  X(cairo_surface_flush)                        \
  X(cairo_surface_destroy)                      \
  X(cairo_image_surface_create)                 \
  X(cairo_new_path)                             \
  X(cairo_stroke)                               \
  X(cairo_curve_to)                             \
  X(cairo_set_line_width)                       \
  X(cairo_set_line_cap)                         \
  X(cairo_set_line_join)                        \
  X(cairo_set_dash)                             \
  X(cairo_set_miter_limit)                      \
  X(cairo_image_surface_create_from_png_stream) \
  X(cairo_set_source_surface)                   \
  X(cairo_rectangle)                            \
  X(cairo_set_matrix)                           \
  X(cairo_identity_matrix)                      \
  X(cairo_transform)                            \
  X(cairo_image_surface_get_width)              \
  X(cairo_image_surface_get_height)             \
  X(cairo_push_group)                           \
  X(cairo_pop_group_to_source)                  \
  X(cairo_paint_with_alpha)                     \
  X(cairo_set_operator)                         \
  X(cairo_surface_create_similar)               \
  X(cairo_mask_surface)                         \
  X(cairo_pattern_create_linear)                \
  X(cairo_pattern_create_radial)                \
  X(cairo_pattern_add_color_stop_rgb)           \
  X(cairo_pattern_add_color_stop_rgba)          \
  X(cairo_pattern_destroy)                      \
  X(cairo_set_source)                           \
  X(cairo_pattern_set_matrix)                   \
  X(cairo_matrix_invert)                        \
  X(cairo_save)                                 \
  X(cairo_restore)                              \
  X(cairo_fill_preserve)                        \
  X(cairo_status)                               \
  X(cairo_clip)                                 \
  X(cairo_clip_preserve)                        \
  X(cairo_set_fill_rule)                        \
  X(cairo_stroke_preserve)                      \
  X(cairo_clip_extents)                         \
  X(cairo_surface_status)                       \
  X(cairo_pattern_set_extend)                   \
  X(cairo_pattern_set_filter)                   \
  X(cairo_get_source)                           \
  X(cairo_pattern_create_for_surface)           \
  X(cairo_path_extents)                         \
  X(cairo_image_surface_get_data)               \
  X(cairo_image_surface_get_stride)             \
  X(cairo_surface_mark_dirty)                   \
  X(cairo_surface_reference)                    \
  X(cairo_fill_extents)                         \
  X(cairo_stroke_extents)                       \
  X(cairo_copy_path)                            \
  X(cairo_append_path)                          \
  X(cairo_path_destroy)                         \
  X(cairo_mask)

// Operator numbers of blend modes 0..15 (Normal, Multiply .. Luminosity), cairo's and the native
// library's alike: over (2) for Normal and any number past the table.
int32_t BlendModeOperator(uint8_t BlendMode);

class TCairoDLL {
 public:
  TCairoDLL() = default;
  ~TCairoDLL();
  TCairoDLL(const TCairoDLL&) = delete;
  TCairoDLL& operator=(const TCairoDLL&) = delete;

  // Loads the library at LibraryPath and binds every entry; false (nothing kept loaded) for an
  // empty path, a library that does not load or one that lacks an entry.
  bool Load(const std::u16string& LibraryPath);
  static int32_t BlendModeToOperator(uint8_t BlendMode) { return BlendModeOperator(BlendMode); }

  platform::win32::HMODULE Module = 0;
#define QM_CAIRO_FIELD(Name) decltype(&::Name) Name = nullptr;
  QM_CAIRO_ENTRIES(QM_CAIRO_FIELD)
#undef QM_CAIRO_FIELD
};

class TVarnettePDFLibraryNPLR {
 public:
  TVarnettePDFLibraryNPLR() = default;
  ~TVarnettePDFLibraryNPLR();
  TVarnettePDFLibraryNPLR(const TVarnettePDFLibraryNPLR&) = delete;
  TVarnettePDFLibraryNPLR& operator=(const TVarnettePDFLibraryNPLR&) = delete;

  // As TCairoDLL::Load, binding each entry to the export "NPLR_" + its name.
  bool Load(const std::u16string& LibraryPath);
  static int32_t BlendModeToOperator(uint8_t BlendMode) { return BlendModeOperator(BlendMode); }

  platform::win32::HMODULE Module = 0;
#define QM_NPLR_FIELD(Name, Result, Parameters, Arguments) Result(*Name) Parameters = nullptr;
  QM_NPLR_EXPORTS(QM_NPLR_FIELD)
#undef QM_NPLR_FIELD
};

// cairo's read function over a stream (the closure): 0 when Length bytes were read, else 10
// (cairo's read error).
cairo_status_t CairoReadStream(void* Closure, unsigned char* Data, unsigned int Length);

// The native library's shading colour: Closure is the address of the device's pattern field that
// holds the shading; the colour at the inputs goes through R, G and B. Returns 0.
int32_t NPLRShadingColor(void* Closure, const double* Inputs, int32_t Count, double* R, double* G, double* B);

// The native library's soft-mask transfer: Closure is the mask (TVPLSoftmask). Returns 1.
int32_t NPLRSoftMaskTransfer(void* Closure, double Value, double* Result);

}  // namespace engine
