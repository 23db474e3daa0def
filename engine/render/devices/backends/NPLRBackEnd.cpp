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
  if (!table->Load(LibraryPath)) return false;
  D.NPLR = std::move(table);
  D.NPLRRenderer = DC != 0 ? D.NPLR->renderer_win32_create(uintptr_t(DC)) : D.NPLR->renderer_create(Width, Height);
  return true;
}

TPDFNPLRBackEnd::~TPDFNPLRBackEnd() {
  if (!D.NPLR) return;
  if (D.NPLRRenderer) D.NPLR->renderer_destroy(D.NPLRRenderer);
  D.NPLRRenderer = nullptr;
  D.NPLR.reset();
}

void TPDFNPLRBackEnd::EndOutput(const TPDFDeviceOutput& Output) {
  if (Output.Kind != 12 && Output.Kind != 13 && Output.Kind != 15) return;
  if (D.GDIPlus) D.StopGDIPlusCodecs();
  if (Output.Kind == 15)
    D.NPLR->renderer_draw_to_memory(D.NPLRRenderer, Output.Bits, Output.Width, Output.BitsPerPixel, Output.Height);
  else
    D.NPLR->renderer_draw_to_DC(D.NPLRRenderer, uintptr_t(Output.DC), 0, 0, 32);
}

namespace {

double NPLRComponent(int32_t Color, int Shift) { return ((uint32_t(Color) >> Shift) & 0xFF) / 255.0; }

}  // namespace

void TPDFNPLRBackEnd::NewPath() {
  D.NPLR->set_fill_rule(D.NPLRRenderer, D.FillRule == 1 ? 0 : 1);
  D.NPLR->new_path(D.NPLRRenderer);
}

void TPDFNPLRBackEnd::MoveTo(double X, double Y) { D.NPLR->move_to(D.NPLRRenderer, X, Y); }
void TPDFNPLRBackEnd::LineTo(double X, double Y) { D.NPLR->line_to(D.NPLRRenderer, X, Y); }

void TPDFNPLRBackEnd::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  D.NPLR->curve_to(D.NPLRRenderer, X1, Y1, X2, Y2, X3, Y3);
}

void TPDFNPLRBackEnd::ClosePath() { D.NPLR->close_path(D.NPLRRenderer); }
void TPDFNPLRBackEnd::Paint(int Paint) { PaintNPLR(Paint); }

void TPDFNPLRBackEnd::SetPageMatrix(const TPDFMatrix& M) {
  D.NPLR->set_page_matrix(D.NPLRRenderer, M.a, M.b, M.c, M.d, M.e, M.f);
}

void TPDFNPLRBackEnd::SetFillRule(uint8_t Rule) {
  if (Rule == 1 || Rule == 2) D.NPLR->set_fill_rule(D.NPLRRenderer, Rule == 1 ? 0 : 1);
}

void TPDFNPLRBackEnd::EndPath() {
  if (D.ClipPending) {
    const TPDFMatrix& m = D.Matrix;
    D.NPLR->set_matrix(D.NPLRRenderer, m.a, m.b, m.c, m.d, m.e, m.f);
    D.NPLR->set_clip(D.NPLRRenderer);
    D.NPLR->clear_path(D.NPLRRenderer);
  } else {
    D.NPLR->new_path(D.NPLRRenderer);
  }
}

void TPDFNPLRBackEnd::SaveState() { D.NPLR->save(D.NPLRRenderer); }
void TPDFNPLRBackEnd::RestoreState() { D.NPLR->restore(D.NPLRRenderer); }

void TPDFNPLRBackEnd::NPLRStrokeState() {
  const NPLRRendererHandle r = D.NPLRRenderer;
  if (D.LineCap >= 0 && D.LineCap <= 2) D.NPLR->set_line_cap(r, D.LineCap);
  if (D.LineJoin >= 0 && D.LineJoin <= 2) D.NPLR->set_line_join(r, D.LineJoin);
  D.NPLR->set_line_width(r, D.LineWidth);
  D.NPLR->set_miter_limit(r, D.MiterLimit);
  D.NPLR->set_dash(r, D.Dash.empty() ? nullptr : D.Dash.data(), int32_t(D.Dash.size()), D.DashPhase);
}

void TPDFNPLRBackEnd::PaintNPLR(int Paint) {
  const NPLRRendererHandle r = D.NPLRRenderer;
  D.NPLR->gState_init(r);
  D.NPLR->set_matrix(r, D.Matrix.a, D.Matrix.b, D.Matrix.c, D.Matrix.d, D.Matrix.e, D.Matrix.f);
  const int32_t op = TVarnettePDFLibraryNPLR::BlendModeToOperator(D.BlendMode);
  const auto fillSource = [&] {
    if (!(D.FillPattern && SetNPLRPattern(D.FillPattern, 0)))
      D.NPLR->set_fill_rgba(r, NPLRComponent(D.FillColor, 0), NPLRComponent(D.FillColor, 8),
                            NPLRComponent(D.FillColor, 16));
  };
  const auto strokeSource = [&] {
    if (!(D.StrokePattern && SetNPLRPattern(D.StrokePattern, 1)))
      D.NPLR->set_stroke_rgba(r, NPLRComponent(D.StrokeColor, 0), NPLRComponent(D.StrokeColor, 8),
                              NPLRComponent(D.StrokeColor, 16));
  };
  if (Paint == 1) {
    D.NPLR->set_fill_alpha(r, D.FillAlpha);
    D.NPLR->set_operator(r, op);
    fillSource();
    D.NPLR->fill_path(r);
  } else if (Paint == 2) {
    D.NPLR->set_stroke_alpha(r, D.StrokeAlpha);
    D.NPLR->set_operator(r, op);
    strokeSource();
    NPLRStrokeState();
    D.NPLR->stroke_path(r);
  } else {
    D.NPLR->set_operator(r, op);
    fillSource();
    D.NPLR->set_fill_alpha(r, D.FillAlpha);
    strokeSource();
    D.NPLR->set_stroke_alpha(r, D.StrokeAlpha);
    NPLRStrokeState();
    D.NPLR->stroke_and_fill_path(r);
  }
  if (D.ClipPending) {
    D.NPLR->set_clip(r);
    D.ClipPending = false;
  }
  D.NPLR->clear_path(r);
}

void TPDFNPLRBackEnd::PaintShading() {
  if (D.FillPattern == nullptr) return;
  const NPLRRendererHandle r = D.NPLRRenderer;
  D.NPLR->gState_init(r);
  D.NPLR->set_matrix(r, D.Matrix.a, D.Matrix.b, D.Matrix.c, D.Matrix.d, D.Matrix.e, D.Matrix.f);
  D.NPLR->set_operator(r, TVarnettePDFLibraryNPLR::BlendModeToOperator(D.BlendMode));
  D.NPLR->set_fill_alpha(r, D.FillAlpha);
  if (SetNPLRPattern(D.FillPattern, 0)) D.NPLR->draw_shading(r);
}

void TPDFNPLRBackEnd::DrawPixels(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format,
                                 bool Interpolate) {
  const NPLRRendererHandle r = D.NPLRRenderer;
  D.NPLR->gState_init(r);
  D.NPLR->set_matrix(r, D.Matrix.a, D.Matrix.b, D.Matrix.c, D.Matrix.d, D.Matrix.e, D.Matrix.f);
  D.NPLR->set_operator(r, TVarnettePDFLibraryNPLR::BlendModeToOperator(D.BlendMode));
  D.NPLR->set_fill_alpha(r, D.FillAlpha);
  if (RowBytes > 0) D.NPLR->draw_image(r, Pixels, Width, Height, RowBytes, Format, Interpolate ? 1 : 0);
}

void TPDFNPLRBackEnd::DrawPalettePixels(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height,
                                        int32_t Format, bool Interpolate, const void* Palette) {
  const NPLRRendererHandle r = D.NPLRRenderer;
  D.NPLR->gState_init(r);
  D.NPLR->set_matrix(r, D.Matrix.a, D.Matrix.b, D.Matrix.c, D.Matrix.d, D.Matrix.e, D.Matrix.f);
  D.NPLR->set_operator(r, TVarnettePDFLibraryNPLR::BlendModeToOperator(D.BlendMode));
  D.NPLR->set_fill_alpha(r, D.FillAlpha);
  if (RowBytes > 0 && Palette != nullptr)
    D.NPLR->draw_palette_image(r, Pixels, Width, Height, RowBytes, Format, Interpolate ? 1 : 0, Palette);
}

void TPDFNPLRBackEnd::FillImageMask(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height,
                                    bool Interpolate, const void* Lookup) {
  const NPLRRendererHandle r = D.NPLRRenderer;
  D.NPLR->gState_init(r);
  D.NPLR->set_matrix(r, D.Matrix.a, D.Matrix.b, D.Matrix.c, D.Matrix.d, D.Matrix.e, D.Matrix.f);
  if (RowBytes <= 0) return;
  // The stencil becomes the clip and the unit square is filled through the device, so the fill's
  // colour, opacity, blend mode or pattern apply as to any fill.
  D.SaveState();
  D.NPLR->set_image_clip(r, Pixels, Width, Height, RowBytes, Interpolate ? 1 : 0, Lookup);
  D.NewPath();
  D.MoveTo(0, 0);
  D.LineTo(0, 1);
  D.LineTo(1, 1);
  D.LineTo(1, 0);
  D.ClosePath();
  D.Fill();
  D.RestoreState();
}

void TPDFNPLRBackEnd::DrawImageData(platform::TStream& Data, double, double, double, double, double, double) {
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
    RecordFailure(D.Diagnostics, TPDFFailureKind::DamagedInput, 0, 0, -1,
                  "image data handed to the device do not decode (" + E.Message() + "); the image is not drawn");
    return;
  }
  if (!bitmap || bitmap->Empty()) return;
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
  std::vector<uint8_t> rows(size_t(rowBytes) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(bitmap->ScanLine(y), size_t(rowBytes), rows.data() + size_t(y) * size_t(rowBytes));
  DrawPixels(rows.data(), rowBytes, w, h, format, true);
}

bool TPDFNPLRBackEnd::SetNPLRPattern(TVPLPattern*& PatternField, int32_t Which) {
  if (PatternField == nullptr || !D.NPLR || D.NPLRRenderer == nullptr) return false;
  return NPLRPatternSetup(*D.NPLR, D.NPLRRenderer, PatternField, Which, &NPLRShadingColorOf<TVPLPattern>);
}

// ------------------------------------------------------------------ transparency

bool TPDFNPLRBackEnd::NothingVisible() { return D.NPLR->has_clip(D.NPLRRenderer) == 0; }

TPDFGroupDrawing TPDFNPLRBackEnd::BeginGroup(const TPDFGroupRequest& Group) {
  // Drawn opaque and in the normal mode into a group of the library's, blended once with the
  // group's alpha and blend mode.
  if (Group.Page || !Group.Transparency ||
      !(Group.FillAlpha < 1 || Group.StrokeAlpha < 1 || Group.BlendMode != 0 || Group.Knockout || Group.Isolated ||
        D.NPLR->renderer_has_softmask(D.NPLRRenderer) == 1))
    return TPDFGroupDrawing::Plain;
  TGroupFrame g;
  g.Parent = D.NPLRRenderer;
  g.Group = D.NPLR->renderer_group_create(g.Parent, 1, Group.Knockout ? 1 : 0, Group.Isolated ? 1 : 0);
  if (g.Group == nullptr) return TPDFGroupDrawing::None;
  D.NPLR->renderer_clear_softmask(g.Group);
  g.Alpha = Group.FillAlpha;
  g.Mode = Group.BlendMode;
  groups_.push_back(g);
  D.NPLRRenderer = g.Group;
  D.SetPageMatrix(D.pageMatrix_);
  return TPDFGroupDrawing::Whole;
}

void TPDFNPLRBackEnd::EndGroup(bool) {
  if (groups_.empty()) return;
  const TGroupFrame g = groups_.back();
  groups_.pop_back();
  // The group is blended and freed, and the page's renderer made current again, however the
  // drawing ends.
  D.NPLR->renderer_blend_group(g.Group, g.Alpha, TVarnettePDFLibraryNPLR::BlendModeToOperator(g.Mode));
  D.NPLR->renderer_destroy(g.Group);
  D.NPLRRenderer = g.Parent;
  D.SetPageMatrix(D.pageMatrix_);
}

bool TPDFNPLRBackEnd::BeginSoftMask(const TPDFSoftMaskRequest& Request) {
  if (Request.Mask == nullptr) return false;
  TMaskFrame m;
  m.Mask = Request.Mask;
  const double(&box)[4] = Request.Box;
  // The native library places points itself.
  if (Request.HasBox) D.ClipToBox(TPDFMatrix{1, 0, 0, 1, 0, 0}, box[0], box[1], box[2], box[3]);
  m.Parent = D.NPLRRenderer;
  if (D.NPLR->has_clip(m.Parent) == 0) return false;
  m.Group = D.NPLR->renderer_group_create(m.Parent, Request.Transparency ? 1 : 0, Request.Knockout ? 1 : 0,
                                          Request.Isolated ? 1 : 0);
  if (m.Group == nullptr) return false;
  masks_.push_back(m);
  D.NPLR->renderer_clear_softmask(m.Group);
  if (Request.Mask->Kind == 1)
    D.NPLR->renderer_clear_surface(m.Group, Request.Backdrop[0], Request.Backdrop[1], Request.Backdrop[2], 1.0);
  D.NPLRRenderer = m.Group;
  return true;
}

void TPDFNPLRBackEnd::EndSoftMask(bool, const TPDFMatrix&) {
  if (masks_.empty()) return;
  const TMaskFrame m = masks_.back();
  masks_.pop_back();
  // What was drawn becomes the mask, also when the group's content ended in an error.
  D.NPLR->renderer_set_softmask(m.Group, m.Mask->Kind, NPLRSoftMaskTransfer, m.Mask);
  D.NPLR->renderer_destroy(m.Group);
  D.NPLRRenderer = m.Parent;
}

void TPDFNPLRBackEnd::ClearSoftMask() { D.NPLR->renderer_clear_softmask(D.NPLRRenderer); }

TPDFCellForm TPDFNPLRBackEnd::PatternCellForm() {
  return D.NPLRRenderer != nullptr ? TPDFCellForm::Pixels : TPDFCellForm::None;
}

bool TPDFNPLRBackEnd::BeginPatternCell(int32_t Width, int32_t Height) {
  if (D.NPLRRenderer == nullptr) return false;
  TCellFrame c;
  c.Width = Width;
  c.Height = Height;
  c.Page = D.NPLRRenderer;
  c.Tile = D.NPLR->renderer_tile_create(c.Page, Width, Height);
  if (c.Tile == nullptr) return false;
  cellFrames_.push_back(c);
  D.NPLRRenderer = c.Tile;
  return true;
}

TPDFCellImage TPDFNPLRBackEnd::EndPatternCell(uint32_t* Pixels) {
  if (cellFrames_.empty()) return {};
  const TCellFrame c = cellFrames_.back();
  cellFrames_.pop_back();
  if (Pixels != nullptr) D.NPLR->renderer_tile_copy_buffer(c.Tile, Pixels, c.Width * 4);
  D.NPLRRenderer = c.Page;
  D.NPLR->renderer_destroy(c.Tile);
  return {};
}

}  // namespace engine
