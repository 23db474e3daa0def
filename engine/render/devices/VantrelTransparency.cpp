// Transparency groups, soft masks and tiling cells as the content asks for them: cairo composes
// them on surfaces of its own, the native library in renderers of its own, GDI+ draws tiling cells
// only; every other device draws groups as plain content and paints unmasked.
#include <algorithm>
#include <string>

#include "engine/render/devices/Vantrel.h"
#include "engine/render/paint/Softmask.h"

namespace engine {

std::string TPDFVantrel::BeginOutput(const TPDFDeviceOutput& Output) {
  switch (Output.Kind) {
    case 10:
    case 11:
      BeginCairo(Output.DC, Output.LibraryPath, Output.Flag);
      return BackEnd == BackEndCairo ? "" : "cairo";
    case 12:
    case 13:
      BeginNPLROnDC(Output.DC, Output.LibraryPath, Output.Flag);
      return BackEnd == BackEndNPLR ? "" : "native renderer";
    case 15:
      BeginNPLRMemory(Output.Width, Output.Height, Output.LibraryPath);
      return BackEnd == BackEndNPLR ? "" : "native renderer";
    case 0:
    case 8:
      break;
    default:
      // Metafile output has a back end of its own, not built here.
      return {};
  }
  if (Output.Kind == 8) SetDCOutput(Output.Width, Output.Height, Output.DC);
  const TGDIPlusSettings settings = Output.Settings != nullptr ? *Output.Settings : TGDIPlusSettings();
  if (settings.UseGDIPlus)
    BeginGDIPlus(Output.Canvas, settings);
  else
    BeginGDI(Output.Canvas);
  return {};
}

void TPDFVantrel::EndOutput(const TPDFDeviceOutput& Output) {
  if (Output.Kind == 12 || Output.Kind == 13) EndNPLROnDC(Output.DC);
  if (Output.Kind == 15) EndNPLRMemory(Output.Bits, Output.Width, Output.BitsPerPixel, Output.Height);
}

bool TPDFVantrel::NothingVisible() { return BackEnd == BackEndNPLR && NPLR->has_clip(NPLRRenderer) == 0; }

bool TPDFVantrel::ComposesGroups() { return BackEnd == BackEndCairo || BackEnd == BackEndNPLR; }

bool TPDFVantrel::ComposesSoftMasks() { return BackEnd == BackEndCairo || BackEnd == BackEndNPLR; }

bool TPDFVantrel::DrawsSystemGlyphs() { return BackEnd == BackEndGDIPlus; }

void TPDFVantrel::CloseCairoGroup(TGroupFrame& G) {
  // Surfaces are freed and the page made the target again however the drawing ends.
  if (G.Page) {
    if (G.Saved) CairoSetTarget(G.Saved, G.SavedContext);
    CairoFreeGroup(G.Surface, G.Context);
    return;
  }
  KnockoutDeferred = G.Deferred;
  if (G.Knockout)
    CairoEndKnockout(G.Saved, G.SavedContext);
  else if (G.Saved)
    CairoSetTarget(G.Saved, G.SavedContext);
  if (G.Mask) CairoSetMask(G.Mask);
  CairoFreeGroup(G.Shape, G.ShapeContext);
  CairoFreeGroup(G.Surface, G.Context);
}

TPDFGroupDrawing TPDFVantrel::BeginGroup(const TPDFGroupRequest& Group) {
  if (BackEnd == BackEndNPLR) {
    // Drawn opaque and in the normal mode into a group of the library's, blended once with the
    // group's alpha and blend mode.
    if (Group.Page || !Group.Transparency ||
        !(Group.FillAlpha < 1 || Group.StrokeAlpha < 1 || Group.BlendMode != 0 || Group.Knockout || Group.Isolated ||
          NPLR->renderer_has_softmask(NPLRRenderer) == 1))
      return TPDFGroupDrawing::Plain;
    TGroupFrame g;
    g.Parent = NPLRRenderer;
    g.Group = NPLR->renderer_group_create(g.Parent, 1, Group.Knockout ? 1 : 0, Group.Isolated ? 1 : 0);
    if (g.Group == nullptr) return TPDFGroupDrawing::None;
    NPLR->renderer_clear_softmask(g.Group);
    g.Alpha = Group.FillAlpha;
    g.Mode = Group.BlendMode;
    groups_.push_back(g);
    NPLRRenderer = g.Group;
    SetPageMatrix(pageMatrix_);
    return TPDFGroupDrawing::Whole;
  }
  if (BackEnd != BackEndCairo) return TPDFGroupDrawing::Plain;
  TGroupFrame g;
  if (Group.Page) {
    // Composed on its own, as an isolated group: blend modes on the page blend with what the page
    // paints, not with the paper.
    g.Page = true;
    CairoBeginGroup(g.Saved, g.Surface, g.SavedContext, g.Context, false);
    if (!g.Surface) return TPDFGroupDrawing::Plain;
    groups_.push_back(g);
    return TPDFGroupDrawing::Whole;
  }
  // A soft mask in force applies to the group as a whole, like its alpha: drawn object by object,
  // the mask would weigh twice where they overlap. Inside a knockout group a transparency group is
  // one object: composed apart, it knocks out with its whole shape at once, and its own objects do
  // not knock each other out.
  g.InKnockout = KnockoutActive && !Group.Knockout;
  const bool composite = Group.Transparency && (Group.Isolated || Group.FillAlpha < 1 || Group.StrokeAlpha < 1 ||
                                                Group.BlendMode != 0 || CairoSoftMask != nullptr || g.InKnockout);
  if (!Group.Knockout && !composite) return TPDFGroupDrawing::Plain;
  g.Deferred = KnockoutDeferred;
  CairoBeginGroup(g.Saved, g.Surface, g.SavedContext, g.Context, false);
  CairoSetTarget(g.Saved, g.SavedContext);
  if (!g.Surface) {
    CloseCairoGroup(g);
    return TPDFGroupDrawing::None;
  }
  if (Group.Knockout) {
    cairo_surface_t* unusedSurface = nullptr;
    cairo_t* unusedContext = nullptr;
    CairoBeginGroup(unusedSurface, g.Shape, unusedContext, g.ShapeContext, true);
    CairoSetTarget(g.Saved, g.SavedContext);
    if (!g.Shape) {
      CloseCairoGroup(g);
      return TPDFGroupDrawing::None;
    }
    // Knocking out puts back what lay under the group, isolated or not: an isolated group's own
    // transparent backdrop composites onto the same page.
    CairoBeginKnockout(g.Shape, g.Surface, g.ShapeContext, g.Context, false);
    g.Knockout = true;
    KnockoutDeferred = false;
    groups_.push_back(g);
    return TPDFGroupDrawing::AsItIs;
  }
  g.Alpha = Group.FillAlpha;
  g.Mode = Group.BlendMode;
  g.Mask = CairoHoldMask();
  if (g.InKnockout) KnockoutDeferred = true;
  CairoSetTarget(g.Surface, g.Context);
  groups_.push_back(g);
  return TPDFGroupDrawing::Whole;
}

void TPDFVantrel::EndGroup(bool Drawn) {
  if (groups_.empty()) return;
  TGroupFrame g = groups_.back();
  groups_.pop_back();
  if (g.Group != nullptr) {
    // The group is blended and freed, and the page's renderer made current again, however the
    // drawing ends.
    NPLR->renderer_blend_group(g.Group, g.Alpha, TVarnettePDFLibraryNPLR::BlendModeToOperator(g.Mode));
    NPLR->renderer_destroy(g.Group);
    NPLRRenderer = g.Parent;
    SetPageMatrix(pageMatrix_);
    return;
  }
  if (Drawn && g.Page) {
    CairoSetTarget(g.Saved, g.SavedContext);
    g.Saved = nullptr;
    CairoPaintGroup(g.Surface, 1, 0);
  } else if (Drawn && !g.Knockout) {
    CairoSetTarget(g.Saved, g.SavedContext);
    g.Saved = nullptr;
    KnockoutDeferred = g.Deferred;
    // A group inside another such group leaves its shape to the outer one.
    if (g.InKnockout && !g.Deferred) CairoKnockoutPutBack();
    CairoSetMask(g.Mask);
    g.Mask = nullptr;
    CairoPaintGroup(g.Surface, g.Alpha, g.Mode);
  }
  CloseCairoGroup(g);
}

bool TPDFVantrel::BeginSoftMask(const TPDFSoftMaskRequest& Request) {
  if (Request.Mask == nullptr) return false;
  TMaskFrame m;
  m.Request = Request;
  const double(&box)[4] = Request.Box;
  if (BackEnd == BackEndCairo) {
    if (!CairoBeginMask(m.Save)) return false;
    masks_.push_back(m);
    // cairo takes the box in device pixels.
    if (Request.HasBox) ClipToBox(Request.Matrix, box[0], box[1], box[2], box[3]);
    if (Request.Mask->Kind == 1) CairoPaintBackdrop(Request.Backdrop);
    return true;
  }
  if (BackEnd != BackEndNPLR) return false;
  // The native library places points itself.
  if (Request.HasBox) ClipToBox(TPDFMatrix{1, 0, 0, 1, 0, 0}, box[0], box[1], box[2], box[3]);
  m.Parent = NPLRRenderer;
  if (NPLR->has_clip(m.Parent) == 0) return false;
  m.Group = NPLR->renderer_group_create(m.Parent, Request.Transparency ? 1 : 0, Request.Knockout ? 1 : 0,
                                        Request.Isolated ? 1 : 0);
  if (m.Group == nullptr) return false;
  masks_.push_back(m);
  NPLR->renderer_clear_softmask(m.Group);
  if (Request.Mask->Kind == 1)
    NPLR->renderer_clear_surface(m.Group, Request.Backdrop[0], Request.Backdrop[1], Request.Backdrop[2], 1.0);
  NPLRRenderer = m.Group;
  return true;
}

void TPDFVantrel::EndSoftMask(bool Drawn, const TPDFMatrix& Placement) {
  if (masks_.empty()) return;
  TMaskFrame m = masks_.back();
  masks_.pop_back();
  TVPLSoftmask& mask = *m.Request.Mask;
  if (m.Group != nullptr) {
    // What was drawn becomes the mask, also when the group's content ended in an error.
    NPLR->renderer_set_softmask(m.Group, mask.Kind, NPLRSoftMaskTransfer, &mask);
    NPLR->renderer_destroy(m.Group);
    NPLRRenderer = m.Parent;
    return;
  }
  // Only a group that ended in an error is put back unmasked.
  if (!Drawn) {
    CairoEndMask(m.Save, false, nullptr, nullptr);
    return;
  }
  cairo_surface_t* made = CairoEndMask(m.Save, mask.Kind == 1, NPLRSoftMaskTransfer, &mask);
  // Outside the box the mask is what the group is composited on, taken as it is: the backdrop's
  // luminosity, or nothing for an alpha mask; the transfer is not applied there.
  if (m.Request.HasBox && made) {
    const double(&b)[3] = m.Request.Backdrop;
    const double outside = mask.Kind == 1 ? (77 * b[0] + 150 * b[1] + 29 * b[2]) / 256.0 : 0.0;
    CairoMaskOutsideBox(made, Placement, m.Request.Box, outside);
  }
  if (pendingMask_ && Cairo) Cairo->cairo_surface_destroy(pendingMask_);
  pendingMask_ = made;
}

void TPDFVantrel::ApplySoftMask() {
  // A cairo mask takes effect once the state saved for drawing it is restored, which would
  // otherwise bring back the mask in force before.
  if (pendingMask_) CairoSetMask(pendingMask_);
  pendingMask_ = nullptr;
}

void TPDFVantrel::ClearSoftMask() {
  if (BackEnd == BackEndNPLR) NPLR->renderer_clear_softmask(NPLRRenderer);
  if (BackEnd == BackEndCairo) CairoClearMask();
}

TPDFCellForm TPDFVantrel::PatternCellForm() {
  if (BackEnd == BackEndNPLR) return NPLRRenderer != nullptr ? TPDFCellForm::Pixels : TPDFCellForm::None;
  if ((BackEnd == BackEndGDIPlus && Graphics != nullptr) || BackEnd == BackEndCairo) return TPDFCellForm::Images;
  return TPDFCellForm::None;
}

bool TPDFVantrel::BeginPatternCell(int32_t Width, int32_t Height) {
  TCellFrame c;
  c.Width = Width;
  c.Height = Height;
  if (BackEnd == BackEndNPLR) {
    if (NPLRRenderer == nullptr) return false;
    c.Page = NPLRRenderer;
    c.Tile = NPLR->renderer_tile_create(c.Page, Width, Height);
    if (c.Tile == nullptr) return false;
    cellFrames_.push_back(c);
    NPLRRenderer = c.Tile;
    return true;
  }
  if (!BeginCellTarget(Width, Height, c.Save)) return false;
  cellFrames_.push_back(c);
  return true;
}

TPDFCellImage TPDFVantrel::EndPatternCell(uint32_t* Pixels) {
  if (cellFrames_.empty()) return {};
  TCellFrame c = cellFrames_.back();
  cellFrames_.pop_back();
  if (c.Tile != nullptr) {
    if (Pixels != nullptr) NPLR->renderer_tile_copy_buffer(c.Tile, Pixels, c.Width * 4);
    NPLRRenderer = c.Page;
    NPLR->renderer_destroy(c.Tile);
    return {};
  }
  return EndCellTarget(c.Save);
}

}  // namespace engine
