/*
 * Passes the device's paths, paints, images and transparency to a drawing library loaded at run
 * time. Begin loads the function table and creates the renderer, and the drawing methods then work
 * on whichever renderer T.NPLRRenderer holds. Groups, soft masks and pattern cells put a renderer
 * of their own in that place and keep the previous one in a frame on a stack, so each successful
 * begin needs its end, in nested order. Paints and images start by initialising the library's
 * graphics state, and therefore send the matrix, blend operator and opacity they need each time.
 */
#include "engine/render/devices/backends/NPLRBackEnd.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/codecs/PNG.h"
#include "engine/render/devices/backends/LibraryPatternPaint.h"
#include "engine/render/paint/Pattern.h"
#include "engine/render/paint/Softmask.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

namespace gdi = platform::gdi;

bool TPDFNPLRBackEnd::Begin(gdi::HDC DC, int32_t Width, int32_t Height, const std::u16string& LibraryPath) {
  auto table = std::make_unique<TVarnettePDFLibraryNPLR>();
  // The table reaches T only after it has loaded, so a failed load leaves the device's targets as
  // they were. With a DC the renderer is made for that DC, and Width and Height are not used.
  if (!table->Load(LibraryPath)) return false;
  T.NPLR = std::move(table);
  T.NPLRRenderer = DC != 0 ? T.NPLR->renderer_win32_create(uintptr_t(DC)) : T.NPLR->renderer_create(Width, Height);
  return true;
}

TPDFNPLRBackEnd::~TPDFNPLRBackEnd() {
  if (!T.NPLR) return;
  // The renderer is destroyed through the table's own functions, so the table has to be released
  // after it.
  if (T.NPLRRenderer) T.NPLR->renderer_destroy(T.NPLRRenderer);
  T.NPLRRenderer = nullptr;
  T.NPLR.reset();
}

void TPDFNPLRBackEnd::EndOutput(const TPDFDeviceOutput& Output) {
  if (Output.Kind != 12 && Output.Kind != 13 && Output.Kind != 15) return;
  if (T.GDIPlus) H.StopGDIPlusCodecs();
  // Kind 15 copies the picture into the caller's memory at Output.Bits; the other two kinds
  // admitted above draw it to Output.DC.
  if (Output.Kind == 15)
    T.NPLR->renderer_draw_to_memory(T.NPLRRenderer, Output.Bits, Output.Width, Output.BitsPerPixel, Output.Height);
  else
    T.NPLR->renderer_draw_to_DC(T.NPLRRenderer, uintptr_t(Output.DC), 0, 0, 32);
}

namespace {

// Shift selects the byte: 0 for red, 8 for green, 16 for blue. A colour of 0x000080FF gives 1.0,
// about 0.502 and 0.
double NPLRComponent(int32_t Color, int Shift) { return ((uint32_t(Color) >> Shift) & 0xFF) / 255.0; }

}  // namespace

void TPDFNPLRBackEnd::NewPath(const TPDFPaintState& S) {
  // The library numbers the rules one lower than the device: 1 becomes 0, and 2, the even-odd
  // rule, becomes 1.
  T.NPLR->set_fill_rule(T.NPLRRenderer, S.FillRule == 1 ? 0 : 1);
  T.NPLR->new_path(T.NPLRRenderer);
}

void TPDFNPLRBackEnd::MoveTo(double X, double Y) { T.NPLR->move_to(T.NPLRRenderer, X, Y); }
void TPDFNPLRBackEnd::LineTo(double X, double Y, TPDFPathState&) { T.NPLR->line_to(T.NPLRRenderer, X, Y); }

void TPDFNPLRBackEnd::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3, const TPDFPathState&) {
  T.NPLR->curve_to(T.NPLRRenderer, X1, Y1, X2, Y2, X3, Y3);
}

void TPDFNPLRBackEnd::ClosePath() { T.NPLR->close_path(T.NPLRRenderer); }
void TPDFNPLRBackEnd::Paint(int Paint, const TPDFPaintState& S, TPDFPathState& P) { PaintNPLR(Paint, S, P); }

void TPDFNPLRBackEnd::SetPageMatrix(const TPDFMatrix& M) {
  T.NPLR->set_page_matrix(T.NPLRRenderer, M.a, M.b, M.c, M.d, M.e, M.f);
}

void TPDFNPLRBackEnd::SetFillRule(uint8_t Rule) {
  // Values other than 1 and 2 leave the library's rule unchanged.
  if (Rule == 1 || Rule == 2) T.NPLR->set_fill_rule(T.NPLRRenderer, Rule == 1 ? 0 : 1);
}

void TPDFNPLRBackEnd::EndPath(const TPDFPaintState& S, TPDFPathState& P) {
  // A path that ends without being painted can still become the clip. The matrix is sent first
  // because no paint has done so for this path, and the path is cleared only after the clip has
  // been taken from it.
  if (P.ClipPending) {
    const TPDFMatrix& m = S.Matrix;
    T.NPLR->set_matrix(T.NPLRRenderer, m.a, m.b, m.c, m.d, m.e, m.f);
    T.NPLR->set_clip(T.NPLRRenderer);
    T.NPLR->clear_path(T.NPLRRenderer);
  } else {
    T.NPLR->new_path(T.NPLRRenderer);
  }
}

// Saves on the renderer current at the time of the call, so a save and its restore must not
// straddle the start or end of a group, mask or cell.
void TPDFNPLRBackEnd::SaveState() { T.NPLR->save(T.NPLRRenderer); }
void TPDFNPLRBackEnd::RestoreState() { T.NPLR->restore(T.NPLRRenderer); }

// Runs after gState_init in PaintNPLR. A cap or join outside 0 to 2 is not sent, so the library
// keeps the value it has. An empty dash array goes as null with a count of 0.
void TPDFNPLRBackEnd::NPLRStrokeState(const TPDFPaintState& S) {
  const NPLRRendererHandle r = T.NPLRRenderer;
  if (S.LineCap >= 0 && S.LineCap <= 2) T.NPLR->set_line_cap(r, S.LineCap);
  if (S.LineJoin >= 0 && S.LineJoin <= 2) T.NPLR->set_line_join(r, S.LineJoin);
  T.NPLR->set_line_width(r, S.LineWidth);
  T.NPLR->set_miter_limit(r, S.MiterLimit);
  T.NPLR->set_dash(r, S.Dash.empty() ? nullptr : S.Dash.data(), int32_t(S.Dash.size()), S.DashPhase);
}

// Paint is 1 for fill and 2 for stroke; any other value does both in a single library call. A
// setting added to the paint state must be sent after gState_init.
void TPDFNPLRBackEnd::PaintNPLR(int Paint, const TPDFPaintState& S, TPDFPathState& P) {
  const NPLRRendererHandle r = T.NPLRRenderer;
  T.NPLR->gState_init(r);
  T.NPLR->set_matrix(r, S.Matrix.a, S.Matrix.b, S.Matrix.c, S.Matrix.d, S.Matrix.e, S.Matrix.f);
  const int32_t op = TVarnettePDFLibraryNPLR::BlendModeToOperator(S.BlendMode);
  // The plain colour is the fallback both when there is no pattern and when SetNPLRPattern refuses
  // the one there is, for example a PatternType that is neither 1 nor 2. The stroke source works
  // alike, with paint number 1.
  const auto fillSource = [&] {
    if (!(S.FillPattern && SetNPLRPattern(S.FillPattern, 0)))
      T.NPLR->set_fill_rgba(r, NPLRComponent(S.FillColor, 0), NPLRComponent(S.FillColor, 8),
                            NPLRComponent(S.FillColor, 16));
  };
  const auto strokeSource = [&] {
    if (!(S.StrokePattern && SetNPLRPattern(S.StrokePattern, 1)))
      T.NPLR->set_stroke_rgba(r, NPLRComponent(S.StrokeColor, 0), NPLRComponent(S.StrokeColor, 8),
                              NPLRComponent(S.StrokeColor, 16));
  };
  if (Paint == 1) {
    T.NPLR->set_fill_alpha(r, S.FillAlpha);
    T.NPLR->set_operator(r, op);
    fillSource();
    T.NPLR->fill_path(r);
  } else if (Paint == 2) {
    T.NPLR->set_stroke_alpha(r, S.StrokeAlpha);
    T.NPLR->set_operator(r, op);
    strokeSource();
    NPLRStrokeState(S);
    T.NPLR->stroke_path(r);
  } else {
    T.NPLR->set_operator(r, op);
    fillSource();
    T.NPLR->set_fill_alpha(r, S.FillAlpha);
    strokeSource();
    T.NPLR->set_stroke_alpha(r, S.StrokeAlpha);
    NPLRStrokeState(S);
    T.NPLR->stroke_and_fill_path(r);
  }
  // The clip is set after painting, so the path's own paint is not cut by it, and before
  // clear_path, which would take away the outline it is made from.
  if (P.ClipPending) {
    T.NPLR->set_clip(r);
    P.ClipPending = false;
  }
  T.NPLR->clear_path(r);
}

void TPDFNPLRBackEnd::PaintShading(const TPDFPaintState& S) {
  if (S.FillPattern == nullptr) return;
  const NPLRRendererHandle r = T.NPLRRenderer;
  T.NPLR->gState_init(r);
  T.NPLR->set_matrix(r, S.Matrix.a, S.Matrix.b, S.Matrix.c, S.Matrix.d, S.Matrix.e, S.Matrix.f);
  T.NPLR->set_operator(r, TVarnettePDFLibraryNPLR::BlendModeToOperator(S.BlendMode));
  T.NPLR->set_fill_alpha(r, S.FillAlpha);
  // There is no colour to fall back on here: a pattern that is refused draws nothing.
  if (SetNPLRPattern(S.FillPattern, 0)) T.NPLR->draw_shading(r);
}

void TPDFNPLRBackEnd::DrawPixels(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format,
                                 bool Interpolate, const TPDFPaintState& S) {
  const NPLRRendererHandle r = T.NPLRRenderer;
  T.NPLR->gState_init(r);
  T.NPLR->set_matrix(r, S.Matrix.a, S.Matrix.b, S.Matrix.c, S.Matrix.d, S.Matrix.e, S.Matrix.f);
  T.NPLR->set_operator(r, TVarnettePDFLibraryNPLR::BlendModeToOperator(S.BlendMode));
  T.NPLR->set_fill_alpha(r, S.FillAlpha);
  // A row size of 0 or less draws nothing, though the state above has been sent by then.
  if (RowBytes > 0) T.NPLR->draw_image(r, Pixels, Width, Height, RowBytes, Format, Interpolate ? 1 : 0);
}

void TPDFNPLRBackEnd::DrawPalettePixels(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height,
                                        int32_t Format, bool Interpolate, const void* Palette,
                                        const TPDFPaintState& S) {
  const NPLRRendererHandle r = T.NPLRRenderer;
  T.NPLR->gState_init(r);
  T.NPLR->set_matrix(r, S.Matrix.a, S.Matrix.b, S.Matrix.c, S.Matrix.d, S.Matrix.e, S.Matrix.f);
  T.NPLR->set_operator(r, TVarnettePDFLibraryNPLR::BlendModeToOperator(S.BlendMode));
  T.NPLR->set_fill_alpha(r, S.FillAlpha);
  if (RowBytes > 0 && Palette != nullptr)
    T.NPLR->draw_palette_image(r, Pixels, Width, Height, RowBytes, Format, Interpolate ? 1 : 0, Palette);
}

void TPDFNPLRBackEnd::FillImageMask(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height,
                                    bool Interpolate, const void* Lookup, const TPDFPaintState& S) {
  const NPLRRendererHandle r = T.NPLRRenderer;
  T.NPLR->gState_init(r);
  T.NPLR->set_matrix(r, S.Matrix.a, S.Matrix.b, S.Matrix.c, S.Matrix.d, S.Matrix.e, S.Matrix.f);
  if (RowBytes <= 0) return;
  // The stencil becomes the clip and the unit square is filled through the device, so the fill's
  // colour, opacity, blend mode or pattern apply as to any fill.
  H.SaveState();
  // Set between the device's save and restore, so the stencil stops limiting the drawing once the
  // fill is done.
  T.NPLR->set_image_clip(r, Pixels, Width, Height, RowBytes, Interpolate ? 1 : 0, Lookup);
  H.NewPath();
  // The path runs (0,0), (0,1), (1,1), (1,0): the unit square that a PDF image occupies and that
  // the current matrix places on the page.
  H.MoveTo(0, 0);
  H.LineTo(0, 1);
  H.LineTo(1, 1);
  H.LineTo(1, 0);
  H.ClosePath();
  H.Fill();
  H.RestoreState();
}

// The six numbers are ignored, because the picture is placed by the matrix in S when DrawPixels
// sends it. The signature is read first and the stream rewound, so that the decoder starts at the
// first byte.
void TPDFNPLRBackEnd::DrawImageData(platform::TStream& Data, double, double, double, double, double, double,
                                    const TPDFPaintState& S) {
  uint8_t sig[2] = {0, 0};
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  const int32_t n = Data.Read(sig, 2);
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  if (n < 2) return;
  std::unique_ptr<platform::TBitmap> bitmap;
  try {
    if (sig[0] == 'B' && sig[1] == 'M') {
      bitmap = std::make_unique<platform::TBitmap>();
      bitmap->LoadFromStream(Data);
    } else if (sig[0] == 137 && sig[1] == 'P') {
      TPNGReader reader;
      reader.LoadFromStream(Data);
      bitmap = reader.CreateAlphaBitmap();
    }
  } catch (const platform::Exception& E) {
    // Data that does not decode draws nothing.
    RecordFailure(T.Diagnostics, TPDFFailureKind::DamagedInput, 0, 0, -1,
                  "image data handed to the device do not decode (" + E.Message() + "); the image is not drawn");
    return;
  }
  // The bitmap is still null when the signature matched neither kind above.
  if (!bitmap || bitmap->Empty()) return;
  // Format is the library's code for the pixel layout, and rowBytes counts a row without padding.
  // A 1-bit row is rounded up to whole bytes: 10 pixels take (10 + 7) / 8 = 2.
  int32_t format = -1, rowBytes = 0;
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  switch (bitmap->PixelFormat()) {
    case platform::TPixelFormat::pf1bit:
      format = 3, rowBytes = (w + 7) / 8;
      break;
    case platform::TPixelFormat::pf8bit:
      format = 2, rowBytes = w;
      break;
    case platform::TPixelFormat::pf24bit:
      format = 1, rowBytes = w * 3;
      break;
    case platform::TPixelFormat::pf32bit:
      format = 0, rowBytes = w * 4;
      break;
    default:
      return;
  }
  // The rows are copied one by one through ScanLine into a block without gaps, since a bitmap's
  // own rows may be padded or stored in another order. At 24 bits and 5 pixels wide a row is 15
  // bytes, so row 2 starts at byte 30.
  std::vector<uint8_t> rows(size_t(rowBytes) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(bitmap->ScanLine(y), size_t(rowBytes), rows.data() + size_t(y) * size_t(rowBytes));
  DrawPixels(rows.data(), rowBytes, w, h, format, true, S);
}

// PatternField is a reference because the address of the field itself becomes the closure of the
// colour callback. Passing a copy of the pointer would hand the library the address of a local
// that is gone when it asks for a colour.
bool TPDFNPLRBackEnd::SetNPLRPattern(TVPLPattern* const& PatternField, int32_t Which) {
  if (PatternField == nullptr || !T.NPLR || T.NPLRRenderer == nullptr) return false;
  return NPLRPatternSetup(*T.NPLR, T.NPLRRenderer, PatternField, Which, &NPLRShadingColorOf<TVPLPattern>);
}

// ------------------------------------------------------------------ transparency

bool TPDFNPLRBackEnd::NothingVisible() { return T.NPLR->has_clip(T.NPLRRenderer) == 0; }

TPDFGroupDrawing TPDFNPLRBackEnd::BeginGroup(const TPDFGroupRequest& Group) {
  // Drawn opaque and in the normal mode into a group of the library's, blended once with the
  // group's alpha and blend mode.
  if (Group.Page || !Group.Transparency ||
      !(Group.FillAlpha < 1 || Group.StrokeAlpha < 1 || Group.BlendMode != 0 || Group.Knockout || Group.Isolated ||
        T.NPLR->renderer_has_softmask(T.NPLRRenderer) == 1))
    return TPDFGroupDrawing::Plain;
  // Only a group that returns Whole pushes a frame. EndGroup pops whatever frame is on top, so
  // calling it after Plain or None would end an enclosing group instead.
  TGroupFrame g;
  g.Parent = T.NPLRRenderer;
  g.Group = T.NPLR->renderer_group_create(g.Parent, 1, Group.Knockout ? 1 : 0, Group.Isolated ? 1 : 0);
  if (g.Group == nullptr) return TPDFGroupDrawing::None;
  T.NPLR->renderer_clear_softmask(g.Group);
  // The group is blended with the fill opacity; the stroke opacity counts only in deciding whether
  // a group is needed.
  g.Alpha = Group.FillAlpha;
  g.Mode = Group.BlendMode;
  groups_.push_back(g);
  T.NPLRRenderer = g.Group;
  // The current renderer has changed, so the page matrix has to be sent again to the new one;
  // EndGroup does the same for the parent.
  H.ResendPageMatrix();
  return TPDFGroupDrawing::Whole;
}

void TPDFNPLRBackEnd::EndGroup(bool) {
  if (groups_.empty()) return;
  // A copy, because the frame is used after the pop has removed it from the stack.
  const TGroupFrame g = groups_.back();
  groups_.pop_back();
  // The group is blended and freed, and the page's renderer made current again, however the
  // drawing ends.
  T.NPLR->renderer_blend_group(g.Group, g.Alpha, TVarnettePDFLibraryNPLR::BlendModeToOperator(g.Mode));
  T.NPLR->renderer_destroy(g.Group);
  T.NPLRRenderer = g.Parent;
  H.ResendPageMatrix();
}

bool TPDFNPLRBackEnd::BeginSoftMask(const TPDFSoftMaskRequest& Request, TPDFPathState&) {
  if (Request.Mask == nullptr) return false;
  TMaskFrame m;
  m.Mask = Request.Mask;
  const double(&box)[4] = Request.Box;
  // The native library places points itself.
  if (Request.HasBox) H.ClipToBox(TPDFMatrix{1, 0, 0, 1, 0, 0}, box[0], box[1], box[2], box[3]);
  m.Parent = T.NPLRRenderer;
  if (T.NPLR->has_clip(m.Parent) == 0) return false;
  m.Group = T.NPLR->renderer_group_create(m.Parent, Request.Transparency ? 1 : 0, Request.Knockout ? 1 : 0,
                                          Request.Isolated ? 1 : 0);
  if (m.Group == nullptr) return false;
  masks_.push_back(m);
  T.NPLR->renderer_clear_softmask(m.Group);
  // A mask of Kind 1 starts from the backdrop colour at full opacity; other kinds start from the
  // renderer as it was created.
  if (Request.Mask->Kind == 1)
    T.NPLR->renderer_clear_surface(m.Group, Request.Backdrop[0], Request.Backdrop[1], Request.Backdrop[2], 1.0);
  T.NPLRRenderer = m.Group;
  return true;
}

void TPDFNPLRBackEnd::EndSoftMask(bool, const TPDFMatrix&, TPDFPathState&) {
  if (masks_.empty()) return;
  const TMaskFrame m = masks_.back();
  masks_.pop_back();
  // What was drawn becomes the mask, also when the group's content ended in an error.
  T.NPLR->renderer_set_softmask(m.Group, m.Mask->Kind, NPLRSoftMaskTransfer, m.Mask);
  T.NPLR->renderer_destroy(m.Group);
  T.NPLRRenderer = m.Parent;
}

void TPDFNPLRBackEnd::ClearSoftMask() { T.NPLR->renderer_clear_softmask(T.NPLRRenderer); }

TPDFCellForm TPDFNPLRBackEnd::PatternCellForm() {
  return T.NPLRRenderer != nullptr ? TPDFCellForm::Pixels : TPDFCellForm::None;
}

// False leaves the page's renderer current and pushes no frame, so EndPatternCell belongs only to
// a begin that returned true.
bool TPDFNPLRBackEnd::BeginPatternCell(int32_t Width, int32_t Height, TPDFPathState&) {
  if (T.NPLRRenderer == nullptr) return false;
  TCellFrame c;
  c.Width = Width;
  c.Height = Height;
  c.Page = T.NPLRRenderer;
  c.Tile = T.NPLR->renderer_tile_create(c.Page, Width, Height);
  if (c.Tile == nullptr) return false;
  cellFrames_.push_back(c);
  T.NPLRRenderer = c.Tile;
  return true;
}

TPDFCellImage TPDFNPLRBackEnd::EndPatternCell(uint32_t* Pixels, TPDFPathState&) {
  if (cellFrames_.empty()) return {};
  const TCellFrame c = cellFrames_.back();
  cellFrames_.pop_back();
  // A pixel is 4 bytes, so a cell 10 wide has rows of 40, and Pixels needs room for Width x Height
  // values. The copy has to come before the tile is destroyed. With null Pixels the drawing is
  // discarded, but the page's renderer is still restored.
  if (Pixels != nullptr) T.NPLR->renderer_tile_copy_buffer(c.Tile, Pixels, c.Width * 4);
  T.NPLRRenderer = c.Page;
  T.NPLR->renderer_destroy(c.Tile);
  // The pixels went into the caller's buffer, so the returned image is empty.
  return {};
}

}  // namespace engine
